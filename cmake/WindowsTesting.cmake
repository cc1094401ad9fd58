# The tests of the Windows build, run under Wine (cmake/Windows.cmake).
#
# GoogleTest is built from Debian's sources (/usr/src/googletest, package
# googletest) with the cross compiler, without the suite's warning options,
# which are for the suite's own code.
set(SUITE_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources, built for the Windows tests")
if(NOT EXISTS ${SUITE_GOOGLETEST_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "The Windows tests need GoogleTest's sources in ${SUITE_GOOGLETEST_SOURCE}: "
                      "install Debian's googletest, or set SUITE_GOOGLETEST_SOURCE")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
get_property(suite_options DIRECTORY ${PROJECT_SOURCE_DIR} PROPERTY COMPILE_OPTIONS)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} PROPERTY COMPILE_OPTIONS "")
add_subdirectory(${SUITE_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} PROPERTY COMPILE_OPTIONS "${suite_options}")
# GoogleTest's own build names its targets GTest::gtest and GTest::gtest_main.

# These test programs drive the programs or the console through POSIX
# (pipes, /dev/full, descriptor tricks, resource limits); on Windows they are
# not built. The programs are tested end to end there by the Windows tests
# in testsupport/tests/ (windows_e2e_tests).
set(SUITE_POSIX_ONLY_TESTS lamspec_e2e_tests strshow_tests)

# A Wine start costs a few tenths of a second, so each test program runs as
# one test, all its cases in one process, instead of one process per case.
function(gtest_discover_tests target)
  if(target IN_LIST SUITE_POSIX_ONLY_TESTS)
    return()
  endif()
  add_test(NAME ${target} COMMAND ${target})
endfunction()
