// SSE2 3D row kernel: the three channels of a pixel travel in the lanes of
// one vector (lane 3 is computed and discarded). Same per-lane arithmetic as
// the plain kernel. Reads the 3 or 4 bytes of each pixel and 12 bytes of each
// lattice entry (16 where the table holds them), writes bytes 0-2 only.
#include <immintrin.h>

#include <cstring>

#include "pixel/LutRender.h"

#define KEL_SSE2 __attribute__((target("sse2")))

namespace KelPixel {

namespace {

KEL_SSE2 inline __m128 Lerp(__m128 a, __m128 b, __m128 t) { return _mm_add_ps(a, _mm_mul_ps(_mm_sub_ps(b, a), t)); }

// Reads 4 floats: only where the table holds them.
struct FullLoad {
  KEL_SSE2 static __m128 At(const float* p) { return _mm_loadu_ps(p); }
};
// Reads exactly 3 floats.
struct ExactLoad {
  KEL_SSE2 static __m128 At(const float* p) {
    double lowPair;
    std::memcpy(&lowPair, p, sizeof lowPair);
    return _mm_movelh_ps(_mm_castpd_ps(_mm_set_sd(lowPair)), _mm_load_ss(p + 2));
  }
};

template <typename Load>
KEL_SSE2 inline __m128 Lookup(const float* e, int32_t d0, int32_t d1, int32_t d2, float f0, float f1, float f2) {
  switch ((d0 != 0 ? 1 : 0) | (d1 != 0 ? 2 : 0) | (d2 != 0 ? 4 : 0)) {
    case 0:
      return Load::At(e);
    case 4:
      return Lerp(Load::At(e), Load::At(e + d2), _mm_set1_ps(f2));
    case 2:
      return Lerp(Load::At(e), Load::At(e + d1), _mm_set1_ps(f1));
    case 1:
      return Lerp(Load::At(e), Load::At(e + d0), _mm_set1_ps(f0));
    case 6: {
      const __m128 t2 = _mm_set1_ps(f2);
      return Lerp(Lerp(Load::At(e), Load::At(e + d2), t2), Lerp(Load::At(e + d1), Load::At(e + d1 + d2), t2),
                  _mm_set1_ps(f1));
    }
    case 5: {
      const __m128 t2 = _mm_set1_ps(f2);
      return Lerp(Lerp(Load::At(e), Load::At(e + d2), t2), Lerp(Load::At(e + d0), Load::At(e + d0 + d2), t2),
                  _mm_set1_ps(f0));
    }
    case 3: {
      const __m128 t1 = _mm_set1_ps(f1);
      return Lerp(Lerp(Load::At(e), Load::At(e + d1), t1), Lerp(Load::At(e + d0), Load::At(e + d0 + d1), t1),
                  _mm_set1_ps(f0));
    }
    default: {
      const __m128 t2 = _mm_set1_ps(f2);
      const __m128 t1 = _mm_set1_ps(f1);
      const float* h = e + d0;
      const __m128 a = Lerp(Lerp(Load::At(e), Load::At(e + d2), t2), Lerp(Load::At(e + d1), Load::At(e + d1 + d2), t2), t1);
      const __m128 b = Lerp(Lerp(Load::At(h), Load::At(h + d2), t2), Lerp(Load::At(h + d1), Load::At(h + d1 + d2), t2), t1);
      return Lerp(a, b, _mm_set1_ps(f0));
    }
  }
}

// All three axes interpolated, the common case.
KEL_SSE2 inline __m128 Trilinear(const float* e, int32_t d0, int32_t d1, int32_t d2, const LutAxisPoint& a0,
                                 const LutAxisPoint& a1, const LutAxisPoint& a2) {
  const __m128 t2 = _mm_set1_ps(a2.fFrac);
  const __m128 t1 = _mm_set1_ps(a1.fFrac);
  const float* h = e + d0;
  const __m128 a = Lerp(Lerp(FullLoad::At(e), FullLoad::At(e + d2), t2),
                        Lerp(FullLoad::At(e + d1), FullLoad::At(e + d1 + d2), t2), t1);
  const __m128 b = Lerp(Lerp(FullLoad::At(h), FullLoad::At(h + d2), t2),
                        Lerp(FullLoad::At(h + d1), FullLoad::At(h + d1 + d2), t2), t1);
  return Lerp(a, b, _mm_set1_ps(a0.fFrac));
}

// Every case, with exact 12-byte reads where 16 would leave the table.
__attribute__((noinline)) KEL_SSE2 __m128 AnyLookup(const float* e, bool fullLoads, const LutAxisPoint& a0,
                                                     const LutAxisPoint& a1, const LutAxisPoint& a2) {
  return fullLoads ? Lookup<FullLoad>(e, a0.nStep, a1.nStep, a2.nStep, a0.fFrac, a1.fFrac, a2.fFrac)
                   : Lookup<ExactLoad>(e, a0.nStep, a1.nStep, a2.nStep, a0.fFrac, a1.fFrac, a2.fFrac);
}

}  // namespace

KEL_SSE2 void Lut3DRow_SSE2(const Lut3DRenderer& r, uint8_t* px, int32_t count, int32_t bytesPerPixel) {
  const __m128 s = _mm_set1_ps(r.m_fS);
  const __m128 zero = _mm_setzero_ps();
  const __m128 top = _mm_set1_ps(255.0f);
  const float* values = r.m_pValues;
  const int32_t lastFullLoad = r.m_nLastFullLoad;
  const LutAxisPoint* axis0 = r.m_axis[0];
  const LutAxisPoint* axis1 = r.m_axis[1];
  const LutAxisPoint* axis2 = r.m_axis[2];
  const float* pKeep = r.m_fPKeep;
  const ptrdiff_t step = bytesPerPixel;
  for (uint8_t* end = px + count * step; px != end; px += step) {
    const uint8_t p0 = px[0], p1 = px[1], p2 = px[2];
    const LutAxisPoint& a0 = axis0[p0];
    const LutAxisPoint& a1 = axis1[p1];
    const LutAxisPoint& a2 = axis2[p2];
    const int32_t base = a0.nLo + a1.nLo + a2.nLo;
    const int32_t d0 = a0.nStep, d1 = a1.nStep, d2 = a2.nStep;
    // Steps are >= 0 and offsets fit int32: the sign of this word is clear
    // exactly when every axis interpolates and the farthest entry read,
    // base + d0 + d1 + d2, holds 4 floats.
    const int32_t fast = (d0 - 1) | (d1 - 1) | (d2 - 1) | (lastFullLoad - (base + d0 + d1 + d2));
    const __m128 res = fast >= 0 ? Trilinear(values + base, d0, d1, d2, a0, a1, a2)
                                 : AnyLookup(values + base, base + d0 + d1 + d2 <= lastFullLoad, a0, a1, a2);
    const __m128 keep = _mm_setr_ps(pKeep[p0], pKeep[p1], pKeep[p2], 0.0f);
    __m128 out = _mm_add_ps(_mm_mul_ps(res, s), keep);
    out = _mm_min_ps(_mm_max_ps(out, zero), top);  // NaN gives 0
    const __m128i i32 = _mm_cvttps_epi32(out);
    const uint32_t bytes = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(i32, i32), i32)));
    const uint16_t low = static_cast<uint16_t>(bytes);
    std::memcpy(px, &low, 2);
    px[2] = static_cast<uint8_t>(bytes >> 16);
  }
}

}  // namespace KelPixel
