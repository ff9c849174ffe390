// The portal's handshake feeding a PipeWire stream, as one FrameSource. Both descriptors
// exist from construction on, so the poll loop's set never changes.
#include "platform/capture/portal/portal_source.h"

namespace platform::portal {

std::vector<int> PortalSource::Fds() const {
  std::vector<int> fds;
  for (int fd : {portal_.Fd(), stream_.Fd()})
    if (fd >= 0) fds.push_back(fd);
  return fds;
}

void PortalSource::Dispatch() {
  portal_.Dispatch();
  if (!connected_ && portal_.Started()) {
    connected_ = true;
    stream_.Connect(portal_.TakePipeWireFd(), portal_.NodeId());
  }
  stream_.Dispatch();
}

FrameView PortalSource::Latest() const { return stream_.Latest(); }

std::string PortalSource::Error() const {
  const std::string why = portal_.Error();
  return why.empty() ? stream_.Error() : why;
}

}  // namespace platform::portal
