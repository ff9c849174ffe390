# The X11 backend's pure logic: dpi from the resource database, the stretch transform.
orvel_unit_test(x11_backend_test LAYER
  SOURCES unit/x11_dpi_test.cpp unit/x11_stretch_test.cpp
  LIBS orvel_platform)
