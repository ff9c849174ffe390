// Whether a test may skip for want of something outside it (its X server did not start):
// only when asked by hand, ORVEL_ALLOW_SKIP set and CI not. In CI, and by default, it fails,
// since a skip counts as a pass and the suite would go green without running.
#pragma once

#include <cstdlib>
#include <cstring>

namespace orvel_test {

inline bool SkipAllowed() {
  const char* allow = std::getenv("ORVEL_ALLOW_SKIP");
  const char* ci = std::getenv("CI");
  return allow && *allow && std::strcmp(allow, "0") != 0 && !(ci && std::strcmp(ci, "true") == 0);
}

}  // namespace orvel_test
