# OS services shared by every backend on a POSIX system: the executable's path and files,
# the profile-string reader, the GUI thread's timer registry and fd watches.
set(_posix ${CMAKE_CURRENT_LIST_DIR})
target_sources(orvel_platform PRIVATE
  ${_posix}/fd_watch.cpp
  ${_posix}/profile_string.cpp
  ${_posix}/system.cpp
  ${_posix}/timer_registry.cpp)
