// A wl_buffer in shared memory that the compositor writes and this process reads; its
// descriptor stays open, so the X server can map the same memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct wl_buffer;
struct wl_shm;

namespace platform::screencopy {

class ShmBuffer {
 public:
  ShmBuffer() = default;
  ~ShmBuffer() { Reset(); }
  ShmBuffer(const ShmBuffer&) = delete;
  ShmBuffer& operator=(const ShmBuffer&) = delete;

  // Replaces the buffer with one of this geometry; false with the reason when the system
  // cannot give the memory (the old buffer is gone either way).
  bool Create(wl_shm* shm, int width, int height, int stride_bytes, std::uint32_t format,
              std::string* error);
  // Frees the wl_buffer and the mapping; safe to call twice.
  void Reset();

  bool Matches(int width, int height, int stride_bytes, std::uint32_t format) const {
    return buffer_ && width_ == width && height_ == height && stride_ == stride_bytes &&
           format_ == format;
  }
  wl_buffer* buffer() const { return buffer_; }
  const std::uint32_t* pixels() const { return static_cast<const std::uint32_t*>(data_); }
  int width() const { return width_; }
  int height() const { return height_; }
  int stride_bytes() const { return stride_; }
  std::uint32_t format() const { return format_; }
  int fd() const { return fd_; }
  std::size_t size() const { return size_; }
  std::uint64_t id() const { return id_; }  // a new number for each buffer made

 private:
  wl_buffer* buffer_ = nullptr;
  void* data_ = nullptr;
  std::size_t size_ = 0;
  int width_ = 0, height_ = 0, stride_ = 0;
  std::uint32_t format_ = 0;
  int fd_ = -1;
  std::uint64_t id_ = 0;
};

}  // namespace platform::screencopy
