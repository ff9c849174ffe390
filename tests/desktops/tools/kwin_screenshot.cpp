// orvel_kwin_shot: the active screen as KWin composites it, through org.kde.KWin.ScreenShot2,
// which KWin answers only for an executable named by a .desktop file's
// X-KDE-DBUS-Restricted-Interfaces.
//   orvel_kwin_shot OUT.ppm        physical pixels, without the pointer
#include <fcntl.h>
#include <poll.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Shot {
  bool replied = false;
  std::string error;
  std::uint32_t width = 0, height = 0, stride = 0, format = 0;
};

// The reply's a{sv}: the image's size, row length and QImage::Format.
int OnReply(sd_bus_message* m, void* data, sd_bus_error*) {
  auto* shot = static_cast<Shot*>(data);
  shot->replied = true;
  if (const sd_bus_error* e = sd_bus_message_get_error(m)) {
    shot->error = std::string(e->name) + ": " + (e->message ? e->message : "");
    return 0;
  }
  if (sd_bus_message_enter_container(m, 'a', "{sv}") < 0) return 0;
  while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
    const char* key = nullptr;
    sd_bus_message_read(m, "s", &key);
    std::uint32_t* target = nullptr;
    if (!std::strcmp(key, "width")) target = &shot->width;
    if (!std::strcmp(key, "height")) target = &shot->height;
    if (!std::strcmp(key, "stride")) target = &shot->stride;
    if (!std::strcmp(key, "format")) target = &shot->format;
    if (target && sd_bus_message_enter_container(m, 'v', "u") > 0) {
      sd_bus_message_read(m, "u", target);
      sd_bus_message_exit_container(m);
    } else {
      sd_bus_message_skip(m, "v");
    }
    sd_bus_message_exit_container(m);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: orvel_kwin_shot OUT.ppm\n");
    return 2;
  }
  sd_bus* bus = nullptr;
  if (sd_bus_open_user(&bus) < 0) {
    std::fprintf(stderr, "orvel_kwin_shot: no session bus\n");
    return 1;
  }
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return 1;
  sd_bus_message* call = nullptr;
  sd_bus_message_new_method_call(bus, &call, "org.kde.KWin", "/org/kde/KWin/ScreenShot2",
                                 "org.kde.KWin.ScreenShot2", "CaptureActiveScreen");
  sd_bus_message_append(call, "a{sv}h", 2, "include-cursor", "b", 0, "native-resolution", "b", 1,
                        pipe_fds[1]);
  Shot shot;
  if (sd_bus_call_async(bus, nullptr, call, OnReply, &shot, 10 * 1000 * 1000) < 0) {
    std::fprintf(stderr, "orvel_kwin_shot: the call could not be sent\n");
    return 1;
  }
  sd_bus_message_unref(call);
  close(pipe_fds[1]);  // KWin holds its own copy: end of file once it has written all

  // KWin writes the pixels from a thread of its own, around its reply: both are read as they come.
  std::vector<unsigned char> pixels;
  bool eof = false;
  while (!eof || !shot.replied) {
    while (sd_bus_process(bus, nullptr) > 0) {}
    if (shot.replied && !shot.error.empty()) break;
    pollfd fds[2] = {{sd_bus_get_fd(bus), POLLIN, 0}, {eof ? -1 : pipe_fds[0], POLLIN, 0}};
    if (poll(fds, 2, 10000) <= 0) {
      std::fprintf(stderr, "orvel_kwin_shot: KWin did not answer within 10 s\n");
      return 1;
    }
    if (fds[1].revents) {
      unsigned char chunk[65536];
      const ssize_t n = read(pipe_fds[0], chunk, sizeof chunk);
      if (n > 0) pixels.insert(pixels.end(), chunk, chunk + n);
      if (n == 0 || (n < 0 && errno != EINTR)) eof = true;
    }
  }
  sd_bus_flush_close_unref(bus);
  if (!shot.error.empty()) {
    std::fprintf(stderr, "orvel_kwin_shot: %s\n", shot.error.c_str());
    return 1;
  }
  // QImage's 32-bit formats: RGB32, ARGB32 and its premultiplied form are 0xAARRGGBB words;
  // RGBX8888, RGBA8888 and its premultiplied form are R, G, B, A bytes.
  const bool words = shot.format >= 4 && shot.format <= 6;
  const bool bytes = shot.format >= 16 && shot.format <= 18;
  if ((!words && !bytes) || shot.stride < shot.width * 4 ||
      pixels.size() < std::size_t{shot.stride} * shot.height) {
    std::fprintf(stderr, "orvel_kwin_shot: unexpected image (%ux%u, stride %u, format %u, %zu bytes)\n",
                 shot.width, shot.height, shot.stride, shot.format, pixels.size());
    return 1;
  }
  FILE* out = std::fopen(argv[1], "wb");
  if (!out) return 1;
  std::fprintf(out, "P6\n%u %u\n255\n", shot.width, shot.height);
  for (std::uint32_t y = 0; y < shot.height; ++y) {
    const unsigned char* row = pixels.data() + std::size_t{y} * shot.stride;
    for (std::uint32_t x = 0; x < shot.width; ++x) {
      const unsigned char* p = row + std::size_t{x} * 4;
      const unsigned char rgb[3] = {words ? p[2] : p[0], p[1], words ? p[0] : p[2]};
      std::fwrite(rgb, 1, 3, out);
    }
  }
  return std::fclose(out) == 0 ? 0 : 1;
}
