// The capture routes of a Wayland session behind the X11 backend's screen context: the
// compositor's wlroots screencopy first, then the ScreenCast portal; the plain background
// with one box saying why when neither serves. The primary output is the one XWayland's
// RandR calls primary, when one is set.
// Does not: retry a route later in the run, or follow a change of the RandR primary.
#include <X11/extensions/Xrandr.h>

#include "platform/capture/portal/portal_source.h"
#include "platform/capture/screencopy/screencopy_source.h"
#include "platform/x11/connection.h"
#include "platform/x11/frame_screen_source.h"
#include "platform/x11/wayland_routes.h"

namespace platform::x11 {

namespace {

// XWayland's RandR primary output, its name and where its CRTC sits (empty when none is set).
wayland::PrimaryHint XWaylandPrimaryOutput() {
  wayland::PrimaryHint hint;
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

std::unique_ptr<detail::ScreenSource> OpenWaylandScreenSource() {
  std::vector<std::string> reasons;

  // wlroots compositors: the compositor copies the screen for us, no prompt.
  std::string why_not;
  if (auto screencopy = wayland::ScreencopySource::Connect(0, 0, XWaylandPrimaryOutput(), &why_not)) {
    wayland::ScreencopySource* frames = screencopy.get();
    return std::make_unique<FrameScreenSource>(
        std::move(screencopy), [frames](int width, int height) { frames->SetCaptureSize(width, height); });
  }
  reasons.push_back(why_not);

  // The ScreenCast portal (GNOME, KDE Plasma): the desktop asks the user which monitor to
  // share; a refusal, or a failure later, reaches the box through the source's Error().
  if (portal::ScreenCastPortal::Offered(&why_not))
    return std::make_unique<FrameScreenSource>(std::make_unique<portal::PortalSource>());
  reasons.push_back(why_not);

  detail::ShowMessageBox(NoCaptureRouteText(reasons),
                         Application ? Application->Title() : std::string(), -1, -1);
  return std::make_unique<PlainScreenSource>();
}

}  // namespace platform::x11
