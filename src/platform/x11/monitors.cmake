# The primary display's rectangle: RandR and Xinerama, in a library of their own.
find_package(PkgConfig REQUIRED)
pkg_check_modules(ORVEL_X11_MONITORS REQUIRED IMPORTED_TARGET x11 xrandr xinerama)
add_library(orvel_x11_monitors STATIC ${CMAKE_CURRENT_LIST_DIR}/monitors.cpp)
target_include_directories(orvel_x11_monitors PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(orvel_x11_monitors PUBLIC PkgConfig::ORVEL_X11_MONITORS)
