/*
 * Runs a scenario around a throwaway folder, a private desktop and one child process, and checks
 * the result only from outside, through window properties and pixels. SetUp must have built the
 * folder and desktop before a start method copies or launches the program; the wait methods then
 * poll the desktop until a window or box shows, giving up early if the process ends. Steps that
 * later ones depend on throw ScenarioFailure, while picture checks record a test failure and let
 * the test go on. TearDown takes it all apart, keeping the folder when the test failed.
 */
#include "Fixture.h"

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include "Pattern.h"
#include "Poll.h"

namespace fs = std::filesystem;

namespace e2e {

namespace {

std::string Seconds(std::chrono::milliseconds ms) {
  std::ostringstream s;
  s << ms.count() / 1000.0 << " s";
  return s.str();
}

// Reads the whole file and keeps its last max_bytes, with "..." in front when something was cut. A
// file that cannot be opened gives an empty string, so callers need no check of their own.
std::string Tail(const std::string& path, size_t max_bytes) {
  std::ifstream in(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return text.size() > max_bytes ? "..." + text.substr(text.size() - max_bytes) : text;
}

}  // namespace

// Adding 48, half the divisor, turns the truncating division into rounding for values that are not
// negative: 121 at 144 dpi is (17424 + 48) / 96 = 182, from 181.5.
int ScaleToDpi(int value, int dpi) { return (value * dpi + 48) / 96; }

// The design's right and bottom margins stay fixed while the client area grows. At 96 dpi they are
// 665 - 508 - 121 = 36 and 354 - 276 - 56 = 22, so a 765 x 454 client has its button at (608,376).
// Each design measure is scaled and rounded by itself before subtracting; rounding the margin once
// instead could shift the result by a pixel.
Rect AnchoredButton(int client_width, int client_height, int dpi) {
  const int w = ScaleToDpi(Design::kButtonWidth, dpi);
  const int h = ScaleToDpi(Design::kButtonHeight, dpi);
  const int right = ScaleToDpi(Design::kClientWidth, dpi) - ScaleToDpi(Design::kButtonLeft, dpi) - w;
  const int bottom = ScaleToDpi(Design::kClientHeight, dpi) - ScaleToDpi(Design::kButtonTop, dpi) - h;
  return {client_width - right - w, client_height - bottom - h, w, h};
}

std::string CrLf(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\r\n";
  return text;
}

std::string PlacementIni(const Rect& outer) {
  return CrLf({"[INFO2]", "ScreenXPos=" + std::to_string(outer.x),
               "ScreenYPos=" + std::to_string(outer.y), "ScreenWidth=" + std::to_string(outer.width),
               "ScreenHeight=" + std::to_string(outer.height)});
}

void OrvelTest::SetUp() {
  char tmpl[] = "/tmp/orvel-e2e-XXXXXX";
  // mkdtemp writes the chosen name over the X's, so tmpl has to be a writable array and not a
  // string literal.
  if (!mkdtemp(tmpl)) throw ScenarioFailure("mkdtemp failed");
  work_dir_ = tmpl;
  bin_dir_ = work_dir_ + "/bin";
  cwd_dir_ = work_dir_ + "/cwd";
  fs::create_directories(bin_dir_);
  fs::create_directories(cwd_dir_);
  desktop_ = std::make_unique<Desktop>(work_dir_, DesktopToUse());
  if (!ShowsPattern()) return;
  desktop_->ShowPattern();
  // At once on a plain desktop; a compositor shows it at its next repaint.
  const bool shown = WaitUntil(std::chrono::seconds(3), [&] {
    // Only the top-left 64 x 64 pixels are compared, which is cheap enough to poll.
    return desktop_->Grab({0, 0, 64, 64}).rgb == PatternImage(64, 64).rgb;
  });
  ASSERT_TRUE(shown) << "the root window does not show the pattern";
}

void OrvelTest::TearDown() {
  const bool failed = HasFailure();
  // Taken before the program is killed, while its windows are still on the screen. The null checks
  // matter because TearDown also runs after a SetUp that threw before the desktop existed.
  if (failed && desktop_ && desktop_->dpy()) {
    desktop_->SaveScreenshot(work_dir_ + "/screen-at-teardown.ppm");
  }
  program_.KillGroup();
  // The target cleans up while the display still exists, so this stays ahead of the desktop's
  // reset. Without a desktop it gets \":-1\" as the display name.
  target().Cleanup(failed, desktop_ ? desktop_->display_name() : ":-1", work_dir_ + "/wine.log");
  desktop_.reset();
  if (failed) {
    std::cerr << "--- program output (" << work_dir_ << "/program.log) ---\n"
              << Tail(work_dir_ + "/program.log", 4000) << "\n--- kept " << work_dir_ << " ---\n";
  } else {
    std::error_code ignored;
    // The error_code overload keeps a folder that cannot be fully removed from throwing out of a
    // test that passed.
    fs::remove_all(work_dir_, ignored);
  }
}

void OrvelTest::WriteIni(const std::string& content) {
  // The temporary stream is closed at the end of this statement, so the content is on disk before
  // a following Start.
  std::ofstream(IniPath(), std::ios::binary) << content;
}

void OrvelTest::Start(const std::vector<std::string>& args, int dpi) {
  fs::copy_file(target().program, ExePath(), fs::copy_options::overwrite_existing);
  fs::permissions(ExePath(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
  StartFrom(ExePath(), args, dpi);
}

std::vector<std::string> OrvelTest::ProgramEnvironment() const {
  std::vector<std::string> env = target().Environment(desktop_->display_name());
  for (const std::string& entry : ExtraEnvironment()) {
    // The prefix keeps its '=', so "LANG=C" replaces LANG but leaves LANGUAGE alone. An entry must
    // contain '=': without one the prefix is empty and matches the whole environment.
    const std::string name = entry.substr(0, entry.find('=') + 1);
    std::erase_if(env, [&](const std::string& e) { return e.rfind(name, 0) == 0; });
    env.push_back(entry);
  }
  return env;
}

void OrvelTest::StartFrom(const std::string& exe, const std::vector<std::string>& args, int dpi,
                          const std::vector<std::string>& wrapper) {
  target().SetDpi(*desktop_, dpi, work_dir_ + "/wine.log");
  std::vector<std::string> argv = wrapper;
  const auto command = target().Command(exe, args);
  // The wrapper's words come first and the program's command follows as its arguments; an empty
  // wrapper leaves the plain command.
  argv.insert(argv.end(), command.begin(), command.end());
  program_ = Child({.argv = argv,
                    .env = ProgramEnvironment(),
                    .cwd = cwd_dir_,
                    .log_path = work_dir_ + "/program.log"});
}

void OrvelTest::StartAt(const std::string& exe, const std::vector<std::string>& args,
                        const std::vector<std::string>& wrapper) {
  // The folder of exe must already exist, since copy_file creates none.
  fs::copy_file(target().program, exe, fs::copy_options::overwrite_existing);
  fs::permissions(exe, fs::perms::owner_all);
  StartFrom(exe, args, 96, wrapper);
}

Window OrvelTest::StartPlaced(const std::vector<std::string>& args) {
  // The ini has to be in place before the program starts, as no missing-file box is waited for
  // here.
  WriteIni(PlacementIni(kAwayFromCapture));
  Start(args);
  return WaitForMainWindow();
}

Window OrvelTest::StartWithoutIni(const std::vector<std::string>& args, int dpi) {
  Start(args, dpi);
  // Relies on bin_dir() holding no ini yet; with one there, the wait for the box would run out and
  // throw.
  DismissBox(WaitForBox());
  return WaitForMainWindow();
}

Window OrvelTest::WaitForMainWindow() {
  Window found = 0;
  WaitUntil(target().StartupTimeout(), [&] {
    for (Window w : desktop_->ClientsNamed(Design::kTitle)) {
      // Frame extents are required too, so that callers can ask for the outer frame straight away.
      if (desktop_->Viewable(w) && desktop_->Extents(w)) found = w;
    }
    return found != 0 || !program_.Running();
  });
  if (found) return found;
  if (!program_.Running()) {
    throw ScenarioFailure("the program ended before its window came up, exit code " +
                          std::to_string(program_.WaitExit(milliseconds(0)).value_or(-1)));
  }
  // Tells a program stuck behind a message box from one that shows nothing.
  const bool box_up = !ViewableBoxes().empty();
  throw ScenarioFailure(std::string(Design::kTitle) + " did not come up within " +
                        Seconds(target().StartupTimeout()) +
                        (box_up ? " (a box captioned \"" + target().AppTitle() + "\" is up)" : ""));
}

std::vector<Window> OrvelTest::ViewableBoxes() {
  std::vector<Window> boxes;
  for (Window w : desktop_->ClientsNamed(target().AppTitle()))
    if (desktop_->Viewable(w)) boxes.push_back(w);
  return boxes;
}

Window OrvelTest::WaitForBox() {
  Window found = 0;
  WaitUntil(target().StartupTimeout(), [&] {
    const auto boxes = ViewableBoxes();
    if (!boxes.empty()) found = boxes.front();
    return found != 0 || !program_.Running();
  });
  if (found) return found;
  throw ScenarioFailure("no box captioned \"" + target().AppTitle() + "\" came up within " +
                        Seconds(target().StartupTimeout()) +
                        (program_.Running() ? "" : " (the program ended)"));
}

void OrvelTest::DismissBox(Window box, Dismiss how) {
  // Key presses go to whichever window has the focus, so the box must be active before one is
  // sent.
  desktop_->Activate(box);
  if (!WaitUntil(std::chrono::seconds(5), [&] { return desktop_->ActiveWindow() == box; })) {
    throw ScenarioFailure("the box never became the active window");
  }
  // Once only: a second key could land on the main window's focused button.
  const char* what = "";
  switch (how) {
    case Dismiss::kReturn: desktop_->PressKey(what = "Return"); break;
    case Dismiss::kReturnHeld:
      // Checked before the key goes down, because the wait further on is built from this delay.
      if (!desktop_->AutoRepeatDelay()) throw ScenarioFailure("the X server repeats no held key");
      desktop_->SetKeyDown(what = "Return", true);
      break;
    case Dismiss::kSpace: desktop_->PressKey(what = "space"); break;
    case Dismiss::kEscape: desktop_->PressKey(what = "Escape"); break;
    case Dismiss::kWindowManagerClose:
      desktop_->Close(box);
      what = "the window manager's close";
      break;
  }
  if (!WaitUntil(std::chrono::seconds(5), [&] { return !desktop_->Viewable(box); })) {
    throw ScenarioFailure(std::string(what) + " did not dismiss the box");
  }
  if (how == Dismiss::kReturnHeld) {
    // Looks the windows up afresh on each poll, since the main window may not exist until the box
    // has gone.
    const auto main_active = [&] {
      for (Window w : desktop_->ClientsNamed(Design::kTitle))
        if (desktop_->ActiveWindow() == w) return true;
      return false;
    };
    WaitUntil(target().StartupTimeout(), [&] { return main_active() || !program_.Running(); });
    // Past the first repeat and a few more, each now to the main window.
    std::this_thread::sleep_for(*desktop_->AutoRepeatDelay() + milliseconds(300));
    // Ends the press begun in the switch above. With a repeat delay of 500 ms, the key has been
    // down at least 800 ms since the wait for the main window ended.
    desktop_->SetKeyDown("Return", false);
  }
}

::testing::AssertionResult OrvelTest::OuterFrameBecomes(Window w, const Rect& want) {
  const int tolerance = target().FrameEdgeTolerancePx();
  // Compares the four edges, not the sizes, so errors in position and size add up. With a
  // tolerance of 1, x 831 and width 701 against a wanted 830 and 700 put the right edge at 1532
  // instead of 1530, which fails.
  auto near = [&](const Rect& r) {
    return std::abs(r.x - want.x) <= tolerance && std::abs(r.y - want.y) <= tolerance &&
           std::abs(r.x + r.width - want.x - want.width) <= tolerance &&
           std::abs(r.y + r.height - want.y - want.height) <= tolerance;
  };
  std::optional<Rect> seen;
  if (WaitUntil(std::chrono::seconds(5), [&] {
        // Kept outside the lambda so that the failure text can give the last frame seen.
        seen = desktop_->OuterRect(w);
        return seen && near(*seen);
      })) {
    return ::testing::AssertionSuccess();
  }
  auto failure = ::testing::AssertionFailure() << "outer frame ";
  if (seen) {
    failure << *seen;
  } else {
    failure << "unknown (window gone, or no _NET_FRAME_EXTENTS)";
  }
  return failure << ", wanted " << want << " (each edge within " << tolerance << " px)";
}

std::optional<int> OrvelTest::WaitForExit() { return program_.WaitExit(target().ExitTimeout()); }

std::string OrvelTest::ProgramOutput() const { return Tail(work_dir_ + "/program.log", 1 << 20); }

bool OrvelTest::ExpectMirror(Window w, int source_width, int source_height, int dpi,
                             int generation, milliseconds within) {
  // Zero stands for the default, which is longer under Wine.
  if (within.count() == 0) within = std::chrono::seconds(target().IsWine() ? 10 : 5);
  std::string problem = "the window has gone";
  Image picture;
  const bool ok = WaitUntil(
      within,
      [&] {
        const auto client = desktop_->ClientRect(w);
        if (!client) return false;
        picture = desktop_->Grab(*client);
        if (picture.width != client->width || picture.height != client->height) {
          problem = "the client area is not wholly on the screen";
          return false;
        }
        // Worked out again on each poll, from the client size just read, so a resize still under
        // way does not leave a stale button position.
        const Rect button = AnchoredButton(client->width, client->height, dpi);
        // The capture rectangle starts at the primary display's top-left corner.
        const Rect primary = desktop_->primary();
        problem = CheckMirror(picture, {source_width, source_height, {button}, generation,
                                        primary.x, primary.y});
        if (!problem.empty()) return false;
        // CheckMirror skips the button's area, so this second test shows that the picture was not
        // drawn there. Up to a tenth may match: of a 121 x 56 button's 6776 pixels, 677 pass and
        // 678 fail.
        const double share = PatternShare(picture, button, source_width, source_height, generation,
                                          primary.x, primary.y);
        if (share > 0.1) {
          problem = "the picture paints over the button (" + std::to_string(share * 100) +
                    "% of its pixels are mirrored)";
          return false;
        }
        return true;
      },
      milliseconds(50));
  if (!ok) {
    // Saves the last picture grabbed; the failure recorded next makes TearDown keep the folder it
    // is in.
    WritePpm(picture, work_dir_ + "/client-area.ppm");
    ADD_FAILURE() << "mirror of " << source_width << "x" << source_height << " into a "
                  << picture.width << "x" << picture.height << " client area, within "
                  << within.count() << " ms: " << problem;
  }
  return ok;
}

}  // namespace e2e
