// Path, file and command-line services of the Win32 backend, run under Wine or Windows.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "TempFolder.h"
#include "platform/win32/internal.h"

namespace {

namespace fs = std::filesystem;
using platform::win32::Narrow;
using platform::win32::Widen;

// A fresh folder for each test, with paths below it in UTF-8 and the system's separator.
class TempFolder : public ::testing::Test {
 protected:
  // The relative name is wide, so a name past ASCII enters the path without a detour through a
  // narrow code page.
  std::string Path(const std::wstring& relative) const { return folder_.PathOf(relative); }
  void WriteFile(const std::wstring& relative) const { folder_.Write(relative, "x"); }
  const fs::path& root() const { return folder_.path(); }

 private:
  orvel_test::TempFolder folder_{"win32"};
};

// The result keeps its last separator, so a file name can be appended directly; of backslash,
// slash and drive colon, the one furthest right makes the cut. C:Orvel.exe therefore gives C: with
// no backslash added, which would name the root instead of the drive's current folder.
TEST(ExtractFilePath, CutsAfterTheLastSeparatorOrDrive) {
  const struct {
    const char* path;
    const char* folder;
  } cases[] = {
      {R"(C:\Tools\Orvel.exe)", R"(C:\Tools\)"},
      {R"(C:\Orvel.exe)", R"(C:\)"},
      {"C:Orvel.exe", "C:"},
      {"C:/Tools/Orvel.exe", "C:/Tools/"},
      {R"(C:\Tools/sub\Orvel.exe)", R"(C:\Tools/sub\)"},
      {R"(\\server\share\Orvel.exe)", R"(\\server\share\)"},
      {R"(C:\Tools\)", R"(C:\Tools\)"},
      {"Orvel.exe", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::ExtractFilePath(c.path), c.folder) << c.path;
}

TEST(ParamStr, ZeroIsTheModulesOwnFullPath) {
  const std::string self = platform::ParamStr(0);
  ASSERT_GT(self.size(), 3u);
  // A full path starts with a drive letter and colon or with a share's two backslashes. The size
  // assertion above must come first, since it keeps self[1] in range.
  EXPECT_TRUE(self[1] == ':' || self.rfind(R"(\\)", 0) == 0) << self;
  const std::string name = R"(\win32_system_test.exe)";
  EXPECT_EQ(self.substr(self.size() - name.size()), name);
  EXPECT_TRUE(platform::FileExists(self));
}

// CTest starts this test with the arguments 800, "with space" and quote"inside.
TEST(ParamStr, ArgumentsAreSplitAsTheSystemSplitsThem) {
  ASSERT_EQ(platform::ParamCount(), 3);
  EXPECT_EQ(platform::ParamStr(1), "800");
  EXPECT_EQ(platform::ParamStr(2), "with space");
  EXPECT_EQ(platform::ParamStr(3), "quote\"inside");
  // An index past the last argument or below zero yields an empty string and no error.
  EXPECT_EQ(platform::ParamStr(4), "");
  EXPECT_EQ(platform::ParamStr(-1), "");
}

using ForceDirectories = TempFolder;

TEST_F(ForceDirectories, CreatesTheWholeChain) {
  const std::string deep = Path(LR"(a\b\c)");
  EXPECT_TRUE(platform::ForceDirectories(deep));
  EXPECT_TRUE(fs::is_directory(root() / L"a" / L"b" / L"c"));
  EXPECT_TRUE(platform::ForceDirectories(deep)) << "an existing folder is left alone";
  // Mixed separators and a trailing one are accepted too.
  EXPECT_TRUE(platform::ForceDirectories(Path(LR"(d/e\)")));
  EXPECT_TRUE(fs::is_directory(root() / L"d" / L"e"));
}

TEST_F(ForceDirectories, FailsWhereAFileIsInTheWay) {
  WriteFile(L"ZELVideos");
  // A file blocks the chain both as the last folder and as a parent of it, and must survive both
  // attempts.
  EXPECT_FALSE(platform::ForceDirectories(Path(L"ZELVideos")));
  EXPECT_FALSE(platform::ForceDirectories(Path(LR"(ZELVideos\below)")));
  EXPECT_TRUE(fs::is_regular_file(root() / L"ZELVideos"));
  EXPECT_FALSE(platform::ForceDirectories(""));
}

using FileExists = TempFolder;

TEST_F(FileExists, TrueOnlyForFiles) {
  WriteFile(L"Corvane.ini");
  fs::create_directory(root() / L"folder.ini");
  EXPECT_TRUE(platform::FileExists(Path(L"Corvane.ini")));
  EXPECT_FALSE(platform::FileExists(Path(L"folder.ini")));
  EXPECT_FALSE(platform::FileExists(Path(L"missing.ini")));
}

TEST_F(FileExists, NamesTravelAsUtf8) {
  const std::wstring name = L"Zélie \u2713 \u00fc.ini";  // é, a check mark, ü
  WriteFile(name);
  EXPECT_TRUE(platform::FileExists(Path(name)));
  EXPECT_EQ(Widen(Narrow(name)), name);
  EXPECT_TRUE(platform::ForceDirectories(Path(L"\u00c4rger\\\u2713")));
  EXPECT_TRUE(fs::is_directory(root() / L"\u00c4rger" / L"\u2713"));
}

}  // namespace
