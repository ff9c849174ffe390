#include "platform/posix/profile_string.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/posix/profile_scan.h"

namespace platform::posix {

namespace {

using Answers = std::vector<std::optional<std::string>>;

// How much of a file of that size the reader takes: Wine's GetPrivateProfileStringW takes
// the size as 32 bits, so the first (size mod 4 GiB) bytes, and nothing when that is
// FFFFFFFF, its "unknown size". (Between 2 and 4 GiB Wine 8 faults; this reads that part.)
std::uint64_t BytesTheReaderTakes(std::uint64_t file_size) {
  const std::uint64_t low = file_size & 0xFFFFFFFFu;
  return low == 0xFFFFFFFFu ? 0 : low;
}

// One read of the file, stopped as soon as nothing later can change an answer; nullopt when
// it is not a regular file that can be read.
std::optional<Answers> ScanFile(const std::string& path, const std::string& section,
                                const std::vector<std::string>& keys, std::size_t buffer_chars) {
  // O_NONBLOCK so that a FIFO of that name cannot hang start-up; regular files ignore it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  ProfileScan scan(section, keys, buffer_chars);
  std::uint64_t left = BytesTheReaderTakes(static_cast<std::uint64_t>(info.st_size));
  char chunk[64 * 1024];
  bool failed = false;
  while (left > 0 && !scan.Settled()) {
    const ssize_t got = ::read(fd, chunk, static_cast<std::size_t>(std::min<std::uint64_t>(left, sizeof chunk)));
    if (got > 0) {
      scan.Feed(std::string_view(chunk, static_cast<std::size_t>(got)));
      left -= static_cast<std::uint64_t>(got);
    } else if (got == 0) {
      break;  // shorter than it was a moment ago
    } else if (errno != EINTR) {
      failed = true;
      break;
    }
  }
  ::close(fd);
  if (failed) return std::nullopt;
  return scan.Finish();
}

}  // namespace

std::optional<std::string> FindProfileValue(std::string_view file_bytes, std::string_view section,
                                            std::string_view key, std::size_t buffer_chars) {
  ProfileScan scan(section, {std::string(key)}, buffer_chars);
  scan.Feed(file_bytes);
  return scan.Finish().front();
}

}  // namespace platform::posix

namespace platform::detail {

std::vector<std::string> GetProfileStrings(const std::string& path, const std::string& section,
                                           const std::vector<std::string>& keys,
                                           const std::vector<std::string>& fallbacks,
                                           std::size_t buffer_chars) {
  const auto answers = posix::ScanFile(path, section, keys, buffer_chars);
  std::vector<std::string> values;
  for (std::size_t k = 0; k < keys.size(); ++k) {
    if (answers && (*answers)[k]) {
      values.push_back(*(*answers)[k]);
    } else {
      values.push_back(posix::CutToBuffer(k < fallbacks.size() ? fallbacks[k] : "", buffer_chars));
    }
  }
  return values;
}

std::string GetProfileString(const std::string& path, const std::string& section,
                             const std::string& key, const std::string& fallback,
                             std::size_t buffer_chars) {
  return GetProfileStrings(path, section, {key}, {fallback}, buffer_chars).front();
}

}  // namespace platform::detail
