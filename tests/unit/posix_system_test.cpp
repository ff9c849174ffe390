// Path, file and command-line services on POSIX systems, as the Win32 ones are tested.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "TempFolder.h"
#include "platform/system.h"

namespace {

namespace fs = std::filesystem;
using orvel_test::TempFolder;

// The result keeps its closing slash, so a file name can be appended to it directly:
// "/opt/orvel/orvel" gives "/opt/orvel/". A path that already ends in a slash comes back whole,
// and one with no slash gives an empty string.
TEST(PosixExtractFilePath, CutsAfterTheLastSlash) {
  const struct {
    const char* path;
    const char* folder;
  } cases[] = {
      {"/opt/orvel/orvel", "/opt/orvel/"},
      {"/orvel", "/"},
      {"/opt/orvel/", "/opt/orvel/"},
      {"relative/orvel", "relative/"},
      {"/opt/or.vel/orvel.bin", "/opt/or.vel/"},
      {R"(C:\Tools\Orvel.exe)", ""},  // a backslash is a character of a name here
      {"orvel", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::ExtractFilePath(c.path), c.folder) << c.path;
}

// The first argument is deliberately not a path, so ParamStr(0) can match the resolved
// /proc/self/exe link only if it ignores what StartUp was given for it.
TEST(PosixParamStr, ZeroIsTheKernelsPathOfTheExecutableNotArgvZero) {
  char* argv[] = {const_cast<char*>("not-the-path"), const_cast<char*>("800"),
                  const_cast<char*>("with space")};
  // This array has no closing null pointer, unlike the one main receives, so the count of 3 is its
  // only bound. The count includes the program name, which is why ParamCount gives 2 below.
  platform::StartUp(3, argv);
  char resolved[PATH_MAX];
  ASSERT_NE(realpath("/proc/self/exe", resolved), nullptr);
  EXPECT_EQ(platform::ParamStr(0), resolved);
  EXPECT_TRUE(platform::FileExists(platform::ParamStr(0)));
  EXPECT_EQ(platform::ParamCount(), 2);
  EXPECT_EQ(platform::ParamStr(1), "800");
  EXPECT_EQ(platform::ParamStr(2), "with space");
  // An index past the last argument or below zero gives an empty string.
  EXPECT_EQ(platform::ParamStr(3), "");
  EXPECT_EQ(platform::ParamStr(-1), "");
}

// The rows share one folder and run in order: the second "a/b/c" row tests an existing folder only
// because the first has just made it.
TEST(PosixForceDirectories, Table) {
  const TempFolder folder("posix-dirs");
  folder.Write("ZELVideos", "x");  // a file where a folder is asked for
  const struct {
    const char* relative;
    bool expected;
    const char* why;
  } cases[] = {
      {"a/b/c", true, "the whole chain is made"},
      {"a/b/c", true, "an existing folder is left alone"},
      {"d/e/", true, "a trailing slash"},
      {"f//g", true, "a doubled slash"},
      {"ZELVideos", false, "a file is in the way"},
      {"ZELVideos/below", false, "a file is in the way of a parent"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::ForceDirectories(folder.PathOf(c.relative)), c.expected) << c.why;
    if (c.expected) {
      EXPECT_TRUE(fs::is_directory(folder.path() / c.relative)) << c.why;
    }
  }
  // The two failing rows must leave the blocking file as it was, neither removed nor replaced by a
  // folder.
  EXPECT_TRUE(fs::is_regular_file(folder.path() / "ZELVideos"));
  EXPECT_FALSE(platform::ForceDirectories(""));
  EXPECT_TRUE(platform::ForceDirectories(folder.PathOf("Ärger/✓")));
  EXPECT_TRUE(fs::is_directory(folder.path() / u8"Ärger" / u8"✓"));
}

// A link counts as what it points to, so the same kind of link gives true for a file and false for
// a folder or a missing target.
TEST(PosixFileExists, TrueOnlyForFilesFollowingLinks) {
  const TempFolder folder("posix-files");
  folder.Write("Corvane.ini", "x");
  folder.Write("Zélie ✓.ini", "x");
  fs::create_directory(folder.path() / "folder.ini");
  fs::create_symlink(folder.path() / "Corvane.ini", folder.path() / "link.ini");
  fs::create_symlink(folder.path() / "folder.ini", folder.path() / "folder-link.ini");
  fs::create_symlink(folder.path() / "gone.ini", folder.path() / "dangling.ini");
  // Opening a FIFO to read normally blocks until a writer appears, so an existence check that
  // opened the file could hang here.
  ASSERT_EQ(::mkfifo((folder.path() / "fifo.ini").c_str(), 0600), 0);
  const struct {
    const char* name;
    bool expected;
  } cases[] = {
      {"Corvane.ini", true}, {"Zélie ✓.ini", true},        {"link.ini", true},
      {"folder.ini", false}, {"folder-link.ini", false},   {"dangling.ini", false},
      {"missing.ini", false}, {"fifo.ini", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::FileExists(folder.PathOf(c.name)), c.expected) << c.name;
  }
}

}  // namespace
