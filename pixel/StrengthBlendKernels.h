// Row kernels of the strength blend, one file per instruction set. Internal to
// pixel/.
#pragma once
#include <cstddef>
#include <cstdint>

namespace KelPixel {

void BlendRow_Plain(uint8_t* dst, const uint8_t* src, uint32_t width, float s, float oneMinusS);
// Only on processors of level CPU_SIMD_SSE41 or above.
void BlendRow_SSE41(uint8_t* dst, const uint8_t* src, uint32_t width, float s, float oneMinusS);
// Only on processors with AVX2 (KernelSimdLevel() == CPU_SIMD_AVX2).
void BlendRow_AVX2(uint8_t* dst, const uint8_t* src, uint32_t width, float s, float oneMinusS);

// One pixel: R, G, B (bytes 2, 1, 0); the vector kernels finish their rows with it.
inline void BlendPixel(uint8_t* d, const uint8_t* p, float s, float oneMinusS) {
  for (int c = 2; c >= 0; --c) {
    const float mixed = static_cast<float>(p[c]) * oneMinusS + static_cast<float>(d[c]) * s;
    d[c] = static_cast<uint8_t>(static_cast<int32_t>(mixed));
  }
}

}  // namespace KelPixel
