/*
 * Pins down how StrToIntDef and ApplicationTitle treat ordinary and odd text, by comparing their
 * results with fixed values.
 */
#include <gtest/gtest.h>

#include <climits>

#include "common/AppTitle.h"
#include "common/IntParse.h"

namespace {

struct ParseCase {
  const char* text;
  int expected;  // with fallback 600
};

// No case parses to 600, so that result means the text was refused. Leading spaces pass, while
// tabs and trailing spaces don't. Hex digits fill 32 bits and wrap to negative, so $FFFFFFFF gives
// -1, but decimal 2147483648 is refused.
TEST(StrToIntDef, FollowsTheIntegerRules) {
  const ParseCase cases[] = {
      {"800", 800},         {"0", 0},
      {"-5", -5},           {"+7", 7},
      {" 800", 800},        {"   -12", -12},
      {"800 ", 600},        {"800px", 600},
      {"", 600},            {" ", 600},
      {"+", 600},           {"-", 600},
      {"\t800", 600},       {"8 00", 600},
      {"+-1", 600},         {"$", 600},
      {"0x", 600},          {"x", 600},
      {"0x320", 800},       {"0X320", 800},
      {"x320", 800},        {"X320", 800},
      {"$1C2", 450},        {"$1c2", 450},
      {"-$10", -16},        {"-0x10", -16},
      {" $FF", 255},
      {"$FFFFFFFF", -1},    {"$80000000", INT_MIN},
      {"$7FFFFFFF", INT_MAX}, {"$100000000", 600},
      {"$0g", 600},         {"0x$1", 600},
      {"2147483647", INT_MAX}, {"2147483648", 600},
      {"-2147483648", INT_MIN}, {"-2147483649", 600},
      {"99999999999999999999", 600}, {"00000000000000000000042", 42},
      {"1e3", 600},         {"12.5", 600},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StrToIntDef(c.text, 600), c.expected) << '"' << c.text << '"';
  }
}

TEST(StrToIntDef, EmbeddedNulIsNotADigit) {
  // The literal is split so that \0 doesn't absorb the next 0 as an octal digit. The length of 4
  // keeps the text past the NUL.
  EXPECT_EQ(StrToIntDef(std::string_view("80\0" "0", 4), 600), 600);
}

// The first character keeps its case: "ORVEL.EXE" is cut to "ORVEL", then becomes "Orvel".
TEST(ApplicationTitle, CutsAtFirstDotAndLowersTheRest) {
  EXPECT_EQ(ApplicationTitle("Orvel.exe"), "Orvel");
  EXPECT_EQ(ApplicationTitle("orvel"), "orvel");
  EXPECT_EQ(ApplicationTitle("ORVEL.EXE"), "Orvel");
  EXPECT_EQ(ApplicationTitle("My.Tool.exe"), "My");
  EXPECT_EQ(ApplicationTitle("xYZ"), "xyz");
  EXPECT_EQ(ApplicationTitle(".hidden"), "");
  EXPECT_EQ(ApplicationTitle(""), "");
}

}  // namespace
