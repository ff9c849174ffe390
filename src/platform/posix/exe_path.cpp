#include "platform/posix/exe_path.h"

#include <elf.h>
#include <fcntl.h>
#include <limits.h>
#include <link.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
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

// Whether count bytes at offset of fd are the bytes at memory.
bool FileHolds(int fd, off_t offset, const void* memory, std::size_t count) {
  std::vector<char> bytes(count);
  return pread(fd, bytes.data(), count, offset) == static_cast<ssize_t>(count) &&
         std::memcmp(bytes.data(), memory, count) == 0;
}

// Without /proc nothing says which file was executed, so a candidate is taken when it is
// the program this process runs: its program headers are the ones the kernel loaded (the
// auxiliary vector's), and its notes (the build id among them) are those in memory.
bool IsThisProgram(const std::string& path) {
  const auto* loaded = reinterpret_cast<const ElfW(Phdr)*>(getauxval(AT_PHDR));
  const std::size_t count = getauxval(AT_PHNUM);
  if (!loaded || count == 0) return false;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  ElfW(Ehdr) header{};
  bool same = pread(fd, &header, sizeof header, 0) == static_cast<ssize_t>(sizeof header) &&
              std::memcmp(header.e_ident, ELFMAG, SELFMAG) == 0 && header.e_phnum == count &&
              header.e_phentsize == sizeof(ElfW(Phdr)) &&
              FileHolds(fd, static_cast<off_t>(header.e_phoff), loaded, count * sizeof(ElfW(Phdr)));
  // Where the headers lie in memory against where the file puts them: the load bias.
  std::optional<std::uintptr_t> bias;
  for (std::size_t i = 0; same && i < count; ++i) {
    if (loaded[i].p_type == PT_PHDR) bias = reinterpret_cast<std::uintptr_t>(loaded) - loaded[i].p_vaddr;
  }
  for (std::size_t i = 0; same && bias && i < count; ++i) {
    if (loaded[i].p_type != PT_NOTE) continue;
    same = FileHolds(fd, static_cast<off_t>(loaded[i].p_offset),
                     reinterpret_cast<const void*>(*bias + loaded[i].p_vaddr), loaded[i].p_filesz);
  }
  close(fd);
  return same;
}

// Without /proc: the path the kernel executed (AT_EXECFN), else argv[0] with a '/', else the
// PATH entry that holds argv[0]'s name; relative ones against the working folder at start.
// Only this very program counts; else its bare name, with no folder.
std::string FoundWithoutProc(const std::string& argv0, const char* path_env,
                             const std::string& start_dir) {
  const auto absolute = [&](const std::string& path) {
    return path.empty() || path[0] == '/' || start_dir.empty() ? path : start_dir + "/" + path;
  };
  std::vector<std::string> candidates;
  if (const auto* executed = reinterpret_cast<const char*>(getauxval(AT_EXECFN))) {
    candidates.push_back(absolute(executed));
  }
  const std::size_t slash = argv0.rfind('/');
  if (slash != std::string::npos) {
    candidates.push_back(absolute(argv0));
  } else if (path_env && !argv0.empty()) {
    const std::string path = path_env;
    for (std::size_t start = 0; start <= path.size();) {
      const std::size_t colon = std::min(path.find(':', start), path.size());
      const std::string dir = path.substr(start, colon - start);
      candidates.push_back(absolute((dir.empty() ? "." : dir) + "/" + argv0));
      start = colon + 1;
    }
  }
  for (const std::string& candidate : candidates) {
    if (candidate.empty()) continue;
    struct stat st {};
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && IsThisProgram(candidate)) {
      return candidate;
    }
  }
  return slash == std::string::npos ? argv0 : argv0.substr(slash + 1);
}

}  // namespace

std::string ExecutablePath(const std::string& argv0, const char* path_env,
                           const std::string& start_dir) {
  const std::string linked = ReadExeLink();
  if (!linked.empty() && linked.size() + kRoomForAName < PATH_MAX) return linked;
  if (g_folder_fd >= 0) {
    const std::size_t slash = argv0.rfind('/');
    return "/proc/self/fd/" + std::to_string(g_folder_fd) + "/" +
           (slash == std::string::npos ? argv0 : argv0.substr(slash + 1));
  }

  struct stat self {};
  if (stat("/proc/self/exe", &self) != 0) return FoundWithoutProc(argv0, path_env, start_dir);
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
