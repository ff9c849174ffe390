// The Linux build on a Wayland session whose compositor offers no screencopy, as on GNOME or
// KDE Plasma: the screen context takes the ScreenCast portal route. The real portal service
// on a private bus fronts our test backend, which grants a PipeWire node of our producer; the
// program's X11 window runs on a private Xvfb + openbox desktop (standing in for XWayland:
// ORVEL_TEST_XWAYLAND=1)
// and is looked at from outside through that X server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <algorithm>
#include <cstdlib>
#include <thread>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "harness/Desktop.h"
#include "harness/Poll.h"
#include "harness/Process.h"
#include "harness/SilentSocket.h"
#include "services.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kFramePx = 8;  // checkers-8: squares of 8 x 8, red at (0,0), then green
constexpr std::uint32_t kPlain = 0xF0F0F0;  // clBtnFace, the picture with no capture route

std::uint32_t Checker(int x, int y) { return ((x / kFramePx + y / kFramePx) % 2 == 0) ? 0xFF0000 : 0x00FF00; }

class PortalProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/orvel-portal-e2e-XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    dir_ = tmpl;
    fs::create_directories(dir_ + "/bin");
    fs::copy_file(ORVEL_PROGRAM, dir_ + "/bin/orvel");
    // The window away from the capture rectangle, 700 x 420 outside.
    std::ofstream(dir_ + "/bin/Corvane.ini")
        << "[INFO2]\r\nScreenXPos=830\r\nScreenYPos=500\r\nScreenWidth=700\r\nScreenHeight=420\r\n";
    desktop_ = std::make_unique<e2e::Desktop>(dir_);
  }

  void TearDown() override {
    program_.KillGroup();
    desktop_.reset();
    if (!HasFailure()) fs::remove_all(dir_);
    else std::fprintf(stderr, "kept %s\n", dir_.c_str());
  }

  // Starts the program as a Wayland desktop starts it: WAYLAND_DISPLAY names a compositor
  // (here one that offers no screencopy, since nothing listens there) and DISPLAY the X
  // server its X11 window goes to, taken for XWayland (ORVEL_TEST_XWAYLAND); the session bus
  // is the one the portal service is on. wrapper (e.g. strace and its arguments) runs the
  // program; extra_env adds to the environment or replaces those.
  void Start(std::vector<std::string> wrapper = {}, std::vector<std::string> extra_env = {}) {
    wrapper.push_back(dir_ + "/bin/orvel");
    std::vector<std::string> env = extra_env;
    for (std::string entry : {"DISPLAY=" + desktop_->display_name(), std::string("WAYLAND_DISPLAY=orvel-test-no-compositor"),
                              std::string("ORVEL_TEST_XWAYLAND=1"), "XDG_STATE_HOME=" + dir_ + "/state"}) {
      const std::string name = entry.substr(0, entry.find('=') + 1);
      if (std::none_of(extra_env.begin(), extra_env.end(), [&](const std::string& e) { return e.rfind(name, 0) == 0; }))
        env.push_back(entry);
    }
    program_ = e2e::Child({.argv = wrapper,
                           .env = e2e::EnvironmentWith(env),
                           .cwd = dir_,
                           .log_path = dir_ + "/orvel.log"});
  }

  Window WaitForWindow(const std::string& name) {
    Window found = 0;
    e2e::WaitUntil(10s, [&] {
      for (Window w : desktop_->ClientsNamed(name))
        if (desktop_->Viewable(w)) found = w;
      return found != 0;
    });
    return found;
  }

  // Our producer's checkers-8 as node `name` (producer_args added to its command), granted by
  // the real portal service with our backend; a fatal failure when either does not come up.
  void ShareProducer(const std::string& name, const std::vector<std::string>& producer_args = {}) {
    std::vector<std::string> command = portal_test::ProducerCommand(name, "BGRx", "checkers-8", 640, 240);
    command.insert(command.end(), producer_args.begin(), producer_args.end());
    producer_ = std::make_unique<portal_test::Child>(command);
    const auto node = portal_test::FindNode(name, 10s);
    ASSERT_TRUE(node) << "the producer's node did not appear";
    portal_ = std::make_unique<portal_test::PortalDesktop>(
        std::vector<std::string>{"--node", std::to_string(*node), "--size", "640x240"}, dir_ + "/backend.txt");
    ASSERT_TRUE(portal_->ok()) << portal_->problem();
  }

  // Return on the box, as a user presses it: pressed once, since a second one, after the box
  // has gone, presses the main window's "Close App".
  void DismissBox(Window box) {
    desktop_->Activate(box);
    ASSERT_TRUE(e2e::WaitUntil(5s, [&] { return desktop_->ActiveWindow() == box; }))
        << "the box never became the active window";
    desktop_->PressKey("Return");
    ASSERT_TRUE(e2e::WaitUntil(5s, [&] { return !desktop_->Exists(box) || !desktop_->Viewable(box); }))
        << "Return did not dismiss the box";
  }

  // True once the window shows the stream's top-left 600 x 200 (checkers-8), stretched
  // nearest-pixel over the client area, within 10 s; else *problem says where it did not.
  // Each checked point is the centre of a square, so the check does not hang on how a
  // stretch rounds at square edges.
  bool Mirrors(Window w, std::string* problem) {
    return e2e::WaitUntil(10s, [&] {
      const auto client = desktop_->ClientRect(w);
      if (!client) return false;
      const e2e::Image picture = desktop_->Grab(*client);
      if (picture.width != client->width) return false;
      // The button sits at the bottom right; the picture is everything else.
      const e2e::Rect button{picture.width - 170, picture.height - 90, 170, 90};
      for (int sy = kFramePx / 2; sy < 200; sy += kFramePx)
        for (int sx = kFramePx / 2; sx < 600; sx += kFramePx) {
          const int x = static_cast<int>((sx + 0.5) * picture.width / 600);
          const int y = static_cast<int>((sy + 0.5) * picture.height / 200);
          if (button.Contains(x, y)) continue;
          if (picture.at(x, y) != Checker(sx, sy)) {
            char text[120];
            std::snprintf(text, sizeof text, "client (%d,%d), stream (%d,%d): %06x, not %06x", x, y, sx, sy,
                          picture.at(x, y), Checker(sx, sy));
            *problem = text;
            return false;
          }
        }
      return true;
    }, 100ms);
  }

  std::string dir_;
  std::unique_ptr<e2e::Desktop> desktop_;
  e2e::Child program_;
  std::unique_ptr<portal_test::Child> producer_;
  std::unique_ptr<portal_test::PortalDesktop> portal_;
};

// The user grants a monitor: the window shows the stream's top-left 600 x 200, stretched
// nearest-pixel over the client area.
TEST_F(PortalProgram, MirrorsTheSharedMonitor) {
  // Buffers in memfds, as mutter hands them out: the X server reads them where they are.
  ASSERT_NO_FATAL_FAILURE(ShareProducer("orvel-test-program", {"--data", "memfd"}));

  Start();
  const Window w = WaitForWindow("OrvelForm");
  ASSERT_NE(w, 0u) << "no main window; program output:\n" << std::ifstream(dir_ + "/orvel.log").rdbuf();
  std::string problem;
  const bool mirrored = Mirrors(w, &problem);
  desktop_->SaveScreenshot(dir_ + "/screen.ppm");
  EXPECT_TRUE(mirrored) << problem << " (screenshot " << dir_ << "/screen.ppm)";
  std::ifstream log(dir_ + "/backend.txt");
  const std::string asked((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  EXPECT_NE(asked.find("types=1"), std::string::npos) << asked;
  // The dialog belongs to the program's window, named as the portal names an X11 parent.
  char parent[64];
  std::snprintf(parent, sizeof parent, "Start parent_window=x11:%lx ", static_cast<unsigned long>(w));
  EXPECT_NE(asked.find(parent), std::string::npos) << "no \"" << parent << "\" in:\n" << asked;
  // The choice is remembered where the program keeps its state, never beside it.
  EXPECT_TRUE(fs::is_regular_file(dir_ + "/state/orvel/screencast-restore-token"));
  EXPECT_FALSE(fs::exists(dir_ + "/bin/screencast-restore-token"));
}

// A choice that cannot be kept (the program's folder in the state folder is a file) is told
// in one box, and the mirror runs once it is dismissed.
TEST_F(PortalProgram, AChoiceThatCannotBeKeptIsToldInOneBoxAndTheMirrorRuns) {
  ASSERT_NO_FATAL_FAILURE(ShareProducer("orvel-test-unkept"));
  fs::create_directories(dir_ + "/state");
  std::ofstream(dir_ + "/state/orvel") << "not a folder\n";

  Start();
  const Window w = WaitForWindow("OrvelForm");
  ASSERT_NE(w, 0u) << "no main window; program output:\n" << std::ifstream(dir_ + "/orvel.log").rdbuf();
  const Window box = WaitForWindow("orvel");
  ASSERT_NE(box, 0u) << "no box; program output:\n" << std::ifstream(dir_ + "/orvel.log").rdbuf();
  ASSERT_NO_FATAL_FAILURE(DismissBox(box));
  std::string problem;
  EXPECT_TRUE(Mirrors(w, &problem)) << problem;
  EXPECT_TRUE(program_.Running());
  // Once: no second box follows.
  std::this_thread::sleep_for(1s);
  int boxes = 0;
  for (Window other : desktop_->ClientsNamed("orvel")) boxes += desktop_->Viewable(other);
  EXPECT_EQ(boxes, 0) << "another box came";
}

// What the program changes on the portal route, under strace: the videos folder beside it, and
// the restore token's file in its state folder (the folders, a temporary file renamed over the
// token); nothing else, and no socket but the display's and the session bus's. Calls that
// failed changed nothing and are not counted.
TEST_F(PortalProgram, WritesOnlyTheVideosFolderAndTheToken) {
  ASSERT_NO_FATAL_FAILURE(ShareProducer("orvel-test-footprint"));
  const std::string home = dir_ + "/home";  // a cache a library wanted would show as a write
  fs::create_directories(home);
  const char* asan = std::getenv("ASAN_OPTIONS");  // LeakSanitizer cannot run under a tracer
  const std::string trace = dir_ + "/strace.log";
  Start({"strace", "-f", "-qq", "-s", "4096", "-o", trace, "-e", "trace=%file,%network"},
        {"HOME=" + home, "ASAN_OPTIONS=" + std::string(asan ? asan : "") + ":detect_leaks=0"});
  const Window w = WaitForWindow("OrvelForm");
  ASSERT_NE(w, 0u) << "no main window; program output:\n" << std::ifstream(dir_ + "/orvel.log").rdbuf();
  ASSERT_TRUE(e2e::WaitUntil(10s, [&] { return fs::exists(dir_ + "/state/orvel/screencast-restore-token"); }))
      << "no token written";
  desktop_->Close(w);
  const auto code = program_.WaitExit(10s);
  ASSERT_TRUE(code) << "did not end";
  EXPECT_EQ(*code, 0);

  const std::string state = dir_ + "/state", token_folder = state + "/orvel";
  const std::string token = token_folder + "/screencast-restore-token";
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  const std::string bus_path = std::string(bus ? bus : "").substr(std::string("unix:path=").size());
  const std::string display_socket = "/tmp/.X11-unix/X" + desktop_->display_name().substr(1) + "\"";
  std::vector<std::string> unexpected;
  bool made_videos = false, renamed_token = false;
  std::ifstream in(trace);
  for (std::string line; std::getline(in, line);) {
    const size_t start = line.find_first_not_of("0123456789 ");
    const size_t paren = line.find('(', start);
    if (start == std::string::npos || paren == std::string::npos || line.find("resumed>") != std::string::npos) continue;
    const size_t result = line.rfind(" = ");
    if (result != std::string::npos && line.compare(result, 6, " = -1 ") == 0) continue;
    const std::string call = line.substr(start, paren - start);
    const size_t open_quote = line.find('"');
    const std::string path = open_quote == std::string::npos
                                 ? ""
                                 : line.substr(open_quote + 1, line.find('"', open_quote + 1) - open_quote - 1);
    const bool in_token_folder = path.rfind(token_folder + "/", 0) == 0;
    if (call == "open" || call == "openat" || call == "creat") {
      const bool writing = call == "creat" || line.find("O_WRONLY") != std::string::npos ||
                           line.find("O_RDWR") != std::string::npos || line.find("O_CREAT") != std::string::npos;
      if (writing && !in_token_folder) unexpected.push_back(line);
    } else if (call == "mkdir" || call == "mkdirat") {
      made_videos |= path == dir_ + "/bin/ZELVideos";
      if (path != dir_ + "/bin/ZELVideos" && path != state && path != token_folder) unexpected.push_back(line);
    } else if (call.rfind("rename", 0) == 0) {
      renamed_token |= in_token_folder && line.find("\"" + token + "\"") != std::string::npos;
      if (!in_token_folder) unexpected.push_back(line);
    } else if (call.rfind("unlink", 0) == 0 || call.rfind("link", 0) == 0 || call.rfind("symlink", 0) == 0 ||
               call.rfind("chmod", 0) == 0 || call.rfind("fchmodat", 0) == 0 || call.rfind("chown", 0) == 0 ||
               call.rfind("truncate", 0) == 0 || call.rfind("utime", 0) == 0 || call.rfind("mknod", 0) == 0 ||
               call == "rmdir" || call.find("setxattr") != std::string::npos) {
      if (!in_token_folder) unexpected.push_back(line);
    } else if (call == "connect") {
      if (line.find(display_socket) == std::string::npos && line.find("\"" + bus_path + "\"") == std::string::npos)
        unexpected.push_back(line);
    } else if (call == "socket") {
      if (line.find("AF_UNIX") == std::string::npos) unexpected.push_back(line);
    } else if (call == "bind" || call == "listen" || call == "accept" || call == "accept4") {
      unexpected.push_back(line);
    }
  }
  EXPECT_THAT(unexpected, ::testing::IsEmpty()) << "see " << trace;
  EXPECT_TRUE(made_videos) << "the trace has no mkdir of ZELVideos (see " << trace << ")";
  EXPECT_TRUE(renamed_token) << "the token was not renamed into place (see " << trace << ")";
  EXPECT_TRUE(fs::is_empty(home)) << "something was written under HOME";
}

// While the desktop's dialog waits for the user the window keeps out of its way: not always on
// top (the dialog would be under it); once answered it is always on top again.
TEST_F(PortalProgram, NotOnTopWhileTheDialogWaits) {
  portal_test::FakePortal fake({"--node", "1", "--decline", "--start-delay-ms", "2500"}, dir_ + "/backend.txt");
  ASSERT_TRUE(fake.ok()) << "the stand-in portal did not start";
  Start();
  const Window w = WaitForWindow("OrvelForm");
  ASSERT_NE(w, 0u) << "no main window; program output:\n" << std::ifstream(dir_ + "/orvel.log").rdbuf();
  const auto above = [&] {
    const auto state = desktop_->NetWmState(w);
    return std::find(state.begin(), state.end(), "_NET_WM_STATE_ABOVE") != state.end();
  };
  // The dialog is asked for on the first ticks and answered 2.5 s later: the window drops its
  // always-on-top state at once and stays so until the answer.
  ASSERT_TRUE(e2e::WaitUntil(1s, [&] { return !above(); })) << "still always on top while the dialog waits";
  const auto until = e2e::Clock::now() + 1500ms;
  bool again = false;
  while (e2e::Clock::now() < until && !again) {
    again = above();
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_FALSE(again) << "always on top again before the dialog was answered";
  ASSERT_NE(WaitForWindow("orvel"), 0u) << "no box after the answer";
  EXPECT_TRUE(e2e::WaitUntil(5s, above)) << "not always on top again once answered";
}

// A second start restores the remembered choice and no dialog comes: the window stays always
// on top throughout, never stepping aside for a dialog that is not there. The stand-in
// answers the restore in 150 ms, slower than the desktops here (20-40 ms).
TEST_F(PortalProgram, OnTopThroughARestoredStart) {
  portal_test::Child producer(portal_test::ProducerCommand("orvel-test-restored", "BGRx", "checkers-8", 640, 240));
  const auto node = portal_test::FindNode("orvel-test-restored", 10s);
  ASSERT_TRUE(node);
  fs::create_directories(dir_ + "/state/orvel");
  std::ofstream(dir_ + "/state/orvel/screencast-restore-token") << "orvel-fake-token-known\n";
  portal_test::FakePortal fake({"--node", std::to_string(*node), "--known-token", "orvel-fake-token-known",
                                "--restore-delay-ms", "150"},
                               dir_ + "/backend.txt");
  ASSERT_TRUE(fake.ok()) << "the stand-in portal did not start";
  Start();
  const Window w = WaitForWindow("OrvelForm");
  ASSERT_NE(w, 0u) << "no main window; program output:\n" << std::ifstream(dir_ + "/orvel.log").rdbuf();
  const auto above = [&] {
    const auto state = desktop_->NetWmState(w);
    return std::find(state.begin(), state.end(), "_NET_WM_STATE_ABOVE") != state.end();
  };
  const auto restored = [&] {
    std::ifstream log(dir_ + "/backend.txt");
    const std::string asked((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    return asked.find("Start ") != std::string::npos && asked.find(" restored ") != std::string::npos;
  };
  // Looked at every 10 ms until a second after the restored Start was asked for.
  const auto give_up = e2e::Clock::now() + 10s;
  std::optional<e2e::Clock::time_point> asked;
  bool dropped = false;
  while (!dropped && (!asked || e2e::Clock::now() < *asked + 1s) && e2e::Clock::now() < give_up) {
    if (!asked && restored()) asked = e2e::Clock::now();
    dropped = !above();
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(asked) << "the remembered choice was not sent";
  EXPECT_FALSE(dropped) << "the window left the top for a restored start";
}

// A service that takes the connection and never answers holds neither the window nor the
// box: a Wayland socket (a wedged compositor, or PipeWire's socket named by mistake), which
// the screencopy route gives up on after 2.5 s, or the session bus (a stuck bus daemon), which
// the portal route gives up on after 3 s. With no other route the box that no route serves
// comes within a few seconds, the window once it is dismissed. The socket hangs up after 20 s,
// so a program that would wait for ever shows its box only then.
class PortalProgramSilent : public PortalProgram, public ::testing::WithParamInterface<const char*> {};

TEST_P(PortalProgramSilent, GivesTheBoxWithinSeconds) {
  const bool bus = std::string(GetParam()) == "SessionBus";
  e2e::SilentSocket silent(dir_ + (bus ? "/bus-silent" : "/wayland-silent"), 20s);
  ASSERT_TRUE(silent.ok());
  const auto started = e2e::Clock::now();
  Start({}, {bus ? "DBUS_SESSION_BUS_ADDRESS=unix:path=" + silent.path() : "WAYLAND_DISPLAY=" + silent.path()});
  Window box = 0;
  e2e::WaitUntil(25s, [&] {
    for (Window w : desktop_->ClientsNamed("orvel"))
      if (desktop_->Viewable(w)) box = w;
    return box != 0;
  });
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(e2e::Clock::now() - started);
  ASSERT_NE(box, 0u) << "no box; program output:\n" << std::ifstream(dir_ + "/orvel.log").rdbuf();
  EXPECT_LT(waited.count(), 6000) << "the box came only after the socket hung up";
  ASSERT_NO_FATAL_FAILURE(DismissBox(box));
  EXPECT_NE(WaitForWindow("OrvelForm"), 0u) << "no main window once the box was dismissed";
  EXPECT_TRUE(program_.Running());
}

INSTANTIATE_TEST_SUITE_P(Services, PortalProgramSilent, ::testing::Values("Compositor", "SessionBus"),
                         [](const auto& info) { return std::string(info.param); });

// The user cancels the desktop's prompt: one box says so, and the window shows the plain
// background, never a black mirror. The desktop failing is the same to the user: here the
// portal answers CreateSession with a number where the session's path belongs, which once
// was read into a pointer; and a producer whose memfds do not hold its frames (cut to nothing
// after 40 frames, or a page long from the start), which once killed the program (SIGBUS).
class PortalProgramBox : public PortalProgram, public ::testing::WithParamInterface<const char*> {};

TEST_P(PortalProgramBox, GivesTheBoxAndAPlainWindow) {
  const std::string row = GetParam();
  std::unique_ptr<portal_test::FakePortal> fake;
  if (row == "DeclinedPrompt") {
    portal_ = std::make_unique<portal_test::PortalDesktop>(std::vector<std::string>{"--decline"}, dir_ + "/backend.txt");
    ASSERT_TRUE(portal_->ok()) << portal_->problem();
  } else if (row == "ProducerShrinksItsMemory" || row == "ProducerMemoryShort") {
    ASSERT_NO_FATAL_FAILURE(ShareProducer(
        "orvel-test-" + row, {"--data", "memfd", "--fault", row == "ProducerMemoryShort" ? "short" : "shrink-after-40"}));
  } else {
    fake = std::make_unique<portal_test::FakePortal>(
        std::vector<std::string>{"--node", "1", "--misbehave", "session-handle-type"}, dir_ + "/backend.txt");
    ASSERT_TRUE(fake->ok()) << "the stand-in portal did not start";
  }

  Start();
  const Window box = WaitForWindow("orvel");
  ASSERT_NE(box, 0u) << "no box; program output:\n" << std::ifstream(dir_ + "/orvel.log").rdbuf();
  const Window w = WaitForWindow("OrvelForm");
  ASSERT_NE(w, 0u);
  desktop_->SaveScreenshot(dir_ + "/box.ppm");
  ASSERT_NO_FATAL_FAILURE(DismissBox(box));
  ASSERT_TRUE(program_.Running()) << "the program ended with the box";

  std::string problem;
  const bool plain = e2e::WaitUntil(5s, [&] {
    const auto client = desktop_->ClientRect(w);
    if (!client) return false;
    const e2e::Image picture = desktop_->Grab(*client);
    const e2e::Rect button{picture.width - 170, picture.height - 90, 170, 90};
    for (int y = 0; y < picture.height; y += 7)
      for (int x = 0; x < picture.width; x += 7)
        if (!button.Contains(x, y) && picture.at(x, y) != kPlain) {
          problem = "(" + std::to_string(x) + "," + std::to_string(y) + ") is not the plain background";
          return false;
        }
    return true;
  }, 100ms);
  EXPECT_TRUE(plain) << problem;
}

INSTANTIATE_TEST_SUITE_P(Portals, PortalProgramBox,
                         ::testing::Values("DeclinedPrompt", "SessionHandleANumber", "ProducerShrinksItsMemory",
                                           "ProducerMemoryShort"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
