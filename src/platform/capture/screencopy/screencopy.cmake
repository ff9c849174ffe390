# The Wayland screen source: the wlr-screencopy client and the xdg-output layout, with client
# code made by wayland-scanner from the protocol descriptions, and the capture routes of a
# Wayland session behind the X11 backend. On by default on Linux when libwayland-client,
# wayland-scanner and wayland-protocols are found; without it a Wayland session gets the
# no-capture box.
if(NOT ORVEL_BACKEND STREQUAL "x11")
  return()
endif()

find_package(PkgConfig REQUIRED)
pkg_check_modules(ORVEL_WAYLAND_CLIENT QUIET IMPORTED_TARGET wayland-client)
pkg_check_modules(ORVEL_WAYLAND_PROTOCOLS QUIET wayland-protocols)
find_program(ORVEL_WAYLAND_SCANNER wayland-scanner)
if(ORVEL_WAYLAND_CLIENT_FOUND AND ORVEL_WAYLAND_SCANNER AND ORVEL_WAYLAND_PROTOCOLS_FOUND)
  set(_wayland_default ON)
else()
  set(_wayland_default OFF)
endif()
option(ORVEL_WAYLAND "Capture the screen of wlroots Wayland compositors through screencopy"
       ${_wayland_default})
message(STATUS "Orvel Wayland screen source: ${ORVEL_WAYLAND}")
if(NOT ORVEL_WAYLAND)
  target_sources(orvel_platform PRIVATE ${PROJECT_SOURCE_DIR}/src/platform/x11/no_wayland_routes.cpp)
  return()
endif()
if(NOT (ORVEL_WAYLAND_CLIENT_FOUND AND ORVEL_WAYLAND_SCANNER AND ORVEL_WAYLAND_PROTOCOLS_FOUND))
  message(FATAL_ERROR "ORVEL_WAYLAND needs libwayland-client, wayland-scanner and "
                      "wayland-protocols (Debian: libwayland-dev wayland-protocols)")
endif()
pkg_get_variable(ORVEL_WAYLAND_PROTOCOLS_DIR wayland-protocols pkgdatadir)

# orvel_wayland_protocol(TARGET XML): client header and glue code of one protocol, added to
# TARGET; the header lands in a directory TARGET includes.
function(orvel_wayland_protocol target xml)
  get_filename_component(base ${xml} NAME_WE)
  set(dir ${CMAKE_BINARY_DIR}/wayland-protocol)
  add_custom_command(
    OUTPUT ${dir}/${base}-client-protocol.h ${dir}/${base}-protocol.c
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ${ORVEL_WAYLAND_SCANNER} client-header ${xml} ${dir}/${base}-client-protocol.h
    COMMAND ${ORVEL_WAYLAND_SCANNER} private-code ${xml} ${dir}/${base}-protocol.c
    DEPENDS ${xml}
    VERBATIM)
  target_sources(${target} PRIVATE ${dir}/${base}-client-protocol.h ${dir}/${base}-protocol.c)
  target_include_directories(${target} PUBLIC ${dir})
endfunction()

set(_wayland ${CMAKE_CURRENT_LIST_DIR})
add_library(orvel_wayland STATIC
  ${_wayland}/output_choice.cpp
  ${_wayland}/screencopy_source.cpp
  ${_wayland}/shm_buffer.cpp)
target_include_directories(orvel_wayland PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(orvel_wayland PUBLIC PkgConfig::ORVEL_WAYLAND_CLIENT PRIVATE orvel_warnings)
orvel_wayland_protocol(orvel_wayland ${_wayland}/protocol/wlr-screencopy-unstable-v1.xml)
orvel_wayland_protocol(orvel_wayland
  ${ORVEL_WAYLAND_PROTOCOLS_DIR}/unstable/xdg-output/xdg-output-unstable-v1.xml)

# The routes behind the X11 backend's screen context; RandR names XWayland's primary output;
# the ScreenCast portal route comes from src/platform/capture/portal/.
pkg_check_modules(ORVEL_XRANDR REQUIRED IMPORTED_TARGET xrandr)
target_sources(orvel_platform PRIVATE ${PROJECT_SOURCE_DIR}/src/platform/x11/capture_routes.cpp)
target_link_libraries(orvel_platform PRIVATE orvel_wayland orvel_portal PkgConfig::ORVEL_XRANDR)
