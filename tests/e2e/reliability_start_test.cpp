// The faults of how the program is started, driven from outside: standard descriptors closed,
// no /proc, a message box destroyed by another client, --help and --version with nowhere to
// write. X11 build only.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "harness/Files.h"
#include "harness/Fixture.h"
#include "harness/Poll.h"

namespace fs = std::filesystem;

namespace e2e {
namespace {

void SkipUnlessX11(const Target& target) {
  if (target.IsWine()) GTEST_SKIP() << "these faults are the X11 build's";
}

// What descriptor fd of the process is open on ("" when it is not open).
std::string FdTarget(pid_t pid, int fd) {
  std::error_code error;
  const fs::path link = fs::read_symlink("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd), error);
  return error ? std::string() : link.string();
}

// ---------------------------------------------------------------------------------------------
// Started with standard descriptors closed (`orvel 2>&-`): none of them may become the X
// connection, or a library's line on stderr goes into the protocol stream. Fontconfig, here
// pointed at a missing file, writes one right after the connection opens.

struct ClosedCase {
  const char* name;
  const char* redirections;  // for the shell that starts the program
  std::vector<int> closed;
  friend void PrintTo(const ClosedCase& c, std::ostream* os) { *os << c.name; }
};

class ReliabilityStandardFdsClosed : public OrvelTest, public ::testing::WithParamInterface<ClosedCase> {};

TEST_P(ReliabilityStandardFdsClosed, AreHeldOnDevNullAndTheWindowMirrors) {
  SkipUnlessX11(target());
  const ClosedCase& c = GetParam();
  WriteIni(PlacementIni(kAwayFromCapture));
  StartAt(ExePath(), {},
          {"env", "FONTCONFIG_FILE=" + work_dir() + "/no-such-fonts.conf", "sh", "-c",
           std::string("exec \"$0\" \"$@\" ") + c.redirections});
  const Window w = WaitForMainWindow();
  for (const int fd : c.closed) EXPECT_EQ(FdTarget(program_pid(), fd), "/dev/null") << "descriptor " << fd;
  ExpectMirror(w, 600, 200);
  EXPECT_TRUE(ViewableBoxes().empty()) << "a box came up";
}

INSTANTIATE_TEST_SUITE_P(
    Fds, ReliabilityStandardFdsClosed,
    ::testing::Values(ClosedCase{"Stderr", "2>&-", {2}},
                      ClosedCase{"StdoutAndStderr", ">&- 2>&-", {1, 2}},
                      ClosedCase{"AllThree", "<&- >&- 2>&-", {0, 1, 2}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Without /proc (a chroot, a minimal container): the file beside the program still places the
// window, never one in the working folder; where nothing names the program, a box says so.

struct NoProcCase {
  const char* name;
  std::string exec;  // the shell's command that starts the program, from the working folder
  bool named;        // whether anything names the executable: argv[0], AT_EXECFN, PATH
  friend void PrintTo(const NoProcCase& c, std::ostream* os) { *os << c.name; }
};

class ReliabilityWithoutProc : public OrvelTest, public ::testing::WithParamInterface<NoProcCase> {};

TEST_P(ReliabilityWithoutProc, PlacesTheWindowFromBesideTheProgramOrSaysWhyNot) {
  SkipUnlessX11(target());
  const NoProcCase& c = GetParam();
  const Rect beside{830, 500, 700, 420};
  WriteIni(PlacementIni(beside));
  // A decoy in the working folder: read instead, it would place the window elsewhere.
  const Rect decoy{700, 380, 820, 560};
  WriteFile(cwd_dir() + "/Corvane.ini", PlacementIni(decoy));
  // A mount namespace of its own with an empty /proc over the real one.
  std::vector<std::string> wrapper = {"unshare", "--mount", "--propagation", "private"};
  if (geteuid() != 0) wrapper.push_back("--map-root-user");
  wrapper.insert(wrapper.end(), {"sh", "-c", "mount -t tmpfs none /proc && [ ! -e /proc/self ] && " + c.exec});
  StartAt(ExePath(), {}, wrapper);
  if (c.named) {
    const Window w = WaitForMainWindow();
    EXPECT_TRUE(OuterFrameBecomes(w, beside));
    EXPECT_TRUE(fs::is_directory(bin_dir() + "/ZELVideos")) << "no ZELVideos beside the executable";
    EXPECT_TRUE(ViewableBoxes().empty()) << "a box came up";
  } else {
    DismissBox(WaitForBox());
    const Window w = WaitForMainWindow();
    const auto outer = desktop().OuterRect(w);
    ASSERT_TRUE(outer);
    EXPECT_NE(*outer, decoy) << "the working folder's Corvane.ini placed the window";
    const auto client = desktop().ClientRect(w);
    ASSERT_TRUE(client);
    EXPECT_EQ(client->width, Design::kClientWidth) << "not the designed size";
    ExpectMirror(w, 600, 200);
  }
  EXPECT_FALSE(fs::exists(cwd_dir() + "/ZELVideos")) << "ZELVideos made in the working folder";
}

// The PATH row finds it through a relative entry, so the kernel's AT_EXECFN is relative too.
// Started by fexecve, AT_EXECFN is /dev/fd/N, which needs /proc, and argv[0] has no '/': only
// the PATH search is left, and with the program's folder off the PATH, nothing.
const std::string kFexecve =
    "exec python3 -c 'import os, sys; "
    "os.execve(os.open(sys.argv[1], os.O_RDONLY), [\"orvel\"], os.environ)' \"$0\"";

INSTANTIATE_TEST_SUITE_P(
    Starts, ReliabilityWithoutProc,
    ::testing::Values(
        NoProcCase{"FullPath", "exec \"$0\"", true},
        NoProcCase{"RelativePath", "exec ../bin/orvel", true},
        NoProcCase{"ThroughPath", "PATH=../bin:/usr/bin:/bin exec orvel", true},
        NoProcCase{"OnlyThePathSearch", "PATH=../bin:/usr/bin:/bin " + kFexecve, true},
        NoProcCase{"NothingNamesIt", "PATH=/usr/bin:/bin " + kFexecve, false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// A message box at start destroyed by another client (xdotool windowclose): dismissed as OK
// would be, and the program goes on to its window.

struct BoxCase {
  const char* name;
  std::vector<std::string> args;
  bool ini;  // without it, the missing-file box; with it, only the box the arguments bring
  bool mirrors;
  friend void PrintTo(const BoxCase& c, std::ostream* os) { *os << c.name; }
};

class ReliabilityBoxDestroyed : public OrvelTest, public ::testing::WithParamInterface<BoxCase> {};

TEST_P(ReliabilityBoxDestroyed, AtStartIsDismissedAndTheWindowComesUp) {
  SkipUnlessX11(target());
  const BoxCase& c = GetParam();
  if (c.ini) WriteIni(PlacementIni(kAwayFromCapture));
  Start(c.args);
  const Window box = WaitForBox();
  XDestroyWindow(desktop().dpy(), box);
  XSync(desktop().dpy(), False);
  const Window w = WaitForMainWindow();
  if (c.mirrors) ExpectMirror(w, 600, 200);
  EXPECT_FALSE(WaitUntil(milliseconds(500), [&] { return !ViewableBoxes().empty(); }))
      << "another box came up";
  desktop().Close(w);
  EXPECT_EQ(WaitForExit(), std::optional<int>(0));
  EXPECT_THAT(ProgramOutput(), ::testing::Not(::testing::HasSubstr("X error")));
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, ReliabilityBoxDestroyed,
    ::testing::Values(BoxCase{"NoSettingsFile", {}, false, true},
                      BoxCase{"CaptureTooLarge", {"32767", "32767"}, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// --help and --version where the answer cannot be written: a line on stderr and a non-zero
// exit, as ls gives; written, they end with 0. No display is needed.

struct AnswerCase {
  const char* name;
  const char* word;
  const char* redirections;
  int code;                 // 0, or any non-zero code when 1
  const char* stderr_line;  // "" when stderr is closed or nothing is to be said
  friend void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }
};

class ReliabilityAnswerUnwritten : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(ReliabilityAnswerUnwritten, FailsWithALineOnStderr) {
  SkipUnlessX11(CurrentTarget());
  const AnswerCase& c = GetParam();
  char folder[] = "/tmp/orvel-answer-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string out = std::string(folder) + "/out", err = std::string(folder) + "/err";
  const auto code = RunToCompletion(
      {.argv = {"sh", "-c", std::string("exec \"$0\" \"$1\" ") + c.redirections, CurrentTarget().program,
                c.word},
       .env = EnvironmentWith({"OUT=" + out, "ERR=" + err}, {"DISPLAY", "WAYLAND_DISPLAY"}),
       .cwd = folder,
       .log_path = {}},
      std::chrono::seconds(10));
  ASSERT_TRUE(code) << "still running after 10 s";
  const std::string said = fs::exists(err) ? ReadFile(err) : "";
  if (c.code == 0) {
    EXPECT_EQ(*code, 0);
    EXPECT_THAT(ReadFile(out), ::testing::StartsWith(std::string(c.word) == "--help" ? "Usage: orvel" : "orvel 1.0.0"));
  } else {
    EXPECT_NE(*code, 0) << "the answer was not written, yet the exit code says it was";
  }
  EXPECT_EQ(said, c.stderr_line);
  EXPECT_FALSE(fs::exists(std::string(folder) + "/ZELVideos"));
  fs::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, ReliabilityAnswerUnwritten,
    ::testing::Values(
        AnswerCase{"HelpWritten", "--help", ">\"$OUT\" 2>\"$ERR\"", 0, ""},
        AnswerCase{"VersionWritten", "--version", ">\"$OUT\" 2>\"$ERR\"", 0, ""},
        AnswerCase{"HelpOnAFullDisk", "--help", ">/dev/full 2>\"$ERR\"", 1,
                   "orvel: write error: No space left on device\n"},
        AnswerCase{"VersionOnAFullDisk", "--version", ">/dev/full 2>\"$ERR\"", 1,
                   "orvel: write error: No space left on device\n"},
        AnswerCase{"HelpWithStdoutClosed", "--help", ">&- 2>\"$ERR\"", 1,
                   "orvel: write error: Bad file descriptor\n"},
        AnswerCase{"VersionWithStdoutClosed", "--version", ">&- 2>\"$ERR\"", 1,
                   "orvel: write error: Bad file descriptor\n"},
        AnswerCase{"VersionWithBothClosed", "--version", ">&- 2>&-", 1, ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
