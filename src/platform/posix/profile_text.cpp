/*
 * Converts file bytes to UTF-16 units and units back to UTF-8. The decoders append to the caller's
 * text without clearing it. The two decoder classes also hold an unfinished tail between calls, so
 * one object must get a single stream's chunks in order. UTF-8 input is joined to that tail in
 * Decode, then DecodeAll walks it one sequence at a time. ToUtf8 keeps no state, so both halves of
 * a surrogate pair must be in the same call.
 */
#include "platform/posix/profile_text.h"

namespace platform::posix {

namespace {

void AppendCodePoint(Text& out, char32_t cp) {
  if (cp < 0x10000) {
    out.push_back(static_cast<char16_t>(cp));
    return;
  }
  // Twenty bits remain, ten for each half: U+1F600 leaves 0xF600, which gives D83D then DE00.
  cp -= 0x10000;
  out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
  out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
}

enum class Step { kOk, kBad, kNeedMore };

struct Utf8Step {
  Step step;
  char32_t cp;
  std::size_t length;  // bytes taken; for a bad sequence, its longest valid-looking start
};

// Needs i < bytes.size(). kNeedMore means the bytes ran out while all of them still fitted a valid
// sequence.
Utf8Step DecodeUtf8At(std::string_view bytes, std::size_t i) {
  const auto lead = static_cast<unsigned char>(bytes[i]);
  if (lead < 0x80) return {Step::kOk, lead, 1};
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
    return {Step::kBad, 0, 1};
  }
  for (std::size_t n = 1; n <= trail; ++n) {
    if (i + n >= bytes.size()) return {Step::kNeedMore, 0, n};
    const auto byte = static_cast<unsigned char>(bytes[i + n]);
    // The byte that does not fit is left out of the length, as it may start the next character: E2
    // 82 41 is bad with length 2, and 41 is then read as "A".
    if (byte < low || byte > high) return {Step::kBad, 0, n};
    // Only the first trail byte has a narrowed range.
    low = 0x80, high = 0xBF;
    cp = (cp << 6) | (byte & 0x3F);
  }
  return {Step::kOk, cp, trail + 1};
}

// 0x80-0x9F of Windows-1252.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

}  // namespace

// An empty chunk with last set flushes a carried tail.
bool Utf8Decoder::Decode(std::string_view chunk, bool last, Text& out) {
  if (carry_.empty()) return DecodeAll(chunk, last, out);
  carry_.append(chunk);
  // Moved out first, because DecodeAll may store a new tail in carry_ while it still reads these
  // bytes.
  const std::string joined = std::move(carry_);
  carry_.clear();
  return DecodeAll(joined, last, out);
}

bool Utf8Decoder::DecodeAll(std::string_view bytes, bool last, Text& out) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    // Most files are ASCII: copy runs of it.
    while (i < bytes.size() && static_cast<unsigned char>(bytes[i]) < 0x80) {
      out.push_back(static_cast<unsigned char>(bytes[i++]));
    }
    if (i == bytes.size()) break;
    Utf8Step s = DecodeUtf8At(bytes, i);
    if (s.step == Step::kNeedMore) {
      if (!last) {
        carry_.assign(bytes.substr(i));
        return true;
      }
      // No more bytes can complete it, so the whole cut tail counts as one bad sequence.
      s.step = Step::kBad;
    }
    if (s.step == Step::kBad) {
      // Units decoded before the bad sequence stay in out.
      if (strict_) return false;
      out.push_back(kReplacement);
    } else {
      AppendCodePoint(out, s.cp);
    }
    i += s.length;
  }
  return true;
}

void Utf16Decoder::Decode(std::string_view bytes, Text& out) {
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (!have_half_) {
      half_ = byte;
      have_half_ = true;
      continue;
    }
    // half_ came first, so it is the high byte only in big-endian: 41 00 gives 0x4100 there,
    // 0x0041 in little-endian.
    out.push_back(static_cast<char16_t>(big_endian_ ? half_ << 8 | byte : byte << 8 | half_));
    have_half_ = false;
  }
}

void DecodeCp1252(std::string_view bytes, Text& out) {
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    out.push_back(byte >= 0x80 && byte < 0xA0 ? kCp1252High[byte - 0x80] : byte);
  }
}

std::string ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t cp = text[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      // The increment consumes the low half too: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
      // U+1F600.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[++i] - 0xDC00);
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = kReplacement;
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

}  // namespace platform::posix
