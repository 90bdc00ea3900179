// Slots 48-58, 84, 85 (forwarders to the tracking store) and 62, 63, 72-83,
// 86-93 (values, flags and the two run-length mask records kept for the host).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "QueryTestSupport.h"
#include "engines/OrvelMgr.h"
#include "regional/TrackResultHandler.h"
#include "support/TrackingStubs.h"

namespace {

// Gives the tests in this file their own suite name over the shared fixture. The tests call
// through Host(), the interface the host sees, and look at the results in m_agent, the object
// behind it, so both sides of a slot can be compared.
class TrackingSlots : public QueryTest::AgentQueryFixture {};

// ---- host values and flags ------------------------------------------------------------------

TEST_F(TrackingSlots, ValuesStartAtTheirDefaultsAndKeepWhatIsSet) {
  KEL::IQoKelDspAgent* h = Host();
  struct Case {
    const char* name;
    int64_t initial;
    std::function<void(int64_t)> set;
    std::function<int64_t()> get;
    std::vector<int64_t> values;
  };
  // Every value travels as int64_t so that one loop can serve 8, 32 and 64 bit slots. The wide
  // values have a purpose: 0xFFFFFFFF must come back as 4294967295, which a signed 32 bit getter
  // would turn into -1, and 200 or 255 must come back from a flag as it is, not reduced to 1.
  // TrackingValue4 is first set to 0, its default, and must still answer 1.
  const std::vector<Case> cases = {
      {"TrackingValue1", -2147483648LL, [&](int64_t v) { h->SetTrackingValue1(v); },
       [&] { return h->GetTrackingValue1(); }, {0, INT64_MIN, INT64_MAX, -1}},
      {"TrackingValue2", 0, [&](int64_t v) { h->SetTrackingValue2(static_cast<uint32_t>(v)); },
       [&] { return static_cast<int64_t>(h->GetTrackingValue2()); }, {1, 0xFFFFFFFF}},
      {"TrackingFlag1", 1, [&](int64_t v) { h->SetTrackingFlag1(static_cast<uint8_t>(v)); },
       [&] { return static_cast<int64_t>(h->GetTrackingFlag1()); }, {0, 255}},
      {"TrackingValue3", -1, [&](int64_t v) { h->SetTrackingValue3(v); }, [&] { return h->GetTrackingValue3(); },
       {0, INT64_MAX}},
      {"TrackingFlag2", 0, [&](int64_t v) { h->SetTrackingFlag2(static_cast<uint8_t>(v)); },
       [&] { return static_cast<int64_t>(h->GetTrackingFlag2()); }, {1, 200}},
      {"TrackingValue4", 0, [&](int64_t v) { EXPECT_EQ(h->SetTrackingValue4(static_cast<uint32_t>(v)), 1u); },
       [&] { return static_cast<int64_t>(h->GetTrackingValue4()); }, {0, 5, 0xFFFFFFFF}},
      {"TrackingValue5", INT64_MAX, [&](int64_t v) { h->SetTrackingValue5(v); }, [&] { return h->GetTrackingValue5(); },
       {0, INT64_MIN}},
      {"UserFlag2", 0, [&](int64_t v) { h->SetUserFlag2(static_cast<uint8_t>(v)); },
       [&] { return static_cast<int64_t>(h->GetUserFlag2()); }, {1, 0xFF}},
      {"MaskOverlay", 0, [&](int64_t v) { h->SetMaskOverlay(static_cast<uint8_t>(v)); },
       [&] { return static_cast<int64_t>(h->GetMaskOverlay()); }, {1, 0}},
  };
  // All cases share one agent, and each default is read only when its turn comes. A setter that
  // also wrote to a slot further down the table would therefore show up as a wrong initial value
  // there.
  for (const Case& c : cases) {
    EXPECT_EQ(c.get(), c.initial) << c.name;
    for (int64_t v : c.values) {
      c.set(v);
      EXPECT_EQ(c.get(), v) << c.name;
    }
  }
  EXPECT_EQ(h->GetApplyEffectTracking(), 0);  // no settings key
}

TEST_F(TrackingSlots, OrvelModelFolderIsACopyOfTheManagersFolder) {
  EXPECT_TRUE(Host()->GetOrvelModelFolder().empty());  // not read from the registry yet
  const std::u16string folder = u"C:\\Models\\A rather long folder name";
  m_agent->m_pOrvelMgr->m_strModelFolder = folder;
  HostWString copy = Host()->GetOrvelModelFolder();
  EXPECT_EQ(copy.view(), folder);
  // Equal text at a different address shows that the host does not get the manager's own buffer.
  EXPECT_NE(copy.data(), m_agent->m_pOrvelMgr->m_strModelFolder.data());
}

// ---- the two run-length mask records --------------------------------------------------------

SimpleCompressMask* NewMask(uint32_t runs, float first) {
  auto* m = new SimpleCompressMask;
  m->nCount = runs;
  // A run takes three floats, and the values count up from first: NewMask(2, 1.0f) holds 1 to 6,
  // which Sum adds up to 21, and NewMask(1, 10.0f) holds 10, 11 and 12, which give 33.
  m->pRuns = new float[runs * 3];
  for (uint32_t i = 0; i < runs * 3; ++i) m->pRuns[i] = first + static_cast<float>(i);
  return m;
}

// Reads every run (asan reports a record that was freed while still held).
float Sum(const SimpleCompressMask* m) {
  float s = 0;
  // The null check sits in the loop condition, so a null record adds up to 0 and is not read.
  for (uint32_t i = 0; m != nullptr && i < m->nCount * 3; ++i) s += m->pRuns[i];
  return s;
}

// The three outputs of one GetMaskRecords call. Nothing here is owned: the records stay with the
// agent, and size points at the agent's own two numbers, so a later Set can free what an earlier
// Held still points to.
struct Held {
  SimpleCompressMask* first;
  SimpleCompressMask* second;
  uint32_t* size;
};

class MaskRecords : public TrackingSlots {
 protected:
  // The slot takes the address of each pointer, and these are the addresses of this method's own
  // parameters, so the test's variables keep their values whatever the call does. The size array
  // ends with this call too, which means the agent has to copy the two numbers.
  void Set(SimpleCompressMask* a, SimpleCompressMask* b, uint32_t w, uint32_t hgt) {
    uint32_t size[2] = {w, hgt};
    Host()->SetMaskRecords(&a, &b, &size);
  }
  Held Get() {
    // Starting from null lets a test tell an output that was not written from one that was.
    Held held{nullptr, nullptr, nullptr};
    Host()->GetMaskRecords(&held.first, &held.second, &held.size);
    return held;
  }
};

TEST_F(MaskRecords, TheAgentHoldsTheRecordsAndTheSize) {
  Held empty = Get();
  EXPECT_EQ(empty.first, nullptr);
  EXPECT_EQ(empty.second, nullptr);
  // A fatal check, because the next lines read through this pointer. It also fixes that the size
  // is handed out by address and not as a copy.
  ASSERT_EQ(empty.size, m_agent->m_maskRecordSize);
  EXPECT_EQ(empty.size[0], 0u);
  EXPECT_EQ(empty.size[1], 0u);

  SimpleCompressMask* a = NewMask(2, 1.0f);
  SimpleCompressMask* b = NewMask(1, 10.0f);
  Set(a, b, 1920, 1080);
  Held held = Get();
  EXPECT_EQ(held.first, a);
  EXPECT_EQ(held.second, b);
  EXPECT_EQ(held.size[0], 1920u);
  EXPECT_EQ(held.size[1], 1080u);
  // The agent frees them at its end (leak checking reports them otherwise).
}

TEST_F(MaskRecords, ReplacingTheRecordsFreesTheOldOnesOnly) {
  SimpleCompressMask* a = NewMask(2, 1.0f);
  SimpleCompressMask* b = NewMask(1, 10.0f);
  SimpleCompressMask* c = NewMask(3, 100.0f);
  SimpleCompressMask* d = NewMask(1, 1000.0f);
  Set(a, b, 1, 2);
  Set(c, d, 3, 4);  // a and b are freed
  Held held = Get();
  EXPECT_EQ(held.first, c);
  EXPECT_EQ(held.second, d);
  // The reads matter more than the sum: they touch every float of c and d, so a record that the
  // second Set freed by mistake is reported here.
  EXPECT_EQ(Sum(held.first) + Sum(held.second), Sum(c) + Sum(d));
  // Two null records are equal pointers but do not count as the same record passed twice. They are
  // a valid way to empty both places.
  Set(nullptr, nullptr, 0, 0);  // c and d are freed
  held = Get();
  EXPECT_EQ(held.first, nullptr);
  EXPECT_EQ(held.second, nullptr);
}

TEST_F(MaskRecords, RecordsHandedBackInAnyPlaceStayHeld) {
  SimpleCompressMask* a = NewMask(2, 1.0f);
  SimpleCompressMask* b = NewMask(1, 10.0f);
  Set(a, b, 5, 6);
  Held held = Get();
  Set(held.first, held.second, 7, 8);  // the pair obtained from slot 83: nothing is freed
  EXPECT_FLOAT_EQ(Sum(a), 1 + 2 + 3 + 4 + 5 + 6);
  // Both places now get a pointer that differs from the one they held. Comparing old and new place
  // by place would free both records, so an old record may go only when it is in neither of the
  // new places.
  Set(b, a, 9, 10);  // swapped: both stay
  held = Get();
  EXPECT_EQ(held.first, b);
  EXPECT_EQ(held.second, a);
  EXPECT_FLOAT_EQ(Sum(a) + Sum(b), 21 + 10 + 11 + 12);
  SimpleCompressMask* c = NewMask(1, 0.0f);
  // Here b is in neither new place and is freed, while a moves from second to first and must
  // survive with its values.
  Set(a, c, 0, 0);  // b goes, a stays in the other place
  held = Get();
  EXPECT_EQ(held.first, a);
  EXPECT_EQ(held.second, c);
  EXPECT_FLOAT_EQ(Sum(a), 21);
  EXPECT_EQ(held.size[0], 0u);
}

TEST_F(MaskRecords, TheSameRecordTwiceAndNullArgumentsChangeNothing) {
  SimpleCompressMask* a = NewMask(2, 1.0f);
  SimpleCompressMask* b = NewMask(1, 10.0f);
  Set(a, b, 5, 6);

  SimpleCompressMask* twice = NewMask(1, 50.0f);
  Set(twice, twice, 7, 8);  // refused: it would be owned twice
  EXPECT_EQ(LogLinesWith("QoKelDspAgentImpl::SetMaskRecords, Error. The same record is passed twice").size(), 1u);
  Held held = Get();
  EXPECT_EQ(held.first, a);
  EXPECT_EQ(held.second, b);
  EXPECT_EQ(held.size[0], 5u);
  // A refused record is not taken over. Had the agent kept it, this delete would be followed by a
  // second one when the agent ends.
  delete twice;  // still the caller's

  SimpleCompressMask* c = nullptr;
  uint32_t size[2] = {1, 1};
  // Here the address of a pointer or of the size is missing, unlike Set(nullptr, nullptr, 0, 0),
  // which passes valid addresses of null pointers. The third call passes the same address twice as
  // well, and the missing size is what gets logged.
  Host()->SetMaskRecords(nullptr, &c, &size);
  Host()->SetMaskRecords(&c, nullptr, &size);
  Host()->SetMaskRecords(&c, &c, nullptr);
  EXPECT_EQ(LogLinesWith("QoKelDspAgentImpl::SetMaskRecords, Error. first, second or size is NULL").size(), 3u);
  held = Get();
  EXPECT_EQ(held.first, a);
  EXPECT_EQ(held.second, b);
  EXPECT_EQ(held.size[0], 5u);
  EXPECT_FLOAT_EQ(Sum(a) + Sum(b), 21 + 33);

  // Slot 83 writes the outputs it is given.
  SimpleCompressMask* first = nullptr;
  Host()->GetMaskRecords(&first, nullptr, nullptr);
  EXPECT_EQ(first, a);
}

// ---- the tracking store forwarders ------------------------------------------------------------

TrackResultInfo* NewResult(uint32_t vid, uint32_t mask, int64_t time) {
  auto* r = new TrackResultInfo;
  r->m_video_id = vid;
  r->m_mask_id = mask;
  r->m_time = time;
  r->center_x = 0.25f;
  r->center_y = 0.5f;
  // Each result carries a mask record of its own, so a test can tell by address whether it got the
  // queued mask or a copy.
  r->scm = NewMask(1, 3.0f);
  return r;
}

TEST_F(TrackingSlots, QueueSlotsReachTheAgentsStore) {
  KEL::IQoKelDspAgent* h = Host();
  TrackResultInfo* first = NewResult(1, 2, 100);
  // After a successful Add2Queue the test deletes neither first nor second: the queue owns them
  // from here on. The ids and time used for the lookups below come from the result itself, not
  // from the 7 passed here.
  ASSERT_EQ(h->Add2Queue(7, &first), S_OK);
  TrackResultInfo* second = NewResult(1, 2, 200);
  ASSERT_EQ(h->Add2Queue(7, &second), S_OK);
  EXPECT_EQ(m_agent->m_trackResults.QueueSize(), 2u);

  EXPECT_TRUE(h->IsExistInQueue(1, 2, 100));
  // The time has to match exactly: 150 lies between the queued 100 and 200 and is still not found.
  EXPECT_FALSE(h->IsExistInQueue(1, 2, 150));
  EXPECT_FALSE(h->IsExistInQueue(1, 3, 100));

  TrackResultInfo* copy = nullptr;
  EXPECT_EQ(h->GetTrackResultInfoFromQueue(1, 2, 200, &copy), S_OK);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->m_time, 200);
  EXPECT_NE(copy, second);
  // This lookup hands out a new object that belongs to the caller, unlike the mask from the
  // latest-result call below, which is not deleted here.
  delete copy;
  EXPECT_EQ(h->GetTrackResultInfoFromQueue(1, 2, 300, &copy), E_FAIL);

  SimpleCompressMask* latest = nullptr;
  int64_t time = 0;
  float center[2] = {};
  // Both queued results have ids 1 and 2, and the one at time 200 is chosen over the one at 100.
  // The centre is filled from its center_x and center_y.
  EXPECT_EQ(h->GetLatestTrackResultInfoFromQueue(1, 2, 0xDEAD, &latest, &time, &center), S_OK);
  EXPECT_EQ(time, 200);
  EXPECT_EQ(latest, second->scm);  // still the queue's
  EXPECT_FLOAT_EQ(center[0], 0.25f);
  EXPECT_FLOAT_EQ(center[1], 0.5f);

  h->ClearQueue();
  EXPECT_EQ(m_agent->m_trackResults.QueueSize(), 0u);
  EXPECT_FALSE(h->IsExistInQueue(1, 2, 100));
}

TEST_F(TrackingSlots, ForwardersReturnTheStoresResultsUnchanged) {
  // The same calls on a store of the same state (no database) give the same results.
  KEL::TrackResultHandler reference;
  KEL::IQoKelDspAgent* h = Host();
  // Both ids start from the same odd value, so the comparison at the end holds if both calls leave
  // the id alone or both write the same number, and fails if only one of them writes.
  uint32_t idAgent = 77, idReference = 77;
  SimpleCompressMask* maskAgent = nullptr;
  SimpleCompressMask* maskReference = nullptr;
  float center[2] = {};
  int64_t time = 0;
  struct Case {
    const char* name;
    HRESULT agent;
    HRESULT store;
  };
  // A braced list is evaluated from left to right, so each agent call runs just before its twin on
  // the reference store. Both stores go through the same sequence of calls, which keeps their
  // states comparable from one row to the next.
  const Case cases[] = {
      {"Add2Queue null", h->Add2Queue(1, nullptr), reference.Add2Queue(1, nullptr)},
      {"GetTrackResultInfoFromQueue null", h->GetTrackResultInfoFromQueue(1, 2, 3, nullptr),
       reference.GetTrackResultInfoFromQueue(1, 2, 3, nullptr)},
      {"CopyMTMaskInfoDB", h->CopyMTMaskInfoDB(1, 2, 3), reference.CopyMTMaskInfoDB(1, 2, 3)},
      {"FlushQueue2DBUntilPos", h->FlushQueue2DBUntilPos(1, 2, 3, 4), reference.FlushQueue2DBUntilPos(1, 2, 3, 4)},
      {"GetMaxTrackingID", h->GetMaxTrackingID(&idAgent), reference.GetMaxTrackingID(&idReference)},
      {"QueryMotionTrackingMaskInfoDB", h->QueryMotionTrackingMaskInfoDB(1, 2, 3, &maskAgent, 4, &center),
       reference.QueryMotionTrackingMaskInfoDB(1, 2, 3, &maskReference, 4, &center)},
      {"GetLatestTrackResultInfoFromQueue empty", h->GetLatestTrackResultInfoFromQueue(1, 2, 0, &maskAgent, &time, &center),
       reference.GetLatestTrackResultInfoFromQueue(1, 2, 0, &maskReference, &time, &center)},
      {"DeleteMotionTrackingMaskInfoDBRange", h->DeleteMotionTrackingMaskInfoDBRange(1, 2, 3),
       reference.DeleteMotionTrackingMaskInfoDBRange(1, 2, 3)},
      {"DeleteMotionTrackingMaskInfoDBInterval", h->DeleteMotionTrackingMaskInfoDBInterval(1, 2, 3, 4),
       reference.DeleteMotionTrackingMaskInfoDBInterval(1, 2, 3, 4)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.agent, c.store) << c.name;
  }
  EXPECT_EQ(idAgent, idReference);
  EXPECT_EQ(maskAgent, nullptr);
}

using kel_test::CountingDB;

// The test below compares the stored pointer with a second call of this function, so it relies on
// getting the same object each time.
CDBAccessThreadMgr* FakeThreadMgr() { return kel_test::InlineDBThreadMgr(); }

TEST_F(TrackingSlots, SetDBMgrRefusesNullObjectsItselfAndForwardsTheOthers) {
  CountingDB db;
  const std::string line = "QoKelDspAgentImpl::SetDBMgr, Error. threadMgr or pIQoTinyDB is NULL";
  EXPECT_FALSE(Host()->SetDBMgr(nullptr, &db));
  EXPECT_FALSE(Host()->SetDBMgr(FakeThreadMgr(), nullptr));
  EXPECT_EQ(LogLinesWith(line).size(), 2u);  // once each: the store is not called
  // The refusal comes before any reference is taken, also when only the thread manager is missing.
  EXPECT_EQ(db.refs, 0);
  EXPECT_EQ(m_agent->m_trackResults.m_pIQoTinyDB, nullptr);

  EXPECT_TRUE(Host()->SetDBMgr(FakeThreadMgr(), &db));
  EXPECT_EQ(db.refs, 1);
  EXPECT_EQ(m_agent->m_trackResults.m_pIQoTinyDB, &db);
  EXPECT_EQ(m_agent->m_trackResults.m_CDBAccessThreadMgr, FakeThreadMgr());
  // CloseDB gives back the one reference taken by SetDBMgr and clears both pointers. Those nulls
  // are what keep the second CloseDB from releasing again, which would take refs to -1. The count
  // must be back at 0 before db, a local object, goes out of scope.
  Host()->CloseDB();
  EXPECT_EQ(db.refs, 0);
  EXPECT_EQ(m_agent->m_trackResults.m_pIQoTinyDB, nullptr);
  EXPECT_EQ(m_agent->m_trackResults.m_CDBAccessThreadMgr, nullptr);
  Host()->CloseDB();  // nothing left to close
  EXPECT_EQ(db.refs, 0);
}

}  // namespace
