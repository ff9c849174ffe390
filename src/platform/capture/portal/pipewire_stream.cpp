// A PipeWire video stream consumed on the GUI thread. Implements: a pw_loop that is never run
// by a thread of its own (the GUI thread's poll watches its descriptor and iterates it without
// waiting), format negotiation for the 32-bit RGB orders, shared-memory buffers, and the
// newest complete frame as 0xXXRRGGBB. A buffer's file that may shrink (not sealed against it)
// is read with pread, never through its mapping, and one that does not hold the frame it
// announces is the stream's error (buffer_span.h): another process's file cannot kill us.
// Does not implement DMA-BUF (no modifiers are offered, so producers fall back to memory),
// cursor metadata or crop regions.
#include "platform/capture/portal/pipewire_stream.h"

#include <spa/param/buffers.h>
#include <spa/param/param.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <map>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/capture/pixel_formats.h"
#include "platform/capture/portal/buffer_span.h"
#include "platform/capture/portal/pipewire.h"

namespace platform::portal {
namespace {

std::uint64_t FileSize(int fd) {
  struct stat st {};
  return fstat(fd, &st) == 0 && st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

// The pixel-format table's spa_video_format codes are libspa's.
static_assert(IsNamed(PixelFormatOfPipeWire(SPA_VIDEO_FORMAT_BGRx), "BGRx"));
static_assert(IsNamed(PixelFormatOfPipeWire(SPA_VIDEO_FORMAT_BGRA), "BGRA"));
static_assert(IsNamed(PixelFormatOfPipeWire(SPA_VIDEO_FORMAT_RGBx), "RGBx"));
static_assert(IsNamed(PixelFormatOfPipeWire(SPA_VIDEO_FORMAT_RGBA), "RGBA"));
static_assert(IsNamed(PixelFormatOfPipeWire(SPA_VIDEO_FORMAT_xRGB), "xRGB"));
static_assert(IsNamed(PixelFormatOfPipeWire(SPA_VIDEO_FORMAT_ARGB), "ARGB"));
static_assert(IsNamed(PixelFormatOfPipeWire(SPA_VIDEO_FORMAT_xBGR), "xBGR"));
static_assert(IsNamed(PixelFormatOfPipeWire(SPA_VIDEO_FORMAT_ABGR), "ABGR"));

}  // namespace

struct PipeWireStream::Impl {
  pw_loop* loop = nullptr;
  pw_context* context = nullptr;
  pw_core* core = nullptr;
  pw_stream* stream = nullptr;
  spa_hook core_listener{};
  spa_hook stream_listener{};
  bool entered = false;

  // The negotiated format.
  bool have_format = false;
  int width = 0;
  int height = 0;
  const PixelFormat* format = nullptr;
  bool native = false;

  // The newest frame: a buffer kept back from the producer when its pixels can be shown as
  // they are, otherwise a converted copy.
  pw_buffer* held = nullptr;
  std::vector<std::uint32_t> converted, scratch;
  FrameView latest;
  FrameInfo latest_info;
  int compared_width = 0, compared_height = 0;  // 0: the whole frame
  std::uint64_t last_serial = 0;
  std::string error;

  // Each buffer's own number (FrameMemory::id), and how often another process holds it; a
  // buffer no longer the newest goes back to the producer when its holds reach zero.
  std::map<pw_buffer*, std::uint64_t> ids;
  std::map<std::uint64_t, int> holds;
  std::uint64_t last_id = 0;
  // Each MemFd buffer's file as it was when the buffer came: sealed, its size can only grow.
  std::map<pw_buffer*, BufferMemory> files;
  std::vector<std::uint8_t> copied;  // a frame read from a file that may shrink

  pw_buffer* BufferOf(std::uint64_t id) const {
    for (const auto& [buf, buf_id] : ids)
      if (buf_id == id) return buf;
    return nullptr;
  }
  bool Held(pw_buffer* buf) const {
    const auto it = ids.find(buf);
    return it != ids.end() && holds.count(it->second) > 0;
  }
  // Back to the producer, unless the X server may still read it (then at its last Release).
  void GiveBack(pw_buffer* buf) {
    if (!Held(buf) && stream) pw_stream_queue_buffer(stream, buf);
  }

  void Fail(std::string why) {
    if (error.empty()) error = std::move(why);
  }

  void DropFrame() {
    if (held) GiveBack(held);
    held = nullptr;
    latest = FrameView{};
  }

  // Where the frame in buf is and how it may be read. The chunk is in memory the producer
  // writes at will: it is read once here, and only the span is used from then on.
  FrameSpan SpanIn(pw_buffer* buf) const {
    spa_buffer* sb = buf->buffer;
    if (!have_format || sb->n_datas < 1) return {};
    const spa_data& d = sb->datas[0];
    if (!d.data || !d.chunk) return {};  // not mapped: DMA-BUF, which is never offered
    const spa_chunk c = *d.chunk;
    if ((c.flags & SPA_CHUNK_FLAG_CORRUPTED) || c.size == 0) return {};
    const auto file = files.find(buf);
    BufferMemory memory = file != files.end() ? file->second : BufferMemory{};
    memory.maxsize = d.maxsize;
    memory.mapoffset = d.mapoffset;
    return SpanOf(width, height, {c.offset, c.stride}, memory);
  }

  // Whether rows (stride bytes apart) hold latest's pixels in the area that is read.
  bool SameAsLatest(const std::uint32_t* rows, int stride_px) const {
    if (!latest.pixels || latest.width != width || latest.height != height) return false;
    const int w = compared_width > 0 ? std::min(compared_width, width) : width;
    const int h = compared_height > 0 ? std::min(compared_height, height) : height;
    for (int y = 0; y < h; ++y) {
      if (std::memcmp(latest.pixels + static_cast<size_t>(y) * latest.stride_px,
                      rows + static_cast<size_t>(y) * stride_px, static_cast<size_t>(w) * 4) != 0)
        return false;
    }
    return true;
  }

  void FrameShort(std::uint64_t file_end, std::uint64_t file_size) {
    Fail("The screen stream's producer handed over a frame its memory does not hold (the frame ends at byte " +
         std::to_string(file_end) + ", its file at byte " + std::to_string(file_size) +
         "), so the screen cannot be mirrored.");
  }

  void TakeFrame(pw_buffer* buf, const FrameSpan& span) {
    const spa_data& d = buf->buffer->datas[0];
    if (span.read == SpanRead::kCopied) return TakeCopy(buf, span);
    const auto* rows = static_cast<const std::uint8_t*>(d.data) + span.offset;
    const int stride = static_cast<int>(span.stride);
    // Desktops send a frame on damage anywhere on the monitor, our own window's redraw
    // included: unchanged pixels where we read are no new frame, or a still screen would never
    // rest and our own redraw would pass for a new picture.
    if (native && stride % 4 == 0) {
      if (held && SameAsLatest(reinterpret_cast<const std::uint32_t*>(rows), stride / 4)) {
        GiveBack(buf);
        return;
      }
      DropFrame();
      held = buf;
      latest = FrameView{reinterpret_cast<const std::uint32_t*>(rows), width, height, stride / 4};
      latest_info = {++last_serial, {}};
      if (d.type == SPA_DATA_MemFd && d.fd >= 0 && ids.count(buf)) {
        // Mapped from mapoffset on: the pixels sit at mapoffset + the chunk's offset in fd.
        latest_info.memory = {static_cast<int>(d.fd), static_cast<std::size_t>(d.mapoffset) + d.maxsize,
                              static_cast<std::size_t>(d.mapoffset + span.offset), ids[buf]};
      }
      return;
    }
    scratch.resize(static_cast<size_t>(width) * height);
    ConvertRows(*format, rows, stride, width, height, false, scratch.data());
    pw_stream_queue_buffer(stream, buf);
    TakeConverted();
  }

  // A file the producer may cut short at any moment: pread meets its end as a short count,
  // where the mapping would raise SIGBUS. The frame is ours from then on, never the X server's.
  void TakeCopy(pw_buffer* buf, const FrameSpan& span) {
    const spa_data& d = buf->buffer->datas[0];
    copied.resize(span.bytes);
    const std::uint64_t start = d.mapoffset + span.offset;
    std::uint64_t got = 0;
    while (got < span.bytes) {
      const ssize_t n = pread(static_cast<int>(d.fd), copied.data() + got, span.bytes - got,
                              static_cast<off_t>(start + got));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<std::uint64_t>(n);
    }
    pw_stream_queue_buffer(stream, buf);
    if (got < span.bytes) return FrameShort(span.file_end, FileSize(static_cast<int>(d.fd)));
    scratch.resize(static_cast<size_t>(width) * height);
    ConvertRows(*format, copied.data(), static_cast<long>(span.stride), width, height, false, scratch.data());
    TakeConverted();
  }

  // scratch holds a converted frame: it becomes the newest unless it is the same picture.
  void TakeConverted() {
    if (!held && latest.pixels == converted.data() && SameAsLatest(scratch.data(), width)) return;
    DropFrame();
    converted.swap(scratch);
    latest = FrameView{converted.data(), width, height, width};
    latest_info = {++last_serial, {}};
  }

  static void OnProcess(void* data) {
    auto* self = static_cast<Impl*>(data);
    // Only the newest buffer matters; older ones go straight back to the producer.
    pw_buffer* newest = nullptr;
    FrameSpan newest_span;
    while (pw_buffer* buf = pw_stream_dequeue_buffer(self->stream)) {
      const FrameSpan span = self->SpanIn(buf);
      if (span.read == SpanRead::kShort) self->FrameShort(span.file_end, self->files[buf].file_size);
      if (span.read == SpanRead::kNone || span.read == SpanRead::kShort || !self->error.empty()) {
        pw_stream_queue_buffer(self->stream, buf);
        continue;
      }
      if (newest) self->GiveBack(newest);
      newest = buf;
      newest_span = span;
    }
    if (newest) self->TakeFrame(newest, newest_span);
  }

  static void OnAddBuffer(void* data, pw_buffer* buf) {
    auto* self = static_cast<Impl*>(data);
    self->ids[buf] = ++self->last_id;
    if (buf->buffer->n_datas < 1) return;
    const spa_data& d = buf->buffer->datas[0];
    if (d.type != SPA_DATA_MemFd || d.fd < 0) return;
    BufferMemory& file = self->files[buf];
    file.has_file = true;
    file.file_size = FileSize(static_cast<int>(d.fd));  // one that cannot be looked at counts as empty
    const int seals = fcntl(static_cast<int>(d.fd), F_GET_SEALS);
    file.sealed = seals >= 0 && (seals & F_SEAL_SHRINK);
  }

  // The stream frees every buffer when the format changes or it stops, the kept one included
  // (a buffer the X server still reads stays mapped there: it has its own mapping).
  static void OnRemoveBuffer(void* data, pw_buffer* buf) {
    auto* self = static_cast<Impl*>(data);
    const auto it = self->ids.find(buf);
    if (it != self->ids.end()) {
      self->holds.erase(it->second);
      self->ids.erase(it);
    }
    self->files.erase(buf);
    if (buf != self->held) return;
    self->held = nullptr;
    self->latest = FrameView{};
  }

  static void OnParamChanged(void* data, uint32_t id, const spa_pod* param) {
    auto* self = static_cast<Impl*>(data);
    if (id != SPA_PARAM_Format) return;
    self->DropFrame();
    self->have_format = false;
    if (!param) return;
    std::uint32_t media_type = 0, media_subtype = 0;
    spa_video_info_raw info{};
    if (spa_format_parse(param, &media_type, &media_subtype) < 0 || media_type != SPA_MEDIA_TYPE_video ||
        media_subtype != SPA_MEDIA_SUBTYPE_raw || spa_format_video_raw_parse(param, &info) < 0)
      return;
    const PixelFormat* format = PixelFormatOfPipeWire(info.format);
    if (!format || info.size.width == 0 || info.size.height == 0) return;
    self->format = format;
    self->native = IsFrameViewLayout(*format);
    self->width = static_cast<int>(info.size.width);
    self->height = static_cast<int>(info.size.height);
    self->have_format = true;

    std::array<std::uint8_t, 256> pod_bytes{};
    spa_pod_builder b = SPA_POD_BUILDER_INIT(pod_bytes.data(), pod_bytes.size());
    spa_pod_frame f;
    spa_pod_builder_push_object(&b, &f, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers);
    spa_pod_builder_add(&b, SPA_PARAM_BUFFERS_dataType,
                        SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemFd) | (1 << SPA_DATA_MemPtr)), 0);
    const spa_pod* params[] = {static_cast<const spa_pod*>(spa_pod_builder_pop(&b, &f))};
    pw_stream_update_params(self->stream, params, 1);
  }

  static void OnStateChanged(void* data, pw_stream_state, pw_stream_state state, const char* why) {
    auto* self = static_cast<Impl*>(data);
    if (state == PW_STREAM_STATE_ERROR)
      self->Fail(std::string("The screen stream failed: ") + (why ? why : "no reason given") + ".");
    else if (state == PW_STREAM_STATE_UNCONNECTED)
      self->Fail("The desktop ended the screen stream.");
  }

  static void OnCoreError(void* data, uint32_t id, int, int res, const char* message) {
    auto* self = static_cast<Impl*>(data);
    if (id != PW_ID_CORE) return;
    self->Fail(std::string("Lost the connection to PipeWire, the desktop's media service: ") +
               (message ? message : std::strerror(-res)) + ".");
  }

  // The formats this program can show: every row of the pixel-format table, the first
  // preferred, at any size and rate up to the cap below.
  static const spa_pod* EnumFormat(spa_pod_builder* b) {
    spa_rectangle size_def{1920, 1080}, size_min{1, 1}, size_max{16384, 16384};
    spa_fraction rate_def{25, 1}, rate_min{0, 1}, rate_max{1000, 1};
    spa_pod_frame f, choice;
    spa_pod_builder_push_object(b, &f, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat);
    spa_pod_builder_add(b, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),
                        SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), 0);
    spa_pod_builder_prop(b, SPA_FORMAT_VIDEO_format, 0);
    spa_pod_builder_push_choice(b, &choice, SPA_CHOICE_Enum, 0);
    spa_pod_builder_id(b, kPixelFormats[0].pipewire);  // an enumeration's default comes first
    for (const PixelFormat& format : kPixelFormats) spa_pod_builder_id(b, format.pipewire);
    spa_pod_builder_pop(b, &choice);
    spa_pod_builder_add(b, SPA_FORMAT_VIDEO_size,
                        SPA_POD_CHOICE_RANGE_Rectangle(&size_def, &size_min, &size_max),
                        SPA_FORMAT_VIDEO_framerate,
                        SPA_POD_CHOICE_RANGE_Fraction(&rate_def, &rate_min, &rate_max), 0);
    // The desktop records the monitor for each frame it sends, our own window's redraw
    // included: a cap spares it work. 40 measured best on GNOME 43 (a sixth of the shell's
    // CPU while mirroring, every picture still shown); at 25 the redraw's frame takes the slot
    // of the next picture and a fifth of the pictures never come.
    spa_fraction max_def{40, 1}, max_min{0, 1}, max_max{40, 1};
    spa_pod_builder_add(b, SPA_FORMAT_VIDEO_maxFramerate,
                        SPA_POD_CHOICE_RANGE_Fraction(&max_def, &max_min, &max_max), 0);
    return static_cast<const spa_pod*>(spa_pod_builder_pop(b, &f));
  }

  void Close() {
    if (stream) {
      DropFrame();
      spa_hook_remove(&stream_listener);
      pw_stream_destroy(stream);
      stream = nullptr;
    }
    if (core) {
      spa_hook_remove(&core_listener);
      pw_core_disconnect(core);
      core = nullptr;
    }
    if (context) {
      pw_context_destroy(context);
      context = nullptr;
    }
    if (loop) {
      if (entered) pw_loop_leave(loop);
      entered = false;
      pw_loop_destroy(loop);
      loop = nullptr;
    }
  }
};

namespace {

// Set field by field: the event tables are versioned and longer than what is handled here.
const pw_stream_events kStreamEvents = [] {
  pw_stream_events e{};
  e.version = PW_VERSION_STREAM_EVENTS;
  e.state_changed = PipeWireStream::Impl::OnStateChanged;
  e.param_changed = PipeWireStream::Impl::OnParamChanged;
  e.add_buffer = PipeWireStream::Impl::OnAddBuffer;
  e.remove_buffer = PipeWireStream::Impl::OnRemoveBuffer;
  e.process = PipeWireStream::Impl::OnProcess;
  return e;
}();

const pw_core_events kCoreEvents = [] {
  pw_core_events e{};
  e.version = PW_VERSION_CORE_EVENTS;
  e.error = PipeWireStream::Impl::OnCoreError;
  return e;
}();

}  // namespace

PipeWireStream::PipeWireStream() : impl_(std::make_unique<Impl>()) {
  std::string why_not;
  if (!LoadPipeWire(&why_not)) {
    impl_->Fail("Screen sharing needs PipeWire, and " + why_not + ".");
    return;
  }
  pw_init(nullptr, nullptr);
  impl_->loop = pw_loop_new(nullptr);
  if (!impl_->loop) {
    impl_->Fail("Could not start PipeWire, the desktop's media service, in this program.");
    return;
  }
  // Entered for good on this thread: libpipewire's own data thread then hands the stream's
  // events to this loop instead of running them itself.
  pw_loop_enter(impl_->loop);
  impl_->entered = true;
  impl_->context = pw_context_new(impl_->loop, nullptr, 0);
  if (!impl_->context) impl_->Fail("Could not start PipeWire, the desktop's media service, in this program.");
}

PipeWireStream::~PipeWireStream() { impl_->Close(); }

void PipeWireStream::Connect(int remote_fd, std::uint32_t node_id) {
  Impl& s = *impl_;
  if (!s.context || s.core) {
    if (remote_fd >= 0) close(remote_fd);
    return;
  }
  s.core = remote_fd >= 0 ? pw_context_connect_fd(s.context, remote_fd, nullptr, 0)
                          : pw_context_connect(s.context, nullptr, 0);
  if (!s.core) {
    s.Fail(std::string("Could not connect to PipeWire, the desktop's media service: ") +
           std::strerror(errno) + ".");
    return;
  }
  pw_core_add_listener(s.core, &s.core_listener, &kCoreEvents, &s);

  pw_properties* props = pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture",
                                           PW_KEY_MEDIA_ROLE, "Screen", nullptr);
  s.stream = pw_stream_new(s.core, "Orvel screen mirror", props);
  if (!s.stream) {
    s.Fail(std::string("Could not open the screen stream: ") + std::strerror(errno) + ".");
    return;
  }
  pw_stream_add_listener(s.stream, &s.stream_listener, &kStreamEvents, &s);

  std::array<std::uint8_t, 1024> pod_bytes{};
  spa_pod_builder b = SPA_POD_BUILDER_INIT(pod_bytes.data(), pod_bytes.size());
  const spa_pod* params[] = {Impl::EnumFormat(&b)};
  // No reconnecting: when the shared monitor goes away, the mirror must not pick another source.
  const auto flags = static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS |
                                                  PW_STREAM_FLAG_DONT_RECONNECT);
  const int res = pw_stream_connect(s.stream, PW_DIRECTION_INPUT, node_id, flags, params, 1);
  if (res < 0)
    s.Fail(std::string("Could not open the screen stream: ") + std::strerror(-res) + ".");
}

int PipeWireStream::Fd() const { return impl_->loop ? pw_loop_get_fd(impl_->loop) : -1; }

void PipeWireStream::Dispatch() {
  if (impl_->loop) pw_loop_iterate(impl_->loop, 0);
}

FrameView PipeWireStream::Latest() const { return impl_->latest; }

void PipeWireStream::SetComparedArea(int width, int height) {
  impl_->compared_width = std::max(width, 0);
  impl_->compared_height = std::max(height, 0);
}

FrameInfo PipeWireStream::LatestInfo() const {
  return impl_->latest.width > 0 ? impl_->latest_info : FrameInfo{};
}

void PipeWireStream::Hold(std::uint64_t buffer_id) {
  if (impl_->BufferOf(buffer_id)) ++impl_->holds[buffer_id];
}

void PipeWireStream::Release(std::uint64_t buffer_id) {
  Impl& s = *impl_;
  const auto it = s.holds.find(buffer_id);
  if (it == s.holds.end() || --it->second > 0) return;
  s.holds.erase(it);
  pw_buffer* buf = s.BufferOf(buffer_id);
  if (buf && buf != s.held && s.stream) pw_stream_queue_buffer(s.stream, buf);
}

std::string PipeWireStream::Error() const { return impl_->error; }

}  // namespace platform::portal
