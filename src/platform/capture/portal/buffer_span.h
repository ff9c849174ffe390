// Where a frame's rows sit in a PipeWire buffer, checked against the memory behind it: the
// producer's chunk says where the frame is, the file's own size says what can be read. Another
// process owns that file: reading a mapping past its end is SIGBUS, and a file the producer may
// cut short (no F_SEAL_SHRINK) can end under any read of its mapping.
#pragma once

#include <cstdint>

namespace platform::portal {

// A buffer's data plane and the file behind it, as the stream found them.
struct BufferMemory {
  std::uint64_t maxsize = 0;    // bytes mapped, from mapoffset on
  std::uint64_t mapoffset = 0;  // where the mapping starts in the file
  bool has_file = false;        // a descriptor of its own (MemFd); else memory PipeWire allocated
  std::uint64_t file_size = 0;  // the file's size when looked at (fstat)
  bool sealed = false;          // F_SEAL_SHRINK: the file can never become shorter
};

// What the producer's chunk says of the frame in it.
struct ChunkLayout {
  std::uint64_t offset = 0;  // from the mapping's start
  std::int64_t stride = 0;   // 0 or less: rows packed
};

enum class SpanRead {
  kNone,    // no whole frame within the mapping: the buffer goes back unread
  kMapped,  // read from the mapping: the file holds it and cannot shrink
  kCopied,  // read with pread from the file, which may shrink at any moment
  kShort,   // the file ends before the frame does: the producer is at fault
};

struct FrameSpan {
  SpanRead read = SpanRead::kNone;
  std::uint64_t offset = 0;  // of the first row, from the mapping's start
  std::uint64_t stride = 0;  // bytes from one row's start to the next's
  std::uint64_t bytes = 0;   // from the first row's start to the last row's end
  std::uint64_t file_end = 0;  // the file's offset just past the frame
};

// The span of a width x height frame of 4-byte pixels laid out as chunk says.
FrameSpan SpanOf(int width, int height, const ChunkLayout& chunk, const BufferMemory& memory);

}  // namespace platform::portal
