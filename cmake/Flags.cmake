# Common compile options. -ffp-contract=off keeps every product and sum a
# separately rounded operation; fast-math is never allowed.
add_compile_options(
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wfloat-conversion
  -ffp-contract=off -fno-fast-math)
if(SUITE_WERROR)
  add_compile_options(-Werror)
endif()
if(SUITE_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
