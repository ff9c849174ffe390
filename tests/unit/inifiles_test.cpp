// TIniFile::ReadInteger over one settings file: the 2048-character read, the "0x" rewrite and
// the integer text parse, with the key's default wherever the text is not a number.
#include "platform/inifiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace {

namespace fs = std::filesystem;

constexpr int kDefault = 555;

// "0x" then zeros then "7": 2047 characters fit the read, 2048 lose the "7".
const std::string kFits = "0x" + std::string(2044, '0') + "7";
const std::string kTooLong = "0x" + std::string(2045, '0') + "7";

const std::string kFile =
    "[INFO2]\r\n"
    "Hex=0x2BC\r\n"
    "HexUpper=0X2bc\r\n"
    "Dollar=$2BC\r\n"
    "ZeroXAlone=0x\r\n"
    "XOnly=x2BC\r\n"
    "LeadingBlank=\" 42\"\r\n"
    "TrailingBlank=\"42 \"\r\n"
    "Negative=-300\r\n"
    "NegativeHex=-0x10\r\n"
    "HexAllOnes=0xFFFFFFFF\r\n"
    "HexTooBig=0x100000000\r\n"
    "Max=2147483647\r\n"
    "TooBig=2147483648\r\n"
    "Min=-2147483648\r\n"
    "TooSmall=-2147483649\r\n"
    "Word=abc\r\n"
    "Empty=\r\n"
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
    {"INFO2", "Dollar", 700},
    {"INFO2", "ZeroXAlone", kDefault},
    {"INFO2", "XOnly", 700},
    {"INFO2", "LeadingBlank", 42},
    {"INFO2", "TrailingBlank", kDefault},
    {"INFO2", "Negative", -300},
    {"INFO2", "NegativeHex", -16},
    {"INFO2", "HexAllOnes", -1},
    {"INFO2", "HexTooBig", kDefault},
    {"INFO2", "Max", INT_MAX},
    {"INFO2", "TooBig", kDefault},
    {"INFO2", "Min", INT_MIN},
    {"INFO2", "TooSmall", kDefault},
    {"INFO2", "Word", kDefault},
    {"INFO2", "Empty", kDefault},
    {"INFO2", "Fits", 7},
    {"INFO2", "TooLong", 0},
    {"INFO2", "Missing", kDefault},
    {"INFO2", "Elsewhere", kDefault},
    {"INFO3", "Hex", kDefault},
};

class ReadIntegerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() /
              ("orvel-inifiles-" + std::to_string(std::random_device{}()) + "-" +
               std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    fs::create_directories(folder_);
    std::ofstream(folder_ / "Corvane.ini", std::ios::binary) << kFile;
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
  std::string PathOf(const char* name) const {
    const std::u8string text = (folder_ / name).u8string();
    return {text.begin(), text.end()};
  }

  fs::path folder_;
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
