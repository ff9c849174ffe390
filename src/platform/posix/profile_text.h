// The settings reader's text: a file's or a looked-up name's bytes decoded into the UTF-16
// units the Windows reader works in (so cuts and lengths agree with it), and back into UTF-8.
// Shared by the one-pass scan and the fuzz target's whole-file reader.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform::posix {

using Text = std::u16string;

constexpr char16_t kReplacement = 0xFFFD;

// ^Z counts as a blank: DOS editors left it at the end of files.
inline bool IsBlank(char16_t c) { return (c >= 0x09 && c <= 0x0D) || c == 0x1A || c == 0x20; }
inline bool IsLineEnd(char16_t c) { return c == u'\r' || c == u'\n'; }
// Letter case is ignored for ASCII letters only, as Wine's reader does.
inline char16_t FoldAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? c + (u'a' - u'A') : c; }

// UTF-8 into out, a chunk at a time; strict stops at the first bad sequence (returning false),
// else each reads as U+FFFD. A sequence cut by the chunk's end waits unless `last`.
class Utf8Decoder {
 public:
  explicit Utf8Decoder(bool strict) : strict_(strict) {}
  bool Decode(std::string_view chunk, bool last, Text& out);

 private:
  bool DecodeAll(std::string_view bytes, bool last, Text& out);

  bool strict_;
  std::string carry_;
};

// UTF-16 into out; an odd byte waits for its partner, and a last odd byte is dropped.
class Utf16Decoder {
 public:
  explicit Utf16Decoder(bool big_endian) : big_endian_(big_endian) {}
  void Decode(std::string_view bytes, Text& out);

 private:
  bool big_endian_;
  bool have_half_ = false;
  unsigned char half_ = 0;
};

// Windows-1252, byte by byte: 80-9F as the code page has them, the rest as Latin-1.
void DecodeCp1252(std::string_view bytes, Text& out);

// Half a surrogate pair becomes U+FFFD, as the Windows build's UTF-16 to UTF-8 step makes it.
std::string ToUtf8(std::u16string_view text);

}  // namespace platform::posix
