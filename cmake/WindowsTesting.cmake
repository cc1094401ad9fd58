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
