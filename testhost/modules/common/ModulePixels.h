// Pixel work shared by the test engine modules (8-bit BGRA images).
#pragma once
#include <cstddef>
#include <cstdint>
#include "kel/KelEngineParams.h"

namespace KelTestModule {

// Calls f(pixel, x, y) for every pixel of width x height pixels, rows stride apart.
template <typename F>
void ForEachPixel(uint8_t* pixels, uint32_t width, uint32_t height, size_t stride, F f) {
  if (pixels == nullptr) return;
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) f(pixels + size_t{y} * stride + size_t{x} * 4, x, y);
}

template <typename F>
void ForEachPixel(const EffectImage& image, F f) {
  ForEachPixel(image.pData, image.nWidth, image.nHeight, image.nStride, f);
}

inline void InvertBgr(const EffectImage& image) {
  ForEachPixel(image, [](uint8_t* p, uint32_t, uint32_t) {
    for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>(255 - p[c]);
  });
}

// v + d held to 0..255.
inline uint8_t AddClamped(uint8_t v, int64_t d) {
  const int64_t r = int64_t{v} + (d > 1000 ? 1000 : (d < -1000 ? -1000 : d));
  return static_cast<uint8_t>(r < 0 ? 0 : (r > 255 ? 255 : r));
}

// trunc(f x 100) held to -1000..1000 (NaN gives 0).
inline int64_t Hundredths(float f) {
  const double v = static_cast<double>(f) * 100.0;
  if (!(v == v)) return 0;
  return v > 1000.0 ? 1000 : (v < -1000.0 ? -1000 : static_cast<int64_t>(v));
}

}  // namespace KelTestModule
