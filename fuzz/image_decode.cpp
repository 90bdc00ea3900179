// The imaging layer's decoders on any bytes: either an error status and no
// bitmap, or a 32-bit ARGB bitmap within the size limits whose every pixel
// reads through a lock. The seed corpus (fuzz/corpus/image_decode) holds small
// images written by the layer's own encoders: PNG, JPEG, BMP, TIFF and GIF of
// colour, grey and alpha pictures.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/Imaging.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  GpBitmap* bitmap = reinterpret_cast<GpBitmap*>(1);
  const GpStatus st = KelPlatform::DecodeImageBytes(data, size, &bitmap);
  if (st != GpOk) {
    if (bitmap != nullptr) std::abort();
    return 0;
  }
  UINT width = 0, height = 0;
  PixelFormat format = 0;
  GdipGetImageWidth(bitmap, &width);
  GdipGetImageHeight(bitmap, &height);
  GdipGetImagePixelFormat(bitmap, &format);
  if (width == 0 || height == 0 || width > static_cast<UINT>(kMaxDecodeSide) ||
      height > static_cast<UINT>(kMaxDecodeSide) || int64_t{width} * height > kMaxDecodePixels ||
      format != PixelFormat32bppARGB)
    std::abort();
  BitmapData locked{};
  if (GdipBitmapLockBits(bitmap, nullptr, ImageLockModeRead, PixelFormat32bppARGB, &locked) != GpOk) std::abort();
  // Every byte is read, so the sanitizers see an image smaller than its size.
  volatile uint32_t sum = 0;
  for (UINT y = 0; y < height; ++y) {
    const auto* row = static_cast<const uint8_t*>(locked.Scan0) + static_cast<int64_t>(y) * locked.Stride;
    for (UINT b = 0; b < width * 4; ++b) sum = sum + row[b];
  }
  GdipBitmapUnlockBits(bitmap, &locked);
  GdipDisposeImage(bitmap);
  return 0;
}
