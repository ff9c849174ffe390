// The screen of a wlroots compositor (sway, Hyprland, river, labwc, wayfire) through the
// wlr-screencopy protocol: the capture rectangle at the primary output's top-left, in
// physical pixels, copied by the compositor into shared memory without a prompt.
#pragma once

#include <memory>
#include <string>

#include "platform/capture/frame_source.h"
#include "platform/capture/screencopy/output_choice.h"

namespace platform::screencopy {

class ScreencopySource : public FrameSource {
 public:
  // Connects to the compositor of WAYLAND_DISPLAY and asks for the first frame of the
  // width_px x height_px rectangle at the primary output's origin (none while the size is
  // not positive: see SetCaptureSize). primary is what XWayland reports as its primary
  // output (empty when it reports none). Null, with why in *why_not, when there is no
  // compositor or it offers no screencopy.
  static std::unique_ptr<ScreencopySource> Connect(int width_px, int height_px,
                                                   const PrimaryHint& primary,
                                                   std::string* why_not);
  ~ScreencopySource() override;
  ScreencopySource(const ScreencopySource&) = delete;
  ScreencopySource& operator=(const ScreencopySource&) = delete;

  std::vector<int> Fds() const override;
  void Dispatch() override;
  FrameView Latest() const override;
  FrameInfo LatestInfo() const override;
  std::string Error() const override;
  // A held buffer is not copied into again until it is released; while the only free one is
  // held, the next frame waits (one interval at most: the X server is done within a tick).
  void Hold(std::uint64_t buffer_id) override;
  void Release(std::uint64_t buffer_id) override;

  // The capture rectangle's size from now on: frames asked for after this hold it. Until a
  // positive size is set, none is asked for.
  void SetCaptureSize(int width_px, int height_px);

  // The name of the output being captured ("" while there is none).
  std::string OutputName() const;

  struct State;

 private:
  explicit ScreencopySource(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace platform::screencopy
