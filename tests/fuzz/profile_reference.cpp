// The settings reader as it was before it read in one pass: the whole file decoded, then
// each key looked up in the text. Kept as the fuzz target's oracle for the one-pass scan's
// lines, keys and cuts; the decoding itself is the reader's own (profile_text.h).
#include "profile_reference.h"

#include <algorithm>
#include <optional>
#include <string>

#include "platform/posix/profile_text.h"

namespace profile_reference {

namespace {

using platform::posix::FoldAscii;
using platform::posix::IsBlank;
using platform::posix::Text;
using TextView = std::u16string_view;

// strict: nullopt at the first bad sequence; otherwise each one reads as U+FFFD.
std::optional<Text> DecodeUtf8(std::string_view bytes, bool strict) {
  Text out;
  if (!platform::posix::Utf8Decoder(strict).Decode(bytes, true, out)) return std::nullopt;
  return out;
}

Text DecodeUtf16(std::string_view bytes, bool big_endian) {
  Text out;
  platform::posix::Utf16Decoder(big_endian).Decode(bytes, out);
  return out;
}

Text DecodeFile(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) return *DecodeUtf8(bytes.substr(3), false);
  if (bytes.starts_with("\xFF\xFE")) return DecodeUtf16(bytes.substr(2), false);
  if (bytes.starts_with("\xFE\xFF")) return DecodeUtf16(bytes.substr(2), true);
  // Windows takes a file without a mark in the ANSI code page: here UTF-8 when it is valid,
  // else 1252, so a file saved as ANSI by an older Windows editor still reads.
  if (auto text = DecodeUtf8(bytes, true)) return *std::move(text);
  Text out;
  platform::posix::DecodeCp1252(bytes, out);
  return out;
}

TextView TrimStart(TextView s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  return s;
}

TextView Trim(TextView s) {
  s = TrimStart(s);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Names and values end at a NUL, as they do in the Windows reader's C strings.
TextView UpToNul(TextView s) { return s.substr(0, s.find(u'\0')); }

// Letter case is ignored for ASCII letters only, as Wine's reader does.
bool SameName(TextView a, TextView b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  }
  return true;
}

TextView Unquote(TextView value) {
  if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
      value.back() == value.front()) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

TextView CutToBuffer(TextView text, std::size_t buffer_chars) {
  return text.substr(0, buffer_chars == 0 ? 0 : buffer_chars - 1);
}

// One pass over the lines; stops at the end of the first section of that name.
std::optional<TextView> FindValue(TextView text, TextView section, TextView key) {
  bool in_section = false;  // lines before the first header belong to no section on Windows
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t line_end = std::min(text.find_first_of(u"\r\n", pos), text.size());
    const TextView line = Trim(text.substr(pos, line_end - pos));
    pos = std::min(text.find_first_not_of(u"\r\n", line_end), text.size());
    if (line.empty()) continue;

    if (line.front() == u'[') {
      const std::size_t close = line.rfind(u']');
      if (close != TextView::npos) {  // otherwise the line reads as a key line, as on Windows
        if (in_section) return std::nullopt;
        in_section = SameName(UpToNul(Trim(line.substr(1, close - 1))), section);
        continue;
      }
    }
    if (!in_section || line.front() == u';') continue;

    const std::size_t equals = line.find(u'=');
    if (!SameName(UpToNul(Trim(line.substr(0, equals))), key)) continue;
    if (equals == TextView::npos) return std::nullopt;  // found, without a value
    return UpToNul(TrimStart(line.substr(equals + 1)));
  }
  return std::nullopt;
}

TextView LookupName(const Text& name) { return Trim(UpToNul(name)); }

}  // namespace

std::optional<std::string> FindProfileValue(std::string_view file_bytes, std::string_view section,
                                            std::string_view key, std::size_t buffer_chars) {
  const Text text = DecodeFile(file_bytes);
  const Text section_name = *DecodeUtf8(section, false);
  const Text key_name = *DecodeUtf8(key, false);
  const auto value = FindValue(text, LookupName(section_name), LookupName(key_name));
  if (!value) return std::nullopt;
  return platform::posix::ToUtf8(CutToBuffer(Unquote(*value), buffer_chars));
}

}  // namespace profile_reference
