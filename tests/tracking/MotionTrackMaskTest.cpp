// The motion-track mask handler against the test host's SQLite database, its
// database thread and the store's queue: where the mask of a time comes from,
// the conversion to frame pixels, the re-rendering for tall frames, the key
// frame range, the release of everything held, and the dump.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

#include "MotionTrackTestHost.h"
#include "regional/SimpleCompressMask.h"
#include "runtime/DumpMsg.h"

namespace {

using namespace MotionTrackTest;
using KEL::RgnMotionTrackMask;
using KEL::RgnMotionTrackMaskHandler;
using KEL::TrackingIDInfo;

// Key frames at 0 (selection 11) and 4,000,000 (frame 10, selection 12); the
// runs (0, 2,000,000] under tracking id 3 and (2,400,000, 3,600,000] under 4.
const std::vector<KeyFrame> kKeys = {{0, 11}, {4000000, 12}};
const std::vector<TrackingIDInfo> kSpans = {{0, 2000000, 3, 0}, {2400000, 3600000, 4, 0}};

// Adds two saved selections to the base fixture, so that each key frame has a mask of its own and
// the runs of an evaluation tell which source was used. In the texts the first number is the run
// count, followed by x, y and length for each run as fractions of the frame.
class MotionTrackSource : public MotionTrackFixture {
 protected:
  void SetUp() override {
    MotionTrackFixture::SetUp();
    ASSERT_EQ(m_host.DB().AddTavikMask(kVideoId, 11, u"1,0.1,0.2,0.3,"), S_OK);   // {10, 10, 30} at 100 x 50
    ASSERT_EQ(m_host.DB().AddTavikMask(kVideoId, 12, u"1,0.5,0.5,0.25,"), S_OK);  // {50, 25, 25}
    // The inserts above must not be counted among the statements a test later attributes to the
    // handler.
    m_host.DB().ClearRecords();
  }
};

// One handler serves the whole test, so the order matters: the second step relies on the selection
// that the first one cached, and the database part relies on the flush having emptied the queue of
// its result.
TEST_F(MotionTrackSource, KeyFramesQueueAndDatabaseInTurn) {
  RgnMotionTrackMaskHandler& h = Make(NewRecord(kKeys, kSpans));
  ASSERT_EQ(Queue(800000, {0.2f, 0.4f, 0.1f}), S_OK);   // {20, 20, 10}
  // This time falls in frame 10, the frame of the key at 4,000,000. The queued run would convert
  // to {0, 0, 100}, so getting {50, 25, 25} shows that the key frame goes before the queue.
  ASSERT_EQ(Queue(4150000, {0.0f, 0.0f, 1.0f}), S_OK);  // a result in key frame 10's frame
  m_host.DB().ClearRecords();

  struct Step {
    const char* name;
    int64_t time;
    Runs runs;
    size_t statements;  // each of them on TavikMask
    const char* line;   // a line the step logs
  };
  const Step before[] = {
      {"key frame 10, off its exact time, a result queued there: the saved selection", 4150000, {{50, 25, 25}}, 1,
       "EffectData::GetClosestKeyFrame() time=4150000, frame_num=10, calc_frame_num=10, got exist key=4000000"},
      {"the same key frame again: the cached selection, no statement", 4000000, {{50, 25, 25}}, 0,
       "Get Mask pos=4000000, fromDB=0"},
      {"key frame 0", 0, {{10, 10, 30}}, 1, "Get Mask pos=0, fromDB=0"},
      {"between key frames, queued: the queue, no statement", 800000, {{20, 20, 10}}, 0,
       "Get result from Queue, VideoId=5, MaskId=9, Time=800000"},
  };
  for (const Step& s : before) {
    SCOPED_TRACE(s.name);
    m_log.Clear();
    const Evaluation e = Evaluate(h, s.time, 100, 50);
    EXPECT_EQ(e.hr, S_OK);
    EXPECT_EQ(e.count, 1);
    EXPECT_EQ(e.runs, s.runs);
    EXPECT_EQ(m_host.Statements().size(), s.statements);
    EXPECT_EQ(StatementsOn("TavikMask"), s.statements);
    EXPECT_EQ(LinesWith(s.line), 1u);
    // The result queued at 4,150,000 must not even be looked up: only the step between key frames
    // may log the queue line.
    EXPECT_EQ(LinesWith("Get result from Queue"), s.time == 800000 ? 1u : 0u);
  }

  // Flushed: the database's row, read under tracking id 3.
  ASSERT_EQ(Store().FlushQueue2DBUntilPos(3, kVideoId, kMaskId, 800000), S_OK);
  m_host.InsertRow(3, kVideoId, kMaskId, 2000000, "1,0.3,0.6,0.2,");  // {30, 30, 20}
  m_host.DB().ClearRecords();
  // The second time is the end of the first span. Ends are inclusive, so it is still read under
  // tracking id 3.
  for (const auto& [time, runs] : std::vector<std::pair<int64_t, Runs>>{{800000, {{20, 20, 10}}},
                                                                       {2000000, {{30, 30, 20}}}}) {
    SCOPED_TRACE(time);
    m_log.Clear();
    const Evaluation e = Evaluate(h, time, 100, 50);
    EXPECT_EQ(e.hr, S_OK);
    EXPECT_EQ(e.runs, runs);
    EXPECT_EQ(LinesWith("QueryMotionTrackingMaskInfo TrackingId=3, VideoId=5, MaskId=9, Time=" + std::to_string(time)),
              1u);
    EXPECT_EQ(LinesWith("Get Mask pos=" + std::to_string(time) + ", fromDB=1"), 1u);
    EXPECT_EQ(LinesWith("Get result from Queue"), 0u);
    EXPECT_GT(StatementsOn("TrackResult"), 0u);
  }
}

// Spans exclude their start and include their end. 2,400,000 is therefore in no span, although the
// second one begins there, and the database is not asked. 3,000,000 does lie in that span, so the
// query runs under id 4 and fails for want of a row.
TEST_F(MotionTrackSource, TimesNoSpanHoldsFailAfterTheSpanLine) {
  RgnMotionTrackMaskHandler& h = Make(NewRecord(kKeys, kSpans));
  struct Case {
    const char* name;
    int64_t time;
    bool spanFound;
  };
  const Case cases[] = {
      {"a span's start", 2400000, false},
      {"after the last end", 5000000, false},
      {"inside a span without stored rows", 3000000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_log.Clear();
    const Evaluation e = Evaluate(h, c.time, 100, 50);
    EXPECT_EQ(e.hr, E_FAIL);
    EXPECT_FALSE(e.attached);
    EXPECT_EQ(e.count, 0);
    const std::vector<std::string> lines = m_log.Lines();
    // The size of the list stands for a line that was not logged, as no index can reach it.
    size_t spanLine = lines.size(), failLine = lines.size();
    for (size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].find("RgnMotionTrackMaskHandler::ConfigMaskInfoByTime, GetTrackingIDByTime fail") !=
          std::string::npos)
        spanLine = i;
      if (lines[i].find("KEL::RgnMotionTrackMaskHandler::ConfigMaskInfoByTime Can't find any SimpleCompressMask "
                        "(time=" + std::to_string(c.time) + ")") != std::string::npos)
        failLine = i;
    }
    ASSERT_LT(failLine, lines.size());
    if (c.spanFound) {
      EXPECT_EQ(spanLine, lines.size());
      EXPECT_EQ(LinesWith("QueryMotionTrackingMaskInfo TrackingId=4"), 1u);
    } else {
      // The span lookup reports first and the general failure follows it, so a reader of the log
      // sees the cause before the result.
      EXPECT_LT(spanLine, failLine);
      EXPECT_EQ(StatementsOn("TrackResult"), 0u);
    }
  }
}

// A source that was found but gives a null mask is no failure: the evaluation returns S_OK,
// attaches nothing and logs one line. This differs from a time with no source at all, which
// returns E_FAIL.
TEST_F(MotionTrackSource, MasksFoundNullAttachNothing) {
  ASSERT_EQ(m_host.DB().AddTavikMask(kVideoId, 13, u"1,0.5"), S_OK);  // one number short
  RgnMotionTrackMaskHandler& h = Make(NewRecord({{0, 13}, {4000000, 14}}, kSpans));  // no row for 14
  ASSERT_EQ(Queue(800000, {}), S_OK);                                               // a result without a mask
  m_host.DB().ClearRecords();
  struct Case {
    const char* name;
    int64_t time;
    size_t tavikStatements;
  };
  // The first entry is repeated on purpose: a selection that came out null is not remembered as
  // loaded, so the next evaluation asks the database again. This is what lets a later repair of
  // the row take effect.
  const Case cases[] = {
      {"a saved selection that does not parse", 0, 1},
      {"asked for again at the next evaluation", 0, 1},
      {"no saved selection at all", 4000000, 1},
      {"a queued result without a mask", 800000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_log.Clear();
    const Evaluation e = Evaluate(h, c.time, 100, 50);
    EXPECT_EQ(e.hr, S_OK);
    EXPECT_EQ(e.count, 0);
    EXPECT_FALSE(e.attached);
    EXPECT_EQ(LinesWith("KEL::RgnMotionTrackMaskHandler::ConfigMaskInfoByTime Error, scm is NULL"), 1u);
    EXPECT_EQ(StatementsOn("TavikMask"), c.tavikStatements);
  }
  // The host repairs the selection: the next evaluation loads it.
  ASSERT_EQ(m_host.DB().HostExec("UPDATE TavikMask SET SelectionMask = '1,0.1,0.2,0.3,' WHERE SelectionID = 13"), S_OK);
  EXPECT_EQ(Evaluate(h, 0, 100, 50).runs, (Runs{{10, 10, 30}}));
}

TEST_F(MotionTrackSource, BadCallsAndMissingPartsFail) {
  RgnMotionTrackMaskHandler& h = Make(NewRecord(kKeys, kSpans));
  const EffectTaskContext ctx{nullptr, 0, kFps};
  const uint32_t size[2] = {100, 50};
  const int32_t rect[4] = {0, 0, 100, 50};
  CompressMaskInfo info;
  BaseMaskInfo* p = &info;
  BaseMaskInfo* none = nullptr;
  EXPECT_EQ(h.ConfigMaskInfoByTime(nullptr, &ctx, size, rect, nullptr), E_POINTER);
  EXPECT_EQ(h.ConfigMaskInfoByTime(&none, &ctx, size, rect, nullptr), E_POINTER);
  EXPECT_EQ(h.ConfigMaskInfoByTime(&p, nullptr, size, rect, nullptr), E_POINTER);
  EXPECT_EQ(h.ConfigMaskInfoByTime(&p, &ctx, nullptr, rect, nullptr), E_POINTER);
  EXPECT_EQ(h.ConfigMaskInfoByTime(&p, &ctx, size, nullptr, nullptr), E_POINTER);
  // One line for each of the five calls. The last argument is null in all of them and is not what
  // they are refused for; other tests succeed with it null.
  EXPECT_EQ(LinesWith("KEL::RgnMotionTrackMaskHandler::ConfigMaskInfoByTime Null Pointer : "), 5u);

  GradientMaskInfo gradient;
  BaseMaskInfo* g = &gradient;
  // The record type is checked before anything is loaded, so a record of another kind comes back
  // with its data still null and without a statement on the selection table.
  EXPECT_EQ(h.ConfigMaskInfoByTime(&g, &ctx, size, rect, nullptr), E_FAIL);
  EXPECT_EQ(LinesWith("RgnMotionTrackMaskHandler::ConfigMaskInfoByTime(), Error. compress_mask_info.InfoType != "
                      "FUNCTION_EFFECTINFO_COMPMASK (38)"),
            1u);
  EXPECT_EQ(gradient.data, nullptr);
  EXPECT_EQ(info.data, nullptr);
  EXPECT_EQ(StatementsOn("Tavik"), 0u);

  // Without mask data: E_FAIL and no line.
  RgnMotionTrackMaskHandler empty(nullptr, &Store());
  m_log.Clear();
  EXPECT_EQ(Evaluate(empty, 0, 100, 50).hr, E_FAIL);
  EXPECT_EQ(m_log.Lines(), std::vector<std::string>{});

  // Without the store: nothing to load from, at a key frame or between.
  RgnMotionTrackMaskHandler alone(NewRecord(kKeys, kSpans), nullptr);
  // Time 0 takes the key frame path and 800,000 the span path; both need the store and must stop
  // with the same two lines.
  for (int64_t t : {int64_t{0}, int64_t{800000}}) {
    m_log.Clear();
    EXPECT_EQ(Evaluate(alone, t, 100, 50).hr, E_FAIL);
    EXPECT_EQ(LinesWith("RgnMotionTrackMaskHandler::ConfigMaskInfoByTime, m_TrackResultHandler is NULL"), 1u);
    EXPECT_EQ(LinesWith("Can't find any SimpleCompressMask (time=" + std::to_string(t) + ")"), 1u);
  }

  // The time walk saturates at the largest time.
  m_log.Clear();
  // Neither extreme may wrap round into a key frame's frame or into a span, so both have to end as
  // a time without a source.
  EXPECT_EQ(Evaluate(h, std::numeric_limits<int64_t>::max(), 100, 50).hr, E_FAIL);
  EXPECT_EQ(Evaluate(h, std::numeric_limits<int64_t>::min(), 100, 50).hr, E_FAIL);
}

TEST_F(MotionTrackSource, KeyFrameEntriesBuiltOnceOrTakenFromTheHost) {
  // Built on the first evaluation, one per selection entry, index for index.
  RgnMotionTrackMask* record = NewRecord({{0, 11}, {4000000, 12}, {8000000, 99}}, kSpans);
  // A null selection entry in the middle has to yield a null entry in vMasks at the same index. If
  // it were skipped, every later mask would be paired with the wrong selection.
  record->vMaskSelectionId.insert(record->vMaskSelectionId.begin() + 1, nullptr);
  RgnMotionTrackMaskHandler& h = Make(record);
  EXPECT_EQ(Evaluate(h, 4000000, 100, 50).runs, (Runs{{50, 25, 25}}));
  const RgnMotionTrackMask* held = h.Mask();
  ASSERT_EQ(held->vMasks.size(), 4u);
  EXPECT_EQ(held->vMasks[1], nullptr);
  // The value at index 1 is only a filler that keeps the indexes in step; the loop passes over it
  // because that entry is null.
  const int64_t times[] = {0, 0, 4000000, 8000000};
  for (size_t i : {0u, 2u, 3u}) {
    ASSERT_NE(held->vMasks[i], nullptr);
    EXPECT_EQ(held->vMasks[i]->llTime, times[i]);
    EXPECT_EQ(held->vMasks[i]->nState, KEL::kTrackedMaskKeyState);
    // Building the entries does not load their masks. Only entry 2 was evaluated, so only it holds
    // one, and selection 99, which has no row, causes no failure here.
    EXPECT_EQ(held->vMasks[i]->pMask != nullptr, i == 2) << i;
  }
  ASSERT_NE(held->vMasks[2]->pMask, nullptr);
  EXPECT_EQ(Floats(*held->vMasks[2]->pMask), (std::vector<float>{0.5f, 0.5f, 0.25f}));

  // Host-built entries with a count of their own: an entry without its
  // selection entry is not matched, null entries are passed over.
  RgnMotionTrackMask* own = NewRecord({{0, 11}}, kSpans);
  // The two lists become {null, 0, 4,000,000} and {selection 12, selection 11}. Pairing goes by
  // index, so entry 1 takes selection 11 and gives {10, 10, 30}. Pairing by time would find
  // selection 12 first, as both selections are at time 0, and give {50, 25, 25}.
  own->vMasks = {nullptr, new KEL::TrackedMaskKey{0, nullptr, 2, 0}, new KEL::TrackedMaskKey{4000000, nullptr, 2, 0}};
  own->vMaskSelectionId.insert(own->vMaskSelectionId.begin(), new KEL::MaskSelectionId{0, 12, 0});
  RgnMotionTrackMaskHandler& g = Make(own);
  m_host.DB().ClearRecords();
  EXPECT_EQ(Evaluate(g, 0, 100, 50).runs, (Runs{{10, 10, 30}}));  // entry 1 pairs with selection 11
  m_log.Clear();
  // With no key frame matched, the evaluation goes on to the spans, and 4,000,000 is past the last
  // end, 3,600,000.
  EXPECT_EQ(Evaluate(g, 4000000, 100, 50).hr, E_FAIL);  // entry 2 has no selection entry
  EXPECT_EQ(LinesWith("GetClosestKeyFrame"), 0u);
  EXPECT_EQ(StatementsOn("TavikMask"), 1u);
}

// ---- conversion ------------------------------------------------------------------------------

struct ConvertCase {
  const char* name;
  // Three floats for each run: x, y and length, as fractions of the rectangle.
  std::vector<float> runs;
  uint32_t frame[2];
  // Left, top, width and height in frame pixels.
  int32_t rect[4];
  Runs expected;
};

// A coordinate is the rectangle's offset plus fraction times size, plus a half, cut towards zero:
// 0.125 of 100 is 12.5 and gives 13. Cutting towards zero shows on the negative side: -0.25 of 100
// is -25, which becomes -24, so a run of 50 ends at 26 and 26 columns are left from column 0. A
// run is clipped to the frame, not to the rectangle: 82 + 16 = 98 goes past a right edge at 90 but
// stays whole in a frame of 100.
TEST(MotionTrackConversion, RunsInFramePixels) {
  // Converting a NaN, an infinity or a float beyond the integer range to an integer is undefined
  // in C++, so these inputs have to be bounded while they are still floats.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Rows are treated unequally: one at or past the rectangle's end is held to its last row (50
  // becomes 49), but one outside the frame drops the run. In the 40,000 frame both ends have to
  // fit 16 bits: the first run is cut to 12,767 so that 20,000 + 12,767 = 32,767, the second is
  // dropped for row 36,000 and the third for column 36,000.
  const ConvertCase cases[] = {
      {"rounding half up", {0.125f, 0.5f, 0.25f}, {100, 50}, {0, 0, 100, 50}, {{13, 25, 25}}},
      {"an offset rectangle", {0.125f, 0.5f, 0.25f}, {100, 50}, {10, 5, 80, 40}, {{20, 25, 20}}},
      {"y held to the rectangle's last row", {0.0f, 1.0f, 0.1f}, {100, 50}, {0, 0, 100, 50}, {{0, 49, 10}}},
      {"y held to an offset rectangle's last row", {0.0f, 1.0f, 0.1f}, {100, 50}, {10, 5, 80, 40}, {{10, 44, 8}}},
      {"past the rectangle's right edge, inside the frame", {0.9f, 0.2f, 0.2f}, {100, 50}, {10, 5, 80, 40},
       {{82, 13, 16}}},
      {"past the frame's right edge", {0.9f, 0.2f, 0.5f}, {100, 50}, {0, 0, 100, 50}, {{90, 10, 10}}},
      {"left of column 0", {-0.25f, 0.2f, 0.5f}, {100, 50}, {0, 0, 100, 50}, {{0, 10, 26}}},
      {"right of the frame", {1.2f, 0.2f, 0.1f}, {100, 50}, {0, 0, 100, 50}, {}},
      {"ending left of column 0", {-0.5f, 0.2f, 0.3f}, {100, 50}, {0, 0, 100, 50}, {}},
      {"above the frame", {0.1f, -0.1f, 0.1f}, {100, 50}, {0, 0, 100, 50}, {}},
      {"below the frame (a rectangle taller than it)", {0.1f, 0.9f, 0.1f}, {100, 50}, {0, 0, 100, 80}, {}},
      {"no length", {0.1f, 0.2f, 0.0f}, {100, 50}, {0, 0, 100, 50}, {}},
      {"NaN everywhere", {nan, nan, nan}, {100, 50}, {0, 0, 100, 50}, {}},
      {"NaN row", {0.1f, nan, 0.2f}, {100, 50}, {0, 0, 100, 50}, {{10, 0, 20}}},
      {"infinite row", {0.1f, inf, 0.1f}, {100, 50}, {0, 0, 100, 50}, {{10, 49, 10}}},
      {"huge start", {1e30f, 0.2f, 0.1f}, {100, 50}, {0, 0, 100, 50}, {}},
      {"huge negative start", {-1e30f, 0.2f, 0.1f}, {100, 50}, {0, 0, 100, 50}, {}},
      {"huge length", {0.1f, 0.2f, 1e30f}, {100, 50}, {0, 0, 100, 50}, {{10, 10, 90}}},
      {"a frame beyond 16-bit runs", {0.5f, 0.5f, 1.0f, 0.0f, 0.9f, 1.0f, 0.9f, 0.1f, 0.05f},
       {40000, 40000}, {0, 0, 40000, 40000}, {{20000, 20000, 12767}}},
      {"a rectangle at the largest offsets", {0.0f, 0.0f, 1.0f}, {100, 50},
       {std::numeric_limits<int32_t>::max(), 0, std::numeric_limits<int32_t>::max(), 50}, {}},
      {"several runs, order kept", {0.5f, 0.0f, 0.1f, 0.0f, 0.02f, 0.05f}, {100, 50}, {0, 0, 100, 50},
       {{50, 0, 10}, {0, 1, 5}}},
      {"no runs", {}, {100, 50}, {0, 0, 100, 50}, {}},
      {"an empty frame", {0.0f, 0.0f, 1.0f}, {0, 0}, {0, 0, 100, 50}, {}},
  };
  for (const ConvertCase& c : cases) {
    SCOPED_TRACE(c.name);
    SimpleCompressMask mask;
    mask.nCount = static_cast<uint32_t>(c.runs.size() / 3);
    // One float more than needed, so that the case without runs also has an array; a count without
    // an array is tried separately below.
    mask.pRuns = new float[c.runs.size() + 1];
    if (!c.runs.empty()) std::memcpy(mask.pRuns, c.runs.data(), c.runs.size() * sizeof(float));
    // A run gives at most one converted run, so the stored count is enough room.
    Runs out(mask.nCount);
    const int32_t kept = KEL::ConvertMaskRuns(mask, c.frame, c.rect, out.data());
    out.resize(static_cast<size_t>(kept));
    EXPECT_EQ(out, c.expected);
    // Both passes must agree, dropped runs included, or an array sized by the counting pass would
    // not fit what the writing pass stores.
    EXPECT_EQ(KEL::ConvertMaskRuns(mask, c.frame, c.rect, nullptr), kept);  // counting alone
  }
  SimpleCompressMask noArray;
  noArray.nCount = 3;  // a count without runs converts to none
  const uint32_t frame[2] = {100, 50};
  const int32_t rect[4] = {0, 0, 100, 50};
  EXPECT_EQ(KEL::ConvertMaskRuns(noArray, frame, rect, nullptr), 0);
  noArray.nCount = 0;
}

TEST_F(MotionTrackSource, TheRecordCarriesIdInvertAndValue) {
  RgnMotionTrackMask* record = NewRecord(kKeys, kSpans, 21, 1, 1);
  record->vValue1 = {new KeyValueI32{0, 10, LINE_STYLE_LINEAR}, new KeyValueI32{4000000, 20, LINE_STYLE_LINEAR}};
  RgnMotionTrackMaskHandler& h = Make(record);
  // Queued under mask id 21, the record's own, because results are looked up by video and mask id;
  // under the default id the evaluation would not find it.
  ASSERT_EQ(Queue(800000, {0.2f, 0.4f, 0.1f}, 21), S_OK);
  // A mask with no runs at all.
  TrackResultInfo* bare = TrackingTest::NewResult(kVideoId, 21, 1400000, 0.5f, 0.25f, {});
  // A mask that exists but has no runs is not the same as a missing mask. It attaches a record
  // with a run count of 0, while a null mask attaches none.
  bare->scm = new SimpleCompressMask;
  ASSERT_EQ(Add(bare), S_OK);

  const Evaluation e = Evaluate(h, 800000, 100, 50);
  ASSERT_EQ(e.hr, S_OK);
  EXPECT_EQ(e.data.nMaskId, 21u);
  EXPECT_EQ(e.data.bInvert, 1);
  EXPECT_EQ(e.data.nValue1, 12);  // 10 + (20 - 10) x 0.2
  EXPECT_EQ(e.data.nValue2, 0);
  EXPECT_EQ(e.data.nRunCount, 1);
  EXPECT_EQ(e.runs, (Runs{{20, 20, 10}}));

  const Evaluation none = Evaluate(h, 1400000, 100, 50);
  ASSERT_EQ(none.hr, S_OK);
  EXPECT_EQ(none.count, 1);
  EXPECT_EQ(none.data.nRunCount, 0);
  EXPECT_TRUE(none.runs.empty());
  EXPECT_EQ(none.data.nValue1, 13);  // 10 + 10 x 0.35, truncated
}

TEST_F(MotionTrackSource, AValueListWithoutUsableKeysLeavesZero) {
  RgnMotionTrackMask* record = NewRecord(kKeys, kSpans);
  // The list has an element but no usable key, and null keys do not count. The evaluation still
  // succeeds, so a missing value costs the mask nothing but its value of 0.
  record->vValue1 = {nullptr};
  RgnMotionTrackMaskHandler& h = Make(record);
  ASSERT_EQ(Queue(800000, {0.2f, 0.4f, 0.1f}), S_OK);
  const Evaluation e = Evaluate(h, 800000, 100, 50);
  EXPECT_EQ(e.hr, S_OK);
  EXPECT_EQ(e.data.nValue1, 0);
  EXPECT_EQ(LinesWith("CalculateCurrentValue(), Error. vector.size()==0"), 1u);
}

// ---- re-rendering ----------------------------------------------------------------------------

// A mask encoded from a w x h raster holding one filled box.
std::unique_ptr<SimpleCompressMask> BoxMask(int32_t w, int32_t h, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  std::vector<uint8_t> raster(static_cast<size_t>(w) * h, 0);
  for (int32_t y = y0; y <= y1; ++y)
    for (int32_t x = x0; x <= x1; ++x) raster[static_cast<size_t>(y) * w + x] = 255;
  auto m = std::make_unique<SimpleCompressMask>();
  const int32_t rect[4] = {0, 0, w, h};
  EXPECT_EQ(EncodeSimpleCompressMask(static_cast<uint32_t>(w), h, &m->pRuns, &m->nCount, raster.data(), rect), 1u);
  return m;
}

// The mask drawn at lineWidth x 1080, resized to w x h and encoded again.
std::vector<float> RenderedThrough(const SimpleCompressMask& m, int32_t lineWidth, int32_t w, int32_t h) {
  std::vector<uint8_t> lines(static_cast<size_t>(lineWidth) * 1080);
  std::vector<uint8_t> frame(static_cast<size_t>(w) * h);
  const int32_t lineRect[4] = {0, 0, lineWidth, 1080};
  EXPECT_EQ(DecodeSimpleCompressMask(lines.data(), lineWidth, 1080, m.pRuns, m.nCount, lineRect), 1u);
  // The resize reports success as 0, unlike the encoder and decoder, which return 1.
  EXPECT_EQ(ResizeBuffer_8u(ippLinear, 1, lines.data(), IppiSize{lineWidth, 1080}, lineWidth, frame.data(),
                            IppiSize{w, h}, IppiPoint{0, 0}, w),
            0);
  SimpleCompressMask out;
  const int32_t rect[4] = {0, 0, w, h};
  EXPECT_EQ(EncodeSimpleCompressMask(static_cast<uint32_t>(w), h, &out.pRuns, &out.nCount, frame.data(), rect), 1u);
  return Floats(out);
}

// Holds the resize module for the length of each test. It is kept apart from MotionTrackSource
// because one test there requires the module to be absent.
class MotionTrackRerender : public MotionTrackSource {
 protected:
  void SetUp() override {
    MotionTrackSource::SetUp();
    ASSERT_TRUE(m_ipp.Loaded());
  }
  IppHold m_ipp;
};

TEST_F(MotionTrackRerender, TallFramesOnlyAndAtTheFramesShape) {
  // A box with edges at odd columns, so that the width of the 1080-line
  // raster shows in the result.
  const auto box = BoxMask(1920, 1080, 301, 100, 1501, 900);
  const std::vector<float> stored = Floats(*box);

  // ResizeSelectionLine rewrites the mask it is given, so the test works on a second, identical
  // box and keeps the first as the source of the expected results.
  SimpleCompressMask& m = *BoxMask(1920, 1080, 301, 100, 1501, 900).release();
  std::unique_ptr<SimpleCompressMask> own(&m);
  const uint32_t hd[2] = {1920, 1080};
  // At exactly 1080 lines there is nothing to re-render; S_FALSE reports that and the runs stay
  // bit for bit the same.
  EXPECT_EQ(KEL::ResizeSelectionLine(&m, hd), S_FALSE);
  EXPECT_EQ(Floats(m), stored);

  // 1920 x 1081: drawn at trunc(1920 x 1080 / 1081 + 0.5) = 1918 columns.
  const uint32_t tall[2] = {1920, 1081};
  // 1920 x 1080 / 1081 is 1918.22, and with the half added 1918.72, cut to 1918.
  ASSERT_EQ(KEL::ResizeSelectionLine(&m, tall), S_OK);
  const std::vector<float> got = Floats(m);
  EXPECT_EQ(got, RenderedThrough(*box, 1918, 1920, 1081));
  // Without these two, the match above would prove little, since a box whose edges fell alike at
  // every width would pass with a wrong one.
  EXPECT_NE(got, RenderedThrough(*box, 1919, 1920, 1081));
  EXPECT_NE(got, RenderedThrough(*box, 1920, 1920, 1081));
}

TEST_F(MotionTrackRerender, ABoxAt3840x2160) {
  // Columns 480 to 1439 and rows 270 to 809 of 1920 x 1080: twice that at 4K.
  ASSERT_EQ(m_host.DB().HostExec("DELETE FROM TavikMask"), S_OK);
  const auto boxMask = BoxMask(1920, 1080, 480, 270, 1439, 809);
  const SimpleCompressMask& box = *boxMask;
  const std::u16string quoted = SimpleCompressMaskToWString(&box);
  // The text comes with a quote at each end, and the table stores it without them.
  std::u16string text = quoted.substr(1, quoted.size() - 2);
  ASSERT_EQ(m_host.DB().AddTavikMask(kVideoId, 11, text), S_OK);
  SimpleCompressMask saved;  // the selection as the database gives it back
  // The floats may change slightly on their way through text, so the cached mask is later compared
  // with this parsed copy and not with the box itself.
  ASSERT_TRUE(WStringToSimpleCompressMask(&saved, &text));
  RgnMotionTrackMaskHandler& h = Make(NewRecord(kKeys, kSpans));

  const Evaluation first = Evaluate(h, 0, 3840, 2160);
  ASSERT_EQ(first.hr, S_OK);
  ASSERT_FALSE(first.runs.empty());
  // One run per row from row 540 to 1619, each from column 960 to 2879,
  // within one pixel at the linear edges.
  EXPECT_NEAR(first.runs.front().y, 540, 1);
  EXPECT_NEAR(first.runs.back().y, 1619, 1);
  EXPECT_NEAR(static_cast<double>(first.runs.size()), 1080.0, 2.0);
  for (size_t i = 0; i < first.runs.size(); ++i) {
    const MaskRun& r = first.runs[i];
    // Rows must follow one another without a gap or a second run on the same row, which a check of
    // the first and last row alone would miss.
    ASSERT_EQ(r.y, first.runs.front().y + static_cast<int>(i)) << i;
    ASSERT_NEAR(r.x, 960, 1) << i;
    ASSERT_NEAR(r.x + r.length - 1, 2879, 1) << i;
  }
  // Again: the same runs, and the cached selection as it was loaded.
  for (int round = 0; round < 2; ++round) {
    // Re-rendering has to work on a copy. Written back into the cache, its result would become the
    // input of the next evaluation and the stored selection would be lost.
    const Evaluation again = Evaluate(h, 0, 3840, 2160);
    EXPECT_EQ(again.runs, first.runs);
  }
  ASSERT_NE(h.Mask()->vMasks[0]->pMask, nullptr);
  EXPECT_EQ(Floats(*h.Mask()->vMasks[0]->pMask), Floats(saved));
  EXPECT_EQ(StatementsOn("TavikMask"), 1u);

  // A queued result re-rendered the same way.
  ASSERT_EQ(Queue(800000, Floats(box)), S_OK);
  // This box did not pass through text, yet it must land on the same pixels as the saved one.
  EXPECT_EQ(Evaluate(h, 800000, 3840, 2160).runs, first.runs);
}

TEST_F(MotionTrackSource, WithoutTheResizeModuleTheStoredResolutionHolds) {
  // The rest of the test means something only while the module is absent, so it stops here if
  // another test left it loaded.
  ASSERT_FALSE(g_IppFunctionTable.IsLoaded());
  RgnMotionTrackMaskHandler& h = Make(NewRecord(kKeys, kSpans));
  const auto held = BoxMask(192, 108, 48, 27, 143, 80);
  SimpleCompressMask& m = *held;
  const std::vector<float> stored = Floats(m);
  const uint32_t size[2] = {3840, 2160};
  EXPECT_EQ(KEL::ResizeSelectionLine(&m, size), E_FAIL);
  EXPECT_EQ(Floats(m), stored);
  // The saved selection evaluated at 4K as stored: its one run, scaled.
  const Evaluation e = Evaluate(h, 0, 3840, 2160);
  EXPECT_EQ(e.runs, (Runs{{384, 432, 1152}}));  // 0.1, 0.2, 0.3 of 3840 x 2160
}

// S_FALSE means that nothing needed doing and E_FAIL that it could not be done; in both cases the
// caller can go on using the mask unchanged.
TEST(MotionTrackResize, RefusalsLeaveTheMaskAsItWas) {
  struct Case {
    const char* name;
    uint32_t size[2];
    HRESULT hr;
  };
  // The limit is 32,767 in each direction. A frame of 1 x 32767 is within it, but its width at
  // 1080 lines is 1 x 1080 / 32767 + 0.5 = 0.53, which cuts to 0 columns.
  const Case cases[] = {
      {"1080 lines", {3840, 1080}, S_FALSE},
      {"fewer lines", {3840, 10}, S_FALSE},
      {"no width", {0, 2160}, E_FAIL},
      {"no width at 1080 lines", {1, 32767}, E_FAIL},
      {"wider than 16-bit runs", {40000, 2160}, E_FAIL},
      {"taller than 16-bit runs", {3840, 32768}, E_FAIL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimpleCompressMask m;
    m.nCount = 1;
    m.pRuns = new float[3]{0.1f, 0.2f, 0.3f};
    EXPECT_EQ(KEL::ResizeSelectionLine(&m, c.size), c.hr);
    EXPECT_EQ(Floats(m), (std::vector<float>{0.1f, 0.2f, 0.3f}));
  }
  kel_test::LogCapture log;
  const uint32_t size[2] = {3840, 2160};
  EXPECT_EQ(KEL::ResizeSelectionLine(nullptr, size), E_POINTER);
  EXPECT_EQ(log.CountContaining("ResizeSelectionLine Null Pointer : scmUS"), 1u);
}

// ---- key frame range, release ------------------------------------------------------------

TEST(MotionTrackRange, FirstAndLastInListOrder) {
  struct Case {
    const char* name;
    std::vector<KeyFrame> keys;
    bool nullFirst;
    HRESULT hr;
    int64_t start, end;
  };
  // The range is the time of the first and last usable entry as listed, so the start can be later
  // than the end, as in 3,000,000 to 2,000,000. A caller must not take it for a minimum and
  // maximum.
  const Case cases[] = {
      {"list order, not sorted", {{3000000, 1}, {1000000, 2}, {2000000, 3}}, false, S_OK, 3000000, 2000000},
      {"one key frame", {{5, 1}}, false, S_OK, 5, 5},
      {"a null entry first", {{7, 1}, {9, 2}}, true, S_OK, 7, 9},
      {"none", {}, false, E_FAIL, -2, -2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RgnMotionTrackMask* record = NewRecord(c.keys, {});
    if (c.nullFirst) record->vMaskSelectionId.insert(record->vMaskSelectionId.begin(), nullptr);
    RgnMotionTrackMaskHandler h(record, nullptr);
    // -2 is no key frame's time here, so finding it afterwards shows that a failed call leaves
    // both outputs alone.
    int64_t start = -2, end = -2;
    EXPECT_EQ(h.GetKeyFrameRange(&start, &end), c.hr);
    EXPECT_EQ(start, c.start);
    EXPECT_EQ(end, c.end);
    // Both outputs are required; there is no asking for one end only.
    EXPECT_EQ(h.GetKeyFrameRange(nullptr, &end), E_FAIL);
    EXPECT_EQ(h.GetKeyFrameRange(&start, nullptr), E_FAIL);
  }
  RgnMotionTrackMaskHandler empty(nullptr, nullptr);
  int64_t start = 0, end = 0;
  EXPECT_EQ(empty.GetKeyFrameRange(&start, &end), E_FAIL);
}

// A host record type of its own, counting its destruction through slot 0.
class CountedRecord final : public RgnMotionTrackMask {
 public:
  // Static, so that it can still be read when the record is gone. Being shared by all records, it
  // has to be reset before each count.
  static inline int destroyed = 0;
  void DeletingDestructor(uint32_t flags) override {
    // Counted before the base call, since that call may end the object's life; the base does the
    // actual release and must not be left out.
    ++destroyed;
    RgnMotionTrackMask::DeletingDestructor(flags);
  }
};

TEST(MotionTrackRelease, EachEntryKeyAndMaskOnce) {
  // Fills a record with shared pointers: one entry listed twice, one mask held by two different
  // entries, and a selection and a value key listed twice, with nulls between them. The release
  // has to recognise repeats within each list and also the mask shared across entries, or it frees
  // the same memory more than once.
  auto fill = [](RgnMotionTrackMask* r) {
    auto* shared = new SimpleCompressMask;
    shared->nCount = 1;
    shared->pRuns = new float[3]{0.1f, 0.2f, 0.3f};
    auto* entry = new KEL::TrackedMaskKey{0, shared, 2, 0};
    r->vMasks = {entry, nullptr, entry, new KEL::TrackedMaskKey{4, shared, 2, 0},
                 new KEL::TrackedMaskKey{8, nullptr, 2, 0}};
    auto* sel = new KEL::MaskSelectionId{0, 1, 0};
    r->vMaskSelectionId = {sel, sel, nullptr, new KEL::MaskSelectionId{4, 2, 0}};
    auto* key = new KeyValueI32{0, 1, 2};
    r->vValue1 = {key, key, nullptr};
    r->vTrackingIDInfo = {{0, 4, 1, 0}, {4, 8, 2, 0}};
  };
  {
    auto* record = new CountedRecord;
    fill(record);
    CountedRecord::destroyed = 0;
    RgnMotionTrackMaskHandler h(record, nullptr);
    EXPECT_EQ(h.ClearMaskInfo(), S_OK);
    EXPECT_EQ(h.Mask(), nullptr);
    EXPECT_EQ(CountedRecord::destroyed, 1);
    kel_test::LogCapture log;
    // The first call set the mask pointer to null, so a second one finds nothing and says so. The
    // destructor then also runs on a handler without a record.
    EXPECT_EQ(h.ClearMaskInfo(), E_POINTER);
    EXPECT_EQ(log.CountContaining("KEL::RgnMotionTrackMaskHandler::ClearMaskInfo Null Pointer : m_mask"), 1u);
  }
  {
    // The destructor clears; a record destroyed by its own slot 0 frees the same.
    auto* record = new CountedRecord;
    fill(record);
    CountedRecord::destroyed = 0;
    { RgnMotionTrackMaskHandler h(record, nullptr); }
    EXPECT_EQ(CountedRecord::destroyed, 1);
    auto* alone = new CountedRecord;
    fill(alone);
    alone->DeletingDestructor(1);
  }
}

TEST_F(MotionTrackSource, KindFiftyFourReleaseOfEvaluatedRecords) {
  RgnMotionTrackMaskHandler& h = Make(NewRecord(kKeys, kSpans));
  CompressMaskInfo info;
  BaseMaskInfo* p = &info;
  const EffectTaskContext ctx{nullptr, 0, kFps};
  const uint32_t size[2] = {100, 50};
  const int32_t rect[4] = {0, 0, 100, 50};
  // The evaluation is called directly here because the test must keep the filled record in order
  // to release it itself.
  ASSERT_EQ(h.ConfigMaskInfoByTime(&p, &ctx, size, rect, nullptr), S_OK);
  ASSERT_NE(info.data, nullptr);
  EXPECT_NE(static_cast<CompressMaskData*>(info.data)->pRuns, nullptr);
  // The release is static, so a record can be freed without the handler that filled it. It sets
  // data to null, and that is what makes the repeated call below harmless.
  EXPECT_EQ(RgnMotionTrackMaskHandler::ReleaseMaskInfo(&p), S_OK);
  EXPECT_EQ(info.data, nullptr);
  EXPECT_EQ(RgnMotionTrackMaskHandler::ReleaseMaskInfo(&p), S_OK);  // nothing left to free
  BaseMaskInfo* none = nullptr;
  EXPECT_EQ(RgnMotionTrackMaskHandler::ReleaseMaskInfo(&none), E_FAIL);
  EXPECT_EQ(LinesWith("RgnMotionTrackMaskHandler::ReleaseMaskInfo, Error. mask_info is NULL"), 1u);
}

// ---- dump ----------------------------------------------------------------------------------

TEST_F(MotionTrackSource, DumpPrintsTheRecordUnderTheReadLock) {
  RgnMotionTrackMaskHandler& h =
      Make(NewRecord(kKeys, {{0, 2000000, 3, 0}, {2400000, 3600000, 4, 0}, {3600000, 8000000, 7, 0}}));
  // The entries of vMasks are built by the first evaluation; without it that section would have
  // its heading and no times.
  ASSERT_EQ(Evaluate(h, 0, 100, 50).hr, S_OK);  // builds vMasks
  m_log.Clear();
  h.Dump();
  EXPECT_EQ(m_log.Lines(), (std::vector<std::string>{
                               "###RgnMotionTrackMaskHandler###",
                               "###nMaskId###",
                               "nMaskId=9",
                               "###nFuncId###",
                               "nFuncId=54",
                               "###nVideoId###",
                               "nVideoId=5",
                               "###vMaskSelectionId###",
                               "## Time=0, SelectionID=11",
                               "## Time=4000000, SelectionID=12",
                               "###vMasks###",
                               "## time=0",
                               "## time=4000000",
                               "###vTrackingIDInfo###",
                               "IdInfo.len=3",
                               "(0, 2000000, 3)",
                               "(2400000, 3600000, 4)",
                               "(3600000, 8000000, 7)",
                           }));
  // Logging off: nothing.
  m_log.Clear();
  // A global switch shared with the other tests, so it has to be turned on again before this one
  // ends.
  g_bDumpMsg = false;
  h.Dump();
  g_bDumpMsg = true;
  EXPECT_EQ(m_log.Lines(), std::vector<std::string>{});
}

// Leaving early for want of a mask must still give back the read lock.
TEST(MotionTrackDump, NoMaskPrintsNothingAndLeavesTheLockFree) {
  kel_test::LogCapture log;
  RgnMotionTrackMaskHandler h(nullptr, nullptr);
  h.Dump();
  EXPECT_EQ(log.Lines(), std::vector<std::string>{});
  // A writer on another thread gets the lock.
  HANDLE taken = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::thread writer([&] {
    h.m_rwLock.WriteLock();
    SetEvent(taken);
    h.m_rwLock.WriteUnlock();
  });
  // If the dump still held the lock, the writer could not reach its signal, and the wait would
  // report a timeout after ten seconds.
  EXPECT_EQ(WaitForSingleObject(taken, 10000), WAIT_OBJECT_0);
  writer.join();
  CloseHandle(taken);
}

}  // namespace
