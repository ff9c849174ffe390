// The restore token's file on its own: what a start sends is only ever a short printable
// token, whatever the file holds, read in bounded time and memory; what it writes is private
// and whole.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <functional>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/capture/portal/restore_token.h"

namespace {

namespace fs = std::filesystem;
using platform::portal::RestoreTokenFile;

class TokenFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/orvel-token-XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    dir_ = tmpl;
    path_ = dir_ + "/state/orvel/screencast-restore-token";
  }
  void TearDown() override { fs::remove_all(dir_); }

  void Write(const std::string& bytes) {
    fs::create_directories(fs::path(path_).parent_path());
    std::ofstream(path_, std::ios::binary) << bytes;
  }

  std::string dir_, path_;
};

// What a file may hold, and the token a start sends for it ("" sends none).
struct Stored {
  const char* name;
  std::string bytes;
  std::string token;
};

class TokenFileContents : public TokenFile, public ::testing::WithParamInterface<Stored> {};

TEST_P(TokenFileContents, LoadsOnlyAShortPrintableToken) {
  Write(GetParam().bytes);
  EXPECT_EQ(RestoreTokenFile(path_).Load(), GetParam().token);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, TokenFileContents,
    ::testing::Values(Stored{"Uuid", "0b5a1d2e-3c4f-4a6b-8c7d-9e0f1a2b3c4d\n", "0b5a1d2e-3c4f-4a6b-8c7d-9e0f1a2b3c4d"},
                      Stored{"NoNewline", "abc", "abc"}, Stored{"Empty", "", ""},
                      Stored{"TwoLines", "abc\ndef\n", ""}, Stored{"Space", "ab c\n", ""},
                      Stored{"Nul", std::string("ab\0c", 4), ""}, Stored{"Binary", "\x89PNG\r\n\x1a\n", ""},
                      Stored{"Longest", std::string(512, 'x'), std::string(512, 'x')},
                      Stored{"TooLong", std::string(513, 'x'), ""},
                      Stored{"Huge", std::string(16 << 20, 'x'), ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Not a regular file: nothing is read, nothing waits (a FIFO with no writer would block a
// plain open), and a link is not followed.
TEST_F(TokenFile, OnlyARegularFileIsRead) {
  fs::create_directories(path_);
  EXPECT_EQ(RestoreTokenFile(path_).Load(), "");
  fs::remove(path_);
  ASSERT_EQ(mkfifo(path_.c_str(), 0600), 0);
  EXPECT_EQ(RestoreTokenFile(path_).Load(), "");
  fs::remove(path_);
  std::ofstream(dir_ + "/elsewhere") << "abc\n";
  fs::create_symlink(dir_ + "/elsewhere", path_);
  EXPECT_EQ(RestoreTokenFile(path_).Load(), "");
}

// Saving makes the missing folders private, the file private and whole, and leaves no
// temporary file; a second save replaces the first, and Drop forgets it.
TEST_F(TokenFile, SaveIsPrivateAndReplacesTheOldToken) {
  Write(std::string(1 << 20, '\x01'));  // a bad file is written over, not appended to
  RestoreTokenFile file(path_);
  ASSERT_TRUE(file.Save("first"));
  ASSERT_TRUE(file.Save("second"));
  EXPECT_EQ(file.Load(), "second");
  std::ifstream in(path_);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), "second\n");
  struct stat st {};
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  int entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(fs::path(path_).parent_path())) ++entries;
  EXPECT_EQ(entries, 1);
  EXPECT_FALSE(file.Save("not a token")) << "a token the next start could not send";
  file.Drop();
  EXPECT_FALSE(fs::exists(path_));
  EXPECT_EQ(file.Load(), "");

  fs::remove_all(dir_ + "/state");
  ASSERT_TRUE(file.Save("fresh"));
  for (const fs::path& folder : {fs::path(path_).parent_path(), fs::path(path_).parent_path().parent_path()}) {
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << folder;
  }
}

// A place the token cannot be written says which path is wrong and how, and leaves nothing
// behind: the state folder or the program's folder in it a file, the token's path a folder,
// a write the file system refuses (here a file-size limit of one byte, as a full disk does).
struct Unwritable {
  const char* name;
  std::function<void(const std::string& dir, const std::string& path)> make;
  std::function<std::string(const std::string& dir, const std::string& path)> why;
  bool one_byte_files = false;  // the save runs under RLIMIT_FSIZE of 1
};

class TokenFileUnwritable : public TokenFile, public ::testing::WithParamInterface<Unwritable> {};

TEST_P(TokenFileUnwritable, SaysWhichPathAndWhatIsWrong) {
  GetParam().make(dir_, path_);
  rlimit saved {};
  const bool limit = GetParam().one_byte_files;
  if (limit) {
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    signal(SIGXFSZ, SIG_IGN);
    const rlimit one{1, saved.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &one), 0);
  }
  std::string why;
  const bool saved_token = RestoreTokenFile(path_).Save("0b5a1d2e-3c4f-4a6b-8c7d-9e0f1a2b3c4d", &why);
  if (limit) {
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, SIG_DFL);
  }
  EXPECT_FALSE(saved_token);
  EXPECT_EQ(why, GetParam().why(dir_, path_));
  std::vector<std::string> left;
  for (const auto& e : fs::recursive_directory_iterator(dir_))
    if (e.path().filename().string().rfind("screencast-restore-token.", 0) == 0) left.push_back(e.path());
  EXPECT_THAT(left, ::testing::IsEmpty()) << "a temporary file was left";
}

INSTANTIATE_TEST_SUITE_P(
    Rows, TokenFileUnwritable,
    ::testing::Values(
        Unwritable{"ProgramFolderAFile",
                   [](const std::string& dir, const std::string&) {
                     fs::create_directories(dir + "/state");
                     std::ofstream(dir + "/state/orvel") << "x";
                   },
                   [](const std::string& dir, const std::string&) { return dir + "/state/orvel is a file, not a folder"; }},
        Unwritable{"StateFolderAFile", [](const std::string& dir, const std::string&) { std::ofstream(dir + "/state") << "x"; },
                   [](const std::string& dir, const std::string&) { return dir + "/state is a file, not a folder"; }},
        Unwritable{"TokenAFolder", [](const std::string&, const std::string& path) { fs::create_directories(path); },
                   [](const std::string&, const std::string& path) { return path + " is a folder, not a file"; }},
        Unwritable{"WriteRefused", [](const std::string&, const std::string&) {},
                   [](const std::string&, const std::string& path) {
                     return path + " could not be written (" + std::strerror(EFBIG) + ")";
                   },
                   true}),
    [](const auto& info) { return std::string(info.param.name); });

// $XDG_STATE_HOME when it is absolute, else ~/.local/state; nowhere without either.
TEST(TokenFilePlace, FollowsTheBaseDirectoryRules) {
  const char* state = std::getenv("XDG_STATE_HOME");
  const char* home = std::getenv("HOME");
  const std::string saved_state = state ? state : "", saved_home = home ? home : "";
  setenv("HOME", "/home/someone", 1);
  setenv("XDG_STATE_HOME", "/srv/state", 1);
  EXPECT_EQ(RestoreTokenFile::DefaultPath(), "/srv/state/orvel/screencast-restore-token");
  setenv("XDG_STATE_HOME", "relative/state", 1);
  EXPECT_EQ(RestoreTokenFile::DefaultPath(), "/home/someone/.local/state/orvel/screencast-restore-token");
  unsetenv("XDG_STATE_HOME");
  EXPECT_EQ(RestoreTokenFile::DefaultPath(), "/home/someone/.local/state/orvel/screencast-restore-token");
  unsetenv("HOME");
  EXPECT_EQ(RestoreTokenFile::DefaultPath(), "");
  if (state) setenv("XDG_STATE_HOME", saved_state.c_str(), 1);
  if (home) setenv("HOME", saved_home.c_str(), 1);
}

}  // namespace
