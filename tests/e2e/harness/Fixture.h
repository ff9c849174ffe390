// One scenario's world: a private desktop showing the pattern, the program copied into a fresh
// folder of its own, started with a working folder elsewhere, and looked at from outside.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Desktop.h"
#include "Image.h"
#include "Poll.h"
#include "Process.h"
#include "Target.h"

namespace e2e {

// A wait that ran out, or a step the rest of the scenario depends on, that did not happen.
struct ScenarioFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The window's design at 96 dpi, as the program lays it out.
struct Design {
  static constexpr int kClientWidth = 665, kClientHeight = 354;
  static constexpr int kButtonLeft = 508, kButtonTop = 276, kButtonWidth = 121, kButtonHeight = 56;
  static constexpr const char* kTitle = "OrvelForm";
};

// MulDiv(value, dpi, 96): the platform's scaling, rounded half away from zero.
int ScaleToDpi(int value, int dpi);
// The button inside a client area of that size: scaled size, anchored to the bottom-right.
Rect AnchoredButton(int client_width, int client_height, int dpi);

// Lines joined with CR LF, as a file written on Windows has them.
std::string CrLf(const std::vector<std::string>& lines);
// Corvane.ini placing the outer frame at `outer`.
std::string PlacementIni(const Rect& outer);

// The ways a message box can be dismissed. kReturnHeld: Return let go only once the main window
// has had the focus for longer than the server waits before it repeats a held key.
enum class Dismiss { kReturn, kReturnHeld, kSpace, kEscape, kWindowManagerClose };

class OrvelTest : public ::testing::Test {
 protected:
  // Away from the capture rectangle (at most 800 x 450 here), so the picture is not nested.
  static constexpr Rect kAwayFromCapture{830, 500, 700, 420};

  void SetUp() override;
  void TearDown() override;
  // The X server and window manager of this test's desktop.
  virtual DesktopOptions DesktopToUse() const { return {}; }
  // False: the test draws its own screen (an indexed one, which has not the pattern's colours).
  virtual bool ShowsPattern() const { return true; }
  // NAME=VALUE entries the program is started with besides the target's own.
  virtual std::vector<std::string> ExtraEnvironment() const { return {}; }

  const Target& target() const { return CurrentTarget(); }
  Desktop& desktop() { return *desktop_; }

  std::string ExePath() const { return bin_dir_ + "/" + target().ExeName(); }
  std::string IniPath() const { return bin_dir_ + "/Corvane.ini"; }
  const std::string& bin_dir() const { return bin_dir_; }
  const std::string& cwd_dir() const { return cwd_dir_; }
  void WriteIni(const std::string& content);

  // Starts the program; the dpi is set first as the target reads it.
  void Start(const std::vector<std::string>& args = {}, int dpi = 96);
  // Starts `exe` where it lies (a package's, unpacked), instead of a copy in bin_dir(), under
  // wrapper (a command line that runs the rest) when one is given.
  void StartFrom(const std::string& exe, const std::vector<std::string>& args = {}, int dpi = 96,
                 const std::vector<std::string>& wrapper = {});
  // Starts a copy of the program made at exe (a path the test has prepared), run as exe,
  // under wrapper (a tracer's command line) when one is given.
  void StartAt(const std::string& exe, const std::vector<std::string>& args = {},
               const std::vector<std::string>& wrapper = {});
  const std::string& work_dir() const { return work_dir_; }
  // Start with an ini placing the window away from the capture rectangle; the main window.
  Window StartPlaced(const std::vector<std::string>& args = {});
  // Start without an ini, dismiss the missing-file box with Return; the main window.
  Window StartWithoutIni(const std::vector<std::string>& args = {}, int dpi = 96);

  // The viewable main window once the window manager has framed it.
  Window WaitForMainWindow();
  // A viewable window captioned with the application title (a message box).
  Window WaitForBox();
  std::vector<Window> ViewableBoxes();
  // Activates the box, dismisses it (Return unless told) and waits until it has gone.
  void DismissBox(Window box, Dismiss how = Dismiss::kReturn);
  // Success once the outer frame the window manager reports is `want` (each edge within the
  // target's tolerance); else what it was at the deadline.
  ::testing::AssertionResult OuterFrameBecomes(Window w, const Rect& want);

  std::optional<int> WaitForExit();
  std::string ProgramOutput() const;
  bool ProgramRunning() { return program_.Running(); }
  pid_t program_pid() const { return program_.pid(); }

  // Polls until the client area is a nearest-pixel stretch of the capture rectangle with the
  // button left unpainted; fails the test with what was wrong at the deadline (0: the target's).
  // Whether it held.
  bool ExpectMirror(Window w, int source_width, int source_height, int dpi = 96,
                    int generation = 0, milliseconds within = milliseconds(0));

 private:
  std::vector<std::string> ProgramEnvironment() const;

  std::string work_dir_, bin_dir_, cwd_dir_;
  std::unique_ptr<Desktop> desktop_;
  Child program_;
};

}  // namespace e2e
