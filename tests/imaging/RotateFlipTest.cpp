// Rotation and flipping of bitmaps: the eight types against typed-in layouts
// in each pixel format, the size swapped by quarter turns, the caller's memory
// left alone, and the refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/Imaging.h"
#include "support/RotateFlipLayouts.h"

namespace {

// Pixel (x, y) of the 2 x 3 source in every byte: its name ('a' to 'f').
std::vector<uint8_t> NamedPixels(int bpp, INT stride) {
  // The 0xEE fill remains in the row padding. It lies outside the range used by the pixels ('a' to
  // 'f' plus at most 3), so padding mistaken for a pixel gives a wrong name.
  std::vector<uint8_t> pixels(static_cast<size_t>(stride) * kel_test::kRotateSourceHeight, 0xEE);
  // Byte b holds the name plus b, so pixel 'a' at 4 bytes is 97, 98, 99, 100. A turn that moves
  // bytes instead of whole pixels, or reverses them, breaks this rising run.
  for (uint32_t y = 0; y < kel_test::kRotateSourceHeight; ++y)
    for (uint32_t x = 0; x < kel_test::kRotateSourceWidth; ++x)
      for (int b = 0; b < bpp; ++b)
        pixels[y * stride + x * bpp + b] =
            static_cast<uint8_t>(kel_test::kRotateSourcePixels[y * kel_test::kRotateSourceWidth + x] + b);
  return pixels;
}

struct Format {
  PixelFormat format;
  int bpp;
};

TEST(RotateFlip, EveryTypeGivesItsLayoutInEveryFormat) {
  for (const Format f : {Format{PixelFormat32bppARGB, 4}, Format{PixelFormat32bppRGB, 4}, Format{PixelFormat24bppRGB, 3},
                         Format{PixelFormat8bppIndexed, 1}}) {
    for (const kel_test::RotateFlipLayout& layout : kel_test::kRotateFlipLayouts) {
      SCOPED_TRACE(testing::Message() << "format " << std::hex << f.format << std::dec << " type " << layout.type);
      const INT stride = 16;  // padded rows over the caller's memory
      std::vector<uint8_t> pixels = NamedPixels(f.bpp, stride);
      // The bitmap is created over the memory of pixels, so a copy is needed to tell later whether
      // the turn wrote there. The vector must also outlive the bitmap.
      const std::vector<uint8_t> before = pixels;
      GpBitmap* bitmap = nullptr;
      ASSERT_EQ(GdipCreateBitmapFromScan0(2, 3, stride, f.format, pixels.data(), &bitmap), GpOk);
      ASSERT_EQ(GdipImageRotateFlip(bitmap, static_cast<RotateFlipType>(layout.type)), GpOk);
      UINT width = 0, height = 0;
      GdipGetImageWidth(bitmap, &width);
      GdipGetImageHeight(bitmap, &height);
      EXPECT_EQ(width, layout.width);
      EXPECT_EQ(height, layout.height);
      PixelFormat format = 0;
      GdipGetImagePixelFormat(bitmap, &format);
      EXPECT_EQ(format, f.format);
      // Locking in the bitmap's own format avoids a conversion, so the bytes read are the stored
      // ones. A null rectangle locks the whole image.
      BitmapData data{};
      ASSERT_EQ(GdipBitmapLockBits(bitmap, nullptr, ImageLockModeRead, f.format, &data), GpOk);
      std::string names;
      for (UINT y = 0; y < data.Height; ++y)
        for (UINT x = 0; x < data.Width; ++x) {
          const auto* p = static_cast<const uint8_t*>(data.Scan0) + y * data.Stride + x * f.bpp;
          // The first byte is the pixel's name. Collected row by row, the names form a string to
          // hold against the typed-in layout, while the loop below checks that the pixel's other
          // bytes came along.
          names += static_cast<char>(p[0]);
          for (int b = 1; b < f.bpp; ++b) EXPECT_EQ(p[b], p[0] + b) << x << "," << y;
        }
      EXPECT_EQ(names, layout.pixels);
      EXPECT_EQ(GdipBitmapUnlockBits(bitmap, &data), GpOk);
      EXPECT_EQ(pixels, before);  // the caller's memory is not written
      GdipDisposeImage(bitmap);
    }
  }
}

// Flipping both axes equals a half turn, so each turn-and-flip pair has a second name:
// Rotate90FlipXY is 90 + 180 = 270 degrees without a flip. Only the enumerators are compared,
// which is why the layout test needs no more than eight types.
TEST(RotateFlip, TheOtherNamesAreTheSameTurns) {
  EXPECT_EQ(RotateNoneFlipY, Rotate180FlipX);
  EXPECT_EQ(Rotate90FlipY, Rotate270FlipX);
  EXPECT_EQ(Rotate180FlipY, RotateNoneFlipX);
  EXPECT_EQ(Rotate270FlipY, Rotate90FlipX);
  EXPECT_EQ(RotateNoneFlipXY, Rotate180FlipNone);
  EXPECT_EQ(Rotate90FlipXY, Rotate270FlipNone);
  EXPECT_EQ(Rotate180FlipXY, RotateNoneFlipNone);
  EXPECT_EQ(Rotate270FlipXY, Rotate90FlipNone);
}

TEST(RotateFlip, BadTypesLockedBitmapsAndNullAreRefusedAndChangeNothing) {
  GpBitmap* bitmap = nullptr;
  // With no memory given, the library allocates the pixels itself, and the stride of 0 is not
  // used.
  ASSERT_EQ(GdipCreateBitmapFromScan0(2, 3, 0, PixelFormat32bppARGB, nullptr, &bitmap), GpOk);
  // The valid types are 0 to 7, so -1 and 8 are the nearest values outside.
  for (int32_t type : {-1, 8, 1000})
    EXPECT_EQ(GdipImageRotateFlip(bitmap, static_cast<RotateFlipType>(type)), GpInvalidParameter) << type;
  BitmapData data{};
  ASSERT_EQ(GdipBitmapLockBits(bitmap, nullptr, ImageLockModeRead, PixelFormat32bppARGB, &data), GpOk);
  // A lock hands out a pointer into pixels laid out for the current size, so a turn has to wait
  // for the unlock. A quarter turn is used because it would swap the size, which the 2 x 3 check
  // below would reveal.
  EXPECT_EQ(GdipImageRotateFlip(bitmap, Rotate90FlipNone), GpWrongState);
  EXPECT_EQ(GdipBitmapUnlockBits(bitmap, &data), GpOk);
  UINT width = 0, height = 0;
  GdipGetImageWidth(bitmap, &width);
  GdipGetImageHeight(bitmap, &height);
  EXPECT_EQ(width, 2u);
  EXPECT_EQ(height, 3u);
  EXPECT_EQ(GdipImageRotateFlip(nullptr, Rotate90FlipNone), GpInvalidParameter);
  GdipDisposeImage(bitmap);
}

TEST(RotateFlip, QuarterTurnsOfWideBitmapsKeepEveryRow) {
  // 5 x 2, bytes unique per pixel; a quarter turn gives 2 x 5 with its rows
  // packed to 4 bytes.
  std::vector<uint8_t> pixels(5 * 2 * 3);
  // The bytes run from 0 to 29, so source pixel (x, y) starts with (y * 5 + x) * 3. After the
  // turn, the pixel at x = 1, y = 0 comes from source column 4, row 1, and has to start with (5 +
  // 4) * 3 = 27.
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i);
  GpBitmap* bitmap = nullptr;
  ASSERT_EQ(GdipCreateBitmapFromScan0(5, 2, 15, PixelFormat24bppRGB, pixels.data(), &bitmap), GpOk);
  ASSERT_EQ(GdipImageRotateFlip(bitmap, Rotate270FlipNone), GpOk);
  BitmapData data{};
  ASSERT_EQ(GdipBitmapLockBits(bitmap, nullptr, ImageLockModeRead, PixelFormat24bppRGB, &data), GpOk);
  EXPECT_EQ(data.Width, 2u);
  EXPECT_EQ(data.Height, 5u);
  // Two pixels of 3 bytes take 6, rounded up to 8. The byte checks below index with this 8
  // directly, so they depend on it.
  EXPECT_EQ(data.Stride, 8);
  // Turned counter-clockwise: row y holds source column 4 - y, top row first.
  for (UINT y = 0; y < 5; ++y)
    for (UINT x = 0; x < 2; ++x)
      EXPECT_EQ(static_cast<const uint8_t*>(data.Scan0)[y * 8 + x * 3], (x * 5 + (4 - y)) * 3) << x << "," << y;
  EXPECT_EQ(GdipBitmapUnlockBits(bitmap, &data), GpOk);
  GdipDisposeImage(bitmap);
}

}  // namespace
