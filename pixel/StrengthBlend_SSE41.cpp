// SSE4.1 kernel of the strength blend: four pixels per step (each channel in
// its own single-precision lane, products and sum as in the plain kernel,
// truncated), then one pixel per step.
#include <immintrin.h>

#include "pixel/StrengthBlendKernels.h"

#define KEL_SSE41 __attribute__((target("sse4.1")))

namespace KelPixel {

namespace {

// Channels of one pixel (bytes 4k .. 4k + 3 of v) blended, as i32 lanes.
template <int k>
KEL_SSE41 inline __m128i BlendLanes(__m128i d, __m128i p, __m128 s, __m128 oneMinusS) {
  const __m128 df = _mm_cvtepi32_ps(_mm_cvtepu8_epi32(_mm_srli_si128(d, 4 * k)));
  const __m128 pf = _mm_cvtepi32_ps(_mm_cvtepu8_epi32(_mm_srli_si128(p, 4 * k)));
  return _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(pf, oneMinusS), _mm_mul_ps(df, s)));
}

}  // namespace

KEL_SSE41 void BlendRow_SSE41(uint8_t* dst, const uint8_t* src, uint32_t width, float s, float oneMinusS) {
  const __m128 vs = _mm_set1_ps(s);
  const __m128 vt = _mm_set1_ps(oneMinusS);
  const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  uint32_t x = 0;
  for (; x + 4 <= width; x += 4) {
    uint8_t* d = dst + 4 * static_cast<size_t>(x);
    const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d));
    const __m128i pv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * static_cast<size_t>(x)));
    // Lanes hold 0..255, so the saturating packs are exact.
    const __m128i lo = _mm_packus_epi32(BlendLanes<0>(dv, pv, vs, vt), BlendLanes<1>(dv, pv, vs, vt));
    const __m128i hi = _mm_packus_epi32(BlendLanes<2>(dv, pv, vs, vt), BlendLanes<3>(dv, pv, vs, vt));
    const __m128i mixed = _mm_blendv_epi8(_mm_packus_epi16(lo, hi), dv, alpha);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), mixed);
  }
  for (; x < width; ++x) BlendPixel(dst + 4 * static_cast<size_t>(x), src + 4 * static_cast<size_t>(x), s, oneMinusS);
}

}  // namespace KelPixel
