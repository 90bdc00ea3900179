// Saturating conversions of outside values to integers (NaN gives 0), and
// overflow-free arithmetic helpers. Every conversion of a host value goes here.
#pragma once
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace KelSat {

// 2^n in a floating type (exact for every n a standard integer needs).
template <typename F>
constexpr F TwoPow(int n) {
  F r = 1;
  for (int i = 0; i < n; ++i) r *= 2;
  return r;
}

// Truncates toward zero and saturates to the target range; NaN gives 0.
// A value in [max, max + 1) truncates to max and one in (min - 1, min] to min,
// so clamping to the bounds where F holds them exactly, else comparing against
// the powers of two min and max + 1 (exact in every floating type), gives what
// exact comparison against min and max gives.
template <typename I, typename F>
constexpr I FloatToInt(F value) {
  static_assert(std::is_integral_v<I> && std::is_floating_point_v<F>);
  using L = std::numeric_limits<I>;
  if constexpr (L::digits <= std::numeric_limits<F>::digits) {
    // Both bounds exact in F: clamp, then truncate (no branches, so loops of
    // conversions vectorise).
    constexpr F kLow = static_cast<F>(L::min());
    constexpr F kHigh = static_cast<F>(L::max());
    F v = value == value ? value : F(0);
    v = v > kLow ? v : kLow;  // the operand order of the max and min instructions
    v = v < kHigh ? v : kHigh;
    return static_cast<I>(v);
  } else {
    if (!(value == value)) return 0;
    constexpr F kAboveMax = TwoPow<F>(L::digits);
    constexpr F kMin = L::is_signed ? -kAboveMax : F(0);
    if (value <= kMin) return L::min();
    if (value >= kAboveMax) return L::max();
    return static_cast<I>(value);
  }
}

template <typename I, typename J>
constexpr I IntToInt(J value) {
  static_assert(std::is_integral_v<I> && std::is_integral_v<J>);
  using L = std::numeric_limits<I>;
  if constexpr (std::is_signed_v<J>) {
    if (value < 0) {
      if constexpr (std::is_signed_v<I>) {
        return static_cast<int64_t>(value) < static_cast<int64_t>(L::min()) ? L::min() : static_cast<I>(value);
      } else {
        return 0;
      }
    }
  }
  return static_cast<uint64_t>(value) > static_cast<uint64_t>(L::max()) ? L::max() : static_cast<I>(value);
}

inline int32_t ToInt32(double v) { return FloatToInt<int32_t>(v); }
inline int64_t ToInt64(double v) { return FloatToInt<int64_t>(v); }

// FloatToInt<int64_t>(std::floor(v)) without the library call: truncation,
// one down for a negative value with a fraction.
constexpr int64_t FloorToInt64(double v) {
  if (!(v == v)) return 0;
  constexpr double kAboveMax = TwoPow<double>(63);
  if (v >= kAboveMax) return std::numeric_limits<int64_t>::max();
  if (v <= -kAboveMax) return std::numeric_limits<int64_t>::min();  // floor(v) <= min
  const int64_t i = static_cast<int64_t>(v);
  return static_cast<double>(i) > v ? i - 1 : i;
}

constexpr int64_t AddInt64(int64_t a, int64_t b) {
  int64_t r = 0;
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  return r;
}
constexpr int64_t SubInt64(int64_t a, int64_t b) {
  int64_t r = 0;
  if (__builtin_sub_overflow(a, b, &r)) return b < 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  return r;
}
constexpr int64_t MulInt64(int64_t a, int64_t b) {
  int64_t r = 0;
  if (__builtin_mul_overflow(a, b, &r)) return ((a < 0) != (b < 0)) ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
  return r;
}

}  // namespace KelSat
