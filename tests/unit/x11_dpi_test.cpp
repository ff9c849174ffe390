// Xft.dpi as the desktop puts it in the resource database, and the fallback to 96.
#include <gtest/gtest.h>

#include "platform/x11/loop_dpi.h"

using platform::x11::DpiFromResources;

TEST(DpiFromResources, ReadsXftDpiOrFallsBackTo96) {
  const struct {
    const char* resources;
    int dpi;
  } cases[] = {
      {nullptr, 96},
      {"", 96},
      {"Xft.dpi:\t144\n", 144},
      {"Xft.antialias:\t1\nXft.dpi:\t120\nXft.hinting:\t1\n", 120},
      {"Xft.dpi: 96.6\n", 97},
      {"Xft.dpi:  192  \n", 192},
      {"*dpi:\t120\n", 120},  // a wildcard binding matches too
      {"Xft.dpi:\tlarge\n", 96},
      {"Xft.dpi:\t120px\n", 96},
      {"Xft.dpi:\t0\n", 96},
      {"Xft.dpi:\t-120\n", 96},
      {"Xcursor.size:\t24\n", 96},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DpiFromResources(c.resources), c.dpi) << (c.resources ? c.resources : "(none)");
  }
}
