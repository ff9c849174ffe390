#include "platform/posix/exe_path.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

namespace platform::posix {

namespace {

// A full path other calls can still take: under PATH_MAX with room for a name after it.
constexpr std::size_t kRoomForAName = 256;

std::string ReadExeLink() {
  std::vector<char> buffer(256);
  for (;;) {
    const ssize_t got = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (got < 0) return {};  // ENAMETOOLONG past PATH_MAX: the kernel cannot name it
    if (static_cast<std::size_t>(got) < buffer.size()) return std::string(buffer.data(), got);
    buffer.resize(buffer.size() * 2);
  }
}

// The folder named by dir (relative to the working folder when not absolute), kept open, if
// it holds name as this process's executable; -1 otherwise.
int OpenFolderHoldingSelf(const std::string& dir, const std::string& name, const struct stat& self) {
  const int fd = open(dir.empty() ? "." : dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st {};
  if (fstatat(fd, name.c_str(), &st, 0) == 0 && st.st_dev == self.st_dev && st.st_ino == self.st_ino) {
    return fd;
  }
  close(fd);
  return -1;
}

// The executable's folder, held open for the rest of the process; its descriptor is the one
// owner, never closed, as paths through it are handed out.
int g_folder_fd = -1;

}  // namespace

std::string ExecutablePath(const std::string& argv0, const char* path_env) {
  const std::string linked = ReadExeLink();
  if (!linked.empty() && linked.size() + kRoomForAName < PATH_MAX) return linked;
  if (g_folder_fd >= 0) {
    const std::size_t slash = argv0.rfind('/');
    return "/proc/self/fd/" + std::to_string(g_folder_fd) + "/" +
           (slash == std::string::npos ? argv0 : argv0.substr(slash + 1));
  }

  struct stat self {};
  if (stat("/proc/self/exe", &self) != 0) return linked;  // the file itself, whatever its path
  const std::size_t slash = argv0.rfind('/');
  const std::string name = slash == std::string::npos ? argv0 : argv0.substr(slash + 1);
  if (name.empty()) return linked;
  int fd = -1;
  if (slash != std::string::npos) {
    fd = OpenFolderHoldingSelf(argv0.substr(0, slash == 0 ? 1 : slash), name, self);
  } else if (path_env) {
    // Found through $PATH, as the shell found it: the first entry holding this executable.
    const std::string path = path_env;
    for (std::size_t start = 0; fd < 0 && start <= path.size();) {
      const std::size_t colon = std::min(path.find(':', start), path.size());
      fd = OpenFolderHoldingSelf(path.substr(start, colon - start), name, self);
      start = colon + 1;
    }
  }
  if (fd < 0) return linked;
  g_folder_fd = fd;
  return "/proc/self/fd/" + std::to_string(fd) + "/" + name;
}

}  // namespace platform::posix
