// The strength blend kernels: the same bytes at every kernel level, against a
// scalar form of the formula written here, and only B, G, R of each row's
// pixels written.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "pixel/CpuSimdLevel.h"
#include "pixel/StrengthBlend.h"

namespace {

// (u8)(i32)((f32)src x (1 - s) + (f32)dst x s), single precision, no fused multiply-add.
uint8_t Reference(uint8_t src, uint8_t dst, float s) {
  const float oneMinusS = 1.0f - s;
  // The volatile stores force each product to be rounded to a float before the sum, so the
  // compiler cannot contract them into a fused operation.
  volatile float a = static_cast<float>(src) * oneMinusS;
  volatile float b = static_cast<float>(dst) * s;
  // Truncates: 255 and 0 at 0.5 give 127.5, stored as 127. Equal inputs can lose a level too: 255
  // and 255 at one third add up to just under 255 and give 254.
  return static_cast<uint8_t>(static_cast<int32_t>(a + b));
}

class StrengthBlend : public ::testing::Test {
 protected:
  // Also runs when a fatal assertion ends a test early, so a level forced there does not carry
  // over into the next test.
  void TearDown() override { KelPixel::ForceCpuSimdLevelLimit(0); }
};

// Usable on any machine: a level the hardware lacks gets a lower kernel, as KernelFollowsTheLevel
// checks.
const int kLevels[] = {CPU_SIMD_NONE, CPU_SIMD_SSE2, CPU_SIMD_SSE41, CPU_SIMD_SSE42, KelPixel::CPU_SIMD_AVX2};

TEST_F(StrengthBlend, TypedInBytes) {
  struct Case {
    uint8_t src, dst;
    float s;
    uint8_t expected;
  };
  const Case cases[] = {
      {200, 100, 0.25f, 175},      {255, 0, 0.5f, 127},    {255, 255, 1.0f / 3.0f, 254}, {100, 200, 1.0f / 3.0f, 133},
      {1, 254, 0.37f, 94},         {254, 1, 0.999f, 1},    {128, 64, 0.1f, 121},         {3, 7, 0.7f, 5},
      {255, 255, 0.37f, 255},      {10, 20, 0.0f, 10},     {10, 20, 1.0f, 20},
  };
  for (int level : kLevels) {
    KelPixel::ForceCpuSimdLevelLimit(level);
    for (const Case& c : cases) {
      // Nine pixels, so that every kernel handles the case in its vector part and its tail.
      std::vector<uint8_t> dst(9 * 4), src(9 * 4);
      // The fourth bytes differ between the two buffers, so a kernel that blends or copies them is
      // caught; the destination's 0x5A must remain.
      for (size_t i = 0; i < dst.size(); ++i) {
        dst[i] = i % 4 == 3 ? 0x5A : c.dst;
        src[i] = i % 4 == 3 ? 0xA5 : c.src;
      }
      // A single row, so each stride is simply the size of its buffer.
      KelPixel::BlendRows(dst.data(), dst.size(), src.data(), src.size(), 9, 1, c.s);
      for (size_t i = 0; i < dst.size(); ++i)
        ASSERT_EQ(dst[i], i % 4 == 3 ? 0x5A : c.expected)
            << "level " << level << " src " << int(c.src) << " dst " << int(c.dst) << " s " << c.s << " byte " << i;
    }
  }
}

// In blue and in green each of the 65536 source and destination pairs occurs exactly once, so all
// byte pairs are covered in one image per strength.
TEST_F(StrengthBlend, EveryBytePairAtEveryLevel) {
  const float strengths[] = {0.0f, 0.25f, 1.0f / 3.0f, 0.37f, 0.999f, 1.0f};
  // Pixel (x, y) holds source x and working y in blue, the reverse in green,
  // and their sum in red; alpha a pattern of its own.
  std::vector<uint8_t> src(256 * 256 * 4), start(256 * 256 * 4);
  for (int y = 0; y < 256; ++y) {
    for (int x = 0; x < 256; ++x) {
      uint8_t* s = &src[(y * 256 + x) * 4];
      uint8_t* d = &start[(y * 256 + x) * 4];
      s[0] = static_cast<uint8_t>(x), d[0] = static_cast<uint8_t>(y);
      s[1] = static_cast<uint8_t>(y), d[1] = static_cast<uint8_t>(x);
      s[2] = static_cast<uint8_t>(x + y), d[2] = static_cast<uint8_t>(x * 3 + y);
      s[3] = 0x11, d[3] = static_cast<uint8_t>(x ^ y);
    }
  }
  for (float s : strengths) {
    // Starts as a copy of the destination, which leaves the expected fourth bytes at their
    // original pattern.
    std::vector<uint8_t> expected = start;
    for (size_t i = 0; i < expected.size(); ++i)
      if (i % 4 != 3) expected[i] = Reference(src[i], start[i], s);
    for (int level : kLevels) {
      KelPixel::ForceCpuSimdLevelLimit(level);
      // The blend writes into its second input, so each level needs an unblended copy.
      std::vector<uint8_t> dst = start;
      KelPixel::BlendRows(dst.data(), 256 * 4, src.data(), 256 * 4, 256, 256, s);
      // Mismatches are counted rather than asserted one by one, so a broken kernel gives one
      // message per level and strength instead of thousands.
      size_t wrong = 0;
      for (size_t i = 0; i < dst.size(); ++i) wrong += dst[i] != expected[i];
      EXPECT_EQ(wrong, 0u) << "level " << level << " strength " << s;
    }
  }
}

TEST_F(StrengthBlend, NarrowRowsWithPaddingAtEveryLevel) {
  constexpr uint32_t kHeight = 3;
  // Widths 1 to 17 lie below, at and just above blocks of 4, 8 and 16 pixels, so rows with only a
  // tail and rows with no tail both occur.
  for (uint32_t width = 1; width <= 17; ++width) {
    // The two strides differ, so a kernel driver that used one for both buffers would go wrong
    // from the second row on.
    const size_t dstStride = width * 4 + 12;
    const size_t srcStride = width * 4 + 4;
    std::vector<uint8_t> src(srcStride * kHeight), start(dstStride * kHeight);
    for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i * 37 + 11);
    for (size_t i = 0; i < start.size(); ++i) start[i] = static_cast<uint8_t>(i * 91 + 3);
    std::vector<uint8_t> expected = start;
    // The byte loop stops at the pixels, so the padding in expected keeps its starting pattern and
    // a write past the row end fails the comparison.
    for (uint32_t y = 0; y < kHeight; ++y)
      for (uint32_t b = 0; b < width * 4; ++b)
        if (b % 4 != 3)
          expected[y * dstStride + b] = Reference(src[y * srcStride + b], start[y * dstStride + b], 0.37f);
    for (int level : kLevels) {
      KelPixel::ForceCpuSimdLevelLimit(level);
      std::vector<uint8_t> dst = start;
      KelPixel::BlendRows(dst.data(), dstStride, src.data(), srcStride, width, kHeight, 0.37f);
      EXPECT_EQ(dst, expected) << "width " << width << " level " << level;
    }
  }
}

// Compares function pointers: SSE2 shares the plain kernel, SSE4.2 shares that of SSE4.1, and only
// SSE4.1 and AVX2 bring a new one.
TEST_F(StrengthBlend, KernelFollowsTheLevel) {
  const KelPixel::BlendRowFn plain = KelPixel::BlendRowKernel(CPU_SIMD_NONE);
  EXPECT_EQ(KelPixel::BlendRowKernel(CPU_SIMD_SSE2), plain);
  const bool sse41 = KelPixel::HardwareCpuSimdLevel() >= CPU_SIMD_SSE41;
  // Checked in both directions: the kernel must differ when the hardware has the feature and must
  // be the same when it does not.
  EXPECT_EQ(KelPixel::BlendRowKernel(CPU_SIMD_SSE41) != plain, sse41);
  EXPECT_EQ(KelPixel::BlendRowKernel(CPU_SIMD_SSE42), KelPixel::BlendRowKernel(CPU_SIMD_SSE41));
  const bool avx2 = KelPixel::HardwareHasAvx2();
  EXPECT_EQ(KelPixel::BlendRowKernel(KelPixel::CPU_SIMD_AVX2) != KelPixel::BlendRowKernel(CPU_SIMD_SSE42), avx2);
}

}  // namespace
