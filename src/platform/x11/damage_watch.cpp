// The screen's damage, from DAMAGE on the root window with raw rectangles: one event per
// drawing, so the areas can be told apart without a round trip.
// Does not: merge rectangles, or wake anyone up; the owner hands it the events it reads and
// asks when it is about to copy.
#include "platform/x11/damage_watch.h"

#include <climits>

namespace platform::x11 {

DamageWatch::~DamageWatch() { Stop(); }

bool DamageWatch::Start(Display* dpy, Window root) {
  Stop();
  int error_base = 0;
  if (!dpy || !XDamageQueryExtension(dpy, &event_base_, &error_base)) return false;
  dpy_ = dpy;
  damage_ = XDamageCreate(dpy, root, XDamageReportRawRectangles);
  Doubt();  // what was drawn before the watch began is unknown
  return damage_ != None;
}

void DamageWatch::Stop() {
  if (damage_ != None && dpy_) XDamageDestroy(dpy_, damage_);
  damage_ = None;
  dpy_ = nullptr;
}

bool DamageWatch::Handle(const XEvent& event) {
  if (damage_ == None || event.type != event_base_ + XDamageNotify) return false;
  const auto& notify = reinterpret_cast<const XDamageNotifyEvent&>(event);
  if (notify.damage != damage_) return false;
  Record({notify.area.x, notify.area.y, notify.area.width, notify.area.height});
  return true;
}

void DamageWatch::Drain() {
  if (damage_ == None) return;
  const auto ours = [](Display*, XEvent* event, XPointer self) -> Bool {
    const auto* watch = reinterpret_cast<const DamageWatch*>(self);
    return event->type == watch->event_base_ + XDamageNotify &&
           reinterpret_cast<const XDamageNotifyEvent*>(event)->damage == watch->damage_;
  };
  XEvent event;
  // Reads what the socket holds without blocking; other events keep their place in the queue.
  while (XCheckIfEvent(dpy_, &event, ours, reinterpret_cast<XPointer>(this))) Handle(event);
}

void DamageWatch::Doubt() { Record({INT_MIN / 2, INT_MIN / 2, INT_MAX, INT_MAX}); }

void DamageWatch::Record(const ScreenRect& drawn) {
  ring_[next_ % kKept] = drawn;
  ++next_;
}

bool DamageWatch::ChangedSince(const ScreenRect& area, Stamp since) const {
  if (damage_ == None || since == 0 || since > next_) return true;
  if (next_ - since > kKept) return true;  // some of the rectangles since then are gone
  for (Stamp n = since; n < next_; ++n)
    if (Overlaps(ring_[n % kKept], area)) return true;
  return false;
}

}  // namespace platform::x11
