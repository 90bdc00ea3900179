// One selection handler evaluated on several threads at once, alternating two
// rectangles (so the key frames' cached outlines keep being rewritten), at
// key-frame, snapped and interpolated times, while other threads dump it and
// ask for its key-frame range. Every result equals the single-threaded one.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <latch>
#include <memory>
#include <string_view>
#include <thread>
#include <vector>

#include "RegionalTestUtil.h"
#include "SelectionTestUtil.h"
#include "platform/Debug.h"

namespace {

using namespace selection_test;
using KEL::RgnSelectionMaskHandler;

constexpr uint32_t kWidth = 160;
constexpr uint32_t kHeight = 90;
constexpr int32_t kRects[2][4] = {{0, 0, 160, 90}, {16, 9, 128, 72}};
constexpr int64_t kTimes[] = {0, 250000, 500000, 850000, 1000000, 2000000};

KEL::RgnSelectionMask* Record() {
  auto* m = NewSelection({NewKeyframe(0, StraightOutline({{0.1f, 0.1f}, {0.8f, 0.2f}, {0.5f, 0.9f}})),
                          NewKeyframe(1000000, StraightOutline({{0.3f, 0.05f}, {0.95f, 0.5f}, {0.2f, 0.7f}}))});
  m->vValue1 = {rgn_test::NewKey<KeyValueI32>(0, 0, LINE_STYLE_LINEAR), rgn_test::NewKey<KeyValueI32>(1000000, 100)};
  return m;
}

struct Result {
  HRESULT hr = E_FAIL;
  int32_t value1 = 0;
  Runs runs;
  bool operator==(const Result&) const = default;
};

Result Once(RgnSelectionMaskHandler& h, int rect, int64_t time) {
  const Evaluation e = Evaluate(h, time, rgn_test::kFps2997, kWidth, kHeight, kRects[rect]);
  return {e.hr, e.data.nValue1, e.runs};
}

constexpr size_t kTimeCount = std::size(kTimes);
using Expected = std::array<std::array<Result, kTimeCount>, 2>;

// Every rectangle and time evaluated on one thread, by a handler of its own.
Expected OneThread() {
  Expected expected;
  RgnSelectionMaskHandler reference(Record());
  for (int r = 0; r < 2; ++r)
    for (size_t i = 0; i < kTimeCount; ++i) expected[r][i] = Once(reference, r, kTimes[i]);
  return expected;
}

// Threads that evaluate h, each after the start latch, rounds times over
// alternating rectangles and the times in a thread's own order, counting
// results that differ from expected (E_POINTER allowed once h may be cleared).
void StartEvaluators(std::vector<std::thread>* threads, int count, int rounds, std::latch* start,
                     RgnSelectionMaskHandler* h, const Expected* expected, bool mayBeCleared,
                     std::atomic<int>* mismatches) {
  for (int t = 0; t < count; ++t)
    threads->emplace_back([=] {
      start->arrive_and_wait();
      for (int i = 0; i < rounds; ++i) {
        const int rect = (i + t) % 2;
        const size_t time = static_cast<size_t>(i * 5 + t) % kTimeCount;
        const Result r = Once(*h, rect, kTimes[time]);
        if (!(r == (*expected)[rect][time]) && !(mayBeCleared && r.hr == E_POINTER)) ++*mismatches;
      }
    });
}

TEST(SelectionMaskMT, ConcurrentEvaluationsDumpsAndRangesAgreeWithOneThread) {
  const Expected expected = OneThread();
  for (int r = 0; r < 2; ++r)
    for (size_t i = 0; i < kTimeCount; ++i) ASSERT_EQ(expected[r][i].hr, S_OK) << r << "," << i;
  ASSERT_NE(expected[0][0].runs, expected[1][0].runs);  // the rectangles give different outlines

  // Logging on (into a sink that only counts), so the dumps walk the record.
  std::atomic<size_t> dumps{0};
  KelPlatform::SetDebugOutputSink([&dumps](std::string_view text, bool) {
    if (text.find("##### RgnSelectionMaskHandler #####") != std::string_view::npos) ++dumps;
  });
  const bool wasOn = g_bDumpMsg.load();
  g_bDumpMsg = true;

  RgnSelectionMaskHandler h(Record());
  constexpr int kEvaluators = 4;
  constexpr int kReaders = 2;
  constexpr int kRounds = 24;
  std::latch start(kEvaluators + kReaders);
  std::atomic<int> mismatches{0};
  std::atomic<int> badRanges{0};
  std::vector<std::thread> threads;
  StartEvaluators(&threads, kEvaluators, kRounds, &start, &h, &expected, false, &mismatches);
  for (int t = 0; t < kReaders; ++t)
    threads.emplace_back([&] {
      start.arrive_and_wait();
      for (int i = 0; i < kRounds; ++i) {
        h.Dump();
        int64_t first = 0, end = 0;
        if (h.GetKeyFrameRange(&first, &end) != S_OK || first != 0 || end != -1) ++badRanges;
      }
    });
  for (std::thread& th : threads) th.join();
  g_bDumpMsg = wasOn;
  KelPlatform::SetDebugOutputSink({});

  EXPECT_EQ(mismatches.load(), 0);
  EXPECT_EQ(badRanges.load(), 0);
  EXPECT_EQ(dumps.load(), size_t{kReaders} * kRounds);
  // Afterwards the handler still answers as one thread does.
  for (int r = 0; r < 2; ++r)
    for (size_t i = 0; i < kTimeCount; ++i) EXPECT_EQ(Once(h, r, kTimes[i]), expected[r][i]) << r << "," << i;
}

TEST(SelectionMaskMT, EvaluationsRacingAClearSeeTheMaskOrNothing) {
  const Expected expected = OneThread();
  RgnSelectionMaskHandler h(Record());
  constexpr int kEvaluators = 3;
  constexpr int kRounds = 16;
  std::latch start(kEvaluators + 1);
  std::atomic<int> bad{0};
  std::vector<std::thread> threads;
  StartEvaluators(&threads, kEvaluators, kRounds, &start, &h, &expected, true, &bad);
  threads.emplace_back([&] {
    start.arrive_and_wait();
    if (h.ClearMaskInfo() != S_OK) ++bad;
  });
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(bad.load(), 0);
  EXPECT_EQ(Once(h, 0, 0).hr, E_POINTER);
}

}  // namespace
