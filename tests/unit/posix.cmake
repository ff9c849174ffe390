# The POSIX services: paths and files, the profile-string reader's own rules, the timer
# registry and the fd watches of the GUI thread's loop, --help and --version.
orvel_unit_test(posix_test LAYER
  SOURCES unit/posix_system_test.cpp unit/posix_profile_test.cpp
          unit/posix_timer_registry_test.cpp unit/posix_fd_watch_test.cpp
          unit/posix_command_line_test.cpp
  LIBS orvel_platform)
