/*
 * Parses the resource text into a temporary database and reads one setting from it, falling back
 * to a fixed dpi when the value is unusable.
 */
#include "platform/x11/loop_dpi.h"

#include <X11/Xlib.h>
#include <X11/Xresource.h>

#include <cmath>
#include <cstdlib>
#include <string>

namespace platform::x11 {

namespace {
constexpr int kFallbackDpi = 96;
}

int DpiFromResources(const char* resource_string) {
  if (!resource_string) return kFallbackDpi;
  XrmInitialize();
  XrmDatabase db = XrmGetStringDatabase(resource_string);
  if (!db) return kFallbackDpi;
  int dpi = kFallbackDpi;
  char* type = nullptr;
  XrmValue value{};
  if (XrmGetResource(db, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr) {
    // The size counts the closing NUL, hence the minus one.
    const std::string text(value.addr, value.size > 0 ? value.size - 1 : 0);
    char* end = nullptr;
    const double parsed = std::strtod(text.c_str(), &end);
    while (end && (*end == ' ' || *end == '\t')) ++end;
    const bool whole_text = end && end != text.c_str() && *end == '\0';
    // "96.5" gives 97 and "120 " gives 120, while "120dpi" and "0.5" keep 96.
    if (whole_text && std::isfinite(parsed) && parsed >= 1 && parsed < 10000) {
      dpi = static_cast<int>(std::lround(parsed));
    }
  }
  XrmDestroyDatabase(db);
  return dpi;
}

}  // namespace platform::x11
