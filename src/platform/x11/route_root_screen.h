// The root window as a screen that reports its drawing: one per connection, with its damage
// watch and a Render picture over it that stretches can read straight from.
#pragma once

#include <X11/Xlib.h>

#include "platform/backend.h"
#include "platform/x11/picture_screen_copy.h"

namespace platform::x11 {

class RootScreen final : public DeferringScreen {
 public:
  // The connection's root screen, made on first use; freed just before the display closes.
  static RootScreen& Get();
  // Hands DAMAGE events of the root to its watch; true when the event was one.
  static bool TakeEvent(const XEvent& event);

  // Whether the server reports the root's drawing (DAMAGE); without it nothing is skipped or
  // left to a stretch.
  bool Watching() const { return watch_.watching(); }
  // Whether area lies wholly on the root window as it is now (a copy beyond its edges leaves
  // the picture as it was there, and a stretch from the screen would give other pixels).
  bool Contains(const ScreenRect& area) const;
  // Whether a copy of a whole picture may be left to the stretch (the benchmark turns it off).
  bool Deferring() const { return deferring_; }
  void SetDeferring(bool deferring) { deferring_ = deferring; }
  // Every area reads as changed for every stamp taken before now.
  void Doubt() { watch_.Doubt(); }
  // The running tick found its area unchanged: its timer rests until the server reports
  // drawing anywhere on the screen (or something else wakes it, loop_events.h). Nothing
  // outside a tick, or where no drawing would be reported.
  void RestTick();

  bool ChangedSince(const ScreenRect& area, DamageWatch::Stamp since) override;
  DamageWatch::Stamp Now() const override { return watch_.Now(); }
  std::optional<ScreenRect> DamageSince(const ScreenRect& area,
                                        DamageWatch::Stamp since) const override;
  void Fill(const ScreenCopy& copy, Drawable dest) override;
  void StretchFromScreen(const ScreenCopy& copy, Picture target, int left, int top, int width,
                         int height, const ScreenRect& part) override;
  void DrewOwnWindow(const ScreenRect& area) override { watch_.ForgetOwnDrawing(area); }

 private:
  RootScreen();
  ~RootScreen();
  static void Free();
  // The watch's connection has something to read: the resting ticks wake.
  void DrawingReported();
  void StopWaking();

  // The watch's own connection, read only when a tick asks: the damage of every drawing on
  // the screen then never wakes the program between ticks. nullptr: it shares the program's.
  Display* watch_dpy_ = nullptr;
  DamageWatch watch_;
  Picture picture_ = None;  // the root, subwindows included, nearest filter
  int width_ = 0, height_ = 0;  // the root's size when an area was last asked about
  bool deferring_ = true;
  bool waking_ = false;  // the main loop watches watch_dpy_ for the report that wakes ticks
  // What the picture's transform was last set for: area origin and size, target size.
  int transform_key_[6] = {};
};

// The transform of Render's nearest-pixel stretch of a source_w x source_h picture onto
// target_w x target_h, reading the source from (offset_x, offset_y) of the picture it is set on.
XTransform NearestTransform(int source_w, int source_h, int target_w, int target_h,
                            int offset_x = 0, int offset_y = 0);

}  // namespace platform::x11
