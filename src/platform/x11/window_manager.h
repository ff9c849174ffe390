// What a top-level window needs from the window manager beyond EWMH's promises: the frame
// measured from the X server where the window manager announces no extents, and a raise
// above every other window, always-on-top ones included, that leaves the keyboard focus
// where it is, chosen by what the window manager announces. Implements the ways openbox,
// icewm, twm, fluxbox, xfwm4, mutter and its fork muffin, marco, KWin, i3, awesome, bspwm and
// no window manager at all need; does not: place windows where a tiling one lays them out.
#pragma once

#include <X11/Xlib.h>

#include <string>
#include <vector>

#include "platform/x11/geometry.h"

namespace platform::x11 {

// The frame around a client area: `frame` is the frame window's outer rectangle (its border
// included) and `client` the client area, both in root coordinates. Zero where the client is
// not inside the frame.
FrameExtents ExtentsFromGeometry(const ScreenRect& frame, const ScreenRect& client);

// The root's child that holds `window` (the window manager's frame, or the window itself when
// nothing reparented it); None when the window has gone.
Window TopLevelOf(Display* dpy, Window root, Window window);
// The frame's extents as the X server has them, measured from the top-level window (or the
// border the window manager gave the window itself, where it reparents nothing); false when
// the window has no frame at all or has gone.
bool MeasureFrameExtents(Display* dpy, Window root, Window window, FrameExtents& out);

// How a raise is asked for.
enum class RaiseWay {
  kRaiseWindow,        // XRaiseWindow: twm, none, and whoever announces neither below
  kRestackAboveCover,  // a restack just above the topmost window over ours: xfwm4
  kReassertAbove,      // _NET_WM_STATE_ABOVE removed and added again: fluxbox
  kRestackAsPager,     // _NET_RESTACK_WINDOW with a pager's source indication
  kRaiseAsUser,        // _NET_WM_USER_TIME set to now, then XRaiseWindow
  kRestackOwnFrame,    // our frame (or unframed window) restacked above the topmost over ours
};
// What the running window manager announces, as the raise is chosen by it.
struct Announced {
  std::string name;             // _NET_WM_NAME of the _NET_SUPPORTING_WM_CHECK window; "" when none
  bool restack_window = false;  // _NET_RESTACK_WINDOW in _NET_SUPPORTED
  bool user_time = false;       // _NET_WM_USER_TIME in _NET_SUPPORTED
};
Announced AnnouncedBy(Display* dpy, Window root);
RaiseWay RaiseWayFor(const Announced& wm);

// One child of the root, bottom to top, as the raise looks at it.
struct StackEntry {
  Window window = None;
  ScreenRect rect;
  bool viewable = false;
  bool override_redirect = false;  // menus, tooltips: not the window manager's to stack
  bool holds_client = false;       // a frame the window manager made override-redirect (i3, awesome)
};
// The topmost viewable managed window (or frame holding one) above `own` that overlaps
// `own_rect`; None when none covers any of it.
Window TopmostCovering(const std::vector<StackEntry>& bottom_to_top, Window own, const ScreenRect& own_rect);
// The root's children, bottom to top, as the X server stacks them; one destroyed by its
// client before it is looked at is not viewable, and no X error of ours.
std::vector<StackEntry> RootStack(Display* dpy, Window root);

// Puts the top-level `window` above every other window without moving, resizing or focusing
// it, in the way RaiseWayFor names for the running window manager.
void RaiseAboveAll(Display* dpy, Window root, Window window);
// Puts the mapped top-level `window` below the other windows of its layer, as a pager would,
// without focusing anything.
void LowerBelowAll(Display* dpy, Window root, Window window);
// Asks the window manager to keep the mapped `window` above the others, or no longer.
void ChangeStayOnTop(Display* dpy, Window root, Window window, bool on);

}  // namespace platform::x11
