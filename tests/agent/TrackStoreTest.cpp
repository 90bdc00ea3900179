// KEL::TrackResultHandler as an object: construction, the database reference,
// and the queue answering without a database.
#include <gtest/gtest.h>

#include <latch>
#include <thread>
#include <vector>

#include "AgentTestSupport.h"
#include "handlers/HandlerTestUtil.h"
#include "regional/TrackResultHandler.h"
#include "support/TrackingStubs.h"

using kel_test::LogCapture;
using KEL::TrackResultHandler;

namespace {

using kel_test::CountingDB;

// Drives the track result queue from outside and reads its effects through queue size, lookups and
// log lines. NewResult builds a heap result, Add hands it to the store, and the store frees it
// later, so tests delete nothing but the copies that lookups return. A sixth result pushes out the
// oldest, which is normally written to the database first. Most tests attach no database, so an
// attempted write shows up as E_FAIL plus an error line, while a result dropped without a write
// gives S_OK. The reference tests count AddRef and Release calls on a CountingDB instead.
CDBAccessThreadMgr* FakeThreadMgr() { return kel_test::InlineDBThreadMgr(); }

// The mask is attached only when runs is above zero; with runs = 0 the lookup test relies on scm
// staying null. The centre is fixed at 0.25, 0.75 so that copies can be checked.
TrackResultInfo* NewResult(uint32_t vid, uint32_t mask, int64_t time, uint32_t state = 0, uint32_t runs = 0) {
  auto* r = new TrackResultInfo;
  r->m_video_id = vid;
  r->m_mask_id = mask;
  r->m_time = time;
  r->center_x = 0.25f;
  r->center_y = 0.75f;
  r->m_state = state;
  if (runs > 0) {
    r->scm = new SimpleCompressMask;
    r->scm->nCount = runs;
    r->scm->pRuns = new float[runs * 3];
    // Three floats make up a run and element i holds i / 10, so two runs give 0.0 to 0.5. The
    // lookup test reads pRuns[5] == 0.5 to show that the last element was copied.
    for (uint32_t i = 0; i < runs * 3; ++i) r->scm->pRuns[i] = static_cast<float>(i) / 10.0f;
  }
  return r;
}

// Passes the address of the local parameter, so a null r still gives Add2Queue a valid outer
// pointer and queues a null entry. That differs from calling Add2Queue with nullptr, which returns
// E_POINTER.
HRESULT Add(TrackResultHandler& store, TrackResultInfo* r, uint32_t trackingId = 1) {
  return store.Add2Queue(trackingId, &r);
}

TEST(TrackStore, StartsUnconnectedAndEmpty) {
  TrackResultHandler store;
  EXPECT_EQ(store.m_CDBAccessThreadMgr, nullptr);
  EXPECT_EQ(store.m_pIQoTinyDB, nullptr);
  EXPECT_EQ(store.QueueSize(), 0u);
  EXPECT_FALSE(store.IsExistInQueue(1, 1, 0));
}

TEST(TrackStore, SetDBMgrRefusesANullManagerOrDatabase) {
  LogCapture log;
  CountingDB db;
  TrackResultHandler store;
  EXPECT_FALSE(store.SetDBMgr(nullptr, &db));
  EXPECT_FALSE(store.SetDBMgr(FakeThreadMgr(), nullptr));
  EXPECT_EQ(store.m_pIQoTinyDB, nullptr);
  EXPECT_EQ(store.m_CDBAccessThreadMgr, nullptr);
  // Both arguments have to be checked before AddRef: the first call supplies a valid database and
  // still must leave its count at zero.
  EXPECT_EQ(db.addRefs, 0);
  EXPECT_EQ(AgentTest::CountEndingWith(log.Lines(), "QoKelDspAgentImpl::SetDBMgr, Error. threadMgr or pIQoTinyDB is NULL"), 2u);
}

TEST(TrackStore, TheDatabaseIsHeldByOneReference) {
  // The database is declared outside the inner scope so that it outlives the store and the Release
  // made by the destructor can be counted afterwards.
  CountingDB db;
  {
    TrackResultHandler store;
    EXPECT_TRUE(store.SetDBMgr(FakeThreadMgr(), &db));
    EXPECT_EQ(db.addRefs, 1);
    EXPECT_EQ(store.m_pIQoTinyDB, &db);
    EXPECT_EQ(store.m_CDBAccessThreadMgr, FakeThreadMgr());
    // A refused call keeps what is held.
    EXPECT_FALSE(store.SetDBMgr(nullptr, nullptr));
    EXPECT_EQ(store.m_pIQoTinyDB, &db);
  }
  EXPECT_EQ(db.releases, 1);  // destruction drops it
  EXPECT_EQ(db.refs, 0);
}

TEST(TrackStore, ReplacingOrClosingTheDatabaseDropsItsReference) {
  LogCapture log;
  CountingDB first, second;
  TrackResultHandler store;
  ASSERT_TRUE(store.SetDBMgr(FakeThreadMgr(), &first));
  ASSERT_TRUE(store.SetDBMgr(FakeThreadMgr(), &second));
  EXPECT_EQ(first.refs, 0);
  EXPECT_EQ(second.refs, 1);
  // Setting the same database again must balance: one reference is added and one dropped, leaving
  // refs at 1 rather than 2 or 0.
  ASSERT_TRUE(store.SetDBMgr(FakeThreadMgr(), &second));  // the same database again
  EXPECT_EQ(second.refs, 1);
  store.CloseDB();
  EXPECT_EQ(second.refs, 0);
  EXPECT_EQ(store.m_pIQoTinyDB, nullptr);
  EXPECT_EQ(store.m_CDBAccessThreadMgr, nullptr);
  store.CloseDB();  // nothing held: nothing to drop
  // The two releases come from setting the database a second time and from the first CloseDB; the
  // second CloseDB adds none.
  EXPECT_EQ(second.releases, 2);
}

TEST(TrackStore, DatabaseOperationsFailWithoutADatabase) {
  LogCapture log;
  TrackResultHandler store;
  uint32_t id = 0;
  SimpleCompressMask mask;
  SimpleCompressMask* maskPtr = &mask;
  float center[2] = {};
  int64_t time = 0;
  // The out arguments from here on are valid pointers, so E_FAIL comes from the absent database
  // and not from argument checks.
  EXPECT_EQ(store.CopyMTMaskInfoDB(1, 2, 3), E_FAIL);
  EXPECT_EQ(store.GetMaxTrackingID(&id), E_FAIL);
  EXPECT_EQ(store.QueryMotionTrackingMaskInfoDB(1, 1, 2, &maskPtr, 0, &center), E_FAIL);
  EXPECT_EQ(store.DeleteMotionTrackingMaskInfoDBRange(1, 2, 0), E_FAIL);
  EXPECT_EQ(store.DeleteMotionTrackingMaskInfoDBInterval(1, 2, 0, 10), E_FAIL);
  EXPECT_EQ(store.GetTavikMask(1, 2, &maskPtr), E_FAIL);
  EXPECT_EQ(store.QueryLatestMotionTrackingMaskInfoDB(1, 2, 3, &maskPtr, &time, &center), E_FAIL);
  EXPECT_EQ(store.DeleteMotionTrackingMaskInfoDB(1, 2, 0), E_FAIL);
  // One line per operation is expected. The class prefix and the comma after the method name keep
  // similar names apart, such as the plain delete and its Range and Interval forms.
  for (const char* line : {
           "TrackResultHandler::CopyMTMaskInfoDB, Error. m_pIQoTinyDB or m_CDBAccessThreadMgr is NULL",
           "TrackResultHandler::GetMaxTrackingID, Error. m_pIQoTinyDB or m_CDBAccessThreadMgr is NULL",
           "TrackResultHandler::QueryMotionTrackingMaskInfoDB, Error. m_pIQoTinyDB or m_CDBAccessThreadMgr is NULL",
           "TrackResultHandler::DeleteMotionTrackingMaskInfoDBRange, Error. m_pIQoTinyDB or m_CDBAccessThreadMgr is "
           "NULL",
           "TrackResultHandler::DeleteMotionTrackingMaskInfoDBInterval, Error. m_pIQoTinyDB or m_CDBAccessThreadMgr "
           "is NULL",
           "KEL::TrackResultHandler::GetTavikMask Error. m_pIQoTinyDB or m_CDBAccessThreadMgr is NULL",
           "TrackResultHandler::QueryLatestMotionTrackingMaskInfoDB, Error. m_pIQoTinyDB or m_CDBAccessThreadMgr "
           "is NULL",
           "TrackResultHandler::DeleteMotionTrackingMaskInfoDB, Error. m_pIQoTinyDB or m_CDBAccessThreadMgr is NULL",
       })
    EXPECT_EQ(AgentTest::CountEndingWith(log.Lines(), line), 1u) << line;
}

TEST(TrackStore, FiveResultsWaitAndTheSixthWritesTheOldest) {
  LogCapture log;
  TrackResultHandler store;
  for (int64_t t = 0; t < 5; ++t) EXPECT_EQ(Add(store, NewResult(1, 2, t * 10)), S_OK);
  EXPECT_EQ(store.QueueSize(), 5u);
  EXPECT_EQ(AgentTest::CountEndingWith(log.Lines(), "TrackResultHandler::IsTrackingMaskInfoExist, Error. m_pIQoTinyDB or m_CDBAccessThreadMgr "
                      "is NULL"),
            0u);
  // Without a database the oldest result is lost with the failed write.
  EXPECT_EQ(Add(store, NewResult(1, 2, 50)), E_FAIL);
  // The new result is kept although the call failed: time 0 leaves, 50 enters, and the queue holds
  // 10 to 50. E_FAIL therefore reports the write of the old result, not a refusal of the new one.
  EXPECT_EQ(store.QueueSize(), 5u);
  EXPECT_FALSE(store.IsExistInQueue(1, 2, 0));
  EXPECT_TRUE(store.IsExistInQueue(1, 2, 10));
  EXPECT_TRUE(store.IsExistInQueue(1, 2, 50));
  EXPECT_EQ(AgentTest::CountEndingWith(log.Lines(), "TrackResultHandler::IsTrackingMaskInfoExist, Error. m_pIQoTinyDB or m_CDBAccessThreadMgr "
                      "is NULL"),
            1u);
  // The existence query and the insert each log one failure for the same evicted result, so a
  // failure in one does not keep the other from being tried.
  EXPECT_EQ(AgentTest::CountEndingWith(log.Lines(), "[TrackResultHandler] AddMotionTrackingMaskInfo2DB, Error. m_pIQoTinyDB or "
                      "m_CDBAccessThreadMgr is NULL"),
            1u);
}

TEST(TrackStore, SkippedAndNullResultsAreTrimmedWithoutAWrite) {
  LogCapture log;
  TrackResultHandler store;
  // The first five entries fill the queue in the order state-2, null, state-3, 30, 40. The three
  // adds after them each push out one of the first three, and S_OK shows that no write was tried
  // for them.
  EXPECT_EQ(Add(store, NewResult(1, 2, 0, TRACK_RESULT_STATE_SKIP2)), S_OK);
  EXPECT_EQ(Add(store, nullptr), S_OK);  // queued; lookups pass over it
  EXPECT_EQ(Add(store, NewResult(1, 2, 20, TRACK_RESULT_STATE_SKIP3)), S_OK);
  EXPECT_EQ(Add(store, NewResult(1, 2, 30)), S_OK);
  EXPECT_EQ(Add(store, NewResult(1, 2, 40)), S_OK);
  EXPECT_EQ(Add(store, NewResult(1, 2, 50)), S_OK);  // trims the state-2 result
  EXPECT_EQ(Add(store, NewResult(1, 2, 60)), S_OK);  // trims the null one
  EXPECT_EQ(Add(store, NewResult(1, 2, 70)), S_OK);  // trims the state-3 result
  EXPECT_EQ(store.QueueSize(), 5u);
  EXPECT_EQ(AgentTest::CountEndingWith(log.Lines(), "[TrackResultHandler] AddMotionTrackingMaskInfo2DB, Error. m_pIQoTinyDB or "
                      "m_CDBAccessThreadMgr is NULL"),
            0u);
  EXPECT_EQ(store.Add2Queue(1, nullptr), E_POINTER);
}

// A result handed in twice is queued once, so draining the queue deletes it once (asan).
TEST(TrackStore, AResultQueuedTwiceIsRefused) {
  TrackResultHandler store;
  TrackResultInfo* r = NewResult(1, 2, 10, 0, 2);
  ASSERT_EQ(Add(store, r), S_OK);
  // The refusal goes by the pointer, not by the key: two separate results with equal ids and time
  // are both accepted in the lookup test below.
  EXPECT_EQ(Add(store, r), E_INVALIDARG);
  EXPECT_EQ(store.QueueSize(), 1u);
  // Six adds follow: 20 to 50 fill the queue to five, 60 pushes out r, and 70 pushes out 20. A
  // second entry for r would be freed again here or when the store is destroyed.
  for (int64_t t = 20; t < 80; t += 10) (void)Add(store, NewResult(1, 2, t));  // drains r (no database: E_FAIL)
}

TEST(TrackStore, LookupsCopyTheOldestMatchAndReturnTheNewestStoredOne) {
  TrackResultHandler store;
  ASSERT_EQ(Add(store, NewResult(1, 2, 100, 0, 2)), S_OK);
  ASSERT_EQ(Add(store, NewResult(1, 2, 100, 0, 1)), S_OK);  // same key, newer
  ASSERT_EQ(Add(store, NewResult(1, 2, 50, 0, 0)), S_OK);   // newest stored result, earlier time
  ASSERT_EQ(Add(store, NewResult(1, 2, 900, TRACK_RESULT_STATE_SKIP2, 3)), S_OK);
  ASSERT_EQ(Add(store, NewResult(1, 3, 100)), S_OK);

  TrackResultInfo* copy = nullptr;
  ASSERT_EQ(store.GetTrackResultInfoFromQueue(1, 2, 100, &copy), S_OK);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->m_time, 100);
  EXPECT_EQ(copy->center_x, 0.25f);
  ASSERT_NE(copy->scm, nullptr);
  EXPECT_EQ(copy->scm->nCount, 2u);  // the older of the two
  EXPECT_EQ(copy->scm->pRuns[5], 0.5f);
  delete copy;  // the copy is the caller's, runs and all
  // The 0x1 pointer is a marker that is compared but not dereferenced; finding it unchanged proves
  // that a failed lookup leaves the output alone.
  TrackResultInfo* untouched = reinterpret_cast<TrackResultInfo*>(0x1);
  EXPECT_EQ(store.GetTrackResultInfoFromQueue(1, 2, 101, &untouched), E_FAIL);
  EXPECT_EQ(untouched, reinterpret_cast<TrackResultInfo*>(0x1));
  ASSERT_EQ(store.GetTrackResultInfoFromQueue(1, 2, 50, &copy), S_OK);
  EXPECT_EQ(copy->scm, nullptr);  // no mask, no mask in the copy
  delete copy;

  SimpleCompressMask* mask = reinterpret_cast<SimpleCompressMask*>(0x1);
  int64_t time = -1;
  float center[2] = {};
  // Newest means last in queue order, not largest time, so 50 wins over the two results at 100.
  // The entry for mask 3 is later still but has another key. The mask starts as 0x1, so null below
  // proves it was written.
  ASSERT_EQ(store.GetLatestTrackResultInfoFromQueue(1, 2, 0, &mask, &time, &center), S_OK);
  EXPECT_EQ(time, 50);  // the state-2 result at 900 is passed over
  EXPECT_EQ(mask, nullptr);
  EXPECT_EQ(center[1], 0.75f);
  EXPECT_EQ(store.GetLatestTrackResultInfoFromQueue(4, 2, 0, &mask, &time, &center), E_FAIL);
}

TEST(TrackStore, FlushRemovesTheLeadingRunOfOneMaskUpToTheTime) {
  TrackResultHandler store;
  ASSERT_EQ(Add(store, NewResult(1, 2, 10, 0, 1)), S_OK);
  ASSERT_EQ(Add(store, NewResult(1, 2, 20)), S_OK);
  ASSERT_EQ(Add(store, NewResult(1, 2, 30)), S_OK);
  ASSERT_EQ(Add(store, NewResult(1, 3, 15)), S_OK);
  ASSERT_EQ(Add(store, NewResult(1, 2, 5)), S_OK);  // behind the stop: not looked at
  // An earlier time, or another mask at the head, flushes nothing.
  EXPECT_EQ(store.FlushQueue2DBUntilPos(1, 1, 2, 9), S_OK);
  // Mask 3 has a queued result at time 15, but mask 2 is at the head, so the scan ends before
  // reaching it.
  EXPECT_EQ(store.FlushQueue2DBUntilPos(1, 1, 3, 100), S_OK);
  EXPECT_EQ(store.QueueSize(), 5u);
  // Without a database the writes fail and the results go anyway.
  EXPECT_EQ(store.FlushQueue2DBUntilPos(1, 1, 2, 20), E_FAIL);
  // Times 10 and 20 go and the scan stops at 30. The result at time 5 stays although it is under
  // the limit, because it sits behind that stop.
  EXPECT_EQ(store.QueueSize(), 3u);
  EXPECT_FALSE(store.IsExistInQueue(1, 2, 20));
  EXPECT_TRUE(store.IsExistInQueue(1, 2, 30));
  EXPECT_TRUE(store.IsExistInQueue(1, 2, 5));
  store.ClearQueue();
  EXPECT_EQ(store.QueueSize(), 0u);
}

class TrackStoreMT : public ::testing::Test {};

TEST_F(TrackStoreMT, ConcurrentResultsKeepTheQueueBounded) {
  TrackResultHandler store;
  constexpr int kThreads = 4;
  constexpr int kPerThread = 50;
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    // The index is captured by value because the loop changes it while threads are running; the
    // store and the latch are shared by reference.
    threads.emplace_back([&, i] {
      // Holds the threads until all four have arrived, so that their adds and lookups overlap.
      start.arrive_and_wait();
      for (int n = 0; n < kPerThread; ++n) {
        (void)Add(store, NewResult(static_cast<uint32_t>(i), 1, n, TRACK_RESULT_STATE_SKIP2, 1));
        (void)store.IsExistInQueue(static_cast<uint32_t>(i), 1, n);
        TrackResultInfo* copy = nullptr;
        // Other threads may push the result out between the add and this lookup, so a miss is
        // accepted. A copy that is returned belongs to this thread and must be deleted.
        if (store.GetTrackResultInfoFromQueue(static_cast<uint32_t>(i), 1, n, &copy) == S_OK) delete copy;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  // The 200 adds far exceed the limit, and skipped results leave without a write, so exactly five
  // remain whatever the interleaving.
  EXPECT_EQ(store.QueueSize(), 5u);
}

}  // namespace
