// libFuzzer target: the settings reader's one-pass scan on whole files, against the plain
// reader it replaced (decode the whole file, then look each key up), on single lookups and on
// several at once, fed in chunks of every size, stopped early where it says it may be.
//
// The input is a file's bytes. The program's own four lookups run over every input; the first
// line (up to a tab) also names a section and a key, so the fuzzer can steer a lookup into
// what it wrote. Answers must agree exactly, be valid UTF-8 and fit the buffer.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/posix/profile_scan.h"
#include "profile_reference.h"

namespace {

using Answers = std::vector<std::optional<std::string>>;

std::size_t Utf16Units(std::string_view utf8) {
  std::size_t units = 0;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    if (lead >= 0x80 && lead < 0xC2) std::abort();  // a stray trail byte or an overlong lead
    if (i + length > utf8.size()) std::abort();
    for (std::size_t n = 1; n < length; ++n)
      if ((static_cast<unsigned char>(utf8[i + n]) & 0xC0) != 0x80) std::abort();
    units += length == 4 ? 2 : 1;
    i += length;
  }
  return units;
}

// Feeds the file in chunks whose sizes come from `seed`; stops once settled when asked.
Answers Scan(std::string_view file, std::string_view section, const std::vector<std::string>& keys,
             std::size_t buffer_chars, std::uint32_t seed, bool stop_when_settled) {
  platform::posix::ProfileScan scan(section, keys, buffer_chars);
  std::size_t at = 0;
  while (at < file.size()) {
    if (stop_when_settled && scan.Settled()) break;
    seed = seed * 1103515245u + 12345u;
    const std::size_t chunk = 1 + (seed >> 16) % (seed & 0x100 ? 5 : 700);
    scan.Feed(file.substr(at, chunk));
    at += chunk;
  }
  return scan.Finish();
}

void Fail(const char* what, std::string_view key) {
  std::fprintf(stderr, "profile_fuzz: %s for key \"%.*s\"\n", what, static_cast<int>(key.size()),
               key.data());
  std::abort();
}

void Check(std::string_view file, std::string_view section, const std::vector<std::string>& keys,
           std::size_t buffer_chars, std::uint32_t seed) {
  const Answers whole = Scan(file, section, keys, buffer_chars, seed, false);
  const Answers early = Scan(file, section, keys, buffer_chars, seed ^ 0x9E3779B9u, true);
  for (std::size_t k = 0; k < keys.size(); ++k) {
    const auto want = profile_reference::FindProfileValue(file, section, keys[k], buffer_chars);
    if (whole[k] != want) Fail("the scan differs from the whole-file reader", keys[k]);
    if (early[k] != want) Fail("stopping once settled changed the answer", keys[k]);
    if (!want) continue;
    const std::size_t units = Utf16Units(*want);
    if (buffer_chars == 0 ? units != 0 : units > buffer_chars - 1) Fail("too long", keys[k]);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view file(reinterpret_cast<const char*>(data), size);
  std::uint32_t seed = 2166136261u;
  for (std::size_t i = 0; i < size && i < 64; ++i) seed = (seed ^ data[i]) * 16777619u;

  const std::vector<std::string> program_keys = {"ScreenXPos", "ScreenYPos", "ScreenWidth",
                                                 "ScreenHeight"};
  Check(file, "INFO2", program_keys, 2048, seed);

  const std::size_t tab = file.find('\t');
  const std::size_t line_end = file.find('\n');
  if (tab != std::string_view::npos && tab < line_end) {
    const std::string section(file.substr(0, tab));
    const std::string key(file.substr(
        tab + 1, line_end == std::string_view::npos ? std::string_view::npos : line_end - tab - 1));
    const std::size_t buffer_chars = size % 7;  // small buffers cut values in every way
    Check(file, section, {key}, buffer_chars, seed);
    Check(file, section, {key, "ScreenWidth", key}, 2048, seed + 1);
  }
  return 0;
}
