// libFuzzer target: the settings reader on whole files and on single lookups.
//
// The input is a file's bytes. The fixed lookups the program makes run over every input; the
// first line (up to a tab) also names a section and a key of its own, so the fuzzer can steer
// a lookup into what it wrote. Each answer must be valid UTF-8 and within the buffer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "platform/x11/profile_string.h"

namespace {

std::size_t Utf16Units(std::string_view utf8) {
  std::size_t units = 0;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    if (lead >= 0x80 && lead < 0xC2) std::abort();  // a stray trail byte or an overlong lead
    if (i + length > utf8.size()) std::abort();
    for (std::size_t n = 1; n < length; ++n)
      if ((static_cast<unsigned char>(utf8[i + n]) & 0xC0) != 0x80) std::abort();
    units += length == 4 ? 2 : 1;
    i += length;
  }
  return units;
}

void Check(std::string_view file, std::string_view section, std::string_view key,
           std::size_t buffer_chars) {
  const std::optional<std::string> value =
      platform::x11::FindProfileValue(file, section, key, buffer_chars);
  if (!value) return;
  const std::size_t units = Utf16Units(*value);
  if (buffer_chars == 0 ? units != 0 : units > buffer_chars - 1) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view file(reinterpret_cast<const char*>(data), size);
  for (const char* key : {"ScreenXPos", "ScreenYPos", "ScreenWidth", "ScreenHeight"}) {
    Check(file, "INFO2", key, 2048);
  }
  const std::size_t tab = file.find('\t');
  const std::size_t line_end = file.find('\n');
  if (tab != std::string_view::npos && tab < line_end) {
    const std::string_view section = file.substr(0, tab);
    const std::string_view key = file.substr(tab + 1, line_end == std::string_view::npos
                                                          ? std::string_view::npos
                                                          : line_end - tab - 1);
    const std::size_t buffer_chars = size % 7;  // small buffers cut values in every way
    Check(file, section, key, buffer_chars);
    Check(file, section, key, 2048);
  }
  return 0;
}
