// The restore token's file. Reads are bounded and refuse anything that is not a short line of
// printable ASCII, so a huge, binary or special file costs nothing and is never sent.
#include "platform/capture/portal/restore_token.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::portal {
namespace {

constexpr const char* kFolder = "orvel";
constexpr const char* kFile = "screencast-restore-token";
constexpr size_t kMaxToken = 512;  // the portals' tokens are UUIDs, 36 characters

bool IsToken(const std::string& text) {
  if (text.empty() || text.size() > kMaxToken) return false;
  for (char c : text)
    if (c < 0x21 || c > 0x7E) return false;
  return true;
}

std::string SystemText(const std::string& what) { return what + " (" + std::strerror(errno) + ")"; }

std::string Parent(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos || slash == 0 ? std::string() : path.substr(0, slash);
}

// Makes the folder and any missing parents; the new ones are private to the user, as the
// base-directory rules ask for the state folder. "" once it is there, else what stands in the way.
std::string MakeFolders(const std::string& folder) {
  if (folder.empty()) return "";
  struct stat st {};
  if (stat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? "" : folder + " is a file, not a folder";
  if (errno != ENOENT && errno != ENOTDIR) return SystemText(folder + " cannot be reached");
  const std::string why = MakeFolders(Parent(folder));
  if (!why.empty()) return why;
  if (mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST) return "";
  return SystemText("the folder " + folder + " could not be made");
}

}  // namespace

std::string RestoreTokenFile::DefaultPath() {
  const char* state = std::getenv("XDG_STATE_HOME");
  std::string base;
  if (state && state[0] == '/') {  // a relative value is to be ignored
    base = state;
  } else {
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/') return "";
    base = std::string(home) + "/.local/state";
  }
  return base + "/" + kFolder + "/" + kFile;
}

std::string RestoreTokenFile::Load() const {
  if (path_.empty()) return "";
  const int fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return "";
  struct stat st {};
  std::string text;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= static_cast<off_t>(kMaxToken + 1)) {
    char buffer[kMaxToken + 2];
    size_t got = 0;
    ssize_t n;
    while (got < sizeof buffer && (n = read(fd, buffer + got, sizeof buffer - got)) > 0) got += static_cast<size_t>(n);
    text.assign(buffer, got);
  }
  close(fd);
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return IsToken(text) ? text : "";
}

bool RestoreTokenFile::Save(const std::string& token, std::string* why) const {
  if (path_.empty() || !IsToken(token)) return false;
  std::string failure = MakeFolders(Parent(path_));
  if (failure.empty()) failure = WriteWhole(token + "\n");
  if (why) *why = failure;
  return failure.empty();
}

std::string RestoreTokenFile::WriteWhole(const std::string& text) const {
  std::string temp = path_ + ".XXXXXX";
  const int fd = mkostemp(temp.data(), O_CLOEXEC);  // mode 0600
  if (fd < 0) return SystemText(path_ + " could not be written");
  std::string why;
  for (size_t done = 0; why.empty() && done < text.size();) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) why = SystemText(path_ + " could not be written");
    else done += static_cast<size_t>(n);
  }
  if (why.empty() && fchmod(fd, 0600) != 0) why = SystemText(path_ + " could not be made private");
  if (close(fd) != 0 && why.empty()) why = SystemText(path_ + " could not be written");
  if (why.empty() && rename(temp.c_str(), path_.c_str()) != 0)
    why = errno == EISDIR ? path_ + " is a folder, not a file" : SystemText(path_ + " could not be replaced");
  if (!why.empty()) unlink(temp.c_str());
  return why;
}

void RestoreTokenFile::Drop() const {
  if (!path_.empty()) unlink(path_.c_str());
}

}  // namespace platform::portal
