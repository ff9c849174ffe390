// One pass over an initialisation file's bytes that answers several keys of one section at
// once, as the Windows build's GetPrivateProfileStringW would answer each: the settings file
// is read once per start, in bounded memory, however large it is.
//
// Implements: the reader's rules (see profile_string.h) on bytes fed in chunks of any size;
// memory is a few small buffers per key, never the file. Settled() says when nothing later in
// the file can change an answer, so the caller may stop reading.
// Does not: read files (profile_string.cpp does), or answer keys it was not given up front.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::posix {

class ProfileScan {
 public:
  // Each answer is at most buffer_chars - 1 UTF-16 units, cut as the Windows reader cuts it.
  ProfileScan(std::string_view section, const std::vector<std::string>& keys,
              std::size_t buffer_chars);
  ~ProfileScan();
  ProfileScan(const ProfileScan&) = delete;
  ProfileScan& operator=(const ProfileScan&) = delete;

  void Feed(std::string_view bytes);
  bool Settled() const;
  // After the last bytes: each key's value in UTF-8, in the order given; nullopt when the
  // section or the key is missing, or the key's line has no "=".
  std::vector<std::optional<std::string>> Finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// UTF-8 text cut as the reader cuts a value: at most buffer_chars - 1 UTF-16 units.
std::string CutToBuffer(std::string_view utf8, std::size_t buffer_chars);

}  // namespace platform::posix
