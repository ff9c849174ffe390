// The screencopy source alone against a private headless sway session: the frames it hands
// out against the picture a native Wayland client paints, at scale 1 and 2, a change of the
// picture, a rectangle larger than the output, a compositor that ends, a compositor that
// offers no screencopy at all, and a socket that never answers.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "harness/Files.h"
#include "harness/Pattern.h"
#include "harness/Poll.h"
#include "harness/SilentSocket.h"
#include "harness/SwaySession.h"
#include "platform/capture/screencopy/screencopy_source.h"

namespace {

using e2e::Child;
using e2e::ReadFile;
using e2e::milliseconds;
using e2e::SwayOptions;
using e2e::SwaySession;
using platform::FrameView;
using platform::screencopy::ScreencopySource;

// Runs the source's descriptors as the program's poll loop would, until done() or the deadline.
template <class Done>
bool Pump(ScreencopySource& source, milliseconds timeout, Done&& done) {
  const auto deadline = e2e::Clock::now() + timeout;
  while (!done()) {
    if (e2e::Clock::now() >= deadline) return false;
    std::vector<pollfd> fds;
    for (int fd : source.Fds()) fds.push_back({fd, POLLIN, 0});
    if (fds.empty()) return done();
    if (poll(fds.data(), fds.size(), 10) > 0) source.Dispatch();
  }
  return true;
}

// Where the frame differs from the pattern generation at the same physical pixels; "" if nowhere.
std::string DiffFromPattern(const FrameView& frame, int generation) {
  for (int y = 0; y < frame.height; ++y) {
    for (int x = 0; x < frame.width; ++x) {
      const uint32_t got = frame.pixels[static_cast<size_t>(y) * frame.stride_px + x] & 0xFFFFFF;
      const uint32_t want = e2e::PatternColour(x, y, generation);
      if (got != want) {
        std::ostringstream s;
        s << "pixel (" << x << "," << y << ") is #" << std::hex << got << ", want #" << want;
        return s.str();
      }
    }
  }
  return "";
}

class ScreencopyTest : public ::testing::Test {
 protected:
  void StartSession(const SwayOptions& options) {
    char tmpl[] = "/tmp/orvel-screencopy.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    session_ = std::make_unique<SwaySession>(dir_, options);
    paint_tool_ = e2e::CopyForSessionUser(PAINT_TOOL, dir_ + "/tools");
    // This process is the client: it reaches the session's socket as the program would.
    setenv("XDG_RUNTIME_DIR", session_->runtime_dir().c_str(), 1);
    setenv("WAYLAND_DISPLAY", session_->wayland_socket().c_str(), 1);
  }

  // The painter at the layout's origin, `logical_width` x `logical_height`, in physical pixels.
  void Paint(int logical_width, int logical_height, int generation = 0) {
    painter_log_ = dir_ + "/paint.log";
    painter_ = Child(session_->AsUser({paint_tool_, std::to_string(logical_width),
                                       std::to_string(logical_height),
                                       std::to_string(session_->options().scale),
                                       std::to_string(generation)},
                                      painter_log_));
    const e2e::Rect want{0, 0, logical_width, logical_height};
    ASSERT_TRUE(e2e::WaitUntil(milliseconds(10000), [&] {
      return session_->WindowRect("orvel-paint") == want &&
             ReadFile(painter_log_).find("shown " + std::to_string(generation)) != std::string::npos;
    })) << "the painter did not show at " << want << "; log: " << ReadFile(painter_log_);
  }

  // The painter's next generation, waited for until the compositor has shown it (the painter's
  // frame done): a copy is then judged only against a picture that is on the screen, and a
  // painter or compositor that falls behind under load is told apart from a copy that does.
  void ShowNext(int generation) {
    ASSERT_EQ(kill(painter_.pid(), SIGUSR1), 0);  // setpriv has become the painter: same process
    const std::string shown = "shown " + std::to_string(generation) + "\n";
    ASSERT_TRUE(e2e::WaitUntil(milliseconds(10000), [&] {
      return ReadFile(painter_log_).find(shown) != std::string::npos;
    })) << "the painter did not show generation " << generation << " within 10 s (its "
        << ProcessState(painter_.pid()) << "); log: " << ReadFile(painter_log_);
  }

  static std::string ProcessState(pid_t pid) {
    std::istringstream status(ReadFile("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(status, line);)
      if (line.rfind("State:", 0) == 0) return line;
    return "process is gone";
  }

  void TearDown() override {
    source_.reset();
    painter_.KillGroup();
    if (session_) session_->Shutdown();
    if (!dir_.empty() && !HasFailure()) {
      std::error_code ignored;
      std::filesystem::remove_all(dir_, ignored);
    } else if (!dir_.empty()) {
      std::cerr << "--- kept " << dir_ << " ---\n";
    }
    dir_.clear();
  }

  std::unique_ptr<ScreencopySource> Connect(int width, int height) {
    std::string why;
    auto source = ScreencopySource::Connect(width, height, {}, &why);
    EXPECT_TRUE(source) << why;
    return source;
  }

  // The newest frame once it shows that generation of the pattern; fails with the last difference.
  void ExpectPattern(ScreencopySource& source, int width, int height, int generation,
                     milliseconds within) {
    std::string diff = "no frame";
    Pump(source, within, [&] {
      const FrameView f = source.Latest();
      if (f.width == 0) return false;
      if (f.width != width || f.height != height) {
        diff = "frame of " + std::to_string(f.width) + " x " + std::to_string(f.height);
        return false;
      }
      diff = DiffFromPattern(f, generation);
      return diff.empty();
    });
    EXPECT_EQ(diff, "") << "generation " << generation << ", error: " << source.Error();
  }

  std::string dir_;
  std::string paint_tool_;  // the session's copy, which its user can run
  std::unique_ptr<SwaySession> session_;
  Child painter_;
  std::string painter_log_;
  std::unique_ptr<ScreencopySource> source_;
};

// The rectangle, pixel for pixel, in the output's own pixels: at scale 2 the 600 x 200 physical
// pixels cover 300 x 100 logical units. A changed picture follows within a few frame intervals.
TEST_F(ScreencopyTest, FramesAreThePaintedPictureAndFollowAChange) {
  for (const int scale : {1, 2}) {
    SCOPED_TRACE("scale " + std::to_string(scale));
    StartSession({.width = 1280, .height = 720, .scale = scale});
    Paint(640 / scale, 240 / scale);
    if (scale == 1) {
      source_ = Connect(600, 200);
      ASSERT_TRUE(source_);
    } else {
      // The size can come later, as the program's first copy brings it: no frame before.
      source_ = Connect(0, 0);
      ASSERT_TRUE(source_);
      EXPECT_FALSE(Pump(*source_, milliseconds(200), [&] { return source_->Latest().width > 0; }));
      source_->SetCaptureSize(600, 200);
    }
    EXPECT_EQ(source_->OutputName(), "HEADLESS-1");
    ExpectPattern(*source_, 600, 200, 0, milliseconds(5000));

    const auto changed_at = e2e::Clock::now();
    kill(painter_.pid(), SIGUSR1);  // setpriv has become the painter: same process
    ExpectPattern(*source_, 600, 200, 1, milliseconds(3000));
    const double seconds = e2e::SecondsSince(changed_at);
    EXPECT_LT(seconds, 0.4) << "the change took " << seconds << " s to show";
    // The compositor's own copy agrees with ours.
    const e2e::Image shot = session_->Screenshot();
    ASSERT_GE(shot.width, 600);
    EXPECT_EQ(shot.at(599, 199), e2e::PatternColour(599, 199, 1));
    EXPECT_EQ(source_->Error(), "");
    TearDown();
  }
}

// A rotated or flipped output: the frame is the top-left of the screen as the user sees it
// (the compositor's buffer holds the output's own, turned pixels), at scale 1 and 2, and the
// source follows the output from one transform to the next as it runs.
TEST_F(ScreencopyTest, EveryTransformGivesTheScreenAsTheUserSeesIt) {
  const char* const transforms[] = {"90",      "180",        "270",         "flipped",
                                    "flipped-90", "flipped-180", "flipped-270", "normal"};
  for (const int scale : {1, 2}) {
    SCOPED_TRACE("scale " + std::to_string(scale));
    StartSession({.width = 1280, .height = 720, .scale = scale});
    Paint(640 / scale, 240 / scale);
    source_ = Connect(600, 200);
    ASSERT_TRUE(source_);
    int generation = 0;
    for (const char* transform : transforms) {
      SCOPED_TRACE(std::string("transform ") + transform);
      ASSERT_TRUE(session_->Msg({"output", "HEADLESS-1", "transform", transform}));
      // A new picture after the turn, so the frame that passes is one of the turned output.
      ASSERT_NO_FATAL_FAILURE(ShowNext(++generation));
      ExpectPattern(*source_, 600, 200, generation, milliseconds(5000));
      // grim agrees: the painter's last pixel where the user sees it.
      const e2e::Image shot = session_->Screenshot();
      ASSERT_GE(shot.width, 640);
      EXPECT_EQ(shot.at(639, 239), e2e::PatternColour(639, 239, generation));
    }
    EXPECT_EQ(source_->Error(), "");
    TearDown();
  }
}

// A rectangle larger than the output gets the whole output; nothing beyond it is made up.
TEST_F(ScreencopyTest, ARectangleLargerThanTheOutputGetsTheOutput) {
  StartSession({.width = 800, .height = 600, .scale = 1});
  Paint(640, 240);
  source_ = Connect(2000, 1000);
  ASSERT_TRUE(source_);
  const auto at = [](const FrameView& f, int x, int y) {
    return f.pixels[static_cast<size_t>(y) * f.stride_px + x] & 0xFFFFFF;
  };
  // The painter's last corner, then the background to the output's last pixel.
  EXPECT_TRUE(Pump(*source_, milliseconds(5000), [&] {
    const FrameView f = source_->Latest();
    return f.width == 800 && f.height == 600 && at(f, 639, 239) == e2e::PatternColour(639, 239) &&
           at(f, 640, 240) == 0x305070u && at(f, 799, 599) == 0x305070u;
  })) << "frame of " << source_->Latest().width << " x " << source_->Latest().height;
}

// The compositor ends: the source says so and stops, it neither crashes nor waits.
TEST_F(ScreencopyTest, ACompositorThatEndsIsAnErrorInPlainWords) {
  StartSession({.width = 1280, .height = 720, .scale = 1});
  source_ = Connect(600, 200);
  ASSERT_TRUE(source_);
  ASSERT_TRUE(Pump(*source_, milliseconds(5000), [&] { return source_->Latest().width > 0; }));
  session_->Shutdown();
  EXPECT_TRUE(Pump(*source_, milliseconds(5000), [&] { return !source_->Error().empty(); }));
  EXPECT_EQ(source_->Error(), "The connection to the Wayland compositor was lost");
  source_->Dispatch();  // after the end, harmless
}

// A compositor without screencopy (weston, like GNOME's and KDE's) is no screencopy route.
TEST_F(ScreencopyTest, ACompositorWithoutScreencopyIsNoRoute) {
  StartSession({.width = 640, .height = 480, .scale = 1});
  session_->Shutdown();  // only its user and runtime folder are wanted
  Child weston(session_->AsUser({"weston", "--backend=headless-backend.so", "--socket=wayland-weston",
                                 "--width=640", "--height=480", "--idle-time=0"},
                                dir_ + "/weston.log"));
  const std::string socket = session_->runtime_dir() + "/wayland-weston";
  ASSERT_TRUE(e2e::WaitUntil(milliseconds(10000), [&] { return access(socket.c_str(), F_OK) == 0; }))
      << ReadFile(dir_ + "/weston.log");
  setenv("WAYLAND_DISPLAY", socket.c_str(), 1);
  std::string why;
  EXPECT_EQ(ScreencopySource::Connect(600, 200, {}, &why), nullptr);
  EXPECT_EQ(why, "the Wayland compositor offers no screencopy (zwlr_screencopy_manager_v1)");

  unsetenv("WAYLAND_DISPLAY");
  setenv("XDG_RUNTIME_DIR", (dir_ + "/nowhere").c_str(), 1);
  EXPECT_EQ(ScreencopySource::Connect(600, 200, {}, &why), nullptr);
  EXPECT_EQ(why, "no Wayland compositor to connect to");
}

// A socket that takes the connection and never speaks Wayland (a wedged compositor, or
// PipeWire's socket named by mistake) is no route within the handshake's 2.5 s, and the reason
// names the socket. The socket hangs up after 10 s, so a source that would wait for ever fails
// here rather than holding the suite.
TEST(ScreencopySilentSocket, IsNoRouteWithinSecondsNamingTheSocket) {
  char tmpl[] = "/tmp/orvel-silent-wayland.XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  {
    e2e::SilentSocket silent(dir + "/wayland-silent", milliseconds(10000));
    ASSERT_TRUE(silent.ok());
    setenv("WAYLAND_DISPLAY", silent.path().c_str(), 1);
    std::string why;
    const auto started = e2e::Clock::now();
    EXPECT_EQ(ScreencopySource::Connect(600, 200, {}, &why), nullptr);
    const auto waited = std::chrono::duration_cast<milliseconds>(e2e::Clock::now() - started);
    unsetenv("WAYLAND_DISPLAY");
    EXPECT_EQ(why, "the Wayland compositor at " + silent.path() + " did not answer within 2.5 s");
    EXPECT_GE(waited.count(), 2400);
    EXPECT_LT(waited.count(), 4000) << "the deadline was not kept";
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
