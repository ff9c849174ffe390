# OS services shared by every backend on a POSIX system: the executable's path and files,
# the profile-string reader, the GUI thread's timer registry and fd watches, descriptors 0-2
# held at start, and the answers to --help and --version.
set(_posix ${CMAKE_CURRENT_LIST_DIR})
target_sources(orvel_platform PRIVATE
  ${_posix}/command_line.cpp
  ${_posix}/exe_path.cpp
  ${_posix}/fd_watch.cpp
  ${_posix}/profile_scan.cpp
  ${_posix}/profile_string.cpp
  ${_posix}/profile_text.cpp
  ${_posix}/standard_fds.cpp
  ${_posix}/system.cpp
  ${_posix}/timer.cpp
  ${_posix}/timer_registry.cpp)
set_source_files_properties(${_posix}/command_line.cpp PROPERTIES COMPILE_DEFINITIONS
  ORVEL_VERSION="${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}")
