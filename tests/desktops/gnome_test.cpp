// The Linux build on a real GNOME 43 desktop (gnome-shell headless on virtual monitors, its
// ScreenCast portal, XWayland), started as the desktop starts programs and used as a person
// would: the share dialog answered with the pointer, the screen read back through the shell's
// own screenshots. One session serves every scenario; each has its own program folder and
// state folder.
//   orvel_gnome_test --program=PATH   (plus gtest flags)
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "gnome_session.h"
#include "harness/Files.h"
#include "harness/FrameReader.h"
#include "harness/Pattern.h"
#include "harness/Poll.h"

// After gtest: Xlib's macros (None, Bool) would clash with its names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace fs = std::filesystem;
using e2e::Child;
using e2e::ReadFile;
using e2e::GnomeSession;
using e2e::Image;
using e2e::milliseconds;
using e2e::Rect;
using e2e::ShellWindow;

namespace {

std::string g_program;
constexpr const char* kFormTitle = "OrvelForm";
constexpr const char* kBoxTitle = "orvel";  // the application title: the executable's name
constexpr const char* kDialogTitle = "Screen Share";  // xdg-desktop-portal-gnome's
constexpr uint32_t kButtonFace = 0xF0F0F0;

// "Close App" in a client area of that size at 96 dpi, kept at its distance from the
// bottom-right corner.
Rect ButtonIn(int client_width, int client_height) {
  constexpr int kDesignW = 665, kDesignH = 354, kLeft = 508, kTop = 276, kW = 121, kH = 56;
  return {client_width - (kDesignW - kLeft), client_height - (kDesignH - kTop), kW, kH};
}

bool Overlap(const Rect& a, const Rect& b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

int IndexOf(const std::vector<ShellWindow>& stack, const std::string& title) {
  for (size_t i = 0; i < stack.size(); ++i)
    if (stack[i].title == title) return static_cast<int>(i);
  return -1;
}

std::string Describe(const std::vector<ShellWindow>& stack) {
  std::ostringstream s;
  s << "bottom to top:";
  for (const auto& w : stack) {
    s << " [" << w.title << " " << w.frame << (w.focused ? " focused" : "") << (w.above ? " above" : "") << "]";
  }
  return s.str();
}

// Another client's connection to the session's XWayland, closed with it.
class SessionClient {
 public:
  explicit SessionClient(const GnomeSession& session) {
    setenv("XAUTHORITY", session.xauthority().c_str(), 1);
    dpy_ = XOpenDisplay(session.x_display().c_str());
    if (!dpy_) throw std::runtime_error("cannot open XWayland's display " + session.x_display());
  }
  ~SessionClient() {
    if (dpy_) XCloseDisplay(dpy_);
  }
  SessionClient(const SessionClient&) = delete;
  SessionClient& operator=(const SessionClient&) = delete;

 protected:
  Display* dpy_ = nullptr;
};

// An always-on-top X11 window of another client, made as any program makes one.
class OtherWindow : SessionClient {
 public:
  OtherWindow(const GnomeSession& session, const Rect& where, const std::string& name)
      : SessionClient(session) {
    const int screen = DefaultScreen(dpy_);
    window_ = XCreateSimpleWindow(dpy_, RootWindow(dpy_, screen), where.x, where.y, where.width,
                                  where.height, 0, BlackPixel(dpy_, screen), 0x3060C0);
    XStoreName(dpy_, window_, name.c_str());
    XSizeHints hints{};
    hints.flags = USPosition | USSize;
    hints.x = where.x;
    hints.y = where.y;
    hints.width = where.width;
    hints.height = where.height;
    XSetWMNormalHints(dpy_, window_, &hints);
    const Atom above = XInternAtom(dpy_, "_NET_WM_STATE_ABOVE", False);
    XChangeProperty(dpy_, window_, XInternAtom(dpy_, "_NET_WM_STATE", False), XA_ATOM, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&above), 1);
    XMapWindow(dpy_, window_);
    XSync(dpy_, False);
  }

 private:
  Window window_ = 0;
};

// The tests' pattern in an override-redirect X11 window of another client, pixel for pixel
// where it is put (XWayland's windows are not scaled in mutter's default layout mode).
class PatternWindow : SessionClient {
 public:
  PatternWindow(const GnomeSession& session, int x, int y, int generation) : SessionClient(session) {
    const int screen = DefaultScreen(dpy_);
    constexpr int kW = 640, kH = 240;
    const Window root = RootWindow(dpy_, screen);
    const Pixmap pixmap = XCreatePixmap(dpy_, root, kW, kH, DefaultDepth(dpy_, screen));
    Image pattern = e2e::PatternImage(kW, kH, generation);
    XImage* image = XCreateImage(dpy_, DefaultVisual(dpy_, screen), DefaultDepth(dpy_, screen), ZPixmap,
                                 0, reinterpret_cast<char*>(pattern.rgb.data()), kW, kH, 32, 0);
    XPutImage(dpy_, pixmap, DefaultGC(dpy_, screen), image, 0, 0, 0, 0, kW, kH);
    image->data = nullptr;  // the pixels belong to the vector
    XDestroyImage(image);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixmap = pixmap;
    const Window window = XCreateWindow(dpy_, root, x, y, kW, kH, 0, CopyFromParent, InputOutput,
                                        CopyFromParent, CWOverrideRedirect | CWBackPixmap, &attributes);
    XFreePixmap(dpy_, pixmap);
    XMapWindow(dpy_, window);
    XSync(dpy_, False);
  }
};

class GnomeTest : public ::testing::Test {
 protected:
  // Where Corvane.ini puts the window: away from the capture rectangle.
  static constexpr Rect kPlacement{640, 280, 600, 380};

  static void SetUpTestSuite() {
    char tmpl[] = "/tmp/orvel-gnome-e2e.XXXXXX";
    if (!mkdtemp(tmpl)) return;
    suite_dir_ = tmpl;
    chmod(suite_dir_.c_str(), 0755);
    for (int generation : {0, 1}) {
      const std::string path = Background(generation);
      e2e::WritePpm(e2e::PatternImage(GnomeSession::kWidth, GnomeSession::kHeight, generation), path);
      chmod(path.c_str(), 0644);
    }
    try {
      session_ = new GnomeSession(suite_dir_ + "/session", Background(0));
    } catch (const std::exception& e) {
      startup_error_ = e.what();
      kept_ = true;
    }
  }

  static void TearDownTestSuite() {
    delete session_;
    session_ = nullptr;
    if (!kept_) {
      std::error_code ignored;
      fs::remove_all(suite_dir_, ignored);
    }
  }

  static std::string Background(int generation) {
    return suite_dir_ + "/background" + std::to_string(generation) + ".ppm";
  }

  void SetUp() override {
    ASSERT_NE(session_, nullptr) << "no GNOME session: " << startup_error_;
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = suite_dir_ + "/" + info->name();
    bin_ = dir_ + "/bin";
    state_ = dir_ + "/state";
    fs::create_directories(bin_);
    fs::create_directories(state_);
    for (const std::string& d : {dir_, bin_, state_}) {
      ASSERT_EQ(chown(d.c_str(), session_->uid(), session_->gid()), 0);
    }
    ASSERT_TRUE(session_->CloseOverview()) << "the shell's overview stays open";
  }

  void TearDown() override {
    if (HasFailure()) {
      kept_ = true;
      const Image shot = session_ ? session_->Screenshot() : Image{};
      if (shot.width) e2e::WritePpm(shot, dir_ + "/screen-at-failure.ppm");
      if (session_) std::cerr << Describe(session_->Windows()) << "\n";
    }
    program_.KillGroup();
    others_.clear();
    if (HasFailure()) {
      std::cerr << "--- program output ---\n" << ReadFile(dir_ + "/program.log") << "\n--- kept " << dir_ << " ---\n";
    }
    // The next scenario starts from the same still desktop.
    if (session_ && laid_out_) {
      painter_.reset();
      EXPECT_TRUE(session_->ApplyLayout(GnomeSession::OneMonitor())) << "the one monitor's layout did not come back";
    }
    if (session_) {
      session_->Gsettings({"set", "org.gnome.desktop.background", "picture-uri", "file://" + Background(0)});
      session_->EvalString("(Main.panel.show(), 'shown')");
    }
  }

  // The program copied into a folder of the session user's, placed by Corvane.ini, started as
  // the session user with its own state folder.
  void Start() {
    const std::string exe = bin_ + "/orvel";
    fs::copy_file(g_program, exe, fs::copy_options::overwrite_existing);
    chmod(exe.c_str(), 0755);
    std::ofstream(bin_ + "/Corvane.ini", std::ios::binary)
        << "[INFO2]\r\nScreenXPos=" << kPlacement.x << "\r\nScreenYPos=" << kPlacement.y
        << "\r\nScreenWidth=" << kPlacement.width << "\r\nScreenHeight=" << kPlacement.height << "\r\n";
    program_ = Child(session_->AsUser({exe}, dir_ + "/program.log", {"XDG_STATE_HOME=" + state_}));
    started_ = e2e::Clock::now();
  }

  std::optional<ShellWindow> WaitForWindow(const std::string& title, milliseconds within) {
    std::optional<ShellWindow> found;
    e2e::WaitUntil(within, [&] {
      found = session_->WindowTitled(title);
      return found.has_value();
    }, milliseconds(50));
    return found;
  }

  // Waits for the share dialog and checks that a person can read and answer it: nothing
  // stacked over it covers any of it, it lies on the monitor, and its Share button (the
  // accent-blue one in its header) shows in the screenshot. The dialog's frame.
  Rect ExpectDialogFullyVisible() {
    // Mapped first at the origin with no size, then placed: the frame it keeps.
    std::optional<ShellWindow> dialog, previous;
    const bool placed = e2e::WaitUntil(milliseconds(20000), [&] {
      previous = dialog;
      dialog = session_->WindowTitled(kDialogTitle);
      return dialog && previous && dialog->frame.width > 0 && dialog->frame == previous->frame;
    }, milliseconds(100));
    if (!placed) {
      // Whether the program is gone (a crash, a sanitizer's report, a kill) or waits on the desktop.
      const auto code = program_.WaitExit(milliseconds(0));
      ADD_FAILURE() << "no share dialog came within " << e2e::SecondsSince(started_) << " s of the start ("
                    << (code ? "the program ended with " + std::to_string(*code) : std::string("the program runs"))
                    << (dialog ? ", the dialog never held still" : "") << "): " << Describe(session_->Windows());
      return {};
    }
    const auto seen = e2e::Clock::now();
    std::string problem;
    const bool clear = e2e::WaitUntil(milliseconds(1000), [&] {
      const auto stack = session_->Windows();
      const int at = IndexOf(stack, kDialogTitle);
      if (at < 0) return problem = "the dialog went", false;
      for (size_t i = at + 1; i < stack.size(); ++i) {
        if (Overlap(stack[i].frame, stack[at].frame)) return problem = "covered: " + Describe(stack), false;
      }
      return true;
    }, milliseconds(50));
    EXPECT_TRUE(clear) << "the dialog stayed covered " << e2e::SecondsSince(seen) << " s: " << problem;
    const Rect frame = dialog->frame;
    EXPECT_GE(frame.x, monitor_.x);
    EXPECT_GE(frame.y, monitor_.y + top_bar_);
    EXPECT_LE(frame.x + frame.width, monitor_.x + monitor_.width);
    EXPECT_LE(frame.y + frame.height, monitor_.y + monitor_.height);
    // The desktop asks which monitor: a click on one lets Share be clicked.
    const Rect monitor = FindMonitorRow(frame, monitor_row_);
    EXPECT_GT(monitor.width, 0) << "no monitor to choose in the dialog at " << frame;
    if (monitor.width > 0) session_->Click(monitor.x + monitor.width / 2, monitor.y + monitor.height / 2);
    share_ = FindShareButton(frame);
    if (share_.width == 0) e2e::WritePpm(session_->Screenshot(), dir_ + "/dialog.ppm");
    EXPECT_GT(share_.width, 20) << "no Share button shows in the dialog's header at " << frame;
    return frame;
  }

  // A monitor's row in the dialog's list: the index-th band of rows below the header that are
  // mostly pure white (the dialog's own background is a shade darker, the rows' separators too).
  Rect FindMonitorRow(const Rect& dialog, int index) {
    Rect found;
    e2e::WaitUntil(milliseconds(5000), [&] {
      const Image shot = session_->Screenshot();
      if (!shot.width) return false;
      int top = -1, bottom = -1, band = 0;
      for (int y = std::max(dialog.y + 60, 0); y < std::min(dialog.y + dialog.height, shot.height); ++y) {
        int white = 0;
        for (int x = std::max(dialog.x, 0); x < std::min(dialog.x + dialog.width, shot.width); ++x) {
          white += shot.at(x, y) == 0xFFFFFFu;
        }
        const bool row = white * 10 > dialog.width * 6;
        if (row && top < 0) top = y;
        if (row) bottom = y;
        if (!row && top >= 0) {
          if (band++ == index) break;
          top = bottom = -1;
        }
      }
      if (top < 0 || bottom - top < 20) return false;
      found = {dialog.x + dialog.width / 4, top, dialog.width / 2, bottom - top + 1};
      return true;
    }, milliseconds(150));
    return found;
  }

  std::string TokenPath() const { return state_ + "/orvel/screencast-restore-token"; }

  // Once Share is clicked: the mirror, then Close App, exit code 0.
  void MirrorThenClose() {
    ASSERT_TRUE(WaitForWindow(kFormTitle, milliseconds(5000)));
    ExpectMirror(0, milliseconds(5000));
    ClickCloseApp();
    const auto code = program_.WaitExit(milliseconds(5000));
    ASSERT_TRUE(code.has_value()) << "still running after Close App";
    EXPECT_EQ(*code, 0);
  }

  // The accent-blue button in the dialog's header (Adwaita's #3584e4), from the screenshot:
  // a solid block of that colour at the header's right end, in the same place in two
  // screenshots in a row.
  Rect FindShareButton(const Rect& dialog) {
    Rect found, previous;
    e2e::WaitUntil(milliseconds(5000), [&] {
      previous = found;
      found = {};
      const Image shot = session_->Screenshot();
      if (!shot.width) return false;
      int left = shot.width, right = -1, top = shot.height, bottom = -1, count = 0;
      for (int y = std::max(dialog.y, 0); y < std::min(dialog.y + 50, shot.height); ++y) {
        for (int x = std::max(dialog.x, 0); x < std::min(dialog.x + dialog.width, shot.width); ++x) {
          const uint32_t p = shot.at(x, y);
          const int r = p >> 16, g = (p >> 8) & 255, b = p & 255;
          if (std::abs(r - 0x35) < 8 && std::abs(g - 0x84) < 8 && std::abs(b - 0xe4) < 8) {
            left = std::min(left, x), right = std::max(right, x);
            top = std::min(top, y), bottom = std::max(bottom, y);
            ++count;
          }
        }
      }
      if (right < 0) return false;
      found = {left, top, right - left + 1, bottom - top + 1};
      // At the header's right end: before the dialog has laid itself out it may show elsewhere.
      const bool at_end = found.x + found.width >= dialog.x + dialog.width - 16;
      if (found.width <= 20 || found.height <= 15 || count * 2 <= found.width * found.height || !at_end) found = {};
      return found.width > 0 && found == previous;
    }, milliseconds(150));
    return found;
  }

  // Clicks Share until the dialog goes, three times at most: a click that lands while the
  // dialog is still settling in is lost, and a person clicks again.
  void ClickShare() {
    ASSERT_GT(share_.width, 0);
    for (int attempt = 0; attempt < 3; ++attempt) {
      ASSERT_TRUE(session_->Click(share_.x + share_.width / 2, share_.y + share_.height / 2));
      if (e2e::WaitUntil(milliseconds(2000), [&] { return !session_->WindowTitled(kDialogTitle); },
                         milliseconds(100))) {
        return;
      }
    }
    e2e::WritePpm(session_->Screenshot(), dir_ + "/share-unanswered.ppm");
    ADD_FAILURE() << "three clicks on Share at " << share_ << " did not answer the dialog";
  }

  // Polls until the client area is a nearest-pixel stretch of the screen's 600 x 200 corner,
  // in the desktop's own screenshot, where the pattern shows (the top bar hidden) and each of
  // its pixels names the source pixel it came from.
  void ExpectMirror(int generation, milliseconds within) {
    std::string problem = "no screenshot";
    Image shown, shot;
    const bool ok = e2e::WaitUntil(within, [&] {
      const auto form = session_->WindowTitled(kFormTitle);
      shot = session_->Screenshot();
      if (!form || !shot.width) return false;
      problem = e2e::CheckMirror(Crop(shot, {monitor_.x, monitor_.y, 600, 200}), {600, 200, {}, generation});
      if (!problem.empty()) {
        problem = "the screen itself does not show the pattern: " + problem;
        return false;
      }
      shown = Crop(shot, form->client);
      problem = e2e::CheckMirror(shown, {600, 200, {ButtonIn(shown.width, shown.height)}, generation});
      return problem.empty();
    }, milliseconds(60));
    if (!ok) e2e::WritePpm(shot, dir_ + "/mirror-screen.ppm");
    EXPECT_TRUE(ok) << "the window is no mirror of the screen (pattern generation " << generation
                    << "): " << problem;
  }

  // Within 1.5 s the window is stacked over `other` again, and the focus is still with
  // `focused` (where the user put it).
  void ExpectBackOnTop(const std::string& other, const std::string& focused, const std::string& why) {
    const auto start = e2e::Clock::now();
    std::vector<ShellWindow> stack;
    const bool on_top = e2e::WaitUntil(milliseconds(1500), [&] {
      stack = session_->Windows();
      const int own = IndexOf(stack, kFormTitle), over = IndexOf(stack, other);
      return own >= 0 && over >= 0 && own > over;
    }, milliseconds(50));
    EXPECT_TRUE(on_top) << "not back on top within 1.5 s " << why << ": " << Describe(stack);
    if (on_top) std::cerr << "back on top " << why << " after " << e2e::SecondsSince(start) << " s\n";
    std::string now;
    for (const auto& w : stack)
      if (w.focused) now = w.title;
    EXPECT_EQ(now, focused) << "the focus moved " << why << ": " << Describe(stack);
  }

  std::string Focused() const {
    for (const auto& w : session_->Windows())
      if (w.focused) return w.title;
    return "";
  }

  void ClickCloseApp() {
    const auto form = session_->WindowTitled(kFormTitle);
    ASSERT_TRUE(form);
    const Rect b = ButtonIn(form->client.width, form->client.height);
    ASSERT_TRUE(session_->Click(form->client.x + b.x + b.width / 2, form->client.y + b.y + b.height / 2));
  }

  static inline GnomeSession* session_ = nullptr;
  static inline std::string suite_dir_, startup_error_;
  static inline bool kept_ = false;
  std::string dir_, bin_, state_;
  Child program_;
  Rect share_;
  // The primary monitor the scenario runs on, its top bar's height, and its row in the dialog.
  Rect monitor_{0, 0, GnomeSession::kWidth, GnomeSession::kHeight};
  int top_bar_ = GnomeSession::kTopBarHeight;
  int monitor_row_ = 0;
  bool laid_out_ = false;  // the scenario laid out monitors of its own
  std::unique_ptr<PatternWindow> painter_;
  e2e::Clock::time_point started_;
  std::vector<std::unique_ptr<OtherWindow>> others_;
};

// A new user's first start: the share dialog is fully visible over the window and answered
// with a click; the window then mirrors the screen, follows it, sits where Corvane.ini says,
// comes back on top of always-on-top windows opened or clicked over it without taking the
// focus, and "Close App" ends it with exit code 0.
TEST_F(GnomeTest, SharedByAClickMirrorsStaysOnTopAndCloses) {
  // The top bar would cover the pattern's first rows: hidden while the mirror is compared.
  ASSERT_TRUE(session_->EvalString("(Main.panel.hide(), 'hidden')"));
  Start();
  ExpectDialogFullyVisible();
  ClickShare();
  ASSERT_TRUE(WaitForWindow(kFormTitle, milliseconds(5000)));
  ExpectMirror(0, milliseconds(5000));

  // The screen changes: the mirror follows within a few ticks.
  ASSERT_TRUE(session_->Gsettings({"set", "org.gnome.desktop.background", "picture-uri", "file://" + Background(1)}));
  ExpectMirror(1, milliseconds(3000));

  const auto form = session_->WindowTitled(kFormTitle);
  ASSERT_TRUE(form);
  EXPECT_EQ(form->frame, kPlacement) << "not where Corvane.ini puts it";
  EXPECT_TRUE(form->above) << "not always on top once shared";

  // Another always-on-top window opens over it, half outside it.
  const Rect over{kPlacement.x - 150, kPlacement.y + 40, 400, 200};
  others_.push_back(std::make_unique<OtherWindow>(*session_, over, "OrvelTestAbove"));
  ASSERT_TRUE(WaitForWindow("OrvelTestAbove", milliseconds(5000)));
  const std::string focused = Focused();  // the desktop's choice for a window nobody clicked
  ExpectBackOnTop("OrvelTestAbove", focused, "after another always-on-top window opened over it");

  // The user clicks that window where it shows: the desktop raises and focuses it.
  ASSERT_TRUE(session_->Click(over.x + 60, over.y + 100));
  EXPECT_TRUE(e2e::WaitUntil(milliseconds(2000), [&] {
    const auto w = session_->WindowTitled("OrvelTestAbove");
    return w && w->focused;
  })) << "the click did not focus the other window";
  ExpectBackOnTop("OrvelTestAbove", "OrvelTestAbove", "after the other window was clicked over it");

  ClickCloseApp();
  const auto code = program_.WaitExit(milliseconds(5000));
  ASSERT_TRUE(code.has_value()) << "still running after Close App";
  EXPECT_EQ(*code, 0);
}

// Two monitors, the primary at scale 2 on the right of the other: the dialog comes on the
// primary, the window shows the primary's own 600 x 200 pixels and sits where Corvane.ini says
// from that primary's corner, and "Close App" ends it with exit code 0.
TEST_F(GnomeTest, TwoMonitorsThePrimaryScaledAndOffTheOrigin) {
  laid_out_ = true;
  ASSERT_TRUE(session_->ApplyLayout(
      {{"Meta-0", "1280x800@60.000", 0, 0, 1, false},
       {"Meta-1", "2560x1600@60.000", GnomeSession::kWidth, 0, 2, true}}))
      << "the two monitors' layout did not come: the primary is at " << session_->PrimaryMonitor();
  monitor_ = session_->PrimaryMonitor();
  top_bar_ = 2 * GnomeSession::kTopBarHeight;
  monitor_row_ = 1;  // the dialog lists the monitors in the shell's order: Meta-0, Meta-1
  ASSERT_TRUE(session_->EvalString("(Main.panel.hide(), 'hidden')"));
  // Another generation than the other monitor's wallpaper shows, so the two cannot be confused.
  painter_ = std::make_unique<PatternWindow>(*session_, monitor_.x, monitor_.y, 1);
  Start();
  ExpectDialogFullyVisible();
  ClickShare();
  ASSERT_TRUE(WaitForWindow(kFormTitle, milliseconds(5000)));
  ExpectMirror(1, milliseconds(5000));
  const auto form = session_->WindowTitled(kFormTitle);
  ASSERT_TRUE(form);
  EXPECT_EQ(form->frame, (Rect{monitor_.x + kPlacement.x, monitor_.y + kPlacement.y, kPlacement.width,
                               kPlacement.height}))
      << "not where Corvane.ini puts it from the primary's corner " << monitor_;
  ClickCloseApp();
  const auto code = program_.WaitExit(milliseconds(5000));
  ASSERT_TRUE(code.has_value()) << "still running after Close App";
  EXPECT_EQ(*code, 0);
}

// While the corner shows a new picture every 40 ms (an X11 window at the origin), the window
// shows every one of them: the stream's frames are drawn at the tick's own pace. Counted from
// the window's pixels, at four phases of the painter against the program's tick; the bound
// leaves room for a loaded machine, bench/wayland.md's figures hold the real target (24.5).
TEST_F(GnomeTest, ShowsEveryPictureOfACornerChangingEvery40Ms) {
  constexpr double kAtLeastPerSecond = 22;
  ASSERT_TRUE(session_->EvalString("(Main.panel.hide(), 'hidden')"));
  Start();
  ExpectDialogFullyVisible();
  ClickShare();
  ASSERT_TRUE(WaitForWindow(kFormTitle, milliseconds(5000)));
  const std::string paint_tool = e2e::CopyForSessionUser(X11_PAINT_TOOL, dir_ + "/tools");
  const std::string reader_tool = e2e::CopyForSessionUser(READER_TOOL, dir_ + "/tools");
  Child painter(session_->AsUser({paint_tool, "640", "240", "40"}, dir_ + "/paint.log"));
  for (int phase = 0; phase < 4; ++phase) {
    if (phase > 0) kill(painter.pid(), SIGUSR2);  // 3/7 of an interval later from now on
    const std::string log = dir_ + "/frames" + std::to_string(phase) + ".log";
    ASSERT_EQ(e2e::RunToCompletion(session_->AsUser(e2e::FrameReaderArgs(reader_tool, kFormTitle, 5), log),
                                   milliseconds(40000)),
              0) << ReadFile(log);
    const std::string line = ReadFile(log);
    const auto per_second = e2e::PicturesPerSecond(line);
    ASSERT_TRUE(per_second) << line;
    std::cerr << "phase " << phase << ": " << line;
    EXPECT_GE(*per_second, kAtLeastPerSecond) << "phase " << phase << ": " << line;
  }
  painter.KillGroup();
}

// The user cancels the dialog: one box says why, and once it is dismissed the window shows
// a plain background, tick after tick.
TEST_F(GnomeTest, DeclinedGivesTheBoxAndAPlainWindow) {
  Start();
  const Rect dialog = ExpectDialogFullyVisible();
  // Cancel: the header's other button, at its left end.
  for (int attempt = 0; attempt < 3 && session_->WindowTitled(kDialogTitle); ++attempt) {
    ASSERT_TRUE(session_->Click(dialog.x + 45, dialog.y + 23));
    e2e::WaitUntil(milliseconds(2000), [&] { return !session_->WindowTitled(kDialogTitle); }, milliseconds(100));
  }
  const auto box = WaitForWindow(kBoxTitle, milliseconds(5000));
  ASSERT_TRUE(box) << "no box after Cancel: " << Describe(session_->Windows());
  EXPECT_TRUE(e2e::WaitUntil(milliseconds(3000), [&] {
    const auto b = session_->WindowTitled(kBoxTitle);
    return !b || b->focused;
  })) << "the box does not have the focus";
  // OK, at the box's bottom-right corner, as the box lays it out.
  EXPECT_TRUE(e2e::WaitUntil(milliseconds(6000), [&] {
    const auto b = session_->WindowTitled(kBoxTitle);
    if (!b) return true;
    session_->Click(b->frame.x + b->frame.width - 56, b->frame.y + b->frame.height - 26);
    return e2e::WaitUntil(milliseconds(1000), [&] { return !session_->WindowTitled(kBoxTitle); });
  }, milliseconds(100))) << "the box did not go";

  // Four screenshots in a row: each look costs the shell up to a second on two loaded cores
  // under the sanitizers, so the deadline is for the looks, not a count of them in a time.
  int plain_shots = 0;
  std::string problem;
  const auto until = e2e::Clock::now() + milliseconds(15000);
  while (e2e::Clock::now() < until && plain_shots < 4) {
    const auto form = session_->WindowTitled(kFormTitle);
    const Image shot = session_->Screenshot();
    if (!form || !shot.width) continue;
    const Image shown = Crop(shot, form->client);
    const Rect button = ButtonIn(shown.width, shown.height);
    problem.clear();
    for (int y = 0; y < shown.height && problem.empty(); ++y) {
      for (int x = 0; x < shown.width && problem.empty(); ++x) {
        if (!button.Contains(x, y) && shown.at(x, y) != kButtonFace) {
          std::ostringstream s;
          s << "pixel (" << x << "," << y << ") is #" << std::hex << shown.at(x, y);
          problem = s.str();
        }
      }
    }
    if (problem.empty()) {
      ++plain_shots;
    } else if (plain_shots > 0) {
      break;  // plain once, then not: a fault
    }
  }
  EXPECT_GE(plain_shots, 4) << "the window is not plain (" << plain_shots << " plain screenshots in a row): "
                            << problem;
  EXPECT_TRUE(program_.Running());
}

// The choice is remembered: the second start mirrors at once, and no dialog comes.
TEST_F(GnomeTest, SecondStartMirrorsWithoutTheDialog) {
  ASSERT_TRUE(session_->EvalString("(Main.panel.hide(), 'hidden')"));
  Start();
  ExpectDialogFullyVisible();
  ClickShare();
  MirrorThenClose();
  const std::string token = ReadFile(TokenPath());
  ASSERT_FALSE(token.empty()) << "no token kept in " << TokenPath();

  Start();
  bool dialog = false;
  std::string problem;
  const bool mirrored = e2e::WaitUntil(milliseconds(8000), [&] {
    dialog = dialog || session_->WindowTitled(kDialogTitle).has_value();
    const auto form = session_->WindowTitled(kFormTitle);
    const Image shot = session_->Screenshot();
    if (!form || !shot.width) return false;
    const Image shown = Crop(shot, form->client);
    problem = e2e::CheckMirror(shown, {600, 200, {ButtonIn(shown.width, shown.height)}, 0});
    return problem.empty();
  }, milliseconds(60));
  EXPECT_TRUE(mirrored) << "the second start does not mirror: " << problem;
  EXPECT_FALSE(dialog) << "the dialog came again at the second start";
  EXPECT_FALSE(ReadFile(TokenPath()).empty()) << "the token was not kept";
}

// A token the desktop does not know (stale, from another session, or made up) is dropped and
// the dialog comes again, rather than an error; the new choice's token replaces it.
TEST_F(GnomeTest, RefusedTokenBringsTheDialogBack) {
  ASSERT_TRUE(session_->EvalString("(Main.panel.hide(), 'hidden')"));
  const std::string stale = "3f2c8a1e-7b4d-4c9e-a6f0-5d1b2e8c9a70";
  fs::create_directories(state_ + "/orvel");
  std::ofstream(TokenPath()) << stale;
  for (const std::string& p : {state_ + "/orvel", TokenPath()}) {
    ASSERT_EQ(chown(p.c_str(), session_->uid(), session_->gid()), 0);
  }
  chmod((state_ + "/orvel").c_str(), 0700);
  chmod(TokenPath().c_str(), 0600);
  Start();
  ExpectDialogFullyVisible();
  ClickShare();
  MirrorThenClose();
  const std::string token = ReadFile(TokenPath());
  EXPECT_FALSE(token.empty()) << "no new token kept";
  EXPECT_NE(token, stale) << "the refused token was kept";
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--program=", 0) == 0) g_program = arg.substr(10);
  }
  if (g_program.empty()) {
    std::cerr << "usage: orvel_gnome_test --program=PATH\n";
    return 2;
  }
  e2e::InstallTeardownSignalHandlers();
  return RUN_ALL_TESTS();
}
