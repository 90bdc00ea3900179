// Imaging layer: locked access to a bitmap's pixels, in its own format or as a
// converted copy.
#include <cstring>
#include <new>

#include "platform/ImagingInternal.h"

namespace {

// One pixel as ARGB (indexed pixels through the palette).
uint32_t ReadArgb(PixelFormat format, const uint32_t* palette, const BYTE* p) {
  switch (format) {
    case PixelFormat8bppIndexed:
      return palette[p[0]];
    case PixelFormat32bppARGB:
      // Bytes lie blue, green, red, alpha in memory, so 10 20 30 FF (hex) reads as 0xFF302010.
      return p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
    default:  // 24-bit and 32-bit RGB: opaque
      return 0xFF000000u | p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16);
  }
}

// Writes at least three bytes, so the one-byte indexed format must not get here;
// GdipBitmapLockBits refuses the locks that would lead to it. Alpha is dropped, not blended, for
// formats without it.
void WriteArgb(PixelFormat format, BYTE* p, uint32_t argb) {
  p[0] = static_cast<BYTE>(argb);
  p[1] = static_cast<BYTE>(argb >> 8);
  p[2] = static_cast<BYTE>(argb >> 16);
  if (format == PixelFormat32bppARGB) p[3] = static_cast<BYTE>(argb >> 24);
  if (format == PixelFormat32bppRGB) p[3] = 0xFF;
}

// Copies the locked rectangle between the bitmap and the copy.
void Convert(GpImage& img, bool toCopy) {
  const GpRect& r = img.lockRect;
  const int bppImage = BytesPerPixel(img.format);
  const int bppCopy = BytesPerPixel(img.lockFormat);
  // Rows are padded to a multiple of 4 bytes: 3 pixels of 3 bytes take 9, rounded up to 12. This
  // must match the stride that GdipBitmapLockBits reports.
  const size_t copyStride = (static_cast<size_t>(r.Width) * bppCopy + 3) & ~size_t{3};
  for (int64_t y = 0; y < r.Height; ++y) {
    BYTE* row = img.Row(r.Y + y) + static_cast<int64_t>(r.X) * bppImage;
    BYTE* copy = img.lockCopy.data() + static_cast<size_t>(y) * copyStride;
    for (int64_t x = 0; x < r.Width; ++x) {
      BYTE* p = row + x * bppImage;
      BYTE* q = copy + x * bppCopy;
      if (toCopy)
        WriteArgb(img.lockFormat, q, ReadArgb(img.format, img.palette, p));
      else
        WriteArgb(img.format, p, ReadArgb(img.lockFormat, img.palette, q));
    }
  }
}

}  // namespace

GpStatus GdipBitmapLockBits(GpBitmap* bitmap, const GpRect* rect, UINT flags, PixelFormat format,
                            BitmapData* lockedData) {
  if (!bitmap || !lockedData || !bitmap->scan0) return GpInvalidParameter;
  // The lock state lives in the bitmap itself, so it can hold one lock at a time.
  if (bitmap->locked) return GpWrongState;
  const GpRect r = rect ? *rect : GpRect{0, 0, bitmap->width, bitmap->height};
  // The sums are 64-bit so that a large X or Y plus the size cannot overflow and pass the check.
  if (r.X < 0 || r.Y < 0 || r.Width <= 0 || r.Height <= 0 || int64_t{r.X} + r.Width > bitmap->width ||
      int64_t{r.Y} + r.Height > bitmap->height)
    return GpInvalidParameter;
  if ((flags & (ImageLockModeRead | ImageLockModeWrite)) == 0 ||
      (flags & ~(ImageLockModeRead | ImageLockModeWrite)) != 0)
    return GpInvalidParameter;
  const int bpp = BytesPerPixel(format);
  if (bpp == 0) return GpInvalidParameter;
  const bool direct = format == bitmap->format;
  // Nothing converts into palette indices.
  if (!direct && (format == PixelFormat8bppIndexed ||
                  (bitmap->format == PixelFormat8bppIndexed && (flags & ImageLockModeWrite))))
    return GpInvalidParameter;
  // Convert reads these fields, so they are set before it runs. They count as a lock only once the
  // locked flag is set at the end, so running out of memory leaves the bitmap unlocked.
  bitmap->lockRect = r;
  bitmap->lockFlags = flags;
  bitmap->lockFormat = format;
  lockedData->Width = static_cast<UINT>(r.Width);
  lockedData->Height = static_cast<UINT>(r.Height);
  lockedData->PixelFormat = format;
  lockedData->Reserved = 0;
  if (direct) {
    lockedData->Stride = bitmap->stride;
    // Points into the bitmap's own rows, hence the bitmap's stride; writes take effect at once.
    lockedData->Scan0 = bitmap->Row(r.Y) + static_cast<int64_t>(r.X) * bpp;
  } else {
    const size_t stride = (static_cast<size_t>(r.Width) * bpp + 3) & ~size_t{3};
    try {
      // Without the read flag the caller sees zeros here, and unlocking writes back the whole
      // rectangle, including pixels left untouched.
      bitmap->lockCopy.assign(stride * static_cast<size_t>(r.Height), 0);
    } catch (const std::bad_alloc&) {
      return GpOutOfMemory;
    }
    if (flags & ImageLockModeRead) Convert(*bitmap, true);
    lockedData->Stride = static_cast<INT>(stride);
    lockedData->Scan0 = bitmap->lockCopy.data();
  }
  bitmap->locked = true;
  return GpOk;
}

GpStatus GdipBitmapUnlockBits(GpBitmap* bitmap, BitmapData* lockedData) {
  if (!bitmap || !lockedData) return GpInvalidParameter;
  if (!bitmap->locked) return GpWrongState;
  // An empty copy marks a direct lock, with nothing to write back. A converted lock has at least
  // one pixel, so its copy is not empty.
  if (!bitmap->lockCopy.empty() && (bitmap->lockFlags & ImageLockModeWrite)) Convert(*bitmap, false);
  bitmap->locked = false;
  // Must be emptied, or a later direct lock for writing would have this old copy written over its
  // pixels.
  bitmap->lockCopy.clear();
  bitmap->lockCopy.shrink_to_fit();
  return GpOk;
}
