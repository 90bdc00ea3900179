// Saturating float-to-integer conversions against the rule written out with
// exact (long double) bounds: NaN gives 0, at or beyond a bound the bound,
// else truncation toward zero.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "platform/Saturate.h"

namespace {

// Checks the KelSat conversions against Reference, a second statement of the rule worked out in
// long double. EdgeValues supplies hand-picked values near the bounds and RandomValues supplies
// seeded bit patterns. CheckEveryTarget passes one vector to CheckAll once per integer type, and
// CheckAll compares value by value. The floor test uses the same Reference, applied to the result
// of std::floor.
template <typename I, typename F>
I Reference(F value) {
  // NaN goes first: it fails both comparisons below and would reach the cast, which is undefined
  // for it.
  if (std::isnan(value)) return 0;
  const long double v = value;
  // Both bounds are tested before the cast, so the cast sees only values that fit. For int8_t,
  // -128.5 gives -128, 127.5 gives 127, and 126.9 falls through and is cut to 126.
  if (v <= static_cast<long double>(std::numeric_limits<I>::min())) return std::numeric_limits<I>::min();
  if (v >= static_cast<long double>(std::numeric_limits<I>::max())) return std::numeric_limits<I>::max();
  return static_cast<I>(value);
}

// Values around every bound of the integer types, the infinities and NaN.
template <typename F>
std::vector<F> EdgeValues() {
  std::vector<F> v = {F(0), -F(0), F(0.5), F(-0.5), F(0.999), F(-0.999), F(1), F(-1),
                      std::numeric_limits<F>::infinity(), -std::numeric_limits<F>::infinity(),
                      std::numeric_limits<F>::quiet_NaN(), std::numeric_limits<F>::denorm_min(),
                      std::numeric_limits<F>::max(), std::numeric_limits<F>::lowest()};
  for (int bits : {8, 15, 16, 31, 32, 63, 64}) {
    const F p = std::ldexp(F(1), bits);
    // Near the larger powers p - 1 can round back to p: floats just below 2^31 are 128 apart. The
    // nextafter calls still supply the closest representable neighbours there.
    for (F b : {p, -p, p - 1, -p + 1, p + 1, -p - 1, p - F(0.5), -p + F(0.5), p + F(0.5), -p - F(0.5)}) {
      v.push_back(b);
      v.push_back(std::nextafter(b, std::numeric_limits<F>::infinity()));
      v.push_back(std::nextafter(b, -std::numeric_limits<F>::infinity()));
    }
  }
  return v;
}

// Bits must be an unsigned type of the same size as F, because memcpy reads sizeof f bytes from
// it. Raw patterns can also yield NaN, infinities and subnormals. Each draw adds two values, so
// the result holds twice count.
template <typename F, typename Bits>
std::vector<F> RandomValues(size_t count) {
  // The fixed seed gives the same values on every run, so a failure can be repeated.
  std::mt19937_64 random(7);
  std::vector<F> v;
  for (size_t i = 0; i < count; ++i) {
    const Bits bits = static_cast<Bits>(random());
    F f;
    std::memcpy(&f, &bits, sizeof f);
    v.push_back(f);
    // Magnitudes up to 2^70, where the bounds lie.
    v.push_back(std::ldexp(F(static_cast<double>(bits % 1000003) / 1000003.0), static_cast<int>(bits % 71)) *
                (bits & 1 ? F(1) : F(-1)));
  }
  return v;
}

template <typename I, typename F>
void CheckAll(const std::vector<F>& values) {
  for (F x : values) {
    // A mismatch leaves only this CheckAll call, so the remaining integer types are still checked.
    // The parentheses around Reference keep the comma in its template arguments from splitting the
    // macro arguments.
    ASSERT_EQ(KelSat::FloatToInt<I>(x), (Reference<I, F>(x))) << static_cast<long double>(x);
  }
}

template <typename F>
void CheckEveryTarget(const std::vector<F>& values) {
  CheckAll<int8_t>(values);
  CheckAll<uint8_t>(values);
  CheckAll<int16_t>(values);
  CheckAll<uint16_t>(values);
  CheckAll<int32_t>(values);
  CheckAll<uint32_t>(values);
  CheckAll<int64_t>(values);
  CheckAll<uint64_t>(values);
}

TEST(Saturate, FloatToIntMatchesExactBounds) {
  CheckEveryTarget(EdgeValues<float>());
  CheckEveryTarget(EdgeValues<double>());
  CheckEveryTarget(EdgeValues<long double>());
  CheckEveryTarget(RandomValues<float, uint32_t>(20000));
  CheckEveryTarget(RandomValues<double, uint64_t>(20000));
}

TEST(Saturate, FloorToInt64IsTheSaturatedFloor) {
  std::vector<double> values = EdgeValues<double>();
  for (double x : RandomValues<double, uint64_t>(50000)) values.push_back(x);
  // 4503599627370495.5 is 2^52 - 0.5, the largest double that still has a fraction. The negative
  // fractions separate floor from truncation: -1e-300 floors to -1 but truncates to 0.
  for (double x : {-2.5, -2.0, -1.5, -1e-300, 1e-300, 2.5, 4503599627370495.5, -4503599627370495.5}) values.push_back(x);
  for (double x : values) {
    ASSERT_EQ(KelSat::FloorToInt64(x), (Reference<int64_t, double>(std::floor(x)))) << x;
  }
  // Typed-in goldens.
  EXPECT_EQ(KelSat::FloorToInt64(-0.5), -1);
  EXPECT_EQ(KelSat::FloorToInt64(-0.0), 0);
  EXPECT_EQ(KelSat::FloorToInt64(2.999), 2);
  EXPECT_EQ(KelSat::FloorToInt64(-4503599627370495.5), -4503599627370496);
  // This is 2^63 - 1024, the largest double below 2^63, so it must come through exactly. The next
  // double, 2^63, is already one past the int64_t maximum and saturates.
  EXPECT_EQ(KelSat::FloorToInt64(9223372036854774784.0), 9223372036854774784);
  EXPECT_EQ(KelSat::FloorToInt64(9223372036854775808.0), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(KelSat::FloorToInt64(-9223372036854775808.0), std::numeric_limits<int64_t>::min());
  EXPECT_EQ(KelSat::FloorToInt64(std::numeric_limits<double>::quiet_NaN()), 0);
}

}  // namespace
