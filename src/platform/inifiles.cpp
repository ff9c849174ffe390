/*
 * Turns the text of a profile file's keys into strings and integers. TIniFile keeps just the path
 * and hands it to the profile reader at each call, and the single and the batch integer reads end
 * in the same parser, so both follow one rule for hexadecimal and fallbacks.
 */
#include "platform/inifiles.h"

#include "common/IntParse.h"
#include "platform/backend.h"

namespace platform {

namespace {
constexpr std::size_t kValueBufferChars = 2048;

// A leading "0x" (any case) of a value longer than 2 characters reads as "$".
int ParseInteger(std::string text, int fallback) {
  // "0x1F" becomes "$1F", while a bare "0x" has no digits to convert and goes on unchanged.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.replace(0, 2, "$");
  }
  return StrToIntDef(text, fallback);
}
}  // namespace

TIniFile::TIniFile(std::string path) : path_(std::move(path)) {}

std::string TIniFile::ReadString(const std::string& section, const std::string& key,
                                 const std::string& fallback) const {
  return detail::GetProfileString(path_, section, key, fallback, kValueBufferChars);
}

int TIniFile::ReadInteger(const std::string& section, const std::string& key, int fallback) const {
  return ParseInteger(ReadString(section, key, ""), fallback);
}

std::vector<int> TIniFile::ReadIntegers(const std::string& section,
                                        const std::vector<std::pair<std::string, int>>& keys) const {
  std::vector<std::string> names;
  for (const auto& [name, fallback] : keys) names.push_back(name);
  // Texts are paired with keys by index below, so this must return one text per name, in the order
  // of names.
  const std::vector<std::string> texts = detail::GetProfileStrings(
      path_, section, names, std::vector<std::string>(names.size()), kValueBufferChars);
  std::vector<int> values;
  for (std::size_t k = 0; k < keys.size(); ++k) values.push_back(ParseInteger(texts[k], keys[k].second));
  return values;
}

}  // namespace platform
