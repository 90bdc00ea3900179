// Row kernels of the resize module, one set per instruction-set level. Every set
// computes exactly the same integers; only the speed differs.
//
// Fixed-point model (weights are Q14 and sum to 16384 per output sample):
//   horizontal pass into the intermediate row:  h = (sum p * w + 64) >> 7   (0..32640)
//   vertical pass from intermediate rows:       out = (sum h * v + 2^20) >> 21
//   a single pass on 8-bit rows (the other
//   dimension keeps its size):                  out = (sum p * w + 2^13) >> 14
#pragma once
#include <cstdint>

namespace KelIpp {

// One horizontal table: for output sample i, taps start[i] .. start[i] + taps - 1
// (source pixel indices, always inside the row) with weights w[i * taps + t].
// With two taps, outputs also come in blocks of 8 (block b = outputs 8b..8b+7)
// whose source pairs all lie in the 16 bytes from blockBase[b] (-1: they do
// not); blockMask[b] gathers those pairs as 16-bit words for outputs 0-3 and 4-7.
// Only one-channel rows use the blocks.
struct HTable {
  const int32_t* start;
  const int16_t* w;
  int32_t taps;
  const int32_t* blockBase;  // null without blocks
  const uint8_t* blockMask;  // 32 bytes per block
  // With two taps, the weight pairs of outputs 4q..4q+3 repeated four times, in
  // the order a a a a c c c c b b b b d d d d (16 per quad; four-channel rows).
  const int32_t* quadWeights;  // null without quads
};

// Horizontal pass over `count` output pixels of `channels` interleaved channels.
// srcWidth is the source row's width in pixels (reads never pass it).
using HRowS16Fn = void (*)(const uint8_t* src, int32_t srcWidth, const HTable& table, int32_t first,
                           int32_t count, int32_t channels, int16_t* dst);
using HRowU8Fn = void (*)(const uint8_t* src, int32_t srcWidth, const HTable& table, int32_t first,
                          int32_t count, int32_t channels, uint8_t* dst);
// Vertical pass: out[k] from rows[0..n-1][k] with weights v[0..n-1], k < length.
// stream: the destination is large; a set may write it past the caches (the
// bytes are the same either way).
using VRowS16Fn = void (*)(const int16_t* const* rows, const int16_t* v, int32_t n, int32_t length, uint8_t* dst,
                           bool stream);
using VRowU8Fn = void (*)(const uint8_t* const* rows, const int16_t* v, int32_t n, int32_t length, uint8_t* dst,
                          bool stream);

// Super-sampling by exactly 2 in both dimensions: out = (sum of the 2 x 2 block + 2) >> 2,
// the value the general passes give for weights of 1/2. `count` output pixels.
using Box2RowFn = void (*)(const uint8_t* row0, const uint8_t* row1, int32_t count, int32_t channels, uint8_t* dst);

struct Kernels {
  HRowS16Fn hRowS16;
  HRowU8Fn hRowU8;
  VRowS16Fn vRowS16;
  VRowU8Fn vRowU8;
  Box2RowFn box2Row;  // null: the general passes run
};

const Kernels& ScalarKernels();
const Kernels* Sse41Kernels();  // null when not built
const Kernels* Avx2Kernels();

// Scalar helpers the SIMD sets use for row tails.
void HRowS16Scalar(const uint8_t* src, int32_t srcWidth, const HTable& table, int32_t first, int32_t count,
                   int32_t channels, int16_t* dst);
void HRowU8Scalar(const uint8_t* src, int32_t srcWidth, const HTable& table, int32_t first, int32_t count,
                  int32_t channels, uint8_t* dst);
void VRowS16Scalar(const int16_t* const* rows, const int16_t* v, int32_t n, int32_t length, uint8_t* dst,
                   int32_t from);
void VRowU8Scalar(const uint8_t* const* rows, const int16_t* v, int32_t n, int32_t length, uint8_t* dst,
                  int32_t from);
void Box2RowScalar(const uint8_t* row0, const uint8_t* row1, int32_t count, int32_t channels, uint8_t* dst,
                   int32_t from);

}  // namespace KelIpp
