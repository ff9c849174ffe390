# The in-memory nearest-pixel stretch (pixman), for the backends that hold frames themselves.
find_package(PkgConfig REQUIRED)
pkg_check_modules(ORVEL_PIXMAN REQUIRED IMPORTED_TARGET pixman-1)
target_sources(orvel_platform PRIVATE ${CMAKE_CURRENT_LIST_DIR}/picture_frame_stretch.cpp)
target_link_libraries(orvel_platform PUBLIC PkgConfig::ORVEL_PIXMAN)
