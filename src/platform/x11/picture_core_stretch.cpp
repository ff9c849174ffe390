#include "platform/x11/picture_core_stretch.h"

#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/x11/loop_connection.h"

namespace platform::x11 {

namespace {

bool NativeByteOrderIsLsbFirst() {
  const std::uint32_t one = 1;
  return *reinterpret_cast<const unsigned char*>(&one) == 1;
}

// The layout picture_frame_stretch.h works in: 0xXXRRGGBB words in the client's own byte order.
bool Is8888(const XImage& image) {
  return image.bits_per_pixel == 32 && image.red_mask == 0xFF0000 && image.green_mask == 0xFF00 &&
         image.blue_mask == 0xFF && (image.byte_order == LSBFirst) == NativeByteOrderIsLsbFirst() &&
         image.bytes_per_line % 4 == 0;
}

// One byte a pixel (an 8-bit screen, PseudoColor or other): values copied as they are, which
// a nearest stretch keeps right whatever they stand for.
bool Is8(const XImage& image) { return image.bits_per_pixel == 8 && image.depth == 8; }

// An 8-bit image's rows to and from the 32-bit words the stretch takes, one value a word.
void Widen(const XImage& image, int width, int height, std::vector<std::uint32_t>& out) {
  out.resize(static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    const auto* row = reinterpret_cast<const unsigned char*>(image.data) + static_cast<std::ptrdiff_t>(y) * image.bytes_per_line;
    std::copy(row, row + width, out.begin() + static_cast<std::ptrdiff_t>(y) * width);
  }
}

void Narrow(const std::vector<std::uint32_t>& in, int width, int height, XImage& image) {
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<unsigned char*>(image.data) + static_cast<std::ptrdiff_t>(y) * image.bytes_per_line;
    const auto from = in.begin() + static_cast<std::ptrdiff_t>(y) * width;
    std::transform(from, from + width, row, [](std::uint32_t v) { return static_cast<unsigned char>(v); });
  }
}

bool ShmUsable() {
  int major = 0, minor = 0;
  Bool pixmaps = False;
  return XShmQueryVersion(Dpy(), &major, &minor, &pixmaps);
}

}  // namespace

// One client-memory image: shared with the server when MIT-SHM works, else plain.
struct CoreStretch::Image {
  XImage* image = nullptr;
  XShmSegmentInfo shm{};
  bool shared = false;
  bool layout_ok = false;  // judged when made: XShmGetImage from a pixmap zeroes the masks
  int width = 0, height = 0;

  Image(int w, int h) : width(w), height(h) {
    Display* dpy = Dpy();
    Visual* visual = DefaultVis();
    const auto depth = static_cast<unsigned>(ScreenDepth());
    if (ShmUsable()) {
      image = XShmCreateImage(dpy, visual, depth, ZPixmap, nullptr, &shm, static_cast<unsigned>(w),
                              static_cast<unsigned>(h));
      if (image) {
        shm.shmid = shmget(IPC_PRIVATE, static_cast<std::size_t>(image->bytes_per_line) * h,
                           IPC_CREAT | 0600);
        if (shm.shmid >= 0) {
          shm.shmaddr = image->data = static_cast<char*>(shmat(shm.shmid, nullptr, 0));
          shm.readOnly = False;
          ErrorTrap trap;  // a server on another machine refuses the attach
          const bool attached = shm.shmaddr != reinterpret_cast<char*>(-1) && XShmAttach(dpy, &shm);
          const bool ok = trap.Release().empty() && attached;
          // Marked for removal now: it goes when both sides have let go, even after a crash.
          shmctl(shm.shmid, IPC_RMID, nullptr);
          if (ok) {
            shared = true;
            layout_ok = Is8888(*image) || Is8(*image);
            return;
          }
          if (shm.shmaddr != reinterpret_cast<char*>(-1)) shmdt(shm.shmaddr);
        }
        image->data = nullptr;
        XDestroyImage(image);
        image = nullptr;
      }
    }
    // No MIT-SHM: a plain image, its pixels sent over the connection each time.
    image = XCreateImage(dpy, visual, depth, ZPixmap, 0, nullptr, static_cast<unsigned>(w),
                         static_cast<unsigned>(h), 32, 0);
    if (image) {
      image->data = static_cast<char*>(std::calloc(static_cast<std::size_t>(image->bytes_per_line), h));
      layout_ok = Is8888(*image) || Is8(*image);
    }
  }

  ~Image() {
    if (!image) return;
    if (shared) {
      XShmDetach(Dpy(), &shm);
      shmdt(shm.shmaddr);
      image->data = nullptr;
    }
    XDestroyImage(image);  // frees the plain image's pixels with it
  }

  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;

  bool Usable() const { return image && image->data && layout_ok; }
  bool EightBit() const { return image->bits_per_pixel == 8; }
  std::uint32_t* Pixels() const { return reinterpret_cast<std::uint32_t*>(image->data); }
  int StridePx() const { return image->bytes_per_line / 4; }
};

CoreStretch::CoreStretch() = default;

CoreStretch::~CoreStretch() {
  from_.reset();
  to_.reset();
  if (gc_) XFreeGC(Dpy(), gc_);
  gc_ = nullptr;
}

std::string CoreStretch::Unsupported() {
  Visual* visual = DefaultVis();
  XVisualInfo want{};
  want.visualid = XVisualIDFromVisual(visual);
  int count = 0;
  XVisualInfo* info = XGetVisualInfo(Dpy(), VisualIDMask, &want, &count);
  const bool true_colour = info && info->c_class == TrueColor;
  if (info) XFree(info);
  const Image probe(1, 1);
  if ((true_colour || ScreenDepth() == 8) && probe.Usable()) return {};
  return "The X server cannot draw the picture through RENDER, and its screen (depth " +
         std::to_string(ScreenDepth()) +
         ") is neither 24-bit true colour nor 8 bits a pixel, the other ways this program can "
         "draw it";
}

bool CoreStretch::Draw(Drawable source, int source_w, int source_h, Window window, int x, int y,
                       int width, int height) {
  if (source == None || window == None || source_w <= 0 || source_h <= 0 || width <= 0 ||
      height <= 0) {
    return false;
  }
  Display* dpy = Dpy();
  if (!from_ || from_->width != source_w || from_->height != source_h) {
    from_.reset();
    from_ = std::make_unique<Image>(source_w, source_h);
  }
  if (!to_ || to_->width != width || to_->height != height) {
    to_.reset();
    to_ = std::make_unique<Image>(width, height);
  }
  if (!from_->Usable() || !to_->Usable()) return false;
  if (!gc_) {
    XGCValues values{};
    values.graphics_exposures = False;  // children are clipped out by default: the button stays
    gc_ = XCreateGC(dpy, window, GCGraphicsExposures, &values);
  }

  if (from_->shared) {
    // A round trip: the server has also finished the last put when its answer comes.
    if (!XShmGetImage(dpy, source, from_->image, 0, 0, AllPlanes)) return false;
  } else {
    if (!XGetSubImage(dpy, source, 0, 0, static_cast<unsigned>(source_w),
                      static_cast<unsigned>(source_h), AllPlanes, ZPixmap, from_->image, 0, 0)) {
      return false;
    }
  }
  if (from_->EightBit()) {
    Widen(*from_->image, source_w, source_h, wide_from_);
    wide_to_.resize(static_cast<std::size_t>(width) * height);
    if (!stretcher_.Draw({wide_from_.data(), source_w, source_h, source_w},
                         {wide_to_.data(), width, height, width})) {
      return false;
    }
    Narrow(wide_to_, width, height, *to_->image);
  } else if (!stretcher_.Draw({from_->Pixels(), source_w, source_h, from_->StridePx()},
                              {to_->Pixels(), width, height, to_->StridePx()})) {
    return false;
  }
  if (to_->shared) {
    XShmPutImage(dpy, window, gc_, to_->image, 0, 0, x, y, static_cast<unsigned>(width),
                 static_cast<unsigned>(height), False);
  } else {
    XPutImage(dpy, window, gc_, to_->image, 0, 0, x, y, static_cast<unsigned>(width),
              static_cast<unsigned>(height));
  }
  return true;
}

}  // namespace platform::x11
