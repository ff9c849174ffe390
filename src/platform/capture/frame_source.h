// A screen source that delivers frames asynchronously into client memory: a compositor's
// screencopy or a PipeWire stream. The GUI thread's poll loop watches its descriptors; each
// tick takes the newest complete frame and never waits for the next one.
#pragma once

#include <string>
#include <vector>

#include "platform/capture/frame_view.h"

namespace platform {

class FrameSource {
 public:
  virtual ~FrameSource() = default;

  // Descriptors to watch for input; Dispatch() runs on the GUI thread when one is readable.
  // Read once, when the source is put behind the screen context (x11/route_frame_screen_source.h):
  // every descriptor exists from construction on and stays open until destruction.
  virtual std::vector<int> Fds() const = 0;
  virtual void Dispatch() = 0;

  // The newest complete frame, its (0,0) at the capture origin; empty (width 0) until the
  // first frame has arrived. Valid until the next Dispatch().
  virtual FrameView Latest() const = 0;
  // Latest()'s number and where its pixels sit in shared memory, when the source knows.
  virtual FrameInfo LatestInfo() const { return {}; }

  // The buffer memory.id of a frame is read by another process from now on (the X server,
  // from shared memory): the source neither writes into it nor hands it back to whoever
  // fills it until as many Release(id) as Hold(id) have come; its pixels stay mapped until
  // then, past the next Dispatch(). A source whose frames carry no memory ignores both.
  virtual void Hold(std::uint64_t /*buffer_id*/) {}
  virtual void Release(std::uint64_t /*buffer_id*/) {}

  // Non-empty once the source has failed for good, saying why in plain words.
  virtual std::string Error() const = 0;
  // A word for the user that does not stop the source, handed over once; "" when there is none.
  virtual std::string TakeNotice() { return ""; }

  // True while the desktop asks the user whether to share the screen (its dialog is, or may
  // be, up): a window that stays on top keeps out of the dialog's way until the answer.
  virtual bool AwaitingUser() const { return false; }
};

}  // namespace platform
