// Small file helpers for the end-to-end harnesses and tests.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace e2e {

// The whole file, or "" when it cannot be read.
inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Replaces the file's contents; throws when it cannot be written.
inline void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + path);
}

// A copy of a test tool at dir/<its name>, dir made readable: the desktop session's user runs
// it from there, since it cannot enter a build tree whose checkout is private (a clone in
// root's home, mode 0700). The copy's path.
inline std::string CopyForSessionUser(const std::string& tool, const std::string& dir) {
  namespace fs = std::filesystem;
  constexpr fs::perms kReadable = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec;
  fs::create_directories(dir);
  fs::permissions(dir, kReadable);
  const std::string copy = dir + "/" + fs::path(tool).filename().string();
  fs::copy_file(tool, copy, fs::copy_options::overwrite_existing);
  fs::permissions(copy, kReadable);
  return copy;
}

}  // namespace e2e
