// A private headless sway session for one test: its own runtime folder, run as the
// unprivileged session user (sway refuses root), with XWayland started on demand, and the
// queries the tests make from outside: swaymsg for windows, grim for the screen.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "harness/Image.h"
#include "harness/Process.h"

namespace e2e {

struct SwayOptions {
  int width = 1280, height = 720;  // the output's mode, physical pixels
  int scale = 1;
  std::string extra_config;  // more lines for sway's config
};

class SwaySession {
 public:
  // The user the sessions run as; made by tests/wayland/session_user.sh.
  static constexpr const char* kUser = "orvelsway";

  // Starts sway on the headless backend with the pixman renderer; throws when it does not
  // come up. Logs go to work_dir.
  SwaySession(const std::string& work_dir, const SwayOptions& options = {});
  ~SwaySession();
  SwaySession(const SwaySession&) = delete;
  SwaySession& operator=(const SwaySession&) = delete;
  // Ends sway and what it started; safe to call twice.
  void Shutdown();
  bool Running() { return sway_.Running(); }

  const SwayOptions& options() const { return options_; }
  int logical_width() const { return options_.width / options_.scale; }
  int logical_height() const { return options_.height / options_.scale; }
  uid_t uid() const { return uid_; }
  gid_t gid() const { return gid_; }
  const std::string& runtime_dir() const { return runtime_dir_; }
  // The socket's full path, as WAYLAND_DISPLAY may give it.
  std::string wayland_socket() const { return runtime_dir_ + "/" + wayland_display_; }

  // What a desktop session hands its programs: WAYLAND_DISPLAY, XDG_RUNTIME_DIR, the
  // XWayland DISPLAY (once x_display() was asked), plus `extra` ("NAME=value", or "NAME="
  // to leave NAME out).
  std::vector<std::string> ClientEnv(const std::vector<std::string>& extra = {}) const;
  // argv run as the session user with ClientEnv(extra).
  SpawnOptions AsUser(const std::vector<std::string>& argv, const std::string& log_path,
                      const std::vector<std::string>& extra = {}) const;

  // The X display XWayland serves (it starts on the first X client); learnt from the
  // environment sway gives what it runs.
  const std::string& x_display();

  // swaymsg with these arguments: its output, or nothing when it failed.
  std::optional<std::string> Msg(const std::vector<std::string>& args) const;
  // The layout rectangle (logical) of the first window whose title is exactly `title`.
  std::optional<Rect> WindowRect(const std::string& title) const;
  // The whole output as grim copies it, physical pixels; empty on failure.
  Image Screenshot() const;

 private:
  std::string Capture(const std::vector<std::string>& argv, std::optional<int>* code) const;

  SwayOptions options_;
  std::string dir_, runtime_dir_, wayland_display_, swaysock_, x_display_;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
  Child sway_;
};

// A binary PPM (P6, maxval 255) as 0xRRGGBB; empty when it is not one.
Image ReadPpm(const std::string& path);

}  // namespace e2e
