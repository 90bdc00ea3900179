// The per-frame operation: validation, frame time, the copy road, the steps
// after the road, dumps.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "CreativeEffectsSupport.h"
#include "FrameTestSupport.h"
#include "agent/FramePipeline.h"
#include "engines/PresetMgr.h"
#include "kel/KelEffectData.h"
#include "support/ModuleTrace.h"
#include "support/TempPath.h"
#include "testhost/ReferenceImageRetouch.h"

namespace {

using FrameTest::FrameFixture;
using FrameTest::kClip;
using FrameTest::TestFrame;
using KelTestHost::CHostFrameQueue;

// Runs whole frames through the agent and checks what is refused, which frame time is used, how
// pixels are copied and in which order the later steps run. Most tests build a small frame, hand
// it to ApplyDspAgentEffect with an engine set, and then read the destination pixels, the log, the
// frame queue or the test engine's records. FinishFrame is also called directly with filled
// parameters, so the steps after the copy can be ordered without gathering effect data first.
// Further tests cover the image dumps, and the stretch size and dump name functions, which need no
// agent.
class FramePipeline : public FrameFixture {
 protected:
  // The frame's engine set with the agent's creative-effect managers.
  EngineSet WithManagers(IQoImageRetouch* imageRetouch) {
    // Starts from a copy, so the fixture's own set keeps no managers and a plain Render runs
    // without creative effects.
    EngineSet set = engines;
    set.imageRetouch = imageRetouch;
    set.kestrane = agent->GetKestraneMgrInst();
    set.lensFlare = agent->GetLensFlareInst();
    set.lightHit = agent->GetLightHitInst();
    set.mirrane = agent->GetMirraneMgrInst();
    return set;
  }
};

// ---- validation ------------------------------------------------------------------------------

struct BadFrame {
  const char* name;
  // A plain function pointer, so the lambdas in the tables cannot capture. Each one changes only
  // the task and set passed to it.
  void (*change)(DspFrameTask&, EngineSet&);
  const char* log;  // a text of the refusal's log line
};

// Each row breaks one rule of an 8 x 6 frame whose rows need 8 * 4 = 32 bytes, so a stride of 31
// or 28 is too short. A roi is x, y, width, height: 5 + 4 = 9 passes the right edge and 4 + 3 = 7
// the bottom. Zero sizes mean the rest of the frame, which is empty at x = 8. The last rows are
// valid by themselves but do not fit the destination.
TEST_F(FramePipeline, BadRequestsAreRefusedBeforeAnythingIsWritten) {
  const BadFrame cases[] = {
      {"no image-retouch engine", [](DspFrameTask&, EngineSet& e) { e.imageRetouch = nullptr; },
       "[ApplyDspAgentEffect][Err] parameter wrong! imageRetouch=0000000000000000, task="},
      {"no source", [](DspFrameTask& t, EngineSet&) { t.srcBuffer = nullptr; },
       "[ApplyDspAgentEffect][Err] parameter wrong! srcBuffer=0000000000000000, destBuffer="},
      {"no destination", [](DspFrameTask& t, EngineSet&) { t.destBuffer = nullptr; },
       ", destBuffer=0000000000000000"},
      {"zero width", [](DspFrameTask& t, EngineSet&) { t.nSrcWidth = 0; },
       "[ApplyDspAgentEffect][Err] parameter wrong! nSrcWidth=0000000000000000, nSrcHeight=0000000000000006"},
      {"zero height", [](DspFrameTask& t, EngineSet&) { t.nSrcHeight = 0; },
       "nSrcWidth=0000000000000008, nSrcHeight=0000000000000000"},
      {"short source stride", [](DspFrameTask& t, EngineSet&) { t.nSrcStride = 31; }, "SrcStride=31"},
      {"short destination stride", [](DspFrameTask& t, EngineSet&) { t.nDestStride = 28; }, "DestStride=28"},
      {"roi left of the frame", [](DspFrameTask& t, EngineSet&) { t.roi = {-1, 0, 4, 6, 0}; }, "outside"},
      {"roi above the frame", [](DspFrameTask& t, EngineSet&) { t.roi = {0, -2, 8, 3, 0}; }, "outside"},
      {"negative roi width", [](DspFrameTask& t, EngineSet&) { t.roi = {2, 0, -1, 6, 0}; }, "outside"},
      {"roi past the right edge", [](DspFrameTask& t, EngineSet&) { t.roi = {5, 0, 4, 6, 0}; }, "outside"},
      {"roi past the bottom", [](DspFrameTask& t, EngineSet&) { t.roi = {0, 4, 8, 3, 0}; }, "outside"},
      {"empty rest of the frame", [](DspFrameTask& t, EngineSet&) { t.roi = {8, 0, 0, 0, 0}; }, "outside"},
      {"destination wider than the source", [](DspFrameTask& t, EngineSet&) { t.nDestWidth = 9, t.nDestStride = 36; },
       "does not fit"},
      {"smaller destination for a whole frame", [](DspFrameTask& t, EngineSet&) { t.nDestHeight = 5; },
       "does not fit"},
      {"destination rows shorter than source rows",
       [](DspFrameTask& t, EngineSet&) { t.nSrcStride = 40; }, "does not fit"},
      {"destination smaller than the roi it receives",
       [](DspFrameTask& t, EngineSet&) { t.roi = {0, 2, 8, 3, 0}, t.nRoiMode = 1, t.nDestHeight = 2; },
       "does not fit"},
  };
  // A clip, a queue, caching and a pending capture are all set up, so a frame that got past
  // validation would have something to write and the untouched queue below means something.
  AddClip();
  CHostFrameQueue queue(8);
  agent->SetFrameQueue(queue.Queue());
  agent->SetPlaybackCache(1, -1);
  agent->RequestFrameCapture(kClip, 0, 1);
  for (const BadFrame& c : cases) {
    TestFrame frame(8, 6, 0, 0);
    // Six rows at the widened source stride of 40 need 240 bytes, and the buffer now holds 192 +
    // 64 = 256.
    frame.src.resize(frame.src.size() + 64, 0xEE);  // room for the widened strides
    frame.dst.resize(frame.dst.size() + 64, 0xCD);
    // Resizing may move a vector's storage, so the task's pointers are taken again.
    frame.task.srcBuffer = frame.src.data();
    frame.task.destBuffer = frame.dst.data();
    frame.task.bApplyLUT = 1;
    frame.task.nTimeMode = 1;
    // A copy for each case that hides the fixture's member; otherwise the row that clears
    // imageRetouch would spoil all later rows.
    EngineSet engines = this->engines;
    c.change(frame.task, engines);
    // The source is compared as well as the destination, because a LUT is applied to the source in
    // place before the copy.
    const std::vector<uint8_t> src = frame.src;
    const std::vector<uint8_t> dst = frame.dst;
    ClearLog();
    EXPECT_EQ(agent->ApplyDspAgentEffect(&engines, &frame.task), E_INVALIDARG) << c.name;
    EXPECT_FALSE(LogLinesWith(c.log).empty()) << c.name << ": " << c.log;
    EXPECT_EQ(frame.src, src) << c.name;
    EXPECT_EQ(frame.dst, dst) << c.name;
  }
  TestFrame frame(8, 6);
  EXPECT_EQ(agent->ApplyDspAgentEffect(nullptr, &frame.task), E_INVALIDARG);
  EXPECT_FALSE(LogLinesWith("parameter wrong! imageRetouch=0000000000000000, task=").empty());
  EXPECT_EQ(agent->ApplyDspAgentEffect(&engines, nullptr), E_INVALIDARG);
  EXPECT_FALSE(LogLinesWith(", task=0000000000000000").empty());
  // Neither the capture nor the cache may have written a record for a refused frame, and the
  // engine must not have been called.
  EXPECT_EQ(queue.Queue()->nWriteCount, 0);  // no capture, no cache
  EXPECT_EQ(engine.Calls().size(), 0u);

  // Frames at the limits are accepted.
  const BadFrame good[] = {
      {"whole frame", [](DspFrameTask&, EngineSet&) {}, ""},
      {"roi of the frame's size", [](DspFrameTask& t, EngineSet&) { t.roi = {0, 0, 8, 6, 0}; }, ""},
      {"letterbox band", [](DspFrameTask& t, EngineSet&) { t.roi = {0, 2, 8, 3, 0}; }, ""},
      {"rest of the frame", [](DspFrameTask& t, EngineSet&) { t.roi = {3, 5, 0, 0, 0}; }, ""},
      {"roi only, destination of its size",
       [](DspFrameTask& t, EngineSet&) { t.roi = {2, 1, 5, 4, 0}, t.nRoiMode = 1, t.nDestWidth = 5,
                                          t.nDestHeight = 4, t.nDestStride = 20; }, ""},
      {"wider destination rows", [](DspFrameTask& t, EngineSet&) { t.nDestStride = 40; }, ""},
  };
  for (const BadFrame& c : good) {
    TestFrame frame(8, 6, 0, 40);
    // These rows change only the task, so the fixture's set can be passed without a copy.
    c.change(frame.task, engines);
    EXPECT_EQ(Render(frame), S_OK) << c.name;
  }
}

// The time line must come once on each way out of the call, the early refusal included. The line
// with the agent's name does not appear for a refused frame.
TEST_F(FramePipeline, EveryCallLogsItsTimeOnceAlsoWhenRefused) {
  const std::string timer = "[AutoQueryPerformance][ApplyDspAgentEffect] spend time=";
  TestFrame frame(4, 4);
  ClearLog();
  ASSERT_EQ(Render(frame), S_OK);
  EXPECT_EQ(LogLinesWith(timer).size(), 1u);
  frame.task.srcBuffer = nullptr;
  ClearLog();
  ASSERT_EQ(Render(frame), E_INVALIDARG);
  EXPECT_EQ(LogLinesWith(timer).size(), 1u);
  EXPECT_TRUE(LogLinesWith("KEL::QoKelDspAgentImpl::ApplyDspAgentEffect AgentName = frame").empty());
}

// ---- frame time ------------------------------------------------------------------------------

TEST_F(FramePipeline, FrameTimeTable) {
  AddClip();  // mark-in 10,000,000
  CHostFrameQueue queue(16);
  agent->SetFrameQueue(queue.Queue());
  // With caching on for every frame, the queue's records show the aligned time that the agent
  // worked out, which the call itself does not return.
  agent->SetPlaybackCache(1, -1);  // every frame is cached with its aligned time
  struct Case {
    uint32_t timeMode;
    int64_t position;
    int64_t aligned;
  };
  // The duration is 333,667, so frame 3 is 1,001,001 and frame 4 is 1,334,668. 1,167,834 + 166,833
  // = 1,334,667 is one short of frame 4 and stays on 3; one unit more reaches it. For a clip
  // position the mark-in is added before rounding: 10,000,000 + 333,667 = 10,333,667 lies nearest
  // to 31 * 333,667 = 10,343,677.
  const Case cases[] = {
      {1, 1'001'001, 1'001'001},   // source time, on the grid
      {1, 1'001'000, 1'001'001},   // source time, rounded to the grid
      {1, 1'167'834, 1'001'001},   // d / 2 past the frame rounds down
      {1, 1'167'835, 1'334'668},   // one more rounds up
      {0, 0, 10'010'010},          // mark-in + 0 = 10,000,000 -> 30 frames
      {0, 333'667, 10'343'677},    // 10,333,667 -> 31 frames
      {2, 333'667, 10'343'677},    // any mode but 1 is a clip position
      {0, -10'000'000, 0},         // mark-in - 1 s
  };
  std::vector<int64_t> expected;
  for (const Case& c : cases) {
    // The times jump backwards between cases, so the clip's cache start time is reset and no case
    // depends on the one before it.
    agent->ResetPlaybackCache();
    TestFrame frame(2, 2);
    frame.task.nTimeMode = c.timeMode;
    frame.task.llPosition = c.position;
    ASSERT_EQ(Render(frame), S_OK);
    expected.push_back(c.aligned);
  }
  // The records are waited for, not read straight after the last Render. They are then compared in
  // order, so a swapped or doubled record fails too.
  ASSERT_TRUE(queue.WaitForRecords(expected.size()));
  std::vector<int64_t> times;
  for (const auto& r : queue.Records()) times.push_back(r.time);
  EXPECT_EQ(times, expected);
}

// ---- the copy road ---------------------------------------------------------------------------

TEST_F(FramePipeline, AFrameOfAMissingClipIsCopiedThrough) {
  struct Case {
    const char* name;
    uint32_t srcStride, dstStride;
    TaskRoi roi;
    uint32_t roiMode;
  };
  const Case cases[] = {
      {"equal strides", 24, 24, {}, 0},
      {"wider destination rows", 24, 32, {}, 0},
      {"roi mode, region only", 24, 24, {1, 2, 3, 2, 0}, 1},
      {"roi mode, wider destination rows", 24, 32, {1, 1, 4, 3, 0}, 1},
  };
  for (const Case& c : cases) {
    TestFrame frame(6, 4, c.srcStride, c.dstStride);
    frame.task.roi = c.roi;
    frame.task.nRoiMode = c.roiMode;
    // The region is copied alone only when the roi mode is on and the roi has a width; the
    // destination then has the region's size and not the frame's.
    const bool regionOnly = c.roiMode != 0 && c.roi.width != 0;
    if (regionOnly) frame.task.nDestWidth = c.roi.width, frame.task.nDestHeight = c.roi.height;
    ClearLog();
    ASSERT_EQ(Render(frame), S_OK) << c.name;
    EXPECT_FALSE(LogLinesWith("[ApplyDspAgentEffect] [Err] ApplyDspAgentEffect, Get video info fail").empty());
    // Destination pixel (0, 0) comes from the region's corner. For roi {1, 2, 3, 2} it must hold
    // source pixel (1, 2), and the six pixels of the 3 x 2 region are checked that way.
    const uint32_t x0 = regionOnly ? c.roi.x : 0, y0 = regionOnly ? c.roi.y : 0;
    for (uint32_t y = 0; y < frame.task.nDestHeight; ++y)
      for (uint32_t x = 0; x < frame.task.nDestWidth; ++x)
        for (uint32_t b = 0; b < 4; ++b)
          ASSERT_EQ(frame.dst[y * c.dstStride + x * 4 + b], TestFrame::Pixel(x + x0, y + y0, b))
              << c.name << " " << x << "," << y;
  }
  EXPECT_EQ(engine.Calls().size(), 0u);  // the copy road does not reach the engine
}

// ---- after the road ----------------------------------------------------------------------------

// An engine that logs its overlay calls, so they order among the managers' lines.
class COrderedEngine : public KelTestHost::CTestImageRetouch {
 public:
  // The marker is written before the call is passed on to the base class, which still records the
  // overlay for the later checks.
  HRESULT DrawMaskOverlay(const ImageDesc* target, const ImageDesc* image, const OverlayParams* overlay) override {
    DumpMsgA("test-engine DrawMaskOverlay");
    return CTestImageRetouch::DrawMaskOverlay(target, image, overlay);
  }
};

// The order of the manager calls of the log: each line's "ParamMgr::Class::Method"
// and the overlay marker, consecutive repeats merged.
std::vector<std::string> CallOrder(const std::vector<std::string>& lines) {
  std::vector<std::string> order;
  for (const std::string& line : lines) {
    std::string name;
    if (line.find("test-engine DrawMaskOverlay") != std::string::npos) {
      name = "Overlay";
    } else {
      const size_t at = line.find("ParamMgr::");
      if (at == std::string::npos) continue;
      const size_t end = line.find_first_of(" \n,", at);
      // Skips the ten characters of "ParamMgr::" and stops at the first space, comma or line end,
      // so "ParamMgr::KestraneMgr::ApplyGlowEffect hr" gives "KestraneMgr::ApplyGlowEffect".
      name = line.substr(at + 10, end == std::string::npos ? std::string::npos : end - at - 10);
      // Other manager lines are dropped, so only the calls that apply an effect take part in the
      // order.
      if (name.find("::Apply") == std::string::npos) continue;
    }
    // One call can log several lines, so neighbours with the same name count once. A name that
    // returns after another one is kept, which is how MirraneMgr::ApplyEffect can appear twice.
    if (order.empty() || order.back() != name) order.push_back(name);
  }
  return order;
}

// The order of one stream holding the modules' trace and the debug log
// ("LOG " lines): the Kestrane effects by their module's apply call (light
// rays named by their record's kind), the other managers and the overlay by
// their log lines.
std::vector<std::string> EffectOrder(const std::vector<std::string>& stream) {
  std::vector<std::string> logLines, order;
  for (const std::string& line : stream) {
    if (line.rfind("LOG ", 0) == 0) {
      // The Kestrane effects are taken from their module's own calls below; counting the manager's
      // log lines too would list them twice.
      if (line.find("KestraneMgr") != std::string::npos) continue;
      for (const std::string& name : CallOrder({line}))
        if (order.empty() || order.back() != name) order.push_back(name);
      continue;
    }
    for (const kel_test::ModuleCall& call : kel_test::ModuleCalls({line}, "Kestrane")) {
      // Other calls into the module, which apply nothing, are left out of the order.
      if (call.call != "Apply" && call.call != "ApplySparkle") continue;
      std::string name = "Kestrane " + call.kind;
      // Both kinds of light rays go through the same module call, so the record's nKind has to
      // tell them apart: 1 is directional.
      if (call.kind == "LightRays")
        name += call.Record<LightRaysParam>(0).nKind == 1 ? " directional" : " single source";
      order.push_back(name);
    }
  }
  return order;
}

TEST_F(FramePipeline, BlendOverlayAndCreativeEffectsRunInTheirFixedOrder) {
  COrderedEngine ordered;
  const EngineSet set = WithManagers(&ordered);
  ASSERT_NE(set.kestrane, nullptr);
  ASSERT_NE(set.mirrane, nullptr);
  // The overlay is off by default and would be missing from the order without this.
  agent->SetMaskOverlay(1);

  // Every effect has parameters and passes its own gate; the blend's place
  // before the effects shows in CreativeEffects' pixels.
  FrameTest::EffectTextures textures;
  FrameTest::EffectFrame frame;
  ParamMgr::PresetMgr preset;
  EngineEffectParams params = FrameTest::ActiveParams(textures);
  // Throws away what loading the modules has traced so far, so the stream holds only the calls of
  // this frame.
  TakeTrace();
  // The log joins the modules' trace, so that both are in one order.
  KelPlatform::SetDebugOutputSink([this](std::string_view text, bool) {
    std::string line(text);
    while (!line.empty() && line.back() == '\n') line.pop_back();
    std::ofstream(m_tracePath, std::ios::app) << "LOG " << line << "\n";
  });
  KEL::FinishFrame(*agent, set, &frame.task, preset, params, 25.0f);
  // Puts back a sink that fills m_log, so that later messages stay out of the trace file and reach
  // the log helpers again.
  KelPlatform::SetDebugOutputSink([this](std::string_view text, bool) {
    std::lock_guard<std::mutex> lock(m_logMutex);
    m_log.emplace_back(text);
  });
  const std::vector<std::string> expected = {
      "Overlay",
      "MirraneMgr::ApplyEffect",
      "LightHitEffect::ApplyLightHit",
      "Kestrane Glitch",
      "Kestrane Glow",
      "Kestrane Sparkle",
      "Kestrane LightRays directional",
      "Kestrane LightRays single source",
      "Kestrane Bokeh",
      "MirraneMgr::ApplyEffect",
      "LensFlareEffect::ApplyLensFlare",
  };
  // The merging does not hide a MirraneMgr call here, because the Kestrane effects stand between
  // the two.
  EXPECT_EQ(EffectOrder(TakeTrace()), expected);

  const std::vector<KelTestHost::OverlayRecord> overlays = ordered.Overlays();
  ASSERT_EQ(overlays.size(), 1u);
  const KelTestHost::OverlayRecord& o = overlays[0];
  // The overlay is drawn in place: target and image are the same frame.
  EXPECT_TRUE(o.sameImage);
  EXPECT_EQ(o.target.pPixels, frame.dst.data());
  EXPECT_EQ(o.target.nWidth, 64u);
  EXPECT_EQ(o.target.nHeight, 32u);
  EXPECT_EQ(o.target.nRowLength, FrameTest::EffectFrame::kStride);
  EXPECT_EQ(o.target.nBitsPerChannel, 8u);
  EXPECT_EQ(o.target.nMaxValue, 255u);
  EXPECT_EQ(o.target.nPixelType, 2u);
  // The roi {32, 0, 32, 16} reaches the engine as edges, not as a size: right is 32 + 32 = 64 and
  // bottom 0 + 16 = 16.
  EXPECT_EQ(o.target.nLeft, 32);
  EXPECT_EQ(o.target.nTop, 0);
  EXPECT_EQ(o.target.nRight, 64);
  EXPECT_EQ(o.target.nBottom, 16);
  const uint32_t words[12] = {0xFD, 0, 255, 0, 0, 65535, 1, 0, 0, 255, 65535, 1};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(o.params.nWord[i], words[i]) << i;
  EXPECT_EQ(o.params.llWord[0], 0u);
  EXPECT_EQ(o.params.llWord[1], 0u);
}

// A manager that appears in the order was called and turned the frame down by itself from the
// failed result slot. MirraneMgr is absent because its effects are held back before the manager is
// reached.
TEST_F(FramePipeline, BlackMistAndHalationAreSkippedWithoutParametersTheOthersDecideThemselves) {
  EngineSet set = WithManagers(engines.imageRetouch);
  // A frame of a missing clip: nothing gathered, every result slot fails.
  TestFrame frame(4, 4);
  ClearLog();
  ASSERT_EQ(agent->ApplyDspAgentEffect(&set, &frame.task), S_OK);
  const std::vector<std::string> expected = {
      "LightHitEffect::ApplyLightHit",          "KestraneMgr::ApplyGlitchEffect",
      "KestraneMgr::ApplyGlowEffect",           "KestraneMgr::ApplySparkleEffect",
      "KestraneMgr::ApplyDirectionalLightRays", "KestraneMgr::ApplySingleSourceLightRays",
      "KestraneMgr::ApplyBokehEffect",          "LensFlareEffect::ApplyLensFlare",
  };
  EXPECT_EQ(CallOrder(m_log), expected);
  EXPECT_EQ(engine.Overlays().size(), 0u);  // the overlay is off by default

  // Without engines nothing is called.
  ClearLog();
  // Render uses the fixture's set, which has no managers, so no apply line may appear.
  ASSERT_EQ(Render(frame), S_OK);
  EXPECT_TRUE(CallOrder(m_log).empty());
}

// Slot 36 with the managers loaded: the gathered result slots decide which
// creative effects run. A clip holding preset-strength (0.5), single-source
// light-rays (one key) and lens-flare records has those slots at 0 or above;
// a clip holding none has every slot negative. Both clips hold the same white
// balance, so the blend toward the source shows in the pixels.
TEST_F(FramePipeline, GatheredEngineSlotsDecideTheCreativeEffects) {
  KelTestHost::CReferenceImageRetouch reference;
  EngineSet set = WithManagers(&reference);
  ASSERT_NE(set.kestrane, nullptr);
  constexpr uint32_t kEmptyClip = kClip + 1;
  for (uint32_t clip : {kClip, kEmptyClip}) {
    AddClip(clip);
    // Once AddEffectData returns S_OK the clip owns the record and its keys, so nothing is deleted
    // here.
    auto* wb = new WBEffectData{};
    wb->vTemperature.push_back(new KeyValueI32{0, 3000, 0});
    ASSERT_EQ(agent->AddEffectData(clip, FUNCTION_SET_WB, wb), S_OK);
  }
  auto* preset = new PresetStrengthEffectData{};
  preset->vStrength.push_back(new KeyValueF32{0, 0.5f, 0});
  ASSERT_EQ(agent->AddEffectData(kClip, FUNCTION_SET_PRESET_STRENGTH, preset), S_OK);
  auto* rays = new SingleSourceLightRaysEffectData{};
  rays->vX.push_back(new KeyValueF32{0, 0.5f, 0});
  ASSERT_EQ(agent->AddEffectData(kClip, FUNCTION_SET_SINGLESOURCE_LIGHTRAYS, rays), S_OK);
  // The record holds no keys; being present is enough for its result slot to succeed.
  ASSERT_EQ(agent->AddEffectData(kClip, FUNCTION_SET_LENSFLARE, new LensFlareEffectData{}), S_OK);

  struct Seen {
    // Counts of the managers' "is fail" lines: 0 means that the slot was filled, 1 that the effect
    // was refused for lack of parameters.
    size_t ssFail, dlFail, flareFail, hitFail;
    std::vector<uint8_t> dst;
  };
  auto render = [&](uint32_t clip) {
    TestFrame frame(16, 8);
    frame.task.nVideoId = clip;
    // Cleared for each render, so that the counts belong to this clip alone.
    ClearLog();
    // EXPECT and not ASSERT, because a failing ASSERT returns without a value and would not
    // compile in a lambda that returns Seen.
    EXPECT_EQ(agent->ApplyDspAgentEffect(&set, &frame.task), S_OK);
    return Seen{LogLinesWith("ApplySingleSourceLightRays hrSSLightRaysGetParam is fail").size(),
                LogLinesWith("ApplyDirectionalLightRays hrDLightRaysGetParam is fail").size(),
                LogLinesWith("ApplyLensFlare hrLensFlareGetParam is fail").size(),
                LogLinesWith("ApplyLightHit hrLightHitGetParam is fail").size(), frame.dst};
  };
  const Seen held = render(kClip);
  const Seen none = render(kEmptyClip);
  EXPECT_EQ(held.ssFail, 0u);
  EXPECT_EQ(held.flareFail, 0u);
  EXPECT_EQ(held.dlFail, 1u);  // no record
  EXPECT_EQ(held.hitFail, 1u);
  EXPECT_EQ(none.ssFail, 1u);
  EXPECT_EQ(none.flareFail, 1u);
  EXPECT_EQ(none.dlFail, 1u);
  EXPECT_EQ(none.hitFail, 1u);
  // The blend is reached: it moves the graded frame halfway back to the source.
  EXPECT_NE(held.dst, none.dst);
}

// ---- dumps -----------------------------------------------------------------------------------

class FrameDumps : public FrameFixture {
 protected:
  KEL::QoKelDspAgentImpl* AgentDumpingTo(const std::string& folder, const char* name) {
    // The setting is put in the registry before the agent is created, so the new agent finds the
    // dump folder; the callers check that with GetDumpImagePath. They also release the agent that
    // is returned.
    Seed(AgentTest::RegKey(AgentTest::kSettingsKey, {"\"DumpImagePath\"=" + AgentTest::RegString(folder)}));
    return NewAgent(name);
  }
};

// One frame gives two files, one from before and one from after the processing. The name holds the
// unrounded position 12345 and a counter, and both must be equal in a pair so that the files can
// be matched.
TEST_F(FrameDumps, SourceAndDestinationArePairedByPositionAndCounter) {
  const std::filesystem::path root = kel_test::UniqueTempPath("kel_frame_dump");
  KEL::QoKelDspAgentImpl* dumping = AgentDumpingTo(root.string(), "..\\cam/..era..");
  ASSERT_NE(dumping, nullptr);
  ASSERT_NE(dumping->GetDumpImagePath(), nullptr);
  TestFrame frame(16, 8);
  frame.task.llPosition = 12345;
  ASSERT_EQ(dumping->ApplyDspAgentEffect(&engines, &frame.task), S_OK);
  dumping->Release();

  // Separators and ".." are gone from the name: one folder, "camera".
  const std::filesystem::path folder = root / "DspImage" / "camera";
  ASSERT_TRUE(std::filesystem::is_directory(folder));
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  // Directory order is unspecified. Sorted, "After" comes ahead of "Before", which fixes the two
  // indices used below.
  std::sort(names.begin(), names.end());
  ASSERT_EQ(names.size(), 2u);
  const std::string after = names[0], before = names[1];
  ASSERT_EQ(after.rfind("Img_12345_After_", 0), 0u) << after;
  ASSERT_EQ(before.rfind("Img_12345_Before_", 0), 0u) << before;
  EXPECT_EQ(after.substr(std::string("Img_12345_After_").size()), before.substr(std::string("Img_12345_Before_").size()));
  EXPECT_EQ(before.substr(before.size() - 4), ".jpg");
  std::filesystem::remove_all(root);
}

// A shortened path could make different frames share one file, so a path that is too long is
// skipped as a whole. The frame itself still succeeds.
TEST_F(FrameDumps, APathThatDoesNotFitIsSkippedNotCut) {
  const std::filesystem::path root = kel_test::UniqueTempPath("kel_frame_dump");
  // The folder and the name fit; the file path made of them does not.
  const std::string name(220, 'n');
  KEL::QoKelDspAgentImpl* dumping = AgentDumpingTo(root.string(), name.c_str());
  ASSERT_NE(dumping, nullptr);
  ASSERT_NE(dumping->GetDumpImagePath(), nullptr);
  TestFrame frame(4, 4);
  ClearLog();
  ASSERT_EQ(dumping->ApplyDspAgentEffect(&engines, &frame.task), S_OK);
  dumping->Release();
  // One line for the source dump and one for the destination dump.
  EXPECT_EQ(LogLinesWith("dump path does not fit").size(), 2u);
  // The length is checked before any folder is made, so not even the root may exist.
  EXPECT_FALSE(std::filesystem::exists(root));
}

// Here q is width / height in whole numbers. A ratio above q keeps the height and sets the width
// to height * ratio: 1080 * 2.0 = 2160, which may be wider than the frame. Otherwise the width
// stays and the height is width / ratio, cut to a whole number: 4000 / 3.5 = 1142.86 gives 1142.
// For 1080 x 1920 q is 0, so 0.5 counts as above it and the width becomes 960.
TEST(FrameGeometry, StretchSizeTable) {
  struct Case {
    uint32_t w, h;
    TaskRoi roi;
    double ratio;
    int32_t sw, sh;
  };
  const Case cases[] = {
      {1920, 1080, {}, 2.0, 2160, 1080},   // q = 1: a ratio above 1 recomputes the width
      {1920, 1080, {}, 1.5, 1620, 1080},
      {1920, 1080, {}, 1.0, 1920, 1920},   // a ratio up to 1 recomputes the height
      {1920, 1080, {}, 0.5, 1920, 3840},
      {1080, 1920, {}, 0.5, 960, 1920},    // q = 0
      {4000, 1000, {}, 3.5, 4000, 1142},   // q = 4
      {1920, 1080, {0, 140, 1920, 800, 0}, 2.0, 1920, 960},  // the roi's size when it differs (q = 2)
  };
  for (const Case& c : cases) {
    DspFrameTask task{};
    task.nSrcWidth = c.w;
    task.nSrcHeight = c.h;
    task.roi = c.roi;
    const KEL::StretchSize s = KEL::ComputeStretchSize(task, c.ratio);
    EXPECT_EQ(s.width, c.sw) << c.w << "x" << c.h << " ratio " << c.ratio;
    EXPECT_EQ(s.height, c.sh) << c.w << "x" << c.h << " ratio " << c.ratio;
  }
}

// Separators are removed first and then each pair of dots. In the other order "./." would lose its
// separator last and come out as "..", a step to the parent folder. Three dots lose one pair and
// leave a single dot, four leave an empty name.
TEST(FrameGeometry, DumpSafeNameRemovesSeparatorsAndParentSteps) {
  EXPECT_EQ(KEL::DumpSafeName(u"camera"), u"camera");
  EXPECT_EQ(KEL::DumpSafeName(u"..\\..\\etc/x"), u"etcx");
  EXPECT_EQ(KEL::DumpSafeName(u"a..b"), u"ab");
  EXPECT_EQ(KEL::DumpSafeName(u"..."), u".");
  EXPECT_EQ(KEL::DumpSafeName(u"...."), u"");
  EXPECT_EQ(KEL::DumpSafeName(u"./."), u"");  // separators go first
}

}  // namespace
