// The executable's own path on Linux, for any length: the kernel's /proc/self/exe while it can
// say it, else a path through a descriptor of the executable's folder.
//
// Implements: readlink of /proc/self/exe with a growing buffer. Past PATH_MAX the kernel
// cannot name the file, so the folder is reached from argv[0] (or the PATH search that found
// it), checked to hold this very executable, and kept open: the path is then
// /proc/self/fd/N/NAME, short, and every call that takes a path reaches the folder through it.
// Without /proc (a chroot, a minimal container), the path the kernel executed (AT_EXECFN),
// argv[0] with a '/' or the PATH search, each taken only when the file is this program.
// Does not: follow an executable that was moved or deleted after start (nothing is returned).
#pragma once

#include <string>

namespace platform::posix {

// The executable's full path; argv0, path_env and start_dir are the process's argv[0], $PATH
// and working folder at start. Without /proc, when nothing names the program, its bare file
// name (no folder at all); "" when it cannot be found otherwise.
std::string ExecutablePath(const std::string& argv0, const char* path_env,
                           const std::string& start_dir);

}  // namespace platform::posix
