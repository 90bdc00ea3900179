/*
 * Drives MaskHandler's outline conversion, key-frame interpolation and drawing helpers with small
 * shapes whose results can be worked out by hand. In a closed outline each anchor is followed by
 * the two control points of its segment, and the conversion turns it into runs of x, y and length,
 * into span rows, or into runs divided by the frame size. Seeded random outlines compare these
 * three forms with RasterRoadRuns, a second way to the same runs. Access reaches the m_fn helpers
 * directly, and LogCapture counts log lines. Refused conversions must leave their output as it
 * was. The last test repeats conversions on four threads and expects the results of a single one.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <latch>
#include <limits>
#include <random>
#include <thread>

#include "regional/OutlineTestUtil.h"
#include "regional/RegionalTestUtil.h"

// Comparison and printing of runs and points, found by argument lookup.
static bool operator==(const MaskRun& a, const MaskRun& b) {
  // The operators stand in the global namespace, next to MaskRun, because the comparison is made
  // inside library templates. Argument lookup searches the namespace of the type and would not
  // find them in the unnamed namespace below.
  return a.x == b.x && a.y == b.y && a.length == b.length;
}
static std::ostream& operator<<(std::ostream& os, const MaskRun& r) {
  return os << "{" << r.x << "," << r.y << "," << r.length << "}";
}
namespace outline_test {
// Pt belongs to outline_test, so its operators have to be in that namespace to be found.
static bool operator==(const Pt& a, const Pt& b) { return a.x == b.x && a.y == b.y; }
static std::ostream& operator<<(std::ostream& os, const Pt& p) { return os << "(" << p.x << "," << p.y << ")"; }
}  // namespace outline_test

namespace {

using namespace outline_test;
using rgn_test::LogCapture;

using Runs = std::vector<MaskRun>;

std::vector<MaskRun> Convert(const std::vector<OutlinePoint>& o, int32_t w, int32_t h, bool invert = false,
                             const uint8_t* merged = nullptr, HRESULT expected = S_OK) {
  std::vector<MaskRun> runs;
  // The result is checked without stopping the test, so the caller still gets the runs and its own
  // comparison shows what came out.
  EXPECT_EQ(MaskHandler::ConvertPoints2Mask(o.data(), static_cast<int32_t>(o.size()), w, h, invert, merged, &runs),
            expected);
  return runs;
}

// ---- runs ---------------------------------------------------------------------------

TEST(MaskHandlerRuns, TriangleWithControlPointsOnItsEdges) {
  // Anchors (0,0), (9,0), (0,9) with the control points at the thirds.
  const std::vector<OutlinePoint> o = {Point(0, 0, 0), Point(1, 3, 0), Point(1, 6, 0), Point(0, 9, 0), Point(1, 6, 3),
                                       Point(1, 3, 6), Point(0, 0, 9), Point(1, 0, 6), Point(1, 0, 3)};
  // These lengths fit a test at pixel centres. The slanted edge is x + y = 9, and the centre of
  // pixel (8,0) is (8.5, 0.5), exactly on it, so that pixel is left out and row 0 has 8 pixels.
  // Row y has 8 - y, and rows 8 and 9 have none.
  const Runs expected = {{0, 0, 8}, {0, 1, 7}, {0, 2, 6}, {0, 3, 5}, {0, 4, 4}, {0, 5, 3}, {0, 6, 2}, {0, 7, 1}};
  EXPECT_EQ(Convert(o, 10, 10), expected);

  // The raster holds fill and background only.
  std::vector<uint8_t> raster(10 * 32, 0x5A);
  uint8_t* buffer = raster.data();
  ASSERT_EQ(Access::m_fnFillBezierCurveMask(o.data(), 9, 10, 10, 32, &buffer), S_OK);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) {
      const uint8_t* px = &raster[y * 32 + x * 3];
      const bool inside = x < 8 - y;
      EXPECT_EQ(px[0], inside ? 0xFF : 0) << x << "," << y;  // blue
      EXPECT_EQ(px[1], 0);
      EXPECT_EQ(px[2], 0);
    }
}

TEST(MaskHandlerRuns, OutlinesNotMadeOfWholeSegmentsAreRefused) {
  const std::vector<OutlinePoint> ten = StraightOutline({{0, 0}, {5, 0}, {5, 5}, {0, 5}});
  // A count must be a multiple of 3 and at least 9. 3 and 6 are whole segments but too few, 8, 10
  // and 11 end inside a segment, and -9 divides by 3 but is negative. The array holds 12 points,
  // three per corner, so each positive count stays inside it.
  for (int32_t count : {0, 3, 6, 8, 10, 11, -9}) {
    // The output starts with a value in it to show that a refusal comes before the output is
    // cleared.
    Runs runs = {{1, 2, 3}};
    EXPECT_EQ(MaskHandler::ConvertPoints2Mask(ten.data(), count, 8, 8, 0, nullptr, &runs), E_FAIL) << count;
    EXPECT_EQ(runs, (Runs{{1, 2, 3}})) << count;
    std::vector<std::array<float, 3>> us = {{1, 2, 3}};
    EXPECT_EQ(MaskHandler::ConvertPoints2MaskUS(ten.data(), count, 0, 0, 8, 8, 0, nullptr, &us), E_FAIL);
    EXPECT_EQ(us.size(), 1u);
    KEL::SpanMask spans{8, 8, {}, {7}};
    EXPECT_EQ(MaskHandler::ConvertPoints2Mask(ten.data(), count, &spans), E_FAIL);
    EXPECT_EQ(spans.vRows, std::vector<uint16_t>{7});
  }
  Runs runs;
  // A null pointer gives E_FAIL in these conversions, whereas the raster fill further down answers
  // E_POINTER.
  EXPECT_EQ(MaskHandler::ConvertPoints2Mask(nullptr, 9, 8, 8, 0, nullptr, &runs), E_FAIL);
  EXPECT_EQ(MaskHandler::ConvertPoints2Mask(ten.data(), 9, 8, 8, 0, nullptr, nullptr), E_FAIL);
  EXPECT_EQ(MaskHandler::ConvertPoints2Mask(ten.data(), 9, nullptr), E_FAIL);
}

TEST(MaskHandlerRuns, FrameSizesOutside1To32767AreRefused) {
  const std::vector<OutlinePoint> o = StraightOutline({{0, 0}, {5, 0}, {0, 5}});
  // Each side is tested by itself. In the last pair the product of the sides would overflow 32
  // bits, so a check on the product alone could let it through.
  const int32_t sizes[][2] = {{0, 4}, {4, 0}, {-1, 4}, {4, -1}, {32768, 1}, {1, 32768},
                              {std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max()}};
  for (const auto& s : sizes) {
    // A fresh capture for each size, so that the count of 1 below belongs to this size alone.
    LogCapture log;
    Runs runs = {{1, 2, 3}};
    EXPECT_EQ(MaskHandler::ConvertPoints2Mask(o.data(), 9, s[0], s[1], 1, nullptr, &runs), E_INVALIDARG);
    EXPECT_EQ(runs, (Runs{{1, 2, 3}}));
    EXPECT_EQ(log.CountContaining("KEL::MaskHandler::ConvertPoints2Mask Error. width="), 1u);
    std::vector<std::array<float, 3>> us;
    EXPECT_EQ(MaskHandler::ConvertPoints2MaskUS(o.data(), 9, 0, 0, s[0], s[1], 1, nullptr, &us), E_INVALIDARG);
  }
  // A span record keeps its sizes in 16 bits, so a side above 32767 cannot be expressed and only
  // zero and negative sizes are left to refuse.
  for (int16_t w : {int16_t{0}, int16_t{-5}}) {
    KEL::SpanMask spans{w, 4, {}, {7}};
    EXPECT_EQ(MaskHandler::ConvertPoints2Mask(o.data(), 9, &spans), E_INVALIDARG);
    EXPECT_EQ(spans.vRows, std::vector<uint16_t>{7});
  }
  // The largest side works (one row across).
  const std::vector<OutlinePoint> wide = StraightOutline({{-1, 0}, {40000, 0}, {40000, 1}, {-1, 1}});
  // The outline runs from -1 to 40000 and is cut to the frame, so the one run has x 0 and length
  // 32767.
  EXPECT_EQ(Convert(wide, 32767, 1, false), (Runs{{0, 0, 32767}}));
}

TEST(MaskHandlerRuns, InvertEdgesAndMergedMask) {
  const std::vector<OutlinePoint> square = StraightOutline({{2, 1}, {6, 1}, {6, 3}, {2, 3}});
  const std::vector<OutlinePoint> toRight = StraightOutline({{3, 1}, {8, 1}, {8, 2}, {3, 2}});
  const std::vector<OutlinePoint> fullRow = StraightOutline({{-1, 1}, {9, 1}, {9, 2}, {-1, 2}});
  // Row 1 of the merged mask: 1 splits, 0, 2 and 255 do not.
  std::vector<uint8_t> merged(8 * 4, 0);
  // The ones at 3, 5 and 6 cut a full row into pixels 0 to 2, pixel 4 and pixel 7, which are the
  // runs {0,1,3}, {4,1,1} and {7,1,1}.
  const uint8_t row1[8] = {0, 2, 255, 1, 0, 1, 1, 2};
  std::memcpy(&merged[8], row1, 8);
  // This pixel only counts when the fill is inverted: row 0 is then filled and starts at 1, giving
  // {1,0,7}.
  merged[0] = 1;  // row 0, outside the shapes
  struct Case {
    const char* name;
    const std::vector<OutlinePoint>* outline;
    bool invert;
    const uint8_t* merged;
    Runs expected;
  };
  // The last case fixes the order of the two steps. Inverting comes first and empties row 1, then
  // the merged mask removes pixels. The other way round, pixels 3, 5 and 6 of row 1 would turn
  // into runs.
  const Case cases[] = {
      {"square", &square, false, nullptr, {{2, 1, 4}, {2, 2, 4}}},
      {"square inverted: rows outside are one full run",
       &square,
       true,
       nullptr,
       {{0, 0, 8}, {0, 1, 2}, {6, 1, 2}, {0, 2, 2}, {6, 2, 2}, {0, 3, 8}}},
      {"run to the right edge has width - x", &toRight, false, nullptr, {{3, 1, 5}}},
      {"full row", &fullRow, false, nullptr, {{0, 1, 8}}},
      {"merged 1 splits", &fullRow, false, merged.data(), {{0, 1, 3}, {4, 1, 1}, {7, 1, 1}}},
      {"merged with invert",
       &fullRow,
       true,
       merged.data(),
       {{1, 0, 7}, {0, 2, 8}, {0, 3, 8}}},
  };
  for (const Case& c : cases) EXPECT_EQ(Convert(*c.outline, 8, 4, c.invert, c.merged), c.expected) << c.name;
}

TEST(MaskHandlerRuns, SpanRowsAndNormalisedRuns) {
  // A square with a square hole (two figures of one outline cannot be drawn,
  // so the hole comes from a self-crossing outline).
  const std::vector<OutlinePoint> frame =
      StraightOutline({{0, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 0}, {1, 1}, {1, 3}, {3, 3}, {3, 1}, {1, 1}});
  // The old row values must be gone afterwards, since a successful conversion replaces vRows and
  // does not add to it.
  KEL::SpanMask spans{4, 5, {}, {9, 9, 9}};
  LogCapture log;
  ASSERT_EQ(MaskHandler::ConvertPoints2Mask(frame.data(), static_cast<int32_t>(frame.size()), &spans), S_OK);
  // Each row starts with how many values follow it, then has the first and last x of each run,
  // both included. Row 0 is 2, 0, 3 for pixels 0 to 3. Row 1 is 4, 0, 0, 3, 3 for the single
  // pixels 0 and 3 beside the gap. Row 4 has no run and is a lone 0.
  const std::vector<uint16_t> expected = {2, 0, 3, 4, 0, 0, 3, 3, 4, 0, 0, 3, 3, 2, 0, 3, 0};
  EXPECT_EQ(spans.vRows, expected);
  EXPECT_EQ(log.CountContaining("KEL::MaskHandler::ConvertPoints2Mask() enter"), 1u);
  EXPECT_EQ(log.CountContaining("KEL::MaskHandler::ConvertPoints2Mask() end"), 1u);

  const std::vector<OutlinePoint> square = StraightOutline({{1, 1}, {3, 1}, {3, 3}, {1, 3}});
  std::vector<std::array<float, 3>> us = {{9, 9, 9}};
  ASSERT_EQ(MaskHandler::ConvertPoints2MaskUS(square.data(), 12, -1, 2, 4, 8, 0, nullptr, &us), S_OK);
  // The origin (-1, 2) is subtracted before dividing by the size 4 by 8. The run at x 1, y 1 with
  // length 2 becomes (1 + 1) / 4 = 0.5, (1 - 2) / 8 = -0.125 and 2 / 4 = 0.5. The length is not
  // shifted. These fractions are exact in binary, so plain equality works.
  const std::vector<std::array<float, 3>> expectedUs = {{0.5f, -0.125f, 0.5f}, {0.5f, 0.0f, 0.5f}};
  EXPECT_EQ(us, expectedUs);
  EXPECT_EQ(log.CountContaining("KEL::MaskHandler::ConvertPoints2MaskUS() end"), 1u);
}

TEST(MaskHandlerRuns, RasterStridesLeaveRowPaddingAlone) {
  struct Case {
    int32_t width, stride;
  };
  // Each stride is width * 3 rounded up to a multiple of 4: 3 becomes 4, 6 becomes 8 and 12 stays,
  // so the last case has no padding at all.
  const Case cases[] = {{1, 4}, {2, 8}, {4, 12}};
  for (const Case& c : cases) {
    const int32_t h = 3;
    // The outline reaches past the frame on three sides and ends at y 2, so rows 0 and 1 are
    // filled over the whole width and row 2 is background.
    const std::vector<OutlinePoint> o = StraightOutline({{-5, -5}, {50, -5}, {50, 2}, {-5, 2}});
    std::vector<uint8_t> raster(static_cast<size_t>(c.stride * h), 0xA5);
    uint8_t* buffer = raster.data();
    ASSERT_EQ(Access::m_fnFillBezierCurveMask(o.data(), 12, c.width, h, c.stride, &buffer), S_OK);
    for (int32_t y = 0; y < h; ++y) {
      for (int32_t b = 0; b < c.stride; ++b) {
        const uint8_t v = raster[static_cast<size_t>(y * c.stride + b)];
        if (b >= c.width * 3)
          EXPECT_EQ(v, 0xA5) << "padding, width " << c.width;
        else
          EXPECT_EQ(v, (y < 2 && b % 3 == 0) ? 0xFF : 0) << "width " << c.width << " row " << y << " byte " << b;
      }
    }
    std::vector<MaskRun> road;
    ASSERT_EQ(RasterRoadRuns(o.data(), 12, c.width, h, false, nullptr, &road), S_OK);
    EXPECT_EQ(Convert(o, c.width, h), road);
  }
}

TEST(MaskHandlerRuns, DirectRunsEqualTheRasterRoad) {
  struct Frame {
    int32_t w, h;
  };
  const Frame frames[] = {{1, 1}, {3, 17}, {17, 3}, {40, 30}, {97, 61}};
  // The seed goes up with each outline and is printed on failure, so a single failing outline can
  // be built again.
  uint32_t seed = 7000;
  for (const Frame& f : frames) {
    for (int rep = 0; rep < 8; ++rep, ++seed) {
      std::mt19937 rng(seed);
      const int anchors = std::uniform_int_distribution<int>(3, 40)(rng);
      // Points may lie about half a frame outside on each side. For a width of 40 the x range is
      // -22 to 62, so many curves have to be cut at the frame.
      std::uniform_int_distribution<int32_t> cx(-f.w / 2 - 2, f.w + f.w / 2 + 2), cy(-f.h / 2 - 2, f.h + f.h / 2 + 2);
      std::vector<OutlinePoint> o;
      for (int i = 0; i < 3 * anchors; ++i) o.push_back(Point(i % 3 == 0 ? 0 : 1, cx(rng), cy(rng)));
      std::vector<uint8_t> merged(static_cast<size_t>(f.w * f.h));
      // The remainder turns 3 into 0, so about half the pixels are 0 and a quarter each are 1 and
      // 2. Only the ones may split a run.
      for (uint8_t& m : merged) m = static_cast<uint8_t>(std::uniform_int_distribution<int>(0, 3)(rng) % 3);
      // The two switches have periods 2 and 4, so the eight repetitions give plain, inverted,
      // merged and both together, twice each.
      const bool invert = rep % 2 == 1;
      const uint8_t* mm = rep % 4 >= 2 ? merged.data() : nullptr;
      std::vector<MaskRun> road;
      ASSERT_EQ(RasterRoadRuns(o.data(), static_cast<int32_t>(o.size()), f.w, f.h, invert, mm, &road), S_OK);
      const std::vector<MaskRun> direct = Convert(o, f.w, f.h, invert, mm);
      EXPECT_EQ(direct, road) << "seed " << seed;
      // Checks the runs on their own. The comparison above would also pass if both ways made the
      // same mistake.
      EXPECT_EQ(RunsProblem(direct, f.w, f.h, mm), "") << "seed " << seed;

      // The span and normalised forms carry the same runs.
      if (!invert && !mm) {
        // The span form takes neither an invert flag nor a merged mask, so it can be compared only
        // in the plain case.
        KEL::SpanMask spans{static_cast<int16_t>(f.w), static_cast<int16_t>(f.h), {}, {}};
        ASSERT_EQ(MaskHandler::ConvertPoints2Mask(o.data(), static_cast<int32_t>(o.size()), &spans), S_OK);
        std::vector<uint16_t> fromRuns;
        // A single cursor moves through all rows. This works because the runs are sorted by row,
        // and a row without runs keeps its count of 0.
        size_t r = 0;
        for (int32_t y = 0; y < f.h; ++y) {
          // The place of the row's count is kept as an index, because push_back may move the
          // vector's storage and a pointer into it would not survive that.
          const size_t at = fromRuns.size();
          fromRuns.push_back(0);
          for (; r < road.size() && road[r].y == y; ++r) {
            fromRuns.push_back(static_cast<uint16_t>(road[r].x));
            // The last pixel is included, so a run at x 3 with length 5 ends at 7.
            fromRuns.push_back(static_cast<uint16_t>(road[r].x + road[r].length - 1));
            fromRuns[at] = static_cast<uint16_t>(fromRuns[at] + 2);
          }
        }
        EXPECT_EQ(spans.vRows, fromRuns) << "seed " << seed;
      }
      std::vector<std::array<float, 3>> us;
      ASSERT_EQ(MaskHandler::ConvertPoints2MaskUS(o.data(), static_cast<int32_t>(o.size()), 0, 0, f.w, f.h, invert,
                                                  mm, &us),
                S_OK);
      ASSERT_EQ(us.size(), road.size());
      for (size_t i = 0; i < us.size(); ++i) {
        // The expected value is the quotient in double, narrowed once to float, and has to match
        // exactly. With origin 0, an x of 10 in a width of 40 gives 0.25.
        EXPECT_EQ(us[i][0], static_cast<float>(static_cast<double>(road[i].x) / f.w));
        EXPECT_EQ(us[i][1], static_cast<float>(static_cast<double>(road[i].y) / f.h));
        EXPECT_EQ(us[i][2], static_cast<float>(static_cast<double>(road[i].length) / f.w));
      }
    }
  }
}

// ---- raster operations ----------------------------------------------------------------

TEST(MaskHandlerRaster, RefusalsAndLogLines) {
  const std::vector<OutlinePoint> o = StraightOutline({{0, 0}, {5, 0}, {0, 5}});
  std::vector<uint8_t> raster(64 * 8, 0x11);
  uint8_t* buffer = raster.data();
  uint8_t* none = nullptr;
  // The same arguments go to both fills, which differ in one point: 8 points are no whole number
  // of Bezier segments but make a valid polygon, so that row expects E_FAIL and S_OK.
  struct Case {
    const char* name;
    const OutlinePoint* points;
    int32_t count, width, height, stride;
    uint8_t** buffer;
    HRESULT bezier, polygon;
    const char* line;  // of the Bezier fill
  };
  const Case cases[] = {
      {"null points", nullptr, 9, 8, 8, 24, &buffer, E_POINTER, E_POINTER,
       "KEL::MaskHandler::m_fnFillBezierCurveMask Null Pointer : points"},
      {"null buffer", o.data(), 9, 8, 8, 24, nullptr, E_POINTER, E_POINTER,
       "KEL::MaskHandler::m_fnFillBezierCurveMask Null Pointer : buffer"},
      {"null *buffer", o.data(), 9, 8, 8, 24, &none, E_POINTER, E_POINTER,
       "KEL::MaskHandler::m_fnFillBezierCurveMask Null Pointer : buffer"},
      {"8 points", o.data(), 8, 8, 8, 24, &buffer, E_FAIL, S_OK, "KEL::MaskHandler::m_fnFillBezierCurveMask Error."},
      {"2 points", o.data(), 2, 8, 8, 24, &buffer, E_FAIL, E_FAIL, "KEL::MaskHandler::m_fnFillBezierCurveMask Error."},
      {"stride below width * 3", o.data(), 9, 8, 8, 23, &buffer, E_INVALIDARG, E_INVALIDARG,
       "KEL::MaskHandler::m_fnFillBezierCurveMask Error."},
      {"zero height", o.data(), 9, 8, 0, 24, &buffer, E_INVALIDARG, E_INVALIDARG,
       "KEL::MaskHandler::m_fnFillBezierCurveMask Error."},
  };
  for (const Case& c : cases) {
    LogCapture log;
    EXPECT_EQ(Access::m_fnFillBezierCurveMask(c.points, c.count, c.width, c.height, c.stride, c.buffer), c.bezier)
        << c.name;
    EXPECT_EQ(log.CountContaining(c.line), 1u) << c.name;
    // The enter line is written before the arguments are checked, so a refused call leaves an
    // enter line without an end line.
    EXPECT_EQ(log.CountContaining("KEL::MaskHandler::m_fnFillBezierCurveMask() enter"), 1u) << c.name;
    EXPECT_EQ(log.CountContaining("KEL::MaskHandler::m_fnFillBezierCurveMask() end"), 0u) << c.name;
    EXPECT_EQ(Access::m_fnDrawPolygonMask(c.points, c.count, c.width, c.height, c.stride, c.buffer), c.polygon)
        << c.name;
  }
  // All rows share one raster, which started as 0x11. The 8-point polygon is the only call that
  // succeeds, so the change at pixel (0,0) comes from it and not from a refused call.
  EXPECT_EQ(raster[0], 0xFF) << "the 8-point polygon was drawn";
}

TEST(MaskHandlerRaster, PolygonFillsStraightEdges) {
  // The polygon's own points, no control points: a right triangle.
  const std::vector<OutlinePoint> tri = {Point(0, 0, 0), Point(0, 6, 0), Point(0, 0, 6)};
  // The stride of 20 leaves 2 bytes after the 18 bytes of pixels, and byte 18 of each row is
  // checked below.
  std::vector<uint8_t> raster(6 * 20, 0x33);
  uint8_t* buffer = raster.data();
  LogCapture log;
  ASSERT_EQ(Access::m_fnDrawPolygonMask(tri.data(), 3, 6, 6, 20, &buffer), S_OK);
  EXPECT_EQ(log.CountContaining("KEL::MaskHandler::m_fnDrawPolygonMask() end"), 1u);
  // The long edge is x + y = 6. As with the Bezier fill, a pixel whose centre lies on it is left
  // out, so row 0 has 5 pixels and row 5 has none.
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 6; ++x) EXPECT_EQ(raster[y * 20 + x * 3], x < 5 - y ? 0xFF : 0) << x << "," << y;
  for (int y = 0; y < 6; ++y) EXPECT_EQ(raster[y * 20 + 18], 0x33);
}

// ---- key frames ---------------------------------------------------------------------------

OutlinePoint NormPoint(uint32_t kind, float x, float y, uint32_t in = 0, uint32_t out = 0) {
  // Key frames keep their coordinates as floats in f, relative to a rectangle, while pixel
  // outlines use the integers in n. The point is built with zeros and the floats are written
  // afterwards.
  OutlinePoint p = Point(kind, 0, 0, in, out);
  p.x.f = x;
  p.y.f = y;
  return p;
}

KEL::KeyframeInfo Key(int64_t time, std::vector<OutlinePoint> points) {
  KEL::KeyframeInfo k{};
  k.Time = time;
  k.vPoints = std::move(points);
  return k;
}

TEST(MaskHandlerKeyFrame, InterpolatesBetweenKeys) {
  const KEL::KeyframeInfo k1 = Key(100, {NormPoint(0, 0.2f, 0.5f, 1, 0), NormPoint(3, 0.5f, 0.25f, 0, 1)});
  const KEL::KeyframeInfo k2 = Key(300, {NormPoint(0, 0.4f, 0.5f), NormPoint(0, 0.5f, 0.75f)});
  KEL::KeyframeInfo dest{};
  // Halfway between the keys: (200 - 100) / (300 - 100) = 0.5. The first x goes from 0.2 to 0.4
  // and becomes 0.3, and the second y goes from 0.25 to 0.75 and becomes 0.5.
  dest.Time = 200;
  // The rectangle is left, top, width and height, not two corners. It maps the normalised points
  // to pixels.
  dest.nRect[0] = 10;
  dest.nRect[1] = 20;
  dest.nRect[2] = 1000;
  dest.nRect[3] = 100;
  // One pixel point exists beforehand and two are needed, so the test covers both an overwritten
  // point and an added one.
  dest.vPixelPoints = {Point(9, 9, 9)};
  dest.vPixelPoints[0].nReserved = 77;
  LogCapture log;
  ASSERT_EQ(MaskHandler::CalcKeyFrame(&k1, &k2, &dest, 0), S_OK);
  EXPECT_EQ(log.CountContaining("[CalcKeyFrame] Key1-duration=100, Key2-duration=300, Dest-duration=200, point size=2"),
            1u);
  ASSERT_EQ(dest.vPoints.size(), 2u);
  EXPECT_FLOAT_EQ(dest.vPoints[0].x.f, 0.3f);
  EXPECT_EQ(dest.vPoints[0].y.f, 0.5f);
  EXPECT_EQ(dest.vPoints[1].x.f, 0.5f);
  EXPECT_EQ(dest.vPoints[1].y.f, 0.5f);
  EXPECT_EQ(dest.vPoints[1].nKind, 3u);  // key1's kind and flags
  EXPECT_EQ(dest.vPoints[0].bCurveIn, 1u);
  EXPECT_EQ(dest.vPoints[1].bCurveOut, 1u);
  ASSERT_EQ(dest.vPixelPoints.size(), 2u);
  EXPECT_EQ(dest.vPixelPoints[0].x.n, 310);  // 10 + 1000 * 0.3
  EXPECT_EQ(dest.vPixelPoints[0].y.n, 70);   // 20 + 100 * 0.5
  EXPECT_EQ(dest.vPixelPoints[1].x.n, 510);
  EXPECT_EQ(dest.vPixelPoints[1].y.n, 70);
  EXPECT_EQ(dest.vPixelPoints[0].nReserved, 77u);  // an existing point is rewritten, not replaced
  EXPECT_EQ(dest.vPixelPoints[1].nReserved, 0u);
  EXPECT_EQ(dest.vPixelPoints[1].nKind, 3u);
  EXPECT_EQ(dest.vPixelPoints[1].bCurveOut, 1u);
}

TEST(MaskHandlerKeyFrame, CoordinatesCloserThanFltEpsilonAreCopied) {
  const float next = std::nextafter(0.5f, 1.0f);  // 0.5 + 2^-24
  // The two x values differ by 2^-24, half of FLT_EPSILON, so key1's value is taken over as it is.
  // The second y differs by 2e-7, above the limit of about 1.2e-7, and must move.
  const KEL::KeyframeInfo k1 = Key(0, {NormPoint(0, 0.5f, 0.25f), NormPoint(0, 0.5f, 0.25f)});
  const KEL::KeyframeInfo k2 = Key(400, {NormPoint(0, next, 0.25f), NormPoint(0, 0.5f, 0.25f + 2e-7f)});
  KEL::KeyframeInfo dest{};
  dest.Time = 300;  // f = 0.75: interpolating would move the first x to 0.5 + 2^-24
  ASSERT_EQ(MaskHandler::CalcKeyFrame(&k1, &k2, &dest, 0), S_OK);
  EXPECT_EQ(dest.vPoints[0].x.f, 0.5f);
  EXPECT_EQ(dest.vPoints[0].y.f, 0.25f);
  EXPECT_GT(dest.vPoints[1].y.f, 0.25f);  // 2e-7 is above FLT_EPSILON: interpolated
}

TEST(MaskHandlerKeyFrame, HoldsKey1WhenKeysDoNotInterpolate) {
  const std::vector<OutlinePoint> three = {NormPoint(0, 0.25f, 0.5f), NormPoint(1, 0.75f, 0.5f),
                                           NormPoint(1, 0.5f, 1.0f)};
  const std::vector<OutlinePoint> other = {NormPoint(0, 0.75f, 0.0f), NormPoint(1, 0.25f, 0.0f),
                                           NormPoint(1, 0.0f, 0.0f)};
  struct Case {
    const char* name;
    int64_t t1, t2, td;
    std::vector<OutlinePoint> second;
    std::vector<float> xs;    // dest's normalised x
    std::vector<int32_t> px;  // and its pixel x over a rectangle 8 wide
  };
  // The first three cases hold key1 although the time alone might suggest a mix, and equal times
  // would also mean a division by zero. A time of 0 gives (0 - 100) / 100 = -1, held at 0, and 900
  // gives 8, held at 1. In the last case the keys lie 2^64 - 1 apart, which does not fit a signed
  // 64 bit number, and the time -1 is halfway between them.
  const Case cases[] = {
      {"different point counts", 0, 100, 50, {NormPoint(0, 0.9f, 0.9f)}, {0.25f, 0.75f, 0.5f}, {2, 6, 4}},
      {"equal times", 100, 100, 100, other, {0.25f, 0.75f, 0.5f}, {2, 6, 4}},
      {"key2 before key1", 100, 50, 70, other, {0.25f, 0.75f, 0.5f}, {2, 6, 4}},
      {"before key1: f clamped to 0", 100, 200, 0, other, {0.25f, 0.75f, 0.5f}, {2, 6, 4}},
      {"after key2: f clamped to 1", 100, 200, 900, other, {0.75f, 0.25f, 0.0f}, {6, 2, 0}},
      {"extreme times, exact differences", std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(),
       -1, other, {0.5f, 0.5f, 0.25f}, {4, 4, 2}},
  };
  for (const Case& c : cases) {
    const KEL::KeyframeInfo k1 = Key(c.t1, three);
    const KEL::KeyframeInfo k2 = Key(c.t2, c.second);
    KEL::KeyframeInfo dest{};
    dest.Time = c.td;
    dest.nRect[2] = 8;
    dest.nRect[3] = 8;
    ASSERT_EQ(MaskHandler::CalcKeyFrame(&k1, &k2, &dest, 0), S_OK) << c.name;
    ASSERT_EQ(dest.vPoints.size(), 3u) << c.name;
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(dest.vPoints[i].x.f, c.xs[i]) << c.name << " point " << i;
      EXPECT_EQ(dest.vPixelPoints[i].x.n, c.px[i]) << c.name << " point " << i;
    }
  }
}

TEST(MaskHandlerKeyFrame, PixelPointsSaturateAndSpansFollow) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const KEL::KeyframeInfo k1 = Key(0, {NormPoint(0, 1e30f, -1e30f), NormPoint(1, nan, 0.5f), NormPoint(1, 0, 0),
                                       NormPoint(0, 1, 0), NormPoint(1, 1, 0), NormPoint(1, 1, 1),
                                       NormPoint(0, 0, 1), NormPoint(1, 0, 1), NormPoint(1, 0, 0)});
  KEL::KeyframeInfo dest{};
  dest.Time = 0;
  dest.nRect[2] = 4;
  dest.nRect[3] = 2;
  // The same key on both sides has equal times, so its points are taken over unmixed and only the
  // step to pixels is tested.
  ASSERT_EQ(MaskHandler::CalcKeyFrame(&k1, &k1, &dest, 0), S_OK);
  // 1e30 * 4 is far outside int32_t and ends at the largest value, -1e30 * 2 ends at the smallest,
  // and a NaN becomes 0. A plain cast of such floats would be undefined behaviour.
  EXPECT_EQ(dest.vPixelPoints[0].x.n, std::numeric_limits<int32_t>::max());
  EXPECT_EQ(dest.vPixelPoints[0].y.n, std::numeric_limits<int32_t>::min());
  EXPECT_EQ(dest.vPixelPoints[1].x.n, 0);
  EXPECT_EQ(dest.vPixelPoints[1].y.n, 1);
  EXPECT_TRUE(dest.spanMask.vRows.empty());

  // With makeSpans the pixel outline fills the span record.
  const KEL::KeyframeInfo box = Key(0, {NormPoint(0, 0.25f, 0), NormPoint(1, 0.25f, 0), NormPoint(1, 1, 0),
                                        NormPoint(0, 1, 0), NormPoint(1, 1, 0), NormPoint(1, 1, 1),
                                        NormPoint(0, 1, 1), NormPoint(1, 1, 1), NormPoint(1, 0.25f, 1),
                                        NormPoint(0, 0.25f, 1), NormPoint(1, 0.25f, 1), NormPoint(1, 0.25f, 0)});
  // The span size is given by the caller in spanMask and is not taken from nRect. The box goes
  // from x 0.25 * 4 = 1 to 4 over both rows, so each row becomes 2, 1, 3.
  dest.spanMask.nWidth = 4;
  dest.spanMask.nHeight = 2;
  ASSERT_EQ(MaskHandler::CalcKeyFrame(&box, &box, &dest, 1), S_OK);
  EXPECT_EQ(dest.spanMask.vRows, (std::vector<uint16_t>{2, 1, 3, 2, 1, 3}));
}

TEST(MaskHandlerKeyFrame, NullKeysAreRefused) {
  KEL::KeyframeInfo k{};
  LogCapture log;
  EXPECT_EQ(MaskHandler::CalcKeyFrame(nullptr, &k, &k, 0), E_POINTER);
  EXPECT_EQ(MaskHandler::CalcKeyFrame(&k, nullptr, &k, 0), E_POINTER);
  EXPECT_EQ(MaskHandler::CalcKeyFrame(&k, &k, nullptr, 0), E_POINTER);
  // Only the last of the three calls has a null dest, hence one line.
  EXPECT_EQ(log.CountContaining("KEL::MaskHandler::CalcKeyFrame Null Pointer : dest"), 1u);
}

// ---- centre, lines, clearing, sampling -------------------------------------------------

TEST(MaskHandlerGeometry, CentreOfArea) {
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  struct Case {
    const char* name;
    std::vector<Pt> points;
    HRESULT hr;
    int32_t x, y;
  };
  // The full HD frame is there for its size: in the usual centroid formula 6 * area * x is 6 *
  // 2073600 * 960, about 11.9 billion, too much for 32 bits. Reversing the winding flips the sign
  // of area and moments alike, so the quotient stays 2. The extreme square has its centre at -0.5,
  // which is given as 0. Collinear points have no area to divide by and fail.
  const Case cases[] = {
      {"square", {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, S_OK, 5, 5},
      {"full HD frame", {{0, 0}, {1920, 0}, {1920, 1080}, {0, 1080}}, S_OK, 960, 540},
      {"clockwise triangle", {{0, 0}, {0, 6}, {6, 0}}, S_OK, 2, 2},
      {"extreme square", {{kMin, kMin}, {kMax, kMin}, {kMax, kMax}, {kMin, kMax}}, S_OK, 0, 0},
      {"collinear", {{0, 0}, {5, 5}, {9, 9}}, E_FAIL, -7, -7},
      {"two points", {{0, 0}, {5, 9}}, E_FAIL, -7, -7},
      {"one point", {{3, 3}}, E_FAIL, -7, -7},
  };
  for (const Case& c : cases) {
    std::vector<OutlinePoint> pts;
    for (const Pt& p : c.points) pts.push_back(Point(0, static_cast<int32_t>(p.x), static_cast<int32_t>(p.y)));
    // A failed call must leave these values in place, so -7 is expected in the failing rows.
    OutlinePoint out = Point(0, -7, -7);
    EXPECT_EQ(MaskHandler::CalcCenterPoint(pts.data(), static_cast<int32_t>(pts.size()), &out), c.hr) << c.name;
    EXPECT_EQ(out.x.n, c.x) << c.name;
    EXPECT_EQ(out.y.n, c.y) << c.name;
  }
  OutlinePoint out{};
  const OutlinePoint p = Point(0, 1, 1);
  EXPECT_EQ(MaskHandler::CalcCenterPoint(nullptr, 3, &out), E_FAIL);
  EXPECT_EQ(MaskHandler::CalcCenterPoint(&p, 0, &out), E_FAIL);
  EXPECT_EQ(MaskHandler::CalcCenterPoint(&p, 1, nullptr), E_FAIL);
}

std::vector<Pt> Xy(const std::vector<OutlinePoint>& pts) {
  std::vector<Pt> out;
  // Kind, flags and the reserved field are dropped, so lists compare by position alone.
  for (const OutlinePoint& p : pts) out.push_back({p.x.n, p.y.n});
  return out;
}

TEST(MaskHandlerGeometry, LineSamples) {
  struct Case {
    const char* name;
    Pt a, b;
    std::vector<Pt> expected;  // the column sweep, then the row sweep
  };
  // A line is sampled once per column and then once per row, both upwards, so swapping the ends
  // changes nothing in the first two rows. For (0,0) to (3,1) the columns give y 0, 1/3, 2/3 and
  // 1, rounded to 0, 0, 1 and 1, and the rows give (0,0) and (3,1). A line without extent in one
  // direction gives a single sample for that sweep.
  const Case cases[] = {
      {"shallow", {0, 0}, {3, 1}, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {0, 0}, {3, 1}}},
      {"reversed", {3, 1}, {0, 0}, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {0, 0}, {3, 1}}},
      {"vertical", {2, 1}, {2, 3}, {{2, 3}, {2, 1}, {2, 2}, {2, 3}}},
      {"horizontal", {0, 5}, {2, 5}, {{0, 5}, {1, 5}, {2, 5}, {0, 5}}},
      {"falling", {2, 0}, {0, 2}, {{0, 2}, {1, 1}, {2, 0}, {2, 0}, {1, 1}, {0, 2}}},
  };
  for (const Case& c : cases) {
    // The point already in the list has to stay in front, because samples are added to the list
    // and do not replace it.
    std::vector<OutlinePoint> out = {Point(0, 99, 99)};
    const OutlinePoint a = Point(0, static_cast<int32_t>(c.a.x), static_cast<int32_t>(c.a.y));
    const OutlinePoint b = Point(0, static_cast<int32_t>(c.b.x), static_cast<int32_t>(c.b.y));
    ASSERT_EQ(Access::m_fnGetLinePoints(&a, &b, 0, &out), S_OK) << c.name;
    std::vector<Pt> expected = {{99, 99}};
    expected.insert(expected.end(), c.expected.begin(), c.expected.end());
    EXPECT_EQ(Xy(out), expected) << c.name;
  }
  // With equal ends there is no sweep: the point itself is added once, with its curve flags.
  const OutlinePoint same = Point(0, 4, 4, 1, 1);
  std::vector<OutlinePoint> out;
  ASSERT_EQ(Access::m_fnGetLinePoints(&same, &same, 0, &out), S_OK);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].bCurveIn, 1u);
  LogCapture log;
  EXPECT_EQ(Access::m_fnGetLinePoints(&same, &same, 0, nullptr), E_POINTER);
  EXPECT_EQ(log.CountContaining("KEL::MaskHandler::m_fnGetLinePoints Null Pointer : points"), 1u);
}

TEST(MaskHandlerGeometry, DrawLineKeepsToTheBuffer) {
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  const uint32_t colour = 0xCAFEF00D;
  // The stride counts 32 bit pixels, not bytes. Rows are 4 wide but 5 apart, so the fifth column
  // shows any write past the width.
  const int32_t stride = 5;
  struct Case {
    const char* name;
    Pt a, b;
    std::vector<Pt> lit;
  };
  // The huge line is 4294967294 pixels long, too far for a 32 bit difference and too long to walk,
  // so it has to be cut to the buffer before drawing. Two equal ends light no pixel.
  const Case cases[] = {
      {"diagonal leaving the buffer", {-2, -2}, {5, 5}, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
      {"wholly outside", {-9, -1}, {-1, -9}, {}},
      {"huge horizontal", {-kMax, 1}, {kMax, 1}, {{0, 1}, {1, 1}, {2, 1}, {3, 1}}},
      {"same point", {1, 1}, {1, 1}, {}},
  };
  for (const Case& c : cases) {
    std::vector<uint32_t> buffer(4 * stride, 0);
    const OutlinePoint a = Point(0, static_cast<int32_t>(c.a.x), static_cast<int32_t>(c.a.y));
    const OutlinePoint b = Point(0, static_cast<int32_t>(c.b.x), static_cast<int32_t>(c.b.y));
    ASSERT_EQ(Access::m_fnDrawLine(&a, &b, buffer.data(), &stride, &colour, 4, 4), S_OK) << c.name;
    std::vector<uint32_t> expected(4 * stride, 0);
    for (const Pt& p : c.lit) expected[static_cast<size_t>(p.y * stride + p.x)] = colour;
    EXPECT_EQ(buffer, expected) << c.name;
  }
  std::vector<uint32_t> buffer(20);
  const OutlinePoint a = Point(0, 0, 0), b = Point(0, 3, 3);
  LogCapture log;
  EXPECT_EQ(Access::m_fnDrawLine(&a, &b, nullptr, &stride, &colour, 4, 4), E_POINTER);
  EXPECT_EQ(log.CountContaining("KEL::MaskHandler::m_fnDrawLine Null Pointer : buffer"), 1u);
  // A width of 6 exceeds the stride of 5, so rows would overlap.
  EXPECT_EQ(Access::m_fnDrawLine(&a, &b, buffer.data(), &stride, &colour, 6, 4), E_INVALIDARG);
  EXPECT_EQ(Access::m_fnDrawLine(&a, &b, buffer.data(), &stride, &colour, 0, 4), E_INVALIDARG);
  EXPECT_EQ(Access::m_fnDrawLine(&a, &b, buffer.data(), &stride, nullptr, 4, 4), E_POINTER);
}

TEST(MaskHandlerGeometry, ClearRows) {
  const uint32_t colour = 0x01020304;
  struct Case {
    int32_t rows, rowBytes;
    HRESULT hr;
    std::vector<int> setWords;  // indices of the 32-bit words set
  };
  // The row length is in bytes: 3 rows of 8 bytes are six words. Zero rows or an empty row succeed
  // without writing, while negative values are refused.
  const Case cases[] = {
      {3, 8, S_OK, {0, 1, 2, 3, 4, 5}},
      {1, 12, S_OK, {0, 1, 2}},
      {0, 8, S_OK, {}},
      {2, 0, S_OK, {}},
      {-1, 8, E_INVALIDARG, {}},
      {2, -4, E_INVALIDARG, {}},
  };
  for (const Case& c : cases) {
    std::vector<uint32_t> buffer(8, 0);
    EXPECT_EQ(Access::m_fnClear(buffer.data(), 0, c.rows, c.rowBytes, &colour), c.hr) << c.rows << "," << c.rowBytes;
    std::vector<uint32_t> expected(8, 0);
    for (int i : c.setWords) expected[static_cast<size_t>(i)] = colour;
    EXPECT_EQ(buffer, expected) << c.rows << "," << c.rowBytes;
  }
  // Rows of 10 bytes: two pixels each, the two bytes after them left alone.
  std::vector<uint8_t> bytes(32, 0xEE);
  // Row 1 starts at byte 10, which is no multiple of 4, so the writes cannot count on aligned 32
  // bit words. The colour 0x01020304 lies in memory as 4, 3, 2, 1 on a little-endian machine,
  // which is the 4 - b % 4 expected below.
  ASSERT_EQ(Access::m_fnClear(reinterpret_cast<uint32_t*>(bytes.data()), 0, 3, 10, &colour), S_OK);
  for (int r = 0; r < 3; ++r) {
    for (int b = 0; b < 8; ++b) EXPECT_EQ(bytes[static_cast<size_t>(r * 10 + b)], 4 - b % 4) << r << "," << b;
    if (r < 2) {
      EXPECT_EQ(bytes[static_cast<size_t>(r * 10 + 8)], 0xEE);
    }
  }
  LogCapture log;
  EXPECT_EQ(Access::m_fnClear(nullptr, 0, 1, 4, &colour), E_POINTER);
  EXPECT_EQ(log.CountContaining("KEL::MaskHandler::m_fnClear Null Pointer : buffer"), 1u);
}

TEST(MaskHandlerGeometry, SamplingPerSegment) {
  // Three straight segments: (0,0)-(2,0), (2,0)-(0,2), closing (0,2)-(0,0).
  const std::vector<OutlinePoint> tri = {Point(0, 0, 0), Point(1, 9, 9), Point(1, 9, 9), Point(0, 2, 0),
                                         Point(1, 9, 9), Point(1, 9, 9), Point(0, 0, 2), Point(1, 9, 9),
                                         Point(1, 9, 9)};
  std::vector<std::vector<OutlinePoint>> all = {{Point(0, 1, 1)}};
  // The control points at (9,9) leave no trace, because with the anchors' curve flags at 0 each
  // segment is a straight line. The list that was in all beforehand is replaced. The first segment
  // shows the line sampling from above: columns 0 to 2, then one sample for its only row.
  ASSERT_EQ(MaskHandler::GenAllPoints(tri.data(), 9, 4, 0, &all), S_OK);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(Xy(all[0]), (std::vector<Pt>{{0, 0}, {1, 0}, {2, 0}, {0, 0}}));
  EXPECT_EQ(Xy(all[1]), (std::vector<Pt>{{0, 2}, {1, 1}, {2, 0}, {2, 0}, {1, 1}, {0, 2}}));
  EXPECT_EQ(Xy(all[2]), (std::vector<Pt>{{0, 0}, {0, 0}, {0, 1}, {0, 2}}));

  // A curved first segment and a curved closing one: flattened, ends exact.
  std::vector<OutlinePoint> curved = tri;
  // Setting both flags on the first anchor bends the segment leaving it and the closing one that
  // returns to it. The middle segment stays straight.
  curved[0] = Point(0, 0, 0, 1, 1);
  curved[1] = Point(1, 0, 40);
  curved[2] = Point(1, 40, 40);
  curved[3] = Point(0, 40, 0);
  curved[7] = Point(1, -30, 10);
  curved[8] = Point(1, -30, -10);
  ASSERT_EQ(MaskHandler::GenAllPoints(curved.data(), 9, 4, 0, &all), S_OK);
  ASSERT_EQ(all.size(), 3u);
  for (size_t s : {size_t{0}, size_t{2}}) {
    ASSERT_GE(all[s].size(), 8u) << s;
    // Segment 0 runs from point 0 to point 3 and segment 2 from point 6 back to point 0, hence the
    // choice of indices. Inner points depend on the flattening, so only the ends and a minimum
    // number are checked.
    EXPECT_EQ(Xy({all[s].front()}), (std::vector<Pt>{{curved[s == 0 ? 0 : 6].x.n, curved[s == 0 ? 0 : 6].y.n}}));
    EXPECT_EQ(Xy({all[s].back()}), (std::vector<Pt>{{curved[s == 0 ? 3 : 0].x.n, curved[s == 0 ? 3 : 0].y.n}}));
  }
  // Coarser flatness (smaller divisor), fewer points.
  std::vector<std::vector<OutlinePoint>> coarse;
  ASSERT_EQ(MaskHandler::GenAllPoints(curved.data(), 9, 1, 0, &coarse), S_OK);
  EXPECT_LT(coarse[0].size(), all[0].size());
}

TEST(MaskHandlerGeometry, SamplingRefusals) {
  const std::vector<OutlinePoint> o = StraightOutline({{0, 0}, {5, 0}, {0, 5}});
  // Anchors 0, 1, 2 among the first four of five points; anchor 1 curves into points 3 to 6.
  const std::vector<OutlinePoint> shortCurve = {Point(0, 0, 0), Point(0, 5, 0, 0, 1), Point(0, 5, 5), Point(1, 1, 1),
                                                Point(1, 2, 2)};
  struct Case {
    const char* name;
    const OutlinePoint* points;
    int32_t count, divisor;
    bool out;
    HRESULT hr;
  };
  const Case cases[] = {
      {"null points", nullptr, 9, 4, true, E_POINTER},
      {"null out", o.data(), 9, 4, false, E_POINTER},
      {"one point", o.data(), 1, 4, true, E_FAIL},
      {"divisor 0", o.data(), 9, 0, true, E_INVALIDARG},
      {"divisor -3", o.data(), 9, -3, true, E_INVALIDARG},
      {"segment past the last point", shortCurve.data(), 5, 4, true, E_FAIL},
  };
  for (const Case& c : cases) {
    std::vector<std::vector<OutlinePoint>> all = {{Point(0, 1, 1)}};
    EXPECT_EQ(MaskHandler::GenAllPoints(c.points, c.count, c.divisor, 0, c.out ? &all : nullptr), c.hr) << c.name;
    // Once there are at least two points, a failure found on the way leaves the list empty, not
    // with its old content or with the segments done so far. Only the outline that ends too early
    // meets this condition.
    if (c.hr == E_FAIL && c.count >= 2) {
      EXPECT_TRUE(all.empty()) << c.name;
    }
  }
  // Control points only: no segment.
  const std::vector<OutlinePoint> controls = {Point(1, 0, 0), Point(1, 1, 1), Point(2, 2, 2)};
  std::vector<std::vector<OutlinePoint>> all = {{}};
  // Segments start at points of kind 0, and there is none here. That counts as success with an
  // empty result, not as an error.
  EXPECT_EQ(MaskHandler::GenAllPoints(controls.data(), 3, 4, 0, &all), S_OK);
  EXPECT_TRUE(all.empty());
}

}  // namespace

// ---- threads ----------------------------------------------------------------------------


namespace {

TEST(MaskHandlerMT, ConcurrentConversionsAreIndependent) {
  std::vector<std::vector<OutlinePoint>> outlines;
  std::vector<std::vector<MaskRun>> alone;
  std::mt19937 rng(4242);
  std::uniform_int_distribution<int32_t> c(-20, 220);
  for (int t = 0; t < 4; ++t) {
    std::vector<OutlinePoint> o;
    // The outlines have 5, 15, 25 and 35 anchors, so the threads do different amounts of work and
    // drift apart.
    for (int i = 0; i < 3 * (5 + 10 * t); ++i) o.push_back(Point(i % 3 == 0 ? 0 : 1, c(rng), c(rng)));
    outlines.push_back(o);
    // The reference results are made before any thread starts, so they cannot be touched by what
    // is being tested. Every second one is inverted.
    alone.push_back(Convert(o, 200, 200, t % 2 == 1));
  }
  // The count has to equal the number of threads: each one waits here until all four have arrived,
  // so the conversions overlap, and with fewer threads the wait would not end.
  std::latch start(4);
  // All four elements exist before the threads start, so each thread writes to its own one and the
  // outer vector does not move.
  std::vector<std::vector<MaskRun>> together(4);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      // The same output is used for all 20 rounds, so a conversion that added to the runs instead
      // of replacing them would also fail the comparison.
      for (int rep = 0; rep < 20; ++rep)
        (void)MaskHandler::ConvertPoints2Mask(outlines[t].data(), static_cast<int32_t>(outlines[t].size()), 200,
                                              200, t % 2 == 1, nullptr, &together[t]);
    });
  // The results may be read only after every thread has ended.
  for (std::thread& th : threads) th.join();
  for (int t = 0; t < 4; ++t) EXPECT_EQ(together[t], alone[t]) << t;
}

}  // namespace
