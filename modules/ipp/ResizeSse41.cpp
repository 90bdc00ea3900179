// SSE4.1 row kernels (function target attributes; chosen at run time).
#include <immintrin.h>

#include <cstring>

#include "ResizeKernels.h"

#define KEL_SSE41 __attribute__((target("sse4.1")))
// Inlined helpers carry the same target as their callers, since the compiler refuses to inline a
// function that needs instructions its caller does not enable.
#define KEL_SSE41_INLINE __attribute__((target("sse4.1"), always_inline)) inline

namespace KelIpp {
namespace {

// Reads exactly two neighbouring four-channel pixels and places the two samples of each channel
// side by side as 16-bit words. A multiply-add with a repeated weight pair then yields one sum per
// channel.
KEL_SSE41_INLINE __m128i LoadPairC4(const uint8_t* p) {
  const __m128i shuf = _mm_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, -1, -1, -1, -1, -1, -1, -1, -1);
  return _mm_cvtepu8_epi16(_mm_shuffle_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), shuf));
}

// One output pixel of 4 channels as four i32 results.
template <int Shift>
KEL_SSE41_INLINE __m128i HOneC4(const uint8_t* src, const HTable& t, int64_t e) {
  const int32_t* w32 = reinterpret_cast<const int32_t*>(t.w);
  const uint8_t* p = src + 4 * static_cast<int64_t>(t.start[e]);
  const int64_t half = t.taps / 2;
  __m128i acc = _mm_madd_epi16(LoadPairC4(p), _mm_set1_epi32(w32[e * half]));
  for (int64_t k = 1; k < half; ++k)
    acc = _mm_add_epi32(acc, _mm_madd_epi16(LoadPairC4(p + 8 * k), _mm_set1_epi32(w32[e * half + k])));
  return _mm_srai_epi32(_mm_add_epi32(acc, _mm_set1_epi32(1 << (Shift - 1))), Shift);
}

// Copies exactly two bytes, so a pair at the end of the row causes no read past it, and memcpy
// removes any alignment requirement.
KEL_SSE41_INLINE int32_t LoadPairC1(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

// Four output pixels of 1 channel as four i32 results.
template <int Shift>
KEL_SSE41_INLINE __m128i HFourC1(const uint8_t* src, const HTable& t, int64_t e) {
  // Each 32-bit lane holds two source bytes; the shuffle widens them to two 16-bit words, with -1
  // writing the zero high bytes.
  const __m128i shuf = _mm_setr_epi8(0, -1, 1, -1, 4, -1, 5, -1, 8, -1, 9, -1, 12, -1, 13, -1);
  const int32_t* w32 = reinterpret_cast<const int32_t*>(t.w);
  const int64_t half = t.taps / 2;
  __m128i acc = _mm_setzero_si128();
  for (int64_t k = 0; k < half; ++k) {
    const __m128i g = _mm_shuffle_epi8(_mm_setr_epi32(LoadPairC1(src + t.start[e] + 2 * k),
                                                      LoadPairC1(src + t.start[e + 1] + 2 * k),
                                                      LoadPairC1(src + t.start[e + 2] + 2 * k),
                                                      LoadPairC1(src + t.start[e + 3] + 2 * k)),
                                       shuf);
    const __m128i w = _mm_setr_epi32(w32[e * half + k], w32[(e + 1) * half + k], w32[(e + 2) * half + k],
                                     w32[(e + 3) * half + k]);
    acc = _mm_add_epi32(acc, _mm_madd_epi16(g, w));
  }
  return _mm_srai_epi32(_mm_add_epi32(acc, _mm_set1_epi32(1 << (Shift - 1))), Shift);
}

// Eight outputs of 1 channel from a block whose pairs sit in 16 source bytes.
template <int Shift>
KEL_SSE41_INLINE __m128i HBlockC1(const uint8_t* src, const HTable& t, int64_t e) {
  const __m128i round = _mm_set1_epi32(1 << (Shift - 1));
  const int32_t* w32 = reinterpret_cast<const int32_t*>(t.w);
  const int64_t b = e / 8;
  const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + t.blockBase[b]));
  // Each block owns 32 mask bytes, 16 per half. For e = 24 the block is 3, its masks start at byte
  // 96, and its weight pairs are 24 to 31, one pair per output.
  const uint8_t* m = t.blockMask + 32 * b;
  const __m128i lo = _mm_madd_epi16(_mm_shuffle_epi8(x, _mm_loadu_si128(reinterpret_cast<const __m128i*>(m))),
                                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(w32 + e)));
  const __m128i hi = _mm_madd_epi16(_mm_shuffle_epi8(x, _mm_loadu_si128(reinterpret_cast<const __m128i*>(m + 16))),
                                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(w32 + e + 4)));
  return _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(lo, round), Shift),
                         _mm_srai_epi32(_mm_add_epi32(hi, round), Shift));
}

// Vector paths exist for even tap counts with one or four channels. In every other case i stays 0
// and the scalar helper at the end produces the whole row.
template <typename Out>
KEL_SSE41 void HRow(const uint8_t* src, int32_t srcWidth, const HTable& table, int32_t first, int32_t count,
                    int32_t channels, Out* dst) {
  // A private copy: stores to dst may alias anything, so the table's fields
  // would otherwise be reloaded after each one.
  const HTable t = table;
  constexpr bool kU8 = sizeof(Out) == 1;
  // Byte output drops all 14 weight bits, while the intermediate row keeps 7 of them for the
  // vertical pass.
  constexpr int kShift = kU8 ? 14 : 7;
  int32_t i = 0;
  if ((t.taps & 1) == 0 && channels == 4) {
    for (; i + 2 <= count; i += 2) {
      const int64_t e = static_cast<int64_t>(first) + i;
      // Packing saturates to 16 bits and the byte store then saturates to 0..255, which together
      // equal the scalar clamp. Two pixels fill the stored register exactly, so nothing is written
      // beyond them.
      const __m128i v = _mm_packs_epi32(HOneC4<kShift>(src, t, e), HOneC4<kShift>(src, t, e + 1));
      if constexpr (kU8)
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + 4 * static_cast<int64_t>(i)), _mm_packus_epi16(v, v));
      else
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * static_cast<int64_t>(i)), v);
    }
  } else if ((t.taps & 1) == 0 && channels == 1) {
    const bool blocks = t.blockBase && t.taps == 2;
    if (blocks) {
      // Blocks begin at absolute outputs divisible by 8, so a row portion that starts elsewhere
      // first needs a few scalar outputs. With first = 13, head is 3 and the vector loop begins at
      // output 16, block 2; with first = 16, head is 0.
      const int32_t head = (8 - (first & 7)) & 7;
      if (head) {
        // A short request may end before the next block boundary, so the head is limited to count.
        const int32_t n = head < count ? head : count;
        if constexpr (kU8)
          HRowU8Scalar(src, srcWidth, t, first, n, 1, dst);
        else
          HRowS16Scalar(src, srcWidth, t, first, n, 1, dst);
        i = n;
      }
    }
    for (; i + 8 <= count; i += 8) {
      const int64_t e = static_cast<int64_t>(first) + i;
      // The choice is made per block: a base of -1 means the pairs span more than one 16-byte
      // load, so that block alone falls back to separate fetches.
      const __m128i v = blocks && t.blockBase[e / 8] >= 0
                            ? HBlockC1<kShift>(src, t, e)
                            : _mm_packs_epi32(HFourC1<kShift>(src, t, e), HFourC1<kShift>(src, t, e + 4));
      if constexpr (kU8)
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + i), _mm_packus_epi16(v, v));
      else
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), v);
    }
  }
  // The helper gets an absolute first but an already advanced dst, matching how it indexes the
  // table and its output.
  if (i < count) {
    if constexpr (kU8)
      HRowU8Scalar(src, srcWidth, t, first + i, count - i, channels, dst + static_cast<int64_t>(i) * channels);
    else
      HRowS16Scalar(src, srcWidth, t, first + i, count - i, channels, dst + static_cast<int64_t>(i) * channels);
  }
}

KEL_SSE41_INLINE __m128i Load8(const int16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
// Zero-extends eight bytes to words, so VRow can run the same arithmetic on 8-bit rows and on
// intermediate rows.
KEL_SSE41_INLINE __m128i Load8(const uint8_t* p) {
  return _mm_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
}

// Puts a in the low half and b in the high half of every lane. Going through uint16_t stops a
// negative a from spreading its sign bits over b: -1 and 2 give 0x0002FFFF.
KEL_SSE41_INLINE __m128i PairWeight(int16_t a, int16_t b) {
  return _mm_set1_epi32(static_cast<int32_t>(static_cast<uint16_t>(a)) |
                        (static_cast<int32_t>(static_cast<uint16_t>(b)) << 16));
}

// Handles eight samples per step and takes the rows in pairs, since one multiply-add consumes two
// rows. Intermediate values must fit a signed word, which their maximum of 32640 does.
template <int Shift, typename In>
KEL_SSE41 void VRow(const In* const* rows, const int16_t* v, int32_t n, int32_t length, uint8_t* dst) {
  const __m128i round = _mm_set1_epi32(1 << (Shift - 1));
  int32_t k = 0;
  for (; k + 8 <= length; k += 8) {
    // Starting the sums at the rounding constant gives the same integer as adding it at the end
    // and saves an addition.
    __m128i lo = round;
    __m128i hi = round;
    int32_t j = 0;
    for (; j + 1 < n; j += 2) {
      const __m128i a = Load8(rows[j] + k);
      const __m128i b = Load8(rows[j + 1] + k);
      const __m128i w = PairWeight(v[j], v[j + 1]);
      // Interleaving puts samples k to k + 3 in the low half and k + 4 to k + 7 in the high half,
      // so the later pack restores their order.
      lo = _mm_add_epi32(lo, _mm_madd_epi16(_mm_unpacklo_epi16(a, b), w));
      hi = _mm_add_epi32(hi, _mm_madd_epi16(_mm_unpackhi_epi16(a, b), w));
    }
    // An odd row count leaves one row over; it is paired with zeros. With n = 3, rows 0 and 1 go
    // through the loop and row 2 comes here.
    if (j < n) {
      const __m128i a = Load8(rows[j] + k);
      const __m128i z = _mm_setzero_si128();
      const __m128i w = PairWeight(v[j], 0);
      lo = _mm_add_epi32(lo, _mm_madd_epi16(_mm_unpacklo_epi16(a, z), w));
      hi = _mm_add_epi32(hi, _mm_madd_epi16(_mm_unpackhi_epi16(a, z), w));
    }
    const __m128i p = _mm_packs_epi32(_mm_srai_epi32(lo, Shift), _mm_srai_epi32(hi, Shift));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + k), _mm_packus_epi16(p, p));
  }
  // Resumes at k because a vector step always touches eight samples and would pass the end of the
  // rows.
  if (k < length) {
    if constexpr (sizeof(In) == 2)
      VRowS16Scalar(rows, v, n, length, dst, k);
    else
      VRowU8Scalar(rows, v, n, length, dst, k);
  }
}

// Eight (2 x 2 sum + 2) >> 2 results as 16-bit words.
KEL_SSE41_INLINE __m128i Box2Sum(const uint8_t* r0, const uint8_t* r1, __m128i shuf) {
  // The multiply-add treats its first operand as unsigned and its second as signed, so the pixels
  // must come first. Four pixels of 255 plus 2 reach 1022, which fits a word, and shift down to
  // 255.
  const __m128i ones = _mm_set1_epi8(1);
  const __m128i a = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(r0)), shuf);
  const __m128i b = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(r1)), shuf);
  const __m128i s = _mm_add_epi16(_mm_maddubs_epi16(a, ones), _mm_maddubs_epi16(b, ones));
  return _mm_srli_epi16(_mm_add_epi16(s, _mm_set1_epi16(2)), 2);
}

KEL_SSE41 void Box2Row(const uint8_t* row0, const uint8_t* row1, int32_t count, int32_t channels, uint8_t* dst) {
  int32_t i = 0;
  if (channels == 4 || channels == 1) {
    // With four channels, equal channels of neighbouring pixels must be made adjacent before the
    // pairwise add. With one channel they already are, so the shuffle changes nothing.
    const __m128i shuf = channels == 4 ? _mm_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15)
                                       : _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    // Each step writes 16 bytes, meaning 4 pixels of four channels or 16 of one, and reads 32
    // bytes from each source row.
    const int32_t step = 16 / channels;
    for (; i + step <= count; i += step) {
      const int64_t at = 2 * static_cast<int64_t>(i) * channels;
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + static_cast<int64_t>(i) * channels),
                       _mm_packus_epi16(Box2Sum(row0 + at, row1 + at, shuf), Box2Sum(row0 + at + 16, row1 + at + 16, shuf)));
    }
  }
  // Runs unconditionally: it does nothing when i has reached count, finishes a partial step
  // otherwise, and covers the whole row for three channels.
  Box2RowScalar(row0, row1, count, channels, dst, i);
}

KEL_SSE41 void HRowS16(const uint8_t* src, int32_t srcWidth, const HTable& t, int32_t first, int32_t count,
                       int32_t channels, int16_t* dst) {
  HRow<int16_t>(src, srcWidth, t, first, count, channels, dst);
}
KEL_SSE41 void HRowU8(const uint8_t* src, int32_t srcWidth, const HTable& t, int32_t first, int32_t count,
                      int32_t channels, uint8_t* dst) {
  HRow<uint8_t>(src, srcWidth, t, first, count, channels, dst);
}
// The stream hint is ignored here and in VRowU8; both write with ordinary stores.
KEL_SSE41 void VRowS16(const int16_t* const* rows, const int16_t* v, int32_t n, int32_t length, uint8_t* dst,
                       bool) {
  VRow<21>(rows, v, n, length, dst);
}
KEL_SSE41 void VRowU8(const uint8_t* const* rows, const int16_t* v, int32_t n, int32_t length, uint8_t* dst,
                      bool) {
  VRow<14>(rows, v, n, length, dst);
}

}  // namespace

// The returned set lives until the program ends. Its functions execute SSE4.1 instructions, so the
// processor must be checked before any of them is called.
const Kernels* Sse41Kernels() {
  static const Kernels k{HRowS16, HRowU8, VRowS16, VRowU8, Box2Row};
  return &k;
}

}  // namespace KelIpp
