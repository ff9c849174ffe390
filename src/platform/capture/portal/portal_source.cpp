// The portal's handshake feeding a PipeWire stream, as one FrameSource. Its descriptors
// exist from construction on, so the poll loop's set never changes; once the stream is gone
// the session is closed at once.
#include "platform/capture/portal/portal_source.h"

namespace platform::portal {

std::vector<int> PortalSource::Fds() const {
  std::vector<int> fds = portal_.Fds();
  if (stream_.Fd() >= 0) fds.push_back(stream_.Fd());
  return fds;
}

void PortalSource::Dispatch() {
  portal_.Dispatch();
  if (!connected_ && portal_.Started()) {
    connected_ = true;
    stream_.Connect(portal_.TakePipeWireFd(), portal_.NodeId());
  }
  stream_.Dispatch();
  // The desktop would go on saying the screen is shared until the program ends.
  if (!ended_ && !stream_.Error().empty()) {
    ended_ = true;
    portal_.EndSession();
  }
}

FrameView PortalSource::Latest() const { return stream_.Latest(); }

// Only once the stream is open: a box up while a step of the handshake waits would hold that
// step past its deadline.
std::string PortalSource::TakeNotice() { return portal_.Started() ? portal_.TakeNotice() : ""; }

std::string PortalSource::Error() const {
  const std::string why = portal_.Error();
  return why.empty() ? stream_.Error() : why;
}

}  // namespace platform::portal
