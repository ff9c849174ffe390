// libFuzzer target: the portal's reply readers (portal_replies.h) on replies of every shape.
// The input drives a generator that builds a real sd-bus message: which reply it stands for,
// its top-level signature (mostly the right one), and an a{sv} whose keys are mostly the ones
// the readers know, each with a value of any type (mostly the documented one), nested to a
// few levels. A reader must never crash, leak or read a value as a type it is not, and what
// it accepts must be usable. A fourth kind of input is a PipeWire buffer's metadata (the frame's
// size, the chunk's offset and stride, the mapping's size and offset) against a memfd of any
// size: what the span check lets be read from the mapping must be there.
#include <systemd/sd-bus.h>

#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/capture/portal/buffer_span.h"
#include "platform/capture/portal/portal_replies.h"
#include "platform/capture/portal/sd_bus_library.h"

namespace {

using namespace platform::portal;

struct Input {
  const std::uint8_t* data;
  size_t size;
  std::uint8_t Byte() {
    if (!size) return 0;
    --size;
    return *data++;
  }
  bool OneIn(int n) { return Byte() % n == 0; }
};

const char* const kKeys[] = {"version", "AvailableSourceTypes", "AvailableCursorModes", "session_handle",
                             "streams", "restore_token", "persist_mode", "source_type", "position", "size"};
const char* const kRightTypes[] = {"u", "u", "u", "s", "a(ua{sv})", "s", "u", "u", "(ii)", "(ii)"};
const char kBasic[] = {'y', 'b', 'n', 'q', 'i', 'u', 'x', 't', 'd', 's', 'o', 'g'};

std::string Text(Input& in, size_t max) {
  std::string s;
  const size_t n = in.Byte() % (max + 1);
  for (size_t i = 0; i < n; ++i) s += static_cast<char>('a' + in.Byte() % 26);
  return s;
}

// A complete type: basic, variant, array, struct or dict array, at most depth levels deep.
std::string Type(Input& in, int depth) {
  const int pick = in.Byte() % (depth > 0 ? 16 : 12);
  if (pick < 12) return std::string(1, kBasic[pick]);
  switch (pick) {
    case 12: return "v";
    case 13: return "a" + Type(in, depth - 1);
    case 14: return "(" + Type(in, depth - 1) + Type(in, depth - 1) + ")";
    default: return std::string("a{") + kBasic[in.Byte() % 12] + Type(in, depth - 1) + "}";
  }
}

// Length of the first complete type at the front of signature.
size_t TypeLength(const char* signature) {
  if (*signature == 'a') return 1 + TypeLength(signature + 1);
  if (*signature == '(' || *signature == '{') {
    const char close = *signature == '(' ? ')' : '}';
    size_t n = 1;
    while (signature[n] != close) n += TypeLength(signature + n);
    return n + 1;
  }
  return 1;
}

int Append(sd_bus_message* m, Input& in, const std::string& type, int depth);

int AppendBasic(sd_bus_message* m, Input& in, char type) {
  std::uint64_t number = 0;
  for (int i = 0; i < 8; ++i) number = number << 8 | in.Byte();
  switch (type) {
    case 'b': {
      const int truth = static_cast<int>(number & 1);
      return sd_bus_message_append_basic(m, 'b', &truth);
    }
    case 'd': {
      const double real = static_cast<double>(number);
      return sd_bus_message_append_basic(m, 'd', &real);
    }
    case 's': return sd_bus_message_append_basic(m, 's', Text(in, 40).c_str());
    case 'o': {
      const std::string path = "/" + Text(in, 12) + (in.OneIn(2) ? "/" + Text(in, 12) : "");
      const bool ends_in_slash = path.size() > 1 && path.back() == '/';
      return sd_bus_message_append_basic(m, 'o', ends_in_slash ? "/" : path.c_str());
    }
    case 'g': return sd_bus_message_append_basic(m, 'g', in.OneIn(2) ? "u" : "a{sv}");
    default: return sd_bus_message_append_basic(m, type, &number);  // little-endian: the low bytes
  }
}

int AppendVardict(sd_bus_message* m, Input& in, int depth) {
  int r = sd_bus_message_open_container(m, 'a', "{sv}");
  const int entries = in.Byte() % 6;
  for (int i = 0; r >= 0 && i < entries; ++i) {
    const int k = in.Byte() % 12;
    const std::string key = k < 10 ? kKeys[k] : Text(in, 10);
    const std::string type = k < 10 && !in.OneIn(4) ? kRightTypes[k] : Type(in, depth);
    r = sd_bus_message_open_container(m, 'e', "sv");
    if (r >= 0) r = sd_bus_message_append_basic(m, 's', key.c_str());
    if (r >= 0) r = sd_bus_message_open_container(m, 'v', type.c_str());
    if (r >= 0) r = Append(m, in, type, depth - 1);
    if (r >= 0) r = sd_bus_message_close_container(m);
    if (r >= 0) r = sd_bus_message_close_container(m);
  }
  if (r >= 0) r = sd_bus_message_close_container(m);
  return r;
}

int Append(sd_bus_message* m, Input& in, const std::string& type, int depth) {
  if (type == "a{sv}" && depth > 0) return AppendVardict(m, in, depth);
  switch (type[0]) {
    case 'v': {
      const std::string inner = Type(in, depth > 0 ? depth - 1 : 0);
      int r = sd_bus_message_open_container(m, 'v', inner.c_str());
      if (r >= 0) r = Append(m, in, inner, depth - 1);
      if (r >= 0) r = sd_bus_message_close_container(m);
      return r;
    }
    case 'a': {
      const std::string element = type.substr(1);
      int r = sd_bus_message_open_container(m, 'a', element.c_str());
      const int n = depth > 0 ? in.Byte() % 4 : 0;
      for (int i = 0; r >= 0 && i < n; ++i) {
        if (element[0] == '{') {
          const std::string contents = element.substr(1, element.size() - 2);
          r = sd_bus_message_open_container(m, 'e', contents.c_str());
          if (r >= 0) r = Append(m, in, contents.substr(0, 1), depth - 1);
          if (r >= 0) r = Append(m, in, contents.substr(1), depth - 1);
          if (r >= 0) r = sd_bus_message_close_container(m);
        } else {
          r = Append(m, in, element, depth - 1);
        }
      }
      if (r >= 0) r = sd_bus_message_close_container(m);
      return r;
    }
    case '(': {
      const std::string contents = type.substr(1, type.size() - 2);
      int r = sd_bus_message_open_container(m, 'r', contents.c_str());
      for (size_t at = 0; r >= 0 && at < contents.size();) {
        const size_t n = TypeLength(contents.c_str() + at);
        r = Append(m, in, contents.substr(at, n), depth - 1);
        at += n;
      }
      if (r >= 0) r = sd_bus_message_close_container(m);
      return r;
    }
    default: return AppendBasic(m, in, type[0]);
  }
}

sd_bus* Bus() {
  // Messages need a bus that has been started; a socket pair nobody answers is enough.
  static sd_bus* bus = [] {
    sd_bus* b = nullptr;
    int fds[2];
    std::string why_not;  // the readers call sd-bus through the table the route loads
    if (!platform::portal::LoadSdBus(&why_not) || sd_bus_new(&b) < 0 || socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) < 0 ||
        sd_bus_set_fd(b, fds[0], fds[0]) < 0 || sd_bus_start(b) < 0)
      std::abort();
    return b;
  }();
  return bus;
}

std::uint64_t Number(Input& in, int bytes) {
  std::uint64_t n = 0;
  for (int i = 0; i < bytes; ++i) n = n << 8 | in.Byte();
  return n;
}

// A frame's span in a buffer of any metadata, in a memfd of any size: rows the check lets be
// read from the mapping are read there (a byte past the file's end is SIGBUS, past memory of
// PipeWire's own an ASan report), rows it sends to pread come whole, and a short file is short.
void BufferSpan(Input& in) {
  static const int fd = memfd_create("orvel-fuzz-buffer", MFD_CLOEXEC);
  static const std::uint64_t page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
  if (fd < 0) std::abort();
  const int width = 1 + in.Byte() % 64, height = 1 + in.Byte() % 64;
  BufferMemory memory;
  memory.maxsize = Number(in, 3) % (1u << 18);
  memory.mapoffset = (in.Byte() % 4) * page;
  memory.has_file = !in.OneIn(4);
  memory.sealed = !in.OneIn(3);
  memory.file_size = Number(in, 3) % (1u << 19);
  ChunkLayout chunk;
  chunk.offset = in.OneIn(2) ? Number(in, 1) * 4 : Number(in, 4);
  const std::int64_t packed = width * 4;
  switch (in.Byte() % 4) {
    case 0: chunk.stride = 0; break;
    case 1: chunk.stride = packed + static_cast<std::int64_t>(in.Byte()) - 128; break;
    default: chunk.stride = static_cast<std::int32_t>(Number(in, 4)); break;
  }
  const FrameSpan span = SpanOf(width, height, chunk, memory);
  if (span.read == SpanRead::kNone) return;
  const std::uint64_t row_bytes = static_cast<std::uint64_t>(width) * 4;
  if (span.stride < row_bytes || span.bytes != span.stride * (height - 1) + row_bytes ||
      span.offset + span.bytes > memory.maxsize || span.file_end != memory.mapoffset + span.offset + span.bytes)
    std::abort();
  if (span.read == SpanRead::kShort) {
    if (!memory.has_file || span.file_end <= memory.file_size) std::abort();
    return;
  }
  std::vector<std::uint8_t> own;
  const std::uint8_t* base = nullptr;
  void* map = MAP_FAILED;
  const std::uint64_t map_size = memory.mapoffset + memory.maxsize;
  if (memory.has_file) {
    if (ftruncate(fd, static_cast<off_t>(memory.file_size)) != 0) std::abort();
    if (span.read == SpanRead::kCopied) {
      std::vector<std::uint8_t> rows(span.bytes);
      if (pread(fd, rows.data(), rows.size(), static_cast<off_t>(span.file_end - span.bytes)) !=
          static_cast<ssize_t>(rows.size()))
        std::abort();
      return;
    }
    map = mmap(nullptr, map_size, PROT_READ, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED) std::abort();
    base = static_cast<const std::uint8_t*>(map) + memory.mapoffset;
  } else {
    own.resize(memory.maxsize);
    base = own.data();
  }
  volatile std::uint8_t sum = 0;
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* row = base + span.offset + span.stride * static_cast<std::uint64_t>(y);
    sum = sum + row[0] + row[row_bytes - 1];
  }
  if (map != MAP_FAILED) munmap(map, map_size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  Input in{data, size};
  const int reply = in.Byte() % 4;  // GetAll, CreateSession's Response, Start's Response; a buffer
  if (reply == 3) {
    BufferSpan(in);
    return 0;
  }
  sd_bus_message* m = nullptr;
  if (sd_bus_message_new_signal(Bus(), &m, "/org/freedesktop/portal/desktop/request/1_1/t",
                                "org.freedesktop.portal.Request", "Response") < 0)
    std::abort();
  int r = 0;
  const int shape = in.Byte() % 8;
  if (shape == 0) {  // any top-level values at all
    const int n = in.Byte() % 3;
    for (int i = 0; r >= 0 && i < n; ++i) r = Append(m, in, Type(in, 3), 3);
  } else {
    if (reply != 0) {
      const std::uint32_t code = in.Byte() % 4;
      r = shape == 1 ? sd_bus_message_append_basic(m, 's', "0") : sd_bus_message_append_basic(m, 'u', &code);
    }
    if (r >= 0) r = AppendVardict(m, in, 4);
  }
  if (r >= 0 && sd_bus_message_seal(m, 1, 0) >= 0) {
    if (reply == 0) {
      PortalProperties properties;
      ReadProperties(m, &properties);
    } else {
      std::uint32_t code = 0;
      if (ReadResponseCode(m, &code).empty()) {
        if (reply == 1) {
          std::string session;
          if (ReadSessionCreated(m, &session).empty() && (session.empty() || session[0] != '/')) std::abort();
        } else {
          StartResults results;
          ReadStartResults(m, &results);
        }
      }
    }
  }
  sd_bus_message_unref(m);
  return 0;
}
