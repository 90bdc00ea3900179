// AVX2 kernel of the strength blend: eight pixels per step (each channel in
// its own single-precision lane, products and sum as in the plain kernel,
// truncated; no fused multiply-add), then one pixel per step.
#include <immintrin.h>

#include "pixel/StrengthBlendKernels.h"

#define KEL_AVX2 __attribute__((target("avx2")))

namespace KelPixel {

namespace {

// Channels of two pixels (8 bytes at p) blended, as i32 lanes.
KEL_AVX2 inline __m256i BlendLanes(const uint8_t* d, const uint8_t* p, __m256 s, __m256 oneMinusS) {
  const __m256 df = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(d))));
  const __m256 pf = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
  return _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(pf, oneMinusS), _mm256_mul_ps(df, s)));
}

}  // namespace

KEL_AVX2 void BlendRow_AVX2(uint8_t* dst, const uint8_t* src, uint32_t width, float s, float oneMinusS) {
  const __m256 vs = _mm256_set1_ps(s);
  const __m256 vt = _mm256_set1_ps(oneMinusS);
  const __m256i alpha = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
  // The packs work within 128-bit halves: pixels come out as 0 2 4 6 | 1 3 5 7.
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  uint32_t x = 0;
  for (; x + 8 <= width; x += 8) {
    uint8_t* d = dst + 4 * static_cast<size_t>(x);
    const uint8_t* p = src + 4 * static_cast<size_t>(x);
    const __m256i dv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d));
    const __m256i lo = _mm256_packus_epi32(BlendLanes(d, p, vs, vt), BlendLanes(d + 8, p + 8, vs, vt));
    const __m256i hi = _mm256_packus_epi32(BlendLanes(d + 16, p + 16, vs, vt), BlendLanes(d + 24, p + 24, vs, vt));
    const __m256i mixed = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(lo, hi), order);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), _mm256_blendv_epi8(mixed, dv, alpha));
  }
  for (; x < width; ++x) BlendPixel(dst + 4 * static_cast<size_t>(x), src + 4 * static_cast<size_t>(x), s, oneMinusS);
}

}  // namespace KelPixel
