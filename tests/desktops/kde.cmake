# The program on a real KDE Plasma desktop: a private headless KWin session (virtual backend,
# XWayland, xdg-desktop-portal-kde), run as the unprivileged session user with buses of its own.
if(NOT TARGET orvel_portal OR NOT TARGET orvel_screencopy)
  return()
endif()
set(ORVEL_DESKTOP_TESTS ${CMAKE_CURRENT_LIST_DIR})
find_file(ORVEL_KDE_FAKE_INPUT_XML fake-input.xml PATHS /usr/share/plasma-wayland-protocols
          NO_DEFAULT_PATH REQUIRED)

# The session user, the buses and PipeWire, shared by the desktops' sessions.
# (Child processes and ReadPpm come with the sway session's library.)
add_library(orvel_user_session STATIC ${ORVEL_DESKTOP_TESTS}/harness/UserSession.cpp)
target_include_directories(orvel_user_session PUBLIC ${ORVEL_DESKTOP_TESTS} ${ORVEL_E2E_DIR})
target_link_libraries(orvel_user_session PUBLIC orvel_sway_session PRIVATE orvel_warnings)

# A person's pointer and keys, and screenshots, as KWin grants them to named executables.
add_executable(orvel_kwin_input ${ORVEL_DESKTOP_TESTS}/tools/kwin_fake_input.cpp)
target_link_libraries(orvel_kwin_input PRIVATE PkgConfig::ORVEL_WAYLAND_CLIENT orvel_warnings)
orvel_wayland_protocol(orvel_kwin_input ${ORVEL_KDE_FAKE_INPUT_XML})
add_executable(orvel_kwin_shot ${ORVEL_DESKTOP_TESTS}/tools/kwin_screenshot.cpp)
target_link_libraries(orvel_kwin_shot PRIVATE PkgConfig::ORVEL_PORTAL_DEPS orvel_warnings)

# A control consumer of KWin's stream, independent of the program's own.
add_executable(orvel_pw_control ${ORVEL_DESKTOP_TESTS}/tools/pw_control.cpp)
target_link_libraries(orvel_pw_control PRIVATE PkgConfig::ORVEL_PORTAL_DEPS orvel_warnings)

add_executable(orvel_kde_test ${ORVEL_DESKTOP_TESTS}/kde_test.cpp
  ${ORVEL_DESKTOP_TESTS}/harness/KdeSession.cpp)
target_compile_definitions(orvel_kde_test PRIVATE
  INPUT_TOOL="$<TARGET_FILE:orvel_kwin_input>" SHOT_TOOL="$<TARGET_FILE:orvel_kwin_shot>"
  PAINT_TOOL="$<TARGET_FILE:orvel_wl_paint>" CONTROL_TOOL="$<TARGET_FILE:orvel_pw_control>"
  STREAM_STATE_TOOL="${ORVEL_DESKTOP_TESTS}/pw_stream_state.py")
target_link_libraries(orvel_kde_test PRIVATE orvel_user_session orvel_e2e_pattern X11::X11
                      GTest::gtest orvel_warnings)
add_dependencies(orvel_kde_test orvel orvel_kwin_input orvel_kwin_shot orvel_wl_paint
                 orvel_pw_control)
# The rows KWin's virtual backend can run here; then the picture rows, which need frames that
# backend produces only with a DRM device: they skip, saying why, when a control consumer on
# the same stream gets none either, and ctest lists them as not run.
add_test(NAME e2e_kde COMMAND orvel_kde_test --program=$<TARGET_FILE:orvel>
         --gtest_filter=-*Picture*)
add_test(NAME e2e_kde_picture COMMAND orvel_kde_test --program=$<TARGET_FILE:orvel>
         --gtest_filter=*Picture*)
set_tests_properties(e2e_kde e2e_kde_picture PROPERTIES
  TIMEOUT 300 LABELS "e2e;wayland;kde" FIXTURES_REQUIRED orvel_session_user)
set_tests_properties(e2e_kde_picture PROPERTIES SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
