// The profile-string read, by the system's own initialisation-file reader.
#include "platform/win32/internal.h"

namespace platform::detail {

std::string GetProfileString(const std::string& path, const std::string& section,
                             const std::string& key, const std::string& fallback,
                             std::size_t buffer_chars) {
  if (buffer_chars == 0) return {};
  std::wstring buffer(buffer_chars, L'\0');
  const DWORD length = ::GetPrivateProfileStringW(
      win32::Widen(section).c_str(), win32::Widen(key).c_str(), win32::Widen(fallback).c_str(),
      buffer.data(), static_cast<DWORD>(buffer_chars), win32::Widen(path).c_str());
  buffer.resize(length);
  return win32::Narrow(buffer);
}

// The system's reader keeps what it read of the file between calls, so one call a key.
std::vector<std::string> GetProfileStrings(const std::string& path, const std::string& section,
                                           const std::vector<std::string>& keys,
                                           const std::vector<std::string>& fallbacks,
                                           std::size_t buffer_chars) {
  std::vector<std::string> values;
  for (std::size_t k = 0; k < keys.size(); ++k) {
    values.push_back(GetProfileString(path, section, keys[k], k < fallbacks.size() ? fallbacks[k] : "",
                                      buffer_chars));
  }
  return values;
}

}  // namespace platform::detail
