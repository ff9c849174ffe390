// A PipeWire video producer for the tests, whose every pixel is known: a driver node that
// fills a shared-memory buffer 25 times a second with one pattern in one 32-bit format.
// SIGUSR1 switches to the --resize size mid-stream, renegotiating the format as a desktop
// does when the shared monitor changes mode; SIGTERM ends it.
//   orvel_pw_producer --name NODE --format BGRx|BGRA|RGBx|RGBA|xRGB|ARGB|xBGR|ABGR
//                     --pattern checkers-8|blink|"solid-color foreground-color=0xAARRGGBB"
//                     --size WxH [--resize WxH] [--data memfd [--fault shrink-after-N|short]]
// --data memfd seals each memfd against shrinking and growing, as mutter and KWin do. Two
// producers at fault: shrink-after-N leaves them unsealed and cuts each to 0 bytes once N
// frames were sent; short makes each a page long, sealed, while its buffer announces the
// whole frame.
// checkers-8 is 8 x 8 squares of pure red and pure green starting with red at (0,0); blink
// alternates black and white frames.
#include <pipewire/pipewire.h>
#include <spa/param/buffers.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The channel offsets count bytes in memory, so drawing does not depend on the CPU's byte order:
// BGRx has blue at byte 0 and red at byte 2. For the x formats, a is the offset of the padding
// byte.
struct Format {
  const char* name;
  spa_video_format id;
  int r, g, b, a;  // byte offsets within a pixel
};

const Format kFormats[] = {
    {"BGRx", SPA_VIDEO_FORMAT_BGRx, 2, 1, 0, 3}, {"BGRA", SPA_VIDEO_FORMAT_BGRA, 2, 1, 0, 3},
    {"RGBx", SPA_VIDEO_FORMAT_RGBx, 0, 1, 2, 3}, {"RGBA", SPA_VIDEO_FORMAT_RGBA, 0, 1, 2, 3},
    {"xRGB", SPA_VIDEO_FORMAT_xRGB, 1, 2, 3, 0}, {"ARGB", SPA_VIDEO_FORMAT_ARGB, 1, 2, 3, 0},
    {"xBGR", SPA_VIDEO_FORMAT_xBGR, 3, 2, 1, 0}, {"ABGR", SPA_VIDEO_FORMAT_ABGR, 3, 2, 1, 0},
};

struct Producer {
  pw_main_loop* main_loop = nullptr;
  pw_stream* stream = nullptr;
  spa_hook listener{};
  const Format* format = nullptr;
  std::string pattern;
  // The buffer kinds offered: both by default (PipeWire then picks MemPtr); --data memfd
  // makes them itself in memfds, as mutter does, so the consumer gets a descriptor.
  int data_types = (1 << SPA_DATA_MemFd) | (1 << SPA_DATA_MemPtr);
  bool own_memfds = false;
  int shrink_after = -1;  // frames before the memfds are cut to nothing; -1: never
  bool short_memfds = false;
  std::uint32_t solid = 0;
  int width = 0, height = 0;          // asked for
  int resize_w = 0, resize_h = 0;
  int frame_w = 0, frame_h = 0;       // negotiated
  unsigned frames = 0;
};

Producer p;

// Colours are 0xRRGGBB. For checkers-8, pixel (8,0) gives 1 + 0, odd, so green, and (8,8) gives 1
// + 1, even, so red. A pattern that is neither named one gets the solid colour, which is black if
// its text held no hex number.
std::uint32_t PixelAt(int x, int y) {
  if (p.pattern == "blink") return (p.frames % 2) ? 0xFFFFFF : 0x000000;
  if (p.pattern == "checkers-8") return ((x / 8 + y / 8) % 2 == 0) ? 0xFF0000 : 0x00FF00;
  return p.solid;
}

// Each property has one fixed value, not a range, so a consumer can only take exactly this format
// and size. The returned pod lies in the builder's buffer, which the caller must keep alive until
// the pod has been handed over.
const spa_pod* EnumFormat(spa_pod_builder* b, int width, int height) {
  spa_rectangle size{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
  spa_fraction rate{25, 1};
  spa_pod_frame f;
  spa_pod_builder_push_object(b, &f, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat);
  spa_pod_builder_add(b, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype,
                      SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format, SPA_POD_Id(p.format->id),
                      SPA_FORMAT_VIDEO_size, SPA_POD_Rectangle(&size), SPA_FORMAT_VIDEO_framerate,
                      SPA_POD_Fraction(&rate), 0);
  return static_cast<const spa_pod*>(spa_pod_builder_pop(b, &f));
}

// The chunk says the buffer holds a whole frame, its rows packed from the start.
void AnnounceFrame(spa_data& d, int stride) {
  d.chunk->offset = 0;
  d.chunk->stride = stride;
  d.chunk->size = static_cast<std::uint32_t>(stride * p.frame_h);
  d.chunk->flags = 0;
}

// A buffer of ours whose memfd does not hold the frame: the chunk announces the whole of it,
// and nothing is written, since this process would fault as well.
bool AnnounceWithoutMemory(spa_data& d, int stride) {
  const bool shrunk = p.shrink_after >= 0 && p.frames >= static_cast<unsigned>(p.shrink_after);
  if (!p.own_memfds || !d.chunk || !(shrunk || p.short_memfds)) return false;
  if (shrunk && ftruncate(static_cast<int>(d.fd), 0) != 0) return false;
  AnnounceFrame(d, stride);
  return true;
}

void OnProcess(void*) {
  pw_buffer* buffer = pw_stream_dequeue_buffer(p.stream);
  if (!buffer) return;
  spa_data& d = buffer->buffer->datas[0];
  const int stride = p.frame_w * 4;
  if (AnnounceWithoutMemory(d, stride)) {
    pw_stream_queue_buffer(p.stream, buffer);
    return;
  }
  if (d.data && p.frame_w > 0 && static_cast<long>(stride) * p.frame_h <= static_cast<long>(d.maxsize)) {
    auto* bytes = static_cast<std::uint8_t*>(d.data);
    for (int y = 0; y < p.frame_h; ++y)
      for (int x = 0; x < p.frame_w; ++x) {
        std::uint8_t* px = bytes + static_cast<long>(y) * stride + x * 4;
        const std::uint32_t rgb = PixelAt(x, y);
        px[p.format->r] = static_cast<std::uint8_t>(rgb >> 16);
        px[p.format->g] = static_cast<std::uint8_t>(rgb >> 8);
        px[p.format->b] = static_cast<std::uint8_t>(rgb);
        px[p.format->a] = 0xFF;
      }
    AnnounceFrame(d, stride);
    ++p.frames;
  } else if (d.chunk) {
    d.chunk->size = 0;
  }
  pw_stream_queue_buffer(p.stream, buffer);
}

// Runs for the first negotiated format and again after a resize. A null param means the format was
// cleared, and the last size is then kept.
void OnParamChanged(void*, std::uint32_t id, const spa_pod* param) {
  if (id != SPA_PARAM_Format || !param) return;
  spa_video_info_raw info{};
  if (spa_format_video_raw_parse(param, &info) < 0) return;
  // The size is stored before the buffer parameters are answered, since OnAddBuffer sizes its
  // memory from it.
  p.frame_w = static_cast<int>(info.size.width);
  p.frame_h = static_cast<int>(info.size.height);
  const int stride = p.frame_w * 4;
  std::uint8_t pod_bytes[256];
  spa_pod_builder b = SPA_POD_BUILDER_INIT(pod_bytes, sizeof pod_bytes);
  spa_pod_frame f;
  spa_pod_builder_push_object(&b, &f, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers);
  // Asks for 4 buffers, accepting 2 to 8, each with a single block because the pixels are packed
  // and OnProcess fills only datas[0]. The data type is a mask of kinds, not one kind.
  spa_pod_builder_add(&b, SPA_PARAM_BUFFERS_buffers, SPA_POD_CHOICE_RANGE_Int(4, 2, 8), SPA_PARAM_BUFFERS_blocks,
                      SPA_POD_Int(1), SPA_PARAM_BUFFERS_size, SPA_POD_Int(stride * p.frame_h),
                      SPA_PARAM_BUFFERS_stride, SPA_POD_Int(stride), SPA_PARAM_BUFFERS_dataType,
                      SPA_POD_CHOICE_FLAGS_Int(p.data_types), 0);
  const spa_pod* params[] = {static_cast<const spa_pod*>(spa_pod_builder_pop(&b, &f))};
  pw_stream_update_params(p.stream, params, 1);
}

// --data memfd: each buffer a memfd of its own, mapped here.
void OnAddBuffer(void*, pw_buffer* buffer) {
  spa_data& d = buffer->buffer->datas[0];
  if (!p.own_memfds || !(d.type & (1u << SPA_DATA_MemFd))) return;
  d.maxsize = static_cast<std::uint32_t>(p.frame_w * 4 * p.frame_h);
  const off_t file_size = p.short_memfds ? sysconf(_SC_PAGESIZE) : static_cast<off_t>(d.maxsize);
  const int fd = memfd_create("orvel-test-producer", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0 || ftruncate(fd, file_size) != 0) return;
  if (p.shrink_after < 0 && fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0) return;
  d.type = SPA_DATA_MemFd;
  d.flags = SPA_DATA_FLAG_READWRITE;
  d.fd = fd;
  d.mapoffset = 0;
  d.data = mmap(nullptr, d.maxsize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (d.data == MAP_FAILED) d.data = nullptr;
}

void OnRemoveBuffer(void*, pw_buffer* buffer) {
  spa_data& d = buffer->buffer->datas[0];
  if (!p.own_memfds || d.type != SPA_DATA_MemFd) return;
  if (d.data) munmap(d.data, d.maxsize);
  close(static_cast<int>(d.fd));
}

// As the driver, this node starts each graph cycle itself, and the trigger leads to OnProcess. The
// timer keeps ticking while the stream is not streaming, without effect.
void OnTimer(void*, std::uint64_t) {
  if (pw_stream_get_state(p.stream, nullptr) == PW_STREAM_STATE_STREAMING) pw_stream_trigger_process(p.stream);
}

void OnQuit(void*, int) { pw_main_loop_quit(p.main_loop); }

// Only offers the new size. Drawing keeps the old one until OnParamChanged reports the new format.
// Without --resize the signal does nothing.
void OnResize(void*, int) {
  if (p.resize_w <= 0) return;
  std::uint8_t pod_bytes[512];
  spa_pod_builder b = SPA_POD_BUILDER_INIT(pod_bytes, sizeof pod_bytes);
  const spa_pod* params[] = {EnumFormat(&b, p.resize_w, p.resize_h)};
  pw_stream_update_params(p.stream, params, 1);
}

int Usage() {
  std::fprintf(stderr,
               "usage: orvel_pw_producer --name NODE --format FORMAT --pattern PATTERN --size WxH [--resize WxH]\n"
               "                         [--data memfd [--fault shrink-after-N|short]]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const char* name = nullptr;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    const char* value = argv[i + 1];
    if (arg == "--name") {
      name = value;
    } else if (arg == "--format") {
      for (const Format& f : kFormats)
        if (!std::strcmp(f.name, value)) p.format = &f;
    } else if (arg == "--pattern") {
      p.pattern = value;
      if (const char* hex = std::strstr(value, "0x")) p.solid = std::strtoul(hex, nullptr, 16) & 0xFFFFFF;
    } else if (arg == "--size") {
      if (std::sscanf(value, "%dx%d", &p.width, &p.height) != 2) return Usage();
    } else if (arg == "--data") {
      if (std::strcmp(value, "memfd") != 0) return Usage();
      p.data_types = 1 << SPA_DATA_MemFd;
      p.own_memfds = true;
    } else if (arg == "--fault") {
      p.short_memfds = std::strcmp(value, "short") == 0;
      if (std::sscanf(value, "shrink-after-%d", &p.shrink_after) != 1 && !p.short_memfds) return Usage();
    } else if (arg == "--resize") {
      if (std::sscanf(value, "%dx%d", &p.resize_w, &p.resize_h) != 2) return Usage();
    } else {
      return Usage();
    }
  }
  if (!name || !p.format || p.width <= 0 || p.height <= 0 || p.pattern.empty()) return Usage();

  pw_init(&argc, &argv);
  p.main_loop = pw_main_loop_new(nullptr);
  pw_loop* loop = pw_main_loop_get_loop(p.main_loop);
  pw_loop_add_signal(loop, SIGINT, OnQuit, nullptr);
  pw_loop_add_signal(loop, SIGTERM, OnQuit, nullptr);
  pw_loop_add_signal(loop, SIGUSR1, OnResize, nullptr);

  pw_stream_events events{};
  events.version = PW_VERSION_STREAM_EVENTS;
  events.process = OnProcess;
  events.param_changed = OnParamChanged;
  events.add_buffer = OnAddBuffer;
  events.remove_buffer = OnRemoveBuffer;
  p.stream = pw_stream_new_simple(loop, "orvel-test-producer",
                                  pw_properties_new(PW_KEY_MEDIA_CLASS, "Video/Source", PW_KEY_NODE_NAME, name,
                                                    nullptr),
                                  &events, nullptr);
  std::uint8_t pod_bytes[512];
  spa_pod_builder b = SPA_POD_BUILDER_INIT(pod_bytes, sizeof pod_bytes);
  const spa_pod* params[] = {EnumFormat(&b, p.width, p.height)};
  const auto flags = static_cast<pw_stream_flags>(
      PW_STREAM_FLAG_DRIVER | (p.own_memfds ? PW_STREAM_FLAG_ALLOC_BUFFERS : PW_STREAM_FLAG_MAP_BUFFERS));
  if (!p.stream || pw_stream_connect(p.stream, PW_DIRECTION_OUTPUT, PW_ID_ANY, flags, params, 1) < 0) {
    std::fprintf(stderr, "orvel_pw_producer: could not make the stream\n");
    return 1;
  }
  spa_source* timer = pw_loop_add_timer(loop, OnTimer, nullptr);
  timespec interval{0, 40 * 1000 * 1000};
  pw_loop_update_timer(loop, timer, &interval, &interval, false);

  pw_main_loop_run(p.main_loop);
  pw_stream_destroy(p.stream);
  pw_main_loop_destroy(p.main_loop);
  pw_deinit();
  return 0;
}
