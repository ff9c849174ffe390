# The capture routes of a Wayland session (route_table.cpp): each route is a library of
# src/platform/capture/ with its own option, and here an opener in a file of its own and a
# row in the table, flagged for route_table.cpp alone. A route not built has no row.
set(_capture ${PROJECT_SOURCE_DIR}/src/platform/capture)
include(${_capture}/capture.cmake)
include(${_capture}/screencopy/screencopy.cmake)
include(${_capture}/portal/portal.cmake)

target_sources(orvel_platform PRIVATE ${_x11}/route_table.cpp)
foreach(_route screencopy portal)
  if(TARGET orvel_${_route})
    string(TOUPPER ${_route} _flag)
    target_sources(orvel_platform PRIVATE ${_x11}/route_${_route}.cpp)
    set_property(SOURCE ${_x11}/route_table.cpp APPEND PROPERTY COMPILE_DEFINITIONS ORVEL_${_flag})
    target_link_libraries(orvel_platform PRIVATE orvel_${_route})
  endif()
endforeach()
