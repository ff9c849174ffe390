// A private headless KDE Plasma session for one test: KWin's virtual backend with XWayland
// (a copy of Debian's kwin_wayland without its file capability, which this container refuses
// at exec), on a UserSession's buses, with the desktop's portal (xdg-desktop-portal-kde, and
// nothing else) started on demand; and what the tests ask of it from outside: KWin's window
// list through its scripting, its screenshot interface, a pointer and keys through fake input.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "harness/Image.h"
#include "harness/UserSession.h"

namespace e2e {

struct KdeTools {
  std::string input;       // orvel_kwin_input
  std::string screenshot;  // orvel_kwin_shot
};

// One window as KWin has it.
struct KWinWindow {
  std::string caption, resource_class;
  unsigned long x11_id = 0;  // 0: a Wayland window
  int pid = 0;
  Rect frame;                // the outer frame, layout coordinates
  bool keep_above = false, active = false;
  int stacking = 0;          // higher is above
};

class KdeSession {
 public:
  // Starts the session at that output size; throws when it does not come up. KWin grants the
  // tools fake input and its screenshot interface through .desktop files naming them.
  KdeSession(const std::string& work_dir, const KdeTools& tools, int width = 1280, int height = 800);
  ~KdeSession();
  KdeSession(const KdeSession&) = delete;
  KdeSession& operator=(const KdeSession&) = delete;
  void Shutdown();
  bool Running() { return kwin_.Running(); }

  UserSession& user() { return user_; }
  int width() const { return width_; }
  int height() const { return height_; }
  const std::string& x_display() const { return x_display_; }
  const std::string& kwin_log() const { return kwin_log_; }

  // Runs a KWin script (the scripting API of KWin 5.27) in which report(text) hands a line
  // back: those lines, or nothing when the script did not finish.
  std::optional<std::vector<std::string>> RunScript(const std::string& body);
  // KWin's managed windows, bottom to top; nothing when the script did not report. *sampled
  // (when given) is when KWin listed them, by the system clock.
  std::optional<std::vector<KWinWindow>> Windows(std::chrono::system_clock::time_point* sampled = nullptr);
  // Moves the first window of that resource class (a Wayland app_id) to a point of the layout.
  bool MoveWindow(const std::string& resource_class, int x, int y);
  // The whole screen as KWin composites it; empty on failure.
  Image Screenshot() const;
  // Pointer and keys as a person's.
  bool Click(int x, int y) const;
  bool MovePointer(int x, int y) const;
  bool PressKey(int evdev_code) const;

 private:
  UserSession user_;
  KdeTools tools_;
  int width_, height_;
  std::string x_display_, kwin_log_;
  int scripts_ = 0;
  Child kwin_;
};

// The first window whose caption is exactly `caption`, or starts with it when `prefix`.
const KWinWindow* FindWindow(const std::vector<KWinWindow>& windows, const std::string& caption,
                             bool prefix = false);

}  // namespace e2e
