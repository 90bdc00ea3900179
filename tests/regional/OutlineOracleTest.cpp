// Outline runs against a crossing-number oracle at pixel centres: straight
// outlines pixel for pixel (up to the 32-bit extremes), curved ones against a
// finely flattened copy, with differences only within the fill's flatness of
// the curve.
#include <gtest/gtest.h>

#include <limits>
#include <random>

#include "regional/OutlineTestUtil.h"

namespace {

using namespace outline_test;

// Random and hand-picked outlines become pixel runs through ConvertPoints2Mask, and the covered
// pixels are compared with an independent even-odd test at pixel centres. RunsOf converts and
// checks the runs, Coverage spreads them over the frame, and PixelsToCheck limits the comparison
// on big frames. Straight outlines must agree everywhere checked, while curved ones may differ
// close to the curve. Each random case seeds one generator that supplies first the points and then
// the pixels, so changing the order of draws changes every later input.
constexpr double kFlatness = 0.25;
constexpr double kFineError = 0.01;

struct Frame {
  int32_t width, height;
};
const Frame kFrames[] = {{1, 1}, {1, 37}, {37, 1}, {5, 3}, {64, 48}, {333, 17}, {1920, 1080}};

enum class Spread { Inside, Around, Extreme };

// Both bounds of the distributions are inclusive, so Inside on a size of 5 draws from -2 to 7,
// slightly past either side of the frame.
int64_t Coordinate(std::mt19937& rng, Spread spread, int32_t size) {
  constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
  switch (spread) {
    case Spread::Inside:
      return std::uniform_int_distribution<int64_t>(-2, size + 2)(rng);
    case Spread::Around:
      return std::uniform_int_distribution<int64_t>(-2 * int64_t{size}, 3 * int64_t{size})(rng);
    case Spread::Extreme:
      switch (std::uniform_int_distribution<int>(0, 3)(rng)) {
        case 0:
          return kMax;
        case 1:
          return -kMax;
        case 2:
          return std::uniform_int_distribution<int64_t>(-kMax - 1, kMax)(rng);
        // Ordinary values mixed with extreme ones give edges that run from far outside into the
        // frame.
        default:
          return std::uniform_int_distribution<int64_t>(-2, size + 2)(rng);
      }
  }
  return 0;
}

// The pixels to compare: all of a small frame, else some whole rows and
// columns and a scatter.
std::vector<std::pair<int32_t, int32_t>> PixelsToCheck(std::mt19937& rng, const Frame& f) {
  std::vector<std::pair<int32_t, int32_t>> px;
  // The product is taken in 64 bits. A 333x17 frame has 5661 pixels and is checked whole;
  // 1920x1080 is sampled.
  if (int64_t{f.width} * f.height <= 20000) {
    for (int32_t y = 0; y < f.height; ++y)
      for (int32_t x = 0; x < f.width; ++x) px.emplace_back(x, y);
    return px;
  }
  std::uniform_int_distribution<int32_t> rx(0, f.width - 1), ry(0, f.height - 1);
  for (int i = 0; i < 6; ++i) {
    const int32_t y = ry(rng);
    for (int32_t x = 0; x < f.width; ++x) px.emplace_back(x, y);
  }
  for (int i = 0; i < 3; ++i) {
    const int32_t x = rx(rng);
    for (int32_t y = 0; y < f.height; ++y) px.emplace_back(x, y);
  }
  for (int i = 0; i < 3000; ++i) px.emplace_back(rx(rng), ry(rng));
  return px;
}

// The expectations do not stop the test, so the runs are returned even after a failed check.
std::vector<MaskRun> RunsOf(const std::vector<OutlinePoint>& outline, const Frame& f) {
  std::vector<MaskRun> runs;
  EXPECT_EQ(MaskHandler::ConvertPoints2Mask(outline.data(), static_cast<int32_t>(outline.size()), f.width, f.height,
                                            0, nullptr, &runs),
            S_OK);
  EXPECT_EQ(RunsProblem(runs, f.width, f.height), "");
  return runs;
}

// Coordinates must fit in 32 bits, because StraightOutline narrows them while InsideExact reads
// them unnarrowed.
void ExpectExact(const std::vector<Pt>& polygon, const Frame& f, std::mt19937& rng, const std::string& what) {
  const std::vector<OutlinePoint> outline = StraightOutline(polygon);
  const std::vector<uint8_t> cover = Coverage(RunsOf(outline, f), f.width, f.height);
  int mismatches = 0;
  for (auto [x, y] : PixelsToCheck(rng, f)) {
    const bool expected = InsideExact(polygon, x, y);
    // The counter sits behind the comparison, so it counts mismatches only, and just the first one
    // is printed.
    if ((cover[static_cast<size_t>(y) * f.width + x] != 0) != expected && mismatches++ == 0)
      ADD_FAILURE() << what << ": pixel (" << x << "," << y << ") expected " << expected;
  }
  EXPECT_EQ(mismatches, 0) << what;
}

TEST(OutlineOracle, StraightOutlinesMatchPixelForPixel) {
  const Spread spreads[] = {Spread::Inside, Spread::Around, Spread::Extreme};
  uint32_t seed = 1;
  for (const Frame& f : kFrames) {
    for (Spread spread : spreads) {
      for (int rep = 0; rep < 3; ++rep, ++seed) {
        std::mt19937 rng(seed);
        const int anchors = rep == 0 ? 3 : std::uniform_int_distribution<int>(3, 300)(rng);
        std::vector<Pt> polygon;
        for (int i = 0; i < anchors; ++i)
          polygon.push_back({Coordinate(rng, spread, f.width), Coordinate(rng, spread, f.height)});
        ExpectExact(polygon, f, rng,
                    "seed " + std::to_string(seed) + " frame " + std::to_string(f.width) + "x" +
                        std::to_string(f.height));
      }
    }
  }
}

TEST(OutlineOracle, ShapedAndDegenerateOutlinesMatch) {
  constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
  struct Case {
    const char* name;
    std::vector<Pt> polygon;
  };
  // In the last case the diagonal passes through pixel centres. At pixel (3,3) both the diagonal
  // and the left edge count as crossings, since equality counts, so the pixel is outside.
  const Case cases[] = {
      {"pentagram (even-odd hole)", {{20, 2}, {31, 37}, {2, 15}, {38, 15}, {9, 37}}},
      {"bow tie", {{2, 2}, {38, 30}, {38, 2}, {2, 30}}},
      {"all points equal", {{7, 7}, {7, 7}, {7, 7}}},
      {"collinear", {{1, 1}, {20, 20}, {35, 35}, {5, 5}}},
      {"outside, left", {{-90, 3}, {-10, 30}, {-50, 39}}},
      {"outside, right", {{45, 3}, {90, 30}, {50, 39}}},
      {"extreme triangle", {{-kMax, -kMax}, {kMax, -kMax}, {0, kMax}}},
      {"extreme thin wedge", {{-kMax, 0}, {kMax, 7}, {kMax, 8}}},
      {"centres on edges", {{0, 0}, {40, 40}, {0, 40}}},
  };
  std::mt19937 rng(99);
  // A 40x40 frame is checked whole, so rng is never drawn from and the cases do not influence each
  // other.
  for (const Case& c : cases) ExpectExact(c.polygon, {40, 40}, rng, c.name);
}

TEST(OutlineOracle, CurvedOutlinesMatchWithinTheFlatness) {
  uint32_t seed = 500;
  for (const Frame& f : kFrames) {
    for (int rep = 0; rep < 4; ++rep, ++seed) {
      std::mt19937 rng(seed);
      // Many anchors on the small frames; the oracle walks the whole fine copy.
      const bool small = int64_t{f.width} * f.height <= 5000;
      const int anchors = std::uniform_int_distribution<int>(3, small ? 300 : 40)(rng);
      const Spread spread = rep % 2 == 0 ? Spread::Inside : Spread::Around;
      std::vector<OutlinePoint> outline;
      // Each anchor is followed by two control points; the last segment closes on the first
      // anchor.
      for (int i = 0; i < 3 * anchors; ++i)
        outline.push_back(Point(i % 3 == 0 ? 0 : 1, static_cast<int32_t>(Coordinate(rng, spread, f.width)),
                                static_cast<int32_t>(Coordinate(rng, spread, f.height))));
      const std::vector<PtD> fine = FineFlatten(outline, kFineError);
      const std::vector<uint8_t> cover = Coverage(RunsOf(outline, f), f.width, f.height);
      std::vector<std::pair<int32_t, int32_t>> pixels = PixelsToCheck(rng, f);
      // Bounds the work to about two million edge tests, but keeps at least 200 pixels. Three or
      // more anchors mean fine is never empty, so the division is defined.
      const size_t budget = std::max<size_t>(200, 2000000 / fine.size());
      if (pixels.size() > budget) {
        // Without the shuffle, the cut would keep only the first rows.
        std::shuffle(pixels.begin(), pixels.end(), rng);
        pixels.resize(budget);
      }
      for (auto [x, y] : pixels) {
        const double cx = x + 0.5, cy = y + 0.5;
        if ((cover[static_cast<size_t>(y) * f.width + x] != 0) == InsideD(fine, cx, cy)) continue;
        EXPECT_LE(DistanceToPolyline(fine, cx, cy), kFlatness + kFineError + 1e-9)
            << "seed " << seed << " frame " << f.width << "x" << f.height << " pixel (" << x << "," << y << ")";
      }
    }
  }
}

}  // namespace
