/*
 * Checks which bitmaps can be drawn on and how a drawing context keeps its smoothing mode. A
 * bitmap is made over a pixel buffer, a context is requested from it, and where one is granted the
 * mode is read, changed and read again before the context is deleted ahead of its bitmap. Bad
 * arguments must give an error status.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/Imaging.h"

namespace {

struct ContextCase {
  PixelFormat format;
  GpStatus expected;
};

TEST(GraphicsContext, OnlyDirectColourBitmapsTakeAContext) {
  const ContextCase cases[] = {
      {PixelFormat24bppRGB, GpOk},
      {PixelFormat32bppRGB, GpOk},
      {PixelFormat32bppARGB, GpOk},
      {PixelFormat8bppIndexed, GpInvalidParameter},
  };
  for (const ContextCase& c : cases) {
    // 48 bytes serve every format here: a 12-byte stride fits three 32-bit pixels exactly.
    std::vector<BYTE> pixels(4 * 3 * 4);
    GpBitmap* bitmap = nullptr;
    ASSERT_EQ(GdipCreateBitmapFromScan0(3, 4, 12, c.format, pixels.data(), &bitmap), GpOk);
    // A marker that is not null shows that a refusal resets the pointer.
    GpGraphics* g = reinterpret_cast<GpGraphics*>(1);
    EXPECT_EQ(GdipGetImageGraphicsContext(bitmap, &g), c.expected) << std::hex << c.format;
    if (c.expected == GpOk) {
      SmoothingMode mode = SmoothingModeAntiAlias;
      ASSERT_NE(g, nullptr);
      EXPECT_EQ(GdipGetSmoothingMode(g, &mode), GpOk);
      EXPECT_EQ(mode, SmoothingModeNone);
      EXPECT_EQ(GdipSetSmoothingMode(g, SmoothingModeAntiAlias), GpOk);
      EXPECT_EQ(GdipGetSmoothingMode(g, &mode), GpOk);
      EXPECT_EQ(mode, SmoothingModeAntiAlias);
      EXPECT_EQ(GdipSetSmoothingMode(g, static_cast<SmoothingMode>(9)), GpInvalidParameter);
      EXPECT_EQ(GdipDeleteGraphics(g), GpOk);
    } else {
      EXPECT_EQ(g, nullptr);
    }
    GdipDisposeImage(bitmap);
  }
}

TEST(GraphicsContext, NullArgumentsAreRefused) {
  GpGraphics* g = nullptr;
  EXPECT_EQ(GdipGetImageGraphicsContext(nullptr, &g), GpInvalidParameter);
  EXPECT_EQ(g, nullptr);
  EXPECT_EQ(GdipDeleteGraphics(nullptr), GpInvalidParameter);
  EXPECT_EQ(GdipSetSmoothingMode(nullptr, SmoothingModeNone), GpInvalidParameter);
  EXPECT_EQ(GdipGetSmoothingMode(nullptr, nullptr), GpInvalidParameter);
}

}  // namespace
