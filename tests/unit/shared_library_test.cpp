// A route's library opened when the route is tried: a library found with every function
// listed serves and its functions are callable; one missing, or too old to have a function,
// is a reason that names the library and the Debian package to install.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/capture/shared_library.h"

namespace {

using platform::capture::SharedLibrary;

struct Case {
  const char* name;
  const char* soname;
  std::vector<const char*> functions;
  std::string why_not;  // "" when the library serves
};

class SharedLibraryCase : public ::testing::TestWithParam<Case> {};

TEST_P(SharedLibraryCase, ServesOrSaysWhyNot) {
  const Case& c = GetParam();
  SharedLibrary library(c.soname, "libexample0");
  std::vector<void (*)()> found;
  for (const char* name : c.functions) {
    void (*function)() = nullptr;
    library.Resolve(&function, name);
    found.push_back(function);
  }
  EXPECT_EQ(library.WhyNot(), c.why_not);
  if (c.why_not.empty()) {
    for (auto* function : found) EXPECT_NE(function, nullptr);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Libraries, SharedLibraryCase,
    ::testing::Values(
        Case{"Found", "libc.so.6", {"getpid", "getppid"}, ""},
        Case{"TooOld", "libc.so.6", {"getpid", "orvel_no_such_function", "orvel_nor_this"},
             "libc.so.6 is too old: it has no orvel_no_such_function; a newer one is needed "
             "(Debian package libexample0)"},
        Case{"Missing", "liborvel-nowhere.so.0", {"getpid"},
             "liborvel-nowhere.so.0 is not installed or cannot be loaded (Debian package libexample0)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SharedLibrary, ResolvesTheLibrarysOwnFunction) {
  SharedLibrary library("libc.so.6", "libc6");
  pid_t (*get_pid)() = nullptr;
  library.Resolve(&get_pid, "getpid");
  ASSERT_NE(get_pid, nullptr);
  EXPECT_EQ(get_pid(), getpid());
}

}  // namespace
