/*
 * Checks a selection mask handler by building small in-memory records, evaluating them at chosen
 * times and comparing the result with pixel runs worked out by hand. Most cases go through
 * Handler, which wraps a record of boxes, and At, which evaluates once and checks what must hold
 * for success and for failure; CheckTimes repeats that over a table. Other cases look inside the
 * record for the cached pixel outline, or at captured log lines where the result alone can't show
 * which path was taken. The handler owns its record, so each one needs a freshly built record, and
 * the later cases count destructions.
 */
#include "regional/RgnSelectionMaskHandler.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "RegionalTestUtil.h"
#include "SelectionTestUtil.h"

namespace {

using namespace selection_test;
using KEL::RgnSelectionMask;
using KEL::RgnSelectionMaskHandler;
using rgn_test::kFps2997;
using rgn_test::LogCapture;
using rgn_test::NewKey;

// A 100 x 10 frame, the video rectangle all of it. The box from x0 to 0.75 of
// the width and from 0.2 to 0.8 of the height covers rows 2 to 7 from column
// 100 x0 to 74.
constexpr uint32_t kWidth = 100;
constexpr uint32_t kHeight = 10;
// Left, top, width and height, not right and bottom: the rectangle {10, 0, 80, 10} used further
// down maps x = 0.75 to 10 + 80 * 0.75 = 70.
constexpr int32_t kRect[4] = {0, 0, 100, 10};
constexpr int64_t kKey = 1000000;  // frame 3 at 29.97 fps

// Only the left edge varies between key frames, so an interpolated position can be read straight
// from the first column of a run.
std::vector<OutlinePoint> Left(float x0) { return Box(x0, 0.2f, 0.75f, 0.8f); }
// The right edge, 0.75 * 100 = 75, is exclusive, so the length is 75 - x0. For x0 = 20 each row
// from 2 to 7 holds the run {20, 55}, which is columns 20 to 74.
Runs BoxRuns(int16_t x0) { return Rows(2, 7, {{x0, static_cast<int16_t>(75 - x0)}}); }

struct Key {
  int64_t time;
  float x0;
};

// The raw key frames pass to the record and the record to the handler, which frees them all;
// callers keep only the handler. The mask id is fixed at 7 because CheckTimes expects that id.
std::unique_ptr<RgnSelectionMaskHandler> Handler(std::initializer_list<Key> keys, uint8_t endAtLastKey = 0,
                                                 uint8_t invert = 0) {
  std::vector<KeyframeInfo*> list;
  for (const Key& k : keys) list.push_back(NewKeyframe(k.time, Left(k.x0)));
  return std::make_unique<RgnSelectionMaskHandler>(NewSelection(std::move(list), 7, 1, invert, endAtLastKey));
}

// Success must deliver exactly one attached record whose run count matches the runs read back, and
// failure must leave nothing attached. These are EXPECTs, so the evaluation is still returned and
// the caller can compare its hr and runs.
Evaluation At(RgnSelectionMaskHandler& h, int64_t t, const int32_t rect[4] = kRect, const uint8_t* merged = nullptr) {
  Evaluation e = Evaluate(h, t, kFps2997, kWidth, kHeight, rect, merged);
  EXPECT_TRUE(e.released);
  if (SUCCEEDED(e.hr)) {
    EXPECT_EQ(e.count, 1);
    EXPECT_TRUE(e.attached);
    EXPECT_EQ(e.data.nRunCount, static_cast<int32_t>(e.runs.size()));
  } else {
    EXPECT_EQ(e.count, 0);
    EXPECT_FALSE(e.attached);
  }
  return e;
}

// ---- times -------------------------------------------------------------------------

struct TimeCase {
  const char* name;
  int64_t time;
  Runs runs;  // empty: not active (E_FAIL)
};

// Empty runs in a case stand for "not active", so the same field decides the expected result code
// and the expected runs. The handler passed in must have mask id 7 and no inversion, since both
// are checked on each success.
void CheckTimes(RgnSelectionMaskHandler& h, const std::vector<TimeCase>& cases) {
  for (const TimeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Evaluation e = At(h, c.time);
    EXPECT_EQ(e.hr, c.runs.empty() ? E_FAIL : S_OK);
    EXPECT_EQ(e.runs, c.runs);
    if (SUCCEEDED(e.hr)) {
      EXPECT_EQ(e.data.nMaskId, 7u);
      EXPECT_EQ(e.data.bInvert, 0);
    }
  }
}

// Times map to frames as time * 29.97 / 10,000,000, rounded to the nearest. 850000 gives 2.55, so
// frame 3, the key frame's own, and the outline snaps to column 40; 750000 gives 2.25, so frame 2,
// and is interpolated to 20 + 0.75 * 20 = 35. Snapping also works ahead of the first key: -100000
// rounds to frame 0 and is active, while -400000 rounds to frame -1 and is not. The end flag
// changes only the last row.
TEST(SelectionMask, TwoKeyFramesAtTimes) {
  // The left edge moves from 0.2 to 0.4 of the width.
  for (uint8_t endAtLastKey : {0, 1}) {
    SCOPED_TRACE(int(endAtLastKey));
    auto h = Handler({{0, 0.2f}, {kKey, 0.4f}}, endAtLastKey);
    CheckTimes(*h, {
                       {"before the first key frame's frame", -400000, {}},
                       {"before the first key frame, in its frame", -100000, BoxRuns(20)},
                       {"the first key frame", 0, BoxRuns(20)},
                       {"a quarter of the way (frame 1)", 250000, BoxRuns(25)},
                       {"halfway (frame 1)", 500000, BoxRuns(30)},
                       {"three quarters (frame 2)", 750000, BoxRuns(35)},
                       {"well before the key frame, in its frame", 850000, BoxRuns(40)},
                       {"a few units before the key frame", kKey - 10, BoxRuns(40)},
                       {"the key frame", kKey, BoxRuns(40)},
                       {"after the key frame, in its frame", kKey + 100000, BoxRuns(40)},
                       {"after the last key frame", 2 * kKey, endAtLastKey ? Runs{} : BoxRuns(40)},
                   });
  }
}

// With a single key frame the end flag must not end the mask, or it would be visible for just one
// frame. Half the key time is frame 1, not the key's frame 3, so nothing is active there yet.
TEST(SelectionMask, OneKeyFrameHoldsFromItsTimeWhateverTheEndFlag) {
  for (uint8_t endAtLastKey : {0, 1}) {
    SCOPED_TRACE(int(endAtLastKey));
    auto h = Handler({{kKey, 0.4f}}, endAtLastKey);
    CheckTimes(*h, {
                       {"before", kKey / 2, {}},
                       {"at", kKey, BoxRuns(40)},
                       {"after", 2 * kKey, BoxRuns(40)},
                   });
  }
}

// The flag ends the mask after the last key frame, not after the second. At 1500000 the edge is
// halfway back from 0.4 to 0.2, hence column 30.
TEST(SelectionMask, SeveralKeyFramesEndAtTheLastWithTheFlag) {
  for (uint8_t endAtLastKey : {0, 1}) {
    SCOPED_TRACE(int(endAtLastKey));
    auto h = Handler({{0, 0.2f}, {kKey, 0.4f}, {2 * kKey, 0.2f}}, endAtLastKey);
    CheckTimes(*h, {
                       {"between the second and third (frame 4)", 1500000, BoxRuns(30)},
                       {"the last key frame", 2 * kKey, BoxRuns(20)},
                       {"after the last", 3 * kKey, endAtLastKey ? Runs{} : BoxRuns(20)},
                   });
  }
}

// The runs alone can't tell a snap from an interpolation that lands on almost the same edge, so
// the log lines show which path ran. 999990 is 2.997 frames and rounds to 3, the frame of the key
// at 1000000.
TEST(SelectionMask, SnappingUsesTheKeyFrameAndLogsIt) {
  auto h = Handler({{0, 0.2f}, {kKey, 0.4f}});
  LogCapture log;
  EXPECT_EQ(At(*h, kKey - 10).runs, BoxRuns(40));
  EXPECT_EQ(log.Count("EffectData::GetClosestKeyFramePos() time=999990, frame_num=3, calc_frame_num=3, got exist "
                      "key=1000000"),
            1u);
  EXPECT_EQ(log.CountContaining("[CalcKeyFrame]"), 0u);  // not interpolated
  // Without this the snap line from the first evaluation would still be counted, and the zero
  // expected below would fail.
  log.Clear();
  EXPECT_EQ(At(*h, 500000).runs, BoxRuns(30));
  EXPECT_EQ(log.CountContaining("EffectData::GetClosestKeyFramePos()"), 0u);
  EXPECT_EQ(log.CountContaining("[CalcKeyFrame] Key1-duration=0, Key2-duration=1000000, Dest-duration=500000"), 1u);
}

TEST(SelectionMask, HalfwayEqualsAnOutlineKeyedAtThePoint3) {
  auto moving = Handler({{0, 0.2f}, {kKey, 0.4f}});
  auto keyed = Handler({{0, 0.3f}});
  const Evaluation halfway = At(*moving, 500000);
  const Evaluation at = At(*keyed, 0);
  // Two failed evaluations would both have empty runs and compare equal, so success is required
  // first.
  ASSERT_EQ(halfway.hr, S_OK);
  EXPECT_EQ(halfway.runs, at.runs);
}

TEST(SelectionMask, InvertCoversTheFrameOutsideTheOutline) {
  auto h = Handler({{0, 0.2f}}, 0, 1);
  const Evaluation e = At(*h, 0);
  ASSERT_EQ(e.hr, S_OK);
  // Runs are expected row by row and left to right, so the full rows above the box come first,
  // then two runs on each row the box crosses: columns 0 to 19 and 75 to 99.
  Runs expected = Rows(0, 1, {{0, 100}});
  for (const MaskRun& r : Rows(2, 7, {{0, 20}, {75, 25}})) expected.push_back(r);
  for (const MaskRun& r : Rows(8, 9, {{0, 100}})) expected.push_back(r);
  EXPECT_EQ(e.runs, expected);
  // The record keeps its own flag, but the result carries 0 because its runs are already inverted;
  // a consumer that saw 1 here would invert them a second time.
  EXPECT_EQ(e.data.bInvert, 0);  // applied while filling
  EXPECT_EQ(h->Mask()->bInvert, 1);
}

// The merged map holds one byte per pixel in rows of the frame width. Taking column 40 splits the
// run of columns 20 to 74 into 20 to 39 (length 20) and 41 to 74 (length 34). The 2 at row 3,
// column 50 must not split anything.
TEST(SelectionMask, MergedPixelsOfLowerGroupsAreLeftOut) {
  auto h = Handler({{0, 0.2f}});
  std::vector<uint8_t> merged(kWidth * kHeight, 0);
  for (uint32_t y = 0; y < kHeight; ++y) merged[y * kWidth + 40] = 1;  // column 40 taken
  merged[3 * kWidth + 50] = 2;                                          // only 1 excludes
  const Evaluation e = At(*h, 0, kRect, merged.data());
  EXPECT_EQ(e.runs, Rows(2, 7, {{20, 20}, {41, 34}}));
}

// ---- values -----------------------------------------------------------------------

TEST(SelectionMask, ValueListsTravelWithTheRecord) {
  using L = KeyframeList<int32_t>;
  struct Case {
    const char* name;
    std::vector<std::pair<int64_t, int32_t>> v1, v2;  // keys, linear
    bool v1Broken, v2Broken;                         // a list of null keys only: no value
    HRESULT hr;
    int32_t n1, n2;
  };
  // In the interpolated case, time 500000 gives 15 halfway from 10 to 20, and 10 + 1/6 truncated
  // to 10 for the second list. An empty list is not an error and yields 0. When both lists are
  // evaluated the second one's outcome is the result, so a failure in the first is overwritten,
  // while a failure in the second fails the evaluation.
  const Case cases[] = {
      {"both empty", {}, {}, false, false, S_OK, 0, 0},
      {"first only", {{0, 5}}, {}, false, false, S_OK, 5, 0},
      {"second only", {}, {{0, -7}}, false, false, S_OK, 0, -7},
      {"interpolated and truncated", {{0, 10}, {kKey, 20}}, {{0, 10}, {3 * kKey, 11}}, false, false, S_OK, 15, 10},
      {"the first fails, the second decides", {}, {{0, 4}}, true, false, S_OK, 0, 4},
      {"the second fails", {{0, 4}}, {}, false, true, E_FAIL, 4, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto h = Handler({{0, 0.2f}});
    // Mask() gives read-only access, so the cast is needed to add keys after the handler has taken
    // the record. The keys belong to the record from then on and are freed with it.
    auto* mask = const_cast<RgnSelectionMask*>(h->Mask());
    auto fill = [](L& list, const std::vector<std::pair<int64_t, int32_t>>& keys, bool broken) {
      for (const auto& [t, v] : keys) list.push_back(NewKey<KeyValueI32>(t, v, LINE_STYLE_LINEAR));
      if (broken) list.push_back(nullptr);
    };
    fill(mask->vValue1, c.v1, c.v1Broken);
    fill(mask->vValue2, c.v2, c.v2Broken);
    LogCapture log;
    const Evaluation e = At(*h, 500000);
    EXPECT_EQ(e.hr, c.hr);
    if (SUCCEEDED(e.hr)) {
      EXPECT_EQ(e.data.nValue1, c.n1);
      EXPECT_EQ(e.data.nValue2, c.n2);
      EXPECT_EQ(e.runs, BoxRuns(20));
    }
    // Each broken list logs its own line, so the failure of the first list is still visible in the
    // log when the evaluation as a whole succeeds.
    EXPECT_EQ(log.Count("CalculateCurrentValue(), Error. vector.size()==0"), size_t{c.v1Broken} + c.v2Broken);
  }
}

// ---- the cached pixel outline -------------------------------------------------------

std::vector<std::pair<int32_t, int32_t>> Pixels(const std::vector<OutlinePoint>& o) {
  std::vector<std::pair<int32_t, int32_t>> out;
  for (const OutlinePoint& p : o) out.push_back({p.x.n, p.y.n});
  return out;
}

// The cache lives in the key frame itself: vPixelPoints holds the outline and nRect the rectangle
// it was computed for. A matching rectangle reuses the points untouched; a different one
// recomputes them from vPoints.
TEST(SelectionMask, AKeyFramesPixelOutlineIsCachedPerRectangle) {
  auto h = Handler({{0, 0.2f}});
  KeyframeInfo& key = *h->Mask()->vKeyframeInfo[0];
  // Curve flags and point kinds are set on the normalised points so the checks below can show that
  // they are carried over to the pixel outline.
  key.vPoints[0].bCurveIn = 1;
  key.vPoints[0].bCurveOut = 1;
  key.vPoints[1].nKind = 5;
  // A new rectangle: computed from the normalised outline.
  const std::vector<std::pair<int32_t, int32_t>> full = {{20, 2}, {20, 2}, {75, 2}, {75, 2}, {75, 2}, {75, 8},
                                                         {75, 8}, {75, 8}, {20, 8}, {20, 8}, {20, 8}, {20, 2}};
  EXPECT_EQ(At(*h, 0).runs, BoxRuns(20));
  EXPECT_EQ(Pixels(key.vPixelPoints), full);
  EXPECT_EQ(std::vector<int32_t>(key.nRect, key.nRect + 4), (std::vector<int32_t>{0, 0, 100, 10}));
  EXPECT_EQ(key.vPixelPoints[0].bCurveIn, 1u);
  EXPECT_EQ(key.vPixelPoints[0].bCurveOut, 1u);
  EXPECT_EQ(key.vPixelPoints[1].nKind, 5u);

  // The same rectangle: the stored outline is reused as it is. A marker (the
  // box of pixels 0..10 x 0..5) shows the reuse.
  std::vector<OutlinePoint> marker;
  // These coordinates are already pixels, not fractions, so they are only converted to integers.
  // The outline differs from what vPoints would give, so a recomputation could not go unnoticed.
  for (const OutlinePoint& p : Box(0, 0, 10, 5)) {
    OutlinePoint q = p;
    q.x.n = static_cast<int32_t>(p.x.f);
    q.y.n = static_cast<int32_t>(p.y.f);
    q.nReserved = 0xABCD;
    marker.push_back(q);
  }
  // nRect still holds {0, 0, 100, 10} from the first evaluation, so the next one with that
  // rectangle takes the marker as its cached outline.
  key.vPixelPoints = marker;
  EXPECT_EQ(At(*h, 0).runs, Rows(0, 4, {{0, 10}}));
  EXPECT_EQ(Pixels(key.vPixelPoints), Pixels(marker));
  EXPECT_EQ(key.vPixelPoints[0].nReserved, 0xABCDu);

  // Another rectangle: recomputed, the reserved words kept.
  const int32_t moved[4] = {10, 0, 80, 10};  // x = 10 + 80 x
  // The left edge is 10 + 80 * 0.2 = 26 and the right edge 10 + 80 * 0.75 = 70, so each run is 44
  // long.
  EXPECT_EQ(At(*h, 0, moved).runs, Rows(2, 7, {{26, 44}}));
  EXPECT_EQ(std::vector<int32_t>(key.nRect, key.nRect + 4), (std::vector<int32_t>{10, 0, 80, 10}));
  EXPECT_EQ(Pixels(key.vPixelPoints)[2], (std::pair<int32_t, int32_t>{70, 2}));
  EXPECT_EQ(key.vPixelPoints[0].nReserved, 0xABCDu);
  EXPECT_EQ(key.vPixelPoints.size(), 12u);
}

// An outline between two keys belongs to neither, so storing it in a key frame would give a wrong
// shape when that key is next used with the same rectangle. The key frames must stay as built: no
// pixel points and a zero rectangle.
TEST(SelectionMask, InterpolatedOutlinesAreNotCached) {
  auto h = Handler({{0, 0.2f}, {kKey, 0.4f}});
  const int32_t rect[4] = {0, 0, 50, 10};
  EXPECT_EQ(At(*h, 500000, rect).runs, Rows(2, 7, {{15, 23}}));  // 0.3 x 50 to 0.75 x 50 (37.5 + 0.5)
  for (const KeyframeInfo* k : h->Mask()->vKeyframeInfo) {
    EXPECT_TRUE(k->vPixelPoints.empty());
    EXPECT_EQ(std::vector<int32_t>(k->nRect, k->nRect + 4), (std::vector<int32_t>{0, 0, 0, 0}));
  }
}

// StraightOutline writes three points per anchor, so indices 0, 3, 6 and 9 are the four anchors.
// Values beyond the 32-bit range clamp to its ends, and NaN becomes 0 while the other coordinate
// of that point is still computed: 0.5 * 10 = 5.
TEST(SelectionMask, PixelCoordinatesSaturate) {
  auto h = std::make_unique<RgnSelectionMaskHandler>(NewSelection(
      {NewKeyframe(0, StraightOutline({{-1e30f, -1e30f}, {1e30f, -1e30f}, {1e30f, 1e30f}, {NAN, 0.5f}}))}));
  const Evaluation e = At(*h, 0);
  ASSERT_EQ(e.hr, S_OK);  // the huge triangle with one corner at (0, 5) covers part of the frame
  const KeyframeInfo& key = *h->Mask()->vKeyframeInfo[0];
  EXPECT_EQ(key.vPixelPoints[0].x.n, INT32_MIN);
  EXPECT_EQ(key.vPixelPoints[3].y.n, INT32_MIN);
  EXPECT_EQ(key.vPixelPoints[6].x.n, INT32_MAX);
  EXPECT_EQ(key.vPixelPoints[9].x.n, 0);  // NaN
  EXPECT_EQ(key.vPixelPoints[9].y.n, 5);
}

// ---- failures ----------------------------------------------------------------------

TEST(SelectionMask, FailuresAttachNothing) {
  struct Case {
    const char* name;
    std::function<RgnSelectionMask*()> record;  // null: a handler without data
    int64_t time;
    uint32_t width;
    HRESULT hr;
    const char* line;  // logged once, or null: no line of the handler
    bool merged = false;
    uint32_t infoType = FUNCTION_EFFECTINFO_COMPMASK;
  };
  // A factory rather than a shared record, because each handler frees the record it is given.
  auto box = [] { return NewSelection({NewKeyframe(0, Left(0.2f))}); };
  // Two anchors make the six-point outline, which is too short to enclose an area. The width of
  // 40000 is refused because run positions and lengths are 16-bit signed values, with a maximum of
  // 32767.
  const Case cases[] = {
      {"no mask data", nullptr, 0, kWidth, E_POINTER,
       "KEL::RgnSelectionMaskHandler::ConfigMaskInfoByTime Null Pointer : m_mask"},
      {"a gradient's record kind", box, 0, kWidth, E_FAIL,
       "RgnSelectionMaskHandler::ConfigMaskInfoByTime(), Error. compress_mask_info.InfoType != "
       "FUNCTION_EFFECTINFO_COMPMASK (38)",
       false, FUNCTION_EFFECTINFO_GMASK},
      {"no key frames", [] { return NewSelection({}); }, 0, kWidth, E_FAIL, nullptr},
      {"only null key frames", [] { return NewSelection({nullptr, nullptr}); }, 0, kWidth, E_FAIL, nullptr},
      {"six points", [] { return NewSelection({NewKeyframe(0, StraightOutline({{0.1f, 0.1f}, {0.9f, 0.9f}}))}); },
       0, kWidth, E_FAIL, nullptr},
      {"outside the frame", [] { return NewSelection({NewKeyframe(0, Box(1.5f, 0.2f, 2.0f, 0.8f))}); }, 0, kWidth,
       E_FAIL, nullptr},
      {"an empty key frame", [] { return NewSelection({NewKeyframe(0, {})}); }, 0, kWidth, E_FAIL, nullptr},
      {"every pixel taken by a lower group", box, 0, kWidth, E_FAIL, nullptr, true},
      {"a frame too wide for runs", box, 0, 40000, E_FAIL, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RgnSelectionMaskHandler h(c.record ? c.record() : nullptr);
    std::vector<uint8_t> merged(size_t{c.width} * kHeight, 1);
    LogCapture log;
    const Evaluation e = Evaluate(h, c.time, kFps2997, c.width, kHeight, kRect, c.merged ? merged.data() : nullptr,
                                  c.infoType);
    EXPECT_EQ(e.hr, c.hr);
    EXPECT_FALSE(e.attached);
    EXPECT_EQ(e.count, 0);
    size_t lines = 0;
    // Only lines that mention the handler are counted, so output from other components doesn't
    // disturb the cases that expect none.
    for (const std::string& l : log.Lines()) lines += l.find("SelectionMaskHandler") != std::string::npos;
    EXPECT_EQ(lines, c.line ? 1u : 0u);
    if (c.line) {
      EXPECT_EQ(log.Count(c.line), 1u);
    }
  }
}

// A null pointer and a pointer to a null record are both reported as "info". The merged map is
// null in each case and has no line of its own, since it is optional: At passes null by default
// and succeeds.
TEST(SelectionMask, NullArgumentsAreRefusedWithTheirLines) {
  auto h = Handler({{0, 0.2f}});
  CompressMaskInfo info;
  BaseMaskInfo* p = &info;
  BaseMaskInfo* none = nullptr;
  const EffectTaskContext ctx{nullptr, 0, kFps2997};
  const uint32_t size[2] = {kWidth, kHeight};
  struct Case {
    const char* name;
    BaseMaskInfo** info;
    const EffectTaskContext* ctx;
    const uint32_t* size;
    const int32_t* rect;
  };
  const Case cases[] = {
      {"info", nullptr, &ctx, size, kRect}, {"info", &none, &ctx, size, kRect}, {"ctx", &p, nullptr, size, kRect},
      {"size", &p, &ctx, nullptr, kRect},   {"rect", &p, &ctx, size, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    EXPECT_EQ(h->ConfigMaskInfoByTime(c.info, c.ctx, c.size, c.rect, nullptr), E_POINTER);
    EXPECT_EQ(log.Count(std::string("KEL::RgnSelectionMaskHandler::ConfigMaskInfoByTime Null Pointer : ") + c.name),
              1u);
    // One info object serves all cases, so this also shows that no earlier refusal left anything
    // in it.
    EXPECT_EQ(info.data, nullptr);
    EXPECT_EQ(info.count, 0);
  }
  EXPECT_EQ(At(*h, 0).hr, S_OK);  // the lock was released on every path
}

// ---- null and repeated entries, the key-frame range, clearing -------------------------

TEST(SelectionMask, NullKeyFramesAreSkipped) {
  auto h = std::make_unique<RgnSelectionMaskHandler>(NewSelection(
      {nullptr, NewKeyframe(0, Left(0.2f)), nullptr, NewKeyframe(kKey, Left(0.4f)), nullptr}, 7, 1, 0, 1));
  CheckTimes(*h, {
                     {"the first", 0, BoxRuns(20)},
                     {"halfway", 500000, BoxRuns(30)},
                     {"snapped", kKey - 10, BoxRuns(40)},
                     {"after the last (two key frames, ends there)", 2 * kKey, {}},
                 });
  int64_t start = 0, end = 0;
  // The start comes from the second entry, as the first is null.
  EXPECT_EQ(h->GetKeyFrameRange(&start, &end), S_OK);
  EXPECT_EQ(start, 0);
  EXPECT_EQ(end, -1);
}

// The start is the time of the first non-null entry in list order, so {null, 1000000, 0} gives
// 1000000. The end is -1 on success. Null output pointers give E_FAIL here, not the E_POINTER that
// ConfigMaskInfoByTime returns.
TEST(SelectionMask, KeyFrameRange) {
  struct Case {
    const char* name;
    std::function<RgnSelectionMask*()> record;
    HRESULT hr;
    int64_t start;
  };
  const Case cases[] = {
      {"list order, not the smallest time", [] { return NewSelection({nullptr, NewKeyframe(kKey, Left(0.2f)),
                                                                       NewKeyframe(0, Left(0.2f))}); },
       S_OK, kKey},
      {"no key frames", [] { return NewSelection({}); }, E_FAIL, 0},
      {"only null key frames", [] { return NewSelection({nullptr}); }, E_FAIL, 0},
      {"no mask data", nullptr, E_FAIL, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RgnSelectionMaskHandler h(c.record ? c.record() : nullptr);
    int64_t start = 0, end = 0;
    EXPECT_EQ(h.GetKeyFrameRange(&start, &end), c.hr);
    if (SUCCEEDED(c.hr)) {
      EXPECT_EQ(start, c.start);
      EXPECT_EQ(end, -1);
    }
    EXPECT_EQ(h.GetKeyFrameRange(nullptr, &end), E_FAIL);
    EXPECT_EQ(h.GetKeyFrameRange(&start, nullptr), E_FAIL);
  }
}

// The same key frame appears twice in one list, and one value key appears twice in vValue1 and
// again in vValue2. Clearing therefore has to recognise repeats across both value lists, or the
// shared key would be freed three times.
TEST(SelectionMask, ClearFreesRepeatedEntriesOnceAndThenFails) {
  auto* record = new CountedSelection;
  record->nFuncId = FUNCTION_EFFECTINFO_COMPMASK;
  KeyframeInfo* a = NewKeyframe(0, Left(0.2f));
  a->spanMask.vRows = {0, 0};
  record->vKeyframeInfo = {a, a, NewKeyframe(kKey, Left(0.4f)), nullptr};
  auto* shared = NewKey<KeyValueI32>(0, 3);
  record->vValue1 = {shared, shared, nullptr};
  record->vValue2 = {shared, NewKey<KeyValueI32>(0, 4)};
  // The counters are static and shared by the tests, so each test that reads them resets the count
  // first.
  CountedSelection::destroyed = 0;
  RgnSelectionMaskHandler h(record);
  EXPECT_EQ(At(h, 500000).runs, BoxRuns(30));
  EXPECT_EQ(h.ClearMaskInfo(), S_OK);  // asan: each freed once
  EXPECT_EQ(CountedSelection::destroyed, 1);
  EXPECT_EQ(CountedSelection::entriesAtDestruction, 0u);  // the lists were emptied first
  EXPECT_EQ(h.Mask(), nullptr);

  LogCapture log;
  EXPECT_EQ(h.ClearMaskInfo(), E_POINTER);
  EXPECT_EQ(log.Count("KEL::RgnSelectionMaskHandler::ClearMaskInfo Null Pointer : m_mask"), 1u);
  EXPECT_EQ(At(h, 0).hr, E_POINTER);
  int64_t start = 0, end = 0;
  EXPECT_EQ(h.GetKeyFrameRange(&start, &end), E_FAIL);
}

// Here no handler is involved: the record's own destructor has to free its entries, including a
// value key listed in both vValue1 and vValue2. The argument 1 asks for the record's memory to be
// released as well.
TEST(SelectionMask, TheRecordDestroyedOnItsOwnFreesWhatItLists) {
  RgnSelectionMask* record = NewSelection({NewKeyframe(0, Left(0.2f)), nullptr});
  record->vValue1 = {NewKey<KeyValueI32>(0, 3)};
  record->vValue2 = {record->vValue1[0]};
  record->DeletingDestructor(1);  // asan/lsan: nothing leaks, nothing freed twice
}

TEST(SelectionMask, DestructionFreesTheRecord) {
  CountedSelection::destroyed = 0;
  {
    auto* record = new CountedSelection;
    record->vKeyframeInfo = {NewKeyframe(0, Left(0.2f))};
    // The handler's scope ends before the count is checked, so the single destruction must come
    // from its destructor; ClearMaskInfo isn't called.
    RgnSelectionMaskHandler h(record);
    EXPECT_EQ(h.m_nFuncId, 0u);
  }
  EXPECT_EQ(CountedSelection::destroyed, 1);
}

// ---- dump ------------------------------------------------------------------------

TEST(SelectionMaskDump, GoldenLines) {
  RgnSelectionMask* record = NewSelection({NewKeyframe(10, {Normalised(0, 0.5f, 0.25f), Normalised(1, 0.125f, 1.0f)}),
                                           nullptr, NewKeyframe(-20, {})},
                                          4);
  record->vKeyframeInfo[0]->vPixelPoints = {Normalised(0, 9.0f, 9.0f)};  // not printed
  record->vValue1 = {NewKey<KeyValueI32>(0, 3)};                    // not printed
  RgnSelectionMaskHandler h(record);
  LogCapture log;
  h.Dump();
  const std::vector<std::string> expected = {"##### RgnSelectionMaskHandler #####",
                                             "###nMaskId###",
                                             "nMaskId=4",
                                             "###nFuncId###",
                                             "nFuncId=54",
                                             "###vKeyframeInfo###",
                                             "==Time=10==",
                                             "P=(0.500000,0.250000)",
                                             "P=(0.125000,1.000000)",
                                             "==Time=-20=="};
  EXPECT_EQ(log.Lines(), expected);
}

TEST(SelectionMaskDump, NothingWithoutDataAndTheLockStaysFree) {
  RgnSelectionMaskHandler empty(nullptr);
  LogCapture log;
  empty.Dump();
  EXPECT_TRUE(log.Lines().empty());
  // A writer on another thread gets the lock.
  std::future<HRESULT> writer = std::async(std::launch::async, [&empty] { return empty.ClearMaskInfo(); });
  ASSERT_EQ(writer.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  // E_POINTER means the clear got past the lock and found no record.
  EXPECT_EQ(writer.get(), E_POINTER);
}

}  // namespace
