// libFuzzer target: the integer text parse against a reference built from std::from_chars.
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "common/IntParse.h"

namespace {

bool AllOf(std::string_view s, bool (*digit)(char)) {
  if (s.empty()) return false;
  for (const char c : s)
    if (!digit(c)) return false;
  return true;
}

bool IsDec(char c) { return c >= '0' && c <= '9'; }
bool IsHex(char c) { return IsDec(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The rules restated the long way: strip, split off sign and prefix, then let from_chars
// read the digits into 64 bits, where no 32-bit limit can wrap.
std::optional<int> Reference(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  int base = 10;
  if (s.starts_with("0x") || s.starts_with("0X")) {
    base = 16, s.remove_prefix(2);
  } else if (!s.empty() && (s.front() == '$' || s.front() == 'x' || s.front() == 'X')) {
    base = 16, s.remove_prefix(1);
  }
  if (!AllOf(s, base == 16 ? IsHex : IsDec)) return std::nullopt;
  while (s.size() > 1 && s.front() == '0') s.remove_prefix(1);  // keeps from_chars in range
  if (s.size() > 10) return std::nullopt;
  std::int64_t value = 0;
  std::from_chars(s.data(), s.data() + s.size(), value, base);
  if (base == 16) {
    if (value > 0xFFFFFFFFll) return std::nullopt;
    const auto pattern = static_cast<std::uint32_t>(value);
    return static_cast<int>(negative ? 0u - pattern : pattern);
  }
  if (negative) value = -value;
  if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
  return static_cast<int>(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // Two fallbacks, so that a parsed value equal to one of them is still told apart.
  const int a = StrToIntDef(text, 600);
  const int b = StrToIntDef(text, -601);
  const std::optional<int> want = Reference(text);
  if (want ? (a != *want || b != *want) : (a != 600 || b != -601)) std::abort();
  // Every value printed in decimal reads back as itself.
  if (want) {
    const std::string printed = std::to_string(*want);
    if (StrToIntDef(printed, *want == 0 ? 1 : 0) != *want) std::abort();
  }
  return 0;
}
