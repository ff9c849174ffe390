# The Linux build on real desktops, each a private headless session run as the unprivileged
# session user (tests/wayland/session_user.sh): GNOME (gnome-shell on a virtual monitor).
find_package(PkgConfig REQUIRED)
find_package(PNG REQUIRED)
find_package(X11 REQUIRED)
pkg_check_modules(ORVEL_DESKTOPS_SYSTEMD REQUIRED IMPORTED_TARGET libsystemd)
set(ORVEL_DESKTOPS_TESTS ${CMAKE_CURRENT_LIST_DIR})

# Pointer and keys into a GNOME session through mutter's RemoteDesktop.
add_executable(orvel_gnome_input ${ORVEL_DESKTOPS_TESTS}/gnome_input.cpp)
target_link_libraries(orvel_gnome_input PRIVATE PkgConfig::ORVEL_DESKTOPS_SYSTEMD orvel_warnings)

# A corner that changes every 40 ms, in an X11 window at the origin.
add_executable(orvel_x11_paint ${ORVEL_DESKTOPS_TESTS}/tools/x11_paint.cpp)
target_link_libraries(orvel_x11_paint PRIVATE orvel_e2e_pattern X11::X11 orvel_warnings)

add_executable(orvel_gnome_test ${ORVEL_DESKTOPS_TESTS}/gnome_test.cpp
  ${ORVEL_DESKTOPS_TESTS}/gnome_session.cpp ${ORVEL_E2E_DIR}/harness/Process.cpp)
target_include_directories(orvel_gnome_test PRIVATE ${ORVEL_DESKTOPS_TESTS} ${ORVEL_E2E_DIR})
target_compile_definitions(orvel_gnome_test PRIVATE
  ORVEL_GNOME_INPUT_TOOL="$<TARGET_FILE:orvel_gnome_input>"
  ORVEL_GNOME_EXTENSION_DIR="${ORVEL_DESKTOPS_TESTS}/gnome_extension"
  X11_PAINT_TOOL="$<TARGET_FILE:orvel_x11_paint>" READER_TOOL="$<TARGET_FILE:orvel_frame_reader>")
target_link_libraries(orvel_gnome_test PRIVATE orvel_e2e_pattern PNG::PNG X11::X11 GTest::gtest
  orvel_warnings)
add_dependencies(orvel_gnome_test orvel orvel_gnome_input orvel_x11_paint orvel_frame_reader)
add_test(NAME e2e_gnome COMMAND orvel_gnome_test --program=$<TARGET_FILE:orvel>)
set_tests_properties(e2e_gnome PROPERTIES
  TIMEOUT 300 LABELS "e2e;wayland;gnome" FIXTURES_REQUIRED orvel_session_user)
