// Tone curves, levels, sharpness and dehaze through the frame call: the
// engine's copies of the tasks hold the interpolated tables and values, the
// curve tables of every frame and of the curve query are freed once (the
// leak checker watches), and the dehaze amount reaches the filter's strength.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "RenderTestSupport.h"
#include "kel/KelEffectData.h"
#include "testhost/TestDehazeFilter.h"
#include "testhost/TestImageRetouch.h"

namespace {

using namespace RenderTest;
using KelTestHost::CTaskCopy;
using KelTestHost::CTestDehazeFilter;
using KelTestHost::CTestImageRetouch;
using KelTestHost::DehazeCall;

// One entry for each 16-bit value; AllEqual reads this many, so a table passed to it must not be
// shorter.
constexpr int32_t kEntries = 65536;

class CurveDehazeRoad : public RenderFixture {};

// A flat table makes interpolation give the same value in each entry, so one number describes the
// whole result. The array goes with the record it is put in, and no test frees it directly.
int32_t* Constant(int32_t v) {
  auto* t = new int32_t[kEntries];
  std::fill(t, t + kEntries, v);
  return t;
}

// Master: 0 to 65535 linear over 20 frames (32767 at 10 frames); channel c:
// one key of 100 (c + 1).
ToneCurveEffectData* NewMaster() {
  auto* r = new ToneCurveEffectData{};
  // Halfway, 65535 x 0.5 is 32767.5, which the test expects cut to 32767.
  r->vCurve = {new KeyValueArray{0, Constant(0), LINE_STYLE_LINEAR}, new KeyValueArray{20 * kFrame, Constant(65535), 0}};
  return r;
}
ToneCurveChannelEffectData* NewChannels() {
  auto* r = new ToneCurveChannelEffectData{};
  // A single key holds at any time, and 100, 200 and 300 differ so that swapped channels would
  // show.
  for (int c = 0; c < 3; ++c) r->vChannelCurve[c] = {new KeyValueArray{0, Constant(100 * (c + 1)), 0}};
  return r;
}
LevelRGBEffectData* NewLevels() {
  auto* r = new LevelRGBEffectData{};
  // The pivot count is a keyframed value of its own, and each pivot array below holds that many
  // entries, two.
  r->vPivotCount = {new KeyValueI32{0, 2, 0}};
  r->RGBPivots[0] = {new KeyValueArray{0, new int32_t[2]{3, 4}, 0}};
  r->RGBPivots[1] = {new KeyValueArray{0, new int32_t[2]{5, 6}, 0}};
  return r;
}
SharpnessEffectData* NewSharpness() {
  auto* r = new SharpnessEffectData{};
  r->vAmount = {new KeyValueI32{0, 0, LINE_STYLE_LINEAR}, new KeyValueI32{20 * kFrame, 9, 0}};
  return r;
}

// The pointer is borrowed from run, so the record has to outlive it. The first task with the id
// wins, and null means the engine was not given one.
const CTaskCopy* FindTask(const KelTestHost::RunRecord& run, FunctionId id) {
  for (const auto& t : run.tasks) {
    if (t->Id() == id) return t.get();
  }
  return nullptr;
}

// A missing table reports a failure instead of being read through null.
bool AllEqual(const int32_t* table, int32_t v) {
  return table != nullptr && std::all_of(table, table + kEntries, [v](int32_t e) { return e == v; });
}

TEST_F(CurveDehazeRoad, CurveTablesReachTheEngineAndAreFreedOnce) {
  AddClip();
  // The agent takes over each record with its keys and tables, so nothing is deleted here.
  ASSERT_EQ(m_agent->AddEffectData(kVideoId, FUNCTION_SET_TONECURVE, NewMaster()), S_OK);
  ASSERT_EQ(m_agent->AddEffectData(kVideoId, FUNCTION_SET_TONECURVE_CHANNEL, NewChannels()), S_OK);
  ASSERT_EQ(m_agent->AddEffectData(kVideoId, FUNCTION_SET_LEVEL_RGB, NewLevels()), S_OK);
  ASSERT_EQ(m_agent->AddEffectData(kVideoId, FUNCTION_SET_SHARP, NewSharpness()), S_OK);
  CTestImageRetouch engine;
  EngineSet engines{&engine, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  // Repeating the frame shows that freeing one frame's tables leaves the clip's own key tables
  // usable for the next.
  for (int frame = 0; frame < 6; ++frame) {
    SCOPED_TRACE(frame);
    Frame src(16, 8);
    src.FillPattern();
    Frame dst(16, 8);
    DspFrameTask task = MakeTask(src, dst);  // at 10 frames
    ASSERT_EQ(m_agent->ApplyDspAgentEffect(&engines, &task), S_OK);
    ASSERT_EQ(engine.CompletedRunCount(), static_cast<size_t>(frame + 1));
    const KelTestHost::RunRecord run = engine.LastRun();
    const CTaskCopy* master = FindTask(run, FUNCTION_SET_TONECURVE);
    const CTaskCopy* channels = FindTask(run, FUNCTION_SET_TONECURVE_CHANNEL);
    ASSERT_NE(master, nullptr);
    ASSERT_NE(channels, nullptr);
    EXPECT_TRUE(master->Problem().empty()) << master->Problem();
    EXPECT_EQ(master->Task().toneCurve.nCount, 65536u);
    EXPECT_EQ(master->Task().toneCurve.bValid, 1u);
    EXPECT_TRUE(AllEqual(master->Task().toneCurve.pValues, 32767));
    for (int c = 0; c < 3; ++c) EXPECT_TRUE(AllEqual(channels->Task().toneCurveChannel[c].pValues, 100 * (c + 1))) << c;
    const CTaskCopy* levels = FindTask(run, FUNCTION_SET_LEVEL_RGB);
    ASSERT_NE(levels, nullptr);
    // Read by byte offset: the count, then pivot lists 0x14 bytes or five int32 apart, as 0x1122C
    // - 0x11218 shows. With a count of 2, the third slot of the first list stays 0.
    EXPECT_EQ(levels->Read<int32_t>(0x11214), 2);
    EXPECT_EQ(levels->Read<int32_t>(0x11218), 3);
    EXPECT_EQ(levels->Read<int32_t>(0x1121C), 4);
    EXPECT_EQ(levels->Read<int32_t>(0x11220), 0);
    EXPECT_EQ(levels->Read<int32_t>(0x1122C), 5);
    const CTaskCopy* sharp = FindTask(run, FUNCTION_SET_SHARP);
    ASSERT_NE(sharp, nullptr);
    EXPECT_EQ(sharp->Read<int32_t>(0x1457C), 4);  // 4.5 truncated
    EXPECT_EQ(sharp->Read<float>(0x14580), 3.4f);
  }
  EXPECT_FALSE(engine.HasViolations());

  // The curve query hands the four tables to the host, which frees them.
  for (int round = 0; round < 3; ++round) {
    std::vector<void*> curves;
    // The order is fixed: the master curve first, then channels 0 to 2.
    ASSERT_EQ(m_agent->GetInterpolatedTCMapFromEffectTasks(kVideoId, 10 * kFrame, &curves), S_OK);
    ASSERT_EQ(curves.size(), 4u);
    EXPECT_TRUE(AllEqual(static_cast<int32_t*>(curves[0]), 32767));
    for (int c = 0; c < 3; ++c) EXPECT_TRUE(AllEqual(static_cast<int32_t*>(curves[1 + c]), 100 * (c + 1))) << c;
    // The cast matters, since delete[] on a void pointer is undefined and the host has to name the
    // element type.
    for (void* p : curves) delete[] static_cast<int32_t*>(p);
  }

  // The host's own task round: slots 39 and 40 free the tables.
  std::vector<EffectTask*> tasks;
  ASSERT_EQ(m_agent->GetActivateEffectTasks(kVideoId, &tasks, nullptr, 10 * kFrame), S_OK);
  // Tasks from the call above go back through this one, which also empties the vector.
  ASSERT_EQ(m_agent->ReleaseActivateEffectTasks(&tasks), S_OK);
  EXPECT_TRUE(tasks.empty());
}

TEST_F(CurveDehazeRoad, TheDehazeAmountReachesTheFilterStrength) {
  struct Case {
    const char* name;
    std::vector<std::pair<int64_t, int32_t>> keys;  // time, amount; the first linear
    int32_t strength;                               // (i32)((f64)(i32)amount x 2.55)
  };
  // tenAndAHalf tells the order of the steps apart: 10.5 cut to 10 first gives 25.5 and so 25,
  // while 10.5 x 2.55 = 26.775 would give 26.
  const Case cases[] = {
      {"ten", {{0, 10}}, 25},                          // 25.5
      {"tenAndAHalf", {{0, 9}, {20 * kFrame, 12}}, 25},  // 10.5 taken as 10 first
      {"hundred", {{0, 100}}, 254},                    // 254.99999999999997
      {"noKeys", {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KEL::VideoInfo* clip = AddClip();
    auto* r = new DehazeEffectData{};
    for (size_t i = 0; i < c.keys.size(); ++i) {
      // Only the first key gets the linear style; the last has no later key to move towards.
      r->vAmount.push_back(new KeyValueI32{c.keys[i].first, c.keys[i].second, i == 0 ? LINE_STYLE_LINEAR : 0});
    }
    ASSERT_EQ(m_agent->AddEffectData(kVideoId, FUNCTION_SET_DEHAZE, r), S_OK);
    // With no keys the query still succeeds and overwrites the 5.0 with 0.
    if (c.keys.empty()) {
      float amount = 5.0f;
      EXPECT_EQ(clip->GetDehazeValue(10 * kFrame, 29.97f, &amount), S_OK);
      EXPECT_EQ(amount, 0.0f);
    }
    Frame src(16, 8);
    src.FillUniform({40, 40, 40, 255});
    Frame dst(16, 8);
    DspFrameTask task = MakeTask(src, dst);  // at 10 frames
    CTestImageRetouch engine;
    CTestDehazeFilter* filter = CTestDehazeFilter::Create();
    EngineSet engines{&engine, filter->AsBaseFilter(), nullptr, nullptr, nullptr, nullptr, nullptr};
    ASSERT_EQ(m_agent->ApplyDspAgentEffect(&engines, &task), S_OK);
    std::vector<int64_t> strengths;
    for (const auto& call : filter->Calls()) {
      if (call.call == DehazeCall::SetStrength) strengths.push_back(call.args.at(0));
    }
    // Comparing the whole list also proves that the strength is set exactly once for the frame.
    EXPECT_EQ(strengths, std::vector<int64_t>{c.strength});
    EXPECT_EQ(filter->ProcessCount(), 1u);
    // The dehaze task is not the engine's.
    ASSERT_EQ(engine.CompletedRunCount(), 1u);
    EXPECT_EQ(FindTask(engine.LastRun(), FUNCTION_SET_DEHAZE), nullptr);
    // The reference from Create is given back last, after the engine set that borrows the filter
    // and the checks that read its calls.
    filter->Release();
  }
}

}  // namespace
