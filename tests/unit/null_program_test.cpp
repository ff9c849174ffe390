// The program's own code on the null backend, end to end: a copy of this test, alone in a
// folder with or without a Corvane.ini, runs the program's main (Orvel.cpp, renamed
// OrvelMain for this test). A timer of the test stands in for the user: once the mirror's
// 40 ms timer has ticked ten times it looks at the window's pixels, then presses Close App.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "TempFolder.h"
#include "app/MainUnit1.h"
#include "mirror/ScreenMirror.h"
#include "platform/null/internal.h"

extern char** environ;
int OrvelMain(int argc, char** argv);

namespace {

using namespace platform;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kCaptureWidth = 3, kCaptureHeight = 2;  // the program's two arguments

// Where the window should be and how large, from the parent: "left top width height".
struct Placement {
  int left = 0, top = 0, width = 0, height = 0;
};

// The first window pixel that is not the screen's capture rectangle stretched over the client
// area nearest-pixel, as "x, y"; "" when every one is.
std::string FirstWrongPixel(const null::Pixels& client) {
  for (int y = 0; y < client.height; ++y) {
    const int sy = static_cast<int>((2 * y + 1) * std::int64_t{kCaptureHeight} / (2 * client.height));
    for (int x = 0; x < client.width; ++x) {
      const int sx = static_cast<int>((2 * x + 1) * std::int64_t{kCaptureWidth} / (2 * client.width));
      if (client.At(x, y) != null::ScreenPixel(sx, sy)) {
        return std::to_string(x) + ", " + std::to_string(y);
      }
    }
  }
  return "";
}

// Runs only as the child the test below starts.
TEST(NullProgram, DISABLED_RunsAsMainDoes) {
  const char* wanted = std::getenv("ORVEL_NULL_PLACEMENT");
  ASSERT_NE(wanted, nullptr) << "started by NullProgram.MirrorsTheFixedPictureAndClosesWithZero";
  Placement expected;
  std::istringstream(wanted) >> expected.left >> expected.top >> expected.width >> expected.height;

  int ticks = 0;
  bool counting = false, pressed = false;
  const Clock::time_point start = Clock::now();
  Clock::duration ten_ticks{};
  TTimer user(nullptr, {.Enabled = true, .Interval = 10});
  user.OnTimer = [&](TObject*) {
    if (!OrvelForm || pressed) return;
    if (!counting) {  // first look, before the mirror's first tick: count them from now
      const TNotifyEvent mirror = OrvelForm->Timer1->OnTimer;
      OrvelForm->Timer1->OnTimer = [&ticks, mirror](TObject* sender) {
        mirror(sender);
        ++ticks;
      };
      counting = true;
      return;
    }
    const bool timed_out = Clock::now() - start > std::chrono::seconds(20);
    if (ticks < 10 && !timed_out) return;
    ten_ticks = Clock::now() - start;
    EXPECT_FALSE(timed_out) << "the mirror's timer ticked " << ticks << " times in 20 s";
    const TForm::Impl& form = *ImplOf(OrvelForm);
    EXPECT_EQ(form.left, expected.left);
    EXPECT_EQ(form.top, expected.top);
    EXPECT_EQ(OrvelForm->ClientWidth(), expected.width);
    EXPECT_EQ(OrvelForm->ClientHeight(), expected.height);
    EXPECT_TRUE(detail::FormOnScreen(*OrvelForm));
    EXPECT_EQ(FirstWrongPixel(form.client), "");
    pressed = true;
    null::Click(*OrvelForm->Button1);
  };

  char name[] = "orvel", width[] = "3", height[] = "2";
  char* argv[] = {name, width, height, nullptr};
  EXPECT_EQ(OrvelMain(3, argv), 0);
  EXPECT_TRUE(pressed);
  // Ten ticks of 40 ms from the form's creation: none came early.
  EXPECT_GE(ten_ticks, std::chrono::milliseconds(395));
  EXPECT_EQ(OrvelForm, nullptr);  // destroyed, and its OnDestroy freed the capture
  EXPECT_EQ(CaptureBitmap, nullptr);
  EXPECT_EQ(ScreenDC, nullptr);
}

struct ProgramCase {
  const char* ini;  // nullptr: no Corvane.ini
  const char* placement;
  bool says_missing;
};

// Starts the copy, its output into a file, and waits for it with a deadline.
int RunChild(const fs::path& exe, const std::string& placement, const fs::path& output) {
  std::vector<std::string> env_text = {"ORVEL_NULL_PLACEMENT=" + placement};
  for (char** e = environ; *e; ++e) env_text.emplace_back(*e);
  std::vector<char*> env;
  for (std::string& e : env_text) env.push_back(e.data());
  env.push_back(nullptr);
  std::string path = exe.string(), also = "--gtest_also_run_disabled_tests",
              filter = "--gtest_filter=NullProgram.DISABLED_RunsAsMainDoes";
  char* args[] = {path.data(), also.data(), filter.data(), nullptr};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, path.c_str(), &actions, nullptr, args, env.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(60);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (Clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(NullProgram, MirrorsTheFixedPictureAndClosesWithZero) {
  const ProgramCase cases[] = {
      {"[INFO2]\nScreenXPos=-40\nScreenYPos=$20\nScreenWidth=200\nScreenHeight=0x64\n",
       "-40 32 200 100", false},
      {nullptr, "0 0 665 354", true},  // the box, then the design's size where new windows go
  };
  for (const ProgramCase& c : cases) {
    SCOPED_TRACE(c.ini ? "with Corvane.ini" : "without Corvane.ini");
    orvel_test::TempFolder folder("null-program");
    const fs::path exe = folder.path() / "orvel";
    fs::copy_file("/proc/self/exe", exe);
    fs::permissions(exe, fs::perms::owner_all);
    if (c.ini) folder.Write("Corvane.ini", c.ini);

    const int code = RunChild(exe, c.placement, folder.path() / "output.txt");
    std::ifstream file(folder.path() / "output.txt");
    const std::string output((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(code, 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test."), std::string::npos) << output;
    EXPECT_EQ(output.find("orvel: ERROR:  no CorVnae.ini found\n") != std::string::npos,
              c.says_missing)
        << output;
    EXPECT_TRUE(fs::is_directory(folder.path() / "ZELVideos"));
  }
}

}  // namespace
