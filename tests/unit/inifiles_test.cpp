// TIniFile::ReadInteger over one settings file: the 2048-character read, the "0x" rewrite,
// quotes and blanks between the reader and the parse, and the key's default where the key is
// missing. The integer text parse's own rules are the table in common_test.cpp.
#include "platform/inifiles.h"

#include <gtest/gtest.h>

#include <string>

#include "TempFolder.h"

namespace {

constexpr int kDefault = 555;

// "0x" then zeros then "7": 2047 characters fit the read, 2048 lose the "7".
const std::string kFits = "0x" + std::string(2044, '0') + "7";
const std::string kTooLong = "0x" + std::string(2045, '0') + "7";

const std::string kFile =
    "[INFO2]\r\n"
    "Hex=0x2BC\r\n"
    "HexUpper=0X2bc\r\n"
    "ZeroXAlone=0x\r\n"
    "LeadingBlank=\" 42\"\r\n"
    "TrailingBlank=\"42 \"\r\n"
    "Fits=" + kFits + "\r\n"
    "TooLong=" + kTooLong + "\r\n"
    "[Other]\r\n"
    "Elsewhere=1\r\n";

struct Case {
  const char* section;
  const char* key;
  int expected;
};

const Case kCases[] = {
    {"INFO2", "Hex", 700},
    {"INFO2", "HexUpper", 700},
    {"INFO2", "ZeroXAlone", kDefault},
    {"INFO2", "LeadingBlank", 42},
    {"INFO2", "TrailingBlank", kDefault},
    {"INFO2", "Fits", 7},
    {"INFO2", "TooLong", 0},
    {"INFO2", "Missing", kDefault},
    {"INFO2", "Elsewhere", kDefault},
    {"INFO3", "Hex", kDefault},
};

class ReadIntegerTest : public ::testing::Test {
 protected:
  void SetUp() override { folder_.Write("Corvane.ini", kFile); }
  std::string PathOf(const char* name) const { return folder_.PathOf(name); }

  orvel_test::TempFolder folder_{"inifiles"};
};

TEST_F(ReadIntegerTest, Table) {
  const platform::TIniFile ini(PathOf("Corvane.ini"));
  for (const Case& c : kCases) {
    EXPECT_EQ(ini.ReadInteger(c.section, c.key, kDefault), c.expected) << c.section << "/" << c.key;
  }
}

TEST_F(ReadIntegerTest, MissingFileGivesTheDefault) {
  const platform::TIniFile ini(PathOf("absent.ini"));
  EXPECT_EQ(ini.ReadInteger("INFO2", "Hex", kDefault), kDefault);
}

}  // namespace
