# The portal capture route against real services: the xdg-desktop-portal service with a test
# backend of ours (or our stand-in for the whole portal service), and a PipeWire daemon with
# WirePlumber and producers of ours, all on a private bus in a runtime folder of their own
# (with_services.sh).
if(NOT TARGET orvel_portal)
  return()
endif()

add_executable(orvel_screencast_backend portal/screencast_backend.cpp)
target_link_libraries(orvel_screencast_backend PRIVATE PkgConfig::ORVEL_PORTAL_DEPS orvel_warnings)

add_executable(orvel_pw_producer portal/pipewire_producer.cpp)
target_link_libraries(orvel_pw_producer PRIVATE PkgConfig::ORVEL_PORTAL_DEPS orvel_warnings)

add_executable(orvel_fake_portal portal/fake_portal.cpp)
target_link_libraries(orvel_fake_portal PRIVATE PkgConfig::ORVEL_PORTAL_DEPS orvel_warnings)

# Child processes, PipeWire nodes, bus names, the portal's desktop side, a poll loop.
add_library(orvel_portal_test_services STATIC portal/services.cpp)
target_include_directories(orvel_portal_test_services PUBLIC portal)
target_link_libraries(orvel_portal_test_services PUBLIC PkgConfig::ORVEL_PORTAL_DEPS PRIVATE orvel_warnings)
target_compile_definitions(orvel_portal_test_services PRIVATE
  ORVEL_SCREENCAST_BACKEND="$<TARGET_FILE:orvel_screencast_backend>"
  ORVEL_FAKE_PORTAL="$<TARGET_FILE:orvel_fake_portal>"
  ORVEL_PW_PRODUCER="$<TARGET_FILE:orvel_pw_producer>")
add_dependencies(orvel_portal_test_services orvel_screencast_backend orvel_fake_portal orvel_pw_producer)

# The route's two halves: the PipeWire consumer and the portal handshake.
add_executable(portal_route_test
  portal/pipewire_stream_test.cpp
  portal/portal_misbehaviour_test.cpp
  portal/screencast_portal_test.cpp)
target_include_directories(portal_route_test PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(portal_route_test PRIVATE orvel_portal orvel_portal_test_services orvel_warnings
                      GTest::gmock GTest::gtest_main)
add_test(NAME portal_route_test
  COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/portal/with_services.sh $<TARGET_FILE:portal_route_test>)
set_tests_properties(portal_route_test PROPERTIES TIMEOUT 300 LABELS portal)

# The restore token's file alone: no services needed.
add_executable(portal_token_file_test portal/restore_token_test.cpp)
target_include_directories(portal_token_file_test PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(portal_token_file_test PRIVATE orvel_portal orvel_warnings GTest::gmock GTest::gtest_main)
add_test(NAME portal_token_file_test COMMAND portal_token_file_test)
set_tests_properties(portal_token_file_test PROPERTIES LABELS portal)

# The program itself taking the portal route, its window on a private Xvfb desktop.
if(TARGET orvel_e2e_pattern)
  add_executable(portal_program_test
    portal/portal_program_test.cpp
    ${ORVEL_E2E_DIR}/harness/Desktop.cpp
    ${ORVEL_E2E_DIR}/harness/Process.cpp
    ${ORVEL_E2E_DIR}/harness/SilentSocket.cpp)
  target_link_libraries(portal_program_test PRIVATE orvel_portal_test_services orvel_e2e_pattern
                        orvel_e2e_window_managers X11::X11
                        X11::Xtst GTest::gmock GTest::gtest_main orvel_warnings)
  target_compile_definitions(portal_program_test PRIVATE ORVEL_PROGRAM="$<TARGET_FILE:orvel>")
  add_dependencies(portal_program_test orvel)
  add_test(NAME portal_program_test
    COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/portal/with_services.sh $<TARGET_FILE:portal_program_test>)
  set_tests_properties(portal_program_test PROPERTIES TIMEOUT 300 LABELS "portal;e2e")
endif()
