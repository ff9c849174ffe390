// What changed on the screen: DAMAGE on the root window reports the drawing of every window on
// it, so a copy of a screen area can be skipped when nothing inside that area was drawn since.
#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>

#include <array>
#include <cstdint>

#include "platform/x11/geometry.h"

namespace platform::x11 {

// Answers "may anything inside this area have changed since stamp S?" for any area, where a
// stamp is taken just before the copy it stands for. It only ever errs towards "changed":
// without DAMAGE, across doubt (events that may have been lost, a screen resize) and when more
// rectangles came than it keeps, every area reads as changed.
class DamageWatch {
 public:
  using Stamp = std::uint64_t;

  DamageWatch() = default;
  ~DamageWatch();
  DamageWatch(const DamageWatch&) = delete;
  DamageWatch& operator=(const DamageWatch&) = delete;

  // Starts watching the root window; false when the server has no DAMAGE (then every area
  // reads as changed).
  bool Start(Display* dpy, Window root);
  // Destroys the damage object while the display is open; safe twice.
  void Stop();
  bool watching() const { return damage_ != None; }

  // Takes the event when it is one of this watch's; true then.
  bool Handle(const XEvent& event);
  // Takes the watch's events that have already reached the connection, without blocking.
  void Drain();
  // Every area reads as changed for every stamp taken before now.
  void Doubt();

  // The stamp to keep with a copy made next; Drain first, so what has arrived is before it.
  Stamp Now() const { return next_; }
  // Whether anything inside area may have been drawn since the stamp was taken.
  bool ChangedSince(const ScreenRect& area, Stamp since) const;

  // Rectangles kept; older ones count as drawing everywhere.
  static constexpr std::size_t kKept = 256;

 private:
  void Record(const ScreenRect& drawn);

  Display* dpy_ = nullptr;
  Damage damage_ = None;
  int event_base_ = 0;
  // Ring of the last kKept rectangles: rectangle number n is at ring_[n % kKept].
  std::array<ScreenRect, kKept> ring_{};
  Stamp next_ = 1;  // the number the next rectangle gets
};

}  // namespace platform::x11
