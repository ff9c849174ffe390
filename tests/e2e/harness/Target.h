// The program under test: the X11 build, or Orvel.exe under Wine. Chosen on the command line;
// the scenarios are the same for both.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace e2e {

class Desktop;

struct Target {
  enum class Kind { kX11, kWine };
  Kind kind = Kind::kX11;
  std::string program;      // the built executable, copied into each test's own folder
  std::string wine_prefix;  // Wine: the prefix made for this run

  bool IsWine() const { return kind == Kind::kWine; }
  std::string ExeName() const { return IsWine() ? "Orvel.exe" : "orvel"; }
  // The message boxes' caption: the file name cut at its first dot, the rest in lower case.
  std::string AppTitle() const { return IsWine() ? "Orvel" : "orvel"; }
  // Wine's start-up (its server, services, desktop process) takes far longer than a native start.
  std::chrono::milliseconds StartupTimeout() const {
    return std::chrono::seconds(IsWine() ? 40 : 8);
  }
  std::chrono::milliseconds ExitTimeout() const { return std::chrono::seconds(IsWine() ? 20 : 5); }
  // How far each edge of the outer frame the window manager reports may be from the one the
  // program set. Wine keeps Win32's own frame metrics and lets the window manager frame only
  // the client area, and the two frames differ by a few pixels per edge (3 at 96 dpi with
  // openbox); the X11 build sets the outer frame through _NET_FRAME_EXTENTS, exactly.
  int FrameEdgeTolerancePx() const { return IsWine() ? 4 : 0; }

  std::vector<std::string> Command(const std::string& exe, const std::vector<std::string>& args) const;
  std::vector<std::string> Environment(const std::string& display) const;
  // Makes the next start see this dpi: Xft.dpi for X11, LogPixels in the prefix for Wine.
  void SetDpi(Desktop& desktop, int dpi, const std::string& log_path) const;
  // After a test: a failed one may leave Wine processes behind, so its server is killed.
  void Cleanup(bool failed, const std::string& display, const std::string& log_path) const;
};

// Parses --target=x11|wine, --program=PATH, --wine-prefix=PATH; exits with usage on error.
void ConfigureTarget(int argc, char** argv);
const Target& CurrentTarget();

}  // namespace e2e
