// Pens, lines and arcs of the imaging layer: covered pixels, anti-aliased
// coverage, source-over onto straight and opaque pixels, clipping.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <vector>

#include "platform/Imaging.h"

namespace {

// A bitmap over pixels of one value, with a context and a pen.
struct Canvas {
  // The constructor's initialiser for pixels reads bpp, and members are initialised in the order
  // they are declared, so bpp has to stay above pixels.
  INT width, height, bpp;
  // The bitmap is created over this storage and the checks read drawn bytes straight from it, so
  // the vector must not be resized while the bitmap exists.
  std::vector<uint8_t> pixels;
  GpBitmap* bitmap = nullptr;
  GpGraphics* graphics = nullptr;
  GpPen* pen = nullptr;
  // The byte `fill` goes into each channel, alpha included: 0 means transparent pixels in a 32-bit
  // ARGB canvas and black in a 24-bit one. Rows are packed, with a stride of w * bpp and no
  // padding, and Px relies on that.
  Canvas(INT w, INT h, PixelFormat format, uint8_t fill, ARGB color, REAL penWidth, SmoothingMode mode)
      : width(w), height(h), bpp(format == PixelFormat24bppRGB ? 3 : 4), pixels(static_cast<size_t>(w * h * bpp), fill) {
    EXPECT_EQ(GdipCreateBitmapFromScan0(w, h, w * bpp, format, pixels.data(), &bitmap), GpOk);
    EXPECT_EQ(GdipGetImageGraphicsContext(bitmap, &graphics), GpOk);
    EXPECT_EQ(GdipSetSmoothingMode(graphics, mode), GpOk);
    EXPECT_EQ(GdipCreatePen1(color, penWidth, UnitWorld, &pen), GpOk);
  }
  // Objects go in the reverse order of their creation, so the graphics context is deleted before
  // the bitmap it draws on. The pixel vector is a member and is therefore freed after this body
  // has run.
  ~Canvas() {
    GdipDeletePen(pen);
    GdipDeleteGraphics(graphics);
    GdipDisposeImage(bitmap);
  }
  // Neither coordinate is checked, so callers stay inside the bitmap. In an 8 pixel wide, 4 byte
  // canvas, (3, 1) gives byte (1 * 8 + 3) * 4 = 44.
  const uint8_t* Px(INT x, INT y) const { return &pixels[static_cast<size_t>((y * width + x) * bpp)]; }
  // Copies the bytes in memory order: blue, green, red and, with four bytes per pixel, the fourth
  // byte.
  std::vector<uint8_t> Pixel(INT x, INT y) const { return std::vector<uint8_t>(Px(x, y), Px(x, y) + bpp); }
  // The pixels whose bytes are not all `fill`.
  std::vector<std::pair<INT, INT>> Touched(uint8_t fill) const {
    // The scan runs row by row and left to right, and the result is compared as a sequence, so
    // expected lists must be in that order too.
    std::vector<std::pair<INT, INT>> out;
    for (INT y = 0; y < height; ++y)
      for (INT x = 0; x < width; ++x)
        for (INT c = 0; c < bpp; ++c)
          if (Px(x, y)[c] != fill) {
            // Leaving the channel loop at the first differing byte lists a pixel once, even when
            // several of its channels changed.
            out.emplace_back(x, y);
            break;
          }
    return out;
  }
};

using Pixels = std::vector<std::pair<INT, INT>>;

// The start pixel is covered and the end pixel is not, whichever way the line runs: 1 to 6 covers
// columns 1 to 5, while 4 back to 1 covers 4, 3 and 2. A pen two wide along y = 2 takes rows 2 and
// 3, and a pen of 0.2 still gives whole pixels.
TEST(ImageDraw, AliasedLinesCoverWholePixels) {
  struct Case {
    const char* name;
    REAL width;
    INT x1, y1, x2, y2;
    Pixels covered;
  };
  // A line whose ends meet has no direction and draws nothing even with a pen three wide, yet the
  // call still succeeds. The same holds for a line wholly outside the bitmap.
  const Case cases[] = {
      {"horizontal", 1.0f, 1, 2, 6, 2, {{1, 2}, {2, 2}, {3, 2}, {4, 2}, {5, 2}}},
      {"horizontal, two wide", 2.0f, 1, 2, 3, 2, {{1, 2}, {2, 2}, {1, 3}, {2, 3}}},
      {"vertical", 1.0f, 3, 0, 3, 4, {{3, 0}, {3, 1}, {3, 2}, {3, 3}}},
      {"backwards", 1.0f, 4, 1, 1, 1, {{2, 1}, {3, 1}, {4, 1}}},
      {"thinner than a pixel", 0.2f, 1, 1, 3, 1, {{1, 1}, {2, 1}}},
      {"a point", 3.0f, 2, 2, 2, 2, {}},
      {"across the bitmap", 1.0f, -1000, 4, 1000, 4, {{0, 4}, {1, 4}, {2, 4}, {3, 4}, {4, 4}, {5, 4}, {6, 4}, {7, 4}}},
      {"outside", 1.0f, -50, -50, -10, -10, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs a new canvas, because Touched reports whatever has been drawn since the
    // pixels were filled.
    Canvas canvas(8, 6, PixelFormat32bppARGB, 0, 0xFF102030, c.width, SmoothingModeNone);
    EXPECT_EQ(GdipDrawLineI(canvas.graphics, canvas.pen, c.x1, c.y1, c.x2, c.y2), GpOk);
    EXPECT_EQ(canvas.Touched(0), c.covered);
    // The colour 0xFF102030 lies in memory with its lowest byte first, so blue 0x30 comes first
    // and alpha 0xFF last.
    for (const auto& [x, y] : c.covered) EXPECT_EQ(canvas.Pixel(x, y), (std::vector<uint8_t>{0x30, 0x20, 0x10, 0xFF}));
  }
}

TEST(ImageDraw, AntiAliasedCoverageScalesThePensAlpha) {
  // One pixel wide along y = 2 on opaque black: whole pixels inside, half
  // pixels at the flat ends (255 x 0.5 = 127.5, rounded to 128).
  Canvas canvas(8, 5, PixelFormat24bppRGB, 0, 0xFFFF0000, 1.0f, SmoothingModeAntiAlias);
  EXPECT_EQ(GdipDrawLineI(canvas.graphics, canvas.pen, 1, 2, 6, 2), GpOk);
  // Pixel centres lie on whole coordinates, so pixel 1 spans 0.5 to 1.5 and a line starting at x =
  // 1 covers its right half. Pixel 6 is half covered in the same way at the other end.
  const uint8_t row[8] = {0, 128, 255, 255, 255, 255, 128, 0};
  for (INT x = 0; x < 8; ++x) EXPECT_EQ(canvas.Pixel(x, 2), (std::vector<uint8_t>{0, 0, row[x]})) << x;
  // Six is columns 1 to 6 of row 2. The pen spans y from 1.5 to 2.5, exactly that row, so rows 1
  // and 3 must stay black.
  EXPECT_EQ(canvas.Touched(0).size(), 6u);
}

TEST(ImageDraw, SourceOverOntoStraightAndOpaquePixels) {
  // Pen alpha 0x80 over a transparent pixel: alpha 128 and the pen's own red;
  // a second pass: alpha 0.502 + 0.502 x 0.498 = 0.752 (192).
  Canvas straight(3, 3, PixelFormat32bppARGB, 0, 0x80FF0000, 1.0f, SmoothingModeNone);
  EXPECT_EQ(GdipDrawLineI(straight.graphics, straight.pen, 0, 1, 3, 1), GpOk);
  // The colour is stored unmultiplied: red stays 255 and the weakness of the pen shows in the
  // alpha byte alone. Premultiplied storage would give 128 in both.
  EXPECT_EQ(straight.Pixel(1, 1), (std::vector<uint8_t>{0, 0, 255, 128}));
  EXPECT_EQ(GdipDrawLineI(straight.graphics, straight.pen, 0, 1, 3, 1), GpOk);
  // In bytes: 128 + 128 x 127 / 255 = 191.75, rounded to 192. Red over red leaves the colour at
  // 255.
  EXPECT_EQ(straight.Pixel(1, 1), (std::vector<uint8_t>{0, 0, 255, 192}));
  // Over opaque black: 255 x 128 / 255.
  Canvas opaque(3, 3, PixelFormat32bppRGB, 0, 0x80FF0000, 1.0f, SmoothingModeNone);
  EXPECT_EQ(GdipDrawLineI(opaque.graphics, opaque.pen, 0, 1, 3, 1), GpOk);
  EXPECT_EQ(opaque.Pixel(1, 1), (std::vector<uint8_t>{0, 0, 128, 0}));  // the fourth byte is not alpha here
}

TEST(ImageDraw, ArcsRunClockwiseFromTheirStartAngle) {
  struct Case {
    const char* name;
    // A positive sweep runs clockwise on screen, since y grows downwards: 90 degrees points at the
    // bottom of the circle, (20, 30). A negative sweep runs the other way, and 360 degrees or more
    // gives the whole circle wherever it starts.
    REAL start, sweep;
    // Sample points near the top and bottom sit one column beside x = 20. A quarter arc ends
    // exactly on that column, so (21, 30) is clearly inside the sweep from 0 to 90 where (20, 30)
    // would lie on its end.
    Pixels on, off;
  };
  // The circle of radius 10 around (20, 20); y grows downwards.
  const Case cases[] = {
      {"whole circle", 0.0f, 360.0f, {{30, 20}, {21, 30}, {10, 20}, {21, 10}}, {{20, 20}, {25, 20}}},
      {"beyond 360 degrees", 45.0f, 720.0f, {{30, 20}, {21, 30}, {10, 20}, {21, 10}}, {{20, 20}}},
      {"first quarter", 0.0f, 90.0f, {{30, 20}, {21, 30}}, {{10, 20}, {21, 10}}},
      {"backwards quarter", 0.0f, -90.0f, {{30, 20}, {21, 10}}, {{10, 20}, {21, 30}}},
      {"from 180 over 90", 180.0f, 90.0f, {{10, 20}, {19, 10}}, {{30, 20}, {21, 30}}},
      {"no sweep", 0.0f, 0.0f, {}, {{30, 20}, {21, 30}, {10, 20}, {21, 10}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Canvas canvas(40, 40, PixelFormat32bppARGB, 0, 0xFF00FF00, 1.0f, SmoothingModeNone);
    // The box is given as left, top, width and height, so 10, 10, 20, 20 has its centre at (20,
    // 20) and a radius of 10.
    EXPECT_EQ(GdipDrawArcI(canvas.graphics, canvas.pen, 10, 10, 20, 20, c.start, c.sweep), GpOk);
    // Index 1 is the green byte, the one colour channel this pen sets.
    for (const auto& [x, y] : c.on) EXPECT_EQ(canvas.Pixel(x, y)[1], 0xFF) << x << "," << y;
    for (const auto& [x, y] : c.off) EXPECT_EQ(canvas.Pixel(x, y)[1], 0) << x << "," << y;
    // Nothing beyond the circle's ring.
    for (const auto& [x, y] : canvas.Touched(0)) {
      // Pixel coordinates are used as they are, without adding a half, because pixel centres lie
      // on whole coordinates here. The tolerance of 1 allows for half the pen's width and the
      // rounding to whole pixels.
      const double r = std::hypot(x - 20.0, y - 20.0);
      EXPECT_NEAR(r, 10.0, 1.0) << x << "," << y;
    }
  }
}

TEST(ImageDraw, RefusedArgumentsAndHugeFigures) {
  Canvas canvas(16, 16, PixelFormat32bppARGB, 0, 0xFFFFFFFF, 2.0f, SmoothingModeAntiAlias);
  // A box with no width is refused, as is a negative height; angles must be finite numbers.
  EXPECT_EQ(GdipDrawArcI(canvas.graphics, canvas.pen, 0, 0, 0, 10, 0.0f, 90.0f), GpInvalidParameter);
  EXPECT_EQ(GdipDrawArcI(canvas.graphics, canvas.pen, 0, 0, 10, -1, 0.0f, 90.0f), GpInvalidParameter);
  EXPECT_EQ(GdipDrawArcI(canvas.graphics, canvas.pen, 0, 0, 10, 10, NAN, 90.0f), GpInvalidParameter);
  EXPECT_EQ(GdipDrawArcI(canvas.graphics, canvas.pen, 0, 0, 10, 10, 0.0f, INFINITY), GpInvalidParameter);
  EXPECT_EQ(GdipDrawArcI(canvas.graphics, nullptr, 0, 0, 10, 10, 0.0f, 90.0f), GpInvalidParameter);
  EXPECT_EQ(GdipDrawLineI(nullptr, canvas.pen, 0, 0, 1, 1), GpInvalidParameter);
  // The pointer starts as a non-null dummy so that the first null check below can fail: it proves
  // that a refused creation writes null to the output. The dummy is never dereferenced here.
  GpPen* pen = reinterpret_cast<GpPen*>(1);
  for (REAL width : {0.0f, -1.0f, NAN, INFINITY}) {
    EXPECT_EQ(GdipCreatePen1(0xFF000000, width, UnitWorld, &pen), GpInvalidParameter);
    EXPECT_EQ(pen, nullptr);
  }
  EXPECT_EQ(GdipCreatePen1(0xFF000000, 1.0f, static_cast<GpUnit>(5), &pen), GpInvalidParameter);
  EXPECT_EQ(GdipDeletePen(nullptr), GpInvalidParameter);
  // This has to come before the huge figures: it shows that the refused calls above left the
  // pixels alone.
  EXPECT_TRUE(canvas.Touched(0).empty());
  // Figures far larger than the bitmap draw only their part inside it.
  EXPECT_EQ(GdipDrawLineI(canvas.graphics, canvas.pen, INT_MIN, INT_MIN, INT_MAX, INT_MAX), GpOk);
  // The box runs from INT_MIN to INT_MIN + INT_MAX = -1, so this circle ends left of and above the
  // bitmap. The line before it spans 2^32 - 1 in each direction, more than an INT holds.
  EXPECT_EQ(GdipDrawArcI(canvas.graphics, canvas.pen, INT_MIN, INT_MIN, INT_MAX, INT_MAX, 0.0f, 360.0f), GpOk);
  // This circle has its centre at x = 0 and its top at (0, 8), so the arc, starting at -90
  // degrees, begins inside the bitmap and leaves it almost flat.
  EXPECT_EQ(GdipDrawArcI(canvas.graphics, canvas.pen, -1000000000, 8, 2000000000, 2000000000, -90.0f, 180.0f), GpOk);
  EXPECT_FALSE(canvas.Touched(0).empty());  // the diagonal
}

}  // namespace
