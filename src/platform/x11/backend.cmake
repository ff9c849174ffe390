# The X11 backend: Xlib for windows and events, Render for the copy and the stretch (MIT-SHM
# and pixman for the stretch where the server has no RENDER; MIT-SHM 1.2 through xcb for the
# frames of a Wayland session, attached by descriptor), DAMAGE for what changed on the
# screen, Xft with fontconfig for the text of the layer's own button and message box, RandR
# and Xinerama for where the primary display is.
find_package(PkgConfig REQUIRED)
pkg_check_modules(ORVEL_X11 REQUIRED IMPORTED_TARGET x11 xext xrender xft fontconfig xrandr xinerama
                  xdamage xfixes x11-xcb xcb xcb-shm xcb-damage)

set(_x11 ${CMAKE_CURRENT_LIST_DIR})
target_sources(orvel_platform PRIVATE
  ${_x11}/loop_application.cpp
  ${_x11}/loop_connection.cpp
  ${_x11}/loop_dpi.cpp
  ${_x11}/loop_events.cpp
  ${_x11}/loop_monitors.cpp
  ${_x11}/picture_core_stretch.cpp
  ${_x11}/picture_frame_shm.cpp
  ${_x11}/picture_graphics.cpp
  ${_x11}/picture_screen_copy.cpp
  ${_x11}/picture_stretch.cpp
  ${_x11}/route_damage_watch.cpp
  ${_x11}/route_frame_screen_source.cpp
  ${_x11}/route_root.cpp
  ${_x11}/route_root_screen.cpp
  ${_x11}/window_art.cpp
  ${_x11}/window_button.cpp
  ${_x11}/window_form.cpp
  ${_x11}/window_manager.cpp
  ${_x11}/window_message_box.cpp
  ${_x11}/window_props.cpp
  ${_x11}/window_push_button.cpp
  ${_x11}/window_stacking.cpp
  ${_x11}/window_text.cpp)
target_link_libraries(orvel_platform PUBLIC PkgConfig::ORVEL_X11)
include(${_x11}/picture_frame_stretch.cmake)
include(${_x11}/route_table.cmake)

# The tick benchmark's hook into the backend, apart, so nothing else links to it.
add_library(orvel_x11_bench_hook STATIC ${_x11}/bench_hook.cpp)
target_include_directories(orvel_x11_bench_hook PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(orvel_x11_bench_hook PUBLIC orvel_platform PRIVATE orvel_warnings)
orvel_include_view(bench platform/x11/bench_hook.h)
target_include_directories(orvel_x11_bench_hook INTERFACE ${ORVEL_VIEWS_DIR}/bench)
