// A private X desktop for one test: its own X server (Xvfb unless told) and window manager
// (openbox unless told), and the queries the tests make through the X server, as any other
// client (a pager, a screenshot tool) would.
#pragma once

#include <X11/Xlib.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Image.h"
#include "Process.h"
#include "WindowManagers.h"

namespace e2e {

struct FrameExtents {
  long left = 0, right = 0, top = 0, bottom = 0;
};

// The X server a desktop runs on, and where its displays are.
enum class Server {
  kXvfb,           // one 1600 x 1200 screen
  kXvfbMonitors,   // Xvfb 3200 x 1200 with two RandR 1.5 monitors: LEFT, then the primary
  kXorgOutputs,    // Xorg, dummy driver, two RandR outputs laid out the same way
  kXorgXinerama,   // Xorg, dummy driver, two X screens joined by classic Xinerama, no RandR
};

struct DesktopOptions {
  Server server = Server::kXvfb;
  WindowManager wm = WindowManager::kOpenbox;
  // Added to Xvfb's command line ("-extension", "RENDER" turns RENDER off).
  std::vector<std::string> server_args = {};
};

// The two-monitor layout: a 1280 x 1024 monitor at the root's (0,0), the primary 1920 x 1200
// to its right.
inline constexpr Rect kLeftMonitor{0, 0, 1280, 1024};
inline constexpr Rect kPrimaryMonitor{1280, 0, 1920, 1200};

const char* Name(Server server);

class Desktop {
 public:
  static constexpr int kScreenWidth = 1600;
  static constexpr int kScreenHeight = 1200;

  // Starts the X server on a display number nobody uses, lays out its displays, then starts
  // the window manager; logs go to work_dir.
  explicit Desktop(const std::string& work_dir, const DesktopOptions& options = {});
  ~Desktop();
  // Ends the X server (and openbox) under whatever still runs on it.
  void Shutdown();
  Desktop(const Desktop&) = delete;
  Desktop& operator=(const Desktop&) = delete;

  const std::string& display_name() const { return display_name_; }
  pid_t server_pid() const { return xvfb_.pid(); }
  Display* dpy() const { return dpy_; }
  Window root() const { return root_; }
  Atom atom(const char* name) const;
  const DesktopOptions& options() const { return options_; }
  int screen_width() const { return screen_width_; }
  int screen_height() const { return screen_height_; }
  // The primary display in root coordinates, as this desktop was laid out, or as a test that
  // changed the layout says it is now.
  Rect primary() const { return primary_; }
  void set_primary(const Rect& primary) { primary_ = primary; }
  // Runs xrandr with these arguments on this display; true when it succeeded.
  bool Xrandr(const std::vector<std::string>& args);

  // Root background: the known pattern over the whole screen (and a desktop window showing
  // it where the window manager paints over the root).
  void ShowPattern();
  // An undecorated window over `area` showing that part of another generation of the pattern.
  Window ShowPatternWindow(const Rect& area, int generation);
  // That part of another generation of the pattern as a pixmap of the screen's depth, to be
  // drawn straight on the root; the caller frees it.
  Pixmap PatternPixmap(const Rect& area, int generation) const;
  // Xft.dpi in the root window's RESOURCE_MANAGER, read by X clients at start.
  void SetXftDpi(int dpi);

  // Managed top-level windows, as the window manager lists them (stacking: bottom to top).
  std::vector<Window> Clients() const;
  std::vector<Window> ClientsStacking() const;
  std::vector<Window> ClientsNamed(const std::string& name) const;
  // Every top-level window (children of the root, and of openbox's frames) with that name,
  // mapped or not.
  std::vector<Window> AnyWindowsNamed(const std::string& name) const;
  std::string NetWmName(Window w) const;  // _NET_WM_NAME, UTF-8
  std::string WmName(Window w) const;     // WM_NAME
  std::string Name(Window w) const;       // the first of the two that is set
  std::vector<std::string> NetWmState(Window w) const;
  bool Viewable(Window w) const;
  bool Exists(Window w) const;
  Window ActiveWindow() const;

  // The client area in root coordinates; nothing once the window has gone.
  std::optional<Rect> ClientRect(Window w) const;
  std::optional<FrameExtents> Extents(Window w) const;
  // The outer frame as the window manager reports it: client area plus _NET_FRAME_EXTENTS.
  std::optional<Rect> OuterRect(Window w) const;
  // Child windows of w with their geometry relative to w.
  std::vector<std::pair<Window, Rect>> ChildRects(Window w) const;

  // Requests to the window manager, as a pager sends them.
  void Activate(Window w);
  void Close(Window w);
  void MoveResizeOuter(Window w, const Rect& outer);
  // Kills the window manager and starts it again, as a user restarting it does.
  void RestartWindowManager();
  bool HasExtension(const char* name) const;
  void MovePointer(int root_x, int root_y);

  // Input through XTest.
  void PressKey(const char* keysym_name);
  // One half of a key press, for a key held while other things happen.
  void SetKeyDown(const char* keysym_name, bool down);
  // How long a key is held before the server repeats it; nothing when it repeats none.
  std::optional<std::chrono::milliseconds> AutoRepeatDelay() const;
  void Click(int root_x, int root_y);

  // Looked at through the X server alone, for window managers without EWMH as well:
  // every window with that name at any depth below the root, mapped or not;
  std::vector<Window> WindowsNamedAnywhere(const std::string& name) const;
  // the child of the root that holds w (its frame, or w itself without a window manager);
  Window TopLevelOf(Window w) const;
  // that window's rectangle in root coordinates, its border included;
  std::optional<Rect> FrameRect(Window w) const;
  // the root's children, bottom to top;
  std::vector<Window> RootStacking() const;
  // and the window that has the keyboard focus (None or PointerRoot when no window has it).
  Window FocusWindow() const;
  // Gives a window the keyboard focus and raises it as a user's click would, also where no
  // window manager speaks EWMH: the pointer goes into it, near its bottom-right corner (twm's
  // focus follows the pointer). Under twm the pointer should be in it already: when it leaves
  // another frame here, twm hands the focus to PointerRoot once it gets to that crossing, which
  // may be after this focus, in the same millisecond (the server then honours twm's).
  void FocusAndRaise(Window w);
  // WM_DELETE_WINDOW straight to the client, as a window manager's close sends it.
  void SendDeleteWindow(Window w);

  // The area's pixels as 0xRRGGBB; on a screen without colour masks (PseudoColor), each is
  // the pixel value itself, the colour map's index.
  Image Grab(const Rect& area) const;
  void SaveScreenshot(const std::string& path) const;

  // A plain client window, with _NET_WM_STATE_ABOVE set before it is mapped when told,
  // viewable (in its frame, under a window manager) when this returns; the caller owns it.
  Window CreateClientWindow(const Rect& where, const std::string& name, bool always_on_top);
  Window CreateAlwaysOnTopWindow(const Rect& where, const std::string& name) {
    return CreateClientWindow(where, name, true);
  }

 private:
  std::vector<Window> WindowListProperty(Window w, const char* property) const;
  // A window's children, bottom to top; none once it has gone.
  std::vector<Window> Children(Window parent) const;
  void SendClientMessage(Window w, const char* type, long d0, long d1 = 0, long d2 = 0,
                         long d3 = 0, long d4 = 0);
  bool StartServer(int display, const std::string& work_dir);
  void LayOutDisplays();
  void StartWindowManager(const std::string& work_dir);
  Pixmap PixmapOf(const Image& picture) const;

  DesktopOptions options_;
  std::string log_dir_;
  std::string display_name_;
  int screen_width_ = kScreenWidth, screen_height_ = kScreenHeight;
  Rect primary_{0, 0, kScreenWidth, kScreenHeight};
  Child xvfb_;  // the X server, Xvfb or Xorg
  Child openbox_;  // the window manager, openbox or another
  Display* dpy_ = nullptr;
  Window root_ = 0;
  Pixmap root_pattern_ = None;  // the root's background, freed with the connection
  Window desktop_window_ = None;  // the wallpaper's window, where one is needed
};

}  // namespace e2e
