# The ScreenCast portal and its PipeWire stream (library orvel_portal), for GNOME and KDE
# Plasma: sd-bus from libsystemd for the handshake, libpipewire for the frames; no Wayland
# library. ORVEL_PORTAL defaults to on where both are found; the CI presets ask for it, so a
# missing package fails there.
find_package(PkgConfig REQUIRED)
pkg_check_modules(ORVEL_PORTAL_DEPS QUIET IMPORTED_TARGET libsystemd libpipewire-0.3)
if(NOT ORVEL_PORTAL_DEPS_FOUND)
  set(ORVEL_PORTAL_DEPS_FOUND OFF)
endif()
orvel_route_option(ORVEL_PORTAL "Capture the screen through the ScreenCast portal and PipeWire"
                   ${ORVEL_PORTAL_DEPS_FOUND} "libsystemd-dev libpipewire-0.3-dev")
if(NOT ORVEL_PORTAL)
  return()
endif()

set(_portal ${CMAKE_CURRENT_LIST_DIR})
add_library(orvel_portal STATIC
  ${_portal}/buffer_span.cpp
  ${_portal}/pipewire_library.cpp
  ${_portal}/pipewire_stream.cpp
  ${_portal}/portal_bus.cpp
  ${_portal}/portal_replies.cpp
  ${_portal}/portal_source.cpp
  ${_portal}/restore_token.cpp
  ${_portal}/screencast_portal.cpp
  ${_portal}/sd_bus_library.cpp)
target_include_directories(orvel_portal PRIVATE ${PROJECT_SOURCE_DIR}/src)
# The libraries' headers only: each is opened when the route is tried (sd_bus.h, pipewire.h),
# so a desktop without them still starts the program.
target_include_directories(orvel_portal SYSTEM PUBLIC ${ORVEL_PORTAL_DEPS_INCLUDE_DIRS})
target_link_libraries(orvel_portal PRIVATE orvel_capture orvel_warnings)
