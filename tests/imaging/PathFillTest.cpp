/*
 * Polygons and curves are turned into pixels here in three stages, each checked on its own: spans
 * per row from the scan converter, lines from flattened Bezier curves, and colours in a bitmap.
 * The span tests call FillPathSpans with a callback and a context pointer and compare the rows it
 * collects. The path and bitmap tests use the flat Gdip calls, where each object created must be
 * deleted by the test. Bitmap results are read from the memory the bitmap was created over. A
 * pixel belongs to a fill when its centre, at half coordinates, lies inside.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "platform/Imaging.h"

namespace {

using KelPlatform::PathPointD;
using Spans = std::vector<std::vector<INT>>;  // per row: x0, x1, x0, x1, ...

struct Figure {
  // The edge from the last point back to the first is implied; the first point is not repeated.
  std::vector<PathPointD> points;  // a closed polygon
};

// Rows of a fill of polygons through the scan converter.
GpStatus FillRows(const std::vector<Figure>& figures, INT w, INT h, Spans* rows) {
  // The figures are joined into one point list with a type per point, the form FillPathSpans
  // takes, so that overlapping figures are filled together.
  std::vector<PathPointD> pts;
  std::vector<BYTE> types;
  for (const Figure& f : figures)
    for (size_t i = 0; i < f.points.size(); ++i) {
      pts.push_back(f.points[i]);
      // A start type begins a new figure, which keeps one polygon from being joined to the next.
      // No close flag is set, so the fill itself has to close each figure.
      types.push_back(i == 0 ? PathPointTypeStart : PathPointTypeLine);
    }
  // The callback compares y with the number of rows collected, so rows left from an earlier call
  // would make it stop at once.
  rows->clear();
  return KelPlatform::FillPathSpans(
      pts.data(), types.data(), pts.size(), w, h,
      [](void* ctx, INT y, const INT* spans, INT count) {
        // The callback captures nothing and receives its target through the context pointer, here
        // the caller's rows.
        auto* out = static_cast<Spans*>(ctx);
        if (static_cast<size_t>(y) != out->size()) return false;  // every row, in order
        // The count is in spans, each of two INTs, so a row with a hole, {0, 1, 3, 4}, arrives
        // with count 2. An empty row arrives with count 0 and is stored as an empty list.
        out->emplace_back(spans, spans + 2 * count);
        return true;
      },
      rows);
}

Figure Rect(double x0, double y0, double x1, double y1) { return {{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}}; }

// Pixel x is in when left <= x + 0.5 < right, and rows follow the same rule. For the square from
// 0.5 to 2.5 the centres 0.5 and 1.5 are in and 2.5 is out, which gives the span {0, 2}.
TEST(PathFill, SamplesPixelCentresLeftAndTopInclusive) {
  struct Case {
    const char* name;
    std::vector<Figure> figures;
    // The second number of a span is one past its last pixel: {1, 3} covers pixels 1 and 2.
    Spans expected;  // 4 x 4 frame
  };
  // Filling is even-odd: where two figures overlap the pixels are out again, and a shared edge at
  // x = 2 does not split the span. In the diamond, row 1 passes through the left and right corners
  // at y = 1.5; each must count as one crossing, or the span {0, 4} would be lost.
  const Case cases[] = {
      {"centres on the left and top edges are in, on the right and bottom out",
       {Rect(0.5, 0.5, 2.5, 2.5)},
       {{0, 2}, {0, 2}, {}, {}}},
      {"integer square", {Rect(1, 1, 3, 3)}, {{}, {1, 3}, {1, 3}, {}}},
      {"clipped at the top left", {Rect(-5, -5, 2, 2)}, {{0, 2}, {0, 2}, {}, {}}},
      {"wider than the frame", {Rect(-10, 1, 10, 2)}, {{}, {0, 4}, {}, {}}},
      {"wholly right", {Rect(5, 0, 9, 4)}, {{}, {}, {}, {}}},
      {"wholly left", {Rect(-9, 0, -5, 4)}, {{}, {}, {}, {}}},
      {"wholly below", {Rect(0, 4, 4, 9)}, {{}, {}, {}, {}}},
      {"even-odd hole", {Rect(0, 0, 4, 4), Rect(1, 1, 3, 3)}, {{0, 4}, {0, 1, 3, 4}, {0, 1, 3, 4}, {0, 4}}},
      {"touching figures give one span", {Rect(0, 0, 2, 1), Rect(2, 0, 4, 1)}, {{0, 4}, {}, {}, {}}},
      {"overlap cancels", {Rect(0, 0, 3, 1), Rect(1, 0, 4, 1)}, {{0, 1, 3, 4}, {}, {}, {}}},
      {"vertex on a centre row counts once", {Figure{{{2, 0.5}, {4, 1.5}, {2, 2.5}, {0, 1.5}}}}, {{}, {0, 4}, {}, {}}},
      {"horizontal-only figure", {Figure{{{0, 1}, {4, 1}}}}, {{}, {}, {}, {}}},
  };
  for (const Case& c : cases) {
    Spans rows;
    ASSERT_EQ(FillRows(c.figures, 4, 4, &rows), GpOk) << c.name;
    EXPECT_EQ(rows, c.expected) << c.name;
  }
}

TEST(PathFill, StopsWhenTheSinkSaysSoAndRefusesBadInput) {
  // A valid triangle, which the refused cases below reuse with one thing changed.
  const PathPointD pts[3] = {{0, 0}, {4, 0}, {0, 4}};
  const BYTE types[3] = {PathPointTypeStart, PathPointTypeLine, PathPointTypeLine};
  int calls = 0;
  EXPECT_EQ(KelPlatform::FillPathSpans(
                pts, types, 3, 4, 4,
                [](void* ctx, INT y, const INT*, INT) {
                  ++*static_cast<int*>(ctx);
                  // Row 0 returns true and row 1 returns false, so the rows after it are not
                  // delivered.
                  return y < 1;
                },
                &calls),
            GpAborted);
  // Two calls: the row that went on and the row that stopped. The caller learns of the stop
  // through GpAborted.
  EXPECT_EQ(calls, 2);

  const auto sink = [](void*, INT, const INT*, INT) { return true; };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // 1e10 is beyond the limit of 2^33 = 8589934592 named in the case below.
  const PathPointD far[3] = {{0, 0}, {1e10, 0}, {0, 4}};
  const PathPointD bad[3] = {{0, 0}, {nan, 0}, {0, 4}};
  const BYTE noStart[3] = {PathPointTypeLine, PathPointTypeLine, PathPointTypeLine};
  // A cubic curve takes three points after the current one: two controls and an end. Here there
  // are only two.
  const BYTE shortCurve[3] = {PathPointTypeStart, PathPointTypeBezier, PathPointTypeBezier};
  const BYTE unknown[3] = {PathPointTypeStart, 2, PathPointTypeLine};
  struct Case {
    const char* name;
    const PathPointD* points;
    const BYTE* types;
    INT w, h;
    // False passes a null callback in place of the sink.
    bool sink;
  };
  const Case cases[] = {
      {"null sink", pts, types, 4, 4, false},      {"zero width", pts, types, 0, 4, true},
      {"negative height", pts, types, 4, -1, true}, {"beyond 2^33", far, types, 4, 4, true},
      {"NaN", bad, types, 4, 4, true},              {"no start point", pts, noStart, 4, 4, true},
      {"curve of two points", pts, shortCurve, 4, 4, true}, {"unknown type", pts, unknown, 4, 4, true},
  };
  // Each case departs from the valid triangle in one respect, so the refusal can be put down to
  // that. The plus sign turns the lambda into a function pointer, which the conditional needs
  // beside nullptr.
  for (const Case& c : cases)
    EXPECT_EQ(KelPlatform::FillPathSpans(c.points, c.types, 3, c.w, c.h, c.sink ? +sink : nullptr, nullptr),
              GpInvalidParameter)
        << c.name;
}

// ---- paths ------------------------------------------------------------------------

TEST(Path, CurvesContinueOpenFigures) {
  GpPath* path = nullptr;
  EXPECT_EQ(GdipCreatePath(static_cast<FillMode>(2), &path), GpInvalidParameter);
  EXPECT_EQ(path, nullptr);
  ASSERT_EQ(GdipCreatePath(FillModeAlternate, &path), GpOk);
  const GpPoint four[4] = {{0, 0}, {1, 1}, {2, 1}, {3, 0}};
  // A run of curves needs one start and three points per curve, so 4, 7, 10 and so on are valid
  // counts. The array holds four points, so 5 and 6 must be refused by their count.
  for (INT bad : {0, 1, 2, 3, 5, 6})
    EXPECT_EQ(GdipAddPathBeziersI(path, four, bad), GpInvalidParameter) << bad;
  EXPECT_EQ(GdipAddPathBeziersI(nullptr, four, 4), GpInvalidParameter);
  // Starting at -1 shows that the call really writes the 0 expected below.
  INT count = -1;
  ASSERT_EQ(GdipGetPointCount(path, &count), GpOk);
  // The refused additions must not leave part of their points in the path.
  EXPECT_EQ(count, 0);

  ASSERT_EQ(GdipAddPathBeziersI(path, four, 4), GpOk);
  ASSERT_EQ(GdipAddPathBezierI(path, 3, 0, 4, 1, 5, 1, 6, 0), GpOk);  // starts at the end: joined
  ASSERT_EQ(GdipGetPointCount(path, &count), GpOk);
  // 4 + 3: the second curve starts where the first ended, so its start point is not stored again.
  EXPECT_EQ(count, 7);
  ASSERT_EQ(GdipAddPathBezierI(path, 9, 9, 9, 8, 8, 8, 8, 9), GpOk);  // elsewhere: a line leads to it
  ASSERT_EQ(GdipGetPointCount(path, &count), GpOk);
  // 7 + 4: this curve starts away from (6, 0), so its start point is kept as the end of a
  // connecting line.
  EXPECT_EQ(count, 11);

  std::vector<GpPoint> pts(11);
  // A buffer one point short is refused, not filled in part.
  EXPECT_EQ(GdipGetPathPointsI(path, pts.data(), 10), GpInsufficientBuffer);
  ASSERT_EQ(GdipGetPathPointsI(path, pts.data(), 11), GpOk);
  // Index 3 holds the end the first two curves share, so index 4 is the second curve's first
  // control point. Index 7 is the end of the connecting line, (9, 9), and index 10 the end of the
  // last curve, (8, 9).
  EXPECT_EQ(pts[4].X, 4);
  EXPECT_EQ(pts[7].X, 9);
  EXPECT_EQ(pts[10].Y, 9);
  EXPECT_EQ(GdipDeletePath(path), GpOk);
  EXPECT_EQ(GdipDeletePath(nullptr), GpInvalidParameter);
}

TEST(Path, FlatteningStaysWithinTheFlatness) {
  // An arch from (0, 0) to (100, 0) that rises to y = 75 at its middle.
  const PathPointD c[4] = {{0, 0}, {0, 100}, {100, 100}, {100, 0}};
  const BYTE types[4] = {PathPointTypeStart, PathPointTypeBezier, PathPointTypeBezier,
                         PathPointTypeBezier | PathPointTypeCloseSubpath};
  struct Case {
    double flatness;
    size_t minPoints, maxPoints;
  };
  // A coarser flatness needs fewer points. With 1e-12 the number of lines is bounded by 2^14 =
  // 16384, which makes at most 16385 points.
  const Case cases[] = {{0.25, 16, 1000}, {4.0, 4, 64}, {1e-12, 1000, (1u << 14) + 1}};
  for (const Case& k : cases) {
    std::vector<PathPointD> pts;
    std::vector<BYTE> kinds;
    ASSERT_EQ(KelPlatform::FlattenPathPoints(c, types, 4, k.flatness, &pts, &kinds), GpOk);
    ASSERT_GE(pts.size(), k.minPoints) << k.flatness;
    ASSERT_LE(pts.size(), k.maxPoints) << k.flatness;
    EXPECT_EQ(kinds.front(), PathPointTypeStart);
    // The curve's close flag has to move to the last of the lines that replace it, or the figure
    // would become open.
    EXPECT_EQ(kinds.back(), PathPointTypeLine | PathPointTypeCloseSubpath);
    // The end is compared exactly: the last point must be the curve's own end and not a computed
    // value close to it.
    EXPECT_EQ(pts.back().X, 100.0);
    EXPECT_EQ(pts.back().Y, 0.0);
    // Every point of the curve lies within the flatness of the polyline.
    double worst = 0;
    // The curve is sampled at 401 values of t, and for each the distance to the nearest line of
    // the polyline is found.
    for (int s = 0; s <= 400; ++s) {
      const double t = s / 400.0, u = 1 - t;
      // The cubic Bezier formula with its zero terms mostly left out. At t = 0.5 it gives x = 37.5
      // + 12.5 = 50 and y = 37.5 + 37.5 = 75.
      const double bx = 3 * u * u * t * 0 + 3 * u * t * t * 100 + t * t * t * 100;
      const double by = 3 * u * u * t * 100 + 3 * u * t * t * 100;
      double best = INFINITY;
      for (size_t i = 0; i + 1 < pts.size(); ++i) {
        const double ex = pts[i + 1].X - pts[i].X, ey = pts[i + 1].Y - pts[i].Y;
        // The position along the line of the point nearest to the sample: 0 at its start and 1 at
        // its end.
        double q = ((bx - pts[i].X) * ex + (by - pts[i].Y) * ey) / (ex * ex + ey * ey);
        // Clamping keeps the nearest point on the line and not on its extension. If two points
        // coincide, the division gives NaN; fmax then returns 0, and the distance is taken to the
        // point itself.
        q = std::fmin(1.0, std::fmax(0.0, q));
        best = std::fmin(best, std::hypot(bx - pts[i].X - q * ex, by - pts[i].Y - q * ey));
      }
      worst = std::fmax(worst, best);
    }
    // For a flatness of 1e-12 the error is held to 1e-6 instead, since the number of points is
    // limited.
    EXPECT_LE(worst, std::fmax(k.flatness, 1e-6)) << k.flatness;
  }
  std::vector<PathPointD> pts;
  std::vector<BYTE> kinds;
  // The flatness must be a positive number, and NaN is refused with the rest.
  for (double bad : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()})
    EXPECT_EQ(KelPlatform::FlattenPathPoints(c, types, 4, bad, &pts, &kinds), GpInvalidParameter);
}

TEST(Path, FlattenPathThroughTheFlatCalls) {
  GpPath* path = nullptr;
  ASSERT_EQ(GdipCreatePath(FillModeAlternate, &path), GpOk);
  // Control points on the chord: one line.
  ASSERT_EQ(GdipAddPathBezierI(path, 0, 0, 0, 0, 10, 0, 10, 0), GpOk);
  // Flattening replaces the points of the path itself, so the count read next is that of the
  // lines.
  ASSERT_EQ(GdipFlattenPath(path, nullptr, FlatnessDefault), GpOk);
  INT count = 0;
  ASSERT_EQ(GdipGetPointCount(path, &count), GpOk);
  // This stops the test unless the count is 2, the size of the array filled next.
  ASSERT_EQ(count, 2);
  GpPoint pts[2];
  ASSERT_EQ(GdipGetPathPointsI(path, pts, 2), GpOk);
  EXPECT_EQ(pts[1].X, 10);
  EXPECT_EQ(GdipFlattenPath(path, nullptr, 0.0f), GpInvalidParameter);
  // The address of count merely serves as a non-null matrix; a transform while flattening is
  // answered with GpNotImplemented.
  EXPECT_EQ(GdipFlattenPath(path, reinterpret_cast<GpMatrix*>(&count), 0.25f), GpNotImplemented);
  GdipDeletePath(path);
}

// ---- brushes, clearing and filling bitmaps ---------------------------------------------

struct Canvas {
  std::vector<BYTE> pixels;
  GpBitmap* bitmap = nullptr;
  GpGraphics* graphics = nullptr;
  // Initialised after pixels, whose size is worked out from the constructor parameter of the same
  // name and not from this member.
  INT stride;
  // 0xEE marks bytes that no call has written, which lets a test see whether row padding was
  // touched.
  Canvas(INT w, INT h, INT stride, PixelFormat format) : pixels(static_cast<size_t>(stride * h), 0xEE), stride(stride) {
    EXPECT_EQ(GdipCreateBitmapFromScan0(w, h, stride, format, pixels.data(), &bitmap), GpOk);
    EXPECT_EQ(GdipGetImageGraphicsContext(bitmap, &graphics), GpOk);
  }
  // The graphics context goes before the bitmap it was made from; the pixel memory is freed last.
  ~Canvas() {
    GdipDeleteGraphics(graphics);
    GdipDisposeImage(bitmap);
  }
  std::vector<BYTE> Pixel(INT x, INT y, int bpp) const {
    // Rows are stepped by the stride, so padded rows work. The caller gives the bytes per pixel
    // and keeps x and y in range.
    const BYTE* p = &pixels[static_cast<size_t>(y * stride + x * bpp)];
    return {p, p + bpp};
  }
};

// Fills columns x0 to x1 - 1 and rows y0 to y1 - 1, since pixel centres decide: 1, 0, 3, 2 covers
// columns 1 and 2 of rows 0 and 1. The status is kept until the brush has been deleted, then
// returned.
GpStatus FillRect(GpGraphics* g, ARGB colour, INT x0, INT y0, INT x1, INT y1) {
  GpSolidFill* brush = nullptr;
  EXPECT_EQ(GdipCreateSolidFill(colour, &brush), GpOk);
  const GpPoint quad[4] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  const GpStatus s = GdipFillPolygonI(g, brush, quad, 4, FillModeAlternate);
  GdipDeleteBrush(brush);
  return s;
}

TEST(PathFill, ClearAndFillBitmapsOfEachDepth) {
  struct Case {
    const char* name;
    PixelFormat format;
    int bpp;
    ARGB clear, fill;
    std::vector<BYTE> cleared, filled;  // bytes of a pixel
  };
  // A 32-bit RGB pixel gets 0xFF in its fourth byte even when the clear colour has alpha 0,
  // whereas ARGB keeps the alpha given. White with alpha 0x80 over black gives 255 x 128 / 255 =
  // 128 (0x80) per channel, and a brush with alpha 0 changes nothing.
  const Case cases[] = {
      {"24-bit", PixelFormat24bppRGB, 3, 0xFF102030, 0xFF0000FF, {0x30, 0x20, 0x10}, {0xFF, 0x00, 0x00}},
      {"32-bit RGB", PixelFormat32bppRGB, 4, 0x00102030, 0xFF00FF00, {0x30, 0x20, 0x10, 0xFF}, {0x00, 0xFF, 0x00, 0xFF}},
      {"32-bit ARGB", PixelFormat32bppARGB, 4, 0x80102030, 0xFFFF0000, {0x30, 0x20, 0x10, 0x80}, {0, 0, 0xFF, 0xFF}},
      {"24-bit, translucent white over black", PixelFormat24bppRGB, 3, 0xFF000000, 0x80FFFFFF, {0, 0, 0},
       {0x80, 0x80, 0x80}},
      {"ARGB, translucent red over transparent", PixelFormat32bppARGB, 4, 0x00000000, 0x80FF0000, {0, 0, 0, 0},
       {0, 0, 0xFF, 0x80}},
      {"transparent brush", PixelFormat24bppRGB, 3, 0xFF010203, 0x00FFFFFF, {3, 2, 1}, {3, 2, 1}},
  };
  for (const Case& c : cases) {
    // Three bytes of padding follow each row, so a 24-bit row takes 9 + 3 = 12 bytes and a 32-bit
    // one 12 + 3 = 15.
    const INT w = 3, h = 2, stride = w * c.bpp + 3;
    Canvas canvas(w, h, stride, c.format);
    ASSERT_EQ(GdipGraphicsClear(canvas.graphics, c.clear), GpOk) << c.name;
    ASSERT_EQ(FillRect(canvas.graphics, c.fill, 1, 0, 3, 2), GpOk) << c.name;
    for (INT y = 0; y < h; ++y) {
      // Column 0 lies left of the filled rectangle and must still show the clear colour; columns 1
      // and 2 show the fill.
      EXPECT_EQ(canvas.Pixel(0, y, c.bpp), c.cleared) << c.name;
      EXPECT_EQ(canvas.Pixel(1, y, c.bpp), c.filled) << c.name;
      EXPECT_EQ(canvas.Pixel(2, y, c.bpp), c.filled) << c.name;
      // Neither clearing nor filling may write past the last pixel of a row.
      for (INT b = w * c.bpp; b < stride; ++b)
        EXPECT_EQ(canvas.pixels[static_cast<size_t>(y * stride + b)], 0xEE) << c.name << ": row padding";
    }
  }
}

TEST(PathFill, FillPathClosesFiguresAndRefusesWinding) {
  Canvas canvas(4, 4, 12, PixelFormat24bppRGB);
  ASSERT_EQ(GdipGraphicsClear(canvas.graphics, 0xFF000000), GpOk);
  GpSolidFill* brush = nullptr;
  ASSERT_EQ(GdipCreateSolidFill(0xFFFFFFFF, &brush), GpOk);
  GpPath* path = nullptr;
  ASSERT_EQ(GdipCreatePath(FillModeAlternate, &path), GpOk);
  // An open figure of two straight curves: (0,0) -> (4,0) -> (4,4), closed by
  // the fill; centres on the diagonal lie on a left edge and are in.
  ASSERT_EQ(GdipAddPathBezierI(path, 0, 0, 0, 0, 4, 0, 4, 0), GpOk);
  // This starts at the end of the first curve, so both belong to one figure with a corner at (4,
  // 0).
  ASSERT_EQ(GdipAddPathBezierI(path, 4, 0, 4, 0, 4, 4, 4, 4), GpOk);
  ASSERT_EQ(GdipFillPath(canvas.graphics, brush, path), GpOk);
  for (INT y = 0; y < 4; ++y)
    for (INT x = 0; x < 4; ++x) EXPECT_EQ(canvas.Pixel(x, y, 3)[0], x >= y ? 0xFF : 0) << x << "," << y;

  GpPath* winding = nullptr;
  // A winding path can be created; the refusal comes when it is filled, and the polygon call
  // answers this mode in the same way.
  ASSERT_EQ(GdipCreatePath(FillModeWinding, &winding), GpOk);
  EXPECT_EQ(GdipFillPath(canvas.graphics, brush, winding), GpNotImplemented);
  const GpPoint tri[3] = {{0, 0}, {4, 0}, {0, 4}};
  EXPECT_EQ(GdipFillPolygonI(canvas.graphics, brush, tri, 3, FillModeWinding), GpNotImplemented);
  EXPECT_EQ(GdipFillPolygonI(canvas.graphics, brush, tri, 0, FillModeAlternate), GpInvalidParameter);
  EXPECT_EQ(GdipFillPolygonI(canvas.graphics, brush, nullptr, 3, FillModeAlternate), GpInvalidParameter);
  // The brush and the path are valid here, so the refusal is due to the missing graphics context;
  // the next call swaps the roles and leaves out the brush.
  EXPECT_EQ(GdipFillPath(nullptr, brush, path), GpInvalidParameter);
  EXPECT_EQ(GdipFillPath(canvas.graphics, nullptr, path), GpInvalidParameter);
  EXPECT_EQ(GdipGraphicsClear(nullptr, 0), GpInvalidParameter);
  EXPECT_EQ(GdipCreateSolidFill(0, nullptr), GpInvalidParameter);
  EXPECT_EQ(GdipDeleteBrush(nullptr), GpInvalidParameter);
  GdipDeletePath(winding);
  GdipDeletePath(path);
  GdipDeleteBrush(brush);
}

}  // namespace
