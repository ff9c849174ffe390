// Reading an initialisation file through the system's profile-string reader.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace platform {

class TIniFile {
 public:
  explicit TIniFile(std::string path);
  TIniFile(const TIniFile&) = delete;
  TIniFile& operator=(const TIniFile&) = delete;

  // At most 2047 characters; fallback when the section or key is missing.
  std::string ReadString(const std::string& section, const std::string& key,
                         const std::string& fallback) const;
  // A leading "0x" (any case) of a value longer than 2 characters reads as "$".
  int ReadInteger(const std::string& section, const std::string& key, int fallback) const;
  // Several integer keys of one section, each with its fallback, from one read of the file,
  // in the order given.
  std::vector<int> ReadIntegers(const std::string& section,
                                const std::vector<std::pair<std::string, int>>& keys) const;

  const std::string& FileName() const { return path_; }

 private:
  std::string path_;
};

}  // namespace platform
