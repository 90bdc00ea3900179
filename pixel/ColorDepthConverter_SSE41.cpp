// SSE4.1 kernels of the colour-depth converter: four pixels per step, then
// one pixel per step for the rest of the row. Same bytes as the plain kernels.
#include <immintrin.h>

#include "pixel/ColorDepthKernels.h"

#define KEL_SSE41 __attribute__((target("sse4.1")))

namespace KelPixel {


KEL_SSE41 void To16BitRows_SSE41(const ConvertJob& job) {
  const uint16_t* decode12 = job.pTable;
  // Per source channel and code, the three output products of its 12-bit linear
  // value in lanes 0-2 (blue, green, red); the rounding rides on the blue
  // channel's table. The sums equal the plain kernel's 32-bit sums exactly.
  alignas(16) uint32_t products[3][256][4];
  for (int v = 0; v < 256; ++v) {
    const uint32_t lin = decode12[v];
    for (int out = 0; out < 3; ++out) {
      products[0][v][out] = kTo16Matrix[out][2] * lin + kTo16Round;  // blue
      products[1][v][out] = kTo16Matrix[out][1] * lin;               // green
      products[2][v][out] = kTo16Matrix[out][0] * lin;               // red
    }
    products[0][v][3] = products[1][v][3] = products[2][v][3] = 0;
  }
  const __m128i maxValue = _mm_set1_epi32(static_cast<int>(job.nMaxValue > 65535u ? 65535u : job.nMaxValue));
  auto pixel = [&](const uint8_t* p) KEL_SSE41 {
    __m128i sum = _mm_load_si128(reinterpret_cast<const __m128i*>(products[0][p[0]]));
    sum = _mm_add_epi32(sum, _mm_load_si128(reinterpret_cast<const __m128i*>(products[1][p[1]])));
    sum = _mm_add_epi32(sum, _mm_load_si128(reinterpret_cast<const __m128i*>(products[2][p[2]])));
    // Unsigned sum, logical shift: at most 65536, so the signed minimum is exact.
    return _mm_min_epi32(_mm_srli_epi32(sum, kTo16Shift), maxValue);
  };
  for (int32_t y = job.nFirstRow; y < job.nEndRow; ++y) {
    const uint8_t* s = Row8(job.pSrc, job.nSrcStride, y) + 4 * static_cast<ptrdiff_t>(job.nFirstColumn);
    uint16_t* d = Row16(job.pDst, job.nDstStride, y) + 4 * static_cast<ptrdiff_t>(job.nFirstColumn);
    int32_t n = job.nEndColumn - job.nFirstColumn;
    for (; n >= 4; n -= 4, s += 16, d += 16) {
      const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
      // Lanes hold 0 .. 65535 (lane 3 is 0): the unsigned pack is exact; the
      // alpha words come from the source bytes.
      const __m128i p01 = _mm_packus_epi32(pixel(s), pixel(s + 4));
      const __m128i p23 = _mm_packus_epi32(pixel(s + 8), pixel(s + 12));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_blend_epi16(p01, _mm_cvtepu8_epi16(px), 0x88));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 8),
                       _mm_blend_epi16(p23, _mm_cvtepu8_epi16(_mm_srli_si128(px, 8)), 0x88));
    }
    for (; n > 0; --n, s += 4, d += 4) To16BitPixel(s, d, decode12, job.nMaxValue);
  }
}

KEL_SSE41 void To8BitRows_SSE41(const ConvertJob& job) {
  const uint16_t* encode = job.pTable;
  // The low bytes of the encode table, the only part the pixels keep.
  alignas(16) uint8_t codes[kEncodeTableSize];
  for (int32_t j = 0; j < kEncodeTableSize; ++j) codes[j] = static_cast<uint8_t>(encode[j]);
  // Words biased to signed (x - 32768) for the signed pair products; each row
  // sums to 8192, so the bias adds back 32768 x 8192 = 2^28. Every partial sum
  // fits 32 bits: the results equal the plain kernel's.
  const __m128i bias = _mm_set1_epi16(static_cast<short>(0x8000));
  const __m128i offset = _mm_set1_epi32((1 << 28) + kTo8Round);
  // Coefficient pairs per output channel: (blue, green) and (red, alpha = 0).
  auto pair = [](int32_t lo, int32_t hi) KEL_SSE41 {
    return _mm_set1_epi32(static_cast<int>((static_cast<uint32_t>(hi) << 16) | (static_cast<uint32_t>(lo) & 0xFFFFu)));
  };
  const __m128i bgB = pair(kTo8Matrix[0][2], kTo8Matrix[0][1]), raB = pair(kTo8Matrix[0][0], 0);
  const __m128i bgG = pair(kTo8Matrix[1][2], kTo8Matrix[1][1]), raG = pair(kTo8Matrix[1][0], 0);
  const __m128i bgR = pair(kTo8Matrix[2][2], kTo8Matrix[2][1]), raR = pair(kTo8Matrix[2][0], 0);
  const __m128i zero = _mm_setzero_si128();
  for (int32_t y = job.nFirstRow; y < job.nEndRow; ++y) {
    const uint16_t* s = Row16(job.pSrc, job.nSrcStride, y) + 4 * static_cast<ptrdiff_t>(job.nFirstColumn);
    uint8_t* d = Row8(job.pDst, job.nDstStride, y) + 4 * static_cast<ptrdiff_t>(job.nFirstColumn);
    int32_t n = job.nEndColumn - job.nFirstColumn;
    for (; n >= 4; n -= 4, s += 16, d += 16) {
      const __m128i x01 = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s)), bias);      // B0 G0 R0 A0 B1 ..
      const __m128i x23 = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 8)), bias);  // B2 G2 R2 A2 B3 ..
      // 32-bit lanes: (B, G) and (R, A) word pairs of pixels 0 .. 3.
      const __m128i bg = _mm_unpacklo_epi64(_mm_shuffle_epi32(x01, 0x08), _mm_shuffle_epi32(x23, 0x08));
      const __m128i ra = _mm_unpacklo_epi64(_mm_shuffle_epi32(x01, 0x0D), _mm_shuffle_epi32(x23, 0x0D));
      auto channel = [&](__m128i cbg, __m128i cra) KEL_SSE41 {
        const __m128i sum = _mm_add_epi32(_mm_madd_epi16(bg, cbg), _mm_madd_epi16(ra, cra));
        return _mm_srai_epi32(_mm_add_epi32(sum, offset), kTo8Shift);
      };
      const __m128i vb = channel(bgB, raB), vg = channel(bgG, raG), vr = channel(bgR, raR);
      // The signed-to-unsigned pack clamps to 0 .. 65535; ((v >> 3) + 1) >> 1 = (v + 8) >> 4.
      const __m128i ibg = _mm_avg_epu16(_mm_srli_epi16(_mm_packus_epi32(vb, vg), 3), zero);  // B0..B3 G0..G3
      const __m128i ir = _mm_avg_epu16(_mm_srli_epi16(_mm_packus_epi32(vr, vr), 3), zero);   // R0..R3 R0..R3
      const uint64_t ib = static_cast<uint64_t>(_mm_cvtsi128_si64(ibg));
      const uint64_t ig = static_cast<uint64_t>(_mm_extract_epi64(ibg, 1));
      const uint64_t irr = static_cast<uint64_t>(_mm_cvtsi128_si64(ir));
      auto colour = [&](int i) {
        return static_cast<int>(static_cast<uint32_t>(codes[(ib >> (16 * i)) & 0xFFFF]) |
                                static_cast<uint32_t>(codes[(ig >> (16 * i)) & 0xFFFF]) << 8 |
                                static_cast<uint32_t>(codes[(irr >> (16 * i)) & 0xFFFF]) << 16);
      };
      // Byte 3: the low byte of each alpha word (the bias touches bit 15 only).
      const __m128i alpha = _mm_and_si128(_mm_slli_epi32(ra, 8), _mm_set1_epi32(static_cast<int>(0xFF000000u)));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d),
                       _mm_or_si128(_mm_setr_epi32(colour(0), colour(1), colour(2), colour(3)), alpha));
    }
    for (; n > 0; --n, s += 4, d += 4) To8BitPixel(s, d, encode);
  }
}

}  // namespace KelPixel
