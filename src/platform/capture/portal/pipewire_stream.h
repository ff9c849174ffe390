// A PipeWire video stream consumed on the GUI thread: the screen-sharing node a desktop's
// ScreenCast portal hands out. Implements negotiation of 32-bit RGB formats in shared memory
// (MemFd, MemPtr) and keeps the newest complete frame. Does not implement DMA-BUF, cursor
// metadata, crop regions or the portal handshake (screencast_portal.h does that).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/capture/frame_view.h"

namespace platform::portal {

class PipeWireStream {
 public:
  // Makes the stream's loop; its descriptor exists from here on, so Fd() never changes.
  PipeWireStream();
  ~PipeWireStream();
  PipeWireStream(const PipeWireStream&) = delete;
  PipeWireStream& operator=(const PipeWireStream&) = delete;

  // Connects through remote_fd (taken over; the portal's PipeWire remote) or, with -1, to the
  // user's PipeWire daemon, and asks for node_id's video. A failure shows in Error().
  void Connect(int remote_fd, std::uint32_t node_id);

  // The loop's descriptor: readable when PipeWire has something for Dispatch().
  int Fd() const;
  // Runs whatever is ready without waiting.
  void Dispatch();

  // The newest complete frame; empty until one has arrived. Valid until the next Dispatch().
  // A frame in a MemFd buffer names its memory, so the X server can read it there.
  FrameView Latest() const;
  FrameInfo LatestInfo() const;
  // Only the top-left width x height is read: a frame that differs from the newest only
  // outside it (the desktop sends one for our own window's redraw) is no new frame. 0: all.
  void SetComparedArea(int width, int height);
  // A held buffer goes back to the producer only once released as often as it was held.
  void Hold(std::uint64_t buffer_id);
  void Release(std::uint64_t buffer_id);
  // Non-empty once the stream has failed or ended, in plain words.
  std::string Error() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::portal
