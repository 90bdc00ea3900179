/*
 * Checks how CPUID feature bits become a level and how a forced limit changes the reported levels.
 * The limit is shared state of the process, so the tests read the unrestricted level first, force
 * limits one after another and lift them at the end with 0.
 */
#include <gtest/gtest.h>

#include "pixel/CpuSimdLevel.h"

namespace {

constexpr uint32_t kSse = 1u << 25, kSse2 = 1u << 26;                                 // EDX
constexpr uint32_t kSse3 = 1u << 0, kSsse3 = 1u << 9, kSse41 = 1u << 19, kSse42 = 1u << 20;  // ECX

TEST(CpuSimdLevel, CountsLeadingFeaturesInOrder) {
  struct Case {
    uint32_t maxLeaf, ecx, edx;
    int level;
  };
  // The level starts at 1 and rises by one per feature, from SSE to SSE4.2, up to the first one
  // missing. With SSE, SSE2 and SSE3 present but no SSSE3 it is 4, whatever bits follow.
  const Case cases[] = {
      {0, ~0u, ~0u, 1},                                        // no leaf 1
      {1, 0, 0, 1},                                            // no SSE
      {1, 0, kSse2, 1},                                        // SSE2 without SSE
      {1, 0, kSse, 2},
      {1, 0, kSse | kSse2, 3},
      {1, kSse3, kSse | kSse2, 4},
      {1, kSse3 | kSse41 | kSse42, kSse | kSse2, 4},           // SSE4.1 without SSSE3
      {1, kSse3 | kSsse3, kSse | kSse2, 5},
      {1, kSse3 | kSsse3 | kSse42, kSse | kSse2, 5},           // everything but SSE4.1
      {1, kSse3 | kSsse3 | kSse41, kSse | kSse2, 6},
      {7, kSse3 | kSsse3 | kSse41 | kSse42, kSse | kSse2, 7},
      {13, ~0u, ~0u, 7},
  };
  for (const Case& c : cases)
    EXPECT_EQ(KelPixel::CpuSimdLevelFromCpuid(c.maxLeaf, c.ecx, c.edx), c.level)
        << "leaf " << c.maxLeaf << " ecx " << std::hex << c.ecx << " edx " << c.edx;
}

TEST(CpuSimdLevel, StableAndForcedLimitOnlyLowers) {
  const int level = GetCpuSimdLevel();
  EXPECT_GE(level, 1);
  EXPECT_LE(level, 7);
  EXPECT_EQ(GetCpuSimdLevel(), level);
  EXPECT_EQ(DetectCpuSimdLevel(), level);
  EXPECT_GE(level, 3);  // every x86-64 processor has SSE2

  KelPixel::ForceCpuSimdLevelLimit(2);
  EXPECT_EQ(GetCpuSimdLevel(), 2);
  EXPECT_EQ(KelPixel::HardwareCpuSimdLevel(), level);
  // The highest documented level as a limit changes nothing here.
  KelPixel::ForceCpuSimdLevelLimit(7);
  EXPECT_EQ(GetCpuSimdLevel(), level);
  KelPixel::ForceCpuSimdLevelLimit(0);
  EXPECT_EQ(GetCpuSimdLevel(), level);
}

TEST(CpuSimdLevel, KernelLevelAddsAvx2AboveTheDocumentedLevels) {
  const int level = GetCpuSimdLevel();
  const int kernel = KelPixel::KernelSimdLevel();
  // AVX2 counts only on top of a full SSE4.2 level; otherwise both functions agree.
  EXPECT_EQ(kernel, KelPixel::HardwareHasAvx2() && level == CPU_SIMD_SSE42 ? KelPixel::CPU_SIMD_AVX2 : level);
  // The forced limit lowers both; 8 keeps the documented level at most 7.
  KelPixel::ForceCpuSimdLevelLimit(KelPixel::CPU_SIMD_AVX2);
  EXPECT_EQ(GetCpuSimdLevel(), level);
  EXPECT_EQ(KelPixel::KernelSimdLevel(), kernel);
  // A limit of 7 takes away just the AVX2 step, so the kernel level falls back to the documented
  // one.
  KelPixel::ForceCpuSimdLevelLimit(CPU_SIMD_SSE42);
  EXPECT_EQ(KelPixel::KernelSimdLevel(), level);
  KelPixel::ForceCpuSimdLevelLimit(CPU_SIMD_SSE2);
  EXPECT_EQ(KelPixel::KernelSimdLevel(), CPU_SIMD_SSE2);
  KelPixel::ForceCpuSimdLevelLimit(99);
  EXPECT_EQ(KelPixel::KernelSimdLevel(), kernel);
  // Lifts the limit for later tests. The checks above use EXPECT, so a failing one doesn't keep
  // the test from getting here.
  KelPixel::ForceCpuSimdLevelLimit(0);
  EXPECT_EQ(KelPixel::KernelSimdLevel(), kernel);
}

}  // namespace
