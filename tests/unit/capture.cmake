# The capture wing: nothing under src/platform/capture/ includes an X11 header (the arrows run
# x11 -> capture), the pixel-format table both frame sources convert with, and the opening of
# a route's libraries.
add_test(NAME capture_includes_no_x11 COMMAND ${CMAKE_COMMAND}
  -DCAPTURE_DIR=${PROJECT_SOURCE_DIR}/src/platform/capture -P ${CMAKE_CURRENT_LIST_DIR}/capture_includes.cmake)
set_tests_properties(capture_includes_no_x11 PROPERTIES TIMEOUT 60 LABELS unit)

if(TARGET orvel_capture)
  orvel_unit_test(pixel_formats_test LAYER SOURCES unit/pixel_formats_test.cpp LIBS orvel_capture)
  orvel_unit_test(shared_library_test LAYER SOURCES unit/shared_library_test.cpp LIBS orvel_capture)
endif()
