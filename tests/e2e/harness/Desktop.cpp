/*
 * Runs a private X server, lays out its monitors, starts a window manager on it and drives the
 * result as a test's eyes and hands. The constructor goes in a fixed order: server, error
 * handlers, connection, displays, window manager; the methods after that all work through the one
 * connection it opened. Queries read properties, window trees and pixels inside an ErrorScope, so
 * a window that vanishes gives an empty answer. Actions send requests or fake input and mostly
 * return before their effect shows, so a caller has to wait for it. Shutdown undoes the start in
 * reverse.
 */
#include "Desktop.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "Pattern.h"
#include "Poll.h"

namespace e2e {

namespace {

// Windows come and go under the tests; an X error on a vanished window is an answer, not a crash.
int g_x_error = 0;

// Xlib's default handler ends the process on a protocol error. This one keeps the latest code in
// g_x_error, which ErrorScope clears and reads.
int RecordXError(Display*, XErrorEvent* event) {
  g_x_error = event->error_code;
  return 0;
}

// Xlib calls exit() next, which does not unwind the stack, so the destructor of a Desktop held in
// a local variable would not run. The child processes have to be dealt with here.
int OnXConnectionLost(Display*) {
  std::fprintf(stderr, "e2e: lost the connection to the test's X server\n");
  KillAllChildGroups();
  return 0;  // Xlib exits after this
}

// Brackets a group of X requests to learn whether one of them failed. The flag behind it is
// global, so scopes must not overlap: opening an inner one wipes what the outer one has recorded.
class ErrorScope {
 public:
  explicit ErrorScope(Display* dpy) : dpy_(dpy) {
    // Errors arrive asynchronously. This round trip brings in those of earlier requests before the
    // flag is cleared, so they are not charged to this scope.
    XSync(dpy_, False);
    g_x_error = 0;
  }
  bool Failed() {
    // Requests without a reply may still be in the output buffer; the sync sends them and waits
    // for their errors, so the flag is final for this moment.
    XSync(dpy_, False);
    return g_x_error != 0;
  }

 private:
  Display* dpy_;
};

// -displayfd alone would search from :0 upwards; we name the number and let it tell us when
// it listens. A number that is taken makes Xvfb exit, and the next one is tried.
int FirstDisplayCandidate() { return 400 + static_cast<int>((getpid() * 13L) % 3000); }

// Reads a property of the given format into out(items, count); nothing when absent or another format.
template <class Out>
void ReadProperty(Display* dpy, Window w, Atom property, Atom type, int format, Out out) {
  Atom actual_type;
  int actual_format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  ErrorScope scope(dpy);
  // The length limit of 4096 counts 32-bit units: up to 4096 values at format 32, or 16384 bytes
  // at format 8. Anything beyond is cut off without notice. If the type differs, Xlib reports zero
  // items, so the callers still end up with an empty value.
  if (XGetWindowProperty(dpy, w, property, 0, 4096, False, type, &actual_type, &actual_format,
                         &count, &after, &data) == Success &&
      data && actual_format == format) {
    out(data, count);
  }
  if (data) XFree(data);
  // Called for its sync, with the answer ignored: a failed read already shows as out not having
  // been called.
  scope.Failed();
}

// An absent property, a vanished window and an empty list all come back as the same empty vector.
std::vector<unsigned long> Property32(Display* dpy, Window w, Atom property, Atom type) {
  std::vector<unsigned long> values;
  ReadProperty(dpy, w, property, type, 32, [&](unsigned char* data, unsigned long count) {
    const auto* longs = reinterpret_cast<const unsigned long*>(data);  // Xlib hands out longs
    values.assign(longs, longs + count);
  });
  return values;
}

// Takes the bytes as they are, with no conversion from the property's encoding.
std::string PropertyText(Display* dpy, Window w, Atom property, Atom type) {
  std::string text;
  ReadProperty(dpy, w, property, type, 8, [&](unsigned char* data, unsigned long count) {
    text.assign(reinterpret_cast<const char*>(data), count);
  });
  return text;
}

}  // namespace

const char* Name(Server server) {
  switch (server) {
    case Server::kXvfb: return "Xvfb";
    case Server::kXvfbMonitors: return "XvfbRandrMonitors";
    case Server::kXorgOutputs: return "XorgRandrOutputs";
    case Server::kXorgXinerama: return "XorgXinerama";
  }
  return "";
}


namespace {

// CVT modelines of the two monitors, for the dummy driver, which has no monitor to ask.
constexpr const char* kXorgMonitor = R"(Section "Monitor"
  Identifier "monitor"
  HorizSync 5.0-1000.0
  VertRefresh 5.0-200.0
  Modeline "1920x1200_60.00" 193.25 1920 2056 2256 2592 1200 1203 1209 1245 -hsync +vsync
  Modeline "1280x1024_60.00" 109.00 1280 1368 1496 1712 1024 1027 1034 1063 -hsync +vsync
EndSection
)";

// No input devices but XTest's; no VT switching: the server runs headless beside others.
constexpr const char* kXorgFlags = R"(Section "ServerFlags"
  Option "DontVTSwitch" "true"
  Option "AllowMouseOpenFail" "true"
  Option "AutoAddDevices" "false"
  Option "AutoEnableDevices" "false"
%s
EndSection
)";

// Builds the whole xorg.conf for the two Xorg variants. The outputs variant has one large screen
// that xrandr divides later; the Xinerama one has two screens joined by the server, 1280 + 1920 =
// 3200 pixels wide.
std::string XorgConfig(Server server) {
  auto flags = [](const char* extra) {
    std::string text = kXorgFlags;
    // The marker is replaced as plain text, not by printf. An empty extra leaves just a blank line
    // in the section.
    text.replace(text.find("%s"), 2, extra);
    return text;
  };
  if (server == Server::kXorgOutputs) {
    // One screen of 3200 x 1200 at 32 bits a pixel needs 15 MB; the outputs come from xrandr.
    return flags("") + kXorgMonitor + R"(Section "Device"
  Identifier "dummy"
  Driver "dummy"
  VideoRam 65536
EndSection
Section "Screen"
  Identifier "screen"
  Device "dummy"
  Monitor "monitor"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Virtual 3200 1200
  EndSubSection
EndSection
)";
  }
  // Screen 0, Xinerama's head 0, is the one on the right.
  return flags(R"(  Option "Xinerama" "true")") + kXorgMonitor + R"(Section "Device"
  Identifier "dummy-primary"
  Driver "dummy"
  VideoRam 32768
EndSection
Section "Device"
  Identifier "dummy-left"
  Driver "dummy"
  VideoRam 32768
EndSection
Section "Screen"
  Identifier "primary"
  Device "dummy-primary"
  Monitor "monitor"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Modes "1920x1200_60.00"
    Virtual 1920 1200
  EndSubSection
EndSection
Section "Screen"
  Identifier "left"
  Device "dummy-left"
  Monitor "monitor"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Modes "1280x1024_60.00"
    Virtual 1280 1024
  EndSubSection
EndSection
Section "ServerLayout"
  Identifier "layout"
  Screen 0 "primary" 1280 0
  Screen 1 "left" 0 0
EndSection
)";
}

}  // namespace

// Tries one display number. Returns true once the server has reported that it listens, and false
// when it exits or stays silent, so that the constructor can go on to the next number.
// display_name_ is set only on success, which is what ends the constructor's loop.
bool Desktop::StartServer(int display, const std::string& work_dir) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  const std::string name = ":" + std::to_string(display);
  std::vector<std::string> argv;
  std::string log = work_dir + "/xvfb.log";
  if (options_.server == Server::kXvfb || options_.server == Server::kXvfbMonitors) {
    const std::string size = options_.server == Server::kXvfb
                                 ? std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight)
                                 : "3200x1200";
    // -noreset also keeps monitors made with xrandr --setmonitor once their client has gone.
    argv = {"Xvfb", name, "-displayfd", "3", "-nolisten", "tcp", "-noreset", "-screen", "0",
            size + "x24"};
    // Extra server arguments reach Xvfb only; the Xorg branch does not use them.
    argv.insert(argv.end(), options_.server_args.begin(), options_.server_args.end());
  } else {
    const std::string config = work_dir + "/xorg.conf";
    std::ofstream(config) << XorgConfig(options_.server);
    log = work_dir + "/xorg.log";
    argv = {"Xorg", name, "-displayfd", "3", "-config", config, "-noreset", "-nolisten", "tcp",
            "-logfile", work_dir + "/xorg-server.log", "-novtswitch"};
  }
  // xvfb_ holds whichever server was chosen, Xorg included. The write end of the pipe is handed
  // over for the descriptor 3 named in -displayfd.
  xvfb_ = Child({.argv = argv, .env = {}, .cwd = work_dir, .log_path = log, .pass_fd = fds[1]});
  // The parent's copy of the write end must go, or read() would never see end of file when the
  // server exits, and a taken number would cost the full 15 seconds.
  close(fds[1]);
  std::string reported;
  const auto deadline = Clock::now() + std::chrono::seconds(15);
  for (;;) {
    // The time left is worked out anew on each round, so a report arriving in pieces cannot
    // stretch the total beyond 15 seconds.
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left)) <= 0) break;
    char buf[32];
    const ssize_t n = read(fds[0], buf, sizeof buf);
    if (n <= 0) break;  // the server gave up: the number is in use
    reported.append(buf, static_cast<size_t>(n));
    // The server ends its report with a newline; until that is seen the number may be incomplete.
    if (reported.find('\n') != std::string::npos) break;
  }
  close(fds[0]);
  if (reported.find('\n') == std::string::npos) {
    // A server that timed out may still be running, so it is killed before another is started in
    // the same member.
    xvfb_.KillGroup();
    return false;
  }
  display_name_ = name;
  return true;
}

// Runs the xrandr tool as a client of its own, then refreshes the cached screen size, even if the
// tool failed. Needs dpy_ and root_ to be set. Grab clips to that size, so a stale one would cut
// off or overrun the screen.
bool Desktop::Xrandr(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"xrandr"};
  argv.insert(argv.end(), args.begin(), args.end());
  const auto code = RunToCompletion({.argv = argv,
                                     .env = EnvironmentWith({"DISPLAY=" + display_name_}),
                                     .cwd = {},
                                     .log_path = log_dir_ + "/xrandr.log"},
                                    std::chrono::seconds(15));
  XSync(dpy_, False);
  XWindowAttributes a{};
  if (XGetWindowAttributes(dpy_, root_, &a)) {  // the screen may have grown or shrunk
    screen_width_ = a.width;
    screen_height_ = a.height;
  }
  return code == 0;
}

// Each step joined by && runs only if the one before it succeeded: a mode has to be added to
// DUMMY1 before it can be set. Plain Xvfb and Xinerama need no xrandr call, since their layout is
// fixed when the server starts.
void Desktop::LayOutDisplays() {
  bool ok = true;
  if (options_.server == Server::kXvfbMonitors) {
    // The '*' makes it the primary; "none" leaves the one output to LEFT.
    ok = Xrandr({"--setmonitor", "LEFT", "1280/338x1024/270+0+0", "screen"}) &&
         Xrandr({"--setmonitor", "*PRIM", "1920/508x1200/318+1280+0", "none"});
  } else if (options_.server == Server::kXorgOutputs) {
    // A second output is connected by giving it a mode first.
    ok = Xrandr({"--fb", "3200x1200", "--output", "DUMMY0", "--mode", "1280x1024_60.00", "--pos",
                 "0x0"}) &&
         Xrandr({"--addmode", "DUMMY1", "1920x1200_60.00"}) &&
         Xrandr({"--output", "DUMMY1", "--mode", "1920x1200_60.00", "--pos", "1280x0", "--primary"}) &&
         // A query probes the outputs again: until then the server reports DUMMY1 disconnected
         // to clients that ask without probing (Wine).
         Xrandr({"--query"});
  }
  if (!ok) throw std::runtime_error("xrandr could not lay out the displays (see xrandr.log)");
  if (options_.server != Server::kXvfb) primary_ = kPrimaryMonitor;
  XSync(dpy_, False);
  screen_width_ = DisplayWidth(dpy_, DefaultScreen(dpy_));
  screen_height_ = DisplayHeight(dpy_, DefaultScreen(dpy_));
  XWindowAttributes a{};
  // DisplayWidth and DisplayHeight give what Xlib stored when the connection was opened. The
  // root's attributes come from the server and include the xrandr changes, so they win.
  if (XGetWindowAttributes(dpy_, root_, &a)) {
    screen_width_ = a.width;
    screen_height_ = a.height;
  }
  // With a single screen the primary area is all of it, so this has to follow the size query
  // above.
  if (options_.server == Server::kXvfb) primary_ = {0, 0, screen_width_, screen_height_};
}

// Starts the chosen window manager and returns when it is ready to manage windows; throws after 15
// seconds. It also serves RestartWindowManager with the same directory.
void Desktop::StartWindowManager(const std::string& work_dir) {
  if (options_.wm == WindowManager::kNone) return;
  // A home of its own: each window manager starts from its distribution defaults.
  const std::string home = work_dir + "/home";
  const std::string xdg = work_dir + "/xdg";
  // The result is not checked, because on a restart the directories are already there.
  mkdir(home.c_str(), 0755);
  mkdir(xdg.c_str(), 0755);
  std::vector<std::string> set = {"DISPLAY=" + display_name_, "HOME=" + home, "XDG_CONFIG_HOME=" + xdg};
  const auto start = PrepareWindowManager(options_.wm, home, xdg);
  set.insert(set.end(), start.env.begin(), start.env.end());
  const auto env = EnvironmentWith(set, {"DBUS_SESSION_BUS_ADDRESS", "SESSION_MANAGER"});
  // openbox_ holds any of the window managers. The e2e:: prefix is needed, as a plain Name here
  // would find the member Desktop::Name(Window).
  openbox_ = Child({.argv = start.argv, .env = env, .cwd = work_dir,
                    .log_path = work_dir + "/" + e2e::Name(options_.wm) + ".log"});
  const bool wm_up = WaitUntil(std::chrono::seconds(15), [&] {
    if (!SpeaksEwmh(options_.wm)) {
      // A window manager is whoever redirects the root's children.
      XWindowAttributes a{};
      return XGetWindowAttributes(dpy_, root_, &a) && (a.all_event_masks & SubstructureRedirectMask);
    }
    const auto check = Property32(dpy_, root_, atom("_NET_SUPPORTING_WM_CHECK"), XA_WINDOW);
    if (check.empty()) return false;
    // The root's property can outlive a window manager that was killed. The window it names must
    // therefore exist and carry the same property pointing to itself; a stale id gives an empty
    // read and the wait goes on.
    const auto self = Property32(dpy_, check[0], atom("_NET_SUPPORTING_WM_CHECK"), XA_WINDOW);
    if (self.empty() || self[0] != check[0]) return false;
    // A compositing manager owns this selection while it composites.
    return !Composites(options_.wm) ||
           XGetSelectionOwner(dpy_, atom("_NET_WM_CM_S0")) != None;
  });
  if (!wm_up) {
    throw std::runtime_error(std::string(e2e::Name(options_.wm)) + " did not come up on " + display_name_);
  }
}

// Display numbers start at 400 plus a value made from the process id, so that parallel test
// processes seldom meet. Process 1000 gives 13000 % 3000 = 1000 and tries 1400 to 1439; process
// 1001 starts at 1413.
Desktop::Desktop(const std::string& work_dir, const DesktopOptions& options)
    : options_(options), log_dir_(work_dir) {
  const int first = FirstDisplayCandidate();
  for (int display = first; display < first + 40 && display_name_.empty(); ++display) {
    struct stat st;
    const std::string lock = "/tmp/.X" + std::to_string(display) + "-lock";
    // A lock file means the number is probably in use, so no server is started for it. If another
    // process takes the number after this check, StartServer returns false and the loop goes on.
    if (stat(lock.c_str(), &st) == 0) continue;
    StartServer(display, work_dir);
  }
  if (display_name_.empty()) throw std::runtime_error("no X server came up (see its log)");

  // Both handlers apply to the whole process, not to one connection. They are set before the first
  // request, so the default ones do not end the test.
  XSetErrorHandler(RecordXError);
  XSetIOErrorHandler(OnXConnectionLost);
  dpy_ = XOpenDisplay(display_name_.c_str());
  if (!dpy_) throw std::runtime_error("cannot connect to the X server " + display_name_);
  root_ = DefaultRootWindow(dpy_);
  // The monitors are laid out first, so the window manager finds the final geometry when it
  // starts.
  LayOutDisplays();
  StartWindowManager(work_dir);
}

Desktop::~Desktop() { Shutdown(); }

// May be called more than once: dpy_ is cleared, and the destructor calls this again after an
// explicit call.
void Desktop::Shutdown() {
  // The connection is closed before the server is killed; otherwise a later Xlib call could find
  // it broken, and OnXConnectionLost ends in the exit of the process.
  if (dpy_) XCloseDisplay(dpy_);
  dpy_ = nullptr;
  openbox_.KillGroup();
  xvfb_.KillGroup();
}

// False asks the server to create the atom if it does not exist yet, so a property nobody has set
// can still be looked up.
Atom Desktop::atom(const char* name) const { return XInternAtom(dpy_, name, False); }

// Copies a picture into a new server-side pixmap of the root's depth. The caller owns the pixmap
// and has to free it.
Pixmap Desktop::PixmapOf(const Image& picture) const {
  const int screen = DefaultScreen(dpy_);
  Visual* visual = DefaultVisual(dpy_, screen);
  // With bytes_per_line given as 0, Xlib works out the row length itself, so the buffer can be
  // sized only after this call.
  XImage* image = XCreateImage(dpy_, visual, DefaultDepth(dpy_, screen), ZPixmap, 0, nullptr,
                               picture.width, picture.height, 32, 0);
  // It has to come from malloc, because XDestroyImage frees the data together with the image.
  image->data = static_cast<char*>(std::malloc(static_cast<size_t>(image->bytes_per_line) * picture.height));
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      const uint32_t c = picture.at(x, y);
      // Xvfb's TrueColor visual at depth 24: 8 bits per channel at the visual's masks.
      const unsigned long pixel = (((c >> 16) & 0xFF) * (visual->red_mask / 0xFF)) |
                                  (((c >> 8) & 0xFF) * (visual->green_mask / 0xFF)) |
                                  ((c & 0xFF) * (visual->blue_mask / 0xFF));
      XPutPixel(image, x, y, pixel);
    }
  }
  // For a red mask of 0xFF0000 the factor above is 0xFF0000 / 0xFF = 0x10000, so red 0x12 becomes
  // 0x120000. Grab divides by the same factors to get the colour back.
  const Pixmap pixmap = XCreatePixmap(dpy_, root_, static_cast<unsigned>(picture.width),
                                      static_cast<unsigned>(picture.height), DefaultDepth(dpy_, screen));
  GC gc = XCreateGC(dpy_, pixmap, 0, nullptr);
  XPutImage(dpy_, pixmap, gc, image, 0, 0, 0, 0, static_cast<unsigned>(picture.width),
            static_cast<unsigned>(picture.height));
  XFreeGC(dpy_, gc);
  XDestroyImage(image);
  return pixmap;
}

// Paints the test pattern at the current screen size. The new pixmap is put in place everywhere
// before the old one is freed, so the root property does not name a freed pixmap in between.
void Desktop::ShowPattern() {
  const Pixmap pattern = PixmapOf(PatternImage(screen_width_, screen_height_));
  XSetWindowBackgroundPixmap(dpy_, root_, pattern);
  // Compositors (xfwm4's) paint the desktop from the pixmap this names, as background setters
  // leave it; so it is kept until the next pattern. Not ESETROOT_PMAP_ID as well: the next
  // setter (awesome, at its start) kills the client whose pixmap both name.
  XChangeProperty(dpy_, root_, atom("_XROOTPMAP_ID"), XA_PIXMAP, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&pattern), 1);
  if (PaintsOverTheRoot(options_.wm)) {
    if (desktop_window_ == None) {
      // Created once and then reused, with the size the screen had at that time. It is not
      // override-redirect, so the window manager handles it as a desktop window.
      desktop_window_ = XCreateSimpleWindow(dpy_, root_, 0, 0, static_cast<unsigned>(screen_width_),
                                            static_cast<unsigned>(screen_height_), 0, 0, 0);
      const Atom type = atom("_NET_WM_WINDOW_TYPE_DESKTOP");
      XChangeProperty(dpy_, desktop_window_, atom("_NET_WM_WINDOW_TYPE"), XA_ATOM, 32,
                      PropModeReplace, reinterpret_cast<const unsigned char*>(&type), 1);
      XMapWindow(dpy_, desktop_window_);
    }
    XSetWindowBackgroundPixmap(dpy_, desktop_window_, pattern);
    // Setting a background does not repaint what is already on the screen; clearing the window
    // does. The same goes for the root below.
    XClearWindow(dpy_, desktop_window_);
  }
  if (root_pattern_ != None) XFreePixmap(dpy_, root_pattern_);
  root_pattern_ = pattern;
  XClearWindow(dpy_, root_);
  XSync(dpy_, False);
}

// Colours are taken at root coordinates, so the window continues the root's pattern: for an area
// at x = 100, its leftmost column has the colours of column 100. The caller gets the window and
// has to destroy it if it should go before the connection closes.
Window Desktop::ShowPatternWindow(const Rect& area, int generation) {
  Image part{area.width, area.height, {}};
  for (int y = 0; y < area.height; ++y)
    for (int x = 0; x < area.width; ++x) part.rgb.push_back(PatternColour(area.x + x, area.y + y, generation));
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;  // no frame, no placement: exactly where it is asked
  attributes.background_pixmap = PixmapOf(part);
  const Window w = XCreateWindow(dpy_, root_, area.x, area.y, static_cast<unsigned>(area.width),
                                 static_cast<unsigned>(area.height), 0, CopyFromParent, InputOutput,
                                 CopyFromParent, CWOverrideRedirect | CWBackPixmap, &attributes);
  // The server keeps the pixmap as long as the window uses it as background, so our own reference
  // can go at once.
  XFreePixmap(dpy_, attributes.background_pixmap);
  XMapRaised(dpy_, w);
  XSync(dpy_, False);
  return w;
}

// The same picture as ShowPatternWindow's, without a window; the caller frees the pixmap.
Pixmap Desktop::PatternPixmap(const Rect& area, int generation) const {
  Image part{area.width, area.height, {}};
  for (int y = 0; y < area.height; ++y)
    for (int x = 0; x < area.width; ++x) part.rgb.push_back(PatternColour(area.x + x, area.y + y, generation));
  return PixmapOf(part);
}

// Replaces the whole resource string, so any other resource in it is lost. For 144 the property
// holds one line, Xft.dpi, a tab and 144. Xlib reads it when a client connects; a client already
// running has to watch the property to notice.
void Desktop::SetXftDpi(int dpi) {
  const std::string resources = "Xft.dpi:\t" + std::to_string(dpi) + "\n";
  XChangeProperty(dpy_, root_, XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(resources.data()),
                  static_cast<int>(resources.size()));
  XSync(dpy_, False);
}

std::vector<Window> Desktop::WindowListProperty(Window w, const char* property) const {
  const auto values = Property32(dpy_, w, atom(property), XA_WINDOW);
  return {values.begin(), values.end()};
}

std::vector<Window> Desktop::Clients() const { return WindowListProperty(root_, "_NET_CLIENT_LIST"); }

std::vector<Window> Desktop::ClientsStacking() const {
  return WindowListProperty(root_, "_NET_CLIENT_LIST_STACKING");
}

std::string Desktop::NetWmName(Window w) const {
  return PropertyText(dpy_, w, atom("_NET_WM_NAME"), atom("UTF8_STRING"));
}

std::string Desktop::WmName(Window w) const {
  return PropertyText(dpy_, w, XA_WM_NAME, AnyPropertyType);
}

// Prefers the UTF-8 name and falls back to the older property only when that is missing or empty.
std::string Desktop::Name(Window w) const {
  std::string name = NetWmName(w);
  return name.empty() ? WmName(w) : name;
}

std::vector<Window> Desktop::ClientsNamed(const std::string& name) const {
  std::vector<Window> found;
  for (Window w : Clients())
    if (Name(w) == name) found.push_back(w);
  return found;
}

// Looks at the root's children and one level below them, so it also finds windows the window
// manager does not list. WindowsNamedAnywhere goes deeper.
std::vector<Window> Desktop::AnyWindowsNamed(const std::string& name) const {
  std::vector<Window> found;
  for (Window top : Children(root_)) {
    if (Name(top) == name) found.push_back(top);
    for (Window inner : Children(top))
      if (Name(inner) == name) found.push_back(inner);
  }
  return found;
}

std::vector<std::string> Desktop::NetWmState(Window w) const {
  std::vector<std::string> names;
  for (unsigned long a : Property32(dpy_, w, atom("_NET_WM_STATE"), XA_ATOM)) {
    ErrorScope scope(dpy_);
    char* text = XGetAtomName(dpy_, a);
    if (text) {
      names.emplace_back(text);
      XFree(text);
    }
    scope.Failed();
  }
  return names;
}

bool Desktop::Exists(Window w) const {
  XWindowAttributes a;
  ErrorScope scope(dpy_);
  const bool ok = XGetWindowAttributes(dpy_, w, &a);
  // Failed() comes first because it does the sync; a window destroyed meanwhile then counts as
  // missing.
  return !scope.Failed() && ok;
}

bool Desktop::Viewable(Window w) const {
  XWindowAttributes a;
  ErrorScope scope(dpy_);
  const bool ok = XGetWindowAttributes(dpy_, w, &a);
  // IsViewable requires all ancestors to be mapped too, so a mapped client inside an unmapped
  // frame does not count. The attributes are read only if the call filled them in.
  return !scope.Failed() && ok && a.map_state == IsViewable;
}

Window Desktop::ActiveWindow() const {
  const auto active = WindowListProperty(root_, "_NET_ACTIVE_WINDOW");
  return active.empty() ? 0 : active[0];
}

std::optional<Rect> Desktop::ClientRect(Window w) const {
  XWindowAttributes a;
  int x = 0, y = 0;
  Window child;
  ErrorScope scope(dpy_);
  // The attributes give a position relative to the parent, which may be a frame. Translating the
  // window's own origin to the root gives the place on the screen.
  const bool ok = XGetWindowAttributes(dpy_, w, &a) &&
                  XTranslateCoordinates(dpy_, w, root_, 0, 0, &x, &y, &child);
  if (scope.Failed() || !ok) return std::nullopt;
  return Rect{x, y, a.width, a.height};
}

std::optional<FrameExtents> Desktop::Extents(Window w) const {
  const auto v = Property32(dpy_, w, atom("_NET_FRAME_EXTENTS"), XA_CARDINAL);
  // EWMH defines exactly four values: left, right, top, bottom. Any other count is treated as no
  // answer.
  if (v.size() != 4) return std::nullopt;
  return FrameExtents{static_cast<long>(v[0]), static_cast<long>(v[1]), static_cast<long>(v[2]),
                      static_cast<long>(v[3])};
}

// Derived from the property the window manager publishes. A client of 798 x 575 at (101, 120) with
// extents 1, 1, 20 and 5 gives 800 x 600 at (100, 100). FrameRect measures the actual frame window
// instead.
std::optional<Rect> Desktop::OuterRect(Window w) const {
  const auto client = ClientRect(w);
  const auto ext = Extents(w);
  if (!client || !ext) return std::nullopt;
  return Rect{client->x - static_cast<int>(ext->left), client->y - static_cast<int>(ext->top),
              client->width + static_cast<int>(ext->left + ext->right),
              client->height + static_cast<int>(ext->top + ext->bottom)};
}

std::vector<std::pair<Window, Rect>> Desktop::ChildRects(Window w) const {
  std::vector<std::pair<Window, Rect>> result;
  // Fetched before the scope opens, since Children uses an ErrorScope of its own that would reset
  // the flag.
  const std::vector<Window> kids = Children(w);
  ErrorScope scope(dpy_);
  for (Window kid : kids) {
    XWindowAttributes a;
    if (XGetWindowAttributes(dpy_, kid, &a) && a.map_state == IsViewable)
      result.push_back({kid, Rect{a.x, a.y, a.width, a.height}});
  }
  // One child vanishing midway discards the whole list, so a caller gets a consistent picture or
  // nothing. Positions are relative to w, not to the screen.
  if (scope.Failed()) result.clear();
  return result;
}

void Desktop::SendClientMessage(Window w, const char* type, long d0, long d1, long d2, long d3,
                                long d4) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = w;
  event.xclient.message_type = atom(type);
  event.xclient.format = 32;
  const long data[5] = {d0, d1, d2, d3, d4};
  for (int i = 0; i < 5; ++i) event.xclient.data.l[i] = data[i];
  // Sent to the root with the substructure masks, as EWMH asks, so that the window manager
  // receives it. The flush only sends it off; nothing here waits for the request to be carried
  // out.
  XSendEvent(dpy_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XFlush(dpy_);
}

// Source indication 2: the request comes from a pager, which window managers always honour.
void Desktop::Activate(Window w) { SendClientMessage(w, "_NET_ACTIVE_WINDOW", 2, CurrentTime); }

// The time comes first here and the source indication second, the reverse of _NET_ACTIVE_WINDOW.
void Desktop::Close(Window w) { SendClientMessage(w, "_NET_CLOSE_WINDOW", CurrentTime, 2); }

// Without published extents the frame counts as zero wide. With extents of 1, 1, 20 and 5, an
// outer size of 800 x 600 asks for a client of 798 x 575.
void Desktop::MoveResizeOuter(Window w, const Rect& outer) {
  const auto ext = Extents(w).value_or(FrameExtents{});
  // North-west gravity: x, y place the frame's corner; width, height are the client's.
  const long flags = NorthWestGravity | (0xF << 8) | (2 << 12);
  SendClientMessage(w, "_NET_MOVERESIZE_WINDOW", flags, outer.x, outer.y,
                    outer.width - ext.left - ext.right, outer.height - ext.top - ext.bottom);
}

void Desktop::RestartWindowManager() {
  openbox_.KillGroup();
  // Gone once its check window is: the new one may well get the same window id.
  const auto check = Property32(dpy_, root_, atom("_NET_SUPPORTING_WM_CHECK"), XA_WINDOW);
  if (!check.empty()) {
    WaitUntil(std::chrono::seconds(5), [&] {
      return Property32(dpy_, check[0], atom("_NET_SUPPORTING_WM_CHECK"), XA_WINDOW).empty();
    });
  }
  StartWindowManager(log_dir_);
}

bool Desktop::HasExtension(const char* name) const {
  int opcode = 0, event = 0, error = 0;
  return XQueryExtension(dpy_, name, &opcode, &event, &error);
}

// The position is on the default screen, while Click passes -1 for the screen the pointer is on.
void Desktop::MovePointer(int root_x, int root_y) {
  XTestFakeMotionEvent(dpy_, DefaultScreen(dpy_), root_x, root_y, CurrentTime);
  XSync(dpy_, False);
}

// No modifier is pressed, so an upper-case letter's name gives the same key as the lower-case one;
// hold Shift with SetKeyDown first. The last XTest argument is a delay in milliseconds, and
// CurrentTime is 0, so there is none.
void Desktop::PressKey(const char* keysym_name) {
  const KeyCode code = XKeysymToKeycode(dpy_, XStringToKeysym(keysym_name));
  XTestFakeKeyEvent(dpy_, code, True, CurrentTime);
  XTestFakeKeyEvent(dpy_, code, False, CurrentTime);
  XFlush(dpy_);
}

// The key stays down on the server until a second call with false releases it.
void Desktop::SetKeyDown(const char* keysym_name, bool down) {
  XTestFakeKeyEvent(dpy_, XKeysymToKeycode(dpy_, XStringToKeysym(keysym_name)), down ? True : False,
                    CurrentTime);
  XFlush(dpy_);
}

std::optional<std::chrono::milliseconds> Desktop::AutoRepeatDelay() const {
  XKeyboardState state{};
  XGetKeyboardControl(dpy_, &state);
  unsigned delay_ms = 0, interval_ms = 0;
  if (state.global_auto_repeat != AutoRepeatModeOn ||
      !XkbGetAutoRepeatRate(dpy_, XkbUseCoreKbd, &delay_ms, &interval_ms)) {
    return std::nullopt;
  }
  return std::chrono::milliseconds(delay_ms);
}

void Desktop::Click(int root_x, int root_y) {
  XTestFakeMotionEvent(dpy_, -1, root_x, root_y, CurrentTime);
  XTestFakeButtonEvent(dpy_, 1, True, CurrentTime);
  XTestFakeButtonEvent(dpy_, 1, False, CurrentTime);
  XFlush(dpy_);
}

// Reads what the root shows, clipped to the screen. An area at x = -10 that is 50 wide gives 40
// columns, the first being screen column 0, so the result may be smaller than asked and shifted.
// Nothing visible or a failed read gives an empty image.
Image Desktop::Grab(const Rect& area) const {
  Image result;
  const int x0 = std::max(0, area.x), y0 = std::max(0, area.y);
  const int x1 = std::min(screen_width_, area.x + area.width);
  const int y1 = std::min(screen_height_, area.y + area.height);
  if (x1 <= x0 || y1 <= y0) return result;
  ErrorScope scope(dpy_);
  XImage* image = XGetImage(dpy_, root_, x0, y0, static_cast<unsigned>(x1 - x0),
                            static_cast<unsigned>(y1 - y0), AllPlanes, ZPixmap);
  if (scope.Failed() || !image) {
    if (image) XDestroyImage(image);
    return result;
  }
  Visual* visual = DefaultVisual(dpy_, DefaultScreen(dpy_));
  // A mask below 0xFF would make the divisor mask / 0xFF zero. On such visuals the raw pixel value
  // is stored instead of a colour.
  const bool indexed = visual->red_mask < 0xFF || visual->green_mask < 0xFF || visual->blue_mask < 0xFF;
  result.width = x1 - x0;
  result.height = y1 - y0;
  result.rgb.resize(static_cast<size_t>(result.width) * result.height);
  for (int y = 0; y < result.height; ++y) {
    for (int x = 0; x < result.width; ++x) {
      const unsigned long p = XGetPixel(image, x, y);
      if (indexed) {
        result.rgb[static_cast<size_t>(y) * result.width + x] = static_cast<uint32_t>(p);
        continue;
      }
      const uint32_t r = static_cast<uint32_t>((p & visual->red_mask) / (visual->red_mask / 0xFF));
      const uint32_t g = static_cast<uint32_t>((p & visual->green_mask) / (visual->green_mask / 0xFF));
      const uint32_t b = static_cast<uint32_t>((p & visual->blue_mask) / (visual->blue_mask / 0xFF));
      result.rgb[static_cast<size_t>(y) * result.width + x] = (r << 16) | (g << 8) | b;
    }
  }
  XDestroyImage(image);
  return result;
}

void Desktop::SaveScreenshot(const std::string& path) const {
  WritePpm(Grab({0, 0, screen_width_, screen_height_}), path);
}

// Matches on either name property, where Name would look at the older one only if the newer is
// empty. A parent is listed before its descendants.
std::vector<Window> Desktop::WindowsNamedAnywhere(const std::string& name) const {
  std::vector<Window> found;
  // Frames nest the client a few levels down (xfwm4: frame, then the client's own parent).
  auto visit = [&](auto&& self, Window parent, int depth) -> void {
    for (Window w : Children(parent)) {
      if (WmName(w) == name || NetWmName(w) == name) found.push_back(w);
      // The root's children are depth 1, so the search ends with depth 4. The lambda is passed to
      // itself because it cannot refer to its own name.
      if (depth < 4) self(self, w, depth + 1);
    }
  };
  visit(visit, root_, 1);
  return found;
}

// Climbs from w to the ancestor directly below the root: the frame, or w itself when it has none.
// Gives None for the root, for a vanished window and for nesting deeper than eight levels.
Window Desktop::TopLevelOf(Window w) const {
  ErrorScope scope(dpy_);
  for (int depth = 0; depth < 8 && w != None; ++depth) {
    Window root_return, parent = None, *kids = nullptr;
    unsigned count = 0;
    if (!XQueryTree(dpy_, w, &root_return, &parent, &kids, &count)) break;
    if (kids) XFree(kids);
    if (parent == root_) {
      scope.Failed();
      return w;
    }
    w = parent;
  }
  scope.Failed();
  return None;
}

std::optional<Rect> Desktop::FrameRect(Window w) const {
  const Window top = TopLevelOf(w);
  if (top == None) return std::nullopt;
  XWindowAttributes a;
  ErrorScope scope(dpy_);
  const bool ok = XGetWindowAttributes(dpy_, top, &a);
  if (scope.Failed() || !ok) return std::nullopt;
  // The size X reports leaves out the border, while the position is the border's outer corner. A
  // window of 800 x 600 with a border of 1 covers 802 x 602.
  return Rect{a.x, a.y, a.width + 2 * a.border_width, a.height + 2 * a.border_width};
}

std::vector<Window> Desktop::RootStacking() const { return Children(root_); }

// One level only, in stacking order with the bottom window first, which RootStacking relies on.
// Xlib allocates the list and it has to be freed here.
std::vector<Window> Desktop::Children(Window parent) const {
  std::vector<Window> list;
  Window root_return, parent_return, *kids = nullptr;
  unsigned count = 0;
  ErrorScope scope(dpy_);
  if (XQueryTree(dpy_, parent, &root_return, &parent_return, &kids, &count) && kids) {
    list.assign(kids, kids + count);
  }
  if (kids) XFree(kids);
  scope.Failed();
  return list;
}

// May also return None or PointerRoot, which are special values and not windows to query.
Window Desktop::FocusWindow() const {
  Window focus = None;
  int revert = 0;
  XGetInputFocus(dpy_, &focus, &revert);
  return focus;
}

// With an EWMH window manager this is only a request to it. Otherwise the window is raised, the
// pointer moved into it and the focus set directly.
void Desktop::FocusAndRaise(Window w) {
  if (SpeaksEwmh(options_.wm)) {
    Activate(w);
    return;
  }
  XRaiseWindow(dpy_, w);
  // Near its bottom-right corner, where a window raised over part of it leaves the pointer.
  if (const auto r = ClientRect(w)) {
    XTestFakeMotionEvent(dpy_, -1, r->x + r->width - 8, r->y + r->height - 8, CurrentTime);
  }
  ErrorScope scope(dpy_);
  // Focusing a window that is not viewable is an X error; the scope absorbs it, so the caller has
  // to check FocusWindow if it matters.
  XSetInputFocus(dpy_, w, RevertToPointerRoot, CurrentTime);
  scope.Failed();
}

void Desktop::SendDeleteWindow(Window w) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = w;
  event.xclient.message_type = atom("WM_PROTOCOLS");
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(atom("WM_DELETE_WINDOW"));
  event.xclient.data.l[1] = CurrentTime;
  // Goes to the window itself: with an empty event mask the server delivers it to the client that
  // created w. Close asks the window manager instead.
  XSendEvent(dpy_, w, False, NoEventMask, &event);
  XFlush(dpy_);
}

Window Desktop::CreateClientWindow(const Rect& where, const std::string& name, bool always_on_top) {
  const int screen = DefaultScreen(dpy_);
  Window w = XCreateSimpleWindow(dpy_, root_, where.x, where.y, static_cast<unsigned>(where.width),
                                 static_cast<unsigned>(where.height), 0, BlackPixel(dpy_, screen),
                                 WhitePixel(dpy_, screen));
  XStoreName(dpy_, w, name.c_str());
  XSizeHints hints{};
  // Marks place and size as the user's choice, which window managers generally respect over their
  // own placement.
  hints.flags = USPosition | USSize;
  hints.x = where.x;
  hints.y = where.y;
  hints.width = where.width;
  hints.height = where.height;
  XSetWMNormalHints(dpy_, w, &hints);
  const Atom above = atom("_NET_WM_STATE_ABOVE");
  if (always_on_top) {
    // Set before mapping, since the window manager reads the initial state then; on a mapped
    // window a change has to be requested by a client message.
    XChangeProperty(dpy_, w, atom("_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&above), 1);
  }
  XMapWindow(dpy_, w);
  XSync(dpy_, False);
  // Handed out once the window manager has mapped it in its frame: before then a pointer moved
  // to it crosses into the bare root, and a focus given to it races the window manager.
  // bspwm frames nothing: there, the WM_STATE it sets says it has the window.
  const bool managed = WaitUntil(std::chrono::seconds(10), [&] {
    return Viewable(w) && (options_.wm == WindowManager::kNone || TopLevelOf(w) != w ||
                           !Property32(dpy_, w, atom("WM_STATE"), atom("WM_STATE")).empty());
  });
  if (!managed) throw std::runtime_error("\"" + name + "\" was not mapped in a window manager's frame");
  return w;
}

}  // namespace e2e
