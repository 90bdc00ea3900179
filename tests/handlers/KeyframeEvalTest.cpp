/*
 * Checks how a list of timed keys becomes a value at a given time. Times are first turned into
 * frame numbers, the search then picks the keys around the current frame, and the evaluation takes
 * a key's value or interpolates as the earlier key's line style says. The tests follow that path
 * from frame numbers through search and scalar values to arrays, and end with a separate lookup
 * that compares raw times instead of frames. Keys come from a pool that owns them, so the lists
 * hold plain pointers that stay valid for the length of a test.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <random>
#include <vector>

#include "HandlerTestUtil.h"
#include "handlers/KeyframeEval.h"

using kel_test::KeyPool;
using kel_test::LogCapture;

namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr double kFps2997F = static_cast<double>(29.97f);  // 29.969999313354492

// ---- frame numbers -----------------------------------------------------------

struct FrameCase {
  // Times count ten million units to the second, so the frame is floor(time * fps / 10,000,000 +
  // 0.5).
  int64_t time;
  double fps;
  int64_t frame;
};

class FrameNumberTest : public ::testing::TestWithParam<FrameCase> {};

TEST_P(FrameNumberTest, MatchesTable) {
  const FrameCase& c = GetParam();
  EXPECT_EQ(TimeToFrameNumber(c.time, c.fps), c.frame) << "time " << c.time << " fps " << c.fps;
}

INSTANTIATE_TEST_SUITE_P(
    Table, FrameNumberTest,
    ::testing::Values(
        // 29.97 as a double takes the +1: 166,834 * 29.97 / 1e7 + 0.5 = 1.0000015.
        FrameCase{166833, 29.97, 1}, FrameCase{166832, 29.97, 0},
        // Narrowed to float it lies 6.9e-7 away: no +1.
        FrameCase{166833, kFps2997F, 0}, FrameCase{166834, kFps2997F, 1},
        // Just inside and just outside FLT_EPSILON.
        FrameCase{166833, 29.9700001, 1}, FrameCase{166833, 29.9700002, 0},
        // Other rates use the time unchanged.
        FrameCase{166832, 30.0, 1}, FrameCase{166666, 30.0, 0}, FrameCase{10000000, 25.0, 25},
        FrameCase{10000000, 29.97, 30}, FrameCase{10000000, 59.94, 60},
        // 0 fps: every time is frame 0.
        FrameCase{0, 0.0, 0}, FrameCase{123456789, 0.0, 0}, FrameCase{-123456789, 0.0, 0}, FrameCase{kMax, 0.0, 0},
        // Negative times round half up toward +inf.
        FrameCase{-1, 30.0, 0}, FrameCase{-166834, 30.0, -1}, FrameCase{-500000, 25.0, -1},
        FrameCase{-1000000, 25.0, -2}, FrameCase{-200000, 25.0, 0},
        // The +1 at the largest time does not overflow; extreme products saturate.
        FrameCase{kMax, 29.97, 27642445994454}, FrameCase{kMax, 1e300, kMax}, FrameCase{kMin, 1e300, kMin},
        FrameCase{1000, std::numeric_limits<double>::quiet_NaN(), 0}));

// An infinite rate saturates in the direction of the time's sign, but time 0 multiplied by
// infinity is not a number and counts as frame 0.
INSTANTIATE_TEST_SUITE_P(
    Edges, FrameNumberTest,
    ::testing::Values(
        // Halves round up, also below zero: -0.5 gives 0, -1.5 gives -1.
        FrameCase{200000, 25.0, 1}, FrameCase{199999, 25.0, 0}, FrameCase{-200001, 25.0, -1},
        FrameCase{-600000, 25.0, -1}, FrameCase{-600001, 25.0, -2},
        // Negative and infinite rates, and NaN with the extreme times.
        FrameCase{4000000, -25.0, -10}, FrameCase{1, std::numeric_limits<double>::infinity(), kMax},
        FrameCase{-1, std::numeric_limits<double>::infinity(), kMin}, FrameCase{0, std::numeric_limits<double>::infinity(), 0},
        FrameCase{kMax, std::numeric_limits<double>::quiet_NaN(), 0}, FrameCase{kMin, std::numeric_limits<double>::quiet_NaN(), 0},
        FrameCase{kMin, 0.0, 0}, FrameCase{kMin, 29.97, -27642445994454},
        // At the edge of the i64 range: a frame of 2^63 saturates, 2^63 - 2048
        // is the frame of 2^63 - 1024 at 1e7 fps, -2^63 is exact.
        FrameCase{kMax, 1e7, kMax}, FrameCase{kMin, 1e7, kMin}, FrameCase{9223372036854775296, 1e7, kMax},
        FrameCase{9223372036854774784, 1e7, 9223372036854773760},
        FrameCase{-9223372036854774784, 1e7, -9223372036854773760},
        // Below 2^52 the half is added exactly; above it the sum rounds to even.
        FrameCase{4503599627370495, 1e7, 4503599627370495}, FrameCase{-4503599627370495, 1e7, -4503599627370495},
        FrameCase{-4503599627370497, 1e7, -4503599627370496}, FrameCase{-7, 5e6, -3}));

// The formula as documented, in plain double arithmetic with the saturation
// written out, against the evaluation's own over many times and rates.
int64_t ReferenceFrameNumber(int64_t time, double fps) {
  int64_t t = time;
  // The largest time is left out of the +1 because signed overflow is undefined behaviour.
  if (std::fabs(fps - 29.97) < static_cast<double>(FLT_EPSILON) && t != kMax) t += 1;
  // Floor rather than a cast, since a cast would round negative values toward zero: -500,000 at 25
  // fps gives -0.75, which must become -1 and not 0.
  const double f = std::floor(static_cast<double>(t) * fps / 10000000.0 + 0.5);
  // NaN has to be handled first. Both comparisons below are false for it, so it would otherwise
  // reach the cast, whose result is undefined for NaN.
  if (std::isnan(f)) return 0;
  // The limit is 2^63, which a double holds exactly but an int64_t cannot hold, so equality
  // already has to saturate.
  if (f >= 9223372036854775808.0) return kMax;
  if (f <= -9223372036854775808.0) return kMin;
  return static_cast<int64_t>(f);
}

TEST(FrameNumber, MatchesTheFormulaOverRandomTimesAndRates) {
  // A fixed seed, so the raw draws are the same on every run and a failing time can be reproduced.
  std::mt19937_64 random(20240611);
  const double kRates[] = {0.0,
                           -0.0,
                           25.0,
                           29.97,
                           kFps2997F,
                           std::nextafter(29.97 + FLT_EPSILON, 0.0),
                           29.97 + FLT_EPSILON,
                           30.0,
                           59.94,
                           1e-300,
                           1e7,
                           1e300,
                           -60.0,
                           std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity(),
                           std::numeric_limits<double>::quiet_NaN(),
                           std::numeric_limits<double>::denorm_min()};
  const int64_t kTimes[] = {0, 1, -1, kMax, kMax - 1, kMin, kMin + 1, 166833, -166834, 200000, -200000};
  // ASSERT_EQ leaves just this lambda, so the loops carry on after a mismatch and further failing
  // pairs are reported too.
  auto check = [](int64_t t, double fps) {
    ASSERT_EQ(TimeToFrameNumber(t, fps), ReferenceFrameNumber(t, fps)) << "time " << t << " fps " << fps;
  };
  for (double fps : kRates) {
    for (int64_t t : kTimes) check(t, fps);
  }
  std::uniform_real_distribution<double> rate(-200.0, 200.0);
  for (int i = 0; i < 200000; ++i) {
    const uint64_t bits = random();
    // Whole range, then small times (around the frame grid) and times near
    // the range's ends, each with a random and a fixed rate.
    int64_t t = static_cast<int64_t>(bits);
    // Maps the bits to -1,000,000,000 through 1,000,000,000, which is 100 seconds either side of
    // zero.
    if (i % 3 == 1) t = static_cast<int64_t>(bits % 2000000001) - 1000000000;
    // The lowest bit picks the end of the range. The offset of at most 99,999 is subtracted from
    // kMax or added to kMin, so the result always moves inward and cannot overflow.
    if (i % 3 == 2) t = (bits & 1 ? kMax : kMin) - static_cast<int64_t>((bits >> 1) % 100000) * (bits & 1 ? 1 : -1);
    check(t, rate(random));
    // There are 17 fixed rates and three kinds of time. The two counts share no factor, so over
    // the loop each rate meets each kind.
    check(t, kRates[i % std::size(kRates)]);
    double anyRate;  // any bit pattern: NaNs, infinities, subnormals, huge
    const uint64_t rateBits = random();
    // Copying the bytes turns the integer's bit pattern into a double without breaking the
    // aliasing rules.
    std::memcpy(&anyRate, &rateBits, sizeof anyRate);
    check(t, anyRate);
  }
}

// ---- search ---------------------------------------------------------------------

// Frame f at 25 fps starts at f * 400,000.
constexpr int64_t F(int64_t frame) { return frame * 400000; }

// Both keys fall in frame 2, at 800,000 and 801,000. Once the first has been taken, a further key
// of the same frame does not replace it, so the stored order decides.
TEST(KeyframeSearch, TwoKeysInOneEarlierFrameKeepTheFirst) {
  KeyPool<KeyValueI32> pool;
  KeyValueI32* a = pool.Make(F(2), 10);
  KeyValueI32* b = pool.Make(F(2) + 1000, 20);
  std::vector<KeyValueI32*> list{a, b};
  KeyValueI32* pre = nullptr;
  KeyValueI32* next = nullptr;
  ASSERT_EQ(FindPreviousAndNextKeyValue(list, F(5), 25.0, &pre, &next), S_OK);
  EXPECT_EQ(pre, a);
  EXPECT_EQ(next, nullptr);
}

// Times 1,200,000 and 1,300,000 both lie in frame 3, so the key counts as an exact hit. Its value
// 30 is returned without interpolating toward the key in frame 6, and the second key of that
// frame, with 99, is not used.
TEST(KeyframeSearch, ExactKeyWinsOverLineStyleAndLogs) {
  LogCapture log;
  KeyPool<KeyValueI32> pool;
  std::vector<KeyValueI32*> list{pool.Make(F(1), 0, 2), pool.Make(F(3), 30, 2), pool.Make(F(3) + 5, 99, 2),
                                 pool.Make(F(6), 60)};
  double v = -1;
  const int64_t t = F(3) + 100000;  // still frame 3
  ASSERT_EQ(CalculateCurrentValue(list, t, 25.0, &v), S_OK);
  EXPECT_EQ(v, 30.0);
  EXPECT_EQ(log.Count("FindPreviousAndNextKeyValue time=1300000, frame_num=3, calc_frame_num=3, got exist key=1200000"),
            1u);
}

// The search relies on stored order and ends at the first key whose frame is later than the
// current one. The key in frame 2 comes after it and is never reached, so there is no previous key
// and the next key's value applies.
TEST(KeyframeSearch, UnsortedListStopsAtFirstLaterKey) {
  KeyPool<KeyValueI32> pool;
  KeyValueI32* late = pool.Make(F(8), 80);
  KeyValueI32* early = pool.Make(F(2), 20, 2);
  std::vector<KeyValueI32*> list{late, early};
  KeyValueI32* pre = nullptr;
  KeyValueI32* next = nullptr;
  ASSERT_EQ(FindPreviousAndNextKeyValue(list, F(5), 25.0, &pre, &next), S_OK);
  EXPECT_EQ(pre, nullptr);
  EXPECT_EQ(next, late);
  double v = 0;
  ASSERT_EQ(CalculateCurrentValue(list, F(5), 25.0, &v), S_OK);
  EXPECT_EQ(v, 80.0);
}

// Null slots count as absent wherever they stand in the list. A list of nothing but nulls fails
// with the same log line as an empty list and leaves the output untouched.
TEST(KeyframeSearch, NullKeyPointersAreSkipped) {
  KeyPool<KeyValueI32> pool;
  KeyValueI32* a = pool.Make(F(1), 10);
  KeyValueI32* b = pool.Make(F(9), 90);
  std::vector<KeyValueI32*> list{nullptr, a, nullptr, b, nullptr};
  KeyValueI32* pre = nullptr;
  KeyValueI32* next = nullptr;
  ASSERT_EQ(FindPreviousAndNextKeyValue(list, F(5), 25.0, &pre, &next), S_OK);
  EXPECT_EQ(pre, a);
  EXPECT_EQ(next, b);
  std::vector<KeyValueI32*> onlyNull{nullptr, nullptr};
  LogCapture log;
  double v = 7;
  EXPECT_EQ(CalculateCurrentValue(onlyNull, F(5), 25.0, &v), E_FAIL);
  EXPECT_EQ(v, 7);
  EXPECT_EQ(log.Count("CalculateCurrentValue(), Error. vector.size()==0"), 1u);
}

TEST(KeyframeSearch, BadArgumentsFailWithTheirLines) {
  LogCapture log;
  KeyPool<KeyValueI32> pool;
  std::vector<KeyValueI32*> list{pool.Make(0, 1)};
  std::vector<KeyValueI32*> empty;
  // The two pointers start out non-null, so the null checks after the search of the empty list
  // prove that the search itself cleared them.
  KeyValueI32* pre = reinterpret_cast<KeyValueI32*>(0x1);
  KeyValueI32* next = reinterpret_cast<KeyValueI32*>(0x1);
  // The cast gives the null argument the pointer type that the function expects.
  EXPECT_EQ(FindPreviousAndNextKeyValue(list, 0, 25.0, static_cast<KeyValueI32**>(nullptr), &next), E_FAIL);
  EXPECT_EQ(FindPreviousAndNextKeyValue(list, 0, 25.0, &pre, static_cast<KeyValueI32**>(nullptr)), E_FAIL);
  EXPECT_EQ(log.Count("FindPreviousAndNextKeyValue kv_pre or kv_next is NULL!"), 2u);
  EXPECT_EQ(FindPreviousAndNextKeyValue(empty, 0, 25.0, &pre, &next), E_FAIL);
  EXPECT_EQ(pre, nullptr);
  EXPECT_EQ(next, nullptr);
  EXPECT_EQ(log.Count("FindPreviousAndNextKeyValue vec.size()==0"), 1u);
  EXPECT_EQ(CalculateCurrentValue(list, 0, 25.0, static_cast<double*>(nullptr)), E_FAIL);
  EXPECT_EQ(log.Count("CalculateCurrentValue(), Error. value is NULL."), 1u);
}

// A list whose keys lie only in frame -1 never takes a key (lastFrame starts at -1).
TEST(KeyframeSearch, KeysInFrameMinusOneAreSkippedUntilAnotherKeyIsTaken) {
  // Times -400,000 and -399,990 both round to frame -1. That equals the initial last frame, so
  // both keys look like repeats of a key already taken, and the evaluation fails as if the list
  // were empty.
  LogCapture log;
  KeyPool<KeyValueI32> pool;
  std::vector<KeyValueI32*> list{pool.Make(-F(1), 5), pool.Make(-F(1) + 10, 6)};
  double v = 123;
  EXPECT_EQ(CalculateCurrentValue(list, F(4), 25.0, &v), E_FAIL);
  EXPECT_EQ(v, 123);
  EXPECT_EQ(log.Count("CalculateCurrentValue(), Error. vector.size()==0"), 1u);
  // After a key of frame -2 has been taken, a frame -1 key is reached.
  KeyValueI32* m2 = pool.Make(-F(2), 1);
  // The key in frame -2 differs from the initial -1 and is taken, which moves the last frame to
  // -2. The key in frame -1 is then new and becomes the previous key.
  KeyValueI32* m1 = pool.Make(-F(1), 2);
  std::vector<KeyValueI32*> list2{m2, m1};
  KeyValueI32* pre = nullptr;
  KeyValueI32* next = nullptr;
  ASSERT_EQ(FindPreviousAndNextKeyValue(list2, F(4), 25.0, &pre, &next), S_OK);
  EXPECT_EQ(pre, m1);
}

// ---- scalar evaluation -----------------------------------------------------------

struct ScalarCase {
  // Used as the generated test's name, so it may contain just letters, digits and underscores.
  const char* name;
  int64_t time;
  double expected;
};

// Keys (0, 100, linear) and (1,000,000, 0) at 29.97 fps.
class LinearAt2997 : public ::testing::TestWithParam<ScalarCase> {};

// A quarter of the way, at 250,000, the value is 100 - 100 * 0.25 = 75. At 999,999 the time shares
// frame 3 with the second key, so that key's 0 is returned exactly instead of an interpolated
// 0.0001. Outside the keys the nearest one holds.
TEST_P(LinearAt2997, Value) {
  KeyPool<KeyValueI32> pool;
  std::vector<KeyValueI32*> list{pool.Make(0, 100, 2), pool.Make(1000000, 0)};
  double v = -1;
  ASSERT_EQ(CalculateCurrentValue(list, GetParam().time, 29.97, &v), S_OK);
  EXPECT_EQ(v, GetParam().expected);  // exact, not near
}

INSTANTIATE_TEST_SUITE_P(Table, LinearAt2997,
                         ::testing::Values(ScalarCase{"quarter", 250000, 75.0}, ScalarCase{"half", 500000, 50.0},
                                           ScalarCase{"third", 333333, 0x1.0aaab367a0f90p+6},  // 66.6667
                                           ScalarCase{"nextKeysFrame", 999999, 0.0},
                                           ScalarCase{"before", -1000000, 100.0},
                                           ScalarCase{"after", 5000000, 0.0}),
                         [](const auto& info) { return std::string(info.param.name); });

// The evaluation itself returns the full 66.67 as a double. The truncation to 66 comes from the
// conversion applied for an integer field.
TEST(KeyframeScalar, IntegerFieldTruncates) {
  KeyPool<KeyValueI32> pool;
  std::vector<KeyValueI32*> list{pool.Make(0, 100, 2), pool.Make(1000000, 0)};
  double v = 0;
  ASSERT_EQ(CalculateCurrentValue(list, 333333, 29.97, &v), S_OK);
  EXPECT_EQ(KelSat::ToInt32(v), 66);
}

// The style of the earlier key governs the span up to the next key; the later key's own style
// plays no part in it.
TEST(KeyframeScalar, LineStylesAndHolds) {
  KeyPool<KeyValueF32> pool;
  // lineStyle 1: the next value strictly between the keys' frames.
  std::vector<KeyValueF32*> next{pool.Make(F(2), 1.5f, 1), pool.Make(F(4), 9.25f)};
  double v = 0;
  ASSERT_EQ(CalculateCurrentValue(next, F(3), 25.0, &v), S_OK);
  EXPECT_EQ(v, 9.25);
  // Any other style holds the previous value.
  std::vector<KeyValueF32*> hold{pool.Make(F(2), 1.5f, 7), pool.Make(F(4), 9.25f)};
  ASSERT_EQ(CalculateCurrentValue(hold, F(3), 25.0, &v), S_OK);
  EXPECT_EQ(v, 1.5);
  // One key: its value before and after it.
  std::vector<KeyValueF32*> one{pool.Make(F(10), -40.0f, 2)};
  ASSERT_EQ(CalculateCurrentValue(one, F(0), 25.0, &v), S_OK);
  EXPECT_EQ(v, -40.0);
  ASSERT_EQ(CalculateCurrentValue(one, F(99), 25.0, &v), S_OK);
  EXPECT_EQ(v, -40.0);
  // 0 fps: the first stored key applies everywhere.
  std::vector<KeyValueF32*> zero{pool.Make(F(50), 3.0f, 2), pool.Make(F(0), 4.0f)};
  // At 0 fps every time and every key is in frame 0, so the first key in stored order is an exact
  // hit even though its time is later than that of the second.
  ASSERT_EQ(CalculateCurrentValue(zero, F(900), 0.0, &v), S_OK);
  EXPECT_EQ(v, 3.0);
}

// Equal values are returned as they stand, ahead of the line style. NaN never compares equal to
// itself, so the second pair goes on to the style, where style 1 yields the next key's NaN.
TEST(KeyframeScalar, EqualValuesSkipInterpolationButNaNNeverEquals) {
  KeyPool<KeyValueF64> pool;
  std::vector<KeyValueF64*> same{pool.Make(F(0), 0.1, 2), pool.Make(F(10), 0.1)};
  double v = 0;
  ASSERT_EQ(CalculateCurrentValue(same, F(3), 25.0, &v), S_OK);
  EXPECT_EQ(v, 0.1);  // the key's value, not 0.1 + 0 * ... rounding
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<KeyValueF64*> nans{pool.Make(F(0), nan, 1), pool.Make(F(10), nan)};
  ASSERT_EQ(CalculateCurrentValue(nans, F(3), 25.0, &v), S_OK);
  // True for NaN alone, which an equality check could not confirm.
  EXPECT_TRUE(v != v);
}

// x2 - x1 is taken as the exact 64-bit difference converted to double.
TEST(KeyframeScalar, LinearUsesTheExactTimeDifference) {
  KeyPool<KeyValueI32> pool;
  const int64_t x1 = 4611686018427388416;  // 2^62 + 512: (double) rounds to 2^62
  const int64_t x2 = 4611686018427392511;  // x1 + 4095: (double) rounds to 2^62 + 4096
  std::vector<KeyValueI32*> list{pool.Make(x1, 0, 2), pool.Make(x2, 1000)};
  double v = 0;
  // The time is 2^62 + 2048, and x1 becomes 2^62 as a double, so the numerator is 2048. Dividing
  // by the exact 4095 and scaling by 1000 gives 500.122; a rounded difference of 4096 would give
  // 500. At 100,000 fps a frame is 100 units long, so the time lies strictly between the keys'
  // frames.
  ASSERT_EQ(CalculateCurrentValue(list, int64_t{4611686018427389952}, 1e5, &v), S_OK);
  EXPECT_EQ(v, 500.1221001221001);  // 500.0 with (double)x2 - (double)x1
}

// The keys are 2^64 - 1 apart, which does not fit a signed 64-bit integer. The tiny rate places
// them in frames -92 and 92, with time 0 in frame 0, so the linear path really runs.
TEST(KeyframeScalar, LinearAcrossTheWholeTimeRangeDoesNotOverflow) {
  KeyPool<KeyValueI32> pool;
  std::vector<KeyValueI32*> list{pool.Make(kMin, 0, 2), pool.Make(kMax, 100)};
  double v = 0;
  ASSERT_EQ(CalculateCurrentValue(list, int64_t{0}, 1e-10, &v), S_OK);
  EXPECT_EQ(v, 50.0);
}

TEST(KeyframeLinear, DirectFormAndDivisionByZero) {
  LogCapture log;
  double y = 42;
  // The arguments are x1, y1, x2, y2 and x, so the result is 10 + (20 - 10) * 1 / 4 = 12.5. The
  // failing call after it must leave that result in place.
  EXPECT_EQ(CalculateInterpolationValue_Linear(0.0, 10.0, 4.0, 20.0, 1.0, &y), S_OK);
  EXPECT_EQ(y, 12.5);
  EXPECT_EQ(CalculateInterpolationValue_Linear(3.0, 10.0, 3.0, 20.0, 1.0, &y), E_FAIL);
  EXPECT_EQ(y, 12.5);
  EXPECT_EQ(log.Count("CalculateInterpolationValue_Linear(), Error. x1 == x2, will devide by 0."), 1u);
}

// ---- array evaluation -----------------------------------------------------------

class KeyframeArray : public ::testing::Test {
 protected:
  // Starting from zeros makes an interpolated element a plain fraction of the one in b. b2 has the
  // contents of b at another address, to tell pointer equality from equal contents.
  std::vector<int32_t> a{0, 0, 0, 0, 0};
  std::vector<int32_t> b{10, 20, 30, 40, 51};
  std::vector<int32_t> b2{10, 20, 30, 40, 51};
  KeyPool<KeyValueArray> pool;
  // One slot longer than the arrays and filled with -7, so a write beyond the requested count is
  // visible.
  std::vector<int32_t> out = std::vector<int32_t>(6, -7);
};

// Halfway between the keys each element is half of b, and 51 / 2 = 25.5 becomes 25. Truncation
// goes toward zero, so a negative result moves up and not down.
TEST_F(KeyframeArray, LinearElementwiseTruncated) {
  std::vector<KeyValueArray*> list{pool.Make(F(0), a.data(), 2), pool.Make(F(10), b.data())};
  ASSERT_EQ(CalculateCurrentValue(list, F(5), 25.0, out.data(), 5), S_OK);
  EXPECT_EQ(out, (std::vector<int32_t>{5, 10, 15, 20, 25, -7}));
  std::vector<int32_t> neg{0, -9, 0, 0, 0};
  std::vector<KeyValueArray*> list2{pool.Make(F(0), a.data(), 2), pool.Make(F(10), neg.data())};
  ASSERT_EQ(CalculateCurrentValue(list2, F(5), 25.0, out.data(), 2), S_OK);
  EXPECT_EQ(out[1], -4);  // -4.5 toward zero
}

// The shortcut compares the arrays' addresses, never their contents, so equal arrays at two
// addresses take the ordinary path of their line style.
TEST_F(KeyframeArray, SamePointerIsCopiedEqualContentsAreInterpolated) {
  // Same pointer: copied whatever the line style says.
  std::vector<KeyValueArray*> same{pool.Make(F(0), b.data(), 2), pool.Make(F(10), b.data())};
  ASSERT_EQ(CalculateCurrentValue(same, F(3), 25.0, out.data(), 5), S_OK);
  EXPECT_EQ(out, (std::vector<int32_t>{10, 20, 30, 40, 51, -7}));
  // Two arrays with equal contents: interpolated, to the same values.
  std::fill(out.begin(), out.end(), -7);
  std::vector<KeyValueArray*> equal{pool.Make(F(0), b.data(), 2), pool.Make(F(10), b2.data())};
  ASSERT_EQ(CalculateCurrentValue(equal, F(3), 25.0, out.data(), 5), S_OK);
  EXPECT_EQ(out, (std::vector<int32_t>{10, 20, 30, 40, 51, -7}));
}

// Styles other than linear copy from one key, and the count limits how many elements are written.
// A count of zero or below succeeds and writes nothing.
TEST_F(KeyframeArray, HoldNextAndCountZero) {
  std::vector<KeyValueArray*> next{pool.Make(F(0), a.data(), 1), pool.Make(F(10), b.data())};
  ASSERT_EQ(CalculateCurrentValue(next, F(3), 25.0, out.data(), 3), S_OK);
  EXPECT_EQ(out, (std::vector<int32_t>{10, 20, 30, -7, -7, -7}));
  std::vector<KeyValueArray*> hold{pool.Make(F(0), b.data(), 0), pool.Make(F(10), a.data())};
  ASSERT_EQ(CalculateCurrentValue(hold, F(3), 25.0, out.data(), 5), S_OK);
  EXPECT_EQ(out, (std::vector<int32_t>{10, 20, 30, 40, 51, -7}));
  // Restores the marker value, since the previous call filled five elements and would hide an
  // unwanted write.
  std::fill(out.begin(), out.end(), -7);
  std::vector<KeyValueArray*> lin{pool.Make(F(0), a.data(), 2), pool.Make(F(10), b.data())};
  EXPECT_EQ(CalculateCurrentValue(lin, F(3), 25.0, out.data(), 0), S_OK);
  EXPECT_EQ(CalculateCurrentValue(lin, F(3), 25.0, out.data(), -3), S_OK);
  EXPECT_EQ(out, std::vector<int32_t>(6, -7));
}

TEST_F(KeyframeArray, Failures) {
  LogCapture log;
  std::vector<KeyValueArray*> empty;
  EXPECT_EQ(CalculateCurrentValue(empty, F(3), 25.0, out.data(), 5), E_FAIL);
  std::vector<KeyValueArray*> list{pool.Make(F(0), a.data())};
  EXPECT_EQ(CalculateCurrentValue(list, F(3), 25.0, static_cast<int32_t*>(nullptr), 5), E_FAIL);
  EXPECT_EQ(log.Count("CalculateCurrentValue(), Error. arrayRet is NULL."), 1u);
  // The key is found and held at frame 3, but its array pointer is null. That must be reported as
  // a failure before anything is read or written.
  std::vector<KeyValueArray*> nullArray{pool.Make(F(0), static_cast<int32_t*>(nullptr))};
  EXPECT_EQ(CalculateCurrentValue(nullArray, F(3), 25.0, out.data(), 5), E_FAIL);
  EXPECT_EQ(out, std::vector<int32_t>(6, -7));
}

// ---- closest key -------------------------------------------------------------------

struct ClosestCase {
  const char* name;
  std::vector<int64_t> times;  // stored order
  int64_t time;
  // An index into the times as stored, not into a sorted order.
  int expectedIndex;  // -1: none
};

class ClosestKey : public ::testing::TestWithParam<ClosestCase> {};

TEST_P(ClosestKey, Picks) {
  const ClosestCase& c = GetParam();
  KeyPool<KeyValueI32> pool;
  std::vector<KeyValueI32*> list;
  for (int64_t t : c.times) list.push_back(pool.Make(t, 0));
  // Compared by pointer, because all the keys carry the value 0 and a wrong pick among equal times
  // would otherwise go unnoticed.
  KeyValueI32* got = FindClosestKeyAtOrBefore(list, c.time);
  KeyValueI32* want = c.expectedIndex < 0 ? nullptr : list[static_cast<size_t>(c.expectedIndex)];
  EXPECT_EQ(got, want);
}

constexpr int64_t S = 10000000;  // one second
// The first key is the starting pick even when it lies after the time, as in beforeAll. Later keys
// replace it when they are at or before the time and strictly closer, so of two equal times the
// first stays. In firstAfterKeepsNegative the first key's distance is -1 second, which is already
// less than the second key's +1, so it is kept. The extremes case spans more than a signed 64-bit
// difference can hold.
INSTANTIATE_TEST_SUITE_P(
    Table, ClosestKey,
    ::testing::Values(ClosestCase{"between", {0, 1000000, 2000000}, 1500000, 1},
                      ClosestCase{"beforeAll", {0, 1000000, 2000000}, -5, 0},
                      ClosestCase{"exact", {0, 2 * S, 4 * S}, 4 * S, 2},
                      ClosestCase{"sorted3s", {0, 2 * S, 4 * S}, 3 * S, 1},
                      ClosestCase{"unsorted", {2 * S, 1 * S, 3 * S}, 25 * S / 10, 0},
                      ClosestCase{"firstAfterKeepsNegative", {3 * S, 1 * S}, 2 * S, 0},
                      ClosestCase{"equalTimesFirstWins", {0, S, S}, 2 * S, 1},
                      ClosestCase{"oneTickAfterNotTaken", {0, S + 1}, S, 0},
                      ClosestCase{"single", {5 * S}, 0, 0}, ClosestCase{"empty", {}, 0, -1},
                      ClosestCase{"extremes", {kMin, kMax}, kMax, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// The starting pick is the first key that is not null, here one at time 5 although the time asked
// for is 0. With no such key the result is null.
TEST(ClosestKeyNull, SkipsNullPointers) {
  KeyPool<KeyValueI32> pool;
  KeyValueI32* a = pool.Make(5, 0);
  std::vector<KeyValueI32*> list{nullptr, a, nullptr};
  EXPECT_EQ(FindClosestKeyAtOrBefore(list, 0), a);
  std::vector<KeyValueI32*> none{nullptr};
  EXPECT_EQ(FindClosestKeyAtOrBefore(none, 0), nullptr);
}

}  // namespace
