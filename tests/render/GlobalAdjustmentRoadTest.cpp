// Global adjustments through the frame call: the tasks the engine receives
// carry the evaluated values, and a non-zero post-vignette amount with a
// display aspect other than the frame's takes the double-stretch road.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "RenderTestSupport.h"
#include "kel/KelEffectData.h"
#include "testhost/TestImageRetouch.h"

namespace {

using namespace RenderTest;
using KelTestHost::CTestImageRetouch;

class GlobalAdjustmentRoad : public RenderFixture {};

ToneEffectData* NewTone() {
  auto* r = new ToneEffectData{};
  r->nHeader = 0x1234;
  // Linear pairs from 0 to 20 frames: the frame call at 10 frames is halfway.
  r->vExposure = {new KeyValueF64{0, 0.5, LINE_STYLE_LINEAR}, new KeyValueF64{20 * kFrame, 1.5, 0}};
  r->vContrast = {new KeyValueI32{0, 10, LINE_STYLE_LINEAR}, new KeyValueI32{20 * kFrame, 21, 0}};
  return r;
}

VignetteCropEffectData* NewVignette(bool withAmount) {
  auto* r = new VignetteCropEffectData{};
  if (withAmount) r->vAmount = {new KeyValueI32{0, -20, 0}};
  r->vRoundness = {new KeyValueI32{0, 7, 0}};
  return r;
}

const KelTestHost::CTaskCopy* FindTask(const KelTestHost::RunRecord& run, FunctionId id) {
  for (const auto& t : run.tasks) {
    if (t->Id() == id) return t.get();
  }
  return nullptr;
}

TEST_F(GlobalAdjustmentRoad, TheEngineReceivesTheEvaluatedTasksAndTheVignetteDecidesTheStretch) {
  struct Case {
    const char* name;
    bool vignetteAmount;
    uint32_t aspectX, aspectY;
    uint32_t sourceWidth;  // what the engine renders
  };
  // 32 x 18 frames of a 2.0 clip: the stretch is 36 x 18.
  const Case cases[] = {
      {"amount, display 2:1", true, 2, 1, 36},
      {"amount, display as the frame", true, 32, 18, 32},
      {"amount, no display aspect", true, 0, 0, 32},
      {"no amount, display 2:1", false, 2, 1, 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AddClip(kVideoId, 2.0);
    ASSERT_EQ(m_agent->AddEffectData(kVideoId, FUNCTION_SET_TONE, NewTone()), S_OK);
    ASSERT_EQ(m_agent->AddEffectData(kVideoId, FUNCTION_SET_POST_VIGNETTE, NewVignette(c.vignetteAmount)), S_OK);
    Frame src(32, 18);
    src.FillPattern();
    Frame dst(32, 18, 0, 0x11);
    DspFrameTask task = MakeTask(src, dst);  // at 10 frames
    task.nAspectRatioX = c.aspectX;
    task.nAspectRatioY = c.aspectY;
    CTestImageRetouch engine;
    EngineSet engines{&engine, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    ASSERT_EQ(m_agent->ApplyDspAgentEffect(&engines, &task), S_OK);
    EXPECT_TRUE(engine.Violations().empty()) << (engine.Violations().empty() ? "" : engine.Violations()[0]);
    ASSERT_EQ(engine.CompletedRunCount(), 1u);
    const KelTestHost::RunRecord run = engine.LastRun();
    EXPECT_EQ(run.source.nWidth, c.sourceWidth);
    EXPECT_EQ(run.source.nHeight, 18u);

    const KelTestHost::CTaskCopy* tone = FindTask(run, FUNCTION_SET_TONE);
    ASSERT_NE(tone, nullptr);
    EXPECT_EQ(tone->Read<double>(0x800), 1.0);
    EXPECT_EQ(tone->Read<int32_t>(0x81C), 15);  // 15.5 truncated
    EXPECT_EQ(tone->Read<uint32_t>(0x04), 0x1234u);
    const KelTestHost::CTaskCopy* vignette = FindTask(run, FUNCTION_SET_POST_VIGNETTE);
    ASSERT_NE(vignette, nullptr);
    EXPECT_EQ(vignette->Read<int32_t>(0x14B7C), c.vignetteAmount ? -20 : 0);
    EXPECT_EQ(vignette->Read<int32_t>(0x14B80), 50);
    EXPECT_EQ(vignette->Read<int32_t>(0x14B84), 50);
    EXPECT_EQ(vignette->Read<int32_t>(0x14B88), 7);
  }
}

TEST_F(GlobalAdjustmentRoad, PostVignetteActiveByTheAmount) {
  KEL::VideoInfo* clip = AddClip();
  const int64_t time = 0;
  for (bool amount : {true, false}) {
    SCOPED_TRACE(amount);
    ASSERT_EQ(m_agent->AddEffectData(kVideoId, FUNCTION_SET_POST_VIGNETTE, NewVignette(amount)), S_OK);
    uint32_t enabled = 7;
    clip->IsPostVignetteActive(&time, 29.97, &enabled);
    EXPECT_EQ(enabled, amount ? 1u : 0u);
  }
}

}  // namespace
