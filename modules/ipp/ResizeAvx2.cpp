// AVX2 row kernels (function target attributes; chosen at run time).
#include <immintrin.h>

#include "ResizeKernels.h"

// Computes resized rows with 256-bit integer arithmetic: a horizontal pass filters source pixels
// to bytes or to 16-bit intermediates, a vertical pass blends rows to bytes, and a box pass
// averages 2 by 2 pixels. Weights are Q14; the intermediates keep 7 fraction bits, which the
// vertical pass removes together with its own 14. Each pass handles whole vector blocks and hands
// the remaining outputs to the scalar kernels, so both must round alike or seams would show. The
// engine reaches these functions through the table returned at the end, after checking that the
// CPU has AVX2.
#define KEL_AVX2 __attribute__((target("avx2")))
// Helpers carry the same target as their callers, since the compiler can't inline a function into
// one that lacks its instruction set.
#define KEL_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

namespace KelIpp {
namespace {

// Two BGRA pixels (8 bytes) reordered to channel pairs b0 b1 g0 g1 r0 r1 a0 a1.
KEL_AVX2_INLINE __m256i PairShuffleC4() {
  // Indices 0 and 4 are the blue bytes of two neighbouring pixels, 1 and 5 the green ones, and so
  // on. The pattern is written twice because the byte shuffle works within each 128-bit lane.
  return _mm256_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15, 0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9,
                          13, 10, 14, 11, 15);
}

// Puts the pixel pair at lo in the low lane and the one at hi in the high lane, as 16-bit words
// ready for a multiply-add with a weight pair. It reads exactly 8 bytes from each address, so it
// never goes beyond the two pixels.
KEL_AVX2_INLINE __m256i LoadPairsC4(const uint8_t* lo, const uint8_t* hi) {
  const __m128i x = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(lo)),
                                       _mm_loadl_epi64(reinterpret_cast<const __m128i*>(hi)));
  const __m128i s = _mm_shuffle_epi8(x, _mm256_castsi256_si128(PairShuffleC4()));
  return _mm256_cvtepu8_epi16(s);
}

// Each int32 holds two adjacent Q14 weights. One is repeated over the low lane and one over the
// high lane, matching the lane order of LoadPairsC4.
KEL_AVX2_INLINE __m256i Splat2(int32_t lo, int32_t hi) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_set1_epi32(lo)), _mm_set1_epi32(hi), 1);
}

// Two BGRA pixels (8 bytes) in each lane to channel pairs as 16-bit words.
KEL_AVX2_INLINE __m256i LoadPairsWideC4(const uint8_t* lo, const uint8_t* hi) {
  // An index of -1 writes a zero byte, so one shuffle both reorders the channels and widens them
  // to 16 bits.
  const __m256i zext = _mm256_setr_epi8(0, -1, 4, -1, 1, -1, 5, -1, 2, -1, 6, -1, 3, -1, 7, -1, 0, -1, 4, -1, 1, -1,
                                        5, -1, 2, -1, 6, -1, 3, -1, 7, -1);
  const __m256i x = _mm256_inserti128_si256(
      _mm256_castsi128_si256(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(lo))),
      _mm_loadl_epi64(reinterpret_cast<const __m128i*>(hi)), 1);
  return _mm256_shuffle_epi8(x, zext);
}

// Four outputs of 4 channels from a quad of two-tap outputs (e a multiple of 4).
template <int Shift>
KEL_AVX2_INLINE __m256i HQuadPairsC4(const uint8_t* src, const HTable& t, int64_t e) {
  // Half of the divisor, so the arithmetic shift rounds to nearest. With Shift 7 a white pixel
  // gives 255 * 16384 >> 7 = 32640, which still fits a signed 16-bit value; one more fraction bit
  // would not.
  const __m256i round = _mm256_set1_epi32(1 << (Shift - 1));
  const int32_t* s = t.start + e;
  // A quad takes 16 int32 weights, so quad e / 4 begins at 4 * e. The first half belongs to
  // outputs 0 and 2, the second to 1 and 3, the order in which Init stores them.
  const __m256i* w = reinterpret_cast<const __m256i*>(t.quadWeights + 4 * e);
  __m256i ac = _mm256_madd_epi16(LoadPairsWideC4(src + 4 * static_cast<int64_t>(s[0]), src + 4 * static_cast<int64_t>(s[2])),
                                 _mm256_loadu_si256(w));
  __m256i bd = _mm256_madd_epi16(LoadPairsWideC4(src + 4 * static_cast<int64_t>(s[1]), src + 4 * static_cast<int64_t>(s[3])),
                                 _mm256_loadu_si256(w + 1));
  ac = _mm256_srai_epi32(_mm256_add_epi32(ac, round), Shift);
  bd = _mm256_srai_epi32(_mm256_add_epi32(bd, round), Shift);
  // Packing works per lane: outputs 0 and 2 from ac meet 1 and 3 from bd, which leaves pixels 0 1
  // in the low lane and 2 3 in the high one, already in order.
  return _mm256_packs_epi32(ac, bd);
}

// Four output pixels of 4 channels: 16 results as s16 in pixel order.
template <int Shift>
KEL_AVX2_INLINE __m256i HQuadC4(const uint8_t* src, const HTable& t, int64_t e) {
  const __m256i round = _mm256_set1_epi32(1 << (Shift - 1));
  // Weights are read two at a time, which is why the tap count must be even here.
  const int32_t* w32 = reinterpret_cast<const int32_t*>(t.w);
  const uint8_t* pa = src + 4 * static_cast<int64_t>(t.start[e]);
  const uint8_t* pb = src + 4 * static_cast<int64_t>(t.start[e + 1]);
  const uint8_t* pc = src + 4 * static_cast<int64_t>(t.start[e + 2]);
  const uint8_t* pd = src + 4 * static_cast<int64_t>(t.start[e + 3]);
  __m256i ac, bd;
  // With two taps each output has one weight pair, so a single load fetches all four and the
  // permutes spread them over the lanes.
  if (t.taps == 2) {
    const __m256i w4 = _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(w32 + e)));
    const __m256i wac = _mm256_permutevar8x32_epi32(w4, _mm256_setr_epi32(0, 0, 0, 0, 2, 2, 2, 2));
    const __m256i wbd = _mm256_permutevar8x32_epi32(w4, _mm256_setr_epi32(1, 1, 1, 1, 3, 3, 3, 3));
    ac = _mm256_madd_epi16(LoadPairsC4(pa, pc), wac);
    bd = _mm256_madd_epi16(LoadPairsC4(pb, pd), wbd);
  } else {
    // Output e owns the pairs from e * half on: with 4 taps, output 3 uses pairs 6 and 7. Step k
    // covers two more pixels, 8 bytes further along the source.
    const int64_t half = t.taps / 2;
    ac = _mm256_setzero_si256();
    bd = _mm256_setzero_si256();
    for (int64_t k = 0; k < half; ++k) {
      const int64_t o = 8 * k;
      ac = _mm256_add_epi32(ac, _mm256_madd_epi16(LoadPairsC4(pa + o, pc + o),
                                                  Splat2(w32[e * half + k], w32[(e + 2) * half + k])));
      bd = _mm256_add_epi32(bd, _mm256_madd_epi16(LoadPairsC4(pb + o, pd + o),
                                                  Splat2(w32[(e + 1) * half + k], w32[(e + 3) * half + k])));
    }
  }
  ac = _mm256_srai_epi32(_mm256_add_epi32(ac, round), Shift);
  bd = _mm256_srai_epi32(_mm256_add_epi32(bd, round), Shift);
  return _mm256_packs_epi32(ac, bd);  // lanes: a b | c d
}

// Sixteen output pixels of 1 channel: 16 results as s16 in order. Reads up to
// two bytes past each pair; callers keep that inside the row.
template <int Shift>
KEL_AVX2_INLINE __m256i HSixteenC1(const uint8_t* src, const HTable& t, int64_t e) {
  const __m256i round = _mm256_set1_epi32(1 << (Shift - 1));
  // Each gather brings 4 bytes, of which the first two are the wanted pair; these are widened to
  // words and the other two are dropped.
  const __m256i shuf = _mm256_setr_epi8(0, -1, 1, -1, 4, -1, 5, -1, 8, -1, 9, -1, 12, -1, 13, -1, 0, -1, 1, -1, 4,
                                        -1, 5, -1, 8, -1, 9, -1, 12, -1, 13, -1);
  const int32_t* w32 = reinterpret_cast<const int32_t*>(t.w);
  const int* base = reinterpret_cast<const int*>(src);
  __m256i r[2];
  for (int h = 0; h < 2; ++h) {
    const int64_t f = e + 8 * h;
    // With one channel a start column is also a byte offset, hence the gather scale of 1.
    const __m256i idx = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t.start + f));
    __m256i acc;
    if (t.taps == 2) {
      const __m256i g = _mm256_shuffle_epi8(_mm256_i32gather_epi32(base, idx, 1), shuf);
      acc = _mm256_madd_epi16(g, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w32 + f)));
    } else {
      const int32_t half = t.taps / 2;
      // Weight pairs of neighbouring outputs lie half entries apart: with 6 taps the indices are
      // 0, 3, 6 and so on.
      const __m256i widx = _mm256_mullo_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), _mm256_set1_epi32(half));
      acc = _mm256_setzero_si256();
      for (int32_t k = 0; k < half; ++k) {
        const __m256i g = _mm256_shuffle_epi8(
            _mm256_i32gather_epi32(reinterpret_cast<const int*>(src + 2 * k), idx, 1), shuf);
        const __m256i w = _mm256_i32gather_epi32(w32 + f * half + k, widx, 4);
        acc = _mm256_add_epi32(acc, _mm256_madd_epi16(g, w));
      }
    }
    r[h] = _mm256_srai_epi32(_mm256_add_epi32(acc, round), Shift);
  }
  // Packing per lane leaves the four 8-byte groups in the order 0 2 1 3; 0xD8 swaps the middle two
  // back. Without it outputs 4 to 7 and 8 to 11 would change places.
  return _mm256_permute4x64_epi64(_mm256_packs_epi32(r[0], r[1]), 0xD8);
}

// Sixteen outputs of 1 channel from two blocks whose pairs sit in 16 source bytes.
template <int Shift>
KEL_AVX2_INLINE __m256i HBlocksC1(const uint8_t* src, const HTable& t, int64_t e) {
  const __m256i round = _mm256_set1_epi32(1 << (Shift - 1));
  const int32_t* w32 = reinterpret_cast<const int32_t*>(t.w);
  // The block tables are indexed by absolute output column, so e must be a multiple of 8.
  const int64_t b = e / 8;
  __m256i r[2];
  for (int h = 0; h < 2; ++h) {
    // The 16 bytes are copied to both lanes, so mask offsets 0 to 15 mean the same source byte in
    // either lane. One load replaces eight gathered reads.
    const __m256i x = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + t.blockBase[b + h])));
    const __m256i g = _mm256_shuffle_epi8(x, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t.blockMask + 32 * (b + h))));
    const __m256i acc = _mm256_madd_epi16(g, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w32 + e + 8 * h)));
    r[h] = _mm256_srai_epi32(_mm256_add_epi32(acc, round), Shift);
  }
  return _mm256_permute4x64_epi64(_mm256_packs_epi32(r[0], r[1]), 0xD8);
}

// Clamps 16 signed words to 0..255. Packing the register with itself puts the wanted 8 bytes at
// the bottom of each lane, and the unpack joins the two halves in order.
KEL_AVX2_INLINE __m128i PackU8(__m256i s16) {
  const __m256i u = _mm256_packus_epi16(s16, s16);
  return _mm_unpacklo_epi64(_mm256_castsi256_si128(u), _mm256_extracti128_si256(u, 1));
}

// Number of leading outputs whose gathers (4 bytes at each pair) stay in the row.
int32_t GatherSafeC1(const HTable& t, int32_t first, int32_t count, int32_t srcWidth) {
  while (count > 0 && static_cast<int64_t>(t.start[first + count - 1]) + t.taps + 2 > srcWidth) --count;
  // The last gather of an output begins at start + taps - 2 and reads 4 bytes. With 2 taps and a
  // row of 100 pixels the highest start kept is 96. Trimming from the end is enough because starts
  // do not decrease along the row.
  return count;
}

// The output type picks the precision: bytes are finished here, while int16_t results keep 7
// fraction bits for the vertical pass. Table columns are absolute (first + i), but dst begins at
// the tile's first column. Three channels or an odd tap count match neither vector branch and go
// to the scalar kernel as a whole.
template <typename Out>
KEL_AVX2 void HRow(const uint8_t* src, int32_t srcWidth, const HTable& table, int32_t first, int32_t count,
                   int32_t channels, Out* dst) {
  // A private copy: stores to dst may alias anything, so the table's fields
  // would otherwise be reloaded after each one.
  const HTable t = table;
  constexpr bool kU8 = sizeof(Out) == 1;
  constexpr int kShift = kU8 ? 14 : 7;
  int32_t i = 0;
  if (channels == 4 && (t.taps & 1) == 0) {
    const bool quads = t.quadWeights && t.taps == 2;
    if (quads && (first & 3)) {
      // Quad weights exist only for groups starting at a multiple of 4. A tile starting at column
      // 5 does 3 outputs one by one and enters the loop at column 8; a tile narrower than that
      // ends here.
      i = (4 - (first & 3)) < count ? 4 - (first & 3) : count;
      if constexpr (kU8)
        HRowU8Scalar(src, srcWidth, t, first, i, 4, dst);
      else
        HRowS16Scalar(src, srcWidth, t, first, i, 4, dst);
    }
    for (; i + 4 <= count; i += 4) {
      const int64_t e = static_cast<int64_t>(first) + i;
      const __m256i v = quads ? HQuadPairsC4<kShift>(src, t, e) : HQuadC4<kShift>(src, t, e);
      if constexpr (kU8)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * static_cast<int64_t>(i)), PackU8(v));
      else
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 4 * static_cast<int64_t>(i)), v);
    }
  } else if (channels == 1 && (t.taps & 1) == 0) {
    // This limit is relative to first, like i, and applies to gathers; blocks have their own
    // bounds test from Init.
    const int32_t safe = GatherSafeC1(t, first, count, srcWidth);
    if (t.blockBase && t.taps == 2) {
      // Up to the first block boundary one by one, then 16 at a time.
      const int32_t head = (8 - (first & 7)) & 7;
      if (head) {
        const int32_t n = head < count ? head : count;
        if constexpr (kU8)
          HRowU8Scalar(src, srcWidth, t, first, n, 1, dst);
        else
          HRowS16Scalar(src, srcWidth, t, first, n, 1, dst);
        // For first = 13 the head is 3 outputs, so the vector loop starts at column 16; for first
        // = 16 it is empty.
        i = n;
      }
    }
    for (; i + 16 <= count; i += 16) {
      // Both blocks must have a base of 0 or more to use the shuffle path. Otherwise gathers are
      // tried, and once those could read past the row the rest goes to the scalar kernel.
      const int64_t e = static_cast<int64_t>(first) + i;
      __m256i v;
      if (t.blockBase && t.taps == 2 && t.blockBase[e / 8] >= 0 && t.blockBase[e / 8 + 1] >= 0)
        v = HBlocksC1<kShift>(src, t, e);
      else if (i + 16 <= safe)
        v = HSixteenC1<kShift>(src, t, e);
      else
        break;
      if constexpr (kU8)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), PackU8(v));
      else
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), v);
    }
  }
  // Finishes the tail, or the whole row when no vector branch took it.
  if (i < count) {
    if constexpr (kU8)
      HRowU8Scalar(src, srcWidth, t, first + i, count - i, channels, dst + static_cast<int64_t>(i) * channels);
    else
      HRowS16Scalar(src, srcWidth, t, first + i, count - i, channels, dst + static_cast<int64_t>(i) * channels);
  }
}

// The two overloads give VRow the same 16 words from either intermediate rows or source bytes, so
// one template serves both.
KEL_AVX2_INLINE __m256i Load16(const int16_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
KEL_AVX2_INLINE __m256i Load16(const uint8_t* p) {
  return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// Going through uint16_t keeps the sign bits of a from overwriting b. For weights 12288 and 4096
// the result is 0x10003000 in each int32.
KEL_AVX2_INLINE __m256i PairWeight(int16_t a, int16_t b) {
  return _mm256_set1_epi32(static_cast<int32_t>(static_cast<uint16_t>(a)) |
                           (static_cast<int32_t>(static_cast<uint16_t>(b)) << 16));
}

// A streaming store faults on an address that is not 16-byte aligned, so the caller decides once
// per row whether stream may be set.
KEL_AVX2_INLINE void Store16(uint8_t* p, __m128i v, bool stream) {
  if (stream)
    _mm_stream_si128(reinterpret_cast<__m128i*>(p), v);
  else
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// Blends n rows with Q14 weights. Shift is 14 for byte rows and 21 for intermediates, which bring
// 7 fraction bits of their own. The sum fits 32 bits: 32640 * 16384 is about 535 million.
template <int Shift, typename In>
KEL_AVX2 void VRow(const In* const* rows, const int16_t* v, int32_t n, int32_t length, uint8_t* dst,
                   bool streamRequested) {
  const __m256i round = _mm256_set1_epi32(1 << (Shift - 1));
  // Streaming stores need 16-byte alignment; the row start decides for the row.
  const bool stream = streamRequested && (reinterpret_cast<uintptr_t>(dst) & 15) == 0;
  int32_t k = 0;
  // Two rows need a single weight register, loaded once outside the loop.
  if (n == 2) {
    const __m256i w = PairWeight(v[0], v[1]);
    const In* r0 = rows[0];
    const In* r1 = rows[1];
    for (; k + 16 <= length; k += 16) {
      const __m256i a = Load16(r0 + k);
      const __m256i b = Load16(r1 + k);
      // Unpacking splits each lane into low and high halves and the later pack joins them per lane
      // again, so no cross-lane permute is needed.
      __m256i lo = _mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), w);
      __m256i hi = _mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), w);
      lo = _mm256_srai_epi32(_mm256_add_epi32(lo, round), Shift);
      hi = _mm256_srai_epi32(_mm256_add_epi32(hi, round), Shift);
      Store16(dst + k, PackU8(_mm256_packs_epi32(lo, hi)), stream);
    }
  } else {
    for (; k + 16 <= length; k += 16) {
      // Starting the sums at the rounding term saves an addition at the end.
      __m256i lo = round;
      __m256i hi = round;
      int32_t j = 0;
      for (; j + 1 < n; j += 2) {
        const __m256i a = Load16(rows[j] + k);
        const __m256i b = Load16(rows[j + 1] + k);
        const __m256i w = PairWeight(v[j], v[j + 1]);
        lo = _mm256_add_epi32(lo, _mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), w));
        hi = _mm256_add_epi32(hi, _mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), w));
      }
      // An odd last row is paired with zeros: three rows are one pair plus this step, and a single
      // row takes this step alone.
      if (j < n) {
        const __m256i a = Load16(rows[j] + k);
        const __m256i z = _mm256_setzero_si256();
        const __m256i w = PairWeight(v[j], 0);
        lo = _mm256_add_epi32(lo, _mm256_madd_epi16(_mm256_unpacklo_epi16(a, z), w));
        hi = _mm256_add_epi32(hi, _mm256_madd_epi16(_mm256_unpackhi_epi16(a, z), w));
      }
      lo = _mm256_srai_epi32(lo, Shift);
      hi = _mm256_srai_epi32(hi, Shift);
      Store16(dst + k, PackU8(_mm256_packs_epi32(lo, hi)), stream);
    }
  }
  // Streaming stores are weakly ordered; the fence makes this row visible before later stores,
  // such as a flag that tells another thread the image is done.
  if (stream) _mm_sfence();
  // The scalar kernels take k as their starting sample and fill the row up to length.
  if (k < length) {
    if constexpr (sizeof(In) == 2)
      VRowS16Scalar(rows, v, n, length, dst, k);
    else
      VRowU8Scalar(rows, v, n, length, dst, k);
  }
}

// Averages 2 by 2 source pixels into each output pixel, reading 2 * count pixels from both rows.
KEL_AVX2 void Box2Row(const uint8_t* row0, const uint8_t* row1, int32_t count, int32_t channels, uint8_t* dst) {
  // Multiplying by one and adding neighbours sums each horizontal pair into a 16-bit word.
  const __m256i ones = _mm256_set1_epi8(1);
  const __m256i two = _mm256_set1_epi16(2);
  int32_t i = 0;
  if (channels == 4 || channels == 1) {
    // Pixel pairs to channel pairs (4 channels); one channel pairs already.
    const __m256i shuf = channels == 4 ? PairShuffleC4()
                                       : _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0, 1,
                                                          2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const int32_t step = 32 / channels;  // outputs per 64 input bytes of the two rows
    for (; i + step <= count; i += step) {
      // Byte offset of source pixel 2 * i: with 4 channels, output 8 starts at byte 64.
      const int64_t at = 2 * static_cast<int64_t>(i) * channels;
      __m256i a = _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(row0 + at)), shuf);
      __m256i b = _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(row1 + at)), shuf);
      __m256i a2 = _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(row0 + at + 32)), shuf);
      __m256i b2 = _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(row1 + at + 32)), shuf);
      const __m256i s1 = _mm256_add_epi16(_mm256_maddubs_epi16(a, ones), _mm256_maddubs_epi16(b, ones));
      const __m256i s2 = _mm256_add_epi16(_mm256_maddubs_epi16(a2, ones), _mm256_maddubs_epi16(b2, ones));
      // Rounds the mean of four to nearest: 10, 11, 12 and 14 sum to 47, and (47 + 2) >> 2 is 12.
      // The largest sum, 1020, is far from overflowing.
      const __m256i q1 = _mm256_srli_epi16(_mm256_add_epi16(s1, two), 2);
      const __m256i q2 = _mm256_srli_epi16(_mm256_add_epi16(s2, two), 2);
      // Restores the order of the 8-byte groups after the per-lane pack, as in the one-channel
      // filters.
      const __m256i p = _mm256_permute4x64_epi64(_mm256_packus_epi16(q1, q2), 0xD8);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + static_cast<int64_t>(i) * channels), p);
    }
  }
  // Takes over from output i, which is still 0 for three channels, so that case is done entirely
  // here.
  Box2RowScalar(row0, row1, count, channels, dst, i);
}

KEL_AVX2 void HRowS16(const uint8_t* src, int32_t srcWidth, const HTable& t, int32_t first, int32_t count,
                      int32_t channels, int16_t* dst) {
  HRow<int16_t>(src, srcWidth, t, first, count, channels, dst);
}
KEL_AVX2 void HRowU8(const uint8_t* src, int32_t srcWidth, const HTable& t, int32_t first, int32_t count,
                     int32_t channels, uint8_t* dst) {
  HRow<uint8_t>(src, srcWidth, t, first, count, channels, dst);
}
// Shift 21 removes the 7 fraction bits of the intermediates plus the 14 of the weights.
KEL_AVX2 void VRowS16(const int16_t* const* rows, const int16_t* v, int32_t n, int32_t length, uint8_t* dst,
                      bool stream) {
  VRow<21>(rows, v, n, length, dst, stream);
}
KEL_AVX2 void VRowU8(const uint8_t* const* rows, const int16_t* v, int32_t n, int32_t length, uint8_t* dst,
                     bool stream) {
  VRow<14>(rows, v, n, length, dst, stream);
}

}  // namespace

// Returns the table whatever the CPU; the caller must test for AVX2 before using an entry. The
// entries are positional, so they must follow the field order of Kernels.
const Kernels* Avx2Kernels() {
  static const Kernels k{HRowS16, HRowU8, VRowS16, VRowU8, Box2Row};
  return &k;
}

}  // namespace KelIpp
