// Literal scalar reference of the three LUT forms, one pixel at a time, from
// the formulas alone (floor and ceiling, the case table of skipped axes).
#pragma once
#include <cmath>
#include <cstdint>
#include <vector>

namespace PixelTest {

enum class RefForm { Vector3D, Normal3D, Normal1D };

// Three floats per entry; in 3D the index of channel 0 runs fastest. A channel's min may exceed
// its max, which reverses its lookup, but the two must differ because RefApply divides by their
// difference.
struct RefLut {
  int n = 2;
  std::vector<float> values;
  float min[3] = {0, 0, 0};
  float max[3] = {1, 1, 1};
};

inline float RefLerp(float a, float b, float t) { return a + (b - a) * t; }

// Changes px in place: each channel picks its lattice position, the table gives a colour, and that
// is mixed with the source.
inline void RefApply(RefForm form, const RefLut& lut, uint32_t strength, uint8_t* px) {
  const bool vector = form == RefForm::Vector3D;
  const double product = strength * 2.55;
  // At strength 100 the product is a hair below 255, giving 255 as a float but 254 once cut to an
  // integer.
  const float s = vector ? static_cast<float>(product) : static_cast<float>(static_cast<int32_t>(product));
  // Negative above strength 100: 150 in the vector form gives 1 - 382.5 / 255 = -0.5.
  const float keep = 1.0f - s / 255.0f;
  const int n = lut.n;
  float p[3], f[3];
  int lo[3], hi[3];
  for (int c = 0; c < 3; ++c) {
    const float range = lut.max[c] - lut.min[c];
    // The two forms divide and multiply in a different order, which can round differently, so the
    // expressions are not interchangeable.
    const float scale = vector ? (1.0f / range) * static_cast<float>(n - 1) : static_cast<float>(n - 1) / range;
    p[c] = px[c];
    float v = (p[c] / 255.0f - lut.min[c]) * scale;
    // Written as a negation so that NaN also becomes 0. With the upper clamp this keeps both
    // indices within 0 to n - 1.
    if (!(v >= 0.0f)) v = 0.0f;
    if (v > static_cast<float>(n - 1)) v = static_cast<float>(n - 1);
    lo[c] = static_cast<int>(std::floor(v));
    // Equal to lo when v is whole, as at n - 1, and that axis then needs no interpolation.
    hi[c] = static_cast<int>(std::ceil(v));
    f[c] = v - static_cast<float>(lo[c]);
  }
  float result[3];
  if (form == RefForm::Normal1D) {
    for (int c = 0; c < 3; ++c) {
      const float a = lut.values[3 * lo[c] + c];
      result[c] = hi[c] != lo[c] ? a + f[c] * (lut.values[3 * hi[c] + c] - a) : a;
    }
  } else {
    auto e = [&](int i0, int i1, int i2, int c) { return lut.values[3 * ((i2 * n + i1) * n + i0) + c]; };
    const bool x0 = lo[0] != hi[0], x1 = lo[1] != hi[1], x2 = lo[2] != hi[2];
    for (int c = 0; c < 3; ++c) {
      const int a0 = lo[0], a1 = lo[1], a2 = lo[2], b0 = hi[0], b1 = hi[1], b2 = hi[2];
      float r;
      // Axis 2 is interpolated first, then 1, then 0. Another order could round differently and
      // change a truncated byte.
      if (!x0 && !x1 && !x2) r = e(a0, a1, a2, c);
      else if (!x0 && !x1) r = RefLerp(e(a0, a1, a2, c), e(a0, a1, b2, c), f[2]);
      else if (!x0 && !x2) r = RefLerp(e(a0, a1, a2, c), e(a0, b1, a2, c), f[1]);
      else if (!x1 && !x2) r = RefLerp(e(a0, a1, a2, c), e(b0, a1, a2, c), f[0]);
      else if (!x0)
        r = RefLerp(RefLerp(e(a0, a1, a2, c), e(a0, a1, b2, c), f[2]), RefLerp(e(a0, b1, a2, c), e(a0, b1, b2, c), f[2]), f[1]);
      else if (!x1)
        r = RefLerp(RefLerp(e(a0, a1, a2, c), e(a0, a1, b2, c), f[2]), RefLerp(e(b0, a1, a2, c), e(b0, a1, b2, c), f[2]), f[0]);
      else if (!x2)
        r = RefLerp(RefLerp(e(a0, a1, a2, c), e(a0, b1, a2, c), f[1]), RefLerp(e(b0, a1, a2, c), e(b0, b1, a2, c), f[1]), f[0]);
      else {
        // A is the result on the lower side of axis 0, B on the upper.
        const float A = RefLerp(RefLerp(e(a0, a1, a2, c), e(a0, a1, b2, c), f[2]),
                                RefLerp(e(a0, b1, a2, c), e(a0, b1, b2, c), f[2]), f[1]);
        const float B = RefLerp(RefLerp(e(b0, a1, a2, c), e(b0, a1, b2, c), f[2]),
                                RefLerp(e(b0, b1, a2, c), e(b0, b1, b2, c), f[2]), f[1]);
        r = RefLerp(A, B, f[0]);
      }
      result[c] = r;
    }
  }
  for (int c = 0; c < 3; ++c) {
    const float out = result[c] * s + p[c] * keep;
    // Truncation toward zero, then saturation to a byte.
    const float t = std::trunc(out);
    // NaN fails the comparison and yields 0. 91.25 is stored as 91, and 257 as 255.
    px[c] = !(t > 0.0f) ? 0 : (t >= 255.0f ? 255 : static_cast<uint8_t>(t));
  }
}

}  // namespace PixelTest
