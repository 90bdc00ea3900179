// One frame time per frame: the time and rate come from the clip state the
// grade is read from, and the engine is told that same time.
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>
#include <vector>

#include "FrameTestSupport.h"
#include "agent/FramePipeline.h"
#include "kel/KelEffectData.h"
#include "kel/KelFunctionIds.h"
#include "platform/Sync.h"

namespace {

using FrameTest::FrameFixture;
using FrameTest::TestFrame;

// Tint = trunc(t / 10,000): the white-balance task names the time it was
// evaluated at.
WBEffectData* NewTimeEncodingRecord() {
  auto* data = new WBEffectData{};
  data->vTint.push_back(new KeyValueI32{0, 0, LINE_STYLE_LINEAR});
  data->vTint.push_back(new KeyValueI32{10'000'000'000, 1'000'000, LINE_STYLE_LINEAR});
  return data;
}

int32_t EvaluatedTint(const KelTestHost::RunRecord& run) {
  for (const auto& copy : run.tasks)
    if (copy->Id() == FUNCTION_SET_WB) return copy->Task().wb.nTint;
  return -1;
}

class FrameTime : public FrameFixture {
 protected:
  void TearDown() override {
    KEL::SetFrameSnapshotHook(nullptr, nullptr);
    FrameFixture::TearDown();
  }
};

// A frame waiting at the snapshot while the host edits under the external
// lock is graded at, and names, the time of the state after the edit.
TEST_F(FrameTime, AFrameWaitingOnAnEditTakesItsTimeFromTheEditedClip) {
  AddClip();  // mark-in 1 s
  ASSERT_EQ(agent->SetFrameRate(25.0), S_OK);
  ASSERT_EQ(agent->AddEffectData(FrameTest::kClip, FUNCTION_SET_WB, NewTimeEncodingRecord()), S_OK);

  HANDLE atSnapshot = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  KEL::SetFrameSnapshotHook([](void* event) { SetEvent(static_cast<HANDLE>(event)); }, atSnapshot);

  TestFrame frame(16, 4);
  frame.task.llPosition = 4'000'000;  // 0.4 s into the clip
  agent->WriteLock();
  HRESULT hr = E_FAIL;
  std::thread renderer([&] { hr = Render(frame); });
  ASSERT_EQ(WaitForSingleObject(atSnapshot, 10'000), WAIT_OBJECT_0);
  ASSERT_EQ(agent->UpdateVideo(FrameTest::kClip, 25'000'000, 125'000'000, 16.0 / 9.0), S_OK);  // mark-in 2.5 s
  ASSERT_EQ(agent->SetFrameRate(29.97), S_OK);
  agent->WriteUnlock();
  renderer.join();
  CloseHandle(atSnapshot);

  ASSERT_EQ(hr, S_OK);
  const KelTestHost::RunRecord run = engine.LastRun();
  ASSERT_TRUE(run.hasFrameTime);
  // 2.9 s on the 29.97 grid: frame 87 of 333,667. The state before the edit
  // would give 14,000,000 (1.4 s on the 25 grid) and tint 1400.
  EXPECT_EQ(run.frameTime, 29'029'029);
  EXPECT_EQ(EvaluatedTint(run), 2902);
}

class FrameTimeMT : public FrameTime {};

// Four renderers against an editor changing mark-in, rate and effect data:
// every frame's frame-time task equals the time its tasks were evaluated at.
TEST_F(FrameTimeMT, EveryFrameNamesTheTimeItWasGradedAt) {
  constexpr int kRenderers = 4;
  constexpr int kFrames = 16;
  constexpr int kEdits = 40;
  AddClip();
  ASSERT_EQ(agent->AddEffectData(FrameTest::kClip, FUNCTION_SET_WB, NewTimeEncodingRecord()), S_OK);
  agent->SetLUTMultiThread(0);

  std::latch start(kRenderers + 1);
  std::atomic<int> mismatches{0};
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int r = 0; r < kRenderers; ++r) {
    threads.emplace_back([&, r] {
      KelTestHost::CTestImageRetouch own;  // one engine per thread: its last run is this thread's
      EngineSet set{};
      set.imageRetouch = &own;
      start.arrive_and_wait();
      for (int f = 0; f < kFrames; ++f) {
        TestFrame frame(8, 2);
        frame.task.llPosition = static_cast<int64_t>(f) * 1'234'567 + r * 98'765;
        if (agent->ApplyDspAgentEffect(&set, &frame.task) != S_OK) failures.fetch_add(1);
        const KelTestHost::RunRecord run = own.LastRun();
        if (!run.hasFrameTime || EvaluatedTint(run) != static_cast<int32_t>(run.frameTime / 10'000))
          mismatches.fetch_add(1);
      }
    });
  }
  threads.emplace_back([&] {
    start.arrive_and_wait();
    for (int e = 0; e < kEdits; ++e) {
      agent->WriteLock();
      const int64_t markIn = 10'000'000 + static_cast<int64_t>(e) * 7'777'777;
      if (agent->UpdateVideo(FrameTest::kClip, markIn, markIn + 100'000'000, 16.0 / 9.0) != S_OK)
        failures.fetch_add(1);
      if (agent->AddEffectData(FrameTest::kClip, FUNCTION_SET_WB, NewTimeEncodingRecord()) != S_OK)
        failures.fetch_add(1);
      agent->WriteUnlock();
      (void)agent->SetFrameRate(e % 2 == 0 ? 29.97 : 25.0);
    }
  });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
