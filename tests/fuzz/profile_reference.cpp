// The settings reader as it was before it read in one pass: the whole file decoded, then
// each key looked up in the text. Kept as the fuzz target's oracle for the one-pass scan.
#include "profile_reference.h"

#include <algorithm>
#include <optional>
#include <string>

namespace profile_reference {

namespace {

// The Windows reader works in UTF-16 units, so this one does too: cuts and lengths agree.
using Text = std::u16string;
using TextView = std::u16string_view;

constexpr char32_t kReplacement = 0xFFFD;

void AppendCodePoint(Text& out, char32_t cp) {
  if (cp < 0x10000) {
    out.push_back(static_cast<char16_t>(cp));
    return;
  }
  cp -= 0x10000;
  out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
  out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
}

struct Utf8Step {
  char32_t cp;
  std::size_t length;  // bytes taken; for a bad sequence, its longest valid-looking start
  bool ok;
};

Utf8Step DecodeUtf8At(std::string_view bytes, std::size_t i) {
  const auto lead = static_cast<unsigned char>(bytes[i]);
  if (lead < 0x80) return {lead, 1, true};
  std::size_t trail;
  char32_t cp;
  unsigned char low = 0x80, high = 0xBF;  // the first trail byte's range excludes overlongs,
  if (lead >= 0xC2 && lead <= 0xDF) {     // surrogates and code points past U+10FFFF
    trail = 1, cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    trail = 2, cp = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    trail = 3, cp = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {0, 1, false};
  }
  for (std::size_t n = 1; n <= trail; ++n) {
    if (i + n >= bytes.size()) return {0, n, false};
    const auto byte = static_cast<unsigned char>(bytes[i + n]);
    if (byte < low || byte > high) return {0, n, false};
    low = 0x80, high = 0xBF;
    cp = (cp << 6) | (byte & 0x3F);
  }
  return {cp, trail + 1, true};
}

// strict: nullopt at the first bad sequence; otherwise each one reads as U+FFFD.
std::optional<Text> DecodeUtf8(std::string_view bytes, bool strict) {
  Text out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const Utf8Step step = DecodeUtf8At(bytes, i);
    if (!step.ok && strict) return std::nullopt;
    AppendCodePoint(out, step.ok ? step.cp : kReplacement);
    i += step.length;
  }
  return out;
}

// 0x80-0x9F of Windows-1252; the rest of the code page is Latin-1.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

Text DecodeCp1252(std::string_view bytes) {
  Text out;
  out.reserve(bytes.size());
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    out.push_back(byte >= 0x80 && byte < 0xA0 ? kCp1252High[byte - 0x80] : byte);
  }
  return out;
}

Text DecodeUtf16(std::string_view bytes, bool big_endian) {
  Text out;
  out.reserve(bytes.size() / 2);
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {  // a last odd byte is dropped
    const auto first = static_cast<unsigned char>(bytes[i]);
    const auto second = static_cast<unsigned char>(bytes[i + 1]);
    out.push_back(static_cast<char16_t>(big_endian ? first << 8 | second : second << 8 | first));
  }
  return out;
}

Text DecodeFile(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) return *DecodeUtf8(bytes.substr(3), false);
  if (bytes.starts_with("\xFF\xFE")) return DecodeUtf16(bytes.substr(2), false);
  if (bytes.starts_with("\xFE\xFF")) return DecodeUtf16(bytes.substr(2), true);
  // Windows takes a file without a mark in the ANSI code page: here UTF-8 when it is valid,
  // else 1252, so a file saved as ANSI by an older Windows editor still reads.
  if (auto text = DecodeUtf8(bytes, true)) return *std::move(text);
  return DecodeCp1252(bytes);
}

std::string ToUtf8(TextView text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t cp = text[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[++i] - 0xDC00);
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = kReplacement;  // half a pair, as the Windows build's UTF-16 to UTF-8 step gives it
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | cp >> 6));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | cp >> 12));
      out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | cp >> 18));
      out.push_back(static_cast<char>(0x80 | (cp >> 12 & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

// ^Z counts as a blank: DOS editors left it at the end of files.
bool IsBlank(char16_t c) { return (c >= 0x09 && c <= 0x0D) || c == 0x1A || c == 0x20; }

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

char16_t FoldAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? c + (u'a' - u'A') : c; }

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
  return ToUtf8(CutToBuffer(Unquote(*value), buffer_chars));
}

}  // namespace profile_reference
