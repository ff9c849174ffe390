# The portal capture route against real services: the xdg-desktop-portal service with a test
# backend of ours, and a PipeWire daemon with WirePlumber and GStreamer's producers, all on a
# private bus in a runtime folder of their own (with_services.sh).
if(NOT TARGET orvel_portal)
  return()
endif()

add_executable(orvel_screencast_backend portal/screencast_backend.cpp)
target_link_libraries(orvel_screencast_backend PRIVATE PkgConfig::ORVEL_PORTAL orvel_warnings)

add_executable(portal_route_test
  portal/services.cpp
  portal/pipewire_stream_test.cpp
  portal/screencast_portal_test.cpp)
target_include_directories(portal_route_test PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(portal_route_test PRIVATE orvel_portal orvel_warnings GTest::gtest_main)
target_compile_definitions(portal_route_test PRIVATE
  ORVEL_SCREENCAST_BACKEND="$<TARGET_FILE:orvel_screencast_backend>")
add_dependencies(portal_route_test orvel_screencast_backend)
add_test(NAME portal_route_test
  COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/portal/with_services.sh $<TARGET_FILE:portal_route_test>)
set_tests_properties(portal_route_test PROPERTIES TIMEOUT 300 LABELS portal)
