// The screen's damage, from DAMAGE on the root window at its non-empty level: the server
// gathers what is drawn into one region and sends one event when the region stops being
// empty; the watch then takes the region (subtracting it, so the next drawing sends the next
// event) and keeps its rectangles, numbered, so the areas can be told apart. At the bounding
// box level each event also carries the box of the whole region, so with a drawing
// connection the watch keeps that box and empties the region without a round trip.
// Does not: wake anyone up; the owner hands it the events it reads and asks when it is about
// to copy.
#include "platform/x11/route_damage_watch.h"

#include <X11/Xlib-xcb.h>
#include <xcb/damage.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace platform::x11 {

DamageWatch::~DamageWatch() { Stop(); }

bool DamageWatch::Start(Display* dpy, Window root, Connection connection, Report report) {
  Stop();
  int error_base = 0, fixes_event = 0, fixes_error = 0, major = 0, minor = 0;
  if (!dpy || !XDamageQueryExtension(dpy, &event_base_, &error_base)) return false;
  // Regions are XFixes 2; DAMAGE needs XFixes, so a server with one has the other.
  if (!XFixesQueryExtension(dpy, &fixes_event, &fixes_error) ||
      !XFixesQueryVersion(dpy, &major, &minor) || major < 2) {
    return false;
  }
  dpy_ = dpy;
  connection_ = connection;
  // Its own connection's events are read through xcb: one read of the socket a drain, where
  // Xlib's reads until it finds the socket empty.
  if (connection == Connection::kOwn) XSetEventQueueOwner(dpy, XCBOwnsEventQueue);
  held_boxes_ = 0;
  held_doubt_ = false;
  parts_ = XFixesCreateRegion(dpy, nullptr, 0);
  report_ = report;
  damage_ = XDamageCreate(dpy, root, report == Report::kBoundingBox ? XDamageReportBoundingBox
                                                                  : XDamageReportNonEmpty);
  damaged_ = false;
  flooded_ = false;
  box_events_ = box_drains_ = 0;
  flood_drains_ = 0;
  whole_drains_ = 0;
  Doubt();  // what was drawn before the watch began is unknown
  return damage_ != None;
}

void DamageWatch::Stop() {
  if (dpy_) {
    if (damage_ != None) XDamageDestroy(dpy_, damage_);
    if (parts_ != None) XFixesDestroyRegion(dpy_, parts_);
  }
  if (drawing_dpy_ && own_ != None) XFixesDestroyRegion(drawing_dpy_, own_);
  damage_ = None;
  parts_ = None;
  own_ = None;
  own_rect_ = {};
  dpy_ = nullptr;
}

bool DamageWatch::Handle(const XEvent& event) {
  if (damage_ == None || event.type != event_base_ + XDamageNotify) return false;
  const auto& notify = reinterpret_cast<const XDamageNotifyEvent&>(event);
  if (notify.damage != damage_) return false;
  Notified({notify.area.x, notify.area.y, notify.area.width, notify.area.height});
  return true;
}

void DamageWatch::Notified(const ScreenRect& box) {
  damaged_ = true;
  // Each box holds all that was drawn since the damage was last emptied: what comes later
  // without an event of its own lies inside the box of an earlier one.
  if (report_ == Report::kBoundingBox) {
    Record(box);
    ++box_events_;
  }
}

void DamageWatch::Hold(xcb_generic_event_t* event) {
  const auto* notify = reinterpret_cast<const xcb_damage_notify_event_t*>(event);
  if ((event->response_type & 0x7f) == event_base_ + XCB_DAMAGE_NOTIFY && notify->damage == damage_) {
    const ScreenRect box{notify->area.x, notify->area.y, notify->area.width, notify->area.height};
    // Apart, as the program's own drawing is one of them; past the last place, joined to it.
    const std::size_t at = std::min<std::size_t>(held_boxes_, held_.size() - 1);
    held_[at] = held_boxes_ < held_.size() ? box : BoundingUnion(held_[at], box);
    ++held_boxes_;
  } else if (event->response_type == 0) {
    held_doubt_ = true;  // an error on the watch's connection: what it hid is unknown
  }
  std::free(event);
}

// What xcb has queued, then (from_socket) one read of the socket and what it brought.
void DamageWatch::ReadOwnEvents(bool from_socket) {
  xcb_connection_t* connection = XGetXCBConnection(dpy_);
  while (xcb_generic_event_t* event = xcb_poll_for_queued_event(connection)) Hold(event);
  if (!from_socket) return;
  xcb_generic_event_t* event = xcb_poll_for_event(connection);  // the queue is empty: one read
  for (; event; event = xcb_poll_for_queued_event(connection)) Hold(event);
}

void DamageWatch::ReadSocket() {
  if (damage_ != None && connection_ == Connection::kOwn) ReadOwnEvents(true);
}

void DamageWatch::Drain(const ScreenRect& area) {
  if (damage_ == None) return;
  const auto ours = [](Display*, XEvent* event, XPointer self) -> Bool {
    const auto* watch = reinterpret_cast<const DamageWatch*>(self);
    return event->type == watch->event_base_ + XDamageNotify &&
           reinterpret_cast<const XDamageNotifyEvent*>(event)->damage == watch->damage_;
  };
  XEvent event;
  if (connection_ == Connection::kOwn) {
    // Every event on the connection is the watch's: what is held, and one read of the socket.
    ReadOwnEvents(true);
    for (std::size_t k = 0; k < std::min(held_boxes_, held_.size()); ++k) Notified(held_[k]);
    if (held_boxes_ > held_.size()) box_events_ += static_cast<int>(held_boxes_ - held_.size());
    if (held_doubt_) {
      damaged_ = true;
      Doubt();
    }
    held_boxes_ = 0;
    held_doubt_ = false;
  } else {
    // Reads what the socket holds without blocking; other events keep their place.
    while (XCheckIfEvent(dpy_, &event, ours, reinterpret_cast<XPointer>(this))) Handle(event);
  }
  if (flood_drains_ > 0) {
    if (--flood_drains_ == 0) TakeRegion(area);  // whether or not an event came: none would
    Doubt();
    return;
  }
  if (damaged_ && report_ == Report::kBoundingBox && drawing_dpy_ && whole_drains_ == 0 &&
      !flooded_ && box_events_ <= kBoxEvents && ++box_drains_ < kRegionDrains) {
    // The boxes are kept: the region is emptied ahead of the drawing, with no reply to wait
    // for. What is drawn before the subtract reaches the server is in a box, or sends another
    // event (its box grew), read at the next drain.
    damaged_ = false;
    box_events_ = 0;
    XDamageSubtract(drawing_dpy_, damage_, None, None);
    return;
  }
  if (whole_drains_ > 0 && --whole_drains_ > 0) {
    if (!damaged_) return;
    damaged_ = false;
    // What was drawn before this reaches the server is in what the drawing reads; what comes
    // after it sends the next event.
    XDamageSubtract(drawing_dpy_, damage_, None, None);
    Doubt();
    return;
  }
  if (damaged_) TakeRegion(area);
}

void DamageWatch::TakeRegion(const ScreenRect& area) {
  damaged_ = false;
  box_events_ = box_drains_ = 0;
  // Empties the server's region into ours in one step: what is drawn after it sends a new
  // event, what was drawn before it is in the region.
  XDamageSubtract(dpy_, damage_, None, parts_);
  int count = 0;
  XRectangle bounds{};
  XRectangle* rects = XFixesFetchRegionAndBounds(dpy_, parts_, &count, &bounds);
  if (!rects) {
    Doubt();
    return;
  }
  // A flood found keeps the boxes unused until a region shows it is over: emptying a ragged
  // region every tick is what slows the flood's drawing.
  flooded_ = count > kFloodRectangles;
  if (flooded_) flood_drains_ = kFloodDrains;
  for (int i = 0; i < count && count <= kRectanglesPerRegion && area.width > 0; ++i) {
    const ScreenRect drawn{rects[i].x, rects[i].y, rects[i].width, rects[i].height};
    if (drawing_dpy_ && Intersection(area, drawn) == area) whole_drains_ = kWholeDrains;  // one drawing over all of it
  }
  if (count > kRectanglesPerRegion) {
    Record({bounds.x, bounds.y, bounds.width, bounds.height});
  } else {
    for (int i = 0; i < count; ++i) Record({rects[i].x, rects[i].y, rects[i].width, rects[i].height});
  }
  XFree(rects);
  // The reply may have come with events the socket no longer shows: drawing after the
  // subtract, so they count from the next drain on.
  if (connection_ == Connection::kOwn) ReadOwnEvents(false);
}

void DamageWatch::ForgetOwnDrawing(const ScreenRect& drawn) {
  if (report_ != Report::kBoundingBox || !drawing_dpy_ || damage_ == None) return;
  if (own_ == None || !(own_rect_ == drawn)) {  // the window's place: set once, not each tick
    XRectangle rect{static_cast<short>(drawn.x), static_cast<short>(drawn.y),
                    static_cast<unsigned short>(drawn.width), static_cast<unsigned short>(drawn.height)};
    if (own_ == None) {
      own_ = XFixesCreateRegion(drawing_dpy_, &rect, 1);
    } else {
      XFixesSetRegion(drawing_dpy_, own_, &rect, 1);
    }
    own_rect_ = drawn;
  }
  XDamageSubtract(drawing_dpy_, damage_, own_, None);
}

void DamageWatch::Doubt() { Record({INT_MIN / 2, INT_MIN / 2, INT_MAX, INT_MAX}); }

void DamageWatch::Record(const ScreenRect& drawn) {
  ring_[next_ % kKept] = drawn;
  ++next_;
}

std::optional<ScreenRect> DamageWatch::DamageSince(const ScreenRect& area, Stamp since) const {
  if (area.width <= 0 || area.height <= 0) return std::nullopt;
  if (damage_ == None || since == 0 || since > next_) return area;
  if (next_ - since > kKept) return area;  // some of the rectangles since then are gone
  std::optional<ScreenRect> damage;
  for (Stamp n = since; n < next_; ++n) {
    const ScreenRect part = Intersection(ring_[n % kKept], area);
    if (part.width <= 0) continue;
    damage = damage ? BoundingUnion(*damage, part) : part;
  }
  return damage;
}

}  // namespace platform::x11
