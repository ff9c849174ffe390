#include "platform/inifiles.h"

#include "common/IntParse.h"
#include "platform/backend.h"

namespace platform {

namespace {
constexpr std::size_t kValueBufferChars = 2048;
}

TIniFile::TIniFile(std::string path) : path_(std::move(path)) {}

std::string TIniFile::ReadString(const std::string& section, const std::string& key,
                                 const std::string& fallback) const {
  return detail::GetProfileString(path_, section, key, fallback, kValueBufferChars);
}

int TIniFile::ReadInteger(const std::string& section, const std::string& key, int fallback) const {
  std::string text = ReadString(section, key, "");
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.replace(0, 2, "$");
  }
  return StrToIntDef(text, fallback);
}

}  // namespace platform
