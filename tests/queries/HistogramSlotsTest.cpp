// Slots 94-97: the queued histogram records handed out one per pop, the last
// one again once the queue is empty, and the three fixed records; the lock
// shared with the frame call that stores them.
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>
#include <vector>

#include "QueryTestSupport.h"

using QueryTest::FilledRecord;
using QueryTest::IsEmptyRecord;
using QueryTest::SameBytes;

namespace {

class HistogramSlots : public QueryTest::AgentQueryFixture {
 protected:
  void Queue(uint8_t value) { m_agent->m_fnQueueHistogram(std::make_unique<HistogramRecord>(FilledRecord(value))); }
  HistogramRecord Pop() {
    HistogramRecord out = FilledRecord(0xEE);
    EXPECT_EQ(Host()->PopHistogram(&out), S_OK);
    return out;
  }
};

TEST_F(HistogramSlots, AFreshAgentHandsOutEmptyRecords) {
  EXPECT_TRUE(IsEmptyRecord(Pop()));
  EXPECT_TRUE(IsEmptyRecord(Pop()));
  EXPECT_TRUE(IsEmptyRecord(Host()->GetHistogram()));
  EXPECT_TRUE(IsEmptyRecord(Host()->GetLevelHistogram()));
  EXPECT_TRUE(IsEmptyRecord(Host()->GetLevelRGBHistogram()));
  EXPECT_EQ(Host()->PopHistogram(nullptr), S_OK);
}

TEST_F(HistogramSlots, QueuedRecordsComeOutInOrderAndTheLastStays) {
  Queue(0xA1);
  Queue(0xB2);
  EXPECT_TRUE(SameBytes(Pop(), FilledRecord(0xA1)));
  EXPECT_TRUE(SameBytes(Pop(), FilledRecord(0xB2)));
  EXPECT_TRUE(SameBytes(Pop(), FilledRecord(0xB2)));
  EXPECT_TRUE(SameBytes(Pop(), FilledRecord(0xB2)));
  Queue(0xC3);
  EXPECT_TRUE(SameBytes(Pop(), FilledRecord(0xC3)));
  EXPECT_TRUE(m_agent->m_histogramQueue.empty());
}

TEST_F(HistogramSlots, APopWithoutOutputStillTakesTheFrontRecord) {
  Queue(0xA1);
  Queue(0xB2);
  EXPECT_EQ(Host()->PopHistogram(nullptr), S_OK);
  EXPECT_TRUE(SameBytes(Pop(), FilledRecord(0xB2)));
}

TEST_F(HistogramSlots, EachFixedRecordKeepsWhatWasStoredForIt) {
  struct Case {
    HistogramTarget target;
    uint8_t value;
  };
  const Case cases[] = {
      {HistogramTarget::Histogram, 0x11},
      {HistogramTarget::LevelHistogram, 0x22},
      {HistogramTarget::LevelRGBHistogram, 0x33},
  };
  for (const Case& c : cases) m_agent->m_fnStoreHistogram(c.target, FilledRecord(c.value));
  EXPECT_TRUE(SameBytes(Host()->GetHistogram(), FilledRecord(0x11)));
  EXPECT_TRUE(SameBytes(Host()->GetLevelHistogram(), FilledRecord(0x22)));
  EXPECT_TRUE(SameBytes(Host()->GetLevelRGBHistogram(), FilledRecord(0x33)));
  // A queued target has no fixed record: nothing changes, nothing is queued.
  m_agent->m_fnStoreHistogram(HistogramTarget::NewQueuedRecord, FilledRecord(0x44));
  EXPECT_TRUE(m_agent->m_histogramQueue.empty());
  EXPECT_TRUE(SameBytes(Host()->GetHistogram(), FilledRecord(0x11)));
  // Only the level record changes when only it is stored again.
  m_agent->m_fnStoreHistogram(HistogramTarget::LevelHistogram, FilledRecord(0x55));
  EXPECT_TRUE(SameBytes(Host()->GetLevelHistogram(), FilledRecord(0x55)));
  EXPECT_TRUE(SameBytes(Host()->GetHistogram(), FilledRecord(0x11)));
  // The queue is apart from the fixed records.
  EXPECT_TRUE(IsEmptyRecord(Pop()));
}

TEST_F(HistogramSlots, RecordsStillQueuedAtTheEndAreFreed) {
  // Leak checking (asan) reports them otherwise.
  for (uint8_t v = 1; v <= 5; ++v) Queue(v);
  (void)Pop();
  m_agent->m_fnQueueHistogram(nullptr);  // nothing is queued
  EXPECT_EQ(m_agent->m_histogramQueue.size(), 4u);
}

// ---- the lock shared with the frame call -------------------------------------------------------

class HistogramSlotsMT : public HistogramSlots {};

// One thread stores records as frames do while another pops and reads them:
// every record handed out is whole (all its bytes from one store), and the
// queued ones come out in the order they went in.
TEST_F(HistogramSlotsMT, PopsInterleavedWithStoresSeeWholeRecordsInOrder) {
  constexpr int kFrames = 250;  // record values 1..250
  std::latch start(2);
  std::atomic<bool> done{false};
  std::thread frames([&] {
    start.arrive_and_wait();
    for (int i = 1; i <= kFrames; ++i) {
      const auto v = static_cast<uint8_t>(i);
      m_agent->m_fnQueueHistogram(std::make_unique<HistogramRecord>(FilledRecord(v)));
      m_agent->m_fnStoreHistogram(HistogramTarget::Histogram, FilledRecord(v));
      m_agent->m_fnStoreHistogram(HistogramTarget::LevelHistogram, FilledRecord(v));
      m_agent->m_fnStoreHistogram(HistogramTarget::LevelRGBHistogram, FilledRecord(v));
    }
    done = true;
  });
  auto whole = [](const HistogramRecord& r) {
    const auto* b = reinterpret_cast<const uint8_t*>(&r);
    for (size_t i = 1; i < sizeof r; ++i)
      if (b[i] != b[0]) return IsEmptyRecord(r);
    return true;
  };
  start.arrive_and_wait();
  int popped = 0;
  int last = 0;
  while (popped < kFrames) {
    const bool allStored = done;  // read before the pop: every store happened before it
    HistogramRecord r;
    ASSERT_EQ(Host()->PopHistogram(&r), S_OK);
    ASSERT_TRUE(whole(r));
    ASSERT_TRUE(whole(Host()->GetHistogram()));
    ASSERT_TRUE(whole(Host()->GetLevelHistogram()));
    ASSERT_TRUE(whole(Host()->GetLevelRGBHistogram()));
    const int v = IsEmptyRecord(r) ? 0 : r.table[0][0];
    if (v != last) {
      ASSERT_EQ(v, last + 1) << "records out of order";
      last = v;
      ++popped;
    } else {
      ASSERT_FALSE(allStored) << "a record was lost after " << popped << " of " << kFrames;
    }
  }
  frames.join();
}

}  // namespace
