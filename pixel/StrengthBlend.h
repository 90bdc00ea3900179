// The strength blend of two 8-bit BGRA images: each of B, G and R of the
// destination becomes (u8)(i32)(src * (1 - s) + dst * s) in single precision
// (separate products, then the sum, truncated); alpha is left alone. One row
// kernel per instruction set, chosen once per call from the kernel level; every
// kernel gives the same bytes.
#pragma once
#include <cstddef>
#include <cstdint>

namespace KelPixel {

// One row of width pixels; s and oneMinusS = 1 - s are computed by the caller.
using BlendRowFn = void (*)(uint8_t* dst, const uint8_t* src, uint32_t width, float s, float oneMinusS);

// The kernel of a level (1..8, see KernelSimdLevel): AVX2 at CPU_SIMD_AVX2,
// SSE4.1 from CPU_SIMD_SSE41, plain below. Never above what the processor has.
BlendRowFn BlendRowKernel(int level);

// Blends height rows of width pixels (rows dstStride and srcStride bytes
// apart) with the kernel of KernelSimdLevel(). The caller has checked the
// pointers, the strides and that s lies in 0..1.
void BlendRows(uint8_t* dst, size_t dstStride, const uint8_t* src, size_t srcStride, uint32_t width, uint32_t height,
               float s);

}  // namespace KelPixel
