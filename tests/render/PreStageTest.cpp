// The pre-stages of the rendering road (AI enhancement, colour match, dehaze):
// their order on each branch, observed through effects that do not commute,
// and the dehaze filter's protocol on the whole source frame.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RenderTestSupport.h"
#include "kel/KelDehaze.h"
#include "testhost/TestDehazeFilter.h"
#include "testhost/TestImageRetouch.h"

namespace {

using namespace RenderTest;
using KelTestHost::CTestDehazeFilter;
using KelTestHost::CTestImageRetouch;
using KelTestHost::DehazeCall;

constexpr uint32_t kW = 32;
constexpr uint32_t kH = 18;

class PreStages : public RenderFixture {};

// A uniform source of 40. AI doubles, colour match adds 20, the test dehaze
// at strength 0 maps v to 64 + (((v - 64) x 320) >> 8).
TEST_F(PreStages, OrderOnEachBranch) {
  struct Case {
    const char* name;
    bool engineTask;  // a task the engine renders (else the plain branch)
    uint32_t doubleStretch;
    std::vector<std::string> order;
    uint8_t result;  // 40 through the stages in that order
  };
  const Case cases[] = {
      {"plain", false, 0, {"AI", "CM"}, 109},          // 80, 100, then dehaze
      {"normal", true, 0, {"CM", "AI"}, 134},          // 60, 120, then dehaze
      {"double stretch", true, 1, {"AI", "CM"}, 109},  // as the plain branch
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Frame src(kW, kH);
    src.FillUniform({40, 40, 40, 255});
    Frame dst(kW, kH);
    DspFrameTask task = MakeTask(src, dst);
    CTestImageRetouch engine;
    CTestDehazeFilter filter;
    StageRecorder recorder;
    recorder.refuseInput16 = true;  // 8 bits all the way: exact values
    KEL::RenderPreStages stages = recorder.Stages();
    OwnedTasks tasks;
    if (c.engineTask) tasks.Add(FUNCTION_SET_WB);
    tasks.Add(FUNCTION_SET_DEHAZE);  // never submitted
    KEL::RunTaskContext ctx = Context(&task, &engine, tasks.Tasks(), &stages);
    ctx.dehaze.filter = filter.AsBaseFilter();
    ctx.dehaze.hrDehaze = S_OK;
    ctx.dehaze.fAmount = 0.0f;
    ctx.nDoubleStretch = c.doubleStretch;
    ctx.nStretchWidth = 36;
    ctx.nStretchHeight = 18;
    KEL::RunImageRetouchTask(m_agent, &ctx, &task);

    EXPECT_EQ(recorder.events, c.order);
    ASSERT_EQ(filter.ProcessCount(), 1u);
    // Dehaze comes last: its Process is the filter's last call before the releases.
    const std::vector<DehazeCall> kinds = filter.CallKinds();
    ASSERT_FALSE(kinds.empty());
    EXPECT_EQ(kinds.back(), DehazeCall::Process);
    EXPECT_EQ(dst.At(0, 0), (Pixel{c.result, c.result, c.result, 255}));
    EXPECT_EQ(dst.At(kW - 1, kH - 1), (Pixel{c.result, c.result, c.result, 255}));
    EXPECT_EQ(engine.CompletedRunCount(), c.engineTask ? 1u : 0u);
    if (c.engineTask) {
      const std::vector<FunctionId> ids = engine.LastRun().EffectTaskIds();
      EXPECT_EQ(ids, std::vector<FunctionId>{FUNCTION_SET_WB});
    }
  }
}

// With a pillarbox roi only the roi is rendered, but the dehaze runs on the
// whole source, and the rendered roi carries it too.
TEST_F(PreStages, DehazeWorksInPlaceOnTheWholeFrame) {
  for (uint32_t mode : {0u, 1u}) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    Frame src(kW, kH, 12);
    src.FillUniform({100, 100, 100, 255});
    Frame dst(kW, kH, 16, 0x11);
    DspFrameTask task = MakeTask(src, dst, {8, 0, 16, kH, 0}, mode);
    CTestImageRetouch engine;
    CTestDehazeFilter filter;
    StageRecorder recorder;
    recorder.refuseInput16 = true;
    KEL::RenderPreStages stages = recorder.Stages();
    stages.pfnEnhance = nullptr;
    stages.pfnColorMatch = nullptr;
    OwnedTasks tasks{FUNCTION_SET_WB};
    KEL::RunTaskContext ctx = Context(&task, &engine, tasks.Tasks(), &stages);
    ctx.dehaze.filter = filter.AsBaseFilter();
    ctx.dehaze.hrDehaze = S_OK;
    ctx.dehaze.fAmount = 0.0f;
    KEL::RunImageRetouchTask(m_agent, &ctx, &task);

    const std::vector<KelTestHost::DehazeCallRecord> calls = filter.Calls();
    bool configured = false;
    for (const auto& call : calls) {
      if (call.call == DehazeCall::Configure) {
        configured = true;
        EXPECT_EQ(call.args, (std::vector<int64_t>{kW, kH, 3, 3, -1, -1}));
      }
      if (call.call == DehazeCall::Process) {
        EXPECT_EQ(call.src, src.Data());
        EXPECT_EQ(call.dst, src.Data());
        EXPECT_EQ(call.args, (std::vector<int64_t>{src.stride, src.stride, 0, 0, 0, 0}));
      }
    }
    EXPECT_TRUE(configured);
    EXPECT_TRUE(filter.Violations().empty());
    const Pixel dehazed{109, 109, 109, 255};
    for (uint32_t y = 0; y < kH; ++y)
      for (uint32_t x = 0; x < kW; ++x) ASSERT_EQ(src.At(x, y), dehazed) << x << "," << y;
    // Mode 0 composes the rendered roi with the (dehazed) source; mode 1 holds the roi only.
    const uint32_t w = mode == 0 ? kW : 16;
    for (uint32_t y = 0; y < kH; ++y)
      for (uint32_t x = 0; x < w; ++x) ASSERT_EQ(dst.At(x, y), dehazed) << x << "," << y;
  }
}

TEST_F(PreStages, DehazeProtocolStrengthAndRefusals) {
  struct Case {
    float amount;
    int64_t strength;
  };
  const Case strengths[] = {{0.0f, 0}, {0.99f, 0}, {50.9f, 127}, {-10.5f, -25},
                            // 2.55 is not exact in binary: 100 x 2.55 falls just short of 255.
                            {100.0f, 254}, {40.0f, 102}};
  for (const Case& c : strengths) {
    SCOPED_TRACE(c.amount);
    Frame src(kW, kH);
    src.FillUniform({90, 90, 90, 255});
    Frame dst(kW, kH);
    DspFrameTask task = MakeTask(src, dst);
    CTestDehazeFilter filter;
    m_agent->m_dehazeOption = 7;
    EXPECT_EQ(KEL::ApplyDehaze(m_agent, filter.AsBaseFilter(), S_OK, &c.amount, &task, 0), S_OK);
    const std::vector<DehazeCall> want = {DehazeCall::QueryOption, DehazeCall::SetOption, DehazeCall::QueryProcessor,
                                          DehazeCall::QueryParams, DehazeCall::Enable,    DehazeCall::Configure,
                                          DehazeCall::SetStrength, DehazeCall::Process};
    EXPECT_EQ(filter.CallKinds(), want);
    for (const auto& call : filter.Calls()) {
      if (call.call == DehazeCall::SetOption) {
        EXPECT_EQ(call.args, std::vector<int64_t>{7});
      } else if (call.call == DehazeCall::Enable) {
        EXPECT_EQ(call.args, std::vector<int64_t>{1});
      } else if (call.call == DehazeCall::SetStrength) {
        EXPECT_EQ(call.args, std::vector<int64_t>{c.strength});
      }
    }
    EXPECT_EQ(filter.RefCount(), 1u);  // every interface obtained was released
  }

  Frame src(kW, kH);
  Frame dst(kW, kH);
  DspFrameTask task = MakeTask(src, dst);
  const float amount = 10.0f;
  EXPECT_EQ(KEL::ApplyDehaze(m_agent, nullptr, S_OK, &amount, &task, 0), E_FAIL);
  CTestDehazeFilter failed;
  EXPECT_EQ(KEL::ApplyDehaze(m_agent, failed.AsBaseFilter(), E_POINTER, &amount, &task, 0), E_FAIL);
  EXPECT_TRUE(failed.Calls().empty());
  EXPECT_EQ(KEL::ApplyDehaze(m_agent, failed.AsBaseFilter(), S_OK, nullptr, &task, 0), E_FAIL);
  for (const IID* refused : {&IID_IDehazeProcessor, &IID_IDehazeParams}) {
    CTestDehazeFilter partial;
    partial.RefuseInterface(*refused);
    EXPECT_EQ(KEL::ApplyDehaze(m_agent, partial.AsBaseFilter(), S_OK, &amount, &task, 0), E_FAIL);
    EXPECT_EQ(partial.ProcessCount(), 0u);
    EXPECT_EQ(partial.RefCount(), 1u);
  }
  // A filter without the option interface still dehazes.
  CTestDehazeFilter noOption;
  noOption.RefuseInterface(IID_IDehazeOption);
  EXPECT_EQ(KEL::ApplyDehaze(m_agent, noOption.AsBaseFilter(), S_OK, &amount, &task, 0), S_OK);
  EXPECT_EQ(noOption.ProcessCount(), 1u);
}

TEST_F(PreStages, DehazeTellsTheFilterAboutANewSegment) {
  Frame src(kW, kH);
  Frame dst(kW, kH);
  DspFrameTask task = MakeTask(src, dst, {}, 0, 0, 12 * kFrame);
  const float amount = 0.0f;
  for (int64_t segment : {12 * kFrame, 13 * kFrame}) {
    CTestDehazeFilter filter;
    m_agent->m_newSegmentPos = segment;
    ASSERT_EQ(KEL::ApplyDehaze(m_agent, filter.AsBaseFilter(), S_OK, &amount, &task, 12 * kFrame), S_OK);
    for (const auto& call : filter.Calls())
      if (call.call == DehazeCall::Process) {
        EXPECT_EQ(call.args[2], segment == 12 * kFrame ? 1 : 0);
      }
    EXPECT_EQ(m_agent->m_newSegmentPos.load(), segment);  // only the engine submission resets it
  }
}

}  // namespace
