// The agent's tracking slots (48-58, 84, 85) through its interface, against
// the test host's SQLite database and database thread.
#include <gtest/gtest.h>

#include "TrackingTestHost.h"
#include "agent/QoKelDspAgentImpl.h"

namespace {

using TrackingTest::NewMask;
using TrackingTest::NewResult;
using TrackingTest::Rows;

// Both pointers name the same agent: m_agent makes the interface calls and m_impl gives a look at
// m_trackResults. There is one reference to give back, so a test that releases the agent itself
// must set m_agent to null, or TearDown releases it a second time.
class AgentTrackingDB : public ::testing::Test {
 protected:
  void SetUp() override {
    m_impl = KEL::QoKelDspAgentImpl::Create("tracking", nullptr, nullptr, true);
    ASSERT_NE(m_impl, nullptr);
    m_agent = m_impl;
  }
  void TearDown() override {
    // The release has to come before the count is read, because the agent holds its database
    // reference until then.
    if (m_agent != nullptr) m_agent->Release();
    EXPECT_EQ(m_host.DB().RefCount(), 0u);  // the agent dropped its reference
    EXPECT_EQ(m_host.Refused(), std::vector<std::string>{});
  }

  kel_test::LogCapture m_log;
  TrackingTest::TrackingHost m_host;
  KEL::QoKelDspAgentImpl* m_impl = nullptr;
  KEL::IQoKelDspAgent* m_agent = nullptr;
};

TEST_F(AgentTrackingDB, TheSlotsReachTheDatabase) {
  KEL::IQoKelDspAgent* a = m_agent;
  // A null manager is refused even with a valid database, and the refused call takes no reference:
  // the count is 1 after the second call, not 2.
  EXPECT_FALSE(a->SetDBMgr(nullptr, &m_host.DB()));
  ASSERT_TRUE(a->SetDBMgr(&m_host.Mgr(), &m_host.DB()));
  EXPECT_EQ(m_host.DB().RefCount(), 1u);

  // 48, 49, 50, 56: six results, the first written under tracking id 3.
  for (int64_t t = 0; t < 6; ++t) {
    // Times run from 0 to 2,000,000 in steps of 400,000.
    TrackResultInfo* r = NewResult(1, 2, t * 400000);
    EXPECT_EQ(a->Add2Queue(3, &r), S_OK);
  }
  // The result at time 0 went straight to the database, so the queue starts at 400,000.
  EXPECT_FALSE(a->IsExistInQueue(1, 2, 0));
  EXPECT_TRUE(a->IsExistInQueue(1, 2, 400000));
  TrackResultInfo* copy = nullptr;
  EXPECT_EQ(a->GetTrackResultInfoFromQueue(1, 2, 400000, &copy), S_OK);
  // The result handed out is a separate object that the caller has to delete.
  delete copy;
  SimpleCompressMask* latest = nullptr;
  int64_t latestTime = 0;
  float centre[2] = {};
  EXPECT_EQ(a->GetLatestTrackResultInfoFromQueue(1, 2, 0, &latest, &latestTime, &centre), S_OK);
  EXPECT_EQ(latestTime, 2000000);

  // 52: the rest of the run.
  EXPECT_EQ(a->FlushQueue2DBUntilPos(3, 1, 2, 2000000), S_OK);
  // id_local gives the order of writing: the row of time 0 from the first Add2Queue, then the five
  // flushed ones in queue order. The flush position is inclusive, so 2,000,000 is written too.
  EXPECT_EQ(m_host.Read("SELECT TrackingID, KeyFramePos FROM TrackResult ORDER BY id_local"),
            (Rows{{"3", "0"}, {"3", "400000"}, {"3", "800000"}, {"3", "1200000"}, {"3", "1600000"}, {"3", "2000000"}}));

  // 54, 55.
  uint32_t id = 0;
  EXPECT_EQ(a->GetMaxTrackingID(&id), S_OK);
  EXPECT_EQ(id, 3u);
  std::unique_ptr<SimpleCompressMask> mask(NewMask({}));
  SimpleCompressMask* out = mask.get();
  // 1,000,000 lies between the rows at 800,000 and 1,200,000, so no exact time is needed. The
  // caller's own mask is filled in place.
  EXPECT_EQ(a->QueryMotionTrackingMaskInfoDB(3, 1, 2, &out, 1000000, &centre), S_OK);
  ASSERT_EQ(mask->nCount, 1u);
  EXPECT_EQ(mask->pRuns[2], 0.3f);

  // 51, 57, 58.
  EXPECT_EQ(a->CopyMTMaskInfoDB(1, 2, 8), S_OK);
  // The six copies get tracking id 4, one above the highest id read before.
  EXPECT_EQ(m_host.Read("SELECT COUNT(*) FROM TrackResult WHERE MaskID = 8 AND TrackingID = 4"), (Rows{{"6"}}));
  // The range call removes what lies after 1,200,000 and keeps that row; the interval call removes
  // both of its ends. Of six rows, 0 and 1,200,000 remain.
  EXPECT_EQ(a->DeleteMotionTrackingMaskInfoDBRange(1, 8, 1200000), S_OK);
  EXPECT_EQ(a->DeleteMotionTrackingMaskInfoDBInterval(1, 8, 400000, 800000), S_OK);
  EXPECT_EQ(m_host.Read("SELECT KeyFramePos FROM TrackResult WHERE MaskID = 8 ORDER BY id_local"),
            (Rows{{"0"}, {"1200000"}}));

  // 53, 85.
  TrackResultInfo* r = NewResult(1, 2, 0);
  EXPECT_EQ(a->Add2Queue(3, &r), S_OK);
  a->ClearQueue();
  EXPECT_EQ(m_impl->m_trackResults.QueueSize(), 0u);
  a->CloseDB();
  EXPECT_EQ(m_host.DB().RefCount(), 0u);
  EXPECT_FALSE(m_host.DB().IsOpen());
  // Once closed, a query fails with E_FAIL.
  EXPECT_EQ(a->GetMaxTrackingID(&id), E_FAIL);
}

// CloseDB closes the database, whereas a last release gives back the reference only: the database
// stays open and nothing is pushed to the manager's thread.
TEST_F(AgentTrackingDB, TheLastReleaseDropsTheDatabaseWithoutTheCloseTask) {
  ASSERT_TRUE(m_agent->SetDBMgr(&m_host.Mgr(), &m_host.DB()));
  m_agent->Release();
  m_agent = nullptr;
  EXPECT_EQ(m_host.DB().RefCount(), 0u);
  EXPECT_TRUE(m_host.DB().IsOpen());
  EXPECT_EQ(m_host.Mgr().Pushed().size(), 0u);
}

}  // namespace
