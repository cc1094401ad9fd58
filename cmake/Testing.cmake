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
    if(SUITE_WINE_TEST_PROPERTIES)
      set_tests_properties(${target} PROPERTIES ${SUITE_WINE_TEST_PROPERTIES})
    endif()
  else()
    gtest_discover_tests(${target})
  endif()
endfunction()

# Whether a test that needs tools from outside the build can be registered:
# `found` is set true when every variable named after `tools` is true (each
# one set by find_program, find_file or find_package). When one is not, the
# configuration stops with "<what>: needs <tools>" where `require` (the name
# of a SUITE_REQUIRE_* option, or OFF) is on, and otherwise says in one
# status line that the test is left out and why.
function(suite_test_tools found require what tools)
  set(all TRUE)
  foreach(variable IN LISTS ARGN)
    if(NOT ${variable})
      set(all FALSE)
    endif()
  endforeach()
  if(NOT all AND ${require})
    message(FATAL_ERROR "${what}: needs ${tools}")
  elseif(NOT all)
    message(STATUS "${what}: left out (needs ${tools})")
  endif()
  set(${found} ${all} PARENT_SCOPE)
endfunction()

# A libFuzzer target (SUITE_FUZZ, clang only) made of the sources given:
# the sources of the library it fuzzes among them, so that they carry the
# fuzzer's coverage instrumentation and the sanitizers while the library
# itself stays plain. Its test runs every input of the starting corpus once,
# a quick regression check in the suite.
function(suite_add_fuzzer target corpus)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR
      "SUITE_FUZZ=ON needs clang with libFuzzer (Debian: clang, libclang-rt-14-dev); "
      "configure with the \"fuzz\" preset or -DCMAKE_CXX_COMPILER=clang++.")
  endif()
  set(sanitizers -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all)
  add_executable(${target} ${ARGN})
  target_compile_options(${target} PRIVATE ${sanitizers} -fno-omit-frame-pointer)
  target_link_options(${target} PRIVATE ${sanitizers})
  add_test(NAME ${target}_seeds COMMAND ${target} -runs=0 ${corpus})
endfunction()

# The tests that start tmux servers of their own keep those servers' sockets
# in a folder of this build's own (TMUX_TMPDIR, under /tmp: a socket's path
# must stay short), and one fixture ends every server
# still there once they have run, whatever their outcome: a test that died
# before its own teardown leaves no server, nor the programs in its panes.
# suite_tmux_fixture(TMUX) registers the fixture once; the tests then take
# the properties in SUITE_TMUX_TEST_PROPERTIES.
function(suite_tmux_fixture tmux)
  string(MD5 build ${CMAKE_BINARY_DIR})
  string(SUBSTRING ${build} 0 12 build)
  set(folder /tmp/lamspec-tmux-${build})
  get_property(done GLOBAL PROPERTY SUITE_TMUX_FIXTURE)
  if(NOT done)
    add_test(NAME tmux_servers_folder COMMAND ${CMAKE_COMMAND} -E make_directory ${folder})
    add_test(NAME tmux_servers_ended
             COMMAND sh -c "for s in \"$1\"/tmux-*/*; do [ -S \"$s\" ] && \"$0\" -S \"$s\" kill-server; done; true"
                     ${tmux} ${folder})
    set_tests_properties(tmux_servers_folder PROPERTIES FIXTURES_SETUP tmux_servers)
    set_tests_properties(tmux_servers_ended PROPERTIES FIXTURES_CLEANUP tmux_servers)
    set_property(GLOBAL PROPERTY SUITE_TMUX_FIXTURE TRUE)
  endif()
  set(SUITE_TMUX_TEST_PROPERTIES FIXTURES_REQUIRED tmux_servers ENVIRONMENT "TMUX_TMPDIR=${folder}" PARENT_SCOPE)
endfunction()
