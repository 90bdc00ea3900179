// Slots 98-113: the timeline segments, the sequence counter, the pool
// forwarders without and with a pool, the converter's threads and the dehaze
// option.
#include <gtest/gtest.h>

#include <algorithm>
#include <latch>
#include <thread>
#include <vector>

#include "QueryTestSupport.h"
#include "engines/ImageRetouchMgr.h"
#include "engines/InstanceMgr.h"

using KEL::TimelineSegment;

namespace KEL {
// EXPECT_EQ on vectors of segments needs this operator. It sits in KEL, the namespace of
// TimelineSegment, because argument-dependent lookup doesn't search the test's anonymous
// namespace.
bool operator==(const TimelineSegment& a, const TimelineSegment& b) {
  return a.vid == b.vid && a.start == b.start && a.end == b.end;
}
// GoogleTest finds this by argument-dependent lookup and prints a failed comparison as {7, 0, 300}
// rather than as raw bytes.
void PrintTo(const TimelineSegment& s, std::ostream* os) { *os << "{" << s.vid << ", " << s.start << ", " << s.end << "}"; }
}  // namespace KEL

namespace {

class SegmentSlots : public QueryTest::AgentQueryFixture {
 protected:
  // Returns a copy, so a list taken before a call stays unchanged and can be compared with the
  // state after it.
  std::vector<TimelineSegment> Segments() { return m_agent->m_segments; }
};

TEST_F(SegmentSlots, SegmentsFollowOneAnotherFromZero) {
  // Only the length of the given range counts: 400 - 100 = 300 gives 0..300, and the next segment
  // starts there and ends at 300 + 50 = 350.
  Host()->AddSegment(7, 100, 400);
  Host()->AddSegment(8, 0, 50);
  EXPECT_EQ(Segments(), (std::vector<TimelineSegment>{{7, 0, 300}, {8, 300, 350}}));
}

TEST_F(SegmentSlots, TheClipAtATimeIsTheLastSegmentStartedByThen) {
  Host()->SetDefaultVideoId(99);
  EXPECT_EQ(Host()->GetDefaultVideoId(), 99u);
  EXPECT_EQ(Host()->GetVideoIdAtTime(0), 99u);  // no segment yet
  Host()->AddSegment(7, 100, 400);
  Host()->AddSegment(8, 0, 50);
  struct Case {
    int64_t time;
    uint32_t vid;
  };
  // A start belongs to its own segment: 299 still gives 7 and 300 gives 8. Ends are not looked at,
  // so 350 and all later times stay with clip 8, while times before the first start get the
  // default id.
  const Case cases[] = {
      {INT64_MIN, 99}, {-1, 99}, {0, 7}, {299, 7}, {300, 8}, {349, 8}, {350, 8}, {10'000, 8}, {INT64_MAX, 8},
  };
  for (const Case& c : cases) EXPECT_EQ(Host()->GetVideoIdAtTime(c.time), c.vid) << c.time;
}

TEST_F(SegmentSlots, RemovingASegmentKeepsTheTimesOfTheOthers) {
  Host()->SetDefaultVideoId(99);
  Host()->AddSegment(7, 100, 400);
  Host()->AddSegment(8, 0, 50);
  Host()->RemoveSegment(0);
  EXPECT_EQ(Segments(), (std::vector<TimelineSegment>{{8, 300, 350}}));
  // The removed range 0..300 isn't closed up. Time 100 now lies before the first remaining start,
  // 300, and falls back to the default id.
  EXPECT_EQ(Host()->GetVideoIdAtTime(100), 99u);
  EXPECT_EQ(Host()->GetVideoIdAtTime(300), 8u);
  // The next segment starts at the last one's end.
  Host()->AddSegment(9, 10, 20);
  EXPECT_EQ(Segments(), (std::vector<TimelineSegment>{{8, 300, 350}, {9, 350, 360}}));
}

TEST_F(SegmentSlots, IndicesOutsideTheSegmentsChangeNothing) {
  Host()->AddSegment(7, 100, 400);
  Host()->AddSegment(8, 0, 50);
  const std::vector<TimelineSegment> before = Segments();
  // The removal index is signed, so negative values are tried as well; 2 equals the segment count
  // and is the first index past the end.
  for (int32_t index : {-1, 2, 5, INT32_MIN, INT32_MAX}) {
    Host()->RemoveSegment(index);
    EXPECT_EQ(Segments(), before) << "remove " << index;
  }
  for (uint32_t index : {2u, 5u, 0xFFFFFFFFu}) {
    Host()->SetSegmentTimes(index, 1, 2);
    EXPECT_EQ(Segments(), before) << "set " << index;
  }
}

TEST_F(SegmentSlots, SetSegmentTimesReplacesTheTimesAndKeepsTheClip) {
  Host()->AddSegment(7, 100, 400);
  Host()->AddSegment(8, 0, 50);
  // An end before its start is accepted, and the neighbouring segment isn't moved to fit.
  Host()->SetSegmentTimes(1, 1000, 500);  // stored as given; the end is never tested
  EXPECT_EQ(Segments(), (std::vector<TimelineSegment>{{7, 0, 300}, {8, 1000, 500}}));
  // At 999 only the segment starting at 0 has begun; at 1000 the second one takes over, although
  // its end is 500.
  EXPECT_EQ(Host()->GetVideoIdAtTime(999), 7u);
  EXPECT_EQ(Host()->GetVideoIdAtTime(1000), 8u);
  Host()->ClearSegments();
  EXPECT_TRUE(Segments().empty());
  // After a clear the next segment starts at 0 again, not at the end of the last one removed.
  Host()->AddSegment(5, 0, 10);
  EXPECT_EQ(Segments(), (std::vector<TimelineSegment>{{5, 0, 10}}));
}

TEST_F(SegmentSlots, SegmentLengthsSaturateInsteadOfOverflowing) {
  // INT64_MAX - INT64_MIN doesn't fit into 64 bits, so the length is held at INT64_MAX. The second
  // segment starts there, and adding its 10 leaves the end at INT64_MAX.
  Host()->AddSegment(1, INT64_MIN, INT64_MAX);
  Host()->AddSegment(2, 0, 10);
  // Here the length INT64_MIN - 10 is held at INT64_MIN. Added to the start INT64_MAX it gives -1
  // without overflow, so the end lies before the start.
  Host()->AddSegment(3, 10, INT64_MIN);
  EXPECT_EQ(Segments(), (std::vector<TimelineSegment>{{1, 0, INT64_MAX}, {2, INT64_MAX, INT64_MAX}, {3, INT64_MAX, -1}}));
}

// ---- sequence numbers ---------------------------------------------------------------------

TEST_F(SegmentSlots, SequenceNumbersCountFromZeroAndSkipAllOnes) {
  EXPECT_EQ(Host()->NextSequenceNumber(), 0u);
  EXPECT_EQ(Host()->NextSequenceNumber(), 1u);
  EXPECT_EQ(Host()->NextSequenceNumber(), 2u);
  // Setting the counter directly reaches the wrap without four billion calls.
  m_agent->m_seqNumber = 0xFFFFFFFDu;
  EXPECT_EQ(Host()->NextSequenceNumber(), 0xFFFFFFFDu);
  EXPECT_EQ(Host()->NextSequenceNumber(), 0xFFFFFFFEu);
  // The field may rest at 0xFFFFFFFF between calls; the skip happens in the next call, which
  // returns 0 and carries on from there.
  EXPECT_EQ(m_agent->m_seqNumber, 0xFFFFFFFFu);
  EXPECT_EQ(Host()->NextSequenceNumber(), 0u);  // 0xFFFFFFFF is never handed out
  EXPECT_EQ(Host()->NextSequenceNumber(), 1u);
}

// Adds nothing to the fixture, but gives the threaded test a suite name of its own by which it can
// be filtered.
class SegmentSlotsMT : public SegmentSlots {};

TEST_F(SegmentSlotsMT, SequenceNumbersFromManyThreadsAreHandedOutOnce) {
  constexpr int kThreads = 4, kEach = 500;
  // The latch holds every thread until all four have arrived, so that their loops overlap instead
  // of running one after another.
  std::latch start(kThreads);
  std::vector<std::vector<uint32_t>> seen(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      // Each thread appends only to its own vector, and the outer one was sized beforehand, so the
      // counter is the only shared state that changes. The index t is captured by value because
      // the loop goes on changing it.
      for (int i = 0; i < kEach; ++i) seen[t].push_back(Host()->NextSequenceNumber());
    });
  for (std::thread& th : threads) th.join();
  std::vector<uint32_t> all;
  for (const auto& v : seen) all.insert(all.end(), v.begin(), v.end());
  std::sort(all.begin(), all.end());
  // After sorting, value and index must agree for all 2,000 numbers. A duplicate would shift what
  // follows: with 5 handed out twice, index 6 would hold 5.
  for (size_t i = 0; i < all.size(); ++i) ASSERT_EQ(all[i], i);  // 0 .. n-1, each once
}

// ---- pools ------------------------------------------------------------------------------------

TEST_F(SegmentSlots, PoolForwardersAnswerSFalseWithoutAPool) {
  // Recognisable non-null addresses show that the out parameter isn't written at all; starting
  // from nullptr would hide a call that sets it to null.
  auto* const untouchedRetouch = reinterpret_cast<IQoImageRetouch*>(0x1234);
  auto* const untouchedFilter = reinterpret_cast<IBaseFilter*>(0x5678);
  IQoImageRetouch* retouch = untouchedRetouch;
  IBaseFilter* filter = untouchedFilter;
  EXPECT_EQ(Host()->GetImageRetouchFromQueue(&retouch), S_FALSE);
  EXPECT_EQ(Host()->RecycleImageRetouchToQueue(retouch), S_FALSE);
  EXPECT_EQ(Host()->GetInstanceFromQueue(&filter), S_FALSE);
  EXPECT_EQ(Host()->RecycleInstanceToQueue(filter), S_FALSE);
  // A null out pointer gets the same answer, so without a pool it isn't treated as an error.
  EXPECT_EQ(Host()->GetImageRetouchFromQueue(nullptr), S_FALSE);
  EXPECT_EQ(Host()->GetInstanceFromQueue(nullptr), S_FALSE);
  EXPECT_EQ(retouch, untouchedRetouch);
  EXPECT_EQ(filter, untouchedFilter);
  EXPECT_TRUE(LogLinesWith("Error").empty());  // nothing is logged
}

TEST_F(SegmentSlots, PoolForwardersReturnThePoolsOwnResults) {
  ImageRetouchMgr retouchPool(false, false);
  InstanceMgr<IBaseFilter> filterPool;
  Host()->SetImageRetouchMgr(&retouchPool);
  Host()->SetInstanceMgr(&filterPool);
  EXPECT_EQ(m_agent->m_pImageRetouchMgr, &retouchPool);
  EXPECT_EQ(m_agent->m_pInstanceMgr, &filterPool);

  // Each forwarder's result is what the pool answers to the same call.
  IQoImageRetouch* retouchDirect = nullptr;
  IQoImageRetouch* retouchAgent = nullptr;
  // No particular result is fixed here: the agent's answer only has to agree with that of the pool
  // asked directly.
  EXPECT_EQ(Host()->GetImageRetouchFromQueue(&retouchAgent), retouchPool.GetImageRetouchFromQueue(&retouchDirect));
  EXPECT_EQ(retouchAgent, retouchDirect);
  EXPECT_EQ(Host()->RecycleImageRetouchToQueue(retouchAgent), retouchPool.RecycleImageRetouchToQueue(retouchDirect));
  IBaseFilter* filterDirect = nullptr;
  IBaseFilter* filterAgent = nullptr;
  EXPECT_EQ(Host()->GetInstanceFromQueue(&filterAgent), filterPool.GetInstanceFromQueue(&filterDirect));
  EXPECT_EQ(filterAgent, filterDirect);
  EXPECT_EQ(Host()->RecycleInstanceToQueue(filterAgent), filterPool.RecycleInstanceToQueue(filterDirect));
  // Rules out that the results above agreed merely because both sides answered S_FALSE, the value
  // that stands for a missing pool.
  EXPECT_NE(Host()->GetInstanceFromQueue(&filterAgent), S_FALSE);

  // Forgetting the pools brings S_FALSE back; the pools are the host's.
  Host()->SetImageRetouchMgr(nullptr);
  // Both pools are locals and end with the test body, before TearDown releases the agent, so the
  // agent no longer points to them by then.
  Host()->SetInstanceMgr(nullptr);
  EXPECT_EQ(Host()->GetImageRetouchFromQueue(&retouchAgent), S_FALSE);
  EXPECT_EQ(Host()->GetInstanceFromQueue(&filterAgent), S_FALSE);
}

TEST_F(SegmentSlots, DestroyingTheAgentOnlyForgetsThePools) {
  auto retouchPool = std::make_unique<ImageRetouchMgr>(true, false);
  auto filterPool = std::make_unique<InstanceMgr<IBaseFilter>>();
  Host()->SetImageRetouchMgr(retouchPool.get());
  Host()->SetInstanceMgr(filterPool.get());
  m_agent->Release();
  // Without this, TearDown would release the agent a second time.
  m_agent = nullptr;
  // Still the host's to use and to delete (asan reports a double free otherwise).
  EXPECT_TRUE(retouchPool->m_bTwoShared);
  IBaseFilter* filter = nullptr;
  (void)filterPool->GetInstanceFromQueue(&filter);
}

// ---- converter and dehaze option ----------------------------------------------------------------

TEST_F(SegmentSlots, ReleaseConverterThreadsEndsTheIdleWorkers) {
  // A conversion brings the converter's workers up; the release ends the idle ones.
  const uint32_t w = 256, h = 64;
  // Four samples per pixel: a source row takes 256 * 4 = 1,024 bytes, and a 16-bit destination row
  // 256 * 8 = 2,048 bytes.
  std::vector<uint8_t> src(w * h * 4, 128);
  std::vector<uint16_t> dst(w * h * 4);
  (void)m_agent->m_colorDepthConverter.To16Bit(src.data(), w, h, w * 4, 1, 0, dst.data(), w * 8);
  EXPECT_EQ(Host()->ReleaseConverterThreads(), S_OK);
  EXPECT_EQ(Host()->ReleaseConverterThreads(), S_OK);  // none left: still S_OK
  // Conversions still work afterwards: the workers come back when needed.
  std::fill(dst.begin(), dst.end(), 0);
  (void)m_agent->m_colorDepthConverter.To16Bit(src.data(), w, h, w * 4, 1, 0, dst.data(), w * 8);
  // The destination was zeroed after the first conversion, so a non-zero sample must come from the
  // one that ran after the release.
  EXPECT_NE(dst[0], 0);
}

TEST_F(SegmentSlots, DehazeOptionStartsAtFourAndIsStored) {
  EXPECT_EQ(m_agent->m_dehazeOption, 4u);
  // The option is kept without a range check: 0 and the largest 32-bit value are stored just like
  // 7.
  for (uint32_t v : {0u, 7u, 0xFFFFFFFFu}) {
    Host()->SetDehazeOption(v);
    EXPECT_EQ(m_agent->m_dehazeOption, v);
  }
}

}  // namespace
