// Plain kernel of the strength blend: one pixel per step.
#include "pixel/StrengthBlendKernels.h"

namespace KelPixel {

void BlendRow_Plain(uint8_t* dst, const uint8_t* src, uint32_t width, float s, float oneMinusS) {
  for (uint32_t x = 0; x < width; ++x) BlendPixel(dst + 4 * static_cast<size_t>(x), src + 4 * static_cast<size_t>(x), s, oneMinusS);
}

}  // namespace KelPixel
