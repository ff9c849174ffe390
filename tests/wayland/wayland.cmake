# Tests on a private headless sway session (as the unprivileged user session_user.sh makes):
# the screencopy source alone, and the tools the end-to-end scenarios drive the session with.
if(NOT TARGET orvel_screencopy)
  return()
endif()
set(ORVEL_WL_TESTS ${CMAKE_CURRENT_LIST_DIR})

add_library(orvel_sway_session STATIC ${ORVEL_WL_TESTS}/harness/SwaySession.cpp
  ${ORVEL_E2E_DIR}/harness/Process.cpp)
target_include_directories(orvel_sway_session PUBLIC ${ORVEL_WL_TESTS} ${ORVEL_E2E_DIR})

# A native Wayland window showing the known pattern.
add_executable(orvel_wl_paint ${ORVEL_WL_TESTS}/tools/paint_client.cpp)
target_link_libraries(orvel_wl_paint PRIVATE orvel_e2e_pattern PkgConfig::ORVEL_WAYLAND_CLIENT)
orvel_wayland_protocol(orvel_wl_paint ${ORVEL_WAYLAND_PROTOCOLS_DIR}/stable/xdg-shell/xdg-shell.xml)

# A left click through a virtual pointer.
add_executable(orvel_wl_click ${ORVEL_WL_TESTS}/tools/pointer_click.cpp)
target_link_libraries(orvel_wl_click PRIVATE PkgConfig::ORVEL_WAYLAND_CLIENT)
orvel_wayland_protocol(orvel_wl_click ${ORVEL_WL_TESTS}/protocol/wlr-virtual-pointer-unstable-v1.xml)

add_test(NAME wayland_session_user COMMAND sh ${ORVEL_WL_TESTS}/session_user.sh)
set_tests_properties(wayland_session_user PROPERTIES
  TIMEOUT 60 LABELS "wayland" FIXTURES_SETUP orvel_session_user)

add_executable(orvel_wayland_screencopy_test ${ORVEL_WL_TESTS}/screencopy_test.cpp
  ${ORVEL_E2E_DIR}/harness/SilentSocket.cpp)
target_compile_definitions(orvel_wayland_screencopy_test PRIVATE
  PAINT_TOOL="$<TARGET_FILE:orvel_wl_paint>")
target_link_libraries(orvel_wayland_screencopy_test PRIVATE orvel_screencopy orvel_sway_session
  orvel_e2e_pattern GTest::gtest_main)
add_dependencies(orvel_wayland_screencopy_test orvel_wl_paint)
add_test(NAME wayland_screencopy COMMAND orvel_wayland_screencopy_test)
set_tests_properties(wayland_screencopy PROPERTIES
  TIMEOUT 180 LABELS "e2e;wayland" FIXTURES_REQUIRED orvel_session_user)

orvel_unit_test(wayland_output_choice_test SOURCES ${ORVEL_WL_TESTS}/output_choice_test.cpp
  LIBS orvel_screencopy)

# The strings the program draws, logged by a preload (the words of its boxes); built without
# the sanitizers, since the wrapper and setpriv load it too.
add_library(orvel_drawn_text SHARED ${ORVEL_WL_TESTS}/tools/drawn_text.c)
target_include_directories(orvel_drawn_text PRIVATE $<TARGET_PROPERTY:PkgConfig::ORVEL_X11,INTERFACE_INCLUDE_DIRECTORIES>)
target_compile_options(orvel_drawn_text PRIVATE -fno-sanitize=all)
target_link_options(orvel_drawn_text PRIVATE -fno-sanitize=all)
target_link_libraries(orvel_drawn_text PRIVATE ${CMAKE_DL_LIBS})

# The Linux build end to end on a Wayland desktop.
add_executable(orvel_wayland_test ${ORVEL_WL_TESTS}/orvel_wayland_test.cpp)
target_compile_definitions(orvel_wayland_test PRIVATE PAINT_TOOL="$<TARGET_FILE:orvel_wl_paint>"
  CLICK_TOOL="$<TARGET_FILE:orvel_wl_click>" READER_TOOL="$<TARGET_FILE:orvel_frame_reader>"
  WITHOUT_LIBRARIES="${PROJECT_SOURCE_DIR}/tests/package/without_libraries.sh"
  DRAWN_TEXT_LIBRARY="$<TARGET_FILE:orvel_drawn_text>")
target_link_libraries(orvel_wayland_test PRIVATE orvel_sway_session orvel_e2e_pattern GTest::gtest)
add_dependencies(orvel_wayland_test orvel orvel_wl_paint orvel_wl_click orvel_frame_reader orvel_drawn_text)
add_test(NAME e2e_wayland COMMAND orvel_wayland_test --program=$<TARGET_FILE:orvel>)
set_tests_properties(e2e_wayland PROPERTIES
  TIMEOUT 180 LABELS "e2e;wayland" FIXTURES_REQUIRED orvel_session_user)

# The Wayland soak: the program on the screencopy route while the outputs change (45 s here;
# tools/soak.sh --wayland runs the 30-minute form by hand). Not under a sanitizer, whose
# quarantine makes resident memory grow by design.
if(CMAKE_CXX_FLAGS MATCHES "-fsanitize")
  return()
endif()
add_executable(orvel_wayland_soak ${ORVEL_WL_TESTS}/wayland_soak.cpp)
target_compile_definitions(orvel_wayland_soak PRIVATE PAINT_TOOL="$<TARGET_FILE:orvel_wl_paint>")
target_link_libraries(orvel_wayland_soak PRIVATE orvel_sway_session orvel_e2e_pattern)
add_dependencies(orvel_wayland_soak orvel orvel_wl_paint)
add_test(NAME wayland_soak_short
  COMMAND orvel_wayland_soak --program=$<TARGET_FILE:orvel> --seconds=45 --warmup-s=15 --cycle-s=9)
set_tests_properties(wayland_soak_short PROPERTIES
  TIMEOUT 120 LABELS "e2e;wayland;soak" FIXTURES_REQUIRED orvel_session_user)
