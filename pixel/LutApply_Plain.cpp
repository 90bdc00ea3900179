// Plain 3D row kernel: trilinear lookup one channel at a time.
#include "pixel/LutRender.h"

namespace KelPixel {

namespace {

// In this form t = 0 gives a exactly for finite input, and the order of operations must match the
// vector Lerp for the two kernels to agree per lane.
inline float Lerp(float a, float b, float t) { return a + (b - a) * t; }

// Channel c with all three axes interpolated.
inline float Trilinear(const float* e, int32_t d0, int32_t d1, int32_t d2, float f0, float f1, float f2, int c) {
  // The steps count floats, so e[d1 + d2 + c] is channel c of the entry one step up on axes 1 and
  // 2. Here a is the face at the lower axis 0 index and b the face at the upper one.
  const float a = Lerp(Lerp(e[c], e[d2 + c], f2), Lerp(e[d1 + c], e[d1 + d2 + c], f2), f1);
  const float b = Lerp(Lerp(e[d0 + c], e[d0 + d2 + c], f2), Lerp(e[d0 + d1 + c], e[d0 + d1 + d2 + c], f2), f1);
  return Lerp(a, b, f0);
}

// Every case: axes whose lower and upper index agree are not interpolated;
// axis 2 innermost, then axis 1, then axis 0.
__attribute__((noinline)) void AnyLookup(const float* e, const LutAxisPoint& a0, const LutAxisPoint& a1,
                                         const LutAxisPoint& a2, float (&res)[3]) {
  const int32_t d0 = a0.nStep, d1 = a1.nStep, d2 = a2.nStep;
  const float f0 = a0.fFrac, f1 = a1.fFrac, f2 = a2.fFrac;
  // Bit 0 stands for axis 0, bit 1 for axis 1 and bit 2 for axis 2. Steps of 0, 99 and 3 give 2 |
  // 4 = 6, so only axes 1 and 2 are mixed. Skipping a zero step also keeps an infinite entry from
  // becoming NaN through inf - inf.
  switch ((d0 != 0 ? 1 : 0) | (d1 != 0 ? 2 : 0) | (d2 != 0 ? 4 : 0)) {
    case 0:
      for (int c = 0; c < 3; ++c) res[c] = e[c];
      break;
    case 4:
      for (int c = 0; c < 3; ++c) res[c] = Lerp(e[c], e[d2 + c], f2);
      break;
    case 2:
      for (int c = 0; c < 3; ++c) res[c] = Lerp(e[c], e[d1 + c], f1);
      break;
    case 1:
      for (int c = 0; c < 3; ++c) res[c] = Lerp(e[c], e[d0 + c], f0);
      break;
    case 6:
      for (int c = 0; c < 3; ++c)
        res[c] = Lerp(Lerp(e[c], e[d2 + c], f2), Lerp(e[d1 + c], e[d1 + d2 + c], f2), f1);
      break;
    case 5:
      for (int c = 0; c < 3; ++c)
        res[c] = Lerp(Lerp(e[c], e[d2 + c], f2), Lerp(e[d0 + c], e[d0 + d2 + c], f2), f0);
      break;
    case 3:
      for (int c = 0; c < 3; ++c)
        res[c] = Lerp(Lerp(e[c], e[d1 + c], f1), Lerp(e[d0 + c], e[d0 + d1 + c], f1), f0);
      break;
    default:
      for (int c = 0; c < 3; ++c) res[c] = Trilinear(e, d0, d1, d2, f0, f1, f2, c);
      break;
  }
}

}  // namespace

// Works in place on count pixels. The loop ends on equality, so count must not be negative; zero
// leaves px untouched.
void Lut3DRow_Plain(const Lut3DRenderer& r, uint8_t* px, int32_t count, int32_t bytesPerPixel) {
  const float s = r.m_fS;
  const float* values = r.m_pValues;
  const float* pKeep = r.m_fPKeep;
  const ptrdiff_t step = bytesPerPixel;
  for (uint8_t* end = px + count * step; px != end; px += step) {
    const uint8_t p0 = px[0], p1 = px[1], p2 = px[2];
    const LutAxisPoint& a0 = r.m_axis[0][p0];
    const LutAxisPoint& a1 = r.m_axis[1][p1];
    const LutAxisPoint& a2 = r.m_axis[2][p2];
    // The nLo values are already offsets in floats, one per axis, so their plain sum finds the
    // entry.
    const float* e = values + a0.nLo + a1.nLo + a2.nLo;
    const int32_t d0 = a0.nStep, d1 = a1.nStep, d2 = a2.nStep;
    float res[3];
    // Steps are >= 0: the sign is clear exactly when every axis interpolates.
    if (((d0 - 1) | (d1 - 1) | (d2 - 1)) >= 0) {
      for (int c = 0; c < 3; ++c) res[c] = Trilinear(e, d0, d1, d2, a0.fFrac, a1.fFrac, a2.fFrac, c);
    } else {
      AnyLookup(e, a0, a1, a2, res);
    }
    // The keep term is looked up by the original byte, not by the table result.
    px[0] = BlendToByte(res[0], s, pKeep[p0]);
    px[1] = BlendToByte(res[1], s, pKeep[p1]);
    px[2] = BlendToByte(res[2], s, pKeep[p2]);
  }
}

}  // namespace KelPixel
