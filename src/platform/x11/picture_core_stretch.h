// The stretched draw where RENDER cannot draw the screen's pixels (no RENDER, or an indexed
// screen), through the core protocol: the picture's pixmap is read into client memory
// (XShmGetImage over MIT-SHM, else XGetImage), stretched there nearest-pixel
// (picture_frame_stretch.h, pixman), and put into the window (XShmPutImage, else XPutImage) with a
// GC that leaves its child windows, the button, alone.
//
// Implements: 24-bit true colour (32 bits a pixel, 8 bits a channel, the client's byte order),
// what every current desktop and Xvfb have; and 8 bits a pixel (a PseudoColor screen, whose
// indexed pictures RENDER composites as 0), each value widened to a word for the same stretch
// and back. Its shared images are kept from tick to tick and made again only when a size
// changes, so a tick over MIT-SHM allocates nothing on a true-colour screen.
// Does not: other pixel layouts (Unsupported() names what is missing), or draw while the
// window has no pixels to show (an unmapped window simply drops the put).
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/x11/picture_frame_stretch.h"

namespace platform::x11 {

class CoreStretch {
 public:
  CoreStretch();
  ~CoreStretch();
  CoreStretch(const CoreStretch&) = delete;
  CoreStretch& operator=(const CoreStretch&) = delete;

  // "" when this display's screen can be drawn this way, else what is missing, in a sentence.
  static std::string Unsupported();

  // Draws the whole of source (a pixmap of source_w x source_h at the screen's depth) stretched
  // over width x height pixels of window at (x, y). False when nothing was drawn.
  bool Draw(Drawable source, int source_w, int source_h, Window window, int x, int y, int width,
            int height);

 private:
  struct Image;
  std::unique_ptr<Image> from_, to_;
  std::vector<std::uint32_t> wide_from_, wide_to_;  // an 8-bit screen's pixels, a word each
  NearestStretcher stretcher_;
  GC gc_ = nullptr;
};

}  // namespace platform::x11
