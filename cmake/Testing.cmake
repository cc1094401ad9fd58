# BUILD_TESTING decides whether the tests are built. Off, the build needs no
# GoogleTest: the folders still declare their test programs, but every
# target whose sources lie in a tests/ folder, or that links GoogleTest or
# testsupport, is left out of the build (suite_leave_out_tests), no test is
# registered, and the GoogleTest targets those programs name are empty
# stand-ins, so that declaring them needs nothing installed.
include(GoogleTest)
if(BUILD_TESTING)
  enable_testing()
  find_package(GTest REQUIRED)
else()
  set(SUITE_FUZZ OFF)
  foreach(name gtest gtest_main gmock gmock_main)
    add_library(GTest::${name} INTERFACE IMPORTED)
  endforeach()
endif()

function(suite_is_test_target target result)
  get_target_property(dir ${target} SOURCE_DIR)
  get_target_property(sources ${target} SOURCES)
  get_target_property(libraries ${target} LINK_LIBRARIES)
  set(is_test FALSE)
  if(dir MATCHES "/tests$" OR sources MATCHES "(^|;|/)tests/" OR libraries MATCHES "(^|;)(GTest::|testsupport(;|$))")
    set(is_test TRUE)
  endif()
  set(${result} ${is_test} PARENT_SCOPE)
endfunction()

# Leaves the test programs of a folder and its subfolders out of the build
# when BUILD_TESTING is off.
function(suite_leave_out_tests dir)
  if(BUILD_TESTING)
    return()
  endif()
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    suite_is_test_target(${target} is_test)
    if(is_test)
      set_property(TARGET ${target} PROPERTY EXCLUDE_FROM_ALL TRUE)
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    suite_leave_out_tests(${subdir})
  endforeach()
endfunction()
