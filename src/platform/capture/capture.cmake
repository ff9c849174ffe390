# What the capture routes share. orvel_route_option(VAR DOC FOUND PACKAGES): the option VAR
# that builds one route, on by default when what it needs is FOUND. Asked for without it, the
# configure fails naming the Debian PACKAGES; off, it says so. Sets VAR in the caller.
function(orvel_route_option var doc found packages)
  option(${var} "${doc}" ${found})
  if(${var} AND NOT found)
    message(FATAL_ERROR "${var} needs the Debian packages ${packages} (tools/deps.sh installs them)")
  elseif(${var})
    message(STATUS "${var}: ON")
  elseif(found)
    message(STATUS "${var}: OFF")
  else()
    message(STATUS "${var}: OFF, for want of ${packages}")
  endif()
endfunction()

# The pixel-format table and conversion both frame sources use (pixel_formats.h), and the
# opening of a route's libraries when it is tried (shared_library.h).
add_library(orvel_capture STATIC ${CMAKE_CURRENT_LIST_DIR}/pixel_formats.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shared_library.cpp)
target_include_directories(orvel_capture PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(orvel_capture PUBLIC ${CMAKE_DL_LIBS} PRIVATE orvel_warnings)
