// The window managers a test desktop runs: each from its distribution's defaults, the tiling
// ones with the rule the README gives their users, and what the tests may expect of each.
#pragma once

#include <string>
#include <vector>

namespace e2e {

enum class WindowManager {
  kOpenbox,
  kFluxbox,
  kIcewm,
  kXfwm4,
  kXfwm4Compositor,
  kTwm,
  kKwinX11,    // KDE Plasma's, on X11
  kMutterX11,  // GNOME's on Xorg
  kMarco,      // MATE's
  kMuffin,     // Cinnamon's
  kI3,
  kAwesome,
  kBspwm,
  kNone,
};

const char* Name(WindowManager wm);
// Whether the window manager speaks EWMH (_NET_CLIENT_LIST, _NET_FRAME_EXTENTS, ...).
bool SpeaksEwmh(WindowManager wm);
// Whether it composites (owns _NET_WM_CM_S0) once it is up.
bool Composites(WindowManager wm);
// Whether it paints a background of its own over the root window's, so that a desktop
// shows its wallpaper in a window of the desktop type (as plasmashell and nautilus do).
bool PaintsOverTheRoot(WindowManager wm);

// How to start it: its command line and what its environment adds, after its configuration
// has been written under home and xdg (XDG_CONFIG_HOME).
struct WindowManagerStart {
  std::vector<std::string> argv;
  std::vector<std::string> env;
};
WindowManagerStart PrepareWindowManager(WindowManager wm, const std::string& home, const std::string& xdg);

// The lines of the first fenced block after the first line of the README that holds `marker`
// (a config file's name), as a user copies them; throws when there is none.
std::vector<std::string> ReadmeBlockAfter(const std::string& marker);

}  // namespace e2e
