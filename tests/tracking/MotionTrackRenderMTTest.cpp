// Two host threads render a clip with a motion-track mask at its key frame and
// between key frames while a third adds results, flushes and clears the queue
// (run under ThreadSanitizer by CI).
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "MotionTrackTestHost.h"

namespace {

using namespace MotionTrackTest;

class MotionTrackRenderMT : public MotionTrackClip {};

TEST_F(MotionTrackRenderMT, RenderersAgainstQueueFlushesAndClears) {
  constexpr int kFrames = 16;
  constexpr int kRounds = 12;
  const Runs keyRuns = {{16, 9, 32}, {0, 18, 16}};
  const Runs trackedRuns = {{32, 27, 16}};  // 0.5, 0.75, 0.25 at 64 x 36
  KelTestHost::CTestImageRetouch engine;
  engine.SetPaint(FUNCTION_SET_WB_MASK, kPaint);
  engine.SetKeepHistory(false);

  std::latch start(3);
  std::atomic<int> failures{0};
  std::vector<std::string> problems[2];
  std::vector<std::thread> threads;
  for (uint32_t r = 0; r < 2; ++r) {
    threads.emplace_back([&, r] {
      start.arrive_and_wait();
      for (int f = 0; f < kFrames; ++f) {
        // Key frame 0, or one of the tracked times 400,000 to 1,600,000.
        const int64_t time = (f % 2 == 0) ? 0 : kFrame * (1 + (f / 2) % 4);
        Frame frame;
        if (Render(engine, time, r + 1, &frame) != S_OK) failures.fetch_add(1);
        const Runs painted = PaintedRuns(frame);
        // At the key frame always its selection; between, the tracked result
        // while it is queued or stored, nothing once it is gone.
        const bool ok = time == 0 ? painted == keyRuns : (painted == trackedRuns || painted.empty());
        if (!ok) problems[r].push_back("time " + std::to_string(time));
      }
    });
  }
  threads.emplace_back([&] {
    start.arrive_and_wait();
    for (int round = 0; round < kRounds; ++round) {
      for (int64_t k = 1; k <= 4; ++k)
        if (Queue(k * kFrame, {0.5f, 0.75f, 0.25f}) != S_OK) failures.fetch_add(1);
      if (round % 3 == 0) {
        if (m_agent->FlushQueue2DBUntilPos(2, kVideoId, kClipMask, 2 * kFrame) != S_OK) failures.fetch_add(1);
      } else if (round % 3 == 1) {
        m_agent->ClearQueue();
      }
    }
  });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(problems[0], std::vector<std::string>{});
  EXPECT_EQ(problems[1], std::vector<std::string>{});
  EXPECT_FALSE(engine.HasViolations());
  EXPECT_EQ(m_host.Refused(), std::vector<std::string>{});
}

}  // namespace
