// The glitch on a copy of the working image: the copy's rows, the blend of the
// glitched copy back by the strength, padded and region-only frames.
#include <gtest/gtest.h>

#include <cmath>

#include "KestraneTestSupport.h"

using namespace ParamMgr;
using namespace KestraneTest;

namespace {

class KestraneGlitch : public KestraneFixture {
 protected:
  // B, G, R, A of pixel (0, 0) and (1, 0) set to typed-in bytes.
  static void SetTwoPixels(Frame& frame) {
    const uint8_t first[4] = {200, 10, 0, 77};
    const uint8_t second[4] = {128, 255, 1, 0};
    std::memcpy(frame.Px(0, 0), first, 4);
    std::memcpy(frame.Px(1, 0), second, 4);
  }
  static std::vector<uint8_t> Pixel(Frame& frame, uint32_t x, uint32_t y) {
    return std::vector<uint8_t>(frame.Px(x, y), frame.Px(x, y) + 4);
  }
};

TEST_F(KestraneGlitch, StrengthFadesTheGlitchOut) {
  // The module inverts B, G, R: 200 -> 55, 10 -> 245, 0 -> 255, 128 -> 127.
  struct Case {
    float strength;
    std::vector<uint8_t> first, second;  // pixels (0, 0) and (1, 0) afterwards
  };
  const Case cases[] = {
      {0.0f, {55, 245, 255, 77}, {127, 0, 254, 0}},     // the glitch, copied back
      {25.0f, {91, 186, 191, 77}, {127, 63, 190, 0}},    // trunc(glitched x 0.75 + original x 0.25)
      {37.0f, {108, 158, 160, 77}, {127, 94, 160, 0}},
      {-10.0f, {55, 245, 255, 77}, {127, 0, 254, 0}},   // clamped to 0 by the blend
      {150.0f, {200, 10, 0, 77}, {128, 255, 1, 0}},     // clamped to 1: the original
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.strength);
    Frame frame;
    SetTwoPixels(frame);
    EngineEffectParams params = Passing();
    params.glitch.fStrength = c.strength;
    EXPECT_EQ(m_mgr->ApplyGlitchEffect(&frame.task, &params), S_OK);
    EXPECT_EQ(Pixel(frame, 0, 0), c.first);
    EXPECT_EQ(Pixel(frame, 1, 0), c.second);
    // Padding untouched.
    for (uint32_t y = 0; y < frame.height; ++y)
      for (uint32_t b = frame.width * 4; b < frame.dstStride; ++b) ASSERT_EQ(frame.dst[y * frame.dstStride + b], 0xCD);
  }
}

TEST_F(KestraneGlitch, StrengthNotANumberLeavesTheFrame) {
  Frame frame;
  EngineEffectParams params = Passing();
  params.glitch.fStrength = NAN;
  EXPECT_EQ(m_mgr->ApplyGlitchEffect(&frame.task, &params), S_OK);
  EXPECT_EQ(frame.dst, frame.Original());
  EXPECT_EQ(LogLinesWith("ParamMgr::BufferBlendableMixin::Blend Error. Strength is not a number").size(), 1u);
}

TEST_F(KestraneGlitch, EveryPixelOfPaddedFramesWhateverTheStrides) {
  struct Case {
    const char* name;
    uint32_t dstPad, srcPad;
  };
  // nSrcStride above, below and equal to nDestStride: rows of 4 x nDestWidth
  // bytes go both ways, padding stays.
  const Case cases[] = {{"source rows longer", 8, 40}, {"source rows shorter", 40, 0}, {"equal", 12, 12}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Frame frame(13, 5, c.dstPad, c.srcPad);
    EngineEffectParams params = Passing();
    EXPECT_EQ(m_mgr->ApplyGlitchEffect(&frame.task, &params), S_OK);
    for (uint32_t y = 0; y < 5; ++y) {
      for (uint32_t x = 0; x < 13; ++x)
        for (uint32_t b = 0; b < 4; ++b)
          ASSERT_EQ(frame.At(x, y, b), b == 3 ? Frame::Dst(x, y, 3) : 255 - Frame::Dst(x, y, b)) << x << "," << y;
      for (uint32_t b = 13 * 4; b < frame.dstStride; ++b) ASSERT_EQ(frame.dst[y * frame.dstStride + b], 0xCD);
    }
    const std::vector<kel_test::ModuleCall> calls = Calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls[0].Record<EffectImage>(1).nStride, frame.srcStride);
  }
}

TEST_F(KestraneGlitch, RegionOnlyFramesAreGlitchedWhole) {
  Frame frame(6, 4);
  frame.task.nRoiMode = 1;
  frame.task.roi = {100, 50, 6, 4, 0};
  frame.task.nSrcWidth = 300;
  frame.task.nSrcHeight = 200;
  EngineEffectParams params = Passing();
  EXPECT_EQ(m_mgr->ApplyGlitchEffect(&frame.task, &params), S_OK);
  for (uint32_t y = 0; y < 4; ++y)
    for (uint32_t x = 0; x < 6; ++x)
      for (uint32_t b = 0; b < 3; ++b) ASSERT_EQ(frame.At(x, y, b), 255 - Frame::Dst(x, y, b));
  EXPECT_EQ(frame.ChangedOutside(0, 0, 6, 4), 0u);
}

}  // namespace
