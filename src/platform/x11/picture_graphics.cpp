// The screen context, block copy, off-screen picture and stretched draw, all server-side:
// the copy from the root is XCopyArea (route_root.cpp) and the stretch one Render
// composite, so no pixel crosses the connection and nothing is allocated per tick.
// A window canvas skips a draw of the picture it already shows (untouched since: no expose,
// no resize); a stretch of a screen copy that is still owed reads the screen itself, in one
// pass, unless the window lies over the copied area or in a frame the server composites by
// itself; every other reader has the copy made.
// On a server without RENDER, or an 8-bit indexed screen, the stretch goes through client
// memory instead (picture_core_stretch.h).
// Does not: raster operations other than SRCCOPY, contexts of windows other than the
// screen's, or keep a picture's pixels when it is resized (a new picture is undefined until
// the next copy; what lies beyond the screen's edges is black).
#include <X11/Xlib.h>
#include <X11/extensions/Xrender.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "platform/system.h"
#include "platform/x11/loop_connection.h"
#include "platform/x11/picture_canvas.h"
#include "platform/x11/picture_core_stretch.h"
#include "platform/x11/picture_screen_copy.h"
#include "platform/x11/picture_stretch.h"
#include "platform/x11/route_root_screen.h"

namespace platform {

namespace {

// Within what the protocol carries (16 bits), and what the stretch can draw from into a
// window of any size: past it the mirror would stay plain without a word.
constexpr int kMaxPictureSide = x11::kMaxStretchSource;

XRenderPictFormat* ScreenFormat() {
  return XRenderFindVisualFormat(x11::Dpy(), x11::DefaultVis());
}

// Whether RENDER can stretch the screen's pixels: not without it, nor on an indexed screen
// (8-bit PseudoColor), whose composites come out as 0.
bool RenderStretches() {
  if (!x11::HasRender()) return false;
  const XRenderPictFormat* format = ScreenFormat();
  return format && format->type == PictTypeDirect;
}

std::string SizeText(int width, int height) {
  return std::to_string(width) + " x " + std::to_string(height);
}

}  // namespace

TCanvas::Impl::Impl(Window window, std::function<TRect()> bounds)
    : surface_(&own_), owns_picture_(true), bounds_(std::move(bounds)) {
  dc.canvas = this;
  own_.drawable = window;
  // A window's picture clips its child windows out, so the button is never painted over.
  own_.picture = XRenderCreatePicture(x11::Dpy(), window, ScreenFormat(), 0, nullptr);
}

TCanvas::Impl::Impl(const x11::Surface* surface, std::function<TRect()> bounds)
    : surface_(surface), owns_picture_(false), bounds_(std::move(bounds)) {
  dc.canvas = this;
}

TCanvas::Impl::~Impl() {
  if (owns_picture_ && own_.picture != None) XRenderFreePicture(x11::Dpy(), own_.picture);
}

void TCanvas::Impl::WindowDestroyed() {
  own_ = x11::Surface{};
  owns_picture_ = false;
  drawn_version_ = 0;
}

bool TCanvas::Impl::Shows(std::uint64_t version, const TRect& rect) const {
  return drawn_version_ != 0 && drawn_version_ == version && drawn_rect_ == rect;
}

void TCanvas::Impl::Drew(std::uint64_t version, const TRect& rect, const x11::ScreenCopy& copy) {
  drawn_version_ = version;
  drawn_rect_ = rect;
  drawn_copy_ = copy;
}

x11::ScreenRect TCanvas::Impl::PartToDraw(const x11::PictureContent& content, int w, int h,
                                          const TRect& rect) {
  const x11::ScreenRect all{0, 0, rect.Width(), rect.Height()};
  if (drawn_version_ == 0 || !(drawn_rect_ == rect)) return all;  // nothing known shown there
  const x11::ScreenRect changed = content.ChangedSince(drawn_copy_, w, h);
  if (changed.width <= 0 || changed.height <= 0) return {};
  if (changed.width == w && changed.height == h) return all;
  const int key[4] = {w, h, rect.Width(), rect.Height()};
  if (!std::equal(key, key + 4, axes_key_)) {
    axis_x_ = x11::NearestStretchAxis(w, rect.Width());
    axis_y_ = x11::NearestStretchAxis(h, rect.Height());
    std::copy(key, key + 4, axes_key_);
  }
  const x11::TargetSpan xs = x11::SpanSampling(axis_x_, rect.Width(), changed.x, changed.x + changed.width);
  const x11::TargetSpan ys = x11::SpanSampling(axis_y_, rect.Height(), changed.y, changed.y + changed.height);
  if (xs.first >= xs.end || ys.first >= ys.end) return {};  // no target pixel samples it
  return {xs.first, ys.first, xs.end - xs.first, ys.end - ys.first};
}

bool TCanvas::Impl::OnScreen(x11::ScreenRect& out) {
  if (own_.drawable == None) return false;
  if (!placement_known_) {
    // Trapped: the window may have been destroyed by another client, and its DestroyNotify
    // not read yet; that is no error to show.
    x11::ErrorTrap trap;
    Window child;
    const bool same_screen = XTranslateCoordinates(x11::Dpy(), own_.drawable, x11::Root(), 0, 0,
                                                   &root_x_, &root_y_, &child);
    if (!trap.Release().empty() || !same_screen) return false;
    placement_known_ = true;
  }
  const TRect bounds = Bounds();
  out = {root_x_ + bounds.Left, root_y_ + bounds.Top, bounds.Width(), bounds.Height()};
  return true;
}

bool TCanvas::Impl::ShownDirectly() {
  if (own_.drawable == None) return false;
  if (ancestry_known_) return shown_directly_;
  // Trapped as in OnScreen; each window's visual against its parent's, up to the root.
  x11::ErrorTrap trap;
  bool direct = true;
  Window w = own_.drawable;
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(x11::Dpy(), w, &attributes)) direct = false;
  while (direct && w != x11::Root()) {
    Window root = None, parent = None, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(x11::Dpy(), w, &root, &parent, &children, &count)) {
      direct = false;
      break;
    }
    if (children) XFree(children);
    const Visual* visual = attributes.visual;
    if (!XGetWindowAttributes(x11::Dpy(), parent, &attributes)) {
      direct = false;
      break;
    }
    if (attributes.visual != visual) direct = false;
    w = parent;
  }
  if (!trap.Release().empty()) direct = false;
  shown_directly_ = direct;
  ancestry_known_ = true;
  return direct;
}

HDC GetWindowDC(HWND window) {
  if (window != nullptr) return nullptr;  // only the screen's context is needed
  auto source = detail::OpenScreenSource();
  if (!source) return nullptr;
  auto* dc = new DeviceContext;
  dc->screen = std::move(source);
  return dc;
}

// Only the desktop is ever named by a window handle here: it stands for the root window.
struct WindowRef {};

HWND GetDesktopWindow() {
  static WindowRef desktop;
  return &desktop;
}

int ReleaseDC(HWND, HDC dc) {
  if (!dc || !dc->screen) return 0;  // a canvas's own context is never released
  delete dc;
  return 1;
}

bool BitBlt(HDC dest, int x, int y, int width, int height, HDC src, int src_x, int src_y,
            std::uint32_t rop) {
  if (!dest || !src || rop != SRCCOPY || width <= 0 || height <= 0) return false;
  // Each source keeps the record of what it wrote into the picture.
  if (src->screen) return src->screen->CopyTo(dest, x, y, width, height, src_x, src_y);
  const Drawable from = x11::DrawableOf(src), to = x11::DrawableOf(dest);
  if (from == None || to == None) return false;
  // The source's owed copy is made before it is read; the target's before part of it is
  // drawn over, and then it holds no screen copy any more.
  if (x11::PictureContent* read = src->canvas ? src->canvas->content() : nullptr) {
    read->MakeOwedCopy(from);
  }
  if (x11::PictureContent* written = dest->canvas ? dest->canvas->content() : nullptr) {
    written->MakeOwedCopy(to);
    written->Overwritten();
  }
  XCopyArea(x11::Dpy(), from, to, x11::CopyGC(), src_x, src_y, static_cast<unsigned>(width),
            static_cast<unsigned>(height), x, y);
  return true;
}

struct TBitmap::Impl {
  TPixelFormat format = TPixelFormat::pfDevice;
  int width = 0, height = 0;
  x11::PictureContent content;
  x11::Surface surface{None, None, &content};  // drawable: the pixmap; the canvas reads it here
  // The source and target sizes the picture's scaling transform was last set for.
  int scaled_from_w = 0, scaled_from_h = 0, scaled_to_w = 0, scaled_to_h = 0;
  std::unique_ptr<TCanvas> canvas;
  std::unique_ptr<x11::CoreStretch> core;  // the stretch without RENDER, made on first use

  void Free() {
    core.reset();
    if (surface.picture != None) XRenderFreePicture(x11::Dpy(), surface.picture);
    if (surface.drawable != None) XFreePixmap(x11::Dpy(), surface.drawable);
    surface = x11::Surface{None, None, &content};
    scaled_to_w = scaled_to_h = 0;
    content.Overwritten();  // an owed copy is dropped with the pixels it was for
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
                    " pixels: the mirror's stretch takes at most " +
                    std::to_string(kMaxPictureSide) + " pixels per side");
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
  surface = x11::Surface{new_pixmap, new_picture, &content};
  width = new_width;
  height = new_height;
}

TBitmap::TBitmap() : impl_(std::make_unique<Impl>()) {
  Impl* self = impl_.get();
  impl_->canvas = std::make_unique<TCanvas>(std::make_unique<TCanvas::Impl>(
      &self->surface, [self] { return TRect{0, 0, self->width, self->height}; }));
}

TBitmap::~TBitmap() {
  impl_->canvas.reset();
  impl_->Free();
}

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

TRect TCanvas::ClipRect() { return impl_->Bounds(); }

namespace {

// Where RENDER cannot stretch: through client memory, or, where the screen's pixels have
// another layout, a sentence on stderr, once, saying why the window stays blank.
void StretchDrawCore(Drawable target, const TRect& rect, TBitmap::Impl* src) {
  static const std::string unsupported = x11::CoreStretch::Unsupported();
  if (!unsupported.empty()) {
    static bool said = false;
    if (!said) std::fprintf(stderr, "orvel: %s.\n", unsupported.c_str());
    said = true;
    return;
  }
  if (!src->core) src->core = std::make_unique<x11::CoreStretch>();
  src->core->Draw(src->surface.drawable, src->width, src->height, target, rect.Left, rect.Top,
                  rect.Width(), rect.Height());
}

}  // namespace

void TCanvas::StretchDraw(const TRect& rect, TBitmap* picture) {
  if (!picture) return;
  TBitmap::Impl* src = ImplOf(picture);
  if (!RenderStretches()) {
    if (impl_->drawable() != None && src->surface.drawable != None && rect.Width() > 0 &&
        rect.Height() > 0) {
      // The core path reads the picture's pixmap, so an owed screen copy is made first.
      src->content.MakeOwedCopy(src->surface.drawable);
      StretchDrawCore(impl_->drawable(), rect, src);
    }
    return;
  }
  if (impl_->picture() == None) return;
  if (src->surface.picture == None || rect.Width() <= 0 || rect.Height() <= 0) return;
  x11::PictureContent& content = src->content;
  const bool window = impl_->content() == nullptr;
  if (window && impl_->Shows(content.version, rect)) return;  // the same pixels are there
  Display* dpy = x11::Dpy();
  // A window that shows an earlier copy of the same area needs only what changed since.
  const x11::ScreenRect part = window ? impl_->PartToDraw(content, src->width, src->height, rect)
                                      : x11::ScreenRect{0, 0, rect.Width(), rect.Height()};
  const x11::ScreenCopy shown = window ? content.copy : x11::ScreenCopy{};
  if (part.width <= 0 || part.height <= 0) {
    impl_->Drew(content.version, rect, shown);
    return;
  }
  if (content.copy.pending) {
    // The stretch reads the screen itself, unless it would draw over what it reads.
    x11::ScreenRect target;
    if (window && impl_->OnScreen(target) && !x11::Overlaps(target, content.copy.area) &&
        impl_->ShownDirectly()) {
      content.copy.screen->StretchFromScreen(content.copy, impl_->picture(), rect.Left, rect.Top,
                                             rect.Width(), rect.Height(), part);
      content.copy.screen->DrewOwnWindow(target);
      impl_->Drew(content.version, rect, shown);
      return;
    }
    content.MakeOwedCopy(src->surface.drawable);
  }
  if (!window) impl_->content()->MakeOwedCopy(impl_->drawable());  // drawn over in part
  if (src->scaled_from_w != src->width || src->scaled_from_h != src->height ||
      src->scaled_to_w != rect.Width() || src->scaled_to_h != rect.Height()) {
    XTransform transform = x11::NearestTransform(src->width, src->height, rect.Width(), rect.Height());
    XRenderSetPictureTransform(dpy, src->surface.picture, &transform);
    src->scaled_from_w = src->width;
    src->scaled_from_h = src->height;
    src->scaled_to_w = rect.Width();
    src->scaled_to_h = rect.Height();
  }
  // The transform maps the rectangle's own pixels, so a part is read from its own offset.
  XRenderComposite(dpy, PictOpSrc, src->surface.picture, None, impl_->picture(), part.x, part.y,
                   0, 0, rect.Left + part.x, rect.Top + part.y, static_cast<unsigned>(part.width),
                   static_cast<unsigned>(part.height));
  if (window) {
    impl_->Drew(content.version, rect, shown);
  } else {
    impl_->content()->Overwritten();
  }
}

namespace x11 {

std::unique_ptr<TCanvas> MakeWindowCanvas(Window window, std::function<TRect()> bounds) {
  return std::make_unique<TCanvas>(std::make_unique<TCanvas::Impl>(window, std::move(bounds)));
}

Drawable DrawableOf(HDC dc) { return dc && dc->canvas ? dc->canvas->drawable() : None; }

}  // namespace x11

}  // namespace platform
