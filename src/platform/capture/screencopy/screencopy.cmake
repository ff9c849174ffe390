# The wlroots screencopy client (library orvel_screencopy): the compositor's screencopy and the
# xdg-output layout, with client code made by wayland-scanner from the protocol descriptions.
# ORVEL_SCREENCOPY defaults to on where libwayland-client, wayland-scanner and
# wayland-protocols are found; the CI presets ask for it, so a missing package fails there.
find_package(PkgConfig REQUIRED)
pkg_check_modules(ORVEL_WAYLAND_CLIENT QUIET IMPORTED_TARGET wayland-client)
pkg_check_modules(ORVEL_WAYLAND_PROTOCOLS QUIET wayland-protocols)
find_program(ORVEL_WAYLAND_SCANNER wayland-scanner)
if(ORVEL_WAYLAND_CLIENT_FOUND AND ORVEL_WAYLAND_SCANNER AND ORVEL_WAYLAND_PROTOCOLS_FOUND)
  set(_screencopy_found ON)
else()
  set(_screencopy_found OFF)
endif()
orvel_route_option(ORVEL_SCREENCOPY "Capture the screen of wlroots Wayland compositors through screencopy"
                   ${_screencopy_found} "libwayland-dev wayland-protocols")
if(NOT ORVEL_SCREENCOPY)
  return()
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

set(_screencopy ${CMAKE_CURRENT_LIST_DIR})
add_library(orvel_screencopy STATIC
  ${_screencopy}/buffer_transform.cpp
  ${_screencopy}/handshake.cpp
  ${_screencopy}/output_choice.cpp
  ${_screencopy}/screencopy_source.cpp
  ${_screencopy}/shm_buffer.cpp
  ${_screencopy}/wayland_client_library.cpp)
target_include_directories(orvel_screencopy PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_include_directories(orvel_screencopy SYSTEM PUBLIC ${ORVEL_WAYLAND_CLIENT_INCLUDE_DIRS})
# libwayland-client's headers only: the library is opened when the route is tried
# (wayland_client.h), so a desktop without it still starts the program.
target_link_libraries(orvel_screencopy PRIVATE orvel_capture orvel_warnings)
orvel_wayland_protocol(orvel_screencopy ${_screencopy}/protocol/wlr-screencopy-unstable-v1.xml)
orvel_wayland_protocol(orvel_screencopy
  ${ORVEL_WAYLAND_PROTOCOLS_DIR}/unstable/xdg-output/xdg-output-unstable-v1.xml)
# The core protocol's wl_*_interface descriptions, which the protocol code and the inline
# requests refer to: ours, made from the library's own wayland.xml, where the program would
# otherwise need the library at start. Its header is the library's.
pkg_get_variable(_wayland_data_dir wayland-client pkgdatadir)
set(_core_code ${CMAKE_BINARY_DIR}/wayland-protocol/wayland-core-protocol.c)
add_custom_command(
  OUTPUT ${_core_code}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/wayland-protocol
  COMMAND ${ORVEL_WAYLAND_SCANNER} private-code ${_wayland_data_dir}/wayland.xml ${_core_code}
  DEPENDS ${_wayland_data_dir}/wayland.xml
  VERBATIM)
target_sources(orvel_screencopy PRIVATE ${_core_code})
