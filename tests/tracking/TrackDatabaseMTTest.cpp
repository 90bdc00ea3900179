// The tracking store from several threads on the real database: the lock held
// across a task, saved selections read while the database is closed and set
// again, and queue calls with flushes from eight threads.
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "TrackingTestHost.h"

namespace {

using TrackingTest::NewResult;
using TrackingTest::TrackingFixture;

class TrackDatabaseMT : public TrackingFixture {};

TEST_F(TrackDatabaseMT, ATaskHeldAtTheGateHoldsOffEveryOtherTrackingCall) {
  m_host.Mgr().CloseGate();
  int maxDone = 0;
  std::thread query([&] {
    uint32_t id = 0;
    EXPECT_EQ(Store().GetMaxTrackingID(&id), S_OK);
    maxDone = 1;
  });
  ASSERT_TRUE(m_host.Mgr().WaitUntilHeld());
  // The waiting caller holds the store's lock.
  std::atomic<bool> tried{false}, entered{true};
  std::thread probe([&] {
    entered = TryEnterCriticalSection(&Store().m_cs) != FALSE;
    if (entered) LeaveCriticalSection(&Store().m_cs);
    tried = true;
  });
  probe.join();
  EXPECT_TRUE(tried);
  EXPECT_FALSE(entered);

  // The lookup needs the store's lock, so it gets through only once the held
  // task's body has run (counted before its caller is woken).
  std::latch started(1);
  size_t bodiesSeenByLookup = 0;
  std::thread lookup([&] {
    started.count_down();
    (void)Store().IsExistInQueue(1, 2, 0);
    bodiesSeenByLookup = m_host.Mgr().BodiesRun();
  });
  started.wait();
  m_host.Mgr().OpenGate();
  query.join();
  lookup.join();
  EXPECT_EQ(maxDone, 1);
  EXPECT_EQ(bodiesSeenByLookup, 1u);
}

TEST_F(TrackDatabaseMT, SavedSelectionsAgainstClosingAndSettingTheDatabase) {
  ASSERT_EQ(m_host.DB().AddTavikMask(1, 5, u"2,0.5,0.25,0.125,0,1,1,"), S_OK);
  std::latch start(2);
  std::atomic<int> found{0};
  std::thread reader([&] {
    start.arrive_and_wait();
    for (int i = 0; i < 200; ++i) {
      SimpleCompressMask* mask = nullptr;
      const HRESULT hr = Store().GetTavikMask(1, 5, &mask);
      std::unique_ptr<SimpleCompressMask> own(mask);
      if (hr == S_OK) {
        ASSERT_NE(mask, nullptr);
        EXPECT_EQ(mask->nCount, 2u);
        ++found;
      } else {
        EXPECT_EQ(hr, E_FAIL);
        EXPECT_EQ(mask, nullptr);
      }
    }
  });
  std::thread owner([&] {
    start.arrive_and_wait();
    for (int i = 0; i < 50; ++i) {
      Store().CloseDB();
      ASSERT_TRUE(m_host.DB().Reopen());
      ASSERT_TRUE(m_host.Connect());
    }
  });
  reader.join();
  owner.join();
  EXPECT_EQ(m_host.DB().RefCount(), 1u);
  SimpleCompressMask* mask = nullptr;
  EXPECT_EQ(Store().GetTavikMask(1, 5, &mask), S_OK);  // connected at the end
  delete mask;
}

TEST_F(TrackDatabaseMT, EightThreadsOfQueueCallsAndFlushesLoseNoResult) {
  constexpr int kThreads = 8;
  constexpr int kResults = 20;
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      const uint32_t mask = static_cast<uint32_t>(i + 1);
      start.arrive_and_wait();
      for (int j = 0; j < kResults; ++j) {
        TrackResultInfo* r = NewResult(1, mask, j * 1000);
        const HRESULT hr = Store().Add2Queue(mask, &r);
        EXPECT_EQ(hr, S_OK);
        if (j % 5 == 4) {
          EXPECT_EQ(Store().FlushQueue2DBUntilPos(mask, 1, mask, j * 1000), S_OK);
        }
        EXPECT_LE(Store().QueueSize(), 5u);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  const TrackingTest::Rows rows = m_host.Read("SELECT MaskID, KeyFramePos FROM TrackResult");
  std::set<std::pair<std::string, std::string>> distinct;
  for (const auto& row : rows) distinct.emplace(row[0], row[1]);
  EXPECT_EQ(distinct.size(), rows.size());  // no result written twice
  EXPECT_EQ(rows.size() + Store().QueueSize(), static_cast<size_t>(kThreads * kResults));
}

}  // namespace
