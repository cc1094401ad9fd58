# Common compile options. -ffp-contract=off keeps every product and sum a
# separately rounded operation; fast-math is never allowed.
add_compile_options(
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wfloat-conversion
  -ffp-contract=off -fno-fast-math)
if(SUITE_WERROR)
  add_compile_options(-Werror)
endif()
# The programs carry the parts of the C++ runtime they use: loading the shared
# library would cost more at every start than a whole run of lamspec.
function(suite_program target)
  if(NOT SUITE_SANITIZE)
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
endfunction()

if(SUITE_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/Windows.cmake)
endif()
