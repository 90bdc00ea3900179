// Saturating conversions of outside values to integers (NaN gives 0), and
// overflow-free arithmetic helpers. Every conversion of a host value goes here.
#pragma once
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace KelSat {

// Truncates toward zero and saturates to the target range; NaN gives 0.
template <typename I, typename F>
constexpr I FloatToInt(F value) {
  static_assert(std::is_integral_v<I> && std::is_floating_point_v<F>);
  if (!(value == value)) return 0;
  using L = std::numeric_limits<I>;
  // Compare in long double so the bounds of 64-bit targets are exact.
  const long double v = static_cast<long double>(value);
  if (v <= static_cast<long double>(L::min())) return L::min();
  if (v >= static_cast<long double>(L::max())) return L::max();
  return static_cast<I>(value);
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
