/*
 * Makes each folder's name from the tag, a random number and the steady clock's count, creates it
 * on construction, and hands out paths inside it as UTF-8 bytes in a plain string.
 */
#include "TempFolder.h"

#include <chrono>
#include <fstream>
#include <random>

namespace orvel_test {

namespace fs = std::filesystem;

TempFolder::TempFolder(std::string_view tag)
    : path_(fs::temp_directory_path() /
            ("orvel-" + std::string(tag) + "-" + std::to_string(std::random_device{}()) + "-" +
             std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()))) {
  fs::create_directories(path_);
}

TempFolder::~TempFolder() {
  // With an error_code a failed removal is dropped here; thrown from a destructor it would end the
  // test program.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

std::string TempFolder::PathOf(const fs::path& relative) const {
  const std::u8string text = (path_ / relative).u8string();
  return {text.begin(), text.end()};
}

std::string TempFolder::Write(const fs::path& relative, std::string_view bytes) const {
  std::ofstream(path_ / relative, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return PathOf(relative);
}

}  // namespace orvel_test
