/*
 * Stretches one client-memory picture over another by handing both to pixman as images wrapped
 * around the callers' own pixels. Draw checks both sides, rebuilds the images and the scaling
 * transform only when an address, size or stride differs from the last successful setup, then
 * composites. The one-off function runs the same path with a temporary stretcher, so it pays for
 * the setup on each call.
 */
#include "platform/x11/picture_frame_stretch.h"

#include <pixman.h>

#include "platform/x11/picture_stretch.h"

namespace platform {

namespace {

bool Usable(const void* pixels, int width, int height, int stride_px) {
  // The stride cap keeps stride_px * 4, the byte stride given to pixman, within an int: 536870911
  // * 4 = 2147483644.
  return pixels && width > 0 && height > 0 && width <= kMaxStretchSide &&
         height <= kMaxStretchSide && stride_px >= width && stride_px <= INT32_MAX / 4;
}

// Compares the address, not the pixels: new contents in the same memory need no new images, as
// pixman reads them at composite time.
bool SameFrame(const FrameView& a, const FrameView& b) {
  return a.pixels == b.pixels && a.width == b.width && a.height == b.height &&
         a.stride_px == b.stride_px;
}

bool SameTarget(const FrameTarget& a, const FrameTarget& b) {
  return a.pixels == b.pixels && a.width == b.width && a.height == b.height &&
         a.stride_px == b.stride_px;
}

}  // namespace

NearestStretcher::~NearestStretcher() { Release(); }

void NearestStretcher::Release() {
  // Unref frees only pixman's image objects; the pixel memory stays with the caller.
  if (src_image_) pixman_image_unref(static_cast<pixman_image_t*>(src_image_));
  if (dst_image_) pixman_image_unref(static_cast<pixman_image_t*>(dst_image_));
  src_image_ = dst_image_ = nullptr;
  source_ = {};
  target_ = {};
}

bool NearestStretcher::Draw(const FrameView& source, const FrameTarget& target) {
  if (!Usable(source.pixels, source.width, source.height, source.stride_px) ||
      !Usable(target.pixels, target.width, target.height, target.stride_px)) {
    return false;
  }
  // Testing one image is enough, because between calls both are set or both are null.
  if (!src_image_ || !SameFrame(source, source_) || !SameTarget(target, target_)) {
    Release();
    // pixman takes non-const bits for every image; a source is only ever read.
    auto* src = pixman_image_create_bits(PIXMAN_x8r8g8b8, source.width, source.height,
                                         const_cast<std::uint32_t*>(source.pixels),
                                         source.stride_px * 4);
    auto* dst = pixman_image_create_bits(PIXMAN_x8r8g8b8, target.width, target.height,
                                         target.pixels, target.stride_px * 4);
    src_image_ = src;
    dst_image_ = dst;
    // One of the two may have been created, and Release frees whichever exists.
    if (!src || !dst) {
      Release();
      return false;
    }
    // The transform Render is given for the same sizes (the X server runs it through pixman).
    const x11::StretchAxis x = x11::NearestStretchAxis(source.width, target.width);
    const x11::StretchAxis y = x11::NearestStretchAxis(source.height, target.height);
    pixman_transform_t transform;
    pixman_transform_init_identity(&transform);
    // pixman maps target positions back to source ones, so doubling a width needs a scale of 0.5,
    // not 2.
    transform.matrix[0][0] = x.scale_fixed;
    transform.matrix[0][2] = x.offset_fixed;
    transform.matrix[1][1] = y.scale_fixed;
    transform.matrix[1][2] = y.offset_fixed;
    if (!pixman_image_set_transform(src, &transform) ||
        !pixman_image_set_filter(src, PIXMAN_FILTER_NEAREST, nullptr, 0)) {
      Release();
      return false;
    }
    pixman_image_set_repeat(src, PIXMAN_REPEAT_PAD);  // edge samples stay in the picture
    // Recorded only once setup has succeeded, so a failed one is tried afresh on the next call.
    source_ = source;
    target_ = target;
  }
  pixman_image_composite32(PIXMAN_OP_SRC, static_cast<pixman_image_t*>(src_image_), nullptr,
                           static_cast<pixman_image_t*>(dst_image_), 0, 0, 0, 0, 0, 0,
                           target.width, target.height);
  return true;
}

bool StretchFrameNearest(const FrameView& source, const FrameTarget& target) {
  NearestStretcher stretcher;
  return stretcher.Draw(source, target);
}

}  // namespace platform
