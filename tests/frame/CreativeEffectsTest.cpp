// The preset blend and the Kestrane effects of step 15 on the working image,
// from a filled parameter block: what each effect's module did lands in the
// frame, after the blend; several host threads through one agent's managers.
#include <gtest/gtest.h>

#include <latch>
#include <thread>
#include <vector>

#include "CreativeEffectsSupport.h"
#include "FrameTestSupport.h"
#include "agent/FramePipeline.h"
#include "engines/PresetMgr.h"

namespace {

using FrameTest::EffectFrame;
using FrameTest::FrameFixture;

class CreativeEffects : public FrameFixture {};

TEST_F(CreativeEffects, KestraneEffectsLandInTheFrameAfterTheBlend) {
  FrameTest::EffectTextures textures;
  EngineSet set{};
  set.imageRetouch = &engine;
  set.kestrane = agent->GetKestraneMgrInst();
  ASSERT_NE(set.kestrane, nullptr);
  EffectFrame frame;
  EngineEffectParams params = FrameTest::ActiveParams(textures);
  ParamMgr::PresetMgr preset;
  KEL::FinishFrame(*agent, set, &frame.task, preset, params, 25.0f);
  for (uint32_t y = 0; y < EffectFrame::kHeight; ++y) {
    for (uint32_t x = 0; x < EffectFrame::kWidth; ++x)
      for (uint32_t c = 0; c < 4; ++c)
        ASSERT_EQ(frame.dst[y * EffectFrame::kStride + x * 4 + c],
                  c == 3 ? 0xFF : FrameTest::ExpectedKestraneByte(x, y, c))
            << x << "," << y << " channel " << c;
    for (uint32_t b = EffectFrame::kWidth * 4; b < EffectFrame::kStride; ++b)
      ASSERT_EQ(frame.dst[y * EffectFrame::kStride + b], 0xCD) << "padding of row " << y;
  }
}

class CreativeEffectsMT : public FrameFixture {};

// Two host threads render frames through the agent's managers with every
// effect active; each frame comes out as one rendered alone.
TEST_F(CreativeEffectsMT, TwoHostThreadsRenderThroughOneAgentsManagers) {
  FrameTest::EffectTextures textures;
  EngineSet set{};
  set.imageRetouch = &engine;
  set.kestrane = agent->GetKestraneMgrInst();
  set.lensFlare = agent->GetLensFlareInst();
  set.lightHit = agent->GetLightHitInst();
  set.mirrane = agent->GetMirraneMgrInst();
  ASSERT_NE(set.kestrane, nullptr);
  const EngineEffectParams params = FrameTest::ActiveParams(textures);
  std::vector<uint8_t> reference;
  {
    EffectFrame frame;
    EngineEffectParams p = params;
    ParamMgr::PresetMgr preset;
    KEL::FinishFrame(*agent, set, &frame.task, preset, p, 25.0f);
    reference = frame.dst;
  }
  constexpr int kThreads = 2;
  constexpr int kFrames = 6;
  std::latch start(kThreads);
  std::vector<int> mismatches(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      for (int f = 0; f < kFrames; ++f) {
        EffectFrame frame;
        EngineEffectParams p = params;
        ParamMgr::PresetMgr preset;
        KEL::FinishFrame(*agent, set, &frame.task, preset, p, 25.0f);
        mismatches[t] += frame.dst != reference;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
  // The Kestrane effects did their work in the reference frame.
  EXPECT_EQ(reference[0], 105);
}

}  // namespace
