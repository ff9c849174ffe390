// Drawing surfaces: the screen context, the off-screen picture and a window's canvas.
#pragma once

#include <cstdint>
#include <memory>

namespace platform {

namespace detail {
struct ImplAccess;  // the backend's door to an object's Impl (backend.h)
}

struct TRect {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
  int Width() const { return Right - Left; }
  int Height() const { return Bottom - Top; }
  friend bool operator==(const TRect&, const TRect&) = default;
};

// System colours resolve to the desktop's current values when drawn.
enum class TColor : std::uint32_t { clBtnFace, clWindowText };

struct TFontDesign {
  const char* Name;
  int Height;  // negative: character height in pixels at 96 dpi
  TColor Color;
};

enum class TPixelFormat { pfDevice, pf24bit };

// Backend-defined drawing context; HDC is only ever a handle to one.
struct DeviceContext;
using HDC = DeviceContext*;
struct WindowRef;
using HWND = WindowRef*;

// With a null window: a context that reads the whole screen as currently displayed.
HDC GetWindowDC(HWND window);
HWND GetDesktopWindow();
int ReleaseDC(HWND window, HDC dc);

constexpr std::uint32_t SRCCOPY = 0x00CC0020;
bool BitBlt(HDC dest, int x, int y, int width, int height, HDC src, int src_x, int src_y,
            std::uint32_t rop);

class TBitmap;

class TCanvas {
 public:
  struct Impl;
  explicit TCanvas(std::unique_ptr<Impl> impl);
  ~TCanvas();
  TCanvas(const TCanvas&) = delete;
  TCanvas& operator=(const TCanvas&) = delete;

  HDC Handle();
  // The bounding box of the drawable part of the surface.
  TRect ClipRect();
  // The whole picture scaled into rect, nearest-pixel, aspect not kept.
  void StretchDraw(const TRect& rect, TBitmap* picture);

 private:
  friend struct detail::ImplAccess;
  std::unique_ptr<Impl> impl_;
};

class TBitmap {
 public:
  TBitmap();
  ~TBitmap();
  TBitmap(const TBitmap&) = delete;
  TBitmap& operator=(const TBitmap&) = delete;

  void SetPixelFormat(TPixelFormat format);
  TPixelFormat PixelFormat() const;
  // Resizing reallocates; a size the system cannot hold raises platform::Exception.
  void SetWidth(int width);
  void SetHeight(int height);
  int Width() const;
  int Height() const;
  TCanvas* Canvas();

  struct Impl;

 private:
  friend struct detail::ImplAccess;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform
