// The screen context, block copy, off-screen picture and stretched draw, all server-side:
// the copy is XCopyArea and the stretch one Render composite, so no pixel crosses the
// connection and nothing is allocated per tick.
// Does not: raster operations other than SRCCOPY, contexts of windows other than the
// screen's, or keep a picture's pixels when it is resized (a new picture is undefined until
// the next copy, as is what a copy yields beyond the screen's edges).
#include <X11/Xlib.h>
#include <X11/extensions/Xrender.h>

#include <string>

#include "platform/system.h"
#include "platform/x11/canvas_impl.h"
#include "platform/x11/connection.h"
#include "platform/x11/stretch.h"

namespace platform {

namespace {

// The protocol carries sizes in 16 bits; larger ones would be silently cut.
constexpr int kMaxPictureSide = 32767;

XRenderPictFormat* ScreenFormat() {
  return XRenderFindVisualFormat(x11::Dpy(), x11::DefaultVis());
}

std::string SizeText(int width, int height) {
  return std::to_string(width) + " x " + std::to_string(height);
}

}  // namespace

TCanvas::Impl::~Impl() {
  if (owns_picture && picture != None && x11::IsOpen()) XRenderFreePicture(x11::Dpy(), picture);
}

HDC GetWindowDC(HWND window) {
  if (window != nullptr) return nullptr;  // only the screen's context is needed
  return new DeviceContext{DeviceContext::Kind::Screen, x11::Root()};
}

// Only the desktop is ever named by a window handle here: it stands for the root window.
struct WindowRef {};

HWND GetDesktopWindow() {
  static WindowRef desktop;
  return &desktop;
}

int ReleaseDC(HWND, HDC dc) {
  if (!dc || dc->kind != DeviceContext::Kind::Screen) return 0;
  delete dc;
  return 1;
}

bool BitBlt(HDC dest, int x, int y, int width, int height, HDC src, int src_x, int src_y,
            std::uint32_t rop) {
  if (!dest || !src || rop != SRCCOPY || width <= 0 || height <= 0) return false;
  if (dest->drawable == None || src->drawable == None) return false;
  XCopyArea(x11::Dpy(), src->drawable, dest->drawable, x11::CopyGC(), src_x, src_y,
            static_cast<unsigned>(width), static_cast<unsigned>(height), x, y);
  return true;
}

struct TBitmap::Impl {
  TPixelFormat format = TPixelFormat::pfDevice;
  int width = 0, height = 0;
  Pixmap pixmap = None;
  Picture picture = None;
  // The source and target sizes the picture's scaling transform was last set for.
  int scaled_from_w = 0, scaled_from_h = 0, scaled_to_w = 0, scaled_to_h = 0;
  std::unique_ptr<TCanvas> canvas;

  void Free() {
    if (x11::IsOpen()) {
      if (picture != None) XRenderFreePicture(x11::Dpy(), picture);
      if (pixmap != None) XFreePixmap(x11::Dpy(), pixmap);
    }
    picture = None;
    pixmap = None;
    scaled_to_w = scaled_to_h = 0;
    Publish();
  }

  // The canvas draws on whatever pixels the picture has now.
  void Publish() {
    TCanvas::Impl* c = canvas->impl();
    c->dc.drawable = pixmap;
    c->picture = picture;
  }

  void Resize(int new_width, int new_height);
};

void TBitmap::Impl::Resize(int new_width, int new_height) {
  if (new_width <= 0 || new_height <= 0) {
    Free();
    width = new_width;
    height = new_height;
    return;
  }
  if (new_width > kMaxPictureSide || new_height > kMaxPictureSide) {
    throw Exception("Cannot create a picture of " + SizeText(new_width, new_height) +
                    " pixels: the X server allows at most " + std::to_string(kMaxPictureSide) +
                    " pixels per side");
  }
  Display* dpy = x11::Dpy();
  // Screen depth, so the screen can be copied into it; 24-bit on every true-colour desktop.
  x11::ErrorTrap trap;
  const Pixmap new_pixmap = XCreatePixmap(dpy, x11::Root(), static_cast<unsigned>(new_width),
                                          static_cast<unsigned>(new_height),
                                          static_cast<unsigned>(x11::ScreenDepth()));
  XRenderPictureAttributes attributes{};
  attributes.repeat = RepeatPad;  // edge samples of a stretch stay inside the picture
  const Picture new_picture =
      XRenderCreatePicture(dpy, new_pixmap, ScreenFormat(), CPRepeat, &attributes);
  XRenderSetPictureFilter(dpy, new_picture, FilterNearest, nullptr, 0);
  const std::string error = trap.Release();
  if (!error.empty()) {
    x11::ErrorTrap cleanup;
    XRenderFreePicture(dpy, new_picture);
    XFreePixmap(dpy, new_pixmap);
    cleanup.Release();
    throw Exception("Cannot create a picture of " + SizeText(new_width, new_height) +
                    " pixels: " + error);
  }
  Free();
  pixmap = new_pixmap;
  picture = new_picture;
  width = new_width;
  height = new_height;
  Publish();
}

TBitmap::TBitmap() : impl_(std::make_unique<Impl>()) {
  auto canvas = std::make_unique<TCanvas::Impl>();
  canvas->dc.kind = DeviceContext::Kind::Bitmap;
  Impl* self = impl_.get();
  canvas->bounds = [self] { return TRect{0, 0, self->width, self->height}; };
  impl_->canvas = std::make_unique<TCanvas>(std::move(canvas));
}

TBitmap::~TBitmap() { impl_->Free(); }

void TBitmap::SetPixelFormat(TPixelFormat format) { impl_->format = format; }
TPixelFormat TBitmap::PixelFormat() const { return impl_->format; }

void TBitmap::SetWidth(int width) {
  if (width != impl_->width) impl_->Resize(width, impl_->height);
}

void TBitmap::SetHeight(int height) {
  if (height != impl_->height) impl_->Resize(impl_->width, height);
}

int TBitmap::Width() const { return impl_->width; }
int TBitmap::Height() const { return impl_->height; }
TCanvas* TBitmap::Canvas() { return impl_->canvas.get(); }

TCanvas::TCanvas(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
TCanvas::~TCanvas() = default;

HDC TCanvas::Handle() { return &impl_->dc; }

TRect TCanvas::ClipRect() { return impl_->bounds ? impl_->bounds() : TRect{}; }

void TCanvas::StretchDraw(const TRect& rect, TBitmap* picture) {
  if (!picture || impl_->picture == None) return;
  TBitmap::Impl* src = picture->impl();
  if (src->picture == None || rect.Width() <= 0 || rect.Height() <= 0) return;
  Display* dpy = x11::Dpy();
  if (src->scaled_from_w != src->width || src->scaled_from_h != src->height ||
      src->scaled_to_w != rect.Width() || src->scaled_to_h != rect.Height()) {
    // Maps each target pixel back to the source; with the nearest filter, rows and columns
    // are dropped or repeated, never blended.
    const x11::StretchAxis x = x11::NearestStretchAxis(src->width, rect.Width());
    const x11::StretchAxis y = x11::NearestStretchAxis(src->height, rect.Height());
    XTransform transform{};
    transform.matrix[0][0] = x.scale_fixed;
    transform.matrix[0][2] = x.offset_fixed;
    transform.matrix[1][1] = y.scale_fixed;
    transform.matrix[1][2] = y.offset_fixed;
    transform.matrix[2][2] = XDoubleToFixed(1);
    XRenderSetPictureTransform(dpy, src->picture, &transform);
    src->scaled_from_w = src->width;
    src->scaled_from_h = src->height;
    src->scaled_to_w = rect.Width();
    src->scaled_to_h = rect.Height();
  }
  XRenderComposite(dpy, PictOpSrc, src->picture, None, impl_->picture, 0, 0, 0, 0, rect.Left,
                   rect.Top, static_cast<unsigned>(rect.Width()),
                   static_cast<unsigned>(rect.Height()));
}

namespace x11 {

std::unique_ptr<TCanvas> MakeWindowCanvas(Window window, std::function<TRect()> bounds) {
  auto impl = std::make_unique<TCanvas::Impl>();
  impl->dc = DeviceContext{DeviceContext::Kind::Window, window};
  // A window's picture clips its child windows out, so the button is never painted over.
  impl->picture = XRenderCreatePicture(Dpy(), window, ScreenFormat(), 0, nullptr);
  impl->owns_picture = true;
  impl->bounds = std::move(bounds);
  return std::make_unique<TCanvas>(std::move(impl));
}

}  // namespace x11

}  // namespace platform
