// The screen of a desktop that shares it through the ScreenCast portal and PipeWire (GNOME,
// KDE Plasma and others): the desktop asks the user once which monitor to share, then its
// frames stream in; the stream's top-left pixel is the capture origin. The choice is
// remembered between starts where the desktop can (options.token_path); no pointer is
// mirrored where the desktop can leave it out.
#pragma once

#include "platform/capture/frame_source.h"
#include "platform/capture/portal/pipewire_stream.h"
#include "platform/capture/portal/screencast_portal.h"

namespace platform::portal {

class PortalSource : public FrameSource {
 public:
  // Starts the handshake; frames follow once the user has chosen a monitor.
  explicit PortalSource(PortalOptions options = {}) : portal_(std::move(options)) {}

  std::vector<int> Fds() const override;
  void Dispatch() override;
  FrameView Latest() const override;
  std::string Error() const override;
  std::string TakeNotice() override;
  bool AwaitingUser() const override { return portal_.AwaitingUser(); }
  FrameInfo LatestInfo() const override { return stream_.LatestInfo(); }
  void Hold(std::uint64_t buffer_id) override { stream_.Hold(buffer_id); }
  void Release(std::uint64_t buffer_id) override { stream_.Release(buffer_id); }
  // The top-left width x height is what is read of each frame.
  void SetCaptureSize(int width, int height) { stream_.SetComparedArea(width, height); }

 private:
  // Declared in this order so the stream ends before its session is closed.
  ScreenCastPortal portal_;
  PipeWireStream stream_;
  bool connected_ = false;
  bool ended_ = false;  // the stream is gone and the session closed
};

}  // namespace platform::portal
