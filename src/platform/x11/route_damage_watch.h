// What changed on the screen: DAMAGE on the root window reports the drawing of every window on
// it, so a copy of a screen area can be skipped when nothing inside that area was drawn since,
// and a stretch of it can be limited to the part that was.
#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>
#include <xcb/xcb.h>

#include <array>
#include <cstdint>
#include <optional>

#include "platform/x11/geometry.h"

namespace platform::x11 {

// Answers "what inside this area may have changed since stamp S?" for any area, where a
// stamp is taken just before the copy it stands for. It only ever errs towards "changed":
// without DAMAGE, across doubt (events that may have been lost, a screen resize) and when more
// rectangles came than it keeps, every area reads as changed everywhere.
// The server keeps the damage for it and tells it once that there is some (DAMAGE's
// non-empty level); Drain takes the damaged region in one round trip, and only then. So
// however much is drawn while the program does not read, the server holds one region and at
// most one event for it.
class DamageWatch {
 public:
  using Stamp = std::uint64_t;

  DamageWatch() = default;
  ~DamageWatch();
  DamageWatch(const DamageWatch&) = delete;
  DamageWatch& operator=(const DamageWatch&) = delete;

  // Whether the watch has the connection to itself (then every event on it is the watch's,
  // and a drain reads the socket once) or shares it (other events keep their place).
  enum class Connection { kShared, kOwn };
  // What the server's events say: only that there is damage (one event until it is taken),
  // or also the bounding box of all of it (one more each time the box grows): then a drain
  // with a drawing connection knows where without asking, and makes no round trip.
  enum class Report { kNonEmpty, kBoundingBox };
  // Starts watching the root window; false when the server has no DAMAGE or XFixes regions
  // (then every area reads as changed).
  bool Start(Display* dpy, Window root, Connection connection = Connection::kShared,
             Report report = Report::kNonEmpty);
  // Destroys the damage object while the display is open; safe twice.
  void Stop();
  bool watching() const { return damage_ != None; }

  // Takes the event when it is one of this watch's; true then. On a connection of its own the
  // watch reads its events itself (Drain, ReadSocket).
  bool Handle(const XEvent& event);
  // The connection that draws what the screen shows (the program's own): a subtract sent on
  // it is ordered before that drawing. Until one is set, every change is taken as a region.
  void SetDrawingConnection(Display* dpy) { drawing_dpy_ = dpy; }
  Damage damage() const { return damage_; }
  // Takes the watch's events that have already reached the connection, without blocking, and
  // when one said there is damage, takes the damaged region from the server. area: what the
  // caller asks about next (none: nothing in particular).
  void Drain(const ScreenRect& area = {});
  // Every area reads as changed for every stamp taken before now.
  void Doubt();
  // On a connection of its own: takes what the socket holds, so it is quiet, and keeps it for
  // the next drain. Whether anything read is waiting for that drain (then a wait on the socket
  // would not wake for it).
  void ReadSocket();
  bool Holding() const { return held_boxes_ > 0 || held_doubt_; }
  // The program itself has just drawn into drawn (its window, away from what it watches): at
  // the bounding box level that damage is emptied on the drawing connection, so the next
  // event's box is not stretched over it. Nothing at the other level.
  void ForgetOwnDrawing(const ScreenRect& drawn);

  // The stamp to keep with a copy made next; Drain first, so what has arrived is before it.
  Stamp Now() const { return next_; }
  // Whether anything inside area may have been drawn since the stamp was taken.
  bool ChangedSince(const ScreenRect& area, Stamp since) const {
    return DamageSince(area, since).has_value();
  }
  // The smallest rectangle inside area holding everything that may have been drawn there since
  // the stamp (the whole area in doubt); nothing when nothing was.
  std::optional<ScreenRect> DamageSince(const ScreenRect& area, Stamp since) const;

  // Rectangles kept; older ones count as drawing everywhere.
  static constexpr std::size_t kKept = 256;
  // A region of more rectangles than this is kept as its bounding box.
  static constexpr int kRectanglesPerRegion = 16;
  // A region of more rectangles than this was a flood of separate drawings: the server adds
  // each drawing to a region at a cost that grows with the region's rectangles, and a region
  // emptied every tick stays that ragged, slowing whoever draws many times over (a region
  // left alone fills up and is cheap again). So for the next kFloodDrains drains every area
  // reads as changed, and the region is left to the server; then it is taken again.
  static constexpr int kFloodRectangles = 256;
  static constexpr int kFloodDrains = 25;
  // A region that covered the whole area asked about (a busy screen): for the next
  // kWholeDrains drains a change reads as a change of all of it, and the region is emptied
  // on the drawing connection, ahead of the drawing, without waiting for it. Then it is taken
  // again, to see whether the screen still changes whole.
  static constexpr int kWholeDrains = 25;
  // With bounding boxes: a drain whose events grew the box more often than this (many drawings
  // apart), and every kRegionDrains-th drain with damage, takes the region instead, so that
  // the flood rule above still sees how ragged it is.
  static constexpr int kBoxEvents = 8;
  static constexpr int kRegionDrains = 25;

 private:
  void Record(const ScreenRect& drawn);
  void TakeRegion(const ScreenRect& area);
  void Notified(const ScreenRect& box);
  void Hold(xcb_generic_event_t* event);  // and frees it
  void ReadOwnEvents(bool from_socket);

  Display* dpy_ = nullptr;
  Damage damage_ = None;
  XserverRegion parts_ = None;  // where the damage taken from the server is put
  int event_base_ = 0;
  bool damaged_ = false;        // an event said the server holds damage not taken yet
  Report report_ = Report::kNonEmpty;
  int box_events_ = 0;          // events that came since the damage was last taken
  int box_drains_ = 0;          // drains that kept the boxes since the region was last taken
  bool flooded_ = false;        // the last region taken was a flood's
  XserverRegion own_ = None;    // ForgetOwnDrawing's, on the drawing connection
  ScreenRect own_rect_{};       // what own_ holds
  // Events read on the watch's own connection and not yet taken by a drain (they came with a
  // region's reply, or woke a resting timer): they count after the stamp of the copy under way.
  std::array<ScreenRect, kBoxEvents + 1> held_{};
  std::size_t held_boxes_ = 0;  // boxes held, more than the places when joined
  bool held_doubt_ = false;
  int flood_drains_ = 0;        // drains left before the region is taken again
  int whole_drains_ = 0;        // drains left of reading each change as a whole one
  Display* drawing_dpy_ = nullptr;
  Connection connection_ = Connection::kShared;
  // Ring of the last kKept rectangles: rectangle number n is at ring_[n % kKept].
  std::array<ScreenRect, kKept> ring_{};
  Stamp next_ = 1;  // the number the next rectangle gets
};

}  // namespace platform::x11
