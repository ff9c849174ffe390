// The root window as a screen that reports its drawing (DAMAGE), and its Render picture with
// IncludeInferiors, from which a stretch reads the screen in one pass with no copy before it.
// Areas are checked against the root's size as it is now; once it changes, every area reads
// as changed. Does not: report drawing without DAMAGE, or work across the screens Xinerama
// joins (then every area reads as changed and nothing is left over).
#include "platform/x11/route_root_screen.h"

#include <X11/extensions/Xinerama.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/Xrender.h>

#include <algorithm>

#include "platform/x11/loop_connection.h"
#include "platform/x11/loop_events.h"
#include "platform/x11/loop_monitors.h"
#include "platform/x11/picture_stretch.h"

namespace platform::x11 {

namespace {
RootScreen* g_root = nullptr;
}  // namespace


XTransform NearestTransform(int source_w, int source_h, int target_w, int target_h, int offset_x,
                            int offset_y) {
  // Maps each target pixel back to the source; with the nearest filter, rows and columns are
  // dropped or repeated, never blended.
  const StretchAxis x = NearestStretchAxis(source_w, target_w);
  const StretchAxis y = NearestStretchAxis(source_h, target_h);
  XTransform transform{};
  transform.matrix[0][0] = x.scale_fixed;
  transform.matrix[0][2] = x.offset_fixed + XDoubleToFixed(offset_x);
  transform.matrix[1][1] = y.scale_fixed;
  transform.matrix[1][2] = y.offset_fixed + XDoubleToFixed(offset_y);
  transform.matrix[2][2] = XDoubleToFixed(1);
  return transform;
}

RootScreen& RootScreen::Get() {
  if (!g_root) {
    g_root = new RootScreen;
    BeforeDisplayCloses(Free);
  }
  return *g_root;
}

bool RootScreen::TakeEvent(const XEvent& event) {
  if (!g_root || !g_root->watch_.Handle(event)) return false;
  WakeRestingTimers();  // the watch shares the program's connection
  return true;
}

void RootScreen::Free() {
  delete g_root;
  g_root = nullptr;
}

RootScreen::RootScreen() {
  Display* dpy = Dpy();
  width_ = RootArea().width;
  height_ = RootArea().height;
  int event_base = 0, error_base = 0;
  if (!XRenderQueryExtension(dpy, &event_base, &error_base)) return;
  // HACK: Xorg's Xinerama joins several X screens under one root, and a stretch from a picture
  // of that root came out black there: every copy is made, as without DAMAGE. It leaves RandR
  // out; the Xinerama that RandR servers (Xvfb) emulate over their monitors is no such join.
  if (XineramaQueryExtension(dpy, &event_base, &error_base) && XineramaIsActive(dpy) &&
      !XRRQueryExtension(dpy, &event_base, &error_base)) {
    return;
  }
  XRenderPictureAttributes attributes{};
  attributes.subwindow_mode = IncludeInferiors;  // the windows on the screen, as the copy sees them
  ErrorTrap trap;
  picture_ = XRenderCreatePicture(dpy, Root(), XRenderFindVisualFormat(dpy, DefaultVis()),
                                  CPSubwindowMode, &attributes);
  XRenderSetPictureFilter(dpy, picture_, FilterNearest, nullptr, 0);
  if (!trap.Release().empty()) {
    picture_ = None;
    return;  // no picture of the root: nothing is left to a stretch, and nothing skipped
  }
  // Events on its own connection reach the socket as soon as the server has made the drawing,
  // as they would on ours; only no one is woken for them.
  watch_dpy_ = XOpenDisplay(DisplayString(dpy));
  if (watch_dpy_) {
    const Window root = RootWindow(watch_dpy_, ScreenNumber());
    if (watch_.Start(watch_dpy_, root, DamageWatch::Connection::kOwn)) {
      XSync(watch_dpy_, False);
      // The program's connection may empty the watch's damage ahead of its own stretch only
      // where the server lets one client use another's damage (not across trust levels);
      // there the events' boxes say where, and a tick needs no round trip.
      ErrorTrap subtract;
      XDamageSubtract(dpy, watch_.damage(), None, None);
      if (subtract.Release().empty() &&
          watch_.Start(watch_dpy_, root, DamageWatch::Connection::kOwn, DamageWatch::Report::kBoundingBox)) {
        XSync(watch_dpy_, False);
        watch_.SetDrawingConnection(dpy);
      }
    }
    XFlush(watch_dpy_);
  } else {
    watch_.Start(dpy, Root());  // its events come through the main loop (TakeEvent)
    watch_.SetDrawingConnection(dpy);
  }
}

RootScreen::~RootScreen() {
  StopWaking();
  watch_.Stop();
  if (watch_dpy_) XCloseDisplay(watch_dpy_);
  if (picture_ != None) XRenderFreePicture(Dpy(), picture_);
}

void RootScreen::RestTick() {
  if (!InTimerTick() || !watch_.watching()) return;
  if (watch_dpy_) {
    // A report already read would leave the socket quiet: the next tick takes it.
    if (watch_.Holding()) return;
    if (!waking_) WatchFd(ConnectionNumber(watch_dpy_), [this] { DrawingReported(); });
    waking_ = true;
  }
  posix::LoopTimers().Rest(posix::LoopTimers().LastTaken());
}

void RootScreen::DrawingReported() {
  watch_.ReadSocket();  // kept for the next tick's drain, so the socket is quiet
  StopWaking();
  WakeRestingTimers();
}

void RootScreen::StopWaking() {
  if (waking_) UnwatchFd(ConnectionNumber(watch_dpy_));
  waking_ = false;
}

bool RootScreen::Contains(const ScreenRect& area) const {
  const ScreenRect& root = RootArea();
  return area.x >= 0 && area.y >= 0 && area.width > 0 && area.height > 0 &&
         area.x + area.width <= root.width && area.y + area.height <= root.height;
}

bool RootScreen::ChangedSince(const ScreenRect& area, DamageWatch::Stamp since) {
  // A picture copied before the root changed size may hold what now lies past its edge.
  const ScreenRect& root = RootArea();
  if (root.width != width_ || root.height != height_) {
    width_ = root.width;
    height_ = root.height;
    watch_.Doubt();
  }
  if (picture_ == None) return true;
  watch_.Drain(area);
  return watch_.ChangedSince(area, since);
}

std::optional<ScreenRect> RootScreen::DamageSince(const ScreenRect& area,
                                              DamageWatch::Stamp since) const {
  if (picture_ == None) return area;
  return watch_.DamageSince(area, since);
}

void RootScreen::Fill(const ScreenCopy& copy, Drawable dest) {
  XCopyArea(Dpy(), Root(), dest, CopyGC(), copy.area.x, copy.area.y,
            static_cast<unsigned>(copy.area.width), static_cast<unsigned>(copy.area.height),
            copy.x, copy.y);
}

void RootScreen::StretchFromScreen(const ScreenCopy& copy, Picture target, int left, int top,
                                   int width, int height, const ScreenRect& part) {
  Display* dpy = Dpy();
  const int key[6] = {copy.area.x, copy.area.y, copy.area.width, copy.area.height, width, height};
  if (!std::equal(key, key + 6, transform_key_)) {
    XTransform transform = NearestTransform(copy.area.width, copy.area.height, width, height,
                                            copy.area.x, copy.area.y);
    XRenderSetPictureTransform(dpy, picture_, &transform);
    std::copy(key, key + 6, transform_key_);
  }
  // The transform maps the rectangle's own pixels, so a part is read from its own offset.
  XRenderComposite(dpy, PictOpSrc, picture_, None, target, part.x, part.y, 0, 0, left + part.x,
                   top + part.y, static_cast<unsigned>(part.width),
                   static_cast<unsigned>(part.height));
}

}  // namespace platform::x11
