// Image files written by the library's own encoders, for the tests that read
// them back.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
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

// The bytes the layer's encoder of the MIME type writes for the pixels (rows
// packed, in the given format).
inline std::vector<uint8_t> EncodeImage(const char* mime, uint32_t width, uint32_t height, std::vector<uint8_t> pixels,
                                        PixelFormat format = PixelFormat32bppARGB) {
  const UINT bpp = format == PixelFormat8bppIndexed ? 1 : (format == PixelFormat24bppRGB ? 3 : 4);
  GpBitmap* bitmap = nullptr;
  EXPECT_EQ(GdipCreateBitmapFromScan0(static_cast<INT>(width), static_cast<INT>(height), static_cast<INT>(width * bpp),
                                      format, pixels.data(), &bitmap),
            GpOk);
  CLSID clsid{};
  const std::u16string wideMime = Utf8ToWide(mime);
  EXPECT_GE(GetEncoderClsid(wideMime.c_str(), &clsid), 0) << mime;
  IStream* stream = SHCreateMemStream(nullptr, 0);
  EXPECT_EQ(GdipSaveImageToStream(bitmap, stream, &clsid, nullptr), GpOk) << mime;
  GdipDisposeImage(bitmap);
  ULONGLONG size = 0;
  stream->Seek(0, STREAM_SEEK_END, &size);
  stream->Seek(0, STREAM_SEEK_SET, nullptr);
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  ULONG read = 0;
  stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read);
  stream->Release();
  return bytes;
}

// Writes the encoded pixels to a file.
inline void WriteImage(const std::filesystem::path& path, const char* mime, uint32_t width, uint32_t height,
                       std::vector<uint8_t> pixels, PixelFormat format = PixelFormat32bppARGB) {
  const std::vector<uint8_t> bytes = EncodeImage(mime, width, height, std::move(pixels), format);
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << path;
}

// A PNG of one colour (B, G, R, A).
inline void WriteSolidPng(const std::filesystem::path& path, uint32_t width, uint32_t height, const uint8_t (&bgra)[4]) {
  WriteImage(path, "image/png", width, height,
             MakeBgra(width, height, [&](uint32_t, uint32_t, uint32_t c) { return bgra[c]; }));
}

}  // namespace kel_test
