# The ScreenCast portal and PipeWire capture route (GNOME, KDE Plasma): sd-bus from libsystemd
# for the handshake, libpipewire for the frames. Linux only.
if(WIN32)
  return()
endif()
find_package(PkgConfig REQUIRED)
pkg_check_modules(ORVEL_PORTAL REQUIRED IMPORTED_TARGET libsystemd libpipewire-0.3)

set(_portal ${CMAKE_CURRENT_LIST_DIR})
add_library(orvel_portal STATIC
  ${_portal}/pipewire_stream.cpp
  ${_portal}/portal_source.cpp
  ${_portal}/screencast_portal.cpp)
target_include_directories(orvel_portal PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(orvel_portal PUBLIC PkgConfig::ORVEL_PORTAL PRIVATE orvel_warnings)
