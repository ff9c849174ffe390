/*
 * Asks the X server for its monitors, primary output and Xinerama heads, gathers them in one plain
 * layout, and picks the primary rectangle from that layout without further requests. The first
 * call of Primary() or RootArea() starts a single tracker, which selects the layout notices, reads
 * the layout and becomes the root window's event target. From then on both return stored values,
 * and only a notice handed on by the main loop has the server asked again. Callers therefore see a
 * new layout only after that loop has run.
 */
#include "platform/x11/loop_monitors.h"

#include <X11/extensions/Xinerama.h>
#include <X11/extensions/Xrandr.h>

#include <string_view>

#include "platform/x11/loop_connection.h"
#include "platform/x11/loop_events.h"

namespace platform::x11 {

namespace {

bool NonEmpty(const ScreenRect& r) { return r.width > 0 && r.height > 0; }

bool AtOrigin(const ScreenRect& r) { return r.x == 0 && r.y == 0 && NonEmpty(r); }

// False, with major and minor left as they were, when the extension is absent; the version may be
// asked only once its presence is known.
bool RandrVersion(Display* dpy, int& major, int& minor) {
  int event_base = 0, error_base = 0;
  if (!XRRQueryExtension(dpy, &event_base, &error_base)) return false;
  return XRRQueryVersion(dpy, &major, &minor) != 0;
}

// Into `monitors`, kept from one read to the next so that a read allocates no vector.
void QueryMonitorsInto(Display* dpy, Window root, std::vector<DisplayLayout::Monitor>& monitors) {
  monitors.clear();
  int count = 0;
  // True asks for active monitors only. The result can be null, so both the loop and the free test
  // it.
  XRRMonitorInfo* info = XRRGetMonitors(dpy, root, True, &count);
  for (int i = 0; info && i < count; ++i) {
    monitors.push_back({{info[i].x, info[i].y, info[i].width, info[i].height}, info[i].primary != 0});
  }
  if (info) XRRFreeMonitors(info);
}

std::optional<DisplayLayout::Output> QueryPrimaryOutput(Display* dpy, Window root) {
  const RROutput primary = XRRGetOutputPrimary(dpy, root);
  if (primary == None) return std::nullopt;
  // The Current form returns what the server already knows; the plain request may probe the
  // hardware for outputs, which can be slow.
  XRRScreenResources* resources = XRRGetScreenResourcesCurrent(dpy, root);
  if (!resources) return std::nullopt;
  std::optional<DisplayLayout::Output> result;
  if (XRROutputInfo* output = XRRGetOutputInfo(dpy, resources, primary)) {
    result = DisplayLayout::Output{output->connection == RR_Connected, std::nullopt};
    // An output with no CRTC, or one whose CRTC has no mode, shows nothing: the result then exists
    // but its rectangle stays unset.
    if (output->crtc != None) {
      if (XRRCrtcInfo* crtc = XRRGetCrtcInfo(dpy, resources, output->crtc)) {
        if (crtc->mode != None) {
          result->crtc = ScreenRect{crtc->x, crtc->y, static_cast<int>(crtc->width),
                                    static_cast<int>(crtc->height)};
        }
        XRRFreeCrtcInfo(crtc);
      }
    }
    XRRFreeOutputInfo(output);
  }
  XRRFreeScreenResources(resources);
  return result;
}

void QueryXineramaHeadsInto(Display* dpy, std::vector<ScreenRect>& heads) {
  heads.clear();
  int event_base = 0, error_base = 0;
  if (!XineramaQueryExtension(dpy, &event_base, &error_base) || !XineramaIsActive(dpy)) return;
  int count = 0;
  XineramaScreenInfo* info = XineramaQueryScreens(dpy, &count);
  for (int i = 0; info && i < count; ++i) {
    heads.push_back({info[i].x_org, info[i].y_org, info[i].width, info[i].height});
  }
  if (info) XFree(info);
}

}  // namespace

// With unflagged monitors at (1920,0) and (0,0) and no usable primary output, XWayland gives the
// second one; any other server goes on to Xinerama's first head.
ScreenRect ChoosePrimary(const DisplayLayout& layout) {
  for (const auto& monitor : layout.monitors) {
    if (monitor.primary && NonEmpty(monitor.rect)) return monitor.rect;
  }
  // An unplugged output can keep its CRTC for a while, so a rectangle alone is not enough.
  if (layout.primary_output && layout.primary_output->connected && layout.primary_output->crtc &&
      NonEmpty(*layout.primary_output->crtc)) {
    return *layout.primary_output->crtc;
  }
  if (layout.xwayland) {
    for (const auto& monitor : layout.monitors) {
      if (AtOrigin(monitor.rect)) return monitor.rect;
    }
    for (const auto& head : layout.xinerama_heads) {
      if (AtOrigin(head)) return head;
    }
  }
  // Only the first head counts: if it is empty, the root is used, not the second head.
  if (!layout.xinerama_heads.empty() && NonEmpty(layout.xinerama_heads.front())) {
    return layout.xinerama_heads.front();
  }
  return {0, 0, layout.root.width, layout.root.height};
}

DisplayLayout QueryDisplayLayout(Display* dpy, Window root) {
  DisplayLayout layout;
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(dpy, root, &attributes)) {
    layout.root = {0, 0, attributes.width, attributes.height};
  }
  int major = 0, minor = 0;
  if (RandrVersion(dpy, major, minor)) {
    // The two versions are tested apart: a 1.4 server fills no monitors but still gives its
    // primary output.
    if (major > 1 || (major == 1 && minor >= 5)) QueryMonitorsInto(dpy, root, layout.monitors);
    if (major > 1 || (major == 1 && minor >= 3)) layout.primary_output = QueryPrimaryOutput(dpy, root);
  }
  QueryXineramaHeadsInto(dpy, layout.xinerama_heads);
  layout.xwayland = IsXWayland(dpy, root);
  return layout;
}

bool IsXWayland(Display* dpy, Window root) {
  int opcode = 0, event_base = 0, error_base = 0;
  if (XQueryExtension(dpy, "XWAYLAND", &opcode, &event_base, &error_base)) return true;
  int major = 0, minor = 0;
  if (!RandrVersion(dpy, major, minor) || (major == 1 && minor < 3)) return false;
  XRRScreenResources* resources = XRRGetScreenResourcesCurrent(dpy, root);
  if (!resources) return false;
  bool named = false;
  for (int i = 0; i < resources->noutput && !named; ++i) {
    if (XRROutputInfo* output = XRRGetOutputInfo(dpy, resources, resources->outputs[i])) {
      const std::string_view name(output->name, static_cast<size_t>(output->nameLen));
      // At least one digit must follow the eight letters, and nothing else: XWAYLAND0 passes,
      // XWAYLAND and XWAYLAND1a do not.
      named = name.size() > 8 && name.starts_with("XWAYLAND") &&
              name.find_first_not_of("0123456789", 8) == std::string_view::npos;
      XRRFreeOutputInfo(output);
    }
  }
  XRRFreeScreenResources(resources);
  return named;
}

void PrimaryDisplay::Start(Display* dpy, Window root) {
  dpy_ = dpy;
  root_ = root;
  int error_base = 0;
  if (XRRQueryExtension(dpy, &randr_event_base_, &error_base)) {
    // Screen size changes, and CRTC and output changes (a monitor moved, added or removed).
    XRRSelectInput(dpy, root, RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask |
                                  RROutputChangeNotifyMask);
  } else {
    // Marks RandR as absent, so that HandleEvent matches no event against a base that does not
    // exist.
    randr_event_base_ = -1;
  }
  // A monitor set or deleted by hand sends no RandR event, only the root's ConfigureNotify.
  XWindowAttributes attributes{};
  const long selected = XGetWindowAttributes(dpy, root, &attributes) ? attributes.your_event_mask : 0;
  // XSelectInput replaces this client's whole mask on the window, so what was already selected is
  // added back. Selecting comes before the layout is read: a change in between still sends a
  // notice.
  XSelectInput(dpy, root, selected | StructureNotifyMask);
  layout_ = QueryDisplayLayout(dpy, root);
  rect_ = ChoosePrimary(layout_);
}

bool PrimaryDisplay::HandleEvent(XEvent& event) {
  const bool root_configured = event.type == ConfigureNotify && event.xconfigure.window == root_;
  // RandR's event numbers start at a base the server assigns: with base 89, type 89 is a screen
  // change and type 90 is RRNotify, which carries both CRTC and output changes.
  const int type = randr_event_base_ < 0 ? -1 : event.type - randr_event_base_;
  if (!root_configured && type != RRScreenChangeNotify && type != RRNotify) return false;
  // Keeps Xlib's idea of the screen size (DisplayWidth and the like) current.
  XRRUpdateConfiguration(&event);
  // Every step of the choice is read again: any of them may be the one that changed.
  layout_ = QueryDisplayLayout(dpy_, root_);
  rect_ = ChoosePrimary(layout_);
  return true;
}

namespace {

// The connection's one tracker; the root's layout notifications come to it.
struct PrimaryTracker final : EventTarget {
  PrimaryDisplay display;
  bool started = false;
  void HandleEvent(XEvent& event) override {
    // Timers wake for every layout notice, even when the rectangle comes out the same.
    if (display.HandleEvent(event)) WakeRestingTimers();  // the corner may be elsewhere now
  }
};

PrimaryTracker& Tracker() {
  static PrimaryTracker tracker;
  return tracker;
}

// Clearing started lets the next Primary() or RootArea() select, read and register afresh; a
// repeated call returns early.
void ForgetPrimary() {
  PrimaryTracker& t = Tracker();
  if (!t.started) return;
  UnregisterWindow(Root());
  t.display = PrimaryDisplay{};
  t.started = false;
}

PrimaryDisplay& StartedTracker() {
  PrimaryTracker& t = Tracker();
  if (!t.started) {
    // Set before Start, so a call arriving while it runs would not start the tracker twice.
    t.started = true;
    t.display.Start(Dpy(), Root());
    RegisterWindow(Root(), &t);
    BeforeDisplayCloses(ForgetPrimary);
  }
  return t.display;
}

}  // namespace

// The reference stays valid but its value changes with the next notice; copy it to compare old
// with new.
const ScreenRect& Primary() { return StartedTracker().rect(); }

const ScreenRect& RootArea() { return StartedTracker().root(); }

}  // namespace platform::x11
