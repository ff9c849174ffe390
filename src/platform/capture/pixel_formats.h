// The packed 32-bit RGB formats the frame sources take, one row each with its code in both
// protocols (wl_shm for screencopy, spa_video_format for PipeWire), and their conversion to
// the FrameView layout (0xXXRRGGBB words in native byte order).
#pragma once

#include <cstdint>
#include <string_view>

namespace platform {

struct PixelFormat {
  const char* name;         // its bytes in memory order, as PipeWire and GStreamer name it
  std::uint32_t wl_shm;     // wl_shm_format: DRM's little-endian fourcc, XRGB/ARGB8888 1 and 0
  std::uint32_t pipewire;   // spa_video_format
  int r, g, b;              // where red, green and blue sit among the four bytes
};

// Every format this program reads, those already in FrameView's layout on a little-endian
// machine first.
inline constexpr PixelFormat kPixelFormats[] = {
    {"BGRx", 1, 8, 2, 1, 0},            // WL_SHM_FORMAT_XRGB8888, SPA_VIDEO_FORMAT_BGRx
    {"BGRA", 0, 12, 2, 1, 0},           // ARGB8888
    {"RGBx", 0x34324258, 7, 0, 1, 2},   // XBGR8888 'XB24'
    {"RGBA", 0x34324241, 11, 0, 1, 2},  // ABGR8888 'AB24'
    {"xRGB", 0x34325842, 9, 1, 2, 3},   // BGRX8888 'BX24'
    {"ARGB", 0x34324142, 13, 1, 2, 3},  // BGRA8888 'BA24'
    {"xBGR", 0x34325852, 10, 3, 2, 1},  // RGBX8888 'RX24'
    {"ABGR", 0x34324152, 14, 3, 2, 1},  // RGBA8888 'RA24'
};

// The row of a wl_shm or spa_video_format code; null when this program does not read it.
constexpr const PixelFormat* PixelFormatOfWlShm(std::uint32_t code) {
  for (const PixelFormat& f : kPixelFormats)
    if (f.wl_shm == code) return &f;
  return nullptr;
}
constexpr const PixelFormat* PixelFormatOfPipeWire(std::uint32_t code) {
  for (const PixelFormat& f : kPixelFormats)
    if (f.pipewire == code) return &f;
  return nullptr;
}

// Whether format is the row called name: a frame source checks the table's codes against its
// protocol's own with it, at compile time.
constexpr bool IsNamed(const PixelFormat* format, std::string_view name) {
  return format && name == format->name;
}

// True when the format's words, read natively, already are 0xXXRRGGBB: shown as they are.
bool IsFrameViewLayout(const PixelFormat& format);

// width x height pixels from rows stride_bytes apart into out (width pixels a row), as
// 0xXXRRGGBB; bottom_up takes the last row first.
void ConvertRows(const PixelFormat& format, const std::uint8_t* rows, long stride_bytes, int width,
                 int height, bool bottom_up, std::uint32_t* out);

// width x height pixels into out (width pixels a row), as 0xXXRRGGBB, where out's pixel (x, y)
// is the one at origin + x * step_x + y * step_y bytes: the steps may be negative or swap the
// axes, so a turned or mirrored picture is read back upright.
void ConvertWalk(const PixelFormat& format, const std::uint8_t* origin, long step_x, long step_y,
                 int width, int height, std::uint32_t* out);

}  // namespace platform
