#include "platform/frame_stretch.h"

#include <pixman.h>

#include "platform/x11/stretch.h"

namespace platform {

namespace {

bool Usable(const void* pixels, int width, int height, int stride_px) {
  return pixels && width > 0 && height > 0 && width <= kMaxStretchSide &&
         height <= kMaxStretchSide && stride_px >= width;
}

// One owner per pixman image; the pixels stay the caller's.
struct PixmanImage {
  pixman_image_t* image;
  ~PixmanImage() {
    if (image) pixman_image_unref(image);
  }
};

}  // namespace

bool StretchFrameNearest(const FrameView& source, const FrameTarget& target) {
  if (!Usable(source.pixels, source.width, source.height, source.stride_px) ||
      !Usable(target.pixels, target.width, target.height, target.stride_px) ||
      source.stride_px > INT32_MAX / 4 || target.stride_px > INT32_MAX / 4) {
    return false;
  }
  // pixman takes non-const bits for every image; a source is only ever read.
  const PixmanImage src{pixman_image_create_bits(
      PIXMAN_x8r8g8b8, source.width, source.height, const_cast<std::uint32_t*>(source.pixels),
      source.stride_px * 4)};
  const PixmanImage dst{pixman_image_create_bits(PIXMAN_x8r8g8b8, target.width, target.height,
                                                 target.pixels, target.stride_px * 4)};
  if (!src.image || !dst.image) return false;

  // The transform Render is given for the same sizes (the X server runs it through pixman too).
  const x11::StretchAxis x = x11::NearestStretchAxis(source.width, target.width);
  const x11::StretchAxis y = x11::NearestStretchAxis(source.height, target.height);
  pixman_transform_t transform;
  pixman_transform_init_identity(&transform);
  transform.matrix[0][0] = x.scale_fixed;
  transform.matrix[0][2] = x.offset_fixed;
  transform.matrix[1][1] = y.scale_fixed;
  transform.matrix[1][2] = y.offset_fixed;
  if (!pixman_image_set_transform(src.image, &transform) ||
      !pixman_image_set_filter(src.image, PIXMAN_FILTER_NEAREST, nullptr, 0)) {
    return false;
  }
  pixman_image_set_repeat(src.image, PIXMAN_REPEAT_PAD);  // edge samples stay in the picture
  pixman_image_composite32(PIXMAN_OP_SRC, src.image, nullptr, dst.image, 0, 0, 0, 0, 0, 0,
                           target.width, target.height);
  return true;
}

}  // namespace platform
