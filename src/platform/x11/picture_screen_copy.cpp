// The record of what a picture holds (picture_screen_copy.h): each rule about it lives here once,
// and every writer of a picture's pixels keeps it through these calls.
#include "platform/x11/picture_screen_copy.h"

namespace platform::x11 {

namespace {
std::uint64_t g_last_version = 0;
}  // namespace

bool ScreenCopy::SameAs(const ScreenCopy& other) const {
  return screen == other.screen && x == other.x && y == other.y && area.x == other.area.x &&
         area.y == other.area.y && area.width == other.area.width &&
         area.height == other.area.height;
}

bool ScreenCopy::FillsWhole(int w, int h) const {
  return screen && stamp && x == 0 && y == 0 && area.width == w && area.height == h;
}

void PictureContent::Changed() { version = ++g_last_version; }

void PictureContent::MakeOwedCopy(Drawable pixels) {
  if (!copy.pending || !copy.screen) return;
  if (pixels != None) copy.screen->Fill(copy, pixels);
  copy.pending = false;
}

void PictureContent::Overwritten() {
  copy = ScreenCopy{};
  Changed();
}

void PictureContent::Copied(const ScreenCopy& made) {
  copy = made.stamp ? made : ScreenCopy{};
  copy.pending = false;
  Changed();
}

void PictureContent::Owe(const ScreenCopy& owed) {
  copy = owed;
  copy.pending = true;
  Changed();
}

ScreenRect PictureContent::ChangedSince(const ScreenCopy& earlier, int w, int h) const {
  const ScreenRect all{0, 0, w, h};
  // The screen's damage tells what changed only between two stamped copies of one area.
  if (!copy.FillsWhole(w, h) || !earlier.FillsWhole(w, h) || !earlier.SameAs(copy) ||
      earlier.stamp > copy.stamp) {
    return all;
  }
  const auto damage = copy.screen->DamageSince(copy.area, earlier.stamp);
  if (!damage) return {};
  return {damage->x - copy.area.x, damage->y - copy.area.y, damage->width, damage->height};
}

}  // namespace platform::x11
