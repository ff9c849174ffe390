// The desktop's restore token for the screen-sharing choice, kept between starts in a file of
// the program's own: $XDG_STATE_HOME/orvel/screencast-restore-token (default
// ~/.local/state/orvel/). The token lets the desktop skip its dialog; deleting the file makes
// it ask again. The token is a credential of sorts: the folder is 0700, the file 0600, written
// whole through a temporary file and a rename, and its value never goes to any log.
#pragma once

#include <string>

namespace platform::portal {

class RestoreTokenFile {
 public:
  // The file's usual place; "" when neither XDG_STATE_HOME nor HOME says where that is.
  static std::string DefaultPath();

  // path "" keeps nothing: Load() is always "", Save() and Drop() do nothing.
  explicit RestoreTokenFile(std::string path) : path_(std::move(path)) {}

  const std::string& path() const { return path_; }
  // The stored token, or "" when there is none or the file does not hold one (too long, not
  // printable ASCII, not a regular file); at most a few KiB are ever read.
  std::string Load() const;
  // Replaces the stored token; false when it could not be written (the next start asks
  // again), with *why naming the path and what is wrong with it when the file system refused.
  bool Save(const std::string& token, std::string* why = nullptr) const;
  // Forgets the token, so the desktop asks again.
  void Drop() const;

 private:
  // text as the whole file, through a temporary file renamed over it; "" or why not.
  std::string WriteWhole(const std::string& text) const;

  std::string path_;
};

}  // namespace platform::portal
