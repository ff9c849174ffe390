// Corvane.ini and ZELVideos beside the program: the missing-file box, the placement, read only.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "harness/Files.h"
#include "harness/Fixture.h"
#include "harness/Poll.h"

namespace fs = std::filesystem;

namespace e2e {
namespace {

using SettingsFile = OrvelTest;

// Two ways for the settings file to be missing: nothing at its path, or a folder there, so that
// the path exists but holds no file. Both are held to the same result.
enum class NoIni { kAbsent, kFolderOfThatName };

class SettingsMissing : public OrvelTest, public ::testing::WithParamInterface<NoIni> {};

TEST_P(SettingsMissing, OneBoxBeforeTheWindowThenTheMirrorRuns) {
  if (GetParam() == NoIni::kFolderOfThatName) fs::create_directory(IniPath());
  Start();
  std::vector<Window> boxes, mains;
  // A window can exist with the title and still be hidden, so only viewable ones count as shown.
  auto viewable_mains = [&] {
    std::vector<Window> found;
    for (Window w : desktop().AnyWindowsNamed(Design::kTitle))
      if (desktop().Viewable(w)) found.push_back(w);
    return found;
  };
  // Any of the three outcomes ends the wait, so a program that exits or skips the box fails at the
  // asserts below without using up the startup timeout. Both lists come from the same last look.
  ASSERT_TRUE(WaitUntil(target().StartupTimeout(), [&] {
    boxes = ViewableBoxes();
    mains = viewable_mains();
    return !boxes.empty() || !mains.empty() || !ProgramRunning();
  })) << "neither a box nor the window came up";
  ASSERT_EQ(boxes.size(), 1u) << "boxes captioned \"" << target().AppTitle() << "\"";
  EXPECT_TRUE(mains.empty()) << "the main window was shown before the box";
  // The box is modal: the window stays hidden for as long as it is up.
  EXPECT_FALSE(WaitUntil(std::chrono::seconds(1), [&] { return !viewable_mains().empty(); }))
      << "the main window was shown while the box was up";
  // Looked at while the box is still up, so a folder made only after the dismissal would fail
  // here.
  EXPECT_TRUE(fs::is_directory(bin_dir() + "/ZELVideos")) << "made before the file is looked for";

  const auto box_outer = desktop().OuterRect(boxes[0]);
  ASSERT_TRUE(box_outer);
  EXPECT_NEAR(box_outer->x + box_outer->width / 2, Desktop::kScreenWidth / 2, 16) << *box_outer;
  EXPECT_NEAR(box_outer->y + box_outer->height / 2, Desktop::kScreenHeight / 2, 16) << *box_outer;

  DismissBox(boxes[0]);
  const Window w = WaitForMainWindow();
  const auto client = desktop().ClientRect(w);
  ASSERT_TRUE(client);
  EXPECT_EQ(client->width, Design::kClientWidth);
  EXPECT_EQ(client->height, Design::kClientHeight);

  // Wherever the window manager put it, move it clear of the capture rectangle to look.
  const auto outer = desktop().OuterRect(w);
  ASSERT_TRUE(outer);
  // Only the position changes: width and height are the measured frame's own, so the client keeps
  // the size just checked.
  const Rect away{kAwayFromCapture.x, kAwayFromCapture.y, outer->width, outer->height};
  desktop().MoveResizeOuter(w, away);
  ASSERT_TRUE(OuterFrameBecomes(w, away));
  ExpectMirror(w, 600, 200);
  // Asked last, so that a box coming up after the main window is caught too.
  EXPECT_TRUE(ViewableBoxes().empty()) << "a second box came up";
}

INSTANTIATE_TEST_SUITE_P(Settings, SettingsMissing,
                         ::testing::Values(NoIni::kAbsent, NoIni::kFolderOfThatName),
                         [](const auto& info) {
                           // gtest allows only letters, digits and underscores in these names,
                           // hence no dot before Ini.
                           return info.param == NoIni::kAbsent ? "NoFile" : "FolderNamedCorvaneIni";
                         });

class SettingsBox : public OrvelTest, public ::testing::WithParamInterface<Dismiss> {};

// The key that closed the box is the box's: neither its repeats nor its release reach the
// main window's focused Close App, which the next Return presses.
TEST_P(SettingsBox, DismissedEveryWayTheWindowThenComesUp) {
  Start();
  DismissBox(WaitForBox(), GetParam());
  ASSERT_TRUE(ProgramRunning()) << "ended, exit code " << WaitForExit().value_or(-1);
  const Window w = WaitForMainWindow();
  // Here the timeout is the pass: a repeat or release of the dismissing key that pressed Close App
  // would end the program within this half second.
  ASSERT_FALSE(WaitUntil(milliseconds(500), [&] { return !ProgramRunning(); }))
      << "ended, exit code " << WaitForExit().value_or(-1);
  desktop().Activate(w);
  // PressKey names no window, so the main window has to be the active one before Return is sent.
  ASSERT_TRUE(WaitUntil(std::chrono::seconds(3), [&] { return desktop().ActiveWindow() == w; }));
  desktop().PressKey("Return");
  EXPECT_EQ(WaitForExit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Settings, SettingsBox,
                         ::testing::Values(Dismiss::kReturnHeld, Dismiss::kSpace, Dismiss::kEscape,
                                           Dismiss::kWindowManagerClose),
                         [](const auto& info) {
                           switch (info.param) {
                             case Dismiss::kReturnHeld: return "ReturnHeld";
                             case Dismiss::kSpace: return "Space";
                             case Dismiss::kEscape: return "Escape";
                             case Dismiss::kWindowManagerClose: return "WindowManagerClose";
                             default: return "Return";
                           }
                         });

// One settings text and the outer frame it must lead to. gtest calls PrintTo for the parameter, so
// a failure shows the case's name instead of the struct's bytes.
struct PlacementCase {
  const char* name;
  std::string ini;
  Rect outer;
  friend void PrintTo(const PlacementCase& c, std::ostream* os) { *os << c.name; }
};

class SettingsPlacement : public OrvelTest, public ::testing::WithParamInterface<PlacementCase> {};

TEST_P(SettingsPlacement, OuterFrameAsTheWindowManagerReportsIt) {
  const PlacementCase& c = GetParam();
  WriteIni(c.ini);
  Start();
  const Window w = WaitForMainWindow();
  EXPECT_TRUE(OuterFrameBecomes(w, c.outer));
  EXPECT_TRUE(fs::is_directory(bin_dir() + "/ZELVideos"));
  // Together with the line above this can hold only while the program's folder and the working
  // folder differ, which tells the two apart.
  EXPECT_FALSE(fs::exists(cwd_dir() + "/ZELVideos")) << "made in the working folder";
}

TEST_F(SettingsFile, LinkToAFileElsewhereIsRead) {
  const std::string real = cwd_dir() + "/placement.ini";
  // The temporary stream closes at the end of this statement, so the whole text is on disk before
  // the program starts.
  std::ofstream(real, std::ios::binary) << PlacementIni({810, 520, 640, 400});
  fs::create_symlink(real, IniPath());
  Start();
  EXPECT_TRUE(OuterFrameBecomes(WaitForMainWindow(), {810, 520, 640, 400}));
}

// The name is already taken by a plain file, so the folder cannot be made. The program must still
// show its window, and the file must keep its bytes.
TEST_F(SettingsFile, AFileNamedZELVideosIsLeftAloneSilently) {
  WriteIni(PlacementIni(kAwayFromCapture));
  std::ofstream(bin_dir() + "/ZELVideos", std::ios::binary) << "not a folder";
  Start();
  WaitForMainWindow();  // a box would hold the window back
  EXPECT_TRUE(fs::is_regular_file(bin_dir() + "/ZELVideos"));
  EXPECT_EQ(ReadFile(bin_dir() + "/ZELVideos"), "not a folder");
}

// The second case gives the same 830 and 510 under another section and still expects 0,0 at
// 500x300, so keys outside INFO2 must not move the window.
INSTANTIATE_TEST_SUITE_P(
    Files, SettingsPlacement,
    ::testing::Values(
        // Another section first with the same key: only INFO2 counts. 0x2BC is 700.
        PlacementCase{"Info2",
                      CrLf({"; written on Windows", "[INFO1]", "ScreenXPos=5", "", "[INFO2]",
                            "ScreenXPos=830", "ScreenYPos=510", "ScreenWidth=0x2BC",
                            "ScreenHeight=420"}),
                      {830, 510, 700, 420}},
        PlacementCase{"WithoutInfo2", CrLf({"[Other]", "ScreenXPos=830", "ScreenYPos=510"}),
                      {0, 0, 500, 300}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingsFile, IsNeverWrittenEvenWhenTheWindowIsMovedAndResized) {
  const std::string ini = PlacementIni(kAwayFromCapture);
  WriteIni(ini);
  // An old timestamp, so that any write shows whatever the clock's granularity.
  const timespec old_times[2] = {{1000000000, 0}, {1000000000, 0}};
  // Element 1 is the modification time. This has to come after WriteIni, which would set it anew,
  // and before Start.
  ASSERT_EQ(utimensat(AT_FDCWD, IniPath().c_str(), old_times, 0), 0);

  Start();
  const Window w = WaitForMainWindow();
  ASSERT_TRUE(OuterFrameBecomes(w, kAwayFromCapture));
  const Rect moved{700, 380, 820, 560};
  desktop().MoveResizeOuter(w, moved);
  // The new frame must be in place before the close, so that a program saving its placement on
  // exit would have something to save.
  ASSERT_TRUE(OuterFrameBecomes(w, moved));
  desktop().Close(w);
  const auto code = WaitForExit();
  ASSERT_TRUE(code) << "did not end after the window manager's close";
  EXPECT_EQ(*code, 0);

  // Read after the exit, so a write during shutdown counts as well.
  EXPECT_EQ(ReadFile(IniPath()), ini);
  struct stat st {};
  ASSERT_EQ(stat(IniPath().c_str(), &st), 0);
  // Catches a rewrite with identical bytes, which the comparison of contents cannot see.
  EXPECT_EQ(st.st_mtim.tv_sec, old_times[1].tv_sec);
  EXPECT_EQ(st.st_mtim.tv_nsec, 0);
  std::set<std::string> beside;
  for (const auto& entry : fs::directory_iterator(bin_dir())) beside.insert(entry.path().filename());
  // The exact set: a backup, log or temporary file left beside the program fails it, and so does a
  // missing entry. The listing does not descend, so the folder's own contents are checked
  // separately.
  EXPECT_EQ(beside, (std::set<std::string>{target().ExeName(), "Corvane.ini", "ZELVideos"}));
  EXPECT_TRUE(fs::is_empty(bin_dir() + "/ZELVideos"));
}

}  // namespace
}  // namespace e2e
