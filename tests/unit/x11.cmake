# The X11 backend's pure logic: dpi from the resource database, the stretch transform, which
# display is the primary, the window manager's frame and raise, which window a key is for.
orvel_unit_test(x11_backend_test LAYER
  SOURCES unit/x11_dpi_test.cpp unit/x11_stretch_test.cpp unit/x11_monitors_test.cpp
          unit/x11_window_manager_test.cpp unit/x11_keys_test.cpp
  LIBS orvel_platform)

# The main loop, and the stacking read while another client's windows come and go, on a private
# Xvfb (-a picks a free display from :90 upwards).
find_program(ORVEL_XVFB_RUN xvfb-run)
find_program(ORVEL_XAUTH xauth)  # xvfb-run cannot start a server without it
if(ORVEL_XVFB_RUN AND ORVEL_XAUTH)
  orvel_unit_test(x11_loop_test LAYER SOURCES unit/x11_loop_test.cpp unit/x11_stacking_test.cpp
                  LIBS orvel_platform
                  LAUNCHER ${ORVEL_XVFB_RUN} -a -n 90 -s "-nolisten tcp -noreset -screen 0 640x480x24")
  orvel_unit_test(x11_frame_screen_source_test LAYER
                  SOURCES unit/x11_frame_screen_source_test.cpp LIBS orvel_platform
                  LAUNCHER ${ORVEL_XVFB_RUN} -a -n 90 -s "-nolisten tcp -noreset -screen 0 640x480x24")
  # The message box against any text from outside: on the screen, OK on it, gone when asked.
  orvel_unit_test(x11_message_box_test LAYER SOURCES unit/x11_message_box_test.cpp LIBS orvel_platform
                  LAUNCHER ${ORVEL_XVFB_RUN} -a -n 90 -s "-nolisten tcp -noreset -screen 0 1024x768x24")
  # Two xvfb-run -a started together can both pick :90, and the one that ends first takes the
  # other's server with it: one at a time. -noreset: when a test closes its connection the
  # server would reset, and the next test's open can land in the reset ("cannot open").
  set_tests_properties(x11_loop_test x11_frame_screen_source_test x11_message_box_test PROPERTIES
                       RESOURCE_LOCK xvfb_run_from_90)
else()
  orvel_test_needs("xvfb-run or xauth not found: the X11 tests on a private server are not registered")
endif()

# The screen's damage watch, on a private Xvfb.
find_package(X11 REQUIRED)
if(NOT X11_Xdamage_FOUND OR NOT X11_Xfixes_FOUND)
  message(FATAL_ERROR "The damage watch needs libxdamage-dev and libxfixes-dev (tools/deps.sh)")
endif()
orvel_unit_test(x11_damage_watch_test LAYER
  SOURCES unit/x11_damage_watch_test.cpp ${PROJECT_SOURCE_DIR}/src/platform/x11/route_damage_watch.cpp
  LIBS orvel_common X11::X11 X11::Xdamage X11::Xfixes X11::X11_xcb X11::xcb)

# The in-memory stretch against the Render path's sampling rule.
orvel_unit_test(frame_stretch_test LAYER SOURCES unit/frame_stretch_test.cpp LIBS orvel_platform)
