// The tracking store against a real SQLite database through the test host's
// database thread: writes from the queue, the queries, the copy, the saved
// selections, failures carried back, the task records and closing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "TrackingTestHost.h"

namespace {

using TrackingTest::NewMask;
using TrackingTest::NewResult;
using TrackingTest::Rows;
using TrackingTest::TrackingFixture;

// Exercises the tracking store end to end: results go in through Add2Queue and reach the
// TrackResult table when a sixth one pushes out the oldest or a flush asks for them, while
// queries, copies and deletes work on the table directly. Tests plant rows and read them back
// through the host, past the store, so a fault in the store can't hide itself. Besides the result
// codes they check what the host and the log recorded: statements, tasks, slot calls and lines.
// Those records pile up, so a test that counts them clears them first. Loops that need an empty
// table and queue build their own TrackingHost.
class TrackDB : public TrackingFixture {
 protected:
  // Five results of (1, 2) at 0, 10, 20, 30, 40: the next Add2Queue writes the first.
  void QueueFive() {
    // Queues times 0, 10, 20, 30 and 40. ASSERT_EQ inside a void helper ends the helper alone, so
    // the calling test runs on after a failure here.
    for (int64_t t = 0; t < 50; t += 10) ASSERT_EQ(Add(NewResult(1, 2, t)), S_OK);
  }
};

// ---- writes from the queue ------------------------------------------------------------------

TEST_F(TrackDB, TheSixthResultInsertsTheOldestOrUpdatesItsRow) {
  // Both cases must end with the same row, so the rows can't tell an insert from an update;
  // updateLines, the count of the update warning in the log, does.
  struct Case {
    const char* name;
    bool rowPresent;
    Rows rows;
    size_t updateLines;
  };
  const Case cases[] = {
      {"no row: insert", false, {{"9", "1", "2", "0", "1,0.1,0.2,0.3,", "0.5", "0.25"}}, 0},
      {"row present: update", true, {{"9", "1", "2", "0", "1,0.1,0.2,0.3,", "0.5", "0.25"}}, 1},
  };
  for (const Case& c : cases) {
    // A new host for each case gives an empty table and queue. The log belongs to the fixture and
    // is shared by the cases, so it is cleared by hand.
    TrackingTest::TrackingHost host;
    ASSERT_TRUE(host.Connect());
    m_log.Clear();
    // Same tracking id, image, mask and time as the result about to be written, but another mask
    // text and centre. An update that changed nothing would leave 0.9 and 0.75 behind and fail the
    // row comparison.
    if (c.rowPresent) host.InsertRow(9, 1, 2, 0, "1,0.9,0.9,0.9,", 0.75, 0.75);
    for (int64_t t = 0; t < 50; t += 10) {
      TrackResultInfo* r = NewResult(1, 2, t);
      ASSERT_EQ(host.Store().Add2Queue(9, &r), S_OK);
    }
    // Time 50 makes six entries, so the one at time 0 is written and five remain. That is why the
    // expected row has KeyFramePos 0 and not 50.
    TrackResultInfo* sixth = NewResult(1, 2, 50);
    EXPECT_EQ(host.Store().Add2Queue(9, &sixth), S_OK) << c.name;
    EXPECT_EQ(host.Store().QueueSize(), 5u) << c.name;
    EXPECT_EQ(host.TrackRows(), c.rows) << c.name;
    EXPECT_EQ(m_log.CountContaining("TrackResultHandler::Add2Queue, Warning. Mask is already existent. -> update it"),
              c.updateLines)
        << c.name;
    EXPECT_EQ(host.Refused(), std::vector<std::string>{}) << c.name;
  }
}

TEST_F(TrackDB, FlushWritesTheLeadingRunOfTheMaskUpToTheTime) {
  ASSERT_EQ(Add(NewResult(1, 2, 10, 0.125f, 0.5f)), S_OK);
  // A result without runs is still written; its mask column holds an empty text.
  ASSERT_EQ(Add(NewResult(1, 2, 20, 0.25f, 0.5f, {})), S_OK);
  ASSERT_EQ(Add(NewResult(1, 2, 30)), S_OK);  // after the time
  // Time 5 is within the limit of 25, yet it stays queued: the flush goes from the front and stops
  // at the entry for 30, never looking further. Times 30 and 5 are the two entries left.
  ASSERT_EQ(Add(NewResult(1, 2, 5)), S_OK);   // behind the stopping point
  // The first argument is the tracking id the rows are written under, here 4; image 1, mask 2 and
  // the time limit follow.
  EXPECT_EQ(Store().FlushQueue2DBUntilPos(4, 1, 2, 25), S_OK);
  EXPECT_EQ(Store().QueueSize(), 2u);
  EXPECT_EQ(m_host.TrackRows(), (Rows{{"4", "1", "2", "10", "1,0.1,0.2,0.3,", "0.125", "0.5"},
                                      {"4", "1", "2", "20", "", "0.25", "0.5"}}));
}

// ---- QueryMotionTrackingMaskInfoDB ------------------------------------------------------------

class TrackQuery : public TrackDB {
 protected:
  // Queries (7, 1, 2) at time into a record that already holds runs.
  HRESULT Query(int64_t time, float (*centre)[2]) {
    // Each query starts from a new record of two runs with x 9 and 8. A count still at 2 after a
    // failed query therefore shows that the record was left alone.
    m_mask.reset(NewMask({9.0f, 9.0f, 9.0f, 8.0f, 8.0f, 8.0f}));
    SimpleCompressMask* mask = m_mask.get();
    return Store().QueryMotionTrackingMaskInfoDB(7, 1, 2, &mask, time, centre);
  }
  // Gives -1 for a record without runs, a value none of the planted rows uses, so pRuns isn't read
  // when there is nothing in it.
  float FirstRunX() const { return m_mask->nCount > 0 ? m_mask->pRuns[0] : -1.0f; }
  std::unique_ptr<SimpleCompressMask> m_mask;
};

TEST_F(TrackQuery, TheRowClosestAtOrBeforeTheTimeIsChosenInAnyOrder) {
  // Against the query time of 1,000,000 these lie 417,080, 300,000 and 1,000 units back, so index
  // 2 must win whatever the insertion order.
  const int64_t times[] = {582920, 700000, 999000};
  // Has to start sorted: next_permutation stops once it wraps round to the sorted order, so only
  // from here does the loop visit all six orders.
  int order[] = {0, 1, 2};
  do {
    TrackingTest::TrackingHost host;
    ASSERT_TRUE(host.Connect());
    // The x of each row's run names it; a row after the time keeps 10^6 in range.
    for (int i : order) host.InsertRow(7, 1, 2, times[i], "1," + std::to_string(i) + ",0,1,");
    host.InsertRow(7, 1, 2, 2000000, "1,5,0,1,");
    // At 500 units back this row is closer than 999000. A query that ignored the tracking id would
    // return x 6 instead of 2.
    host.InsertRow(8, 1, 2, 999500, "1,6,0,1,");  // another tracking run
    auto mask = std::unique_ptr<SimpleCompressMask>(NewMask({9.0f, 9.0f, 9.0f}));
    SimpleCompressMask* out = mask.get();
    float centre[2] = {-1.0f, -1.0f};
    EXPECT_EQ(host.Store().QueryMotionTrackingMaskInfoDB(7, 1, 2, &out, 1000000, &centre), S_OK);
    ASSERT_EQ(mask->nCount, 1u);
    EXPECT_EQ(mask->pRuns[0], 2.0f) << order[0] << order[1] << order[2];
    EXPECT_EQ(centre[0], 0.5f);
    EXPECT_EQ(centre[1], 0.25f);
    EXPECT_EQ(host.Refused(), std::vector<std::string>{});
  } while (std::next_permutation(std::begin(order), std::end(order)));
}

TEST_F(TrackQuery, EqualTimesChooseTheFirstRowReturned) {
  m_host.InsertRow(7, 1, 2, 400000, "1,1,0,1,");
  m_host.InsertRow(7, 1, 2, 400000, "1,2,0,1,");
  float centre[2] = {};
  // The time equals both the smallest and the largest stored time, so this also shows that the
  // range check includes its ends.
  EXPECT_EQ(Query(400000, &centre), S_OK);
  EXPECT_EQ(FirstRunX(), 1.0f);
  EXPECT_TRUE(m_log.CountContaining("TrackResultHandler::QueryTrackResult, Info. nCount=2, nClosedIdx=0, "
                                    "Position=400000") == 1);
}

TEST_F(TrackQuery, TimesOutsideTheRunFailWithoutTheSecondStatement) {
  m_host.InsertRow(7, 1, 2, 100000, "1,1,0,1,");
  m_host.InsertRow(7, 1, 2, 300000, "1,2,0,1,");
  struct Case {
    int64_t time;
    const char* line;
  };
  // One unit outside each end of the stored range 100000 to 300000, the closest times that must
  // fail.
  const Case cases[] = {
      {99999, "Max=300000, Min=100000, time=99999"},
      {300001, "Max=300000, Min=100000, time=300001"},
  };
  for (const Case& c : cases) {
    // Drops the statements of the previous case, so the list compared below holds those of this
    // query alone.
    m_host.DB().ClearRecords();
    float centre[2] = {7.0f, 7.0f};
    EXPECT_EQ(Query(c.time, &centre), E_FAIL) << c.time;
    EXPECT_EQ(m_log.CountContaining(std::string("TrackResultHandler::QueryTrackResult the time out of range, skip "
                                                "query result. ") +
                                    c.line),
              1u);
    // The range statement is the whole list: the rows themselves are not asked for once the time
    // is known to lie outside.
    EXPECT_EQ(m_host.Statements(), std::vector<std::string>{"SELECT MAX(KeyFramePos), MIN(KeyFramePos) FROM "
                                                            "TrackResult WHERE TrackingID = 7 AND ImageID = 1 AND "
                                                            "MaskID = 2"});
    EXPECT_EQ(centre[0], 7.0f);  // untouched
    EXPECT_EQ(m_mask->nCount, 2u);
  }
}

TEST_F(TrackQuery, NoRowsOrAnUnparsableMaskGiveNoMask) {
  float centre[2] = {7.0f, 7.0f};
  EXPECT_EQ(Query(0, &centre), E_FAIL);  // no rows: MIN/MAX are NULL, nothing compared
  EXPECT_EQ(centre[0], 7.0f);
  EXPECT_EQ(m_log.CountContaining("out of range"), 0u);

  // The text announces one run, which takes three floats, but does not supply them all. The row is
  // found, its mask can't be read.
  m_host.InsertRow(7, 1, 2, 0, "1,0.5", 0.125, 0.75);  // one number short
  // A failed query can still have changed the caller's centre: here it takes the row's values
  // although no mask is delivered. Callers must go by the result code, not by whether the centre
  // moved.
  EXPECT_EQ(Query(0, &centre), E_FAIL);
  EXPECT_EQ(centre[0], 0.125f);  // the centre is written
  EXPECT_EQ(centre[1], 0.75f);
  EXPECT_EQ(m_mask->nCount, 2u);  // the caller's record keeps its runs
}

TEST_F(TrackQuery, MovedRunsBelongToTheCallerAloneAndANullCentreIsAllowed) {
  // All six values are exact in binary, so they survive the way through text and can be compared
  // with plain equality.
  m_host.InsertRow(7, 1, 2, 0, "2,0.5,0.25,0.125,0,1,1,");
  EXPECT_EQ(Query(0, nullptr), S_OK);
  ASSERT_EQ(m_mask->nCount, 2u);
  const float expected[] = {0.5f, 0.25f, 0.125f, 0.0f, 1.0f, 1.0f};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(m_mask->pRuns[i], expected[i]) << i;
  // The caller frees the array: under the address sanitizer a second owner
  // shows as a double free, the runs the record held before as a leak.
  m_mask.reset();
  // Checks that the query objects were released too, not just the runs.
  EXPECT_EQ(m_host.DB().LiveQueries(), 0);
}

// ---- CopyMTMaskInfoDB ------------------------------------------------------------------------

TEST_F(TrackDB, CopyGivesEachRunOfEqualIdsTheNextId) {
  // New ids start above the largest id in the whole table, not above the largest of the copied
  // mask: 7 here, so the first new id is 8.
  m_host.InsertRow(7, 1, 9, 0, "1,0,0,1,");  // the largest id, on another mask
  m_host.InsertRow(3, 1, 2, 10, "1,0.1,0,1,", 0.1, 0.2);
  m_host.InsertRow(3, 1, 2, 20, "1,0.2,0,1,", 0.3, 0.4);
  m_host.InsertRow(5, 1, 2, 30, "", 0.5, 0.6);
  // Id 3 comes back after the row with id 5. It opens a new run and gets 10 rather than sharing 8
  // with the first two rows, so the copy numbers neighbouring equal ids, not distinct ones.
  m_host.InsertRow(3, 1, 2, 40, "1,0.4,0,1,", 0.7, 0.8);
  EXPECT_EQ(Store().CopyMTMaskInfoDB(1, 2, 4), S_OK);
  EXPECT_EQ(m_host.Read("SELECT TrackingID, ImageID, MaskID, KeyFramePos, Mask, CenterX, CenterY FROM TrackResult "
                        "WHERE MaskID = 4 ORDER BY id_local"),
            (Rows{{"8", "1", "4", "10", "1,0.1,0,1,", "0.1", "0.2"},
                  {"8", "1", "4", "20", "1,0.2,0,1,", "0.3", "0.4"},
                  {"9", "1", "4", "30", "", "0.5", "0.6"},
                  {"10", "1", "4", "40", "1,0.4,0,1,", "0.7", "0.8"}}));
  EXPECT_EQ(m_log.CountContaining("TrackResultHandler::CopyMTMaskInfoDB, Info. return list size = 4 "), 1u);
}

TEST_F(TrackDB, CopyOfNoRowsOrPastTheLargestSignedIdWritesNothing) {
  struct Case {
    const char* name;
    int64_t largest;
    HRESULT hr;
    size_t written;
  };
  // Source ids 1 and 2 form two runs and need two new ids. From 2147483645 they are 2147483646 and
  // 2147483647, which fit; from 2147483646 the second would be 2147483648. Nothing is written
  // then, not even the row whose id would still fit. A largest id of -1 means that no rows are
  // planted.
  const Case cases[] = {
      {"no rows", -1, E_FAIL, 0},
      {"ids end at 2^31 - 1", 2147483645, S_OK, 2},
      {"ids pass 2^31 - 1", 2147483646, E_FAIL, 0},
  };
  for (const Case& c : cases) {
    TrackingTest::TrackingHost host;
    ASSERT_TRUE(host.Connect());
    m_log.Clear();
    if (c.largest >= 0) {
      host.InsertRow(c.largest, 1, 9, 0, "");
      host.InsertRow(1, 1, 2, 10, "");
      host.InsertRow(2, 1, 2, 20, "");
    }
    EXPECT_EQ(host.Store().CopyMTMaskInfoDB(1, 2, 4), c.hr) << c.name;
    EXPECT_EQ(host.Read("SELECT TrackingID FROM TrackResult WHERE MaskID = 4").size(), c.written) << c.name;
    EXPECT_EQ(host.Refused(), std::vector<std::string>{}) << c.name;
  }
  // The log was last cleared at the start of the third case, so this one line belongs to the case
  // whose ids run out.
  EXPECT_EQ(m_log.CountContaining("TrackResultHandler::CopyMTMaskInfoDB, Error. New tracking ids pass 2147483647"),
            1u);
}

TEST_F(TrackDB, TheLargestIdOfAnEmptyTableIsZero) {
  // Starts at 99 so that the 0 expected for an empty table must have been written by the call.
  uint32_t id = 99;
  EXPECT_EQ(Store().GetMaxTrackingID(&id), S_OK);
  EXPECT_EQ(id, 0u);
  m_host.InsertRow(12, 1, 2, 0, "");
  // As an unsigned 32-bit number -3 would be larger than 12; the answer of 12 shows that ids are
  // compared as signed.
  m_host.InsertRow(-3, 1, 2, 0, "");
  EXPECT_EQ(Store().GetMaxTrackingID(&id), S_OK);
  EXPECT_EQ(id, 12u);
  EXPECT_EQ(Store().GetMaxTrackingID(nullptr), E_POINTER);
}

// ---- GetTavikMask ---------------------------------------------------------------------------------

TEST_F(TrackDB, SavedSelectionsReadAsMasksOrAsNone) {
  ASSERT_EQ(m_host.DB().AddTavikMask(1, 5, u"2,0.5,0.25,0.125,0,1,1,"), S_OK);
  ASSERT_EQ(m_host.DB().AddTavikMask(1, 6, u"1,0.5"), S_OK);
  struct Case {
    uint32_t selection;
    HRESULT hr;
    bool hasMask;
    uint32_t runs;
    const char* line;
  };
  // Selection 6 exists but its text can't be parsed: the call succeeds and the pointer stays null.
  // S_OK alone doesn't promise a mask, so callers have to check the pointer as well. Selection 7
  // has no entry and fails.
  const Case cases[] = {
      {5, S_OK, true, 2, "KEL::TrackResultHandler::GetTavikMask VideoID=1, SelectionID=5, Result=1"},
      {6, S_OK, false, 0, "KEL::TrackResultHandler::GetTavikMask VideoID=1, SelectionID=6, Result=1"},
      {7, E_FAIL, false, 0, "KEL::TrackResultHandler::GetTavikMask VideoID=1, SelectionID=7, Result=0"},
  };
  for (const Case& c : cases) {
    SimpleCompressMask* mask = nullptr;
    EXPECT_EQ(Store().GetTavikMask(1, c.selection, &mask), c.hr) << c.selection;
    // The caller owns the returned mask. Taking it over at once frees it even when a check below
    // fails, and a null pointer does no harm.
    std::unique_ptr<SimpleCompressMask> own(mask);
    EXPECT_EQ(mask != nullptr, c.hasMask) << c.selection;
    if (mask != nullptr) {
      EXPECT_EQ(mask->nCount, c.runs);
    }
    EXPECT_EQ(m_log.CountContaining(c.line), 1u) << c.line;
  }
  EXPECT_EQ(Store().GetTavikMask(1, 5, nullptr), E_FAIL);
  EXPECT_EQ(m_log.CountContaining("KEL::TrackResultHandler::GetTavikMask Error. mask is NULL"), 1u);
}

// ---- failures carried back -------------------------------------------------------------------------

TEST_F(TrackDB, RefusedWritesAndDeletesAreReported) {
  m_expectRefusals = true;
  // This row gives the copy below something to read and must outlive the refused deletes. Its
  // tracking id is 3 while the queue writes under 1, so the queued result for time 10 is still an
  // insert, not an update.
  m_host.InsertRow(3, 1, 2, 10, "");
  m_host.RefuseOn("INSERT");
  m_host.RefuseOn("DELETE");

  QueueFive();
  EXPECT_EQ(Add(NewResult(1, 2, 50)), E_FAIL);  // the sixth: its insert is refused
  EXPECT_EQ(Store().QueueSize(), 5u);             // the entry is gone all the same
  // The limit of 100 covers the five entries left, times 10 to 50. A refused insert doesn't stop
  // the flush: each entry is tried, logged and removed, so a failed flush loses the results
  // instead of keeping them for another try.
  EXPECT_EQ(Store().FlushQueue2DBUntilPos(1, 1, 2, 100), E_FAIL);
  EXPECT_EQ(Store().QueueSize(), 0u);
  EXPECT_EQ(m_log.CountContaining("[TrackResultHandler] FlushQueue2DBUntilPos, Error. AddMotionTrackingMaskInfo2DB "
                                  "Fail"),
            5u);
  EXPECT_EQ(Store().CopyMTMaskInfoDB(1, 2, 4), E_FAIL);
  EXPECT_EQ(m_log.CountContaining("TrackResultHandler::AddMotionTrackingMaskInfo2DB, Error"), 1u);
  EXPECT_EQ(Store().DeleteMotionTrackingMaskInfoDBRange(1, 2, 0), E_FAIL);
  EXPECT_EQ(Store().DeleteMotionTrackingMaskInfoDBInterval(1, 2, 0, 100), E_FAIL);
  EXPECT_EQ(Store().DeleteMotionTrackingMaskInfoDB(1, 2, 10), E_FAIL);
  // 1 + 5 inserts, 1 copied row, 3 deletes
  EXPECT_EQ(m_host.Refused().size(), 10u);
  EXPECT_EQ(m_host.TrackRows().size(), 1u);
}

TEST_F(TrackDB, WritesAndDeletesThatMatchNoRowSucceed) {
  // Has the key of the entry that the sixth Add2Queue pushes out, so the store takes the update
  // path. The centre of 0.75 differs from the queued one and shows at the end that the row was not
  // changed.
  m_host.InsertRow(1, 1, 2, 0, "", 0.75, 0.75);
  // The row exists but the update leaves it alone, as if it matched nothing.
  ASSERT_EQ(m_host.DB().HostExec("CREATE TRIGGER skip_update BEFORE UPDATE ON TrackResult BEGIN SELECT "
                                 "RAISE(IGNORE); END"),
            S_OK);
  QueueFive();
  // RAISE(IGNORE) makes SQLite skip the row without an error, so the update succeeds with no row
  // changed, and the store must report that as success.
  EXPECT_EQ(Add(NewResult(1, 2, 50)), S_OK);
  EXPECT_EQ(m_log.CountContaining("Mask is already existent. -> update it"), 1u);
  EXPECT_EQ(Store().DeleteMotionTrackingMaskInfoDBRange(1, 3, 0), S_OK);
  EXPECT_EQ(Store().DeleteMotionTrackingMaskInfoDBInterval(1, 3, 0, 100), S_OK);
  EXPECT_EQ(Store().DeleteMotionTrackingMaskInfoDB(1, 3, 0), S_OK);
  EXPECT_EQ(m_host.TrackRows(), (Rows{{"1", "1", "2", "0", "", "0.75", "0.75"}}));
}

TEST_F(TrackDB, DeletesRemoveTheRowsTheyName) {
  for (int64_t t : {0, 10, 20, 30, 40}) m_host.InsertRow(1, 1, 2, t, "");
  m_host.InsertRow(1, 1, 3, 30, "");
  // The range delete is strict: it removes times after 30 and keeps the row at 30 itself.
  EXPECT_EQ(Store().DeleteMotionTrackingMaskInfoDBRange(1, 2, 30), S_OK);         // 40
  // The interval delete includes both of its ends, so 10 and 20 both go.
  EXPECT_EQ(Store().DeleteMotionTrackingMaskInfoDBInterval(1, 2, 10, 20), S_OK);  // 10, 20
  EXPECT_EQ(Store().DeleteMotionTrackingMaskInfoDB(1, 2, 0), S_OK);               // 0
  EXPECT_EQ(m_host.Read("SELECT MaskID, KeyFramePos FROM TrackResult ORDER BY id_local"),
            (Rows{{"2", "30"}, {"3", "30"}}));
}

TEST_F(TrackDB, NonFiniteValuesAreRefusedBeforeAnyStatement) {
  for (const TrackingTest::ResultValues& c : TrackingTest::NonFiniteResults()) {
    Store().ClearQueue();
    // One host serves all the cases, so the recorded statements, tasks and lines are reset here;
    // otherwise the two log lines expected per case would add up.
    m_host.DB().ClearRecords();
    m_host.Mgr().ClearRecords();
    m_log.Clear();
    // Trimmed by the sixth Add2Queue...
    ASSERT_EQ(Add(NewResult(1, 2, 0, c.cx, c.cy, c.runs)), S_OK);
    // These four and the sixth belong to mask 3, while the bad result of mask 2 waits at the
    // front. The trim takes the oldest entry whatever its mask.
    for (int64_t t = 10; t < 50; t += 10) ASSERT_EQ(Add(NewResult(1, 3, t)), S_OK);
    // The result handed in is valid; the error is that of the older entry being pushed out. The
    // new result is queued all the same, which leaves five.
    EXPECT_EQ(Add(NewResult(1, 3, 50)), E_INVALIDARG) << c.name;
    EXPECT_EQ(Store().QueueSize(), 5u);
    // ... and flushed.
    Store().ClearQueue();
    ASSERT_EQ(Add(NewResult(1, 2, 0, c.cx, c.cy, c.runs)), S_OK);
    // The flush drops the bad entry as well, so it can't block the queue or be reported again.
    EXPECT_EQ(Store().FlushQueue2DBUntilPos(1, 1, 2, 0), E_INVALIDARG) << c.name;
    EXPECT_EQ(Store().QueueSize(), 0u);
    EXPECT_EQ(m_host.Statements(), std::vector<std::string>{}) << c.name;
    // No task was pushed either, so the values are checked on the calling thread before the
    // database thread is involved.
    EXPECT_EQ(m_host.Mgr().Pushed().size(), 0u) << c.name;
    EXPECT_EQ(m_log.CountContaining("Error. Non-finite centre or run, not written"), 2u) << c.name;
  }
  EXPECT_EQ(m_host.TrackRows().size(), 0u);
}

// ---- task records, threads and query objects -------------------------------------------------

struct OperationCase {
  const char* name;
  std::function<HRESULT(KEL::TrackResultHandler&)> run;
  // Names in the order the tasks are pushed. The length of the list is also the number of task
  // bodies expected to run.
  std::vector<std::string> tasks;
  // What the database recorded as its query objects ended, in order; empty for the operations that
  // only delete.
  std::vector<int> queryEnds;
};

TEST_F(TrackDB, EachOperationRunsItsNamedTasksOnTheDatabaseThread) {
  // The cases share one store and run in order. This row serves both queries, the copy and the
  // last case, which updates it. The copy writes to mask 3 and the deletes name mask 9, so neither
  // disturbs it.
  m_host.InsertRow(7, 1, 2, 0, "1,0.5,0.5,0.5,");
  ASSERT_EQ(m_host.DB().AddTavikMask(1, 5, u"0,"), S_OK);
  // Lives outside the table of cases because the two query lambdas capture its pointer by
  // reference and run later, in the loop below.
  SimpleCompressMask held;
  SimpleCompressMask* heldPtr = &held;
  int64_t time = 0;
  float centre[2] = {};
  const std::vector<OperationCase> cases = {
      {"GetMaxTrackingID", [](KEL::TrackResultHandler& s) { uint32_t id = 0; return s.GetMaxTrackingID(&id); },
       {"GetMaxTrackingID Task"}, {10}},
      {"QueryMotionTrackingMaskInfoDB",
       [&](KEL::TrackResultHandler& s) { return s.QueryMotionTrackingMaskInfoDB(7, 1, 2, &heldPtr, 0, &centre); },
       {"QueryTrackResult Task"}, {10}},
      {"QueryLatestMotionTrackingMaskInfoDB",
       [&](KEL::TrackResultHandler& s) {
         // The tracking id comes last in this call, after image and mask, whereas
         // QueryMotionTrackingMaskInfoDB takes it first.
         return s.QueryLatestMotionTrackingMaskInfoDB(1, 2, 7, &heldPtr, &time, &centre);
       },
       {"QueryLatestTrackResult Task"}, {10}},
      {"GetTavikMask",
       [](KEL::TrackResultHandler& s) {
         SimpleCompressMask* m = nullptr;
         const HRESULT hr = s.GetTavikMask(1, 5, &m);
         delete m;
         return hr;
       },
       {"QueryTavikMask Task"}, {0}},
      {"CopyMTMaskInfoDB", [](KEL::TrackResultHandler& s) { return s.CopyMTMaskInfoDB(1, 2, 3); },
       {"GetMaxTrackingID Task", "QueryAllTrackResult Task", "InsertTrackResult Task"}, {10, 0}},
      {"DeleteMotionTrackingMaskInfoDBRange",
       [](KEL::TrackResultHandler& s) { return s.DeleteMotionTrackingMaskInfoDBRange(1, 9, 0); },
       {"DeleteTrackResultRange Task"}, {}},
      {"DeleteMotionTrackingMaskInfoDBInterval",
       [](KEL::TrackResultHandler& s) { return s.DeleteMotionTrackingMaskInfoDBInterval(1, 9, 0, 1); },
       {"DeleteTrackResultInterval Task"}, {}},
      {"DeleteMotionTrackingMaskInfoDB",
       [](KEL::TrackResultHandler& s) { return s.DeleteMotionTrackingMaskInfoDB(1, 9, 0); },
       {"DeleteTrackResult Task"}, {}},
      {"Add2Queue, sixth",
       [](KEL::TrackResultHandler& s) {
         // The number of entries decides when a write happens, so the queue has to be empty for
         // the sixth call to be the one that writes.
         s.ClearQueue();
         for (int64_t t = 0; t < 6; ++t) {
           TrackResultInfo* r = NewResult(1, 2, t);
           // Calls for times 0 to 4 only fill the queue. The call for time 5 pushes out time 0,
           // whose row under id 7 exists, hence the existence task followed by an update and no
           // insert.
           if (t < 5) (void)s.Add2Queue(7, &r);
           else return s.Add2Queue(7, &r);
         }
         // Not reached, since the pass for time 5 returns from inside the loop.
         return E_UNEXPECTED;
       },
       {"IsTrackResultExist Task", "UpdateTrackResult Task"}, {10}},
  };
  for (const OperationCase& c : cases) {
    m_host.Mgr().ClearRecords();
    m_host.DB().ClearRecords();
    EXPECT_EQ(c.run(Store()), S_OK) << c.name;
    std::vector<std::string> names;
    for (const DBTask& t : m_host.Mgr().Pushed()) {
      names.emplace_back(t.szTaskName);
      // Record bytes: the name NUL-padded, wait 1, time-out 1000, an event, the body, the block, zeros.
      for (size_t i = std::strlen(t.szTaskName); i < sizeof t.szTaskName; ++i) EXPECT_EQ(t.szTaskName[i], 0);
      EXPECT_EQ(t.bWait, 1);
      EXPECT_EQ(t.reserved65[0] | t.reserved65[1] | t.reserved65[2], 0);
      EXPECT_EQ(t.dwTimeout, 1000u);
      EXPECT_NE(t.hEvent, nullptr);
      EXPECT_NE(t.pfnBody, nullptr);
      EXPECT_NE(t.pParam, nullptr);
      for (uint8_t b : t.reserved96) EXPECT_EQ(b, 0);
    }
    EXPECT_EQ(names, c.tasks) << c.name;
    // The operations wait for their tasks, so by the time the call has returned each pushed body
    // must have run.
    EXPECT_EQ(m_host.Mgr().BodiesRun(), c.tasks.size()) << c.name;
    EXPECT_EQ(m_host.DB().QueryEnds(), c.queryEnds) << c.name;
    EXPECT_EQ(m_host.DB().LiveQueries(), 0) << c.name;
    const std::vector<KelTestHost::DBStatement> statements = m_host.DB().Statements();
    // Without this check the thread comparisons below would pass for an operation that sent no
    // statement at all.
    EXPECT_FALSE(statements.empty()) << c.name;
    for (const KelTestHost::DBStatement& s : statements) {
      EXPECT_EQ(s.threadId, m_host.Mgr().ThreadId()) << c.name;
      EXPECT_NE(s.threadId, GetCurrentThreadId()) << c.name;
    }
  }
}

// ---- closing ---------------------------------------------------------------------------------------

TEST_F(TrackDB, CloseCommitsVacuumsClosesThenReleasesAndKeepsTheQueue) {
  // A single entry stays below the limit and pushes no task, so the one task counted further down
  // is the closing one.
  ASSERT_EQ(Add(NewResult(1, 2, 0)), S_OK);
  // An open transaction makes the commit visible: had the database been closed without it, the row
  // for time 99 would be rolled back.
  ASSERT_EQ(m_host.DB().HostExec("BEGIN"), S_OK);
  m_host.InsertRow(1, 1, 2, 99, "");  // inside the open transaction
  m_host.DB().ClearRecords();
  Store().CloseDB();
  std::vector<std::pair<int, std::string>> calls;
  for (const KelTestHost::DBSlotCall& c : m_host.DB().SlotCalls())
    calls.emplace_back(c.slot, TrackingTest::TrackingHost::Narrow(c.sql));
  // The order matters: SQLite refuses VACUUM inside a transaction, so the commit has to come
  // first, and the reference is given up only after the database is closed.
  EXPECT_EQ(calls, (std::vector<std::pair<int, std::string>>{{9, ""}, {12, "VACUUM"}, {4, ""}, {1, ""}}));
  EXPECT_EQ(m_host.Mgr().Pushed().size(), 1u);
  EXPECT_STREQ(m_host.Mgr().Pushed()[0].szTaskName, "CloseDB Task");
  EXPECT_EQ(m_host.DB().RefCount(), 0u);
  EXPECT_FALSE(m_host.DB().IsOpen());
  EXPECT_EQ(m_host.Read("SELECT KeyFramePos FROM TrackResult"), (Rows{{"99"}}));  // committed
  // Closing doesn't flush. The result for time 0 is missing from the table read above and still
  // waits in the queue.
  EXPECT_EQ(Store().QueueSize(), 1u);

  m_log.Clear();
  uint32_t id = 0;
  // After closing, calls fail with a log line before any task is made; the task count at the end
  // of the test stays at 1.
  EXPECT_EQ(Store().GetMaxTrackingID(&id), E_FAIL);
  EXPECT_EQ(Store().DeleteMotionTrackingMaskInfoDBRange(1, 2, 0), E_FAIL);
  EXPECT_EQ(m_log.CountContaining("TrackResultHandler::GetMaxTrackingID, Error. m_pIQoTinyDB or "
                                  "m_CDBAccessThreadMgr is NULL"),
            1u);
  EXPECT_EQ(m_log.CountContaining("TrackResultHandler::DeleteMotionTrackingMaskInfoDBRange, Error. m_pIQoTinyDB or "
                                  "m_CDBAccessThreadMgr is NULL"),
            1u);
  EXPECT_EQ(m_host.Mgr().Pushed().size(), 1u);  // no task after closing
}

TEST_F(TrackDB, StatementLinesGoToTheWideLog) {
  m_host.InsertRow(7, 1, 2, 0, "");
  uint32_t id = 0;
  ASSERT_EQ(Store().GetMaxTrackingID(&id), S_OK);
  EXPECT_EQ(m_log.CountContaining("TrackResultHandler::GetMaxTrackingID, Info. wstrCommand=SELECT MAX(TrackingID) "
                                  "FROM TrackResult"),
            1u);
  // An aggregate such as MAX returns one row whether or not the table holds any, so nCount counts
  // result rows, not stored results.
  EXPECT_EQ(m_log.CountContaining("TrackResultHandler::GetMaxTrackingID, Info. nCount=1"), 1u);
  ASSERT_EQ(Store().DeleteMotionTrackingMaskInfoDBRange(1, 2, 5), S_OK);
  EXPECT_EQ(m_log.CountContaining("TrackResultHandler::DeleteTrackResultRange, Info. wstrCommand=Delete FROM "
                                  "TrackResult WHERE ImageID = 1 AND MaskID = 2 AND KeyFramePos > 5"),
            1u);
}

}  // namespace
