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

# One Wine session for the whole test run (testsupport/wine-session.sh):
# started before the first test that runs a Windows program, ended after
# the last. Those tests take the properties in SUITE_WINE_TEST_PROPERTIES.
set(SUITE_WINE_TEST_PROPERTIES "")
if(CMAKE_CROSSCOMPILING_EMULATOR MATCHES "testsupport/wine-run.sh")
  add_test(NAME wine_session_start
           COMMAND ${PROJECT_SOURCE_DIR}/testsupport/wine-session.sh start ${CMAKE_CROSSCOMPILING_EMULATOR})
  add_test(NAME wine_session_end
           COMMAND ${PROJECT_SOURCE_DIR}/testsupport/wine-session.sh end ${CMAKE_CROSSCOMPILING_EMULATOR})
  set_tests_properties(wine_session_start PROPERTIES FIXTURES_SETUP wine_session)
  set_tests_properties(wine_session_end PROPERTIES FIXTURES_CLEANUP wine_session)
  set(SUITE_WINE_TEST_PROPERTIES FIXTURES_REQUIRED wine_session)
endif()
