# Tests of the Win32 backend, run under Wine through the cross-compiling emulator. The window
# tests need a desktop, which under Wine is an X display: each run gets a private Xvfb.

# orvel_win32_test(NAME SOURCES... [OWN_MAIN] [ARGS args...] [LAUNCHER command...])
function(orvel_win32_test name)
  cmake_parse_arguments(T "OWN_MAIN" "" "SOURCES;ARGS;LAUNCHER" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  # Tests of the backend itself: they may include its internals from src/, and the tests'
  # header-only helpers with any main.
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src
                             ${PROJECT_SOURCE_DIR}/tests/unit/support)
  target_link_libraries(${name} PRIVATE orvel_app orvel_warnings)
  if(T_OWN_MAIN)
    target_link_libraries(${name} PRIVATE gtest)
  else()
    target_link_libraries(${name} PRIVATE orvel_test_support ${ORVEL_GTEST_MAIN})
  endif()
  add_test(NAME ${name}
           COMMAND ${T_LAUNCHER} ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:${name}> ${T_ARGS})
  set_tests_properties(${name} PROPERTIES TIMEOUT 120 LABELS unit)
endfunction()

# The arguments check that the command line is split as the system splits it.
orvel_win32_test(win32_system_test SOURCES unit/win32_system_test.cpp
                 ARGS 800 "with space" "quote\"inside")
orvel_win32_test(win32_graphics_test SOURCES unit/win32_graphics_test.cpp)

find_program(ORVEL_XVFB_RUN xvfb-run)
find_program(ORVEL_XAUTH xauth)  # xvfb-run cannot start a server without it
if(ORVEL_XVFB_RUN AND ORVEL_XAUTH)
  # -a looks for a free display from :82 upwards, so parallel runs never share one; -noreset
  # keeps the server from resetting, refusing connections meanwhile, when its last client goes.
  orvel_win32_test(win32_window_test SOURCES unit/win32_window_test.cpp OWN_MAIN
                   LAUNCHER ${ORVEL_XVFB_RUN} -a -n 82
                            -s "-nolisten tcp -noreset -screen 0 1024x768x24")
else()
  orvel_test_needs("xvfb-run or xauth not found: the Win32 window tests are not registered")
endif()
