// Reference row kernels in plain C++; the vector sets must match them exactly.
#include "ResizeKernels.h"

namespace KelIpp {
namespace {

// Horizontal pass shared by both output types; Shift sets how many fraction bits are dropped. With
// 7, pixels 100 and 200 at weight 8192 each sum to 2457600 and give 19200, which is 150 * 128, so
// seven fraction bits survive for the vertical pass.
template <int Shift, typename Out>
inline void HRow(const uint8_t* src, const HTable& table, int32_t first, int32_t count, int32_t channels, Out* dst) {
  const int32_t taps = table.taps;
  for (int32_t i = 0; i < count; ++i) {
    // The table is indexed by absolute output position, while dst starts at the first requested
    // pixel, so e includes first and the store below uses i alone.
    const int64_t e = static_cast<int64_t>(first) + i;
    const uint8_t* p = src + static_cast<int64_t>(table.start[e]) * channels;
    const int16_t* w = table.w + e * taps;
    for (int32_t c = 0; c < channels; ++c) {
      int32_t sum = 0;
      for (int32_t t = 0; t < taps; ++t) sum += p[t * channels + c] * w[t];
      int32_t v = (sum + (1 << (Shift - 1))) >> Shift;
      // Only byte output is clamped. The intermediate row keeps the rounded value unclamped and
      // relies on weights that sum to 16384 to stay within int16_t.
      if constexpr (sizeof(Out) == 1) v = v < 0 ? 0 : (v > 255 ? 255 : v);
      dst[static_cast<int64_t>(i) * channels + c] = static_cast<Out>(v);
    }
  }
}

// Vertical counterpart: Shift is 21 for intermediate rows because their 7 fraction bits add to the
// 14 of the weights. Two rows holding 19200 and 0 at weight 8192 each give 157286400, which rounds
// to 75. Both length and from count interleaved samples, not pixels.
template <int Shift, typename In>
inline void VRow(const In* const* rows, const int16_t* v, int32_t n, int32_t length, uint8_t* dst, int32_t from) {
  for (int32_t k = from; k < length; ++k) {
    int32_t sum = 0;
    for (int32_t j = 0; j < n; ++j) sum += rows[j][k] * v[j];
    const int32_t r = (sum + (1 << (Shift - 1))) >> Shift;
    dst[k] = static_cast<uint8_t>(r < 0 ? 0 : (r > 255 ? 255 : r));
  }
}

void HRowS16Entry(const uint8_t* src, int32_t srcWidth, const HTable& table, int32_t first, int32_t count,
                  int32_t channels, int16_t* dst) {
  HRowS16Scalar(src, srcWidth, table, first, count, channels, dst);
}
void HRowU8Entry(const uint8_t* src, int32_t srcWidth, const HTable& table, int32_t first, int32_t count,
                 int32_t channels, uint8_t* dst) {
  HRowU8Scalar(src, srcWidth, table, first, count, channels, dst);
}
// Adapts the helper to the kernel signature: it drops the stream hint and starts at sample 0.
void VRowS16Entry(const int16_t* const* rows, const int16_t* v, int32_t n, int32_t length, uint8_t* dst, bool) {
  VRowS16Scalar(rows, v, n, length, dst, 0);
}
void VRowU8Entry(const uint8_t* const* rows, const int16_t* v, int32_t n, int32_t length, uint8_t* dst, bool) {
  VRowU8Scalar(rows, v, n, length, dst, 0);
}

}  // namespace

// The source width goes unused because the loop reads just the taps the table names, which lie
// inside the row.
void HRowS16Scalar(const uint8_t* src, int32_t, const HTable& table, int32_t first, int32_t count, int32_t channels,
                   int16_t* dst) {
  HRow<7>(src, table, first, count, channels, dst);
}
void HRowU8Scalar(const uint8_t* src, int32_t, const HTable& table, int32_t first, int32_t count, int32_t channels,
                  uint8_t* dst) {
  HRow<14>(src, table, first, count, channels, dst);
}
void VRowS16Scalar(const int16_t* const* rows, const int16_t* v, int32_t n, int32_t length, uint8_t* dst,
                   int32_t from) {
  VRow<21>(rows, v, n, length, dst, from);
}
void VRowU8Scalar(const uint8_t* const* rows, const int16_t* v, int32_t n, int32_t length, uint8_t* dst,
                  int32_t from) {
  VRow<14>(rows, v, n, length, dst, from);
}

// Here from counts pixels, unlike the vertical helpers. A block of 10, 11, 12 and 14 sums to 47,
// and (47 + 2) >> 2 gives 12.
void Box2RowScalar(const uint8_t* row0, const uint8_t* row1, int32_t count, int32_t channels, uint8_t* dst,
                   int32_t from) {
  for (int64_t i = from; i < count; ++i)
    for (int32_t c = 0; c < channels; ++c) {
      const int64_t a = 2 * i * channels + c;
      dst[i * channels + c] = static_cast<uint8_t>((row0[a] + row0[a + channels] + row1[a] + row1[a + channels] + 2) >> 2);
    }
}

// The reference set runs the general passes everywhere (no 2 x 2 shortcut), so
// comparing levels also checks the shortcut against them.
const Kernels& ScalarKernels() {
  static const Kernels k{HRowS16Entry, HRowU8Entry, VRowS16Entry, VRowU8Entry, nullptr};
  return k;
}

}  // namespace KelIpp
