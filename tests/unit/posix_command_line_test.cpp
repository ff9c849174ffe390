/*
 * Feeds argument lists to CommandLineReply and checks which get the usage text, the version text
 * or nothing. Classify reduces each optional reply to a Reply, so the table's rows need not repeat
 * the wording. The last test calls StrToIntDef instead, on texts with two leading dashes.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/IntParse.h"
#include "platform/posix/command_line.h"

namespace {

enum class Reply { kNone, kUsage, kVersion };

struct ArgvCase {
  std::vector<const char*> argv;
  Reply reply;
};

// The version must match whole, newline included, while usage is known by its first line alone, so
// the help below it can change freely. Text that is neither counts as kNone, like no text.
Reply Classify(const std::optional<std::string>& text) {
  if (!text) return Reply::kNone;
  if (*text == "orvel 1.0.0\n") return Reply::kVersion;
  return text->rfind("Usage: orvel [WIDTH [HEIGHT]]\n", 0) == 0 ? Reply::kUsage : Reply::kNone;
}

TEST(CommandLineReply, OnlyArgumentOneExactlyHelpOrVersion) {
  const ArgvCase cases[] = {
      {{"orvel", "--help"}, Reply::kUsage},
      {{"orvel", "--version"}, Reply::kVersion},
      {{"orvel", "--help", "800"}, Reply::kUsage},          // the rest is not looked at
      {{"orvel", "--version", "--help"}, Reply::kVersion},
      {{"orvel"}, Reply::kNone},
      {{"orvel", "800", "450"}, Reply::kNone},
      {{"orvel", "0x320", "$1C2"}, Reply::kNone},
      {{"orvel", "800", "--help"}, Reply::kNone},           // argument 2 is the height
      {{"orvel", "--HELP"}, Reply::kNone},
      {{"orvel", "--help="}, Reply::kNone},
      {{"orvel", " --help"}, Reply::kNone},
      {{"orvel", "--versions"}, Reply::kNone},
      {{"orvel", "-h"}, Reply::kNone},
      {{"orvel", "-v"}, Reply::kNone},
      {{"orvel", "help"}, Reply::kNone},
      {{"orvel", ""}, Reply::kNone},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const char* a : c.argv) shown += std::string(" '") + a + "'";
    const auto text = platform::posix::CommandLineReply(static_cast<int>(c.argv.size()), c.argv.data());
    EXPECT_EQ(Classify(text), c.reply) << shown << " gave " << text.value_or("nothing");
  }
}

TEST(CommandLineReply, NoArgumentsAtAll) {
  // With a count of 0 the null argv must not be read; below, the count is 2 but argument 1 itself
  // is null.
  EXPECT_FALSE(platform::posix::CommandLineReply(0, nullptr));
  const char* only_null[] = {"orvel", nullptr};
  EXPECT_FALSE(platform::posix::CommandLineReply(2, only_null));
}

// Why the two words cost nothing: no text beginning "--" is a capture size.
TEST(CommandLineReply, NoCaptureSizeStartsWithTwoDashes) {
  for (const char* text : {"--help", "--version", "--1", "--800", "--$1C2", "--0x320"}) {
    // 600 comes back only as the default: were the dashes skipped, "--$1C2" would give 450 and
    // "--800" 800.
    EXPECT_EQ(StrToIntDef(text, 600), 600) << text;
  }
}

}  // namespace
