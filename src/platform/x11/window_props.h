// Window-manager properties of top-level windows, and the frame the window manager adds.
#pragma once

#include <X11/Xlib.h>

#include <string>
#include <vector>

#include "platform/x11/geometry.h"

namespace platform::x11 {

// WM_NAME, WM_ICON_NAME and _NET_WM_NAME.
void SetTitle(Window window, const std::string& utf8);
void SetAtomList(Window window, Atom property, const std::vector<Atom>& values);
void SetCardinals(Window window, Atom property, const std::vector<long>& values);
// WM_CLASS, WM_CLIENT_MACHINE, _NET_WM_PID, WM_PROTOCOLS, input hint and window type.
void SetClientProperties(Window window, Atom window_type);
// _NET_WM_ICON with the program's icon at a few sizes.
void SetIcon(Window window);

// Whether an EWMH window manager is running now.
bool WindowManagerRunning();

// _NET_FRAME_EXTENTS when the window has it. Otherwise, with a window manager running, asks
// for it (_NET_REQUEST_FRAME_EXTENTS) and waits briefly for the answer; zero without one.
FrameExtents QueryFrameExtents(Window window);
// Just the property; false when it is not there.
bool ReadFrameExtents(Window window, FrameExtents& out);

// Answers the window manager's _NET_WM_PING, so it knows the program is alive.
void AnswerPing(const XClientMessageEvent& ping);

}  // namespace platform::x11
