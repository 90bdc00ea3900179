// The preset blend and the creative effects of step 15 on the working image,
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
#include "kel/KelEffectData.h"
#include "kel/KelFunctionIds.h"

namespace {

using FrameTest::EffectFrame;
using FrameTest::FrameFixture;

class CreativeEffects : public FrameFixture {};

// B, G, R as expected; alpha and row padding untouched.
void ExpectFrame(const EffectFrame& frame, uint8_t (*expected)(uint32_t, uint32_t, uint32_t)) {
  for (uint32_t y = 0; y < EffectFrame::kHeight; ++y) {
    for (uint32_t x = 0; x < EffectFrame::kWidth; ++x)
      for (uint32_t c = 0; c < 4; ++c)
        ASSERT_EQ(frame.dst[y * EffectFrame::kStride + x * 4 + c], c == 3 ? 0xFF : expected(x, y, c))
            << x << "," << y << " channel " << c;
    for (uint32_t b = EffectFrame::kWidth * 4; b < EffectFrame::kStride; ++b)
      ASSERT_EQ(frame.dst[y * EffectFrame::kStride + b], 0xCD) << "padding of row " << y;
  }
}

// The destination of one frame of the parameters through step 15 with the set.
std::vector<uint8_t> Finish(KEL::QoKelDspAgentImpl& agent, const EngineSet& set, const EngineEffectParams& params) {
  EffectFrame frame;
  EngineEffectParams p = params;
  ParamMgr::PresetMgr preset;
  KEL::FinishFrame(agent, set, &frame.task, preset, p, 25.0f);
  return frame.dst;
}

TEST_F(CreativeEffects, KestraneEffectsLandInTheFrameAfterTheBlend) {
  FrameTest::EffectTextures textures;
  EngineSet set{};
  set.imageRetouch = &engine;
  set.kestrane = agent->GetKestraneMgrInst();
  ASSERT_NE(set.kestrane, nullptr);
  EffectFrame frame;
  frame.dst = Finish(*agent, set, FrameTest::ActiveParams(textures));
  ExpectFrame(frame, FrameTest::ExpectedKestraneByte);
}

TEST_F(CreativeEffects, EveryEffectLandsInTheFrameInItsPlace) {
  FrameTest::EffectTextures textures;
  const EngineSet set = WithManagers(&engine);
  ASSERT_NE(set.mirrane, nullptr);
  EffectFrame frame;
  frame.dst = Finish(*agent, set, FrameTest::ActiveParams(textures));
  ExpectFrame(frame, FrameTest::ExpectedFrameByte);
}

// Slot 36 with a clip holding a light-hit and a lens-flare record: the
// gathered parameters reach the managers, whose modules' work lands in the
// frame rendered without them.
TEST_F(CreativeEffects, ClipRecordsDriveTheLightHitAndTheLensFlare) {
  FrameTest::EffectTextures textures;  // the light-hit template: 4 x 4 of 60
  AddClip();
  auto* hit = new LightHitEffectData{};
  hit->vTemplates.emplace_back(Utf8ToWide(textures.lightHit.string()));
  hit->vList1.push_back(new KeyValueI32{0, -1, 0});  // alpha 255
  hit->vList3.push_back(new KeyValueI32{0, 50, 0});  // adjustments neutral
  hit->vList4.push_back(new KeyValueI32{0, 25, 0});
  ASSERT_EQ(agent->AddEffectData(FrameTest::kClip, FUNCTION_SET_LIGHTHIT, hit), S_OK);
  auto* flare = new LensFlareEffectData{};
  flare->vLightPosX.push_back(new KeyValueF32{0, 0.75f, 0});
  flare->vLightPosY.push_back(new KeyValueF32{0, 0.5f, 0});  // from the bottom: row 4 of 8
  ASSERT_EQ(agent->AddEffectData(FrameTest::kClip, FUNCTION_SET_LENSFLARE, flare), S_OK);

  FrameTest::TestFrame plain(16, 8), effects(16, 8);
  ASSERT_EQ(agent->ApplyDspAgentEffect(&engines, &plain.task), S_OK);
  const EngineSet set = WithManagers(&engine);
  ASSERT_EQ(agent->ApplyDspAgentEffect(&set, &effects.task), S_OK);
  for (uint32_t y = 0; y < 8; ++y)
    for (uint32_t x = 0; x < 16; ++x)
      for (uint32_t c = 0; c < 4; ++c) {
        const uint8_t before = plain.dst[y * 64 + x * 4 + c];
        uint8_t expected = c == 3 ? before : static_cast<uint8_t>(255 - before);
        if (c < 3 && x < 4 && y < 4) expected = 255 - 60;
        if (c < 3 && x == 12 && y == 4) expected = c == 2 ? 255 : 0;
        ASSERT_EQ(effects.dst[y * 64 + x * 4 + c], expected) << x << "," << y << " channel " << c;
      }
}

class CreativeEffectsMT : public FrameFixture {};

// Two host threads render frames through the agent's managers with every
// effect active; each frame comes out as one rendered alone.
TEST_F(CreativeEffectsMT, TwoHostThreadsRenderThroughOneAgentsManagers) {
  FrameTest::EffectTextures textures;
  const EngineSet set = WithManagers(&engine);
  ASSERT_NE(set.kestrane, nullptr);
  const EngineEffectParams params = FrameTest::ActiveParams(textures);
  const std::vector<uint8_t> reference = Finish(*agent, set, params);
  constexpr int kThreads = 2;
  constexpr int kFrames = 6;
  std::latch start(kThreads);
  std::vector<int> mismatches(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      for (int f = 0; f < kFrames; ++f) mismatches[t] += Finish(*agent, set, params) != reference;
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
  // Every effect did its work in the reference frame.
  EffectFrame expected;
  expected.dst = reference;
  ExpectFrame(expected, FrameTest::ExpectedFrameByte);
}

}  // namespace
