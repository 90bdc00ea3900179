// Image files written by the library's own encoders, for the tests that read
// them back.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/Imaging.h"
#include "platform/Text.h"
#include "runtime/DebugImage.h"

namespace kel_test {

// A BGRA image, pixel (x, y) from fill(x, y, channel).
inline std::vector<uint8_t> MakeBgra(uint32_t width, uint32_t height,
                                     const std::function<uint8_t(uint32_t, uint32_t, uint32_t)>& fill) {
  std::vector<uint8_t> pixels(size_t{width} * height * 4);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x)
      for (uint32_t c = 0; c < 4; ++c) pixels[(size_t{y} * width + x) * 4 + c] = fill(x, y, c);
  return pixels;
}

// Writes pixels (rows packed, in the given format) with the encoder of the MIME type.
inline void WriteImage(const std::filesystem::path& path, const char* mime, uint32_t width, uint32_t height,
                       std::vector<uint8_t> pixels, PixelFormat format = PixelFormat32bppARGB) {
  const UINT bpp = format == PixelFormat8bppIndexed ? 1 : (format == PixelFormat24bppRGB ? 3 : 4);
  GpBitmap* bitmap = nullptr;
  ASSERT_EQ(GdipCreateBitmapFromScan0(static_cast<INT>(width), static_cast<INT>(height), static_cast<INT>(width * bpp),
                                      format, pixels.data(), &bitmap),
            GpOk);
  CLSID clsid{};
  const std::u16string wideMime = Utf8ToWide(mime);
  ASSERT_GE(GetEncoderClsid(wideMime.c_str(), &clsid), 0) << mime;
  const std::u16string widePath = Utf8ToWide(path.string());
  const GpStatus st = GdipSaveImageToFile(bitmap, widePath.c_str(), &clsid, nullptr);
  GdipDisposeImage(bitmap);
  ASSERT_EQ(st, GpOk) << path;
}

// A PNG of one colour (B, G, R, A).
inline void WriteSolidPng(const std::filesystem::path& path, uint32_t width, uint32_t height, const uint8_t (&bgra)[4]) {
  WriteImage(path, "image/png", width, height,
             MakeBgra(width, height, [&](uint32_t, uint32_t, uint32_t c) { return bgra[c]; }));
}

}  // namespace kel_test
