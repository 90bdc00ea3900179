/*
 * Turns CPUID answers into one ordered SIMD level, so callers can compare it with >=. Measurements
 * are cached in atomics on first use, and a separate limit is applied on each query, so changing
 * the limit never disturbs the cached hardware values. AVX2 is probed apart from the base level
 * and joins it only for kernel choice.
 */
#include "pixel/CpuSimdLevel.h"

#include <atomic>
#include <cpuid.h>

namespace {

// 0 until the first query; concurrent first queries store the same value.
std::atomic<int> g_nCpuSimdLevel{0};
// 0 = no limit.
std::atomic<int> g_nCpuSimdLevelLimit{0};
// 0 until the first query, then 1 (no AVX2) or 2 (AVX2).
std::atomic<int> g_nAvx2{0};

bool DetectAvx2() {
  unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
  __cpuid(0, eax, ebx, ecx, edx);
  if (eax < 7) return false;
  __cpuid(1, eax, ebx, ecx, edx);
  const bool osxsave = ((ecx >> 27) & 1u) != 0;
  const bool avx = ((ecx >> 28) & 1u) != 0;
  // This test must precede xgetbv, which raises an invalid-opcode fault when the OS has not
  // enabled XSAVE.
  if (!osxsave || !avx) return false;
  // XCR0 bits 1 and 2: the OS saves the XMM and YMM state.
  unsigned int xcr0Lo = 0, xcr0Hi = 0;
  __asm__ volatile("xgetbv" : "=a"(xcr0Lo), "=d"(xcr0Hi) : "c"(0));
  if ((xcr0Lo & 0x6u) != 0x6u) return false;
  __cpuid_count(7, 0, eax, ebx, ecx, edx);
  return ((ebx >> 5) & 1u) != 0;
}

}  // namespace

namespace KelPixel {

int CpuSimdLevelFromCpuid(uint32_t maxLeaf, uint32_t leaf1Ecx, uint32_t leaf1Edx) {
  if (maxLeaf < 1) return CPU_SIMD_NONE;
  const bool features[] = {
      ((leaf1Edx >> 25) & 1u) != 0,  // SSE
      ((leaf1Edx >> 26) & 1u) != 0,  // SSE2
      ((leaf1Ecx >> 0) & 1u) != 0,   // SSE3
      ((leaf1Ecx >> 9) & 1u) != 0,   // SSSE3
      ((leaf1Ecx >> 19) & 1u) != 0,  // SSE4.1
      ((leaf1Ecx >> 20) & 1u) != 0,  // SSE4.2
  };
  int level = CPU_SIMD_NONE;
  // Counting stops at the first gap: SSE, SSE2 and SSSE3 without SSE3 give level 3, since a level
  // promises everything below it.
  for (bool present : features) {
    if (!present) break;
    ++level;
  }
  return level;
}

int HardwareCpuSimdLevel() {
  int level = g_nCpuSimdLevel.load(std::memory_order_relaxed);
  // Detection returns at least 1, so 0 can safely mean "not measured yet".
  if (level == 0) {
    level = DetectCpuSimdLevel();
    g_nCpuSimdLevel.store(level, std::memory_order_relaxed);
  }
  return level;
}

bool HardwareHasAvx2() {
  int state = g_nAvx2.load(std::memory_order_relaxed);
  if (state == 0) {
    state = DetectAvx2() ? 2 : 1;
    g_nAvx2.store(state, std::memory_order_relaxed);
  }
  return state == 2;
}

int KernelSimdLevel() {
  int level = HardwareCpuSimdLevel();
  // AVX2 counts only on top of a full SSE4.2 level, and the limit comes afterwards: a limit of 7
  // turns 8 back into 7.
  if (level == CPU_SIMD_SSE42 && HardwareHasAvx2()) level = CPU_SIMD_AVX2;
  const int limit = g_nCpuSimdLevelLimit.load(std::memory_order_relaxed);
  return (limit != 0 && limit < level) ? limit : level;
}

// Out-of-range values are clamped, so a negative level lifts the limit.
void ForceCpuSimdLevelLimit(int level) {
  if (level < 0) level = 0;
  if (level > CPU_SIMD_AVX2) level = CPU_SIMD_AVX2;
  g_nCpuSimdLevelLimit.store(level, std::memory_order_relaxed);
}

}  // namespace KelPixel

int DetectCpuSimdLevel() {
  unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
  __cpuid(0, eax, ebx, ecx, edx);
  const uint32_t maxLeaf = eax;
  if (maxLeaf < 1) return CPU_SIMD_NONE;
  __cpuid(1, eax, ebx, ecx, edx);
  return KelPixel::CpuSimdLevelFromCpuid(maxLeaf, ecx, edx);
}

// The measured level ends at 7, so a limit of 8 changes nothing here.
int GetCpuSimdLevel() {
  const int level = KelPixel::HardwareCpuSimdLevel();
  const int limit = g_nCpuSimdLevelLimit.load(std::memory_order_relaxed);
  return (limit != 0 && limit < level) ? limit : level;
}
