// The resize engine behind the module's exported entry points. Linear
// interpolation (centre-aligned, replicated border) and super-sampling (exact
// area averaging) of 8-bit images with 1, 3 or 4 interleaved channels; a
// dimension whose size does not change is copied exactly.
#pragma once
#include "runtime/IppTypes.h"

namespace KelIpp {

enum class Kind : uint32_t { Linear = 1, Super = 2 };

IppStatus GetSize(IppiSize srcSize, IppiSize dstSize, IppiInterpolationType interpolation, Ipp32u antialiasing,
                  int* specSize, int* initBufferSize);
IppStatus Init(Kind kind, IppiSize srcSize, IppiSize dstSize, IppiResizeSpec_32f* spec);
IppStatus GetBufferSize(const IppiResizeSpec_32f* spec, IppiSize dstSize, Ipp32u channels, int* bufferSize);
IppStatus Resize(Kind kind, int32_t channels, const Ipp8u* src, Ipp32s srcStep, Ipp8u* dst, Ipp32s dstStep,
                 IppiPoint dstOffset, IppiSize dstSize, const IppiResizeSpec_32f* spec, Ipp8u* buffer);

// 64-byte aligned allocation; null for a length <= 0 or when memory runs out.
Ipp8u* Malloc(int length);
void Free(void* ptr);

// Instruction-set levels of the row kernels.
enum SimdLevel : int { kSimdScalar = 0, kSimdSse41 = 1, kSimdAvx2 = 2 };
// The level the processor supports (and the module was built with).
int DetectedSimdLevel();
// Test seam: run with a lower level (clamped to the detected one); -1 restores it.
void ForceSimdLevel(int level);
int ActiveSimdLevel();

}  // namespace KelIpp
