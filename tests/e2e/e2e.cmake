# End-to-end suites: the real program on a private Xvfb + openbox desktop, looked at through the
# X server. The same scenarios run against the X11 build and, when given, Orvel.exe under Wine.
find_package(X11 REQUIRED COMPONENTS Xtst Xdamage)
find_package(GTest REQUIRED)

set(ORVEL_E2E_DIR ${CMAKE_CURRENT_LIST_DIR})

add_library(orvel_e2e_pattern STATIC
  ${ORVEL_E2E_DIR}/harness/Image.cpp
  ${ORVEL_E2E_DIR}/harness/Pattern.cpp)
target_include_directories(orvel_e2e_pattern PUBLIC ${ORVEL_E2E_DIR})
target_link_libraries(orvel_e2e_pattern PRIVATE orvel_warnings)

# The window managers' starts; the tiling ones take their rule from the README, as written.
add_library(orvel_e2e_window_managers STATIC ${ORVEL_E2E_DIR}/harness/WindowManagers.cpp)
target_compile_definitions(orvel_e2e_window_managers PRIVATE
  ORVEL_README="${PROJECT_SOURCE_DIR}/README.md")
target_link_libraries(orvel_e2e_window_managers PRIVATE orvel_warnings)

add_executable(orvel_e2e
  ${ORVEL_E2E_DIR}/main.cpp
  ${ORVEL_E2E_DIR}/harness/Desktop.cpp
  ${ORVEL_E2E_DIR}/harness/Fixture.cpp
  ${ORVEL_E2E_DIR}/harness/Process.cpp
  ${ORVEL_E2E_DIR}/harness/Target.cpp
  ${ORVEL_E2E_DIR}/window_test.cpp
  ${ORVEL_E2E_DIR}/mirror_test.cpp
  ${ORVEL_E2E_DIR}/settings_test.cpp
  ${ORVEL_E2E_DIR}/window_manager_test.cpp
  ${ORVEL_E2E_DIR}/monitors_test.cpp
  ${ORVEL_E2E_DIR}/refresh_test.cpp
  ${ORVEL_E2E_DIR}/reliability_test.cpp
  ${ORVEL_E2E_DIR}/reliability_start_test.cpp
  ${ORVEL_E2E_DIR}/reliability_screen_test.cpp)
target_link_libraries(orvel_e2e PRIVATE orvel_e2e_pattern orvel_e2e_window_managers X11::X11 X11::Xtst X11::Xdamage
                      GTest::gtest GTest::gmock orvel_warnings)
# The suite runs the program it was built with.
add_dependencies(orvel_e2e orvel)

# Counts the distinct pictures a window shows, from its pixels (for the frame-rate rows).
add_executable(orvel_frame_reader ${ORVEL_E2E_DIR}/tools/frame_reader.cpp)
target_link_libraries(orvel_frame_reader PRIVATE orvel_e2e_pattern X11::X11 orvel_warnings)

add_executable(orvel_e2e_mirror_check ${ORVEL_E2E_DIR}/mirror_check_test.cpp)
target_link_libraries(orvel_e2e_mirror_check PRIVATE orvel_e2e_pattern GTest::gmock GTest::gtest_main
                      orvel_warnings)
add_test(NAME e2e_mirror_check COMMAND orvel_e2e_mirror_check)
set_tests_properties(e2e_mirror_check PROPERTIES TIMEOUT 60 LABELS e2e)

# A few CTest tests per target, so that ctest -j runs them side by side (each has its own Xvfb).
set(ORVEL_E2E_GROUPS Window Mirror Settings Refresh)

# The X11 build on other desktops: one row per window manager (a CTest test each, so that they
# run side by side), and two monitors with the primary on the right on three kinds of X server
# (layout changes included).
foreach(wm IN ITEMS openbox fluxbox icewm xfwm4 xfwm4_compositor twm kwin_x11 mutter_x11 marco
                    muffin i3 awesome bspwm none)
  add_test(NAME e2e_x11_wm_${wm}
    COMMAND orvel_e2e --target=x11 --program=$<TARGET_FILE:orvel> --gtest_filter=Wm/*/${wm})
  set_tests_properties(e2e_x11_wm_${wm} PROPERTIES TIMEOUT 120 LABELS "e2e;e2e_x11")
endforeach()
add_test(NAME e2e_x11_monitors
  COMMAND orvel_e2e --target=x11 --program=$<TARGET_FILE:orvel> --gtest_filter=Desktops/*)
set_tests_properties(e2e_x11_monitors PROPERTIES TIMEOUT 180 LABELS "e2e;e2e_x11")

# The reliability checks, X11 only: the faults found under attack (outside destruction, no
# RENDER, a long path, extreme placement, a huge settings file; closed standard descriptors,
# no /proc, a box destroyed, --help with nowhere to write) and what the program writes and
# opens.
foreach(group IN LISTS ORVEL_E2E_GROUPS ITEMS Reliability)
  string(TOLOWER ${group} name)
  add_test(NAME e2e_x11_${name}
    COMMAND orvel_e2e --target=x11 --program=$<TARGET_FILE:orvel>
            --gtest_filter=${group}*:*/${group}*)
  set_tests_properties(e2e_x11_${name} PROPERTIES TIMEOUT 180 LABELS "e2e;e2e_x11")
endforeach()

set(ORVEL_WINDOWS_EXE "" CACHE FILEPATH "Orvel.exe for the end-to-end suite under Wine (empty: not run)")
find_program(ORVEL_WINE wine)
if(ORVEL_WINDOWS_EXE AND NOT ORVEL_WINE)
  orvel_test_needs("wine not found: the end-to-end suite of ${ORVEL_WINDOWS_EXE} is not registered")
endif()
if(ORVEL_WINDOWS_EXE AND ORVEL_WINE)
  # One prefix per run, made before the Wine tests; they share it one at a time.
  set(prefix ${CMAKE_BINARY_DIR}/e2e-wineprefix)
  add_test(NAME e2e_wine_prefix COMMAND sh ${ORVEL_E2E_DIR}/make_wine_prefix.sh ${prefix})
  set_tests_properties(e2e_wine_prefix PROPERTIES
    TIMEOUT 240 LABELS "e2e;e2e_wine" FIXTURES_SETUP orvel_wine_prefix
    RESOURCE_LOCK orvel_wine_prefix)
  foreach(group IN LISTS ORVEL_E2E_GROUPS)
    string(TOLOWER ${group} name)
    add_test(NAME e2e_wine_${name}
      COMMAND orvel_e2e --target=wine --program=${ORVEL_WINDOWS_EXE} --wine-prefix=${prefix}
              --gtest_filter=${group}*:*/${group}*)
    set_tests_properties(e2e_wine_${name} PROPERTIES
      TIMEOUT 300 LABELS "e2e;e2e_wine" FIXTURES_REQUIRED orvel_wine_prefix
      RESOURCE_LOCK orvel_wine_prefix)
  endforeach()
  # Wine maps the primary to (0,0) where it sees the monitors: RandR outputs (Wine 8 reads
  # neither RandR 1.5 monitors nor Xinerama without RandR).
  add_test(NAME e2e_wine_monitors
    COMMAND orvel_e2e --target=wine --program=${ORVEL_WINDOWS_EXE} --wine-prefix=${prefix}
            --gtest_filter=Desktops/MonitorTable.*/XorgRandrOutputs)
  set_tests_properties(e2e_wine_monitors PROPERTIES
    TIMEOUT 300 LABELS "e2e;e2e_wine" FIXTURES_REQUIRED orvel_wine_prefix
    RESOURCE_LOCK orvel_wine_prefix)
endif()
