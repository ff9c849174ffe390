// TIniFile::ReadInteger over one settings file: the 2048-character read, the "0x" rewrite,
// quotes and blanks between the reader and the parse, and the key's default where the key is
// missing, and files without a mark whose text the two builds decode apart. The integer text
// parse's own rules are the table in common_test.cpp.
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

// Without a mark, the Windows build (Wine, Western Windows) decodes non-ASCII bytes as 1252 and
// the POSIX reader as UTF-8 where the file is valid UTF-8: "12é" is "12Ã©" on one and "12é"
// on the other. The program's section, keys and digits are ASCII, so the integers agree.
TEST(ReadIntegerWithoutAMark, Utf8And1252TextGiveTheSameIntegers) {
  const std::string kUtf8 =
      "; Fenster für Orvel\r\n"
      "[Größe]\r\nScreenXPos=1\r\n"
      "[INFO2]\r\n"
      "ScreenXPos=700\r\n"
      "Accented=12é\r\n"
      "NoBreakSpace=12\xC2\xA0\r\n"
      "Quoted=\"42\" ; naïve\r\n"
      "FitsThenAccent=" + kFits + "é\r\n";
  std::string cp1252 = kUtf8;  // the same lines as a 1252 editor saves them
  for (const auto& [utf8, ansi] : {std::pair{"ü", "\xFC"}, {"ö", "\xF6"}, {"ß", "\xDF"},
                                   {"é", "\xE9"}, {"ï", "\xEF"}, {"\xC2\xA0", "\xA0"}}) {
    for (std::size_t at; (at = cp1252.find(utf8)) != std::string::npos;) {
      cp1252.replace(at, std::string_view(utf8).size(), ansi);
    }
  }
  const struct {
    const char* key;
    int expected;
  } cases[] = {
      {"ScreenXPos", 700},       // the first section is not INFO2 in either reading
      {"Accented", kDefault},    // not digits either way
      {"NoBreakSpace", kDefault},
      {"Quoted", kDefault},      // the quotes are not the value's first and last characters
      {"FitsThenAccent", 7},     // the cut after 2047 characters falls before the accent
  };
  const orvel_test::TempFolder folder("inifiles");
  for (const auto& [name, bytes] : {std::pair{"utf8.ini", kUtf8}, {"cp1252.ini", cp1252}}) {
    const platform::TIniFile ini(folder.Write(name, bytes));
    for (const auto& c : cases) {
      EXPECT_EQ(ini.ReadInteger("INFO2", c.key, kDefault), c.expected) << name << ": " << c.key;
    }
  }
}

TEST_F(ReadIntegerTest, MissingFileGivesTheDefault) {
  const platform::TIniFile ini(PathOf("absent.ini"));
  EXPECT_EQ(ini.ReadInteger("INFO2", "Hex", kDefault), kDefault);
}

}  // namespace
