// Locked pixel access: the bitmap's own rows in its own format, converted
// copies otherwise (written back for write locks), one lock at a time.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/Imaging.h"

namespace {

struct Bitmap {
  // The bitmap is created over these bytes, and tests compare them directly with what a lock
  // returns. The destructor body disposes of the bitmap before this member is freed.
  std::vector<uint8_t> pixels;
  GpBitmap* bitmap = nullptr;
  Bitmap(INT w, INT h, INT stride, PixelFormat format) : pixels(static_cast<size_t>(stride) * h) {
    // Since 7 is odd, any 256 consecutive bytes have different values, so a read from a slightly
    // wrong offset gives a wrong value. Byte 36 is 253 and byte 37 wraps round to 4.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 7 + 1);
    EXPECT_EQ(GdipCreateBitmapFromScan0(w, h, stride, format, pixels.data(), &bitmap), GpOk);
  }
  ~Bitmap() { GdipDisposeImage(bitmap); }
};

TEST(LockBits, TheBitmapsOwnFormatGivesItsRows) {
  // Five pixels take 20 bytes, so the stride of 24 leaves 4 bytes of padding in each row.
  Bitmap b(5, 4, 24, PixelFormat32bppARGB);
  const GpRect rect{1, 2, 3, 2};
  BitmapData data{};
  ASSERT_EQ(GdipBitmapLockBits(b.bitmap, &rect, ImageLockModeRead | ImageLockModeWrite, PixelFormat32bppARGB, &data),
            GpOk);
  EXPECT_EQ(data.Width, 3u);
  EXPECT_EQ(data.Height, 2u);
  // The stride is that of the whole bitmap, not the 12 bytes of the locked width; callers must
  // step rows by Stride.
  EXPECT_EQ(data.Stride, 24);
  EXPECT_EQ(data.PixelFormat, PixelFormat32bppARGB);
  // The pointer goes straight into the bitmap's memory at the corner of the rectangle: 2 rows of
  // 24 bytes plus 1 pixel of 4 gives offset 52.
  EXPECT_EQ(data.Scan0, b.pixels.data() + 2 * 24 + 1 * 4);
  EXPECT_EQ(GdipBitmapUnlockBits(b.bitmap, &data), GpOk);
}

TEST(LockBits, OtherFormatsAreConvertedCopies) {
  // 24-bit to 32-bit ARGB: opaque; the copy's rows are packed to 4 bytes.
  Bitmap rgb(3, 2, 12, PixelFormat24bppRGB);
  BitmapData data{};
  ASSERT_EQ(GdipBitmapLockBits(rgb.bitmap, nullptr, ImageLockModeRead, PixelFormat32bppARGB, &data), GpOk);
  // Three pixels of 4 bytes make 12, which happens to equal the source stride, so the pointer
  // check on the next line is what shows that this is a copy.
  EXPECT_EQ(data.Stride, 12);
  EXPECT_NE(data.Scan0, rgb.pixels.data());
  // Source and copy share a row step of 12 but not a pixel step: blue, green and red move from x *
  // 3 to x * 4, and alpha is filled in with 255.
  const auto* p = static_cast<const uint8_t*>(data.Scan0);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x)
      for (int c = 0; c < 4; ++c)
        EXPECT_EQ(p[y * 12 + x * 4 + c], c == 3 ? 255 : rgb.pixels[y * 12 + x * 3 + c]) << x << "," << y;
  EXPECT_EQ(GdipBitmapUnlockBits(rgb.bitmap, &data), GpOk);

  // Indexed through the palette (the default grey ramp).
  Bitmap grey(2, 1, 4, PixelFormat8bppIndexed);
  ASSERT_EQ(GdipBitmapLockBits(grey.bitmap, nullptr, ImageLockModeRead, PixelFormat32bppARGB, &data), GpOk);
  p = static_cast<const uint8_t*>(data.Scan0);
  // Each index is used as its own grey level: the default ramp maps index i to blue, green and red
  // i, with alpha 255.
  EXPECT_EQ(std::vector<uint8_t>(p, p + 8),
            (std::vector<uint8_t>{grey.pixels[0], grey.pixels[0], grey.pixels[0], 255, grey.pixels[1], grey.pixels[1],
                                  grey.pixels[1], 255}));
  EXPECT_EQ(GdipBitmapUnlockBits(grey.bitmap, &data), GpOk);

  // A write lock writes back at unlock; a read lock does not.
  Bitmap target(2, 2, 8, PixelFormat24bppRGB);
  // A snapshot to compare with, taken before the first lock.
  const std::vector<uint8_t> before = target.pixels;
  const GpRect one{1, 1, 1, 1};
  ASSERT_EQ(GdipBitmapLockBits(target.bitmap, &one, ImageLockModeRead, PixelFormat32bppARGB, &data), GpOk);
  // The write goes into the converted copy of a read lock, so it has to vanish at unlock.
  std::memset(data.Scan0, 0x42, 4);
  ASSERT_EQ(GdipBitmapUnlockBits(target.bitmap, &data), GpOk);
  EXPECT_EQ(target.pixels, before);
  ASSERT_EQ(GdipBitmapLockBits(target.bitmap, &one, ImageLockModeWrite, PixelFormat32bppARGB, &data), GpOk);
  std::memset(data.Scan0, 0x42, 4);
  ASSERT_EQ(GdipBitmapUnlockBits(target.bitmap, &data), GpOk);
  std::vector<uint8_t> expected = before;
  // Pixel (1, 1) starts at one row of 8 plus one pixel of 3, byte 11. Three bytes change, not
  // four: the 24-bit target has no room for the alpha byte.
  std::memset(&expected[8 + 3], 0x42, 3);
  EXPECT_EQ(target.pixels, expected);
}

TEST(LockBits, RefusedLocks) {
  Bitmap b(4, 4, 16, PixelFormat32bppRGB);
  BitmapData data{};
  // Columns 2 to 4 are asked for, but the last one is 3. A rectangle that sticks out is refused,
  // not clipped.
  const GpRect outside{2, 2, 3, 1};
  const GpRect empty{0, 0, 0, 1};
  const GpRect negative{-1, 0, 1, 1};
  EXPECT_EQ(GdipBitmapLockBits(b.bitmap, &outside, ImageLockModeRead, PixelFormat32bppARGB, &data), GpInvalidParameter);
  EXPECT_EQ(GdipBitmapLockBits(b.bitmap, &empty, ImageLockModeRead, PixelFormat32bppARGB, &data), GpInvalidParameter);
  EXPECT_EQ(GdipBitmapLockBits(b.bitmap, &negative, ImageLockModeRead, PixelFormat32bppARGB, &data),
            GpInvalidParameter);
  // A mode must ask for reading or writing, so 0 is refused, and so is the value 8 below.
  EXPECT_EQ(GdipBitmapLockBits(b.bitmap, nullptr, 0, PixelFormat32bppARGB, &data), GpInvalidParameter);
  EXPECT_EQ(GdipBitmapLockBits(b.bitmap, nullptr, 8, PixelFormat32bppARGB, &data), GpInvalidParameter);
  EXPECT_EQ(GdipBitmapLockBits(b.bitmap, nullptr, ImageLockModeRead, PixelFormat8bppIndexed, &data),
            GpInvalidParameter);  // nothing converts to palette indices
  EXPECT_EQ(GdipBitmapLockBits(b.bitmap, nullptr, ImageLockModeRead, 0x12345, &data), GpInvalidParameter);
  EXPECT_EQ(GdipBitmapLockBits(nullptr, nullptr, ImageLockModeRead, PixelFormat32bppARGB, &data), GpInvalidParameter);
  // The refused calls above must not leave the bitmap locked, so there is nothing to unlock yet.
  EXPECT_EQ(GdipBitmapUnlockBits(b.bitmap, &data), GpWrongState);
  ASSERT_EQ(GdipBitmapLockBits(b.bitmap, nullptr, ImageLockModeRead, PixelFormat32bppARGB, &data), GpOk);
  BitmapData second{};
  // A second lock is refused even when both are for reading. The first stays valid and is released
  // with its own BitmapData.
  EXPECT_EQ(GdipBitmapLockBits(b.bitmap, nullptr, ImageLockModeRead, PixelFormat32bppARGB, &second), GpWrongState);
  EXPECT_EQ(GdipBitmapUnlockBits(b.bitmap, &data), GpOk);
  // Writing into an indexed bitmap from another format is refused.
  Bitmap grey(2, 2, 4, PixelFormat8bppIndexed);
  // Reading this format as ARGB works through the palette, but the way back would need a palette
  // index for each colour, so the lock is refused at once and not at unlock.
  EXPECT_EQ(GdipBitmapLockBits(grey.bitmap, nullptr, ImageLockModeWrite, PixelFormat32bppARGB, &data),
            GpInvalidParameter);
}

}  // namespace
