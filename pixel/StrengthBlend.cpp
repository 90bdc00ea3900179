/*
 * Picks one row kernel from the requested level and the processor's abilities, then runs it over
 * the rows of both images.
 */
#include "pixel/StrengthBlend.h"

#include "pixel/CpuSimdLevel.h"
#include "pixel/StrengthBlendKernels.h"

namespace KelPixel {

BlendRowFn BlendRowKernel(int level) {
  // A processor without AVX2 falls through to the SSE4.1 test, not straight to the plain kernel.
  if (level >= CPU_SIMD_AVX2 && HardwareHasAvx2()) return &BlendRow_AVX2;
  if (level >= CPU_SIMD_SSE41 && HardwareCpuSimdLevel() >= CPU_SIMD_SSE41) return &BlendRow_SSE41;
  return &BlendRow_Plain;
}

void BlendRows(uint8_t* dst, size_t dstStride, const uint8_t* src, size_t srcStride, uint32_t width, uint32_t height,
               float s) {
  const BlendRowFn kernel = BlendRowKernel(KernelSimdLevel());
  const float oneMinusS = 1.0f - s;
  for (uint32_t y = 0; y < height; ++y) kernel(dst + y * dstStride, src + y * srcStride, width, s, oneMinusS);
}

}  // namespace KelPixel
