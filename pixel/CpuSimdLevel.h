// The processor's SIMD level, measured once per process through CPUID.
#pragma once
#include <cstdint>

// Values of GetCpuSimdLevel: each level adds one instruction set to the one below.
enum CpuSimdLevel : int {
  CPU_SIMD_NONE = 1,    // no SSE, or no CPUID leaf 1
  CPU_SIMD_SSE = 2,
  CPU_SIMD_SSE2 = 3,
  CPU_SIMD_SSE3 = 4,
  CPU_SIMD_SSSE3 = 5,
  CPU_SIMD_SSE41 = 6,
  CPU_SIMD_SSE42 = 7,
};

// Cached level 1..7 (never lower than what a forced limit leaves, see below).
int GetCpuSimdLevel();

// Runs CPUID leaves 0 and 1; not cached.
int DetectCpuSimdLevel();

namespace KelPixel {

// The level from CPUID answers: 1 when leaf 1 is missing, else 1 plus the
// number of leading features present among SSE, SSE2, SSE3, SSSE3, SSE4.1, SSE4.2.
int CpuSimdLevelFromCpuid(uint32_t maxLeaf, uint32_t leaf1Ecx, uint32_t leaf1Edx);

// The measured level, cached, ignoring any forced limit. Kernels check it
// before they run instructions of a given set.
int HardwareCpuSimdLevel();

// Beyond the documented levels: AVX2 usable (CPUID leaf 7, with the OS saving
// the YMM state) on top of SSE4.2. Only kernel choice uses it; GetCpuSimdLevel
// never answers it.
constexpr int CPU_SIMD_AVX2 = 8;

// AVX2 as measured, cached, ignoring any forced limit.
bool HardwareHasAvx2();

// The level kernels choose by: GetCpuSimdLevel's level, or CPU_SIMD_AVX2 when
// the processor also has AVX2; never above the forced limit.
int KernelSimdLevel();

// Test seam: GetCpuSimdLevel answers at most `level` (1..7) and KernelSimdLevel
// at most `level` (1..8); 0 lifts the limit.
void ForceCpuSimdLevelLimit(int level);

}  // namespace KelPixel
