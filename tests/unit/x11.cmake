# The X11 backend's pure logic: timer schedule, dpi from the resource database, stretch transform.
orvel_unit_test(x11_backend_test
  SOURCES unit/x11_timer_schedule_test.cpp unit/x11_dpi_test.cpp unit/x11_stretch_test.cpp
  LIBS orvel_platform)
