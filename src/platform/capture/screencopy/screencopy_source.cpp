// The wlr-screencopy client: one Wayland connection, the outputs with their xdg-output
// layout, and frames of the capture box copied into two shared-memory buffers in turn, so
// the newest complete frame is always readable while the compositor fills the other.
// A new frame is asked for as soon as the last one completed and, from protocol version 2 on,
// only completes once the screen has changed, so a still screen costs the compositor nothing
// and each new picture is here as soon as the compositor shows it; the tick that draws it is
// the only clock (x11/route_frame_screen_source.h).
// A rotated or flipped output is copied whole (the HACK for sway 1.7 at the request), and its
// buffer holds the pixels turned as the panel is: the rectangle is read back upright from its top-left (buffer_transform.h), as the user
// sees the screen.
// Does not: dma-buf frames, the cursor (never drawn into the copy), or reach past the primary output into its neighbours.
#include "platform/capture/screencopy/screencopy_source.h"

#include <poll.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/capture/pixel_formats.h"
#include "platform/capture/screencopy/buffer_transform.h"
#include "platform/capture/screencopy/handshake.h"
#include "platform/capture/screencopy/output_choice.h"
#include "platform/capture/screencopy/shm_buffer.h"
#include "platform/capture/screencopy/wayland_client.h"
#include "wlr-screencopy-unstable-v1-client-protocol.h"
#include "xdg-output-unstable-v1-client-protocol.h"

namespace platform::screencopy {

namespace {

// A compositor answers its first round trips in milliseconds; the user waits for the window.
constexpr int kHandshakeTimeoutMs = 2500;
constexpr const char* kHandshakeTimeoutText = "2.5 s";
// Failed copies in a row, with no frame between them, after which the route is given up.
constexpr int kFailuresForGood = 5;

// The pixel-format table's wl_shm codes are wayland-client's.
static_assert(IsNamed(PixelFormatOfWlShm(WL_SHM_FORMAT_XRGB8888), "BGRx"));
static_assert(IsNamed(PixelFormatOfWlShm(WL_SHM_FORMAT_ARGB8888), "BGRA"));
static_assert(IsNamed(PixelFormatOfWlShm(WL_SHM_FORMAT_XBGR8888), "RGBx"));
static_assert(IsNamed(PixelFormatOfWlShm(WL_SHM_FORMAT_ABGR8888), "RGBA"));
static_assert(IsNamed(PixelFormatOfWlShm(WL_SHM_FORMAT_BGRX8888), "xRGB"));
static_assert(IsNamed(PixelFormatOfWlShm(WL_SHM_FORMAT_BGRA8888), "ARGB"));
static_assert(IsNamed(PixelFormatOfWlShm(WL_SHM_FORMAT_RGBX8888), "xBGR"));
static_assert(IsNamed(PixelFormatOfWlShm(WL_SHM_FORMAT_RGBA8888), "ABGR"));

// A format FrameView can show as it is, with no conversion.
bool AsIs(std::uint32_t format) {
  const PixelFormat* known = PixelFormatOfWlShm(format);
  return known && IsFrameViewLayout(*known);
}

struct Output {
  ScreencopySource::State* owner = nullptr;
  std::uint32_t global = 0;
  wl_output* output = nullptr;
  zxdg_output_v1* xdg = nullptr;
  OutputInfo info;
  bool wl_done = false, xdg_done = false;

  ~Output() {
    if (xdg) zxdg_output_v1_destroy(xdg);
    if (output) {
      if (wl_output_get_version(output) >= WL_OUTPUT_RELEASE_SINCE_VERSION) {
        wl_output_release(output);
      } else {
        wl_output_destroy(output);
      }
    }
  }
  bool Ready(bool have_xdg) const { return wl_done && (xdg_done || !have_xdg); }
};

}  // namespace

struct ScreencopySource::State {
  int width_px = 0, height_px = 0;
  PrimaryHint primary;

  wl_display* display = nullptr;
  wl_registry* registry = nullptr;
  wl_shm* shm = nullptr;
  zwlr_screencopy_manager_v1* manager = nullptr;
  std::uint32_t manager_version = 0;
  zxdg_output_manager_v1* xdg_manager = nullptr;
  std::vector<std::unique_ptr<Output>> outputs;
  int timer_fd = -1;

  // The frame asked for, the output it is of, and what the compositor said of it so far.
  zwlr_screencopy_frame_v1* frame = nullptr;
  std::uint32_t frame_output = 0;
  int frame_transform = 0;  // the output's when the frame was asked for
  bool offered_shm = false;
  std::uint32_t offer_format = 0;
  int offer_width = 0, offer_height = 0, offer_stride = 0;
  bool y_invert = false;
  int target = 0;
  bool copy_sent = false;
  // The next copy is taken at once, not when the screen next changes: the first, and the
  // first after an output or the rectangle changed (the screen may then stay still).
  bool copy_at_once = true;

  ShmBuffer buffers[2];
  int holds[2] = {0, 0};                // readers of each buffer's pixels elsewhere (Hold)
  bool waiting_for_buffer = false;      // a frame is due, but the buffer to fill is held
  int latest = -1;                      // the buffer of the newest complete frame
  std::uint64_t latest_serial = 0;
  int latest_transform = 0;
  bool latest_y_invert = false;
  std::vector<std::uint32_t> converted;  // that frame, when it needed reordering or turning
  bool latest_converted = false;
  int latest_width = 0, latest_height = 0;  // that frame upright, as the user sees it
  int failures_in_a_row = 0;
  std::string error;

  ~State() { Close(); }

  void Close() {
    if (frame) zwlr_screencopy_frame_v1_destroy(frame);
    frame = nullptr;
    buffers[0].Reset();
    buffers[1].Reset();
    latest = -1;
    outputs.clear();
    if (xdg_manager) zxdg_output_manager_v1_destroy(xdg_manager);
    xdg_manager = nullptr;
    if (manager) zwlr_screencopy_manager_v1_destroy(manager);
    manager = nullptr;
    if (shm) wl_shm_destroy(shm);
    shm = nullptr;
    if (registry) wl_registry_destroy(registry);
    registry = nullptr;
    if (display) wl_display_disconnect(display);
    display = nullptr;
    if (timer_fd >= 0) close(timer_fd);
    timer_fd = -1;
  }

  void Fail(const std::string& why) {
    if (error.empty()) error = why;
    if (frame) zwlr_screencopy_frame_v1_destroy(frame);
    frame = nullptr;
  }

  int PrimaryIndex() const {
    std::vector<OutputInfo> ready;
    std::vector<int> index;
    for (size_t i = 0; i < outputs.size(); ++i) {
      if (outputs[i]->Ready(xdg_manager != nullptr)) {
        ready.push_back(outputs[i]->info);
        index.push_back(static_cast<int>(i));
      }
    }
    const int pick = PickPrimaryOutput(ready, primary);
    return pick < 0 ? -1 : index[static_cast<size_t>(pick)];
  }

  // The next frame asked for from the loop, outside the caller (DrainTimer): due in 1 ms, as
  // zero would disarm the timer.
  void ArmTimer() {
    itimerspec due{};
    due.it_value.tv_nsec = 1000000L;
    timerfd_settime(timer_fd, 0, &due, nullptr);
  }

  void RequestFrame() {
    if (frame || !error.empty() || !manager) return;
    // The compositor never writes into a buffer the X server may still be reading.
    waiting_for_buffer = holds[latest == 0 ? 1 : 0] > 0;
    if (waiting_for_buffer) return;
    const int index = PrimaryIndex();
    if (index < 0) return;  // no output yet: asked again when one is announced
    Output& out = *outputs[static_cast<size_t>(index)];
    const LogicalBox box = CaptureBoxFor(out.info, width_px, height_px);
    if (box.width <= 0 || box.height <= 0) return;  // an empty rectangle has no pixels to copy
    // HACK: sway 1.7 turns a region's box the wrong way round on an output rotated by 90 or
    // 270, so a turned or flipped output is copied whole, as grim copies it.
    frame = out.info.transform != 0
                ? zwlr_screencopy_manager_v1_capture_output(manager, 0, out.output)
                : zwlr_screencopy_manager_v1_capture_output_region(manager, 0, out.output, box.x,
                                                                   box.y, box.width, box.height);
    frame_output = out.global;
    frame_transform = out.info.transform;
    offered_shm = false;
    y_invert = false;
    copy_sent = false;
    zwlr_screencopy_frame_v1_add_listener(frame, &kFrameListener, this);
  }

  // The next frame is asked for at once: it completes when the screen next changes, so a
  // picture waits for no clock of ours. A held buffer asks again at its release.
  void ScheduleNext() { RequestFrame(); }

  void SendCopy() {
    if (!frame || copy_sent) return;
    if (!offered_shm) {
      Fail("The Wayland compositor offers the screen only in a form this program cannot read "
           "(no shared-memory buffer in a known pixel format)");
      return;
    }
    target = latest == 0 ? 1 : 0;
    ShmBuffer& buffer = buffers[target];
    if (!buffer.Matches(offer_width, offer_height, offer_stride, offer_format)) {
      std::string why;
      if (!buffer.Create(shm, offer_width, offer_height, offer_stride, offer_format, &why)) {
        Fail("Cannot hold a copy of the screen: " + why);
        return;
      }
    }
    if (manager_version >= 2 && !copy_at_once) {
      zwlr_screencopy_frame_v1_copy_with_damage(frame, buffer.buffer());
    } else {
      zwlr_screencopy_frame_v1_copy(frame, buffer.buffer());
    }
    copy_sent = true;
    copy_at_once = false;
  }

  // Whether the copy just made holds the same bytes as the newest frame, read the same way.
  bool SameAsLatest() const {
    if (latest < 0 || latest == target || frame_transform != latest_transform ||
        y_invert != latest_y_invert) {
      return false;
    }
    const ShmBuffer& a = buffers[latest];
    const ShmBuffer& b = buffers[target];
    return a.Matches(b.width(), b.height(), b.stride_bytes(), b.format()) &&
           std::memcmp(a.pixels(), b.pixels(), a.size()) == 0;
  }

  void FrameReady() {
    zwlr_screencopy_frame_v1_destroy(frame);
    frame = nullptr;
    failures_in_a_row = 0;
    // The compositor completes a copy on damage anywhere on the output, our own window's
    // redraw included: an unchanged copy is no new frame, or a still screen would never rest.
    if (SameAsLatest()) {
      ScheduleNext();
      return;
    }
    const ShmBuffer& buffer = buffers[target];
    latest = target;
    latest_transform = frame_transform;
    latest_y_invert = y_invert;
    ++latest_serial;
    latest_converted = !AsIs(buffer.format()) || y_invert || frame_transform != 0;
    latest_width = buffer.width();
    latest_height = buffer.height();
    if (latest_converted && !Convert(buffer)) return;
    ScheduleNext();
  }

  // Rows top to bottom, 0xXXRRGGBB, upright: what the compositor gave, reordered and turned.
  bool Convert(const ShmBuffer& buffer) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(buffer.pixels());
    const PixelFormat& format = *PixelFormatOfWlShm(buffer.format());
    if (frame_transform == 0) {
      converted.resize(static_cast<size_t>(buffer.width()) * static_cast<size_t>(buffer.height()));
      ConvertRows(format, bytes, buffer.stride_bytes(), buffer.width(), buffer.height(), y_invert,
                  converted.data());
      return true;
    }
    BufferWalk walk;
    if (!WalkForTransform(static_cast<std::uint32_t>(frame_transform), buffer.width(),
                          buffer.height(), buffer.stride_bytes(), y_invert, &walk)) {
      latest = -1;
      Fail("The primary display is turned in a way this program cannot read (Wayland output "
           "transform " + std::to_string(frame_transform) + ")");
      return false;
    }
    // Only the rectangle at the upright picture's top-left is read.
    latest_width = std::min(walk.width, std::max(width_px, 0));
    latest_height = std::min(walk.height, std::max(height_px, 0));
    converted.resize(static_cast<size_t>(latest_width) * static_cast<size_t>(latest_height));
    ConvertWalk(format, bytes + walk.origin, walk.step_x, walk.step_y, latest_width, latest_height,
                converted.data());
    return true;
  }

  void FrameFailed() {
    zwlr_screencopy_frame_v1_destroy(frame);
    frame = nullptr;
    if (++failures_in_a_row >= kFailuresForGood) {
      Fail("The Wayland compositor would not copy the screen");
      return;
    }
    ScheduleNext();  // a vanished output or a mode change passes
  }

  void AddOutput(std::uint32_t global, std::uint32_t version) {
    auto out = std::make_unique<Output>();
    out->owner = this;
    out->global = global;
    out->output = static_cast<wl_output*>(
        wl_registry_bind(registry, global, &wl_output_interface, std::min(version, 3u)));
    wl_output_add_listener(out->output, &kOutputListener, out.get());
    if (xdg_manager) AttachXdg(*out);
    outputs.push_back(std::move(out));
  }

  void AttachXdg(Output& out) {
    out.xdg = zxdg_output_manager_v1_get_xdg_output(xdg_manager, out.output);
    zxdg_output_v1_add_listener(out.xdg, &kXdgOutputListener, &out);
  }

  void RemoveGlobal(std::uint32_t global) {
    auto it = std::find_if(outputs.begin(), outputs.end(),
                           [global](const auto& o) { return o->global == global; });
    if (it == outputs.end()) return;
    if (frame && frame_output == global) {
      // The copy of a vanished output will not come; the next primary is asked instead.
      zwlr_screencopy_frame_v1_destroy(frame);
      frame = nullptr;
    }
    outputs.erase(it);
    ArmTimer();
  }

  // A frame under way may be copied as the outputs were when it was asked for (a turned
  // output's before the turn): it is dropped, and a new one asked for at once.
  void OutputChanged() {
    if (frame) zwlr_screencopy_frame_v1_destroy(frame);
    frame = nullptr;
    copy_at_once = true;
    ArmTimer();
  }

  void DrainTimer() {
    std::uint64_t expirations;
    if (read(timer_fd, &expirations, sizeof expirations) == sizeof expirations) RequestFrame();
  }

  // Reads what the compositor sent without ever waiting for it.
  void ReadEvents() {
    while (wl_display_prepare_read(display) != 0) {
      if (wl_display_dispatch_pending(display) < 0) return ConnectionLost();
    }
    wl_display_flush(display);
    pollfd pfd{wl_display_get_fd(display), POLLIN, 0};
    if (poll(&pfd, 1, 0) > 0) {
      if (wl_display_read_events(display) < 0) return ConnectionLost();
    } else {
      wl_display_cancel_read(display);
    }
    if (wl_display_dispatch_pending(display) < 0) return ConnectionLost();
  }

  void ConnectionLost() {
    const int code = wl_display_get_error(display);
    Fail(code == EPROTO ? "The Wayland compositor refused a screen copy request"
                        : "The connection to the Wayland compositor was lost");
  }

  // Listeners: C callbacks into this state.
  static const zwlr_screencopy_frame_v1_listener kFrameListener;
  static const wl_output_listener kOutputListener;
  static const zxdg_output_v1_listener kXdgOutputListener;
  static const wl_registry_listener kRegistryListener;
};

namespace {

using State = ScreencopySource::State;

void OnBuffer(void* data, zwlr_screencopy_frame_v1*, std::uint32_t format, std::uint32_t width,
              std::uint32_t height, std::uint32_t stride) {
  auto* s = static_cast<State*>(data);
  // The first known format wins, one shown as it is over one to convert.
  if (PixelFormatOfWlShm(format) && (!s->offered_shm || (AsIs(format) && !AsIs(s->offer_format)))) {
    s->offered_shm = true;
    s->offer_format = format;
    s->offer_width = static_cast<int>(width);
    s->offer_height = static_cast<int>(height);
    s->offer_stride = static_cast<int>(stride);
  }
  // Before version 3 the one buffer event is the whole offer.
  if (s->manager_version < 3) s->SendCopy();
}
void OnFlags(void* data, zwlr_screencopy_frame_v1*, std::uint32_t flags) {
  static_cast<State*>(data)->y_invert = (flags & ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT) != 0;
}
void OnReady(void* data, zwlr_screencopy_frame_v1*, std::uint32_t, std::uint32_t, std::uint32_t) {
  static_cast<State*>(data)->FrameReady();
}
void OnFailed(void* data, zwlr_screencopy_frame_v1*) { static_cast<State*>(data)->FrameFailed(); }
void OnDamage(void*, zwlr_screencopy_frame_v1*, std::uint32_t, std::uint32_t, std::uint32_t,
              std::uint32_t) {}
void OnDmabuf(void*, zwlr_screencopy_frame_v1*, std::uint32_t, std::uint32_t, std::uint32_t) {}
void OnBufferDone(void* data, zwlr_screencopy_frame_v1*) { static_cast<State*>(data)->SendCopy(); }

void OnGeometry(void* data, wl_output*, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                std::int32_t, const char*, const char*, std::int32_t transform) {
  auto* out = static_cast<Output*>(data);
  out->wl_done = false;
  out->info.transform = transform;
}
void OnMode(void* data, wl_output*, std::uint32_t flags, std::int32_t width, std::int32_t height,
            std::int32_t) {
  auto* out = static_cast<Output*>(data);
  if (flags & WL_OUTPUT_MODE_CURRENT) {
    out->info.mode_width = width;
    out->info.mode_height = height;
  }
}
void OnOutputDone(void* data, wl_output*) {
  auto* out = static_cast<Output*>(data);
  out->wl_done = true;
  out->owner->OutputChanged();
}
void OnScale(void* data, wl_output*, std::int32_t factor) {
  static_cast<Output*>(data)->info.scale = factor;
}
void OnOutputName(void*, wl_output*, const char*) {}
void OnOutputDescription(void*, wl_output*, const char*) {}

void OnLogicalPosition(void* data, zxdg_output_v1*, std::int32_t x, std::int32_t y) {
  auto* out = static_cast<Output*>(data);
  out->info.x = x;
  out->info.y = y;
}
void OnLogicalSize(void* data, zxdg_output_v1*, std::int32_t width, std::int32_t height) {
  auto* out = static_cast<Output*>(data);
  out->info.logical_width = width;
  out->info.logical_height = height;
}
void OnXdgDone(void* data, zxdg_output_v1*) {
  auto* out = static_cast<Output*>(data);
  out->xdg_done = true;
  out->owner->OutputChanged();
}
void OnXdgName(void* data, zxdg_output_v1*, const char* name) {
  static_cast<Output*>(data)->info.name = name ? name : "";
}
void OnXdgDescription(void*, zxdg_output_v1*, const char*) {}

void OnGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
              std::uint32_t version) {
  auto* s = static_cast<State*>(data);
  if (std::strcmp(interface, wl_shm_interface.name) == 0 && !s->shm) {
    s->shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
  } else if (std::strcmp(interface, zwlr_screencopy_manager_v1_interface.name) == 0 && !s->manager) {
    s->manager_version = std::min(version, 3u);
    s->manager = static_cast<zwlr_screencopy_manager_v1*>(wl_registry_bind(
        registry, name, &zwlr_screencopy_manager_v1_interface, s->manager_version));
  } else if (std::strcmp(interface, zxdg_output_manager_v1_interface.name) == 0 &&
             !s->xdg_manager) {
    // Version 2 adds the output's name; 3 would drop xdg_output.done for wl_output.done.
    s->xdg_manager = static_cast<zxdg_output_manager_v1*>(wl_registry_bind(
        registry, name, &zxdg_output_manager_v1_interface, std::min(version, 2u)));
    for (auto& out : s->outputs) s->AttachXdg(*out);
  } else if (std::strcmp(interface, wl_output_interface.name) == 0) {
    s->AddOutput(name, version);
  }
}
void OnGlobalRemove(void* data, wl_registry*, std::uint32_t name) {
  static_cast<State*>(data)->RemoveGlobal(name);
}

}  // namespace

const zwlr_screencopy_frame_v1_listener State::kFrameListener = {
    .buffer = OnBuffer,
    .flags = OnFlags,
    .ready = OnReady,
    .failed = OnFailed,
    .damage = OnDamage,
    .linux_dmabuf = OnDmabuf,
    .buffer_done = OnBufferDone,
};
const wl_output_listener State::kOutputListener = {
    .geometry = OnGeometry,
    .mode = OnMode,
    .done = OnOutputDone,
    .scale = OnScale,
    .name = OnOutputName,
    .description = OnOutputDescription,
};
const zxdg_output_v1_listener State::kXdgOutputListener = {
    .logical_position = OnLogicalPosition,
    .logical_size = OnLogicalSize,
    .done = OnXdgDone,
    .name = OnXdgName,
    .description = OnXdgDescription,
};
const wl_registry_listener State::kRegistryListener = {
    .global = OnGlobal,
    .global_remove = OnGlobalRemove,
};

std::unique_ptr<ScreencopySource> ScreencopySource::Connect(int width_px, int height_px,
                                                            const PrimaryHint& primary,
                                                            std::string* why_not) {
  if (!LoadWaylandClient(why_not)) return nullptr;
  auto state = std::make_unique<State>();
  state->width_px = width_px;
  state->height_px = height_px;
  state->primary = primary;
  state->display = wl_display_connect(nullptr);
  if (!state->display) {
    *why_not = "no Wayland compositor to connect to";
    return nullptr;
  }
  state->registry = wl_display_get_registry(state->display);
  wl_registry_add_listener(state->registry, &State::kRegistryListener, state.get());
  // Two round trips: the globals, then what the outputs say of themselves.
  switch (Roundtrips(state->display, 2, kHandshakeTimeoutMs)) {
    case RoundtripResult::kDone: break;
    case RoundtripResult::kFailed:
      *why_not = "the Wayland compositor closed the connection at once";
      return nullptr;
    case RoundtripResult::kTimedOut:
      *why_not = "the Wayland compositor at " + CompositorSocketName() + " did not answer within " +
                 kHandshakeTimeoutText;
      return nullptr;
  }
  if (!state->manager) {
    *why_not = "the Wayland compositor offers no screencopy (zwlr_screencopy_manager_v1)";
    return nullptr;
  }
  if (!state->shm) {
    *why_not = "the Wayland compositor offers no shared memory (wl_shm)";
    return nullptr;
  }
  state->timer_fd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  if (state->timer_fd < 0) {
    *why_not = std::string("no timer: ") + std::strerror(errno);
    return nullptr;
  }
  state->RequestFrame();
  wl_display_flush(state->display);
  return std::unique_ptr<ScreencopySource>(new ScreencopySource(std::move(state)));
}

ScreencopySource::ScreencopySource(std::unique_ptr<State> state) : state_(std::move(state)) {}
ScreencopySource::~ScreencopySource() = default;

std::vector<int> ScreencopySource::Fds() const {
  if (!state_->display) return {};
  return {wl_display_get_fd(state_->display), state_->timer_fd};
}

void ScreencopySource::Dispatch() {
  State& s = *state_;
  if (!s.display || !s.error.empty()) return;
  s.ReadEvents();
  if (s.error.empty()) s.DrainTimer();
  if (wl_display_flush(s.display) < 0 && errno != EAGAIN) s.ConnectionLost();
}

void ScreencopySource::Hold(std::uint64_t buffer_id) {
  for (int i = 0; i < 2; ++i)
    if (buffer_id != 0 && state_->buffers[i].id() == buffer_id) ++state_->holds[i];
}

void ScreencopySource::Release(std::uint64_t buffer_id) {
  State& s = *state_;
  for (int i = 0; i < 2; ++i)
    if (buffer_id != 0 && s.buffers[i].id() == buffer_id && s.holds[i] > 0) --s.holds[i];
  if (s.waiting_for_buffer && s.timer_fd >= 0) s.ArmTimer();
}

FrameView ScreencopySource::Latest() const {
  const State& s = *state_;
  if (s.latest < 0) return {};
  const ShmBuffer& buffer = s.buffers[s.latest];
  FrameView view;
  view.width = std::min(s.latest_width, std::max(s.width_px, 0));
  view.height = std::min(s.latest_height, std::max(s.height_px, 0));
  if (s.latest_converted) {
    view.pixels = s.converted.data();
    view.stride_px = s.latest_width;
  } else {
    view.pixels = buffer.pixels();
    view.stride_px = buffer.stride_bytes() / 4;
  }
  return view;
}

FrameInfo ScreencopySource::LatestInfo() const {
  const State& s = *state_;
  if (s.latest < 0) return {};
  if (s.latest_converted) return {s.latest_serial, {}};
  const ShmBuffer& buffer = s.buffers[s.latest];
  return {s.latest_serial, {buffer.fd(), buffer.size(), 0, buffer.id()}};
}

std::string ScreencopySource::Error() const { return state_->error; }

void ScreencopySource::SetCaptureSize(int width_px, int height_px) {
  State& s = *state_;
  if (width_px == s.width_px && height_px == s.height_px) return;
  s.width_px = width_px;
  s.height_px = height_px;
  // A frame under way keeps its old size; the next one is asked for with the new size.
  s.copy_at_once = true;
  if (!s.frame && s.timer_fd >= 0) s.ArmTimer();
}

std::string ScreencopySource::OutputName() const {
  const int index = state_->PrimaryIndex();
  return index < 0 ? std::string() : state_->outputs[static_cast<size_t>(index)]->info.name;
}

}  // namespace platform::screencopy
