// A private X desktop for one test: its own Xvfb and openbox, and the queries the tests make
// through the X server, as any other client (a pager, a screenshot tool) would.
#pragma once

#include <X11/Xlib.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Image.h"
#include "Process.h"

namespace e2e {

struct FrameExtents {
  long left = 0, right = 0, top = 0, bottom = 0;
};

class Desktop {
 public:
  static constexpr int kScreenWidth = 1600;
  static constexpr int kScreenHeight = 1200;

  // Starts Xvfb on a display number nobody uses, then openbox; logs go to work_dir.
  explicit Desktop(const std::string& work_dir);
  ~Desktop();
  // Ends the X server (and openbox) under whatever still runs on it.
  void Shutdown();
  Desktop(const Desktop&) = delete;
  Desktop& operator=(const Desktop&) = delete;

  const std::string& display_name() const { return display_name_; }
  Display* dpy() const { return dpy_; }
  Window root() const { return root_; }
  Atom atom(const char* name) const;

  // Root background: the known pattern over the whole screen.
  void ShowPattern();
  // An undecorated window over `area` showing that part of another generation of the pattern.
  Window ShowPatternWindow(const Rect& area, int generation);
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

  // Input through XTest.
  void PressKey(const char* keysym_name);
  void Click(int root_x, int root_y);

  Image Grab(const Rect& area) const;
  void SaveScreenshot(const std::string& path) const;

  // A plain client window with _NET_WM_STATE_ABOVE set before it is mapped; the caller owns it.
  Window CreateAlwaysOnTopWindow(const Rect& where, const std::string& name);

 private:
  std::vector<Window> WindowListProperty(Window w, const char* property) const;
  void SendClientMessage(Window w, const char* type, long d0, long d1 = 0, long d2 = 0,
                         long d3 = 0, long d4 = 0);
  bool StartXvfb(int display, const std::string& work_dir);
  Pixmap PixmapOf(const Image& picture) const;

  std::string display_name_;
  Child xvfb_;
  Child openbox_;
  Display* dpy_ = nullptr;
  Window root_ = 0;
};

}  // namespace e2e
