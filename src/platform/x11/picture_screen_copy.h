// What a picture holds of the screen, so that a copy which would give the same pixels can be
// skipped, and one that only the next stretch reads can be left to that stretch.
#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/Xrender.h>

#include <cstdint>
#include <optional>

#include "platform/x11/route_damage_watch.h"

namespace platform::x11 {

class DeferringScreen;

// The last copy from a screen into a picture. While pending, its pixels are not in the
// picture yet: a stretch may read them straight from the screen, any other reader has the
// copy made first (MakeOwedCopy), so the picture still means what was copied into it.
struct ScreenCopy {
  DeferringScreen* screen = nullptr;  // none: the picture holds no copy a screen vouches for
  ScreenRect area;                    // on the screen, in the screen's own coordinates
  int x = 0, y = 0;                   // where it goes in the picture
  DamageWatch::Stamp stamp = 0;       // taken just before the copy was asked
  bool pending = false;

  // Whether both copy the same area of the same screen to the same place.
  bool SameAs(const ScreenCopy& other) const;
  // Whether this copy fills a whole w x h picture, with a stamp the screen vouches for.
  bool FillsWhole(int w, int h) const;
};

// A picture's pixels as the drawing calls know them. Every writer keeps it through these
// methods: MakeOwedCopy before it writes (or reads) part of the pixels, then Copied, Owe or
// Overwritten for what the pixels are now.
struct PictureContent {
  std::uint64_t version = 0;  // a new number whenever its pixels change, made or owed
  ScreenCopy copy;

  // Makes an owed copy now, into the picture's pixels; nothing when none is owed.
  void MakeOwedCopy(Drawable pixels);
  // The pixels were written over by something that is no screen copy, or dropped.
  void Overwritten();
  // A copy from a screen was made into the picture (without a stamp no screen vouches for it).
  void Copied(const ScreenCopy& made);
  // A copy of the whole picture is owed: made by the next reader, or read from the screen.
  void Owe(const ScreenCopy& owed);
  // Whether the picture holds that copy, made or owed.
  bool Holds(const ScreenCopy& wanted) const { return copy.SameAs(wanted); }
  // The part of a whole w x h picture (in its own coordinates) that may differ from the copy
  // `earlier` it held before: all of it when that is not known, an empty rectangle when
  // nothing changed.
  ScreenRect ChangedSince(const ScreenCopy& earlier, int w, int h) const;

 private:
  // Marks a change of the pixels with a number no picture has had before.
  void Changed();
};

// A screen whose pixels the X server holds and whose drawing it reports (the root window).
class DeferringScreen {
 public:
  // Whether anything inside area may have been drawn since the stamp; takes what the
  // connection has already received first.
  virtual bool ChangedSince(const ScreenRect& area, DamageWatch::Stamp since) = 0;
  // The stamp for a copy asked now (after ChangedSince has taken what had arrived).
  virtual DamageWatch::Stamp Now() const = 0;
  // What inside area may have been drawn since the stamp, as ChangedSince last took it in.
  virtual std::optional<ScreenRect> DamageSince(const ScreenRect& area,
                                                DamageWatch::Stamp since) const = 0;
  // Makes a pending copy now, into dest.
  virtual void Fill(const ScreenCopy& copy, Drawable dest) = 0;
  // Stretches the copy's area straight from the screen onto target's rectangle, as the same
  // nearest-pixel stretch of a picture of the area's size would; only the pixels of part
  // (in the rectangle's own coordinates) are drawn.
  virtual void StretchFromScreen(const ScreenCopy& copy, Picture target, int left, int top,
                                 int width, int height, const ScreenRect& part) = 0;
  // What the program just drew into area (its own window, away from every copied area) is
  // no change of the screen that needs watching.
  virtual void DrewOwnWindow(const ScreenRect& area) = 0;

 protected:
  ~DeferringScreen() = default;
};

}  // namespace platform::x11
