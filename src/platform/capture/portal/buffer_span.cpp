/*
 * Tests a frame's claimed layout against the mapping, then against the file's size, to choose how
 * it is read; failing the first test returns the default span, kNone.
 */
#include "platform/capture/portal/buffer_span.h"

namespace platform::portal {

FrameSpan SpanOf(int width, int height, const ChunkLayout& chunk, const BufferMemory& memory) {
  FrameSpan span;
  if (width <= 0 || height <= 0) return span;
  const std::uint64_t row_bytes = static_cast<std::uint64_t>(width) * 4;
  const std::uint64_t stride = chunk.stride > 0 ? static_cast<std::uint64_t>(chunk.stride) : row_bytes;
  // Every term is below 2^48 (stride and offset come from 32-bit fields, height is an int).
  const std::uint64_t bytes = stride * static_cast<std::uint64_t>(height - 1) + row_bytes;
  // A 2x2 frame at stride 12 needs 12 + 8 = 20 bytes, not 24. Testing offset first keeps the
  // subtraction from wrapping.
  if (stride < row_bytes || chunk.offset > memory.maxsize || bytes > memory.maxsize - chunk.offset) return span;
  span.offset = chunk.offset;
  span.stride = stride;
  span.bytes = bytes;
  span.file_end = memory.mapoffset + chunk.offset + bytes;
  // file_size means nothing without a file, so the maxsize test alone decides here.
  if (!memory.has_file) {
    span.read = SpanRead::kMapped;
  } else if (memory.file_size < span.file_end) {
    span.read = SpanRead::kShort;
  } else {
    span.read = memory.sealed ? SpanRead::kMapped : SpanRead::kCopied;
  }
  return span;
}

}  // namespace platform::portal
