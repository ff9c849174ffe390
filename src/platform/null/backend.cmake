# The null backend: no window system, nothing to link. It builds the program and the tests
# that need no display, and fails to build when the contract in backend.h changes under it.
set(_null ${CMAKE_CURRENT_LIST_DIR})
target_sources(orvel_platform PRIVATE
  ${_null}/loop_application.cpp
  ${_null}/picture_graphics.cpp
  ${_null}/window_form.cpp)
