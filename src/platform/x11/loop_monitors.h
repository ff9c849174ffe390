// The primary display on X: where its top-left corner and size are in root coordinates, and
// the notices that say the layout changed. The program's desktop coordinates are
// root coordinates less the primary's origin. Implements: RandR 1.5 monitors, RandR's primary
// output, on XWayland the display at the layout's origin (as the screen is read there),
// Xinerama heads, the root as the last resort; layout changes from the server's
// notices (RandR's, and the root's ConfigureNotify that a monitor set or deleted by hand
// sends), with no reading in between. Does not: tell displays' dpi apart (an X screen has
// one), or follow Xinerama without RandR, whose heads are fixed when the server starts.
#pragma once

#include <X11/Xlib.h>

#include <optional>
#include <vector>

#include "platform/x11/geometry.h"

namespace platform::x11 {

// What the X server says about its displays, as plain lists.
struct DisplayLayout {
  struct Monitor {  // a RandR 1.5 monitor
    ScreenRect rect;
    bool primary = false;
  };
  struct Output {  // RandR's primary output
    bool connected = false;
    std::optional<ScreenRect> crtc;  // nothing when no CRTC drives it
  };
  std::vector<Monitor> monitors;          // empty without RandR 1.5
  std::optional<Output> primary_output;   // nothing without RandR or when none is set
  std::vector<ScreenRect> xinerama_heads; // in Xinerama's order; empty when inactive
  ScreenRect root;                        // (0,0) and the root window's size
  bool xwayland = false;                  // the server is XWayland
};

// The primary display: the monitor flagged primary; else the CRTC of the primary output while
// it is connected; else, on XWayland, the monitor (or head) at the root's origin, which is the
// compositor's layout origin and the output its screen is read from; else Xinerama's head 0;
// else the root. Empty rectangles never count.
ScreenRect ChoosePrimary(const DisplayLayout& layout);

// Asks the X server (RandR and Xinerama where it has them).
DisplayLayout QueryDisplayLayout(Display* dpy, Window root);

// Whether the server is XWayland, by what it announces: the XWAYLAND extension of newer
// XWayland, or RandR outputs named XWAYLAND0, XWAYLAND1... (XWayland 22 has no such extension).
bool IsXWayland(Display* dpy, Window root);

// The primary display's rectangle, kept up to date from the server's notices.
class PrimaryDisplay {
 public:
  // Selects the layout notices on the root (RandR's, and its StructureNotify) and reads the
  // layout.
  void Start(Display* dpy, Window root);
  // Re-reads the whole layout when `event` is one of those notices; true if it was one.
  bool HandleEvent(XEvent& event);
  const ScreenRect& rect() const { return rect_; }
  // (0,0) and the root window's size, as the layout was last read.
  const ScreenRect& root() const { return layout_.root; }

 private:
  Display* dpy_ = nullptr;
  Window root_ = None;
  int randr_event_base_ = -1;  // -1: no RandR, so no RandR notifications
  DisplayLayout layout_;
  ScreenRect rect_;
};

// The primary display of the program's connection, in root coordinates: read on first use,
// kept current from the server's notices as the main loop hands them on.
const ScreenRect& Primary();
// The root window of that connection, (0,0) and its size, kept current the same way.
const ScreenRect& RootArea();

}  // namespace platform::x11
