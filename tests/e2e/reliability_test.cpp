// The faults found under attack, each driven from outside: the window destroyed by another
// client, an X server without RENDER, an executable path past PATH_MAX, placement values at
// the ends of the integer range, and a huge settings file. X11 build only.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "harness/Fixture.h"
#include "harness/Poll.h"

namespace fs = std::filesystem;

namespace e2e {
namespace {

void SkipUnlessX11(const Target& target) {
  if (target.IsWine()) GTEST_SKIP() << "these faults are the X11 backend's";
}

// A value from /proc/PID/<file> ("VmHWM:" in status, "rchar:" in io); -1 when absent.
long ProcValue(pid_t pid, const char* file, const std::string& key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
  std::string name;
  long value = -1;
  while (in >> name) {
    if (name == key) {
      in >> value;
      return value;
    }
  }
  return value;
}

// The window manager's frame around w (its child of the root), as the server knows it: the
// coordinates come back as 16-bit values the server holds, so nothing can hide a wrap here.
std::optional<Rect> FrameRect(Display* dpy, Window w) {
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  for (;;) {
    if (!XQueryTree(dpy, w, &root, &parent, &children, &count)) return std::nullopt;
    if (children) XFree(children);
    if (parent == root) break;
    w = parent;
  }
  int x = 0, y = 0;
  unsigned width = 0, height = 0, border = 0, depth = 0;
  if (!XGetGeometry(dpy, w, &root, &x, &y, &width, &height, &border, &depth)) return std::nullopt;
  return Rect{x, y, static_cast<int>(width), static_cast<int>(height)};
}

// ---------------------------------------------------------------------------------------------
// 1. The main window destroyed by another client: the program ends with 0, at once, no box.

enum class Before { kNothing, kFocused, kPointerOnButton, kWindowManagerRestart, kNoRender };

std::string BeforeName(Before before) {
  switch (before) {
    case Before::kNothing: return "Plain";
    case Before::kFocused: return "Focused";
    case Before::kPointerOnButton: return "PointerOnButton";
    case Before::kWindowManagerRestart: return "AfterWindowManagerRestart";
    case Before::kNoRender: return "WithoutRender";
  }
  return "";
}
void PrintTo(Before before, std::ostream* os) { *os << BeforeName(before); }

class ReliabilityOutsideDestroy : public OrvelTest, public ::testing::WithParamInterface<Before> {
 protected:
  DesktopOptions DesktopToUse() const override {
    DesktopOptions options;
    if (GetParam() == Before::kNoRender) options.server_args = {"-extension", "RENDER"};
    return options;
  }
};

TEST_P(ReliabilityOutsideDestroy, EndsWithCodeZeroWithinTwoSecondsAndNoBox) {
  SkipUnlessX11(target());
  const Window w = StartPlaced();
  // Ticks and raises run for a while first, so the drawing is under way when the window goes.
  EXPECT_FALSE(WaitUntil(milliseconds(600), [&] { return !ProgramRunning() || !ViewableBoxes().empty(); }))
      << "a box came up, or the program ended, before the window was destroyed";
  const auto client = desktop().ClientRect(w);
  ASSERT_TRUE(client);
  const Rect button = AnchoredButton(client->width, client->height, 96);
  switch (GetParam()) {
    case Before::kNothing:
    case Before::kNoRender:
      break;
    case Before::kFocused:
      desktop().Activate(w);
      ASSERT_TRUE(WaitUntil(std::chrono::seconds(3), [&] { return desktop().ActiveWindow() == w; }));
      break;
    case Before::kPointerOnButton:
      // The button then redraws itself as hovered, into a window about to go.
      desktop().MovePointer(client->x + button.x + button.width / 2, client->y + button.y + button.height / 2);
      break;
    case Before::kWindowManagerRestart:
      desktop().RestartWindowManager();
      ASSERT_TRUE(WaitUntil(std::chrono::seconds(5), [&] { return desktop().Extents(w).has_value(); }))
          << "the new window manager did not take the window on";
      break;
  }
  XDestroyWindow(desktop().dpy(), w);
  XSync(desktop().dpy(), False);
  const auto destroyed = Clock::now();
  bool box_seen = false;
  WaitUntil(std::chrono::seconds(2), [&] {
    box_seen = box_seen || !ViewableBoxes().empty();
    return !ProgramRunning();
  });
  const double seconds = SecondsSince(destroyed);
  const auto code = WaitForExit();
  EXPECT_FALSE(box_seen) << "a box came up after the window was destroyed";
  ASSERT_TRUE(code) << "still running " << seconds << " s after the window was destroyed";
  EXPECT_LE(seconds, 2.0);
  EXPECT_EQ(*code, 0);
  EXPECT_THAT(ProgramOutput(), ::testing::Not(::testing::HasSubstr("X error")));
}

INSTANTIATE_TEST_SUITE_P(Cases, ReliabilityOutsideDestroy,
                         ::testing::Values(Before::kNothing, Before::kFocused,
                                           Before::kPointerOnButton,
                                           Before::kWindowManagerRestart, Before::kNoRender),
                         [](const auto& info) { return BeforeName(info.param); });

// ---------------------------------------------------------------------------------------------
// 2. Without RENDER the window still mirrors, through the core protocol.

struct CaptureCase {
  const char* name;
  std::vector<std::string> args;
  int width, height;
  friend void PrintTo(const CaptureCase& c, std::ostream* os) { *os << c.name; }
};

class ReliabilityWithoutRender : public OrvelTest, public ::testing::WithParamInterface<CaptureCase> {
 protected:
  DesktopOptions DesktopToUse() const override {
    DesktopOptions options;
    options.server_args = {"-extension", "RENDER"};
    return options;
  }
};

// The window is 700 x 420 outside: 600 x 200 is enlarged, 800 x 450 shrunk.
TEST_P(ReliabilityWithoutRender, MirrorsAndFollowsTheScreen) {
  SkipUnlessX11(target());
  ASSERT_FALSE(desktop().HasExtension("RENDER")) << "the server still has RENDER";
  const CaptureCase& c = GetParam();
  const Window w = StartPlaced(c.args);
  ExpectMirror(w, c.width, c.height);
  const Window cover = desktop().ShowPatternWindow({0, 0, c.width, c.height}, 1);
  ExpectMirror(w, c.width, c.height, 96, 1, std::chrono::milliseconds(1500));
  XDestroyWindow(desktop().dpy(), cover);
  XSync(desktop().dpy(), False);
  // Resized (still clear of an 800 x 450 capture), the picture fills the new client area.
  const Rect resized{820, 460, 760, 720};
  desktop().MoveResizeOuter(w, resized);
  ASSERT_TRUE(OuterFrameBecomes(w, resized));
  ExpectMirror(w, c.width, c.height);
  EXPECT_TRUE(ViewableBoxes().empty());
}

INSTANTIATE_TEST_SUITE_P(Sizes, ReliabilityWithoutRender,
                         ::testing::Values(CaptureCase{"Enlarged", {}, 600, 200},
                                           CaptureCase{"Shrunk", {"800", "450"}, 800, 450}),
                         [](const auto& info) { return std::string(info.param.name); });

// An X server of its own started from a Wayland session (xvfb-run, Xephyr or a VNC server from
// a Wayland terminal) with WAYLAND_DISPLAY still set: the window mirrors its own X screen, no
// box; the route follows the X server, not the variable.
class ReliabilityWaylandVariable : public OrvelTest {
 protected:
  std::vector<std::string> ExtraEnvironment() const override {
    return {"WAYLAND_DISPLAY=orvel-test-no-compositor"};
  }
};

TEST_F(ReliabilityWaylandVariable, AnXServerOfItsOwnIsMirrored) {
  SkipUnlessX11(target());
  const Window w = StartPlaced();
  ExpectMirror(w, 600, 200);
  EXPECT_TRUE(ViewableBoxes().empty());
}

// ---------------------------------------------------------------------------------------------
// 3. An executable whose real path is longer than PATH_MAX.

using ReliabilityLongPath = OrvelTest;

// Makes dirs under base, each component 200 characters, until the real path passes `length`;
// returns a short path that reaches the deepest one through two relative symlinks (no single
// path the kernel is handed is over PATH_MAX), and the real path's length.
std::pair<std::string, size_t> MakeDeepFolder(const std::string& base, size_t length) {
  const std::string component(200, 'd');
  std::vector<std::string> chain;
  size_t real_length = base.size() + 5;  // "/deep"
  while (real_length <= length) {
    chain.push_back(component + std::to_string(chain.size()));
    real_length += 1 + chain.back().size();
  }
  // Built with *at calls from a directory fd, as no path to the bottom fits the kernel.
  mkdir((base + "/deep").c_str(), 0755);
  int fd = open((base + "/deep").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  const size_t half = chain.size() / 2;
  std::string first_half, second_half;
  for (size_t i = 0; i < chain.size(); ++i) {
    mkdirat(fd, chain[i].c_str(), 0755);
    const int next = openat(fd, chain[i].c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    close(fd);
    fd = next;
    std::string& half_path = i < half ? first_half : second_half;
    half_path += (half_path.empty() ? "" : "/") + chain[i];
  }
  close(fd);
  // base/top -> deep/<first half>, and inside the middle folder: rest -> <second half>.
  symlink(("deep/" + first_half).c_str(), (base + "/top").c_str());
  symlink(second_half.c_str(), (base + "/top/rest").c_str());
  return {base + "/top/rest", real_length};
}

TEST_F(ReliabilityLongPath, FindsTheFolderBesideTheExecutable) {
  SkipUnlessX11(target());
  const auto [folder, real_length] = MakeDeepFolder(work_dir(), PATH_MAX + 600);
  ASSERT_GT(real_length, static_cast<size_t>(PATH_MAX));
  ASSERT_TRUE(fs::is_directory(folder)) << "could not make the deep folder";
  const Rect beside{830, 500, 700, 420};
  std::ofstream(folder + "/Corvane.ini", std::ios::binary) << PlacementIni(beside);
  // A decoy in the working folder: read instead, it would place the window elsewhere.
  std::ofstream(cwd_dir() + "/Corvane.ini", std::ios::binary) << PlacementIni({700, 380, 820, 560});

  StartAt(folder + "/orvel");
  const Window w = WaitForMainWindow();
  EXPECT_TRUE(OuterFrameBecomes(w, beside));
  EXPECT_TRUE(fs::is_directory(folder + "/ZELVideos")) << "no ZELVideos beside the executable";
  EXPECT_FALSE(fs::exists(cwd_dir() + "/ZELVideos")) << "ZELVideos made in the working folder";
  EXPECT_TRUE(ViewableBoxes().empty()) << "a box came up";
}

// ---------------------------------------------------------------------------------------------
// 4. and 5. Placement values at the ends of the integer range: no overflow, no 16-bit wrap.

// Where the frame must end up. A window manager keeps part of a window asked to go far off
// the screen within reach (openbox leaves a strip of it showing), so far positions are checked
// by the side of the screen they went past, not by the number: a 16-bit wrap lands elsewhere.
enum class Lands { kExactly, kPastLeft, kPastRight, kPastTop, kPastBottom, kAnywhere };

struct ExtremeCase {
  const char* name;
  long long x, y, width, height;  // as written in the file
  // The frame's size: outer sizes are 1..32767; 0 here means the smallest client area, 1 pixel.
  int frame_width, frame_height;
  Lands lands;  // kExactly: at (x, y) as written
  friend void PrintTo(const ExtremeCase& c, std::ostream* os) { *os << c.name; }
};

class ReliabilityExtremePlacement : public OrvelTest,
                                    public ::testing::WithParamInterface<ExtremeCase> {};

TEST_P(ReliabilityExtremePlacement, IsClampedToWhatTheXProtocolCarries) {
  SkipUnlessX11(target());
  const ExtremeCase& c = GetParam();
  WriteIni(CrLf({"[INFO2]", "ScreenXPos=" + std::to_string(c.x), "ScreenYPos=" + std::to_string(c.y),
                 "ScreenWidth=" + std::to_string(c.width), "ScreenHeight=" + std::to_string(c.height)}));
  Start();
  Window w = 0;
  // Off the screen the window manager may keep it unviewable; any managed window will do.
  ASSERT_TRUE(WaitUntil(target().StartupTimeout(), [&] {
    const auto found = desktop().ClientsNamed(Design::kTitle);
    if (!found.empty() && desktop().Extents(found[0])) w = found[0];
    return w != 0 || !ProgramRunning();
  })) << "the window never came up";
  ASSERT_NE(w, 0u) << "the program ended, exit code " << WaitForExit().value_or(-1);
  const FrameExtents e = *desktop().Extents(w);
  const int want_width = c.frame_width ? c.frame_width : 1 + static_cast<int>(e.left + e.right);
  const int want_height = c.frame_height ? c.frame_height : 1 + static_cast<int>(e.top + e.bottom);
  auto landed = [&](const Rect& f) {
    switch (c.lands) {
      case Lands::kExactly: return f.x == c.x && f.y == c.y;
      case Lands::kPastLeft: return f.x < 0 && f.y == c.y;
      case Lands::kPastRight: return f.x + f.width > Desktop::kScreenWidth && f.y == c.y;
      case Lands::kPastTop: return f.y < 0 && f.x == c.x;
      case Lands::kPastBottom: return f.y + f.height > Desktop::kScreenHeight && f.x == c.x;
      case Lands::kAnywhere: return true;
    }
    return false;
  };
  std::optional<Rect> frame;
  const bool placed = WaitUntil(std::chrono::seconds(5), [&] {
    frame = FrameRect(desktop().dpy(), w);
    return frame && frame->width == want_width && frame->height == want_height && landed(*frame);
  });
  EXPECT_TRUE(placed) << "frame " << (frame ? *frame : Rect{}) << ", wanted " << want_width << "x"
                      << want_height << " " << static_cast<int>(c.lands);
  EXPECT_FALSE(WaitUntil(milliseconds(800), [&] { return !ProgramRunning(); })) << "the program ended";
  EXPECT_TRUE(ViewableBoxes().empty()) << "a box came up";
}

// 65536 + 830 would wrap to 830, on the screen; -65536 + 830 too; INT_MAX to -1.
INSTANTIATE_TEST_SUITE_P(
    Values, ReliabilityExtremePlacement,
    ::testing::Values(
        ExtremeCase{"WidthMinimum", 830, 500, INT_MIN, 420, 0, 420, Lands::kExactly},
        ExtremeCase{"HeightMinimum", 830, 500, 700, INT_MIN, 700, 0, Lands::kExactly},
        ExtremeCase{"WidthMinusOne", 830, 500, -1, 420, 0, 420, Lands::kExactly},
        ExtremeCase{"WidthMaximum", 830, 500, INT_MAX, 420, 32767, 420, Lands::kAnywhere},
        ExtremeCase{"Width70000", 830, 500, 70000, 420, 32767, 420, Lands::kAnywhere},
        ExtremeCase{"Height70000", 830, 500, 700, 70000, 700, 32767, Lands::kAnywhere},
        ExtremeCase{"WidthOver65536", 830, 500, 65536 + 700, 420, 32767, 420, Lands::kAnywhere},
        ExtremeCase{"AllMaximum", INT_MAX, INT_MAX, INT_MAX, INT_MAX, 32767, 32767, Lands::kAnywhere},
        ExtremeCase{"LeftMinimum", INT_MIN, 500, 700, 420, 700, 420, Lands::kPastLeft},
        ExtremeCase{"LeftBelowMinus65536", -65536 + 830, 500, 700, 420, 700, 420, Lands::kPastLeft},
        ExtremeCase{"LeftOver65536", 65536 + 830, 500, 700, 420, 700, 420, Lands::kPastRight},
        ExtremeCase{"TopMinimum", 830, INT_MIN, 700, 420, 700, 420, Lands::kPastTop},
        ExtremeCase{"TopMaximum", 830, INT_MAX, 700, 420, 700, 420, Lands::kPastBottom}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// 6. A huge settings file: read once, in bounded memory, the window up within a bound.

struct HugeCase {
  const char* name;
  bool keys_after_the_hole;
  friend void PrintTo(const HugeCase& c, std::ostream* os) { *os << c.name; }
};

class ReliabilityHugeSettings : public OrvelTest, public ::testing::WithParamInterface<HugeCase> {
 protected:
  struct StartFigures {
    double seconds_to_window = 0;
    long peak_kib = 0;      // VmHWM
    long read_bytes = 0;    // rchar: every byte the process read, the X connection's included
  };

  // Starts with the ini as it is, waits for the placed window, measures, closes.
  StartFigures StartAndMeasure(const Rect& placed) {
    const auto start = Clock::now();
    Start();
    const Window w = WaitForMainWindow();
    StartFigures figures;
    figures.seconds_to_window = SecondsSince(start);
    EXPECT_TRUE(OuterFrameBecomes(w, placed));
    figures.peak_kib = ProcValue(program_pid(), "status", "VmHWM:");
    figures.read_bytes = ProcValue(program_pid(), "io", "rchar:");
    desktop().Close(w);
    EXPECT_EQ(WaitForExit(), std::optional<int>(0));
    return figures;
  }
};

TEST_P(ReliabilityHugeSettings, IsReadOnceInBoundedMemory) {
  SkipUnlessX11(target());
  const Rect placed{830, 500, 700, 420};
  WriteIni(PlacementIni(placed));
  const StartFigures small = StartAndMeasure(placed);

  // 256 MiB: the hole reads as NULs, so it is one long line of no key.
  constexpr std::uintmax_t kSize = 256u << 20;
  const std::string ini = PlacementIni(placed);
  if (GetParam().keys_after_the_hole) {
    const std::string header = "[INFO2]\r\n", keys = "\r\n" + ini.substr(header.size());
    WriteIni(header);
    fs::resize_file(IniPath(), kSize - keys.size());
    std::ofstream(IniPath(), std::ios::binary | std::ios::app) << keys;
  } else {
    WriteIni(ini);
    fs::resize_file(IniPath(), kSize);
  }
  ASSERT_EQ(fs::file_size(IniPath()), kSize);
  const StartFigures huge = StartAndMeasure(placed);
  RecordProperty("small_start_s", std::to_string(small.seconds_to_window));
  RecordProperty("huge_start_s", std::to_string(huge.seconds_to_window));
  RecordProperty("huge_peak_kib", std::to_string(huge.peak_kib));

  // Once: no more than the file and what the small start read besides.
  EXPECT_LE(huge.read_bytes - small.read_bytes, static_cast<long>(kSize + kSize / 8))
      << "bytes read beyond the small start's (the file is " << kSize << ")";
  // Bounded: a few MiB over the small start, nowhere near the file's size.
  EXPECT_LE(huge.peak_kib - small.peak_kib, 32L * 1024) << "peak resident KiB over the small start's";
  // Generous: a scan of the file, not four decodes of it.
  EXPECT_LE(huge.seconds_to_window, small.seconds_to_window + 10.0);
}

INSTANTIATE_TEST_SUITE_P(Files, ReliabilityHugeSettings,
                         ::testing::Values(HugeCase{"KeysFirst", false}, HugeCase{"KeysAfterTheHole", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

// ---------------------------------------------------------------------------------------------
// What the program touches: nothing written but the videos folder, no socket but the display's.

struct Traced {
  std::vector<std::string> writes;   // calls that made, changed or removed something (a call
                                     // that failed changed nothing, and is not counted)
  std::vector<std::string> sockets;  // socket, connect, bind and the like, but the display's
  bool made_videos = false;          // the trace saw what must be there, so it was complete
  bool connected_display = false;
};

// Reads an strace -f log of trace=%file,%network. Paths are as the program gave them.
Traced ReadTrace(const std::string& log, const std::string& videos, const std::string& display_socket) {
  Traced traced;
  std::ifstream in(log);
  std::string line;
  auto quoted = [](const std::string& l) {
    const size_t open = l.find('"');
    const size_t close = open == std::string::npos ? open : l.find('"', open + 1);
    return open == std::string::npos || close == std::string::npos ? std::string()
                                                                    : l.substr(open + 1, close - open - 1);
  };
  auto call_of = [](const std::string& l) {
    size_t start = l.find_first_not_of("0123456789 ");
    const size_t paren = l.find('(', start);
    return start == std::string::npos || paren == std::string::npos ? std::string() : l.substr(start, paren - start);
  };
  // strace pads the result into a column: "mkdir(...)      = -1 EEXIST (File exists)".
  auto failed = [](const std::string& l) {
    const size_t close = l.rfind(" = ");
    return close != std::string::npos && l.compare(close, 6, " = -1 ") == 0;
  };
  while (std::getline(in, line)) {
    const std::string call = call_of(line);
    if (call.empty() || line.find("resumed>") != std::string::npos) continue;
    if (failed(line)) continue;
    const std::string path = quoted(line);
    if (call == "open" || call == "openat" || call == "creat" || call == "openat2") {
      const bool writing = call == "creat" || line.find("O_WRONLY") != std::string::npos ||
                           line.find("O_RDWR") != std::string::npos ||
                           line.find("O_CREAT") != std::string::npos ||
                           line.find("O_TRUNC") != std::string::npos;
      if (writing) traced.writes.push_back(line);
    } else if (call == "mkdir" || call == "mkdirat") {
      // Only the videos folder may be made.
      if (path != videos) traced.writes.push_back(line);
      if (path == videos) traced.made_videos = true;
    } else if (call.find("unlink") == 0 || call.find("rename") == 0 || call.find("link") == 0 ||
               call.find("symlink") == 0 || call.find("chmod") == 0 || call.find("fchmodat") == 0 ||
               call.find("chown") == 0 || call.find("truncate") == 0 || call.find("utime") == 0 ||
               call.find("mknod") == 0 || call == "rmdir" || call.find("setxattr") != std::string::npos ||
               call.find("removexattr") != std::string::npos) {
      traced.writes.push_back(line);
    } else if (call == "socket") {
      if (line.find("AF_UNIX") == std::string::npos && line.find("AF_LOCAL") == std::string::npos)
        traced.sockets.push_back(line);
    } else if (call == "connect") {
      // Xlib tries the abstract name first, then the path.
      if (line.find(display_socket) == std::string::npos) {
        traced.sockets.push_back(line);
      } else {
        traced.connected_display = true;
      }
    } else if (call == "bind" || call == "listen" || call == "accept" || call == "accept4" ||
               call == "sendto" || call == "sendmsg" || call == "socketpair") {
      if (call == "sendmsg" || call == "sendto") {
        if (line.find(display_socket) == std::string::npos && line.find("msg_name=") != std::string::npos)
          traced.sockets.push_back(line);
      } else {
        traced.sockets.push_back(line);
      }
    }
  }
  return traced;
}

enum class Run { kPlacedResizedClosed, kWithoutSettingsFile };
void PrintTo(Run run, std::ostream* os) {
  *os << (run == Run::kPlacedResizedClosed ? "PlacedResizedClosed" : "WithoutSettingsFile");
}

class ReliabilityFootprint : public OrvelTest, public ::testing::WithParamInterface<Run> {};

TEST_P(ReliabilityFootprint, WritesOnlyTheVideosFolderAndConnectsOnlyToTheDisplay) {
  SkipUnlessX11(target());
  const std::string log = work_dir() + "/strace.log";
  // A home of its own, so a cache a library wanted to write would show as a write here.
  const std::string home = work_dir() + "/program-home";
  fs::create_directories(home);
  const char* home_env = getenv("HOME");
  const std::string home_before = home_env ? home_env : "";
  setenv("HOME", home.c_str(), 1);
  // LeakSanitizer cannot run under a tracer; in the sanitize build it would fail and write
  // its report, which this test would rightly count as a write.
  const char* asan = getenv("ASAN_OPTIONS");
  const std::string asan_before = asan ? asan : "";
  setenv("ASAN_OPTIONS", (asan_before + (asan_before.empty() ? "" : ":") + "detect_leaks=0").c_str(), 1);
  if (GetParam() == Run::kPlacedResizedClosed) WriteIni(PlacementIni(kAwayFromCapture));
  StartAt(ExePath(), {}, {"strace", "-f", "-qq", "-s", "4096", "-o", log, "-e", "trace=%file,%network"});
  if (home_env) {
    setenv("HOME", home_before.c_str(), 1);
  } else {
    unsetenv("HOME");
  }
  if (asan) {
    setenv("ASAN_OPTIONS", asan_before.c_str(), 1);
  } else {
    unsetenv("ASAN_OPTIONS");
  }
  if (GetParam() == Run::kWithoutSettingsFile) DismissBox(WaitForBox());
  const Window w = WaitForMainWindow();
  if (GetParam() == Run::kPlacedResizedClosed) {
    ExpectMirror(w, 600, 200);
    const Rect resized{640, 420, 900, 640};
    desktop().MoveResizeOuter(w, resized);
    ASSERT_TRUE(OuterFrameBecomes(w, resized));
    ExpectMirror(w, 600, 200);
    const auto client = desktop().ClientRect(w);
    ASSERT_TRUE(client);
    const Rect b = AnchoredButton(client->width, client->height, 96);
    desktop().Click(client->x + b.x + b.width / 2, client->y + b.y + b.height / 2);
  } else {
    desktop().Close(w);
  }
  const auto code = WaitForExit();
  ASSERT_TRUE(code) << "did not end";
  EXPECT_EQ(*code, 0);

  const std::string display = desktop().display_name().substr(1);  // ":N" -> "N"
  const Traced traced = ReadTrace(log, bin_dir() + "/ZELVideos", "/tmp/.X11-unix/X" + display + "\"");
  EXPECT_THAT(traced.writes, ::testing::IsEmpty());
  EXPECT_THAT(traced.sockets, ::testing::IsEmpty());
  EXPECT_TRUE(traced.made_videos) << "the trace has no mkdir of ZELVideos (see " << log << ")";
  EXPECT_TRUE(traced.connected_display) << "the trace has no connect to the display";
  EXPECT_TRUE(fs::is_empty(home)) << "something was written under HOME";
}

INSTANTIATE_TEST_SUITE_P(Runs, ReliabilityFootprint,
                         ::testing::Values(Run::kPlacedResizedClosed, Run::kWithoutSettingsFile),
                         [](const auto& info) {
                           return info.param == Run::kPlacedResizedClosed ? "PlacedResizedClosed"
                                                                          : "WithoutSettingsFile";
                         });

}  // namespace
}  // namespace e2e
