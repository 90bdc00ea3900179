// Imaging layer: rotation and flipping of a bitmap.
#include <new>

#include "platform/ImagingInternal.h"

// Builds the turned and mirrored bitmap in a new buffer by looking up the source pixel for each
// output pixel, then swaps that buffer into the image. Until the swap the image is untouched, so
// every error return leaves it intact.
GpStatus GdipImageRotateFlip(GpImage* image, RotateFlipType type) {
  if (!image || !image->scan0) return GpInvalidParameter;
  if (type < RotateNoneFlipNone || type > Rotate270FlipX) return GpInvalidParameter;
  // Success replaces the pixel memory, which a holder of the lock may still be using.
  if (image->locked) return GpWrongState;
  if (type == RotateNoneFlipNone) return GpOk;

  const int quarter = type & 3;  // clockwise quarter turns
  const bool flipX = (type & 4) != 0;
  const int64_t w = image->width;
  const int64_t h = image->height;
  const int64_t outW = quarter & 1 ? h : w;
  const int64_t outH = quarter & 1 ? w : h;
  const int bpp = BytesPerPixel(image->format);
  // Rows are padded to 4 bytes: 5 pixels of 3 bytes take 16, not 15.
  const int64_t outStride = (outW * bpp + 3) & ~int64_t{3};
  if (outStride > 0x7FFFFFFF) return GpValueOverflow;
  std::vector<BYTE> out;
  try {
    out.assign(static_cast<size_t>(outStride) * static_cast<size_t>(outH), 0);
  } catch (const std::bad_alloc&) {
    return GpOutOfMemory;
  }
  for (int64_t y = 0; y < outH; ++y) {
    BYTE* row = out.data() + y * outStride;
    for (int64_t x = 0; x < outW; ++x) {
      // The mirror applies after the turn, so it reverses output columns.
      const int64_t rx = flipX ? outW - 1 - x : x;  // the pixel of the turned image
      int64_t sx = rx, sy = y;
      switch (quarter) {
        // With h = 2, output (0, 0) reads source (0, 1): the bottom left corner moves to the top
        // left.
        case 1: sx = y, sy = h - 1 - rx; break;
        case 2: sx = w - 1 - rx, sy = h - 1 - y; break;
        case 3: sx = w - 1 - y, sy = rx; break;
        default: break;
      }
      const BYTE* p = image->Row(sy) + sx * bpp;
      for (int b = 0; b < bpp; ++b) row[x * bpp + b] = p[b];
    }
  }
  image->owned.swap(out);
  // Must follow the swap, since the old buffer is released on return.
  image->scan0 = image->owned.data();
  image->stride = static_cast<INT>(outStride);
  image->width = static_cast<INT>(outW);
  image->height = static_cast<INT>(outH);
  return GpOk;
}
