// Shared-memory buffers from a memfd: mapped once, handed to the compositor as a wl_buffer,
// the descriptor kept for the X server.
#include "platform/capture/screencopy/shm_buffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/capture/screencopy/wayland_client.h"

namespace platform::screencopy {

namespace {
std::uint64_t g_last_id = 0;
}  // namespace

bool ShmBuffer::Create(wl_shm* shm, int width, int height, int stride_bytes,
                       std::uint32_t format, std::string* error) {
  Reset();
  if (width <= 0 || height <= 0 || stride_bytes < width * 4) {
    *error = "the compositor asked for a buffer of " + std::to_string(width) + " x " +
             std::to_string(height) + " pixels with " + std::to_string(stride_bytes) +
             " bytes a row";
    return false;
  }
  const std::size_t size = static_cast<std::size_t>(stride_bytes) * static_cast<std::size_t>(height);
  const int fd = memfd_create("orvel-screencopy", MFD_CLOEXEC);
  if (fd < 0) {
    *error = std::string("no shared memory: ") + std::strerror(errno);
    return false;
  }
  if (ftruncate(fd, static_cast<off_t>(size)) != 0) {
    *error = std::string("no shared memory of ") + std::to_string(size) + " bytes: " +
             std::strerror(errno);
    close(fd);
    return false;
  }
  void* data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (data == MAP_FAILED) {
    *error = std::string("cannot map shared memory: ") + std::strerror(errno);
    close(fd);
    return false;
  }
  wl_shm_pool* pool = wl_shm_create_pool(shm, fd, static_cast<std::int32_t>(size));
  buffer_ = wl_shm_pool_create_buffer(pool, 0, width, height, stride_bytes, format);
  // The buffer keeps the pool's memory; the pool is not needed any more.
  wl_shm_pool_destroy(pool);
  fd_ = fd;
  id_ = ++g_last_id;
  data_ = data;
  size_ = size;
  width_ = width;
  height_ = height;
  stride_ = stride_bytes;
  format_ = format;
  return true;
}

void ShmBuffer::Reset() {
  if (buffer_) wl_buffer_destroy(buffer_);
  if (data_) munmap(data_, size_);
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  id_ = 0;
  buffer_ = nullptr;
  data_ = nullptr;
  size_ = 0;
  width_ = height_ = stride_ = 0;
  format_ = 0;
}

}  // namespace platform::screencopy
