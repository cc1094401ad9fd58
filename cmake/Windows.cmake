# The Windows build (cmake/mingw-w64-x86_64.cmake): static programs that
# import nothing but Windows' own DLLs, and tests that run under Wine on the
# build machine.
#
# Every executable is linked statically (-static): the C and C++ runtimes of
# mingw-w64 and its POSIX threads come along, so a program runs from any
# folder of any Windows x64 machine with nothing installed beside it.
add_link_options(-static)

# Tests run under Wine, in one Wine prefix of the build's own
# (build/windows/wine): made once, by the first test run
# (testsupport/wine-run.sh). No display and no standard input are needed.
find_program(SUITE_WINE wine)
if(CMAKE_CROSSCOMPILING AND NOT CMAKE_CROSSCOMPILING_EMULATOR AND SUITE_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR
      "${PROJECT_SOURCE_DIR}/testsupport/wine-run.sh;${CMAKE_BINARY_DIR}/wine;${SUITE_WINE}")
endif()

