# The desktop around the program's windows: the primary display (RandR, Xinerama) and the
# window manager's ways (frames it does not announce, raises that keep the focus).
find_package(PkgConfig REQUIRED)
pkg_check_modules(ORVEL_X11_DESKTOP REQUIRED IMPORTED_TARGET x11 xrandr xinerama)
add_library(orvel_x11_desktop STATIC
  ${CMAKE_CURRENT_LIST_DIR}/monitors.cpp
  ${CMAKE_CURRENT_LIST_DIR}/window_manager.cpp)
target_include_directories(orvel_x11_desktop PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(orvel_x11_desktop PUBLIC PkgConfig::ORVEL_X11_DESKTOP)
