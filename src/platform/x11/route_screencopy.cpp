// The wlroots screencopy route: the compositor copies the screen for us, no prompt. The
// primary output is the one XWayland's RandR calls primary, when one is set.
// Does not: follow a change of the RandR primary.
#include <X11/extensions/Xrandr.h>

#include "platform/capture/screencopy/screencopy_source.h"
#include "platform/x11/loop_connection.h"
#include "platform/x11/route_frame_screen_source.h"
#include "platform/x11/route_table.h"

namespace platform::x11 {

namespace {

// XWayland's RandR primary output, its name and where its CRTC sits (empty when none is set).
screencopy::PrimaryHint XWaylandPrimaryOutput() {
  screencopy::PrimaryHint hint;
  int event_base = 0, error_base = 0;
  if (!XRRQueryExtension(Dpy(), &event_base, &error_base)) return hint;
  const RROutput primary = XRRGetOutputPrimary(Dpy(), Root());
  if (primary == None) return hint;
  XRRScreenResources* resources = XRRGetScreenResourcesCurrent(Dpy(), Root());
  if (!resources) return hint;
  if (XRROutputInfo* info = XRRGetOutputInfo(Dpy(), resources, primary)) {
    hint.name.assign(info->name, static_cast<size_t>(info->nameLen));
    if (info->crtc != None) {
      if (XRRCrtcInfo* crtc = XRRGetCrtcInfo(Dpy(), resources, info->crtc)) {
        hint.has_position = true;
        hint.x = crtc->x;
        hint.y = crtc->y;
        XRRFreeCrtcInfo(crtc);
      }
    }
    XRRFreeOutputInfo(info);
  }
  XRRFreeScreenResources(resources);
  return hint;
}

}  // namespace

std::unique_ptr<detail::ScreenSource> OpenScreencopyRoute(std::string* why_not) {
  auto source = screencopy::ScreencopySource::Connect(0, 0, XWaylandPrimaryOutput(), why_not);
  if (!source) return nullptr;
  screencopy::ScreencopySource* frames = source.get();
  return std::make_unique<FrameScreenSource>(
      std::move(source), [frames](int width, int height) { frames->SetCaptureSize(width, height); });
}

}  // namespace platform::x11
