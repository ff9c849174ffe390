// The Linux build on a Wayland desktop, started as a desktop session starts programs (with
// WAYLAND_DISPLAY and XWayland's DISPLAY set), looked at from outside: through the
// compositor's screencopy (grim) and window tree (swaymsg), clicked with a virtual pointer.
//   orvel_wayland_test --program=PATH   (plus gtest flags)
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>

#include "harness/Files.h"
#include "harness/FrameReader.h"
#include "harness/Pattern.h"
#include "harness/Poll.h"
#include "harness/SwaySession.h"

namespace fs = std::filesystem;
using e2e::Child;
using e2e::ReadFile;
using e2e::Image;
using e2e::milliseconds;
using e2e::Rect;
using e2e::SwaySession;

namespace {

std::string g_program;

// The application title for the executable "orvel": the caption of its message boxes.
constexpr const char* kAppTitle = "orvel";
constexpr const char* kFormTitle = "OrvelForm";

// "Close App" in a client area of that size at 96 dpi: the design's button, kept at its
// distance from the bottom-right corner.
Rect ButtonIn(int client_width, int client_height) {
  constexpr int kDesignW = 665, kDesignH = 354, kLeft = 508, kTop = 276, kW = 121, kH = 56;
  return {client_width - (kDesignW - kLeft), client_height - (kDesignH - kTop), kW, kH};
}

// An xwd dump of a 24- or 32-bit ZPixmap window, as 0xRRGGBB; empty when it is none.
Image ReadXwd(const std::string& path) {
  const std::string data = ReadFile(path);
  if (data.size() < 100) return {};
  const auto field = [&](int i) {
    const auto* p = reinterpret_cast<const unsigned char*>(data.data()) + 4 * i;
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
  };
  const uint32_t header = field(0), format = field(2), width = field(4), height = field(5);
  const uint32_t byte_order = field(7), bpp = field(11), bytes_per_line = field(12), ncolors = field(19);
  if (format != 2 || (bpp != 32 && bpp != 24)) return {};
  const size_t start = header + static_cast<size_t>(ncolors) * 12;
  if (data.size() < start + static_cast<size_t>(bytes_per_line) * height) return {};
  Image image{static_cast<int>(width), static_cast<int>(height),
              std::vector<uint32_t>(static_cast<size_t>(width) * height)};
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const auto* p = reinterpret_cast<const unsigned char*>(data.data()) + start +
                      static_cast<size_t>(y) * bytes_per_line + x * (bpp / 8);
      const uint32_t v = byte_order == 0 ? (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0]
                                         : (uint32_t{p[bpp / 8 - 3]} << 16) |
                                               (uint32_t{p[bpp / 8 - 2]} << 8) | p[bpp / 8 - 1];
      image.rgb[static_cast<size_t>(y) * width + x] = v;
    }
  }
  return image;
}

// Where the painter shows and how: see WaylandTest::Paint.
struct PaintAt {
  int x = 0, y = 0, scale = 1, animate_ms = 0;
};

class WaylandTest : public ::testing::Test {
 protected:
  // Where Corvane.ini puts the window: away from the capture rectangle and the painter.
  static constexpr Rect kPlacement{660, 300, 560, 320};

  void SetUp() override {
    char tmpl[] = "/tmp/orvel-wayland-e2e.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    bin_ = dir_ + "/bin";
    fs::create_directories(bin_);
    paint_tool_ = e2e::CopyForSessionUser(PAINT_TOOL, dir_ + "/tools");
    click_tool_ = e2e::CopyForSessionUser(CLICK_TOOL, dir_ + "/tools");
    reader_tool_ = e2e::CopyForSessionUser(READER_TOOL, dir_ + "/tools");
  }

  void TearDown() override {
    program_.KillGroup();
    painter_.KillGroup();
    weston_.KillGroup();
    if (session_) session_->Shutdown();
    if (HasFailure()) {
      std::cerr << "--- program output ---\n" << ReadFile(dir_ + "/program.log")
                << "\n--- kept " << dir_ << " ---\n";
    } else {
      std::error_code ignored;
      fs::remove_all(dir_, ignored);
    }
  }

  void StartSway(const e2e::SwayOptions& options = {}) {
    session_ = std::make_unique<SwaySession>(dir_, options);
  }

  // A native Wayland window showing the pattern in the physical pixels of an output at
  // `scale`, its top-left at (x, y) of the layout; with animate_ms, a new generation of it
  // that often.
  void Paint(const PaintAt& at = {}) {
    const int x = at.x, y = at.y;
    painter_ = Child(session_->AsUser({paint_tool_, "640", "240", std::to_string(at.scale), "0",
                                       std::to_string(at.animate_ms)},
                                      dir_ + "/paint.log"));
    ASSERT_TRUE(e2e::WaitUntil(milliseconds(10000), [&] {
      // sway's own rule places it on the focused output, which need not be at the origin.
      const auto shown = session_->WindowRect("orvel-paint");
      if (shown && *shown != Rect{x, y, 640, 240}) {
        session_->Msg({"[app_id=orvel-paint]", "move", "absolute", "position", std::to_string(x),
                       std::to_string(y)});
      }
      return session_->WindowRect("orvel-paint") == Rect{x, y, 640, 240} &&
             ReadFile(dir_ + "/paint.log").find("shown 0") != std::string::npos;
    })) << "the painter did not show at " << x << "," << y;
  }

  // The program copied into a folder of the session user's (it makes ZELVideos beside
  // itself), placed by Corvane.ini, started as the session user; under wrapper (run as root,
  // it runs the rest) when one is given.
  void Start(const std::vector<std::string>& env, const std::vector<std::string>& args = {},
             const std::vector<std::string>& wrapper = {}) {
    const std::string exe = bin_ + "/orvel";
    fs::copy_file(g_program, exe, fs::copy_options::overwrite_existing);
    std::ofstream(bin_ + "/Corvane.ini", std::ios::binary)
        << "[INFO2]\r\nScreenXPos=" << kPlacement.x << "\r\nScreenYPos=" << kPlacement.y
        << "\r\nScreenWidth=" << kPlacement.width << "\r\nScreenHeight=" << kPlacement.height
        << "\r\n";
    ASSERT_EQ(chown(bin_.c_str(), session_->uid(), session_->gid()), 0);
    chmod(exe.c_str(), 0755);
    std::vector<std::string> argv = {exe};
    argv.insert(argv.end(), args.begin(), args.end());
    e2e::SpawnOptions spawn = session_->AsUser(argv, dir_ + "/program.log", env);
    spawn.argv.insert(spawn.argv.begin(), wrapper.begin(), wrapper.end());
    program_ = Child(spawn);
  }

  // The window's content box in the layout once sway has placed it.
  Rect WaitForWindow(const char* title) {
    std::optional<Rect> rect;
    e2e::WaitUntil(milliseconds(10000), [&] {
      rect = session_->WindowRect(title);
      return rect && rect->width > 0;
    });
    if (!rect) ADD_FAILURE() << "no window titled " << title;
    return rect.value_or(Rect{});
  }

  // Polls until the window shows a nearest-pixel stretch of the screen's 600 x 200 corner
  // with the button left unpainted; fails with what was wrong at the deadline.
  void ExpectMirror(const Rect& window, int generation, milliseconds within) {
    std::string problem = "no screenshot";
    const bool ok = e2e::WaitUntil(within, [&] {
      const Image shot = session_->Screenshot();
      if (shot.width == 0) return false;
      last_shot_ = Crop(shot, window);
      problem = e2e::CheckMirror(last_shot_, {600, 200, {ButtonIn(window.width, window.height)},
                                              generation});
      return problem.empty();
    }, milliseconds(40));
    if (!ok) e2e::WritePpm(last_shot_, dir_ + "/mirror.ppm");
    EXPECT_TRUE(ok) << "the window at " << window << " is no mirror of generation " << generation
                    << ": " << problem;
  }

  std::optional<int> WaitForExit() { return program_.WaitExit(milliseconds(5000)); }

  // The program's window as XWayland holds it, in its own pixels whatever the output's scale
  // (xwd, as an X client of the session); empty while it is not mapped.
  Image FormPixels(const std::vector<std::string>& env) {
    const std::string dump = dir_ + "/form.xwd";
    e2e::RunToCompletion(session_->AsUser({"xwd", "-silent", "-name", kFormTitle}, dump, env),
                         milliseconds(5000));
    Image form = ReadXwd(dump);
    unlink(dump.c_str());
    return form;
  }

  std::string dir_, bin_;
  std::string paint_tool_, click_tool_, reader_tool_;  // copies the session user can run
  std::unique_ptr<SwaySession> session_;
  Child painter_, program_, weston_;
  Image last_shot_;
};

// A new user's first start on sway: the window shows the real screen, follows it, and
// "Close App" ends the program with exit code 0.
TEST_F(WaylandTest, MirrorsTheCompositorsScreenFollowsItAndCloses) {
  StartSway();
  Paint();
  Start({"DISPLAY=" + session_->x_display()});
  const Rect window = WaitForWindow(kFormTitle);
  ASSERT_GT(window.width, 0);
  ExpectMirror(window, 0, milliseconds(5000));

  kill(painter_.pid(), SIGUSR1);  // the painter shows the next generation
  const auto changed = e2e::Clock::now();
  ExpectMirror(window, 1, milliseconds(2000));
  // A few ticks of 40 ms, and the screenshots' own time (a few hundred ms each under the
  // sanitizers on two cores).
  EXPECT_LT(e2e::SecondsSince(changed), 1.0);

  const Rect button = ButtonIn(window.width, window.height);
  ASSERT_EQ(e2e::RunToCompletion(
                session_->AsUser({click_tool_, std::to_string(window.x + button.x + button.width / 2),
                                  std::to_string(window.y + button.y + button.height / 2),
                                  std::to_string(session_->logical_width()),
                                  std::to_string(session_->logical_height())},
                                 dir_ + "/click.log"),
                milliseconds(10000)),
            0)
      << ReadFile(dir_ + "/click.log");
  EXPECT_EQ(WaitForExit(), 0);
}

// While the corner shows a new picture every 40 ms, the window shows every one of them: the
// frames come at the tick's own pace. Counted from the window's pixels, at four phases of the
// painter against the program's tick. The bound leaves room for a loaded machine (two cores
// under the sanitizers); bench/wayland.sh holds the real target, 24.5 a second.
TEST_F(WaylandTest, ShowsEveryPictureOfACornerChangingEvery40Ms) {
  constexpr double kAtLeastPerSecond = 22;
  StartSway();
  Paint({.animate_ms = 40});
  const std::vector<std::string> env = {"DISPLAY=" + session_->x_display()};
  Start(env);
  ASSERT_GT(WaitForWindow(kFormTitle).width, 0);
  for (int phase = 0; phase < 4; ++phase) {
    if (phase > 0) kill(painter_.pid(), SIGUSR2);  // 3/7 of an interval later from now on
    const std::string log = dir_ + "/frames" + std::to_string(phase) + ".log";
    ASSERT_EQ(e2e::RunToCompletion(session_->AsUser(e2e::FrameReaderArgs(reader_tool_, kFormTitle, 5),
                                                    log, env),
                                   milliseconds(40000)),
              0) << ReadFile(log);
    const std::string line = ReadFile(log);
    const auto per_second = e2e::PicturesPerSecond(line);
    ASSERT_TRUE(per_second) << line;
    std::cout << "phase " << phase << ": " << line;
    EXPECT_GE(*per_second, kAtLeastPerSecond) << "phase " << phase << ": " << line;
  }
}

// Two outputs, and XWayland's RandR says the second is primary: the mirror is of that
// output's top-left, not of the layout's origin.
TEST_F(WaylandTest, MirrorsTheOutputXWaylandCallsPrimary) {
  constexpr uint32_t kSecondBackground = 0x704030;
  StartSway({.extra_config = "output HEADLESS-2 bg #704030 solid_color\n"});
  Paint();  // on the first output, at the origin
  ASSERT_TRUE(session_->Msg({"create_output"}));
  const std::vector<std::string> env = {"DISPLAY=" + session_->x_display()};
  // XWayland 22 calls its outputs XWAYLAND0, XWAYLAND1, in the order they came.
  ASSERT_TRUE(e2e::WaitUntil(milliseconds(5000), [&] {
    return e2e::RunToCompletion(session_->AsUser({"xrandr", "--output", "XWAYLAND1", "--primary"},
                                                 dir_ + "/xrandr.log", env),
                                milliseconds(5000)) == 0 &&
           ReadFile(dir_ + "/xrandr.log").find("not found") == std::string::npos;
  }, milliseconds(100))) << ReadFile(dir_ + "/xrandr.log");
  Start(env);
  const Rect window = WaitForWindow(kFormTitle);
  ASSERT_GT(window.width, 0);
  std::string problem = "no screenshot";
  EXPECT_TRUE(e2e::WaitUntil(milliseconds(5000), [&] {
    const Image shot = session_->Screenshot();
    if (shot.width == 0) return false;
    const Image picture = Crop(shot, window);
    const Rect button = ButtonIn(window.width, window.height);
    for (int y = 0; y < picture.height; ++y) {
      for (int x = 0; x < picture.width; ++x) {
        if (button.Contains(x, y) || picture.at(x, y) == kSecondBackground) continue;
        std::ostringstream s;
        s << "pixel (" << x << "," << y << ") is #" << std::hex << picture.at(x, y);
        problem = s.str();
        return false;
      }
    }
    return true;
  }, milliseconds(40))) << "the window does not show the second output's background: " << problem;
}

// Two outputs at scales 1 and 2, the first XWayland lists (its Xinerama head 0) not at the
// origin: the window shows the primary's own 600 x 200 pixels and asks for its place from that
// primary's corner, so the picture and the place name the same display.
struct TwoOutputs {
  const char* name;
  const char* flagged;  // the output made primary through XWayland's RandR, or none
  Rect primary;         // the primary display in the layout, logical
  int scale;            // its scale
};

void PrintTo(const TwoOutputs& c, std::ostream* os) { *os << c.name; }

class WaylandTwoOutputsTest : public WaylandTest,
                              public ::testing::WithParamInterface<TwoOutputs> {};

TEST_P(WaylandTwoOutputsTest, PictureAndPlaceShareThePrimary) {
  const TwoOutputs& c = GetParam();
  // HEADLESS-1 (XWAYLAND0) at 1280,0 at scale 2; HEADLESS-2 (XWAYLAND1) made at the origin.
  StartSway({.width = 2560, .height = 1440, .scale = 2,
             .extra_config = "output HEADLESS-1 position 1280 0\n"
                             "output HEADLESS-2 resolution 1280x720 position 0 0 scale 1\n"
                             "output HEADLESS-2 bg #704030 solid_color\n"});
  ASSERT_TRUE(session_->Msg({"create_output"}));
  const std::vector<std::string> env = {"DISPLAY=" + session_->x_display()};
  if (c.flagged) {
    ASSERT_TRUE(e2e::WaitUntil(milliseconds(5000), [&] {
      return e2e::RunToCompletion(session_->AsUser({"xrandr", "--output", c.flagged, "--primary"},
                                                   dir_ + "/xrandr.log", env),
                                  milliseconds(5000)) == 0 &&
             ReadFile(dir_ + "/xrandr.log").find("not found") == std::string::npos;
    }, milliseconds(100))) << ReadFile(dir_ + "/xrandr.log");
  }
  Paint({.x = c.primary.x, .y = c.primary.y, .scale = c.scale});
  Start(env);
  ASSERT_GT(WaitForWindow(kFormTitle).width, 0);
  // sway centres a new floating window whatever it asks for, so the place is the one asked.
  std::string hints;
  const std::string asked = "user specified location: " +
                            std::to_string(c.primary.x + kPlacement.x) + ", " +
                            std::to_string(c.primary.y + kPlacement.y);
  EXPECT_TRUE(e2e::WaitUntil(milliseconds(3000), [&] {
    const std::string out = dir_ + "/hints.txt";
    e2e::RunToCompletion(
        session_->AsUser({"xprop", "-name", kFormTitle, "WM_NORMAL_HINTS"}, out, env),
        milliseconds(5000));
    hints = ReadFile(out);
    unlink(out.c_str());
    return hints.find(asked) != std::string::npos;
  })) << "not placed from the primary's corner " << c.primary << ": " << hints;
  std::string problem = "no dump of the window";
  Image shown;
  EXPECT_TRUE(e2e::WaitUntil(milliseconds(5000), [&] {
    shown = FormPixels(env);
    if (shown.width != kPlacement.width) return false;
    problem = e2e::CheckMirror(shown, {600, 200, {ButtonIn(shown.width, shown.height)}, 0});
    return problem.empty();
  }, milliseconds(40))) << "the window is no mirror of the primary's corner: " << problem;
  if (HasFailure() && shown.width) e2e::WritePpm(shown, dir_ + "/mirror.ppm");
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, WaylandTwoOutputsTest,
    ::testing::Values(
        TwoOutputs{"NoneFlaggedTheOneAtTheOrigin", nullptr, {0, 0, 1280, 720}, 1},
        TwoOutputs{"FlaggedOffTheOriginAtScale2", "XWAYLAND0", {1280, 0, 1280, 720}, 2}),
    [](const ::testing::TestParamInfo<TwoOutputs>& info) { return std::string(info.param.name); });

// A Wayland desktop with no capture route (weston offers no screencopy, and there is no
// portal on a session bus): one box says so, the window then shows a plain background, and
// "Close App" ends the program with exit code 0.
// Input reaches XWayland on headless weston only as events sent to a window: weston offers no
// seat there, and without one XWayland 22 drops XTEST's keys and crashes on its pointer events.
// The same on sway, whose screencopy serves (the tests above), for a program on a system
// without libwayland-client (an empty file bind-mounted over it in a mount namespace of the
// program's own): the route's reason, where the program did not start at all. And on weston
// without WAYLAND_DISPLAY (sudo and some launchers drop it): the X server is XWayland all the
// same, whose root would mirror black.
struct NoRoute {
  const char* name;
  bool weston;                      // else sway
  std::vector<std::string> hidden;  // libraries the program's system lacks
  bool wayland_display = true;      // WAYLAND_DISPLAY names the compositor
  std::vector<std::string> box_says = {};  // words of the box, none with a blank (lines wrap there)
};
class WaylandNoRouteTest : public WaylandTest, public ::testing::WithParamInterface<NoRoute> {};

TEST_P(WaylandNoRouteTest, SaysSoInABox) {
  StartSway();        // for the session user and its runtime folder
  std::vector<std::string> env;
  if (GetParam().weston) {
    session_->Shutdown();
    weston_ = Child(session_->AsUser({"weston", "--backend=headless-backend.so", "--xwayland",
                                      "--socket=wayland-weston", "--width=1280", "--height=720",
                                      "--idle-time=0"},
                                     dir_ + "/weston.log"));
    std::string x_display;
    ASSERT_TRUE(e2e::WaitUntil(milliseconds(10000), [&] {
      std::smatch m;
      const std::string log = ReadFile(dir_ + "/weston.log");
      if (!std::regex_search(log, m, std::regex("xserver listening on display (:[0-9]+)"))) return false;
      x_display = m[1];
      return true;
    })) << ReadFile(dir_ + "/weston.log");
    env = {GetParam().wayland_display ? "WAYLAND_DISPLAY=wayland-weston" : "WAYLAND_DISPLAY=",
           "DISPLAY=" + x_display};
  } else {
    env = {"DISPLAY=" + session_->x_display()};
  }
  std::vector<std::string> wrapper;
  if (!GetParam().hidden.empty()) {
    if (geteuid() != 0) GTEST_SKIP() << "hiding a library takes a mount namespace, made as root";
    wrapper = {"unshare", "-m", "sh", WITHOUT_LIBRARIES};
    wrapper.insert(wrapper.end(), GetParam().hidden.begin(), GetParam().hidden.end());
    wrapper.push_back("--");
  }
  // The words the program draws, logged by a preload, for the box's.
  const std::string drawn = bin_ + "/drawn.txt";
  std::vector<std::string> program_env = env;
  program_env.push_back("LD_PRELOAD=" + e2e::CopyForSessionUser(DRAWN_TEXT_LIBRARY, dir_ + "/tools"));
  program_env.push_back("ORVEL_DRAWN_TEXT=" + drawn);
  Start(program_env, {}, wrapper);

  // The windows XWayland holds, by name, as an X client of the session sees them.
  const auto tree = [&] {
    const std::string out = dir_ + "/tree.txt";
    e2e::RunToCompletion(session_->AsUser({"xwininfo", "-root", "-tree"}, out, env),
                         milliseconds(5000));
    const std::string text = ReadFile(out);
    unlink(out.c_str());
    return text;
  };
  // xwininfo lists each window as: 0x... "NAME": ("instance" "class") geometry
  const std::string box_line = std::string("\"") + kAppTitle + "\": (";
  std::string seen;
  EXPECT_TRUE(e2e::WaitUntil(milliseconds(10000), [&] {
    seen = tree();
    return seen.find(box_line) != std::string::npos;
  })) << "no box captioned " << kAppTitle << "; windows:\n" << seen;
  EXPECT_NE(seen.find(std::string("\"") + kFormTitle + "\": ("), std::string::npos) << seen;

  // What it says, once it has drawn its words.
  std::string said;
  EXPECT_TRUE(e2e::WaitUntil(milliseconds(5000), [&] {
    said = ReadFile(drawn);
    for (const std::string& words : GetParam().box_says) {
      if (said.find(words) == std::string::npos) return false;
    }
    return true;
  })) << "the box does not say all of " << ::testing::PrintToString(GetParam().box_says)
      << "; the program drew:\n" << said;

  // Dismissed with Escape sent to the box itself, as a user presses it. The box closes on the
  // press, so xdotool's release goes to a window that is gone and xdotool ends on the error,
  // the key still held in the X server. A held Escape is nothing to the main window; a held
  // Return is not the main window's until let go, so the Return to "Close App" below would
  // only let it go.
  ASSERT_TRUE(e2e::WaitUntil(milliseconds(5000), [&] {
    e2e::RunToCompletion(session_->AsUser({"xdotool", "search", "--name", std::string("^") + kAppTitle + "$",
                                           "key", "--window", "%1", "Escape"},
                                          dir_ + "/xdotool.log", env),
                         milliseconds(5000));
    return tree().find(box_line) == std::string::npos;
  }, milliseconds(200))) << "the box did not go";

  // The main window then shows clBtnFace where the picture would be, tick after tick: never a
  // black mirror. Where the box was, the window is stale until its next tick repaints it, so the
  // count starts with the first plain dump.
  int dumps = 0;
  // One dump of the mapped window: "" when plain, else the first pixel that is not.
  const auto plain_problem = [&](bool& dumped) {
    const Image form = FormPixels(env);
    dumped = form.width >= 200 && form.height >= 100;  // else not mapped yet
    if (!dumped) return std::string();
    const Rect button = ButtonIn(form.width, form.height);
    for (int y = 0; y < form.height; ++y) {
      for (int x = 0; x < form.width; ++x) {
        if (button.Contains(x, y) || form.at(x, y) == 0xF0F0F0u) continue;
        std::ostringstream s;
        s << "pixel (" << x << "," << y << ") is #" << std::hex << form.at(x, y);
        return s.str();
      }
    }
    return std::string();
  };
  std::string problem;
  EXPECT_TRUE(e2e::WaitUntil(milliseconds(3000), [&] {
    bool dumped = false;
    problem = plain_problem(dumped);
    return dumped && problem.empty();
  })) << "the window never showed plain: " << problem;
  problem.clear();
  const auto until = e2e::Clock::now() + milliseconds(1500);
  while (problem.empty() && e2e::Clock::now() < until) {
    bool dumped = false;
    const std::string found = plain_problem(dumped);
    if (!dumped) continue;
    ++dumps;
    if (!found.empty()) problem = "dump " + std::to_string(dumps) + ": " + found;
  }
  EXPECT_EQ(problem, "") << "the window is not plain";
  EXPECT_GE(dumps, 3) << "too few dumps of the window to tell";
  ASSERT_TRUE(program_.Running());

  // "Close App", the form's focused button, as Return reaches it.
  e2e::RunToCompletion(session_->AsUser({"xdotool", "search", "--name",
                                         std::string("^") + kFormTitle + "$", "key", "--window",
                                         "%1", "Return"},
                                        dir_ + "/xdotool.log", env),
                       milliseconds(5000));
  EXPECT_EQ(WaitForExit(), 0) << ReadFile(dir_ + "/xdotool.log");
}

INSTANTIATE_TEST_SUITE_P(
    Desktops, WaylandNoRouteTest,
    ::testing::Values(NoRoute{"WestonHasNoScreencopy", true, {}, true, {"zwlr_screencopy_manager_v1"}},
                      NoRoute{"WestonWithoutWaylandDisplay", true, {}, false, {"XWayland,"}},
                      NoRoute{"SwayWithoutLibwaylandClient", false, {"libwayland-client.so.0"}, true,
                              {"libwayland-client.so.0", "libwayland-client0"}}),
    [](const ::testing::TestParamInfo<NoRoute>& info) { return std::string(info.param.name); });

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--program=", 0) == 0) g_program = arg.substr(10);
  }
  if (g_program.empty()) {
    std::cerr << "usage: orvel_wayland_test --program=PATH\n";
    return 2;
  }
  e2e::InstallTeardownSignalHandlers();
  return RUN_ALL_TESTS();
}
