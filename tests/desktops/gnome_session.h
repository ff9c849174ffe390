// A private headless GNOME session (gnome-shell --headless --wayland on two virtual monitors,
// the second turned off until a test lays them out, with XWayland, PipeWire and the portals) for the tests, run as the unprivileged session user
// with a runtime folder, a home and two buses of its own: the system bus too, since the shell
// calls logind there and nothing of the machine's may be touched. Looked at from outside as a
// person's tools would: org.gnome.Shell.Screenshot for the screen, mutter's RemoteDesktop for
// the pointer, and the shell's Eval (opened by a test extension) for its windows.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "harness/Image.h"
#include "harness/Process.h"

namespace e2e {

// One monitor's place in a layout, as org.gnome.Mutter.DisplayConfig takes it.
struct MonitorPlace {
  const char* connector;  // the virtual monitors are Meta-0 and Meta-1, in the shell's order
  const char* mode;       // "1280x800@60.000"
  int x = 0, y = 0;       // on the desktop: physical pixels (mutter's default layout mode)
  double scale = 1;
  bool primary = false;
};

// One window as the shell stacks it.
struct ShellWindow {
  std::string title;
  Rect frame;            // the visible frame, logical pixels
  Rect client;           // the client area inside it
  bool focused = false;
  bool above = false;    // always on top
  bool x11 = false;      // an XWayland client
};

class GnomeSession {
 public:
  static constexpr const char* kUser = "orvelsway";  // made by tests/wayland/session_user.sh
  static constexpr int kWidth = 1280, kHeight = 800;  // Meta-0, the one monitor at the start
  static constexpr int kSecondWidth = 2560, kSecondHeight = 1600;  // Meta-1, offering scale 2
  static constexpr int kTopBarHeight = 32;  // the shell's top bar covers y < 32 at scale 1
  // Meta-0 alone, primary, at the origin: the layout every scenario starts from.
  static std::vector<MonitorPlace> OneMonitor() { return {{"Meta-0", "1280x800@60.000", 0, 0, 1, true}}; }

  // Starts the buses, PipeWire and the shell with `background` (a PPM) as the wallpaper;
  // returns once the shell answers, its overview is closed and XWayland runs. Throws when it
  // does not come up; logs go to work_dir.
  GnomeSession(const std::string& work_dir, const std::string& background);
  ~GnomeSession();
  GnomeSession(const GnomeSession&) = delete;
  GnomeSession& operator=(const GnomeSession&) = delete;
  // Ends everything the session started; safe to call twice.
  void Shutdown();
  bool Running() { return shell_.Running(); }

  const std::string& runtime_dir() const { return runtime_dir_; }
  const std::string& home() const { return home_; }
  uid_t uid() const { return uid_; }
  gid_t gid() const { return gid_; }
  const std::string& x_display() const { return x_display_; }
  const std::string& xauthority() const { return xauthority_; }

  // What the session hands its programs, plus `extra` ("NAME=value").
  std::vector<std::string> ClientEnv(const std::vector<std::string>& extra = {}) const;
  // argv run as the session user with ClientEnv(extra).
  SpawnOptions AsUser(const std::vector<std::string>& argv, const std::string& log_path,
                      const std::vector<std::string>& extra = {}) const;

  // The shell's own answer to a JavaScript expression that yields a string; nothing on failure.
  std::optional<std::string> EvalString(const std::string& expression) const;
  // Its windows, bottom to top (the shell's stacking), menus and its own stage left out.
  std::vector<ShellWindow> Windows() const;
  std::optional<ShellWindow> WindowTitled(const std::string& title) const;
  // Closes the shell's overview (it opens once start-up is complete); true once it is closed.
  bool CloseOverview() const;
  // The whole monitor as the shell's screenshot interface saves it; empty on failure.
  Image Screenshot() const;
  // A left click at (x, y) of the desktop, on the primary monitor, through mutter's
  // RemoteDesktop (orvel_gnome_input): true once taken.
  bool Click(int x, int y) const;
  // gsettings with these arguments, as the session user; true when it succeeded.
  bool Gsettings(const std::vector<std::string>& args) const;
  // Lays the monitors out (those left out are turned off) through DisplayConfig's
  // ApplyMonitorsConfig; true once the shell's primary monitor is where the layout puts it.
  // mutter ends every screencast when the layout changes.
  bool ApplyLayout(const std::vector<MonitorPlace>& monitors);
  // The shell's primary monitor on the desktop; empty on failure.
  Rect PrimaryMonitor() const;

 private:
  std::string Capture(const std::vector<std::string>& argv, std::optional<int>* code) const;
  bool UpdateActivationEnvironment() const;

  std::string dir_, runtime_dir_, home_, session_bus_, system_bus_, x_display_, xauthority_;
  std::string input_tool_;  // a copy the session user can run
  uid_t uid_ = 0;
  gid_t gid_ = 0;
  MonitorPlace primary_{"Meta-0", "1280x800@60.000"};  // of the last layout applied
  Child system_bus_daemon_, session_bus_daemon_, pipewire_, wireplumber_, shell_;
};

// A PNG file as 0xRRGGBB; empty when it cannot be read.
Image ReadPng(const std::string& path);

}  // namespace e2e
