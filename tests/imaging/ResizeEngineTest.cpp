// The resize module's engine, called directly (no loading).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "ResizeCore.h"

namespace {

using KelIpp::Kind;

// An interleaved 8-bit picture: byte c of pixel (x, y) sits at y * step + x * channels + c. The
// padding after each row is part of data, so comparing two data vectors compares pictures only
// when both have no padding. Padded images are compared row by row over width * channels bytes.
struct Image {
  int32_t width = 0;
  int32_t height = 0;
  int32_t channels = 0;
  // Counted in bytes and declared before data on purpose: members are initialised in declaration
  // order, and the size of data is computed from step.
  int32_t step = 0;
  std::vector<uint8_t> data;
  Image() = default;
  // pad is in bytes per row, and fill goes into pixels and padding alike. Image(33, 15, 4, 7,
  // 0xCD) has step 33 * 4 + 7 = 139 and 2085 bytes, all 0xCD.
  Image(int32_t w, int32_t h, int32_t c, int32_t pad = 0, uint8_t fill = 0)
      : width(w), height(h), channels(c), step(w * c + pad), data(static_cast<size_t>(step) * h, fill) {}
  uint8_t& at(int32_t x, int32_t y, int32_t c = 0) { return data[static_cast<size_t>(y) * step + x * channels + c]; }
  uint8_t at(int32_t x, int32_t y, int32_t c = 0) const {
    return data[static_cast<size_t>(y) * step + x * channels + c];
  }
  const uint8_t* row(int32_t y) const { return data.data() + static_cast<size_t>(y) * step; }
};

// The fixed seed makes the bytes repeat from run to run, so a failure can be reproduced. Padding
// gets random bytes too, which makes it likely that an engine reading past a row's end gives a
// wrong result.
Image Random(int32_t w, int32_t h, int32_t c, uint32_t seed, int32_t pad = 0) {
  Image img(w, h, c, pad);
  std::mt19937 rng(seed);
  for (auto& b : img.data) b = static_cast<uint8_t>(rng());
  return img;
}

// Runs the module's sequence: size query, init, buffer, resize of a tile.
IppStatus RunResize(Kind kind, const Image& src, Image& dst, IppiPoint offset = {0, 0}, IppiSize full = {0, 0}) {
  // A zero width stands for "no tile": dst is then the whole result. For a tile, full is the size
  // of the whole result, offset is the tile's place in it, and dst holds the tile alone.
  if (full.width == 0) full = {dst.width, dst.height};
  int specSize = 0, initSize = 0;
  IppStatus st = KelIpp::GetSize({src.width, src.height}, full, kind == Kind::Linear ? ippLinear : ippSuper, 0,
                                 &specSize, &initSize);
  if (st) return st;
  // The vector owns the resize state and s merely views it, so it has to live until the final
  // Resize call returns.
  std::vector<uint8_t> spec(specSize);
  auto* s = reinterpret_cast<IppiResizeSpec_32f*>(spec.data());
  st = KelIpp::Init(kind, {src.width, src.height}, full, s);
  if (st) return st;
  int bufSize = 0;
  // This has to follow Init, since a state that was not initialised is refused. The buffer is
  // sized for the tile and the channel count, so Resize below is given the same two.
  st = KelIpp::GetBufferSize(s, {dst.width, dst.height}, static_cast<Ipp32u>(src.channels), &bufSize);
  if (st) return st;
  std::vector<uint8_t> buf(bufSize);
  // The source size is not passed again; it was given to Init. The destination pointer is the
  // tile's own first pixel, not the origin of the whole result.
  return KelIpp::Resize(kind, src.channels, src.data.data(), src.step, dst.data.data(), dst.step, offset,
                        {dst.width, dst.height}, s, buf.data());
}

// The result has no padding, so callers may compare its data vector directly. A failed resize is
// recorded with EXPECT, because ASSERT needs a void function, and dst is still returned.
Image Resized(Kind kind, const Image& src, int32_t w, int32_t h) {
  Image dst(w, h, src.channels);
  EXPECT_EQ(RunResize(kind, src, dst), ippStsNoErr);
  return dst;
}

class SimdLevels : public ::testing::Test {
 protected:
  // The forced level is not part of the fixture object and would carry over into later tests.
  // TearDown also runs after a failed ASSERT in the test body, so the setting is lifted there too.
  void TearDown() override { KelIpp::ForceSimdLevel(-1); }
};

// ---- results stated by hand --------------------------------------------------------

struct RowCase {
  const char* name;
  Kind kind;
  std::vector<uint8_t> src;
  std::vector<uint8_t> expected;
};

TEST(ResizeEngine, RowsMatchHandComputedValues) {
  // Expected values are rounded to the nearest integer. In the first case 255 / 4 = 63.75 gives 64
  // and 255 * 3 / 4 = 191.25 gives 191. The last case fixes the direction of a tie: (40 + 51) / 2
  // = 45.5 gives 46. In "super 3->2" the first output is (0 + 90 / 2) / 1.5 = 30.
  const RowCase cases[] = {
      // centres of 4 outputs over 2 inputs at -0.25, 0.25, 0.75, 1.25: border, 1/4, 3/4, border
      {"linear up 2->4", Kind::Linear, {0, 255}, {0, 64, 191, 255}},
      // centres at 0.5 and 2.5
      {"linear down 4->2", Kind::Linear, {10, 20, 30, 40}, {15, 35}},
      // 5 -> 7: positions (d + 0.5) * 5 / 7 - 0.5, clamped at both ends
      {"linear up 5->7", Kind::Linear, {0, 40, 80, 120, 160}, {0, 23, 51, 80, 109, 137, 160}},
      // output 0 covers 1 + 1/2 input, output 1 the other 1/2 + 1
      {"super 3->2", Kind::Super, {0, 90, 180}, {30, 150}},
      {"super 4->1", Kind::Super, {1, 2, 3, 5}, {3}},
      {"super 6->3", Kind::Super, {0, 10, 20, 30, 40, 51}, {5, 25, 46}},
  };
  for (const RowCase& c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t n = static_cast<int32_t>(c.src.size());
    const int32_t m = static_cast<int32_t>(c.expected.size());
    // As a row (width changes) and as a column (height changes).
    Image row(n, 1, 1);
    std::memcpy(row.data.data(), c.src.data(), c.src.size());
    Image out = Resized(c.kind, row, m, 1);
    EXPECT_EQ(out.data, c.expected);
    Image col(1, n, 1);
    // With one channel and no padding, a column has step 1, so its bytes lie in memory just as the
    // row's do. The same copy and the same expected vector therefore serve both directions.
    std::memcpy(col.data.data(), c.src.data(), c.src.size());
    out = Resized(c.kind, col, 1, m);
    EXPECT_EQ(out.data, c.expected);
  }
}

TEST(ResizeEngine, OneColumnAndOneRowImages) {
  // 1 x 5 -> 3 x 7: every output row repeats the interpolated column value.
  const uint8_t column[] = {0, 40, 80, 120, 160};
  const uint8_t expected[] = {0, 23, 51, 80, 109, 137, 160};
  Image tall(1, 5, 4);
  // Each channel is the column shifted by c, at most 160 + 3, so nothing wraps. Interpolation
  // keeps a constant shift, so the expected value is shifted by the same c, and mixed-up channels
  // would show.
  for (int y = 0; y < 5; ++y)
    for (int c = 0; c < 4; ++c) tall.at(0, y, c) = static_cast<uint8_t>(column[y] + c);
  const Image a = Resized(Kind::Linear, tall, 3, 7);
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 3; ++x)
      for (int c = 0; c < 4; ++c) EXPECT_EQ(a.at(x, y, c), expected[y] + c) << x << "," << y << "," << c;

  // 5 x 1 -> 7 x 2 with 1 channel: both rows equal the interpolated row.
  Image wide(5, 1, 1);
  std::memcpy(wide.data.data(), column, 5);
  const Image b = Resized(Kind::Linear, wide, 7, 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 7; ++x) EXPECT_EQ(b.at(x, y), expected[x]);

  // 1 x 1 grows into a constant image; N x 1 shrinks to 1 x 1 as the row's mean.
  Image dot(1, 1, 3);
  dot.at(0, 0, 0) = 7, dot.at(0, 0, 1) = 99, dot.at(0, 0, 2) = 200;
  // Super is asked to enlarge here as well: with a single source pixel, both kinds have to return
  // that pixel everywhere.
  for (Kind k : {Kind::Linear, Kind::Super}) {
    const Image g = Resized(k, dot, 4, 3);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 4; ++x) EXPECT_TRUE(g.at(x, y, 0) == 7 && g.at(x, y, 1) == 99 && g.at(x, y, 2) == 200);
  }
  Image line(4, 1, 1);
  const uint8_t values[] = {10, 20, 30, 41};
  std::memcpy(line.data.data(), values, 4);
  EXPECT_EQ(Resized(Kind::Super, line, 1, 1).at(0, 0), 25);  // 101 / 4 = 25.25
}

TEST(ResizeEngine, FourToOneSuperSamplingIsTheBoxMean) {
  // 64 / 16 and 48 / 12 are both 4, so each output pixel covers a whole 4 x 4 block and no source
  // pixel is shared between outputs.
  const Image src = Random(64, 48, 4, 11);
  const Image dst = Resized(Kind::Super, src, 16, 12);
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 16; ++x)
      for (int c = 0; c < 4; ++c) {
        int sum = 0;
        for (int j = 0; j < 4; ++j)
          for (int i = 0; i < 4; ++i) sum += src.at(4 * x + i, 4 * y + j, c);
        // Adding 8 before dividing by 16 rounds to nearest with ties upward: a sum of 24 (1.5)
        // gives 2, a sum of 23 gives 1. The exact match demands one rounding at the end; rounding
        // after the first axis and again after the second could differ by one.
        ASSERT_EQ(dst.at(x, y, c), (sum + 8) / 16) << x << "," << y << "," << c;
      }
}

TEST(ResizeEngine, ConstantImageStaysConstant) {
  // Every size is paired with every other and with itself, so growing, shrinking, mixed and
  // unchanged axes all occur, down to a single pixel.
  const IppiSize sizes[] = {{1, 1}, {2, 3}, {7, 5}, {33, 17}, {64, 64}, {211, 119}};
  for (Kind kind : {Kind::Linear, Kind::Super})
    for (int32_t ch : {1, 3, 4})
      for (IppiSize s : sizes)
        for (IppiSize d : sizes) {
          Image src(s.width, s.height, ch);
          // The channels hold 255, 205, 155 and 105. Weights that add up to slightly less than one
          // could turn 255 into 254, which the exact comparison would catch.
          for (int y = 0; y < s.height; ++y)
            for (int x = 0; x < s.width; ++x)
              for (int c = 0; c < ch; ++c) src.at(x, y, c) = static_cast<uint8_t>(255 - 50 * c);
          const Image out = Resized(kind, src, d.width, d.height);
          for (int y = 0; y < d.height; ++y)
            for (int x = 0; x < d.width; ++x)
              for (int c = 0; c < ch; ++c)
                ASSERT_EQ(out.at(x, y, c), 255 - 50 * c)
                    << s.width << "x" << s.height << "->" << d.width << "x" << d.height << " ch" << ch;
        }
}

TEST(ResizeEngine, EqualSizesCopyExactly) {
  for (Kind kind : {Kind::Linear, Kind::Super})
    for (int32_t ch : {1, 3, 4}) {
      // The source has 3 padding bytes per row and the result none, so their steps differ (114 and
      // 111 for three channels). Hence the comparison by row instead of over the whole vectors.
      const Image src = Random(37, 23, ch, 5, 3);
      const Image out = Resized(kind, src, 37, 23);
      for (int y = 0; y < 23; ++y)
        ASSERT_EQ(0, std::memcmp(out.row(y), src.row(y), 37 * ch));
    }
}

// Linear results are the exact centre-aligned bilinear value, rounded (up to the
// fixed-point error of the weights).
TEST(ResizeEngine, LinearFollowsTheExactInterpolation) {
  const Image src = Random(40, 30, 3, 21);
  // The targets enlarge both axes, shrink both, and leave the width or the height as it is.
  // Shrinking still blends just the two nearest samples per axis, without averaging the ones
  // skipped.
  const IppiSize targets[] = {{97, 61}, {13, 11}, {40, 71}, {19, 30}};
  for (IppiSize d : targets) {
    const Image out = Resized(Kind::Linear, src, d.width, d.height);
    // Maps output index i of n to a left sample i0 and a fraction f on an axis of s inputs, where
    // s must be at least 2.
    auto coord = [](int i, int s, int n, int* i0, double* f) {
      double p = (i + 0.5) * s / n - 0.5;
      if (p < 0) p = 0;
      if (p > s - 1) p = s - 1;
      *i0 = static_cast<int>(std::floor(p));
      // Keeps i0 + 1 inside the image; at the far edge the fraction becomes 1 instead. For i = 96,
      // s = 40, n = 97 the position 39.29 is clamped to 39, giving i0 = 38 and f = 1, which is
      // sample 39 alone.
      if (*i0 > s - 2) *i0 = s - 2;
      *f = p - *i0;
    };
    for (int y = 0; y < d.height; ++y)
      for (int x = 0; x < d.width; ++x) {
        int x0, y0;
        double fx, fy;
        coord(x, 40, d.width, &x0, &fx);
        coord(y, 30, d.height, &y0, &fy);
        for (int c = 0; c < 3; ++c) {
          const double top = src.at(x0, y0, c) * (1 - fx) + src.at(x0 + 1, y0, c) * fx;
          const double bottom = src.at(x0, y0 + 1, c) * (1 - fx) + src.at(x0 + 1, y0 + 1, c) * fx;
          const double exact = top * (1 - fy) + bottom * fy;
          // Rounding to an integer accounts for up to 0.5 of the difference; the other 0.02 is the
          // allowance for the weights.
          ASSERT_NEAR(out.at(x, y, c), exact, 0.52) << d.width << "x" << d.height << " at " << x << "," << y;
        }
      }
  }
}

TEST(ResizeEngine, RowPaddingOutsideTheImageIsUntouchedAndUnread) {
  for (Kind kind : {Kind::Linear, Kind::Super})
    for (int32_t ch : {1, 4}) {
      Image src(50, 20, ch, 13, 255);  // padding holds 255, the image 0
      // Only the first 50 * ch bytes of each row are cleared. A padding byte of 255 blended into
      // the right edge could then lift an output above the expected 0.
      for (int y = 0; y < 20; ++y) std::memset(&src.at(0, y), 0, 50 * ch);
      Image dst(33, 15, ch, 7, 0xCD);
      ASSERT_EQ(RunResize(kind, src, dst), ippStsNoErr);
      for (int y = 0; y < 15; ++y) {
        for (int i = 0; i < 33 * ch; ++i) ASSERT_EQ((&dst.at(0, y))[i], 0);
        // The 7 bytes after each result row must keep 0xCD, a value that neither the zero pixels
        // nor the 255 padding would leave there. This catches wide stores that run past the row's
        // end.
        for (int i = 33 * ch; i < dst.step; ++i) ASSERT_EQ((&dst.at(0, y))[i], 0xCD);
      }
    }
}

TEST(ResizeEngine, TileEqualsThePartOfTheWholeResult) {
  for (Kind kind : {Kind::Linear, Kind::Super}) {
    const Image src = Random(90, 70, 4, 3);
    const Image whole = Resized(kind, src, 61, 43);
    // The tile spans columns 17 to 36 and rows 29 to 39 of the 61 x 43 result. Its sample
    // positions have to be worked out from the full size and the offset; treating the tile as a
    // picture of its own would give other bytes.
    Image tile(20, 11, 4);
    ASSERT_EQ(RunResize(kind, src, tile, {17, 29}, {61, 43}), ippStsNoErr);
    for (int y = 0; y < 11; ++y) ASSERT_EQ(0, std::memcmp(tile.row(y), whole.row(29 + y) + 17 * 4, 20 * 4));
  }
}

TEST_F(SimdLevels, EveryLevelGivesTheSameBytes) {
  // Only levels up to the one detected on this machine are run. If that is below 1, the level loop
  // has no passes and just the scalar reference is produced.
  const int top = KelIpp::DetectedSimdLevel();
  // The pairs mix exact ratios (64 x 36 to 32 x 18), changes of one axis (100 x 50 to 25 x 50),
  // near-equal sizes (17 to 16) and very narrow images, so that rows end at many different widths.
  const IppiSize pairs[][2] = {
      {{64, 36}, {70, 40}},   {{70, 40}, {64, 36}},  {{129, 77}, {31, 19}}, {{31, 19}, {129, 77}},
      {{2, 2}, {37, 5}},      {{37, 5}, {3, 2}},     {{100, 50}, {25, 50}}, {{100, 50}, {100, 17}},
      {{48, 27}, {48, 54}},   {{17, 9}, {16, 9}},    {{3, 40}, {1, 1}},     {{1, 40}, {35, 3}},
      {{211, 13}, {232, 14}}, {{232, 14}, {211, 13}}, {{45, 45}, {9, 9}},   {{5, 300}, {41, 41}},
      {{64, 36}, {32, 18}},   {{130, 66}, {65, 33}}, {{40, 20}, {97, 41}},  {{300, 7}, {611, 9}},
      {{97, 20}, {300, 61}},
  };
  for (Kind kind : {Kind::Linear, Kind::Super})
    for (int32_t ch : {1, 3, 4})
      for (const auto& p : pairs) {
        const Image src = Random(p[0].width, p[0].height, ch, static_cast<uint32_t>(p[0].width * 31 + ch), 5);
        // The reference must be made under the scalar level before the loop forces another one;
        // the setting stays in force until it is changed.
        KelIpp::ForceSimdLevel(KelIpp::kSimdScalar);
        const Image ref = Resized(kind, src, p[1].width, p[1].height);
        for (int level = 1; level <= top; ++level) {
          KelIpp::ForceSimdLevel(level);
          // Without this check, a level that was not taken up would leave another one running, and
          // the comparison would pass without having tested the level named.
          ASSERT_EQ(KelIpp::ActiveSimdLevel(), level);
          const Image out = Resized(kind, src, p[1].width, p[1].height);
          ASSERT_EQ(out.data, ref.data) << "level " << level << " ch " << ch << " " << p[0].width << "x"
                                        << p[0].height << "->" << p[1].width << "x" << p[1].height;
          // A tile off the block grid.
          if (p[1].width > 3 && p[1].height > 1) {
            Image tile(p[1].width - 3, p[1].height - 1, ch);
            ASSERT_EQ(RunResize(kind, src, tile, {3, 1}, p[1]), ippStsNoErr);
            for (int y = 0; y < tile.height; ++y)
              ASSERT_EQ(0, std::memcmp(tile.row(y), ref.row(y + 1) + 3 * ch, static_cast<size_t>(tile.width) * ch));
          }
        }
      }
}

// Results of 16 MB and more are written past the caches: the same bytes.
TEST_F(SimdLevels, LargeResultsGiveTheSameBytes) {
  // One channel at 4200 x 4100 gives 17,220,000 bytes, just over 16 MB (16,777,216). Reducing the
  // target size could drop the test below that limit.
  const Image src = Random(3000, 2900, 1, 99);
  KelIpp::ForceSimdLevel(KelIpp::kSimdScalar);
  const Image ref = Resized(Kind::Linear, src, 4200, 4100);
  KelIpp::ForceSimdLevel(-1);
  const Image out = Resized(Kind::Linear, src, 4200, 4100);
  ASSERT_TRUE(out.data == ref.data);
}

// ---- argument checks -------------------------------------------------------------------

TEST(ResizeEngine, BadArgumentsGetNegativeStatusAndTouchNothing) {
  int specSize = 0, initSize = 0;
  // The refusals here each spoil one argument of the GetSize call that succeeds further down, so
  // the status points to that argument.
  EXPECT_EQ(KelIpp::GetSize({10, 10}, {5, 5}, ippLinear, 0, nullptr, &initSize), ippStsNullPtrErr);
  EXPECT_EQ(KelIpp::GetSize({0, 10}, {5, 5}, ippLinear, 0, &specSize, &initSize), ippStsSizeErr);
  EXPECT_EQ(KelIpp::GetSize({10, 10}, {5, -1}, ippLinear, 0, &specSize, &initSize), ippStsSizeErr);
  EXPECT_EQ(KelIpp::GetSize({1 << 25, 10}, {5, 5}, ippLinear, 0, &specSize, &initSize), ippStsSizeErr);
  EXPECT_EQ(KelIpp::GetSize({10, 10}, {5, 5}, ippNearest, 0, &specSize, &initSize), ippStsInterpolationErr);
  EXPECT_EQ(KelIpp::GetSize({10, 10}, {5, 5}, ippLinear, 1, &specSize, &initSize), ippStsBadArgErr);
  EXPECT_EQ(KelIpp::Init(Kind::Linear, {10, 10}, {5, 5}, nullptr), ippStsNullPtrErr);

  ASSERT_EQ(KelIpp::GetSize({10, 10}, {5, 5}, ippLinear, 0, &specSize, &initSize), ippStsNoErr);
  // Zero-filled on purpose, so that the state is definitely uninitialised for the check that
  // follows.
  std::vector<uint8_t> spec(specSize, 0);
  auto* s = reinterpret_cast<IppiResizeSpec_32f*>(spec.data());
  int bufSize = 0;
  // A resize state that was never initialised is refused.
  EXPECT_EQ(KelIpp::GetBufferSize(s, {5, 5}, 4, &bufSize), ippStsContextMatchErr);
  ASSERT_EQ(KelIpp::Init(Kind::Linear, {10, 10}, {5, 5}, s), ippStsNoErr);
  EXPECT_EQ(KelIpp::GetBufferSize(s, {5, 5}, 2, &bufSize), ippStsNumChannelsErr);
  // A tile 6 wide cannot fit a result 5 wide, and this is already refused when asking for the
  // buffer size.
  EXPECT_EQ(KelIpp::GetBufferSize(s, {6, 5}, 4, &bufSize), ippStsSizeErr);
  EXPECT_EQ(KelIpp::GetBufferSize(nullptr, {5, 5}, 4, &bufSize), ippStsNullPtrErr);
  ASSERT_EQ(KelIpp::GetBufferSize(s, {5, 5}, 4, &bufSize), ippStsNoErr);
  std::vector<uint8_t> buf(bufSize);

  std::vector<uint8_t> src(10 * 10 * 4, 1);
  // 0xEE differs from the source's 1, so any write made by a refused call shows up in the
  // comparison after the refusals.
  std::vector<uint8_t> dst(5 * 5 * 4, 0xEE);
  auto resize = [&](Kind k, int32_t ch, const uint8_t* sp, int32_t ss, uint8_t* dp, int32_t ds, IppiPoint o,
                    IppiSize sz, const IppiResizeSpec_32f* sc, uint8_t* b) {
    return KelIpp::Resize(k, ch, sp, ss, dp, ds, o, sz, sc, b);
  };
  uint8_t* d = dst.data();
  const uint8_t* p = src.data();
  // The valid call is 4 channels, steps 40 and 20, offset (0, 0), size 5 x 5. The calls down to
  // the dst comparison depart from it to trigger one refusal each.
  EXPECT_EQ(resize(Kind::Linear, 4, nullptr, 40, d, 20, {0, 0}, {5, 5}, s, buf.data()), ippStsNullPtrErr);
  EXPECT_EQ(resize(Kind::Linear, 4, p, 40, nullptr, 20, {0, 0}, {5, 5}, s, buf.data()), ippStsNullPtrErr);
  EXPECT_EQ(resize(Kind::Linear, 4, p, 40, d, 20, {0, 0}, {5, 5}, nullptr, buf.data()), ippStsNullPtrErr);
  EXPECT_EQ(resize(Kind::Linear, 4, p, 40, d, 20, {0, 0}, {5, 5}, s, nullptr), ippStsNullPtrErr);
  EXPECT_EQ(resize(Kind::Linear, 2, p, 40, d, 20, {0, 0}, {5, 5}, s, buf.data()), ippStsNumChannelsErr);
  // The state was initialised for Linear, so asking for Super with it is a mismatch even though
  // both kinds are valid.
  EXPECT_EQ(resize(Kind::Super, 4, p, 40, d, 20, {0, 0}, {5, 5}, s, buf.data()), ippStsContextMatchErr);
  // The smallest steps are 10 * 4 = 40 for the source and 5 * 4 = 20 for the result; one byte less
  // is refused, and so is a negative step.
  EXPECT_EQ(resize(Kind::Linear, 4, p, 39, d, 20, {0, 0}, {5, 5}, s, buf.data()), ippStsStepErr);
  EXPECT_EQ(resize(Kind::Linear, 4, p, 40, d, 19, {0, 0}, {5, 5}, s, buf.data()), ippStsStepErr);
  EXPECT_EQ(resize(Kind::Linear, 4, p, -40, d, 20, {0, 0}, {5, 5}, s, buf.data()), ippStsStepErr);
  EXPECT_EQ(resize(Kind::Linear, 4, p, 40, d, 20, {1, 0}, {5, 5}, s, buf.data()), ippStsSizeErr);
  // The width is cut to 4 so that the tile would end at column 3, inside the result. The negative
  // start is then the only reason to refuse.
  EXPECT_EQ(resize(Kind::Linear, 4, p, 40, d, 20, {-1, 0}, {4, 5}, s, buf.data()), ippStsSizeErr);
  EXPECT_EQ(resize(Kind::Linear, 4, p, 40, d, 20, {0, 0}, {0, 5}, s, buf.data()), ippStsSizeErr);
  EXPECT_EQ(resize(Kind::Linear, 4, p, 40, d, 20, {0, 0}, {5, 6}, s, buf.data()), ippStsSizeErr);
  EXPECT_EQ(dst, std::vector<uint8_t>(5 * 5 * 4, 0xEE));
  // The same state and buffer still work after the refusals. This also shows that the arguments
  // shared by the refused calls were valid.
  EXPECT_EQ(resize(Kind::Linear, 4, p, 40, d, 20, {0, 0}, {5, 5}, s, buf.data()), ippStsNoErr);
  EXPECT_EQ(dst, std::vector<uint8_t>(5 * 5 * 4, 1));
}

TEST(ResizeEngine, AllocatorRefusesEmptyRequestsAndAligns) {
  EXPECT_EQ(KelIpp::Malloc(0), nullptr);
  EXPECT_EQ(KelIpp::Malloc(-5), nullptr);
  Ipp8u* p = KelIpp::Malloc(100);
  ASSERT_NE(p, nullptr);
  // The address must be a multiple of 64, whatever the requested size.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 64, 0u);
  KelIpp::Free(p);
  KelIpp::Free(nullptr);
}

}  // namespace
