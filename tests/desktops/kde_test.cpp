// The Linux build on a real KDE Plasma 5.27 desktop (KWin's virtual backend with XWayland,
// xdg-desktop-portal-kde), started as the session starts programs, looked at from outside:
// KWin's own window list and screenshots, a person's pointer and keys through fake input.
// KWin's virtual backend produces no screencast frame without a DRM device, so the rows here
// check all but the picture; the picture row runs only when a control consumer on the same
// stream gets frames, and says why it skips otherwise.
//   orvel_kde_test --program=PATH   (plus gtest flags)
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "harness/Files.h"
#include "harness/KdeSession.h"
#include "harness/Pattern.h"
#include "harness/Poll.h"

// After gtest and the harness: Xlib's macros (None, Bool) would break them.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace fs = std::filesystem;
using e2e::Child;
using e2e::ReadFile;
using e2e::Image;
using e2e::KdeSession;
using e2e::KWinWindow;
using e2e::milliseconds;
using e2e::Rect;

namespace {

std::string g_program;

constexpr const char* kAppTitle = "orvel";  // the message boxes' caption
constexpr const char* kFormTitle = "OrvelForm";
constexpr const char* kPortalClass = "org.freedesktop.impl.portal.desktop.kde";
constexpr const char* kStreamName = "Orvel screen mirror";
constexpr int kReturnKey = 28;  // evdev KEY_ENTER
constexpr uint32_t kBtnFace = 0xF0F0F0;
constexpr const char* kOther = "Other always on top";
constexpr const char* kControlName = "orvel-control";

// "Close App" in a client area of that size at 96 dpi, at its distance from the corner.
Rect ButtonIn(int client_width, int client_height) {
  constexpr int kDesignW = 665, kDesignH = 354, kLeft = 508, kTop = 276, kW = 121, kH = 56;
  return {client_width - (kDesignW - kLeft), client_height - (kDesignH - kTop), kW, kH};
}

bool Intersect(const Rect& a, const Rect& b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

std::string Describe(const std::vector<KWinWindow>& windows) {
  std::ostringstream s;
  for (const auto& w : windows) {
    s << "  [" << w.stacking << "] \"" << w.caption << "\" (" << w.resource_class << ") " << w.frame
      << (w.keep_above ? " above" : "") << (w.active ? " active" : "") << "\n";
  }
  return s.str();
}

// What PipeWire says of the program's stream.
struct StreamState {
  bool found = false;
  std::string node_state, format, size;
  std::string link_state;  // of the link into it, "" when none
  int producer = -1;       // the node feeding it
};

class KdeTest : public ::testing::Test {
 protected:
  // Where Corvane.ini puts the window's frame: clear of the capture rectangle.
  static constexpr Rect kPlacement{660, 40, 560, 300};

  void SetUp() override {
    char tmpl[] = "/tmp/orvel-kde-e2e.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    bin_ = dir_ + "/bin";
    fs::create_directories(bin_);
    const std::string tools = dir_ + "/tools";
    paint_tool_ = e2e::CopyForSessionUser(PAINT_TOOL, tools);
    control_tool_ = e2e::CopyForSessionUser(CONTROL_TOOL, tools);
    stream_state_tool_ = e2e::CopyForSessionUser(STREAM_STATE_TOOL, tools);
    session_ = std::make_unique<KdeSession>(
        dir_, e2e::KdeTools{e2e::CopyForSessionUser(INPUT_TOOL, tools), e2e::CopyForSessionUser(SHOT_TOOL, tools)});
  }

  void TearDown() override {
    if (HasFailure()) SaveScreenshot("failure");  // while the program still shows what failed
    program_.KillGroup();
    if (x_) XCloseDisplay(x_);
    x_ = nullptr;
    const std::string logs = session_ ? session_->user().log_dir() : "";
    if (session_) session_->Shutdown();
    if (HasFailure()) {
      std::cerr << "--- program output ---\n" << ReadFile(dir_ + "/program.log")
                << "\n--- kept " << dir_ << " (logs in " << logs << ") ---\n";
    } else {
      std::error_code ignored;
      fs::remove_all(dir_, ignored);
    }
  }

  // The program copied into a folder of the session user's (it makes ZELVideos beside itself),
  // placed by Corvane.ini, started as the session starts programs.
  void Start() {
    const std::string exe = bin_ + "/orvel";
    fs::copy_file(g_program, exe, fs::copy_options::overwrite_existing);
    std::ofstream(bin_ + "/Corvane.ini", std::ios::binary)
        << "[INFO2]\r\nScreenXPos=" << kPlacement.x << "\r\nScreenYPos=" << kPlacement.y
        << "\r\nScreenWidth=" << kPlacement.width << "\r\nScreenHeight=" << kPlacement.height << "\r\n";
    ASSERT_EQ(chown(bin_.c_str(), session_->user().uid(), session_->user().gid()), 0);
    chmod(exe.c_str(), 0755);
    program_ = Child(session_->user().AsUser({exe}, dir_ + "/program.log"));
  }

  std::vector<KWinWindow> Windows() {
    auto windows = session_->Windows();
    if (!windows) ADD_FAILURE() << "KWin's script did not report its windows";
    return windows.value_or(std::vector<KWinWindow>{});
  }

  // Polls KWin's windows until done(windows) or the deadline; the last list seen.
  template <class Done>
  std::vector<KWinWindow> WaitForWindows(milliseconds timeout, Done&& done, bool* ok = nullptr) {
    std::vector<KWinWindow> windows;
    const bool met = e2e::WaitUntil(timeout, [&] {
      auto got = session_->Windows();
      if (!got) return false;
      windows = *got;
      return done(windows);
    }, milliseconds(50));
    if (ok) *ok = met;
    return windows;
  }

  static const KWinWindow* Dialog(const std::vector<KWinWindow>& windows) {
    for (const auto& w : windows) {
      if (w.resource_class == kPortalClass && !w.caption.empty()) return &w;
    }
    return nullptr;
  }

  void SaveScreenshot(const std::string& name) {
    if (!session_) return;
    const Image shot = session_->Screenshot();
    if (shot.width > 0) e2e::WritePpm(shot, dir_ + "/" + name + ".ppm");
  }

  // The share dialog once it is up; fails when it does not come.
  KWinWindow WaitForDialog() {
    bool ok = false;
    auto windows = WaitForWindows(milliseconds(15000), [](auto& ws) { return Dialog(ws) != nullptr; }, &ok);
    if (!ok) {
      // Whether the program is gone (a crash, a sanitizer's report, a kill) or waits on the desktop.
      const auto code = program_.WaitExit(milliseconds(0));
      ADD_FAILURE() << "no share dialog ("
                    << (code ? "the program ended with " + std::to_string(*code) : std::string("the program runs"))
                    << "); windows:\n" << Describe(windows);
      return {};
    }
    return *Dialog(windows);
  }

  // No window stacked above the dialog covers any of it.
  void ExpectFullyVisible(const std::string& dialog_caption) {
    const auto windows = Windows();
    const KWinWindow* dialog = e2e::FindWindow(windows, dialog_caption);
    ASSERT_NE(dialog, nullptr) << "the dialog went; windows:\n" << Describe(windows);
    for (const auto& w : windows) {
      EXPECT_FALSE(w.stacking > dialog->stacking && Intersect(w.frame, dialog->frame))
          << "\"" << w.caption << "\" at " << w.frame << " covers the dialog at " << dialog->frame
          << "; windows:\n" << Describe(windows);
    }
  }

  // A person's answer: the monitor, then Share; or Cancel. Places measured on the dialog's
  // frame (xdg-desktop-portal-kde 5.27, Breeze, 96 dpi); its first card is "New Virtual
  // Output", the second the session's one monitor.
  void AnswerDialog(const KWinWindow& dialog, bool share) {
    const Rect f = dialog.frame;
    if (share) {
      ASSERT_TRUE(session_->Click(f.x + f.width / 2 + 128, f.y + 238));  // the monitor's card
      ASSERT_TRUE(session_->Click(f.x + f.width - 143, f.y + f.height - 29));  // Share
    } else {
      ASSERT_TRUE(session_->Click(f.x + f.width - 55, f.y + f.height - 29));  // Cancel
    }
    bool gone = false;
    const auto windows = WaitForWindows(milliseconds(5000), [](auto& ws) { return Dialog(ws) == nullptr; }, &gone);
    ASSERT_TRUE(gone) << "the dialog did not go after " << (share ? "Share" : "Cancel")
                      << "; windows:\n" << Describe(windows);
  }

  // The program's window as KWin has it, once it is placed.
  KWinWindow WaitForForm() {
    bool ok = false;
    auto windows = WaitForWindows(milliseconds(10000), [](auto& ws) {
      return e2e::FindWindow(ws, kFormTitle) != nullptr;
    }, &ok);
    if (!ok) {
      ADD_FAILURE() << "no window titled " << kFormTitle << "; windows:\n" << Describe(windows);
      return {};
    }
    return *e2e::FindWindow(windows, kFormTitle);
  }

  // What PipeWire says of the consumer node of that name (the program's by default).
  StreamState Stream(const std::string& name = kStreamName) {
    StreamState s;
    std::optional<int> code;
    const std::string dump = session_->user().Run({"sh", "-c", std::string("pw-dump | python3 ") +
                                                   stream_state_tool_ + " '" + name + "'"},
                                                  &code);
    std::istringstream lines(dump);
    for (std::string line; std::getline(lines, line);) {
      std::istringstream f(line);
      std::string kind, id;
      f >> kind >> id;
      if (kind == "node") {
        s.found = true;
        f >> s.node_state >> s.format >> s.size;
      } else if (kind == "link") {
        f >> s.link_state >> s.producer;
      }
    }
    return s;
  }

  // Negotiated in one of the consumer's formats and linked to KWin's stream.
  void ExpectStreamLinked() {
    StreamState s;
    const bool ok = e2e::WaitUntil(milliseconds(8000), [&] {
      s = Stream();
      return s.found && s.link_state == "active" && s.format != "-";
    }, milliseconds(200));
    EXPECT_TRUE(ok) << "the program's stream: " << (s.found ? "node " + s.node_state : "no node")
                    << ", format " << s.format << ", link " << (s.link_state.empty() ? "none" : s.link_state);
    static const char* kOurs[] = {"BGRx", "BGRA", "RGBx", "RGBA", "xRGB", "ARGB", "xBGR", "ABGR"};
    bool ours = false;
    for (const char* f : kOurs) ours = ours || s.format == f;
    EXPECT_TRUE(ours) << "negotiated format " << s.format;
    stream_ = s;
  }

  // An X connection to XWayland as the session user (it admits only its own user's clients).
  Display* X() {
    if (x_) return x_;
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    if (setegid(session_->user().gid()) != 0 || seteuid(session_->user().uid()) != 0) return nullptr;
    x_ = XOpenDisplay(session_->x_display().c_str());
    if (seteuid(uid) != 0 || setegid(gid) != 0) std::abort();
    return x_;
  }

  // The client area of an X11 window in layout coordinates.
  Rect ClientRect(unsigned long window) {
    Display* d = X();
    if (!d) return {};
    Window root, child;
    int x, y;
    unsigned w, h, border, depth;
    if (!XGetGeometry(d, window, &root, &x, &y, &w, &h, &border, &depth)) return {};
    XTranslateCoordinates(d, window, root, 0, 0, &x, &y, &child);
    return {x, y, static_cast<int>(w), static_cast<int>(h)};
  }

  // Another program's always-on-top window (_NET_WM_STATE_ABOVE before it is mapped).
  Window OpenAboveWindow(const Rect& where, const std::string& name) {
    Display* d = X();
    if (!d) return 0;
    const int screen = DefaultScreen(d);
    Window w = XCreateSimpleWindow(d, RootWindow(d, screen), where.x, where.y, where.width,
                                   where.height, 0, BlackPixel(d, screen), 0x3070c0);
    XStoreName(d, w, name.c_str());
    XSizeHints hints{};
    hints.flags = USPosition | USSize;
    hints.x = where.x;
    hints.y = where.y;
    hints.width = where.width;
    hints.height = where.height;
    XSetWMNormalHints(d, w, &hints);
    const Atom above = XInternAtom(d, "_NET_WM_STATE_ABOVE", False);
    XChangeProperty(d, w, XInternAtom(d, "_NET_WM_STATE", False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&above), 1);
    XMapWindow(d, w);
    XSync(d, False);
    return w;
  }

  // A new user's first start answered with Share: the program's window once the stream is linked.
  KWinWindow ShareScreen() {
    Start();
    const KWinWindow dialog = WaitForDialog();
    if (dialog.caption.empty()) return {};
    AnswerDialog(dialog, true);
    ExpectStreamLinked();
    return WaitForForm();
  }

  // The program's own state file of the restore token.
  std::string TokenPath() const {
    return session_->user().home() + "/.local/state/orvel/screencast-restore-token";
  }

  void WriteToken(const std::string& token) {
    const fs::path path = TokenPath();
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << token;
    for (fs::path p = path; p != fs::path(session_->user().home()); p = p.parent_path()) {
      ASSERT_EQ(chown(p.c_str(), session_->user().uid(), session_->user().gid()), 0);
    }
  }

  // Over the bottom-right part of the program's window, "Close App" included.
  static Rect OverlapOf(const KWinWindow& form) {
    return {form.frame.x + 200, form.frame.y + 100, 400, 300};
  }

  void ClickCloseApp(const KWinWindow& form) {
    const Rect client = ClientRect(form.x11_id);
    ASSERT_GT(client.width, 0);
    const Rect button = ButtonIn(client.width, client.height);
    ASSERT_TRUE(session_->Click(client.x + button.x + button.width / 2,
                                client.y + button.y + button.height / 2));
  }

  // The program's window is back above the other within 1.5 s of `since` (when the other was
  // opened or clicked), and the active window stays the other one.
  void ExpectBackOnTop(const char* after, std::chrono::system_clock::time_point since) {
    const std::string other = kOther;
    // Timed by when KWin listed the windows, not by when the list came back.
    std::chrono::system_clock::time_point sampled = since;
    std::vector<KWinWindow> windows;
    const bool ok = e2e::WaitUntil(milliseconds(3000), [&] {
      auto got = session_->Windows(&sampled);
      if (!got) return false;
      windows = *got;
      const KWinWindow* form = e2e::FindWindow(windows, kFormTitle);
      const KWinWindow* them = e2e::FindWindow(windows, other);
      return form && them && form->stacking > them->stacking;
    }, milliseconds(50));
    const double took = std::chrono::duration<double>(sampled - since).count();
    if (ok) std::cout << "back on top " << took << " s after " << after << "\n";
    EXPECT_TRUE(ok && took <= 1.5) << "after " << after << ", the program's window "
                                   << (ok ? "came back on top only after " + std::to_string(took) + " s"
                                          : std::string("stayed below"))
                                   << "; windows:\n" << Describe(windows);
    const KWinWindow* them = e2e::FindWindow(windows, other);
    EXPECT_TRUE(them && them->active) << "after " << after << ", the focus moved off \"" << other
                                      << "\"; windows:\n" << Describe(windows);
  }

  // Every pixel of the client area but the button is clBtnFace, in screenshots over `span`.
  std::string PlainProblem(const Rect& client) {
    const Image shot = session_->Screenshot();
    if (shot.width == 0) return "no screenshot";
    const Image form = Crop(shot, client);
    const Rect button = ButtonIn(form.width, form.height);
    for (int y = 0; y < form.height; ++y) {
      for (int x = 0; x < form.width; ++x) {
        if (button.Contains(x, y) || form.at(x, y) == kBtnFace) continue;
        std::ostringstream s;
        s << "pixel (" << x << "," << y << ") is #" << std::hex << form.at(x, y);
        e2e::WritePpm(shot, dir_ + "/not-plain.ppm");  // the last such screenshot, kept on failure
        return s.str();
      }
    }
    return "";
  }

  std::string dir_, bin_;
  std::string paint_tool_, control_tool_, stream_state_tool_;  // copies the session user can run
  std::unique_ptr<KdeSession> session_;
  Child program_;
  Display* x_ = nullptr;
  StreamState stream_;
};

// A new user's first start: the share dialog comes with no window over any of it, a pointer
// click on the monitor and on Share answers it, and the program's stream is negotiated in one of
// its formats and linked to KWin's.
TEST_F(KdeTest, ShareDialogFullyVisibleAndAnsweredByPointer) {
  Start();
  const KWinWindow dialog = WaitForDialog();
  ASSERT_FALSE(dialog.caption.empty());
  WaitForForm();  // the program's window has had its time to show over the dialog, if it would
  SaveScreenshot("dialog");
  ExpectFullyVisible(dialog.caption);
  AnswerDialog(dialog, true);
  ExpectStreamLinked();
}

// The frame sits where Corvane.ini says, always on top, and "Close App" ends the program with 0.
TEST_F(KdeTest, PlacedByCorvaneIniAndClosesWithZero) {
  const KWinWindow form = ShareScreen();
  EXPECT_EQ(form.frame, kPlacement) << "the frame is not where Corvane.ini puts it";
  EXPECT_TRUE(form.keep_above);
  SaveScreenshot("shared");
  ClickCloseApp(form);
  EXPECT_EQ(program_.WaitExit(milliseconds(5000)), 0) << "\"Close App\" did not end the program with 0";
}

// Another program's always-on-top window opened over the program's takes the focus, as new
// windows do; the program's window comes back over it and leaves the focus there.
TEST_F(KdeTest, BackOnTopAfterAnotherIsOpenedOverIt) {
  const KWinWindow form = ShareScreen();
  const auto opened = std::chrono::system_clock::now();
  ASSERT_NE(OpenAboveWindow(OverlapOf(form), kOther), 0u);
  ExpectBackOnTop("another always-on-top window was opened over it", opened);
}

// The user works in the program's window, then clicks the other always-on-top window where it
// shows below it, which raises that one over the program's: the program's comes back over it,
// and the focus stays on the window the user clicked.
TEST_F(KdeTest, BackOnTopAfterAnotherIsClickedOverIt) {
  const KWinWindow form = ShareScreen();
  ASSERT_NE(OpenAboveWindow(OverlapOf(form), kOther), 0u);
  ASSERT_TRUE(session_->Click(form.frame.x + 40, form.frame.y + 12));  // its title bar
  bool settled = false;
  auto windows = WaitForWindows(milliseconds(3000), [](auto& ws) {
    const KWinWindow* f = e2e::FindWindow(ws, kFormTitle);
    const KWinWindow* them = e2e::FindWindow(ws, kOther);
    return f && them && f->active && f->stacking > them->stacking;
  }, &settled);
  ASSERT_TRUE(settled) << "the program's window is not active and on top after a click on it; windows:\n"
                       << Describe(windows);
  const KWinWindow other = *e2e::FindWindow(windows, kOther);
  const int below = form.frame.y + form.frame.height, bottom = other.frame.y + other.frame.height;
  ASSERT_GT(bottom, below + 20) << "the other window shows nowhere below the program's";
  const auto clicked = std::chrono::system_clock::now();
  ASSERT_TRUE(session_->Click(other.frame.x + other.frame.width / 2, (below + bottom) / 2));
  windows = WaitForWindows(milliseconds(3000), [](auto& ws) {
    const KWinWindow* them = e2e::FindWindow(ws, kOther);
    return them && them->active;
  }, &settled);
  ASSERT_TRUE(settled) << "the click did not activate the other window; windows:\n" << Describe(windows);
  ExpectBackOnTop("another always-on-top window was clicked over it", clicked);
}

// Cancel in the dialog: the box says the screen cannot be read, and once it is dismissed the
// window stays plain, tick after tick, with no other box.
TEST_F(KdeTest, DeclinedGivesTheBoxAndAPlainWindow) {
  Start();
  const KWinWindow dialog = WaitForDialog();
  ASSERT_FALSE(dialog.caption.empty());
  AnswerDialog(dialog, false);
  bool boxed = false;
  auto windows = WaitForWindows(milliseconds(10000), [](auto& ws) {
    const KWinWindow* box = e2e::FindWindow(ws, kAppTitle);
    return box && box->active;
  }, &boxed);
  ASSERT_TRUE(boxed) << "no active box captioned " << kAppTitle << "; windows:\n" << Describe(windows);
  SaveScreenshot("declined");
  ASSERT_TRUE(session_->PressKey(kReturnKey));
  windows = WaitForWindows(milliseconds(5000), [](auto& ws) { return !e2e::FindWindow(ws, kAppTitle); }, &boxed);
  ASSERT_TRUE(boxed) << "the box did not go on Return; windows:\n" << Describe(windows);

  const KWinWindow form = WaitForForm();
  const Rect client = ClientRect(form.x11_id);
  ASSERT_GT(client.width, 0);
  std::string problem;
  EXPECT_TRUE(e2e::WaitUntil(milliseconds(10000), [&] { return (problem = PlainProblem(client)).empty(); }))
      << "the window never showed plain: " << problem;
  // Over 1.5 s and three screenshots at least, whichever takes longer: a screenshot may take
  // most of a second on two loaded cores under the sanitizers. No box comes again meanwhile,
  // wherever it shows: the once-a-second raise reads the stacking then, as the box's frame goes.
  int shots = 0;
  problem.clear();
  const auto looked = e2e::Clock::now();
  while (problem.empty() && (shots < 3 || e2e::SecondsSince(looked) < 1.5) && e2e::SecondsSince(looked) < 15) {
    problem = PlainProblem(client);
    ++shots;
    windows = Windows();
    if (const KWinWindow* box = e2e::FindWindow(windows, kAppTitle); box && problem.empty()) {
      std::ostringstream at;
      at << box->frame;
      problem = "a box came again, at " + at.str();
    }
  }
  EXPECT_EQ(problem, "") << "at screenshot " << shots << "; windows:\n" << Describe(windows);
  EXPECT_GE(shots, 3) << "too few screenshots to tell";
  EXPECT_TRUE(program_.Running());
}

// The choice remembered: the second start mirrors with no dialog, through the token the first
// start kept in the program's own state file.
TEST_F(KdeTest, SecondStartMirrorsWithNoDialog) {
  const KWinWindow form = ShareScreen();
  const std::string token = ReadFile(TokenPath());
  EXPECT_FALSE(token.empty()) << "no restore token in " << TokenPath();
  ClickCloseApp(form);
  ASSERT_EQ(program_.WaitExit(milliseconds(5000)), 0);

  Start();
  // Polled until the stream is linked; a dialog at any look fails.
  StreamState s;
  std::string dialog_seen;
  const bool linked = e2e::WaitUntil(milliseconds(10000), [&] {
    if (auto windows = session_->Windows()) {
      if (const KWinWindow* d = Dialog(*windows)) dialog_seen = d->caption;
    }
    s = Stream();
    return !dialog_seen.empty() || (s.found && s.link_state == "active");
  }, milliseconds(100));
  EXPECT_EQ(dialog_seen, "") << "the desktop asked again at the second start";
  EXPECT_TRUE(linked && s.link_state == "active") << "the second start's stream is not linked";
  EXPECT_FALSE(ReadFile(TokenPath()).empty()) << "the token file is gone after the second start";
}

// A token the desktop will not restore brings the dialog back rather than an error, and the new
// choice's token replaces it: one not of the portal's UUID form, which xdg-desktop-portal refuses
// in SelectSources, and one of that form it has no record of (a stale one), which it ignores.
struct BadToken {
  const char* name;
  const char* token;
};

void PrintTo(const BadToken& t, std::ostream* os) { *os << t.name << " \"" << t.token << "\""; }

class KdeBadTokenTest : public KdeTest, public ::testing::WithParamInterface<BadToken> {};

TEST_P(KdeBadTokenTest, BringsTheDialogBack) {
  const std::string bad = GetParam().token;
  WriteToken(bad);
  Start();
  const KWinWindow dialog = WaitForDialog();
  ASSERT_FALSE(dialog.caption.empty()) << "the token \"" << bad << "\" gave no dialog";
  AnswerDialog(dialog, true);
  ExpectStreamLinked();
  std::string token;
  EXPECT_TRUE(e2e::WaitUntil(milliseconds(3000), [&] {
    token = ReadFile(TokenPath());
    return !token.empty() && token.find(bad) == std::string::npos;
  })) << "the token file still holds \"" << token << "\"";
}

INSTANTIATE_TEST_SUITE_P(Tokens, KdeBadTokenTest,
    ::testing::Values(BadToken{"Refused", "0f1e2d3c-not-a-token-of-this-portal"},
                      BadToken{"Stale", "6c1f4b2e-9d3a-4e8f-b5a7-2c0d9e1f3a4b"}),
    [](const auto& info) { return std::string(info.param.name); });

// The picture: the window is a nearest-pixel mirror of the shared screen's top-left 600 x 200
// (a native window showing the known pattern there), as KWin's own screenshot shows it. Runs only
// where KWin sends the stream frames; skips, saying why, when a control consumer on the same
// stream gets none either.
TEST_F(KdeTest, PictureMirrorsTheSharedScreen) {
  Child painter(session_->user().AsUser({paint_tool_, "640", "240", "1", "0"}, dir_ + "/paint.log"));
  ASSERT_TRUE(e2e::WaitUntil(milliseconds(10000), [&] {
    return ReadFile(dir_ + "/paint.log").find("shown 0") != std::string::npos;
  })) << "the painter did not show";
  ASSERT_TRUE(session_->MoveWindow("orvel-paint", 0, 0));
  const KWinWindow form = ShareScreen();
  const Rect client = ClientRect(form.x11_id);
  ASSERT_GT(client.width, 0);

  std::string problem = "no screenshot";
  Image picture;
  const bool mirrored = e2e::WaitUntil(milliseconds(5000), [&] {
    const Image shot = session_->Screenshot();
    if (shot.width == 0) return false;
    picture = Crop(shot, client);
    problem = e2e::CheckMirror(picture, {600, 200, {ButtonIn(client.width, client.height)}, 0});
    return problem.empty();
  }, milliseconds(100));
  painter.KillGroup();
  if (mirrored) return;
  e2e::WritePpm(picture, dir_ + "/mirror.ppm");

  // The control: a consumer independent of the program's, on the same node of KWin's, through
  // PipeWire directly; it counts once it is linked to that node.
  Child control(session_->user().AsUser({control_tool_, std::to_string(stream_.producer), "5000"},
                                        dir_ + "/control.log"));
  StreamState c;
  const bool control_linked = e2e::WaitUntil(milliseconds(5000), [&] {
    c = Stream(kControlName);
    return (c.link_state == "active" && c.producer == stream_.producer) || !control.Running();
  }, milliseconds(100)) && c.link_state == "active";
  const auto code = control.WaitExit(milliseconds(8000));  // 0 after its first frame, 3 without
  const std::string said = ReadFile(dir_ + "/control.log");
  ASSERT_TRUE(control_linked) << "the control consumer was not linked to KWin's node "
                              << stream_.producer << ": " << said;
  if (code == 0) {
    FAIL() << "KWin's stream (node " << stream_.producer << ") sends frames (the control consumer "
           << "got one: " << said << ") but the window is no mirror: " << problem;
  }
  ASSERT_EQ(code, 3) << "the control consumer failed: " << said;
  GTEST_SKIP() << "KWin sent no frame on the shared stream (node " << stream_.producer
               << ", linked and negotiated as " << stream_.format << " " << stream_.size
               << ") within 5 s, to the program nor to a control consumer on the same node "
               << "(linked; it says: " << said.substr(0, said.find('\n'))
               << "): KWin's virtual backend renders no screencast frame without a DRM device. "
               << "The picture is checked on sway (e2e_wayland) and through the portal against a "
               << "test producer (portal_program_test).";
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--program=", 0) == 0) g_program = arg.substr(10);
  }
  if (g_program.empty()) {
    std::cerr << "usage: orvel_kde_test --program=PATH\n";
    return 2;
  }
  e2e::InstallTeardownSignalHandlers();
  return RUN_ALL_TESTS();
}
