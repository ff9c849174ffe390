// orvel_pw_control: a control consumer, independent of the program's own: connects to a video
// node through the user's PipeWire daemon, offering the packed 32-bit RGB formats in shared
// memory, and waits for one buffer with data.
//   orvel_pw_control NODE_ID TIMEOUT_MS
// Exit 0 once a frame came (its size on stdout); 3 when none came in time (the stream's state
// and whether a format was negotiated on stdout); 1 on an error.
#include <pipewire/pipewire.h>
#include <spa/param/video/format-utils.h>

#include <cstdio>
#include <cstdlib>

namespace {

// The callbacks and main share this without a lock: the stream's events are delivered by the main
// loop, so they run on main's own thread, inside pw_main_loop_run.
struct Control {
  pw_main_loop* loop = nullptr;
  pw_stream* stream = nullptr;
  bool negotiated = false, framed = false;
  spa_video_info_raw format{};
  const char* state = "unconnected";
};

void OnState(void* data, pw_stream_state, pw_stream_state state, const char*) {
  static_cast<Control*>(data)->state = pw_stream_state_as_string(state);
}

void OnParam(void* data, uint32_t id, const spa_pod* param) {
  auto* c = static_cast<Control*>(data);
  // A null param means the format was cleared, and other ids describe things not asked about here.
  // negotiated stays true once set, even if the format is cleared later.
  if (!param || id != SPA_PARAM_Format) return;
  if (spa_format_video_raw_parse(param, &c->format) >= 0) c->negotiated = true;
}

void OnProcess(void* data) {
  auto* c = static_cast<Control*>(data);
  pw_buffer* b = pw_stream_dequeue_buffer(c->stream);
  // Null means no buffer is ready; the loop then goes on waiting for the next call or the timeout.
  if (!b) return;
  const spa_data& d = b->buffer->datas[0];
  // A buffer without mapped memory or with a chunk of size 0 does not count as a frame; it is
  // queued back and the wait goes on.
  if (d.data && d.chunk && d.chunk->size > 0) {
    c->framed = true;
    pw_main_loop_quit(c->loop);
  }
  // Every buffer taken goes back to the stream, the one that ends the run as well: the quit takes
  // effect after this callback returns.
  pw_stream_queue_buffer(c->stream, b);
}

// Leaves framed untouched, which is how main tells a timeout from a frame.
void OnTimeout(void* data, uint64_t) { pw_main_loop_quit(static_cast<Control*>(data)->loop); }

// Kept at namespace scope because the stream holds on to the table's address for as long as it
// lives.
const pw_stream_events kEvents = [] {
  pw_stream_events e{};
  e.version = PW_VERSION_STREAM_EVENTS;
  e.state_changed = OnState;
  e.param_changed = OnParam;
  e.process = OnProcess;
  return e;
}();

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: orvel_pw_control NODE_ID TIMEOUT_MS\n");
    return 1;
  }
  pw_init(&argc, &argv);
  Control c;
  c.loop = pw_main_loop_new(nullptr);
  c.stream = pw_stream_new_simple(pw_main_loop_get_loop(c.loop), "orvel-control",
                                  pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY,
                                                    "Capture", PW_KEY_MEDIA_ROLE, "Screen",
                                                    PW_KEY_NODE_NAME, "orvel-control", nullptr),
                                  &kEvents, &c);
  // The built format lies inside this array and params points into it, so both must stay in scope
  // until pw_stream_connect has been called.
  uint8_t storage[1024];
  spa_pod_builder builder = SPA_POD_BUILDER_INIT(storage, sizeof storage);
  const spa_rectangle min_size = SPA_RECTANGLE(1, 1), max_size = SPA_RECTANGLE(16384, 16384),
                      size = SPA_RECTANGLE(1280, 800);
  const spa_fraction min_rate = SPA_FRACTION(0, 1), max_rate = SPA_FRACTION(1000, 1),
                     rate = SPA_FRACTION(25, 1);
  // In a choice the default comes first and the alternatives follow, so BGRx stands twice among
  // the 5 ids. The ranges read default, minimum, maximum; the minimum rate 0/1 also admits sources
  // of variable rate.
  const spa_pod* params[1] = {static_cast<const spa_pod*>(spa_pod_builder_add_object(
      &builder, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat,
      SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),
      SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw),
      SPA_FORMAT_VIDEO_format, SPA_POD_CHOICE_ENUM_Id(5, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx,
                                                      SPA_VIDEO_FORMAT_BGRA, SPA_VIDEO_FORMAT_RGBx,
                                                      SPA_VIDEO_FORMAT_RGBA),
      SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&size, &min_size, &max_size),
      SPA_FORMAT_VIDEO_framerate, SPA_POD_CHOICE_RANGE_Fraction(&rate, &min_rate, &max_rate)))};
  // MAP_BUFFERS is what gives OnProcess a readable data pointer; without it shared memory would
  // arrive as a bare descriptor.
  if (pw_stream_connect(c.stream, PW_DIRECTION_INPUT, static_cast<uint32_t>(std::atoi(argv[1])),
                        static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS),
                        params, 1) < 0) {
    std::fprintf(stderr, "orvel_pw_control: cannot connect to node %s\n", argv[1]);
    return 1;
  }
  spa_source* timer = pw_loop_add_timer(pw_main_loop_get_loop(c.loop), OnTimeout, &c);
  // Milliseconds split into seconds and nanoseconds: 2500 gives 2 s and 500 * 1000000 = 500000000
  // ns.
  timespec timeout{std::atoi(argv[2]) / 1000, (std::atoi(argv[2]) % 1000) * 1000000L};
  // With no interval the timer fires once, and false makes the timeout count from now.
  pw_loop_update_timer(pw_main_loop_get_loop(c.loop), timer, &timeout, nullptr, false);
  pw_main_loop_run(c.loop);
  if (c.framed) {
    std::printf("frame %ux%u\n", c.format.size.width, c.format.size.height);
  } else {
    std::printf("no frame; stream %s, format %s\n", c.state, c.negotiated ? "negotiated" : "not negotiated");
  }
  pw_stream_destroy(c.stream);
  pw_main_loop_destroy(c.loop);
  pw_deinit();
  return c.framed ? 0 : 3;
}
