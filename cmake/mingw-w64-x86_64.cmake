# Cross build of the Windows programs on Debian: mingw-w64 for x86-64 in its
# POSIX-threads variant (Debian's g++-mingw-w64-x86-64-posix), whose C++
# runtime has std::thread and friends. Programs and tests are x86-64 PE
# executables; on the build machine they run under Wine (see
# cmake/Windows.cmake for how and where).
#
#   cmake --preset windows
# or by hand:
#   cmake -S . -B build/windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(SUITE_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${SUITE_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${SUITE_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${SUITE_MINGW_TRIPLE}-windres)

# Libraries and headers of the target only from the mingw-w64 tree; programs
# (the host's gzip, groff, Wine) from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${SUITE_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
