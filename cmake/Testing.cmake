# BUILD_TESTING (CMake's standard switch) decides whether the tests are
# built. Off, the build needs neither GoogleTest nor Google Benchmark: each
# folder declares its test programs inside if(BUILD_TESTING), and
# testsupport/ is not built.
include(GoogleTest)
if(BUILD_TESTING)
  enable_testing()
  if(WIN32)
    include(${CMAKE_CURRENT_LIST_DIR}/WindowsTesting.cmake)
  else()
    find_package(GTest REQUIRED)
  endif()
else()
  set(SUITE_FUZZ OFF)
endif()

# Registers a GoogleTest program with CTest: one test per test case. Under
# Wine a start costs a few tenths of a second, so there each program runs
# as one test, all its cases in one process.
function(suite_add_gtest target)
  if(WIN32)
    add_test(NAME ${target} COMMAND ${target})
  else()
    gtest_discover_tests(${target})
  endif()
endfunction()
