// Process, path and file services on Linux: '/' is the only separator, and the executable's
// path is the kernel's /proc/self/exe, resolved, for any length, or without /proc what names
// the program (exe_path.h). StartUp first puts closed descriptors 0-2 on /dev/null, then
// answers --help and --version.
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/posix/command_line.h"
#include "platform/posix/exe_path.h"
#include "platform/posix/standard_fds.h"
#include "platform/system.h"

namespace platform {

namespace {
std::vector<std::string>& Arguments() {
  static std::vector<std::string> arguments;
  return arguments;
}
// $PATH at start: how the shell found the executable when argv[0] has no '/'.
std::string& PathAtStart() {
  static std::string path;
  return path;
}
// The working folder at start, against which a relative argv[0] was found.
std::string& FolderAtStart() {
  static std::string folder;
  return folder;
}
}  // namespace

void StartUp(int argc, char** argv) {
  // Before any file or socket is opened, so that none takes the number of stdin, stdout or stderr.
  const posix::StandardFds closed = posix::OpenClosedStandardFds();
  // Before anything exists: a Linux program answers these and ends, with no window.
  if (const auto code = posix::AnswerCommandLineRequest(argc, argv, closed.out_closed)) std::exit(*code);
  Arguments().assign(argv, argv + argc);
  const char* path = getenv("PATH");
  PathAtStart() = path ? path : "";
  std::vector<char> folder(PATH_MAX);
  if (getcwd(folder.data(), folder.size())) FolderAtStart() = folder.data();
}

std::string ParamStr(int index) {
  if (index == 0) {
    // The kernel's link, not argv[0], which any caller can set (past PATH_MAX argv[0] only
    // leads to the folder, which must hold this very executable).
    return posix::ExecutablePath(Arguments().empty() ? std::string() : Arguments()[0],
                                 PathAtStart().c_str(), FolderAtStart());
  }
  if (index < 0 || index >= static_cast<int>(Arguments().size())) return {};
  return Arguments()[static_cast<std::size_t>(index)];
}

int ParamCount() {
  return Arguments().empty() ? 0 : static_cast<int>(Arguments().size()) - 1;
}

std::string ExtractFilePath(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool ForceDirectories(const std::string& dir) {
  if (dir.empty()) return false;
  std::string path = dir;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  struct stat st{};
  if (stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  const std::size_t slash = path.rfind('/');
  if (slash != std::string::npos && slash > 0 && !ForceDirectories(path.substr(0, slash))) {
    return false;
  }
  if (mkdir(path.c_str(), 0777) == 0) return true;
  // Someone else may have made it in between.
  return errno == EEXIST && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool FileExists(const std::string& path) {
  struct stat st{};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace platform
