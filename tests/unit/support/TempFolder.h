// A fresh folder under the system's temporary folder, removed with all it holds afterwards.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace orvel_test {

class TempFolder {
 public:
  // tag names the folder ("orvel-<tag>-..."), so a leftover one says which test made it.
  explicit TempFolder(std::string_view tag);
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The full path of a name inside the folder, in UTF-8 as the platform layer takes it.
  std::string PathOf(const std::filesystem::path& relative) const;
  // Writes bytes to the file of that name and returns PathOf(relative).
  std::string Write(const std::filesystem::path& relative, std::string_view bytes) const;

 private:
  std::filesystem::path path_;
};

}  // namespace orvel_test
