# Common compile options. -ffp-contract=off keeps every product and sum a
# separately rounded operation; fast-math is never allowed. -fno-math-errno
# changes no value: a square root becomes the coprocessor's own instruction
# instead of a call into the maths library (which would be loaded at every
# start only to set errno, which nothing reads).
add_compile_options(
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wfloat-conversion
  -ffp-contract=off -fno-fast-math -fno-math-errno)
if(SUITE_WERROR)
  add_compile_options(-Werror)
endif()
# The programs are linked statically, the C library too: a program without
# shared libraries starts without the dynamic loader, whose work would take
# a good part of a whole run of lamspec. They load no shared library later
# either (the graphics library and the figure leave that to the viewer).
# Sanitizer builds stay dynamic: the sanitizers' runtime cannot be linked
# statically.
# (On Windows every program is static already: cmake/Windows.cmake.)
function(suite_program target)
  if(NOT SUITE_SANITIZE AND NOT WIN32)
    target_link_options(${target} PRIVATE -static-pie)
  endif()
endfunction()
# A program that loads shared libraries (graph-viewer) is linked dynamically,
# with the parts of the C++ runtime it uses: it needs only the C library.
function(suite_shared_program target)
  if(NOT SUITE_SANITIZE)
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
endfunction()

# Code that needs neither exceptions nor run-time type information (the
# graphics library, the viewer and its client): built without them, it needs nothing of
# the C++ runtime library either, which a program would otherwise pay for at
# every start. (The sanitizers' check of virtual calls needs the type
# information, so sanitizer builds keep it.)
function(suite_without_exceptions target)
  target_compile_options(${target} PRIVATE -fno-exceptions $<$<NOT:$<BOOL:${SUITE_SANITIZE}>>:-fno-rtti>)
endfunction()

if(SUITE_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/Windows.cmake)
endif()
