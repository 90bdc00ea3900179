#include "pixel/CpuSimdLevel.h"

#include <atomic>
#include <cpuid.h>

namespace {

// 0 until the first query; concurrent first queries store the same value.
std::atomic<int> g_nCpuSimdLevel{0};
// 0 = no limit.
std::atomic<int> g_nCpuSimdLevelLimit{0};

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
  for (bool present : features) {
    if (!present) break;
    ++level;
  }
  return level;
}

int HardwareCpuSimdLevel() {
  int level = g_nCpuSimdLevel.load(std::memory_order_relaxed);
  if (level == 0) {
    level = DetectCpuSimdLevel();
    g_nCpuSimdLevel.store(level, std::memory_order_relaxed);
  }
  return level;
}

void ForceCpuSimdLevelLimit(int level) {
  if (level < 0) level = 0;
  if (level > CPU_SIMD_SSE42) level = CPU_SIMD_SSE42;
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

int GetCpuSimdLevel() {
  const int level = KelPixel::HardwareCpuSimdLevel();
  const int limit = g_nCpuSimdLevelLimit.load(std::memory_order_relaxed);
  return (limit != 0 && limit < level) ? limit : level;
}
