/*
 * Checks the gradient, ellipse and motion track mask handlers by building host records with new,
 * evaluating them at chosen times and comparing the results and log lines. A handler owns the
 * record it is given and frees it, with its keys, on ClearMaskInfo or destruction. Evaluate passes
 * a caller-owned info record to ConfigMaskInfoByTime, which on success attaches data that goes
 * back through the static ReleaseMaskInfo of the same kind. The two fixtures wrap that cycle in
 * At, which keeps one result alive at a time. The remaining tests cover release, group order,
 * frame durations and the dump text.
 */
#include "regional/RegionalMaskHandler.h"
#include "regional/RgnMotionTrackMaskHandler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "RegionalTestUtil.h"

namespace {

using namespace KEL;
using rgn_test::kFps2997;
using rgn_test::kSecond;
using rgn_test::LogCapture;
using rgn_test::NewKey;

// A host record whose slot 0 is observed.
template <class Base>
struct Observed : Base {
  // Both counters belong to the test, because the record is gone by the time they are read.
  int* calls = nullptr;
  uint32_t* flags = nullptr;
  void DeletingDestructor(uint32_t f) override {
    // The call is noted before the base runs, since the object's members cannot be relied on
    // afterwards.
    ++*calls;
    *flags = f;
    Base::DeletingDestructor(f);
  }
};

// The second field, llPos, stays 0 here; only the dump test gives it a value of its own.
GMPoint* NewGM(int64_t key, float x, float y, float distance, float angle) {
  return new GMPoint{key, 0, x, y, distance, angle};
}
EMPoint* NewEM(int64_t key, float x, float y, double angle, float w, float h) {
  return new EMPoint{key, 0, x, y, angle, 0.0f, w, h};
}

// The record and its keys are raw allocations that the handler takes over, so each handler needs a
// freshly built one.
RgnGradientMask* NewGradient(std::vector<GMPoint*> keys, bool endAtLastKey = false, uint32_t id = 7) {
  auto* m = new RgnGradientMask;
  m->nMaskId = id;
  m->nGroup = 1;
  m->nFuncId = FUNCTION_EFFECTINFO_GMASK;
  m->vGMPoints = std::move(keys);
  m->bEndAtLastKey = endAtLastKey ? 1 : 0;
  return m;
}

// Group, function id and default mask id differ from the gradient's, so a mix-up between the two
// kinds shows in the results.
RgnEllipseMask* NewEllipse(std::vector<EMPoint*> keys, bool endAtLastKey = false, uint32_t id = 9) {
  auto* m = new RgnEllipseMask;
  m->nMaskId = id;
  m->nGroup = 2;
  m->nFuncId = FUNCTION_EFFECTINFO_EMASK;
  m->vEMPoints = std::move(keys);
  m->bEndAtLastKey = endAtLastKey ? 1 : 0;
  // Set so that the interpolation test can see the flag arrive in the evaluated data.
  m->bFlag = 1;
  return m;
}

constexpr uint32_t kFrame[2] = {1920, 1080};
// Left, top, width and height, not two corners. Results scale with this rectangle and not with
// kFrame: x 0.6 gives 600, where the frame width would give 1152.
constexpr int32_t kRect[4] = {0, 0, 1000, 500};

// Evaluates a handler into a fresh record of the given kind.
template <class Info, class H>
struct Evaluation {
  HRESULT hr;
  std::unique_ptr<Info> info;
};
// Runs one evaluation and hands back both the HRESULT and the info record. The unique_ptr covers
// the info record; after a success the caller still passes it to the handler's ReleaseMaskInfo for
// the attached data.
template <class Info, class H>
Evaluation<Info, H> Evaluate(H& h, int64_t t, const int32_t rect[4] = kRect) {
  auto info = std::make_unique<Info>();
  BaseMaskInfo* p = info.get();
  const EffectTaskContext ctx{nullptr, t, kFps2997};
  const HRESULT hr = h.ConfigMaskInfoByTime(&p, &ctx, kFrame, rect, nullptr);
  return {hr, std::move(info)};
}

// Frees the data attached to an info record, not the record itself. ReleaseMaskInfo wants the
// address of a pointer, hence the local copy.
template <class H>
struct Released {
  void operator()(BaseMaskInfo* info) const {
    BaseMaskInfo* p = info;
    (void)H::ReleaseMaskInfo(&p);
  }
};

// ---- gradient -----------------------------------------------------------------------

class GradientTest : public testing::Test {
 protected:
  // Keys at 0 and one second: x 0.2 -> 0.6, y 0.4 -> 0.8, distance 0.1 -> 0.3, angle 10 -> 30.
  void Make(bool endAtLastKey) {
    // Assigning a new handler destroys the previous one and its record, so a test may call this
    // repeatedly.
    h = std::make_unique<RgnGradientMaskHandler>(
        NewGradient({NewGM(0, 0.2f, 0.4f, 0.1f, 10.0f), NewGM(kSecond, 0.6f, 0.8f, 0.3f, 30.0f)}, endAtLastKey));
  }
  // Evaluates and returns the record (null when none is attached).
  const GradientMaskData* At(int64_t t, HRESULT expected = S_OK) {
    auto e = Evaluate<GradientMaskInfo>(*h, t);
    EXPECT_EQ(e.hr, expected);
    // The previous result is released only now, so a pointer returned by an earlier At is dead
    // after the next call, even when that call fails.
    Release();
    info = std::move(e.info);
    if (FAILED(e.hr)) {
      // A failed evaluation must leave the info record as it was built, with nothing attached that
      // would need releasing.
      EXPECT_EQ(info->data, nullptr);
      EXPECT_EQ(info->count, 0);
      return nullptr;
    }
    EXPECT_EQ(info->count, 1);
    return static_cast<const GradientMaskData*>(info->data);
  }
  void Release() {
    if (!info) return;
    BaseMaskInfo* p = info.get();
    EXPECT_EQ(RgnGradientMaskHandler::ReleaseMaskInfo(&p), S_OK);
    info.reset();
  }
  // Frees the last result of the test. ReleaseMaskInfo is static, so this works whatever has
  // become of the handler.
  void TearDown() override { Release(); }
  std::unique_ptr<RgnGradientMaskHandler> h;
  std::unique_ptr<GradientMaskInfo> info;
};

TEST_F(GradientTest, TakesTheHeadOfItsRecord) {
  Make(false);
  EXPECT_EQ(h->m_nMaskId, 7u);
  EXPECT_EQ(h->m_nGroup, 1);
  EXPECT_EQ(h->m_nFuncId, 38u);
  // A handler without a record is allowed and reports zeros for its head.
  RgnGradientMaskHandler none(nullptr);
  EXPECT_EQ(none.m_nMaskId, 0u);
  EXPECT_EQ(none.m_nFuncId, 0u);
}

TEST_F(GradientTest, TimeWithinAKeysFrameGivesThatKey) {
  Make(false);
  const GradientMaskData* d = At(kSecond + 100000);  // not the key's time, but its frame
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->nMaskId, 7);
  EXPECT_EQ(d->nX, 600);  // 0.6 x 1000
  EXPECT_EQ(d->nY, 400);  // 0.8 x 500
  // Distance scales with the rectangle's width alone, 0.3 x 1000, while the angle passes through
  // unscaled.
  EXPECT_FLOAT_EQ(d->fDistance, 300.0f);
  EXPECT_FLOAT_EQ(d->fAngle, 30.0f);
}

TEST_F(GradientTest, InterpolatesBetweenKeys) {
  Make(false);
  // Halfway gives x 0.4, y 0.6 and distance 0.2, which the rectangle turns into 400, 300 and 200.
  // The floats are compared with a tolerance because the f32 steps are not exact.
  const GradientMaskData* d = At(kSecond / 2);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->nX, 400);
  EXPECT_EQ(d->nY, 300);
  EXPECT_NEAR(d->fDistance, 200.0f, 1e-3f);
  EXPECT_NEAR(d->fAngle, 20.0f, 1e-5f);
}

TEST_F(GradientTest, BeforeTheFirstKeyIsInactiveWithoutALogLine) {
  h = std::make_unique<RgnGradientMaskHandler>(NewGradient({NewGM(kSecond, 0.5f, 0.5f, 0.1f, 0.0f)}));
  LogCapture log;
  // Being outside the active span is an ordinary state, so it returns E_FAIL silently; the real
  // errors tested further down each log a line.
  EXPECT_EQ(At(0, E_FAIL), nullptr);
  EXPECT_TRUE(log.Lines().empty());
}

TEST_F(GradientTest, AfterTheLastKey) {
  Make(false);
  const GradientMaskData* d = At(10 * kSecond);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->nX, 600);

  Make(true);  // two keys and bEndAtLastKey: the mask ends there
  EXPECT_EQ(At(10 * kSecond, E_FAIL), nullptr);

  h = std::make_unique<RgnGradientMaskHandler>(NewGradient({NewGM(0, 0.5f, 0.5f, 0.1f, 0.0f)}, true));
  d = At(10 * kSecond);  // a single key holds regardless
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->nX, 500);
}

// Times 0 and 1000 fall in the same frame, and the earlier key in the list wins. Asking for
// exactly 1000 therefore gives 0.1 x 1000 = 100 and not 900.
TEST_F(GradientTest, SecondKeyOfAFrameIsSkipped) {
  h = std::make_unique<RgnGradientMaskHandler>(NewGradient(
      {NewGM(0, 0.1f, 0.1f, 0.1f, 0.0f), NewGM(1000, 0.9f, 0.9f, 0.9f, 0.0f), NewGM(kSecond, 0.5f, 0.5f, 0.5f, 0.0f)}));
  const GradientMaskData* d = At(1000);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->nX, 100);
}

struct RoundingCase {
  float fX, fY;
  int32_t rect[4];
  int32_t nX, nY;
};

// Half is added and the sum is then cut toward zero, which differs from a floor for negative sums:
// -49.5 becomes -49 and -0.2 becomes 0, where a floor would give -50 and -1.
TEST_F(GradientTest, PositionsRoundHalfUpAfterTheF32Sum) {
  const RoundingCase cases[] = {
      {0.5f, 0.0f, {0, 0, 101, 10}, 51, 0},       // 50.5 + 0.5
      {-0.07f, 0.0f, {0, 0, 10, 10}, 0, 0},       // -0.7 + 0.5 = -0.2, cut toward zero
      {0.0f, 0.25f, {0, 5, 10, 102}, 0, 31},      // 5 + 25.5
      {0.25f, 0.5f, {100, 50, 200, 100}, 150, 100},
      {-0.5f, -0.5f, {0, 0, 100, 100}, -49, -49}, // -50 + 0.5 = -49.5 -> -49
  };
  for (const RoundingCase& c : cases) {
    h = std::make_unique<RgnGradientMaskHandler>(NewGradient({NewGM(0, c.fX, c.fY, 0.5f, 0.0f)}));
    // Evaluates directly because the fixture's At always uses kRect; the result is then released
    // by hand at the end of the loop.
    auto e = Evaluate<GradientMaskInfo>(*h, 0, c.rect);
    ASSERT_EQ(e.hr, S_OK);
    const auto* d = static_cast<const GradientMaskData*>(e.info->data);
    EXPECT_EQ(d->nX, c.nX) << c.fX;
    EXPECT_EQ(d->nY, c.nY) << c.fY;
    // Distance stays a float and is not rounded: with a width of 101 it is 50.5. The origin and
    // height play no part.
    EXPECT_FLOAT_EQ(d->fDistance, 0.5f * static_cast<float>(c.rect[2]));
    Released<RgnGradientMaskHandler>()(e.info.get());
  }
}

TEST_F(GradientTest, FailuresAndTheirLogLines) {
  LogCapture log;
  RgnGradientMaskHandler empty(nullptr);
  EXPECT_EQ(Evaluate<GradientMaskInfo>(empty, 0).hr, E_POINTER);
  EXPECT_EQ(log.Count("KEL::RgnGradientMaskHandler::ConfigMaskInfoByTime Null Pointer : m_mask"), 1u);

  Make(false);
  // An info record of another kind is refused by its InfoType before anything is attached, and the
  // log line names the type that was passed, 118.
  auto wrong = Evaluate<EllipseMaskInfo>(*h, 0);
  EXPECT_EQ(wrong.hr, E_FAIL);
  EXPECT_EQ(wrong.info->data, nullptr);
  EXPECT_EQ(log.Count("RgnGradientMaskHandler::ConfigMaskInfoByTime(), Error. gradient_mask_info.InfoType != "
                      "FUNCTION_EFFECTINFO_GMASK (118)"),
            1u);

  h = std::make_unique<RgnGradientMaskHandler>(NewGradient({}));
  EXPECT_EQ(At(0, E_FAIL), nullptr);
  EXPECT_EQ(log.Count("FindPreviousAndNextKeyValue vec.size()==0"), 1u);

  // The list is not empty, but its only key lies before frame 0 and is not usable. That fails with
  // a message of its own, different from the one for an empty list.
  h = std::make_unique<RgnGradientMaskHandler>(NewGradient({NewGM(-333667, 0.5f, 0.5f, 0.1f, 0.0f)}));  // frame -1
  EXPECT_EQ(At(kSecond, E_FAIL), nullptr);
  EXPECT_EQ(log.Count("RgnGradientMaskHandler::ConfigMaskInfoByTime(0, Error. vector.size()==0"), 1u);

  const EffectTaskContext ctx{nullptr, 0, kFps2997};
  BaseMaskInfo* none = nullptr;
  // The outer pointer, the pointer it refers to, the context and the rectangle are each required,
  // and a null in any of them gives E_POINTER rather than E_FAIL.
  EXPECT_EQ(h->ConfigMaskInfoByTime(nullptr, &ctx, kFrame, kRect, nullptr), E_POINTER);
  EXPECT_EQ(h->ConfigMaskInfoByTime(&none, &ctx, kFrame, kRect, nullptr), E_POINTER);
  GradientMaskInfo record;
  BaseMaskInfo* p = &record;
  EXPECT_EQ(h->ConfigMaskInfoByTime(&p, nullptr, kFrame, kRect, nullptr), E_POINTER);
  EXPECT_EQ(h->ConfigMaskInfoByTime(&p, &ctx, kFrame, nullptr, nullptr), E_POINTER);
}

TEST_F(GradientTest, KeyFrameRangeAndClear) {
  int calls = 0;
  uint32_t flags = 0;
  // The counters are locals while h outlives the test body, so this record has to be destroyed
  // before the test returns; ClearMaskInfo below does that.
  auto* m = new Observed<RgnGradientMask>;
  m->calls = &calls;
  m->flags = &flags;
  // Deliberately out of time order, to show that the range neither sorts the keys nor looks for
  // the smallest.
  m->vGMPoints = {NewGM(5 * kSecond, 0, 0, 0, 0), NewGM(kSecond, 0, 0, 0, 0)};
  h = std::make_unique<RgnGradientMaskHandler>(m);
  int64_t start = 0, end = 0;
  ASSERT_EQ(h->GetKeyFrameRange(&start, &end), S_OK);
  EXPECT_EQ(start, 5 * kSecond);  // the first key in list order
  // The end is -1 although the list holds a second key.
  EXPECT_EQ(end, -1);
  EXPECT_EQ(h->GetKeyFrameRange(nullptr, &end), E_FAIL);

  LogCapture log;
  EXPECT_EQ(h->ClearMaskInfo(), S_OK);
  EXPECT_EQ(calls, 1);
  // The record is freed through its own slot 0, exactly once and with flag 1.
  EXPECT_EQ(flags, 1u);
  // Without a record the range gives E_FAIL, but evaluating or clearing again gives E_POINTER.
  EXPECT_EQ(h->GetKeyFrameRange(&start, &end), E_FAIL);
  EXPECT_EQ(At(0, E_POINTER), nullptr);
  EXPECT_EQ(h->ClearMaskInfo(), E_POINTER);
  EXPECT_EQ(log.Count("KEL::RgnGradientMaskHandler::ClearMaskInfo Null Pointer : m_mask"), 1u);
  h.reset();  // destroying it logs once more
  EXPECT_EQ(log.Count("KEL::RgnGradientMaskHandler::ClearMaskInfo Null Pointer : m_mask"), 2u);

  // An empty list has no range.
  h = std::make_unique<RgnGradientMaskHandler>(NewGradient({}));
  EXPECT_EQ(h->GetKeyFrameRange(&start, &end), E_FAIL);
}

// ---- ellipse --------------------------------------------------------------------------

class EllipseTest : public testing::Test {
 protected:
  // The same evaluate, release and keep cycle as the gradient fixture, with a selectable
  // rectangle. The returned pointer lives until the next At or TearDown.
  const EllipseMaskData* At(int64_t t, HRESULT expected = S_OK, const int32_t rect[4] = kRect) {
    auto e = Evaluate<EllipseMaskInfo>(*h, t, rect);
    EXPECT_EQ(e.hr, expected);
    Release();
    info = std::move(e.info);
    if (FAILED(e.hr)) {
      EXPECT_EQ(info->data, nullptr);
      return nullptr;
    }
    EXPECT_EQ(info->count, 1);
    return static_cast<const EllipseMaskData*>(info->data);
  }
  void Release() {
    if (!info) return;
    BaseMaskInfo* p = info.get();
    EXPECT_EQ(RgnEllipseMaskHandler::ReleaseMaskInfo(&p), S_OK);
    info.reset();
  }
  void TearDown() override { Release(); }
  std::unique_ptr<RgnEllipseMaskHandler> h;
  std::unique_ptr<EllipseMaskInfo> info;
};

TEST_F(EllipseTest, InterpolatesPositionSizeAndAngle) {
  // Binary fractions, so every f32 step is exact.
  h = std::make_unique<RgnEllipseMaskHandler>(NewEllipse(
      {NewEM(0, 0.25f, 0.25f, 10.0, 0.125f, 0.25f), NewEM(kSecond, 0.75f, 0.75f, 20.0, 0.375f, 0.5f)}));
  LogCapture log;
  const EllipseMaskData* d = At(kSecond / 2);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->nMaskId, 9);
  EXPECT_EQ(d->nX, 500);
  EXPECT_EQ(d->nY, 250);
  EXPECT_EQ(d->nWidth, 250);   // 0.25 x 1000
  EXPECT_EQ(d->nHeight, 187);  // 0.375 x 500 = 187.5, truncated
  EXPECT_DOUBLE_EQ(d->dAngle, 15.0);
  // With no value keys at all the value falls back to 50.
  EXPECT_DOUBLE_EQ(d->dValue, 50.0);  // no value keys
  EXPECT_EQ(d->bFlag, 1);
  // A successful ellipse evaluation logs its position, so a log check here cannot expect silence.
  EXPECT_EQ(log.Count("EngSpace(X,Y) : (500,250)"), 1u);
}

// Only positions get the added half. A width of 0.999 x 100 = 99.9 is cut to 99, where rounding
// would give 100.
TEST_F(EllipseTest, SizeIsTruncatedNotRounded) {
  h = std::make_unique<RgnEllipseMaskHandler>(NewEllipse({NewEM(0, 0.5f, 0.5f, 0.0, 0.999f, 0.5f)}));
  const int32_t rect[4] = {0, 0, 100, 100};
  const EllipseMaskData* d = At(0, S_OK, rect);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->nWidth, 99);
  EXPECT_EQ(d->nHeight, 50);
}

struct ValueCase {
  const char* name;
  // The line style of the earlier key of a pair governs the span up to the next one, so the last
  // key can leave it 0.
  std::vector<std::tuple<int64_t, int32_t, int32_t>> keys;  // time, value, lineStyle
  int64_t time;
  double expected;
};

class EllipseValue : public EllipseTest, public testing::WithParamInterface<ValueCase> {};

TEST_P(EllipseValue, Evaluates) {
  const ValueCase& c = GetParam();
  // One position key at time 0 keeps the mask active at every time the cases use, so only the
  // value list decides the outcome.
  auto* m = NewEllipse({NewEM(0, 0.5f, 0.5f, 0.0, 0.1f, 0.1f)});
  for (const auto& [t, v, ls] : c.keys) m->vValue.push_back(NewKey<KeyValueI32>(t, v, ls));
  h = std::make_unique<RgnEllipseMaskHandler>(m);
  const EllipseMaskData* d = At(c.time);
  ASSERT_NE(d, nullptr);
  EXPECT_DOUBLE_EQ(d->dValue, c.expected);
}

// A third of the way from 10 to 11 is 10.33, and the integer key type cuts it to 10 before it
// becomes a double. A lone key holds its 37 at later times. A value key before frame 0 falls back
// to 50 instead of failing the evaluation, unlike a position key.
INSTANTIATE_TEST_SUITE_P(
    Ellipse, EllipseValue,
    testing::Values(ValueCase{"NoKeys", {}, 0, 50.0}, ValueCase{"SingleKey", {{0, 37, 0}}, kSecond, 37.0},
                    ValueCase{"Halfway", {{0, 10, LINE_STYLE_LINEAR}, {kSecond, 20, 0}}, kSecond / 2, 15.0},
                    ValueCase{"ThirdTruncated", {{0, 10, LINE_STYLE_LINEAR}, {kSecond, 11, 0}}, kSecond / 3, 10.0},
                    ValueCase{"NoUsableKey", {{-333667, 80, 0}}, kSecond, 50.0}),
    [](const testing::TestParamInfo<ValueCase>& i) { return std::string(i.param.name); });

TEST_F(EllipseTest, ActivityAroundTheKeys) {
  // Builds a new record on each call, since the handler made from the previous one has taken that
  // one over.
  auto make = [](bool end) {
    return NewEllipse({NewEM(kSecond, 0.1f, 0.1f, 0.0, 0.1f, 0.1f), NewEM(2 * kSecond, 0.5f, 0.5f, 0.0, 0.1f, 0.1f)},
                      end);
  };
  h = std::make_unique<RgnEllipseMaskHandler>(make(false));
  EXPECT_EQ(At(0, E_FAIL), nullptr);  // before the first key
  const EllipseMaskData* d = At(kSecond + 1);  // within the first key's frame
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->nX, 100);
  d = At(9 * kSecond);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->nX, 500);
  h = std::make_unique<RgnEllipseMaskHandler>(make(true));
  EXPECT_EQ(At(9 * kSecond, E_FAIL), nullptr);
}

TEST_F(EllipseTest, FailuresAndClear) {
  LogCapture log;
  RgnEllipseMaskHandler empty(nullptr);
  EXPECT_EQ(Evaluate<EllipseMaskInfo>(empty, 0).hr, E_POINTER);
  EXPECT_EQ(log.Count("KEL::RgnEllipseMaskHandler::ConfigMaskInfoByTime Null Pointer : m_mask"), 1u);

  auto* m = NewEllipse({});
  m->vValue.push_back(NewKey<KeyValueI32>(0, 5, 0));  // freed by the record's destructor
  h = std::make_unique<RgnEllipseMaskHandler>(m);
  EXPECT_EQ(Evaluate<GradientMaskInfo>(*h, 0).hr, E_FAIL);
  EXPECT_EQ(log.Count("RgnEllipseMaskHandler::ConfigMaskInfoByTime(), Error. ellpise_mask_info.InfoType != "
                      "FUNCTION_EFFECTINFO_GMASK (38)"),
            1u);
  // The value list has a key, yet the evaluation fails: only position keys make an ellipse active.
  EXPECT_EQ(At(0, E_FAIL), nullptr);
  EXPECT_EQ(log.Count("FindPreviousAndNextKeyValue vec.size()==0"), 1u);

  h = std::make_unique<RgnEllipseMaskHandler>(NewEllipse({NewEM(-333667, 0.5f, 0.5f, 0.0, 0.1f, 0.1f)}));
  EXPECT_EQ(At(kSecond, E_FAIL), nullptr);
  EXPECT_EQ(log.Count("RgnEllipseMaskHandler::ConfigMaskInfoByTime(0, Error. vector.size()==0"), 1u);

  int64_t start = 0, end = 0;
  // The range reads the raw time of the first key, so it reports -333667 even though the
  // evaluation just refused that key.
  ASSERT_EQ(h->GetKeyFrameRange(&start, &end), S_OK);
  EXPECT_EQ(start, -333667);
  EXPECT_EQ(end, -1);
  EXPECT_EQ(h->ClearMaskInfo(), S_OK);
  EXPECT_EQ(h->ClearMaskInfo(), E_POINTER);
  EXPECT_EQ(log.Count("KEL::RgnEllipseMaskHandler::ClearMaskInfo Null Pointer : m_mask"), 1u);
}

// ---- release ------------------------------------------------------------------------------

struct ReleaseRow {
  const char* name;
  // ReleaseMaskInfo is static in each handler, so a plain function pointer lets one loop test all
  // three.
  HRESULT (*release)(BaseMaskInfo**);
  uint32_t own;
  // The InfoType of the record passed in as wrong. The rows rotate through the three kinds, so
  // each kind is refused once.
  uint32_t other;
};

TEST(MaskInfoRelease, RefusesNullAndWrongKinds) {
  const ReleaseRow rows[] = {
      {"RgnGradientMaskHandler", &RgnGradientMaskHandler::ReleaseMaskInfo, 38, 118},
      {"RgnEllipseMaskHandler", &RgnEllipseMaskHandler::ReleaseMaskInfo, 118, 54},
      {"RgnMotionTrackMaskHandler", &RgnMotionTrackMaskHandler::ReleaseMaskInfo, 54, 38},
  };
  LogCapture log;
  for (const ReleaseRow& r : rows) {
    const std::string prefix = std::string(r.name) + "::ReleaseMaskInfo, Error. ";
    // Release answers null with E_FAIL, where the evaluation uses E_POINTER. A null outer pointer
    // and a null inner one log the same line, hence the count of 2.
    EXPECT_EQ(r.release(nullptr), E_FAIL);
    BaseMaskInfo* none = nullptr;
    EXPECT_EQ(r.release(&none), E_FAIL);
    EXPECT_EQ(log.Count(prefix + "mask_info is NULL"), 2u) << r.name;

    std::unique_ptr<BaseMaskInfo> wrong;
    if (r.other == 38) wrong = std::make_unique<GradientMaskInfo>();
    if (r.other == 118) wrong = std::make_unique<EllipseMaskInfo>();
    if (r.other == 54) wrong = std::make_unique<CompressMaskInfo>();
    BaseMaskInfo* p = wrong.get();
    EXPECT_EQ(r.release(&p), E_FAIL);
    EXPECT_EQ(log.Count(prefix + "Type is wrong(" + std::to_string(r.other) + ")"), 1u) << r.name;
  }
}

TEST(MaskInfoRelease, FreesTheDataOfEachKind) {
  GradientMaskInfo g;
  g.data = new GradientMaskData;
  g.count = 1;
  BaseMaskInfo* p = &g;
  EXPECT_EQ(RgnGradientMaskHandler::ReleaseMaskInfo(&p), S_OK);
  EXPECT_EQ(g.data, nullptr);
  EXPECT_EQ(RgnGradientMaskHandler::ReleaseMaskInfo(&p), S_OK);  // nothing attached

  EllipseMaskInfo e;
  // The count is not set here, yet the data must still be freed and its pointer cleared.
  e.data = new EllipseMaskData;
  p = &e;
  EXPECT_EQ(RgnEllipseMaskHandler::ReleaseMaskInfo(&p), S_OK);
  EXPECT_EQ(e.data, nullptr);

  // Kind 54, count 0: only the array of records goes.
  CompressMaskInfo c0;
  c0.data = NewCompressMaskData(1);
  p = &c0;
  EXPECT_EQ(RgnMotionTrackMaskHandler::ReleaseMaskInfo(&p), S_OK);
  EXPECT_EQ(c0.data, nullptr);

  // Count 2: each record's runs, then the records (leak-checked under asan).
  CompressMaskInfo c2;
  CompressMaskData* records = NewCompressMaskData(2);
  // Each runs array is allocated separately from the records and needs a matching nRunCount.
  records[0].pRuns = new MaskRun[3]();
  records[0].nRunCount = 3;
  records[1].pRuns = new MaskRun[1]();
  records[1].nRunCount = 1;
  c2.data = records;
  c2.count = 2;
  p = &c2;
  EXPECT_EQ(RgnMotionTrackMaskHandler::ReleaseMaskInfo(&p), S_OK);
  EXPECT_EQ(c2.data, nullptr);
}

// ---- group order and frame duration ------------------------------------------------------

TEST(MaskGroups, SortAscendingAndStableWithinAGroup) {
  struct Row {
    uint32_t id;
    int32_t group;
  };
  const Row rows[] = {{1, 2}, {2, 1}, {3, -1}, {4, 3}, {5, 1}, {6, 0}, {7, 2}, {8, -1}};
  std::vector<std::unique_ptr<RgnGradientMaskHandler>> owned;
  // The base pointers being sorted do not own anything; the other vector keeps the handlers alive.
  std::vector<RegionalMaskHandler*> list;
  for (const Row& r : rows) {
    auto* m = NewGradient({}, false, r.id);
    m->nGroup = r.group;
    owned.push_back(std::make_unique<RgnGradientMaskHandler>(m));
    list.push_back(owned.back().get());
  }
  std::stable_sort(list.begin(), list.end(), CompareMaskHandlerGroup);
  std::vector<uint32_t> order;
  for (auto* h : list) order.push_back(h->m_nMaskId);
  EXPECT_EQ(order, (std::vector<uint32_t>{3, 8, 6, 2, 5, 1, 7, 4}));

  const RegionalMaskHandler* none = nullptr;
  const RegionalMaskHandler* some = list[0];
  // Null comes before any handler, and two nulls compare as equal, as a strict weak ordering
  // requires.
  EXPECT_TRUE(CompareMaskHandlerGroup(none, some));
  EXPECT_FALSE(CompareMaskHandlerGroup(some, none));
  EXPECT_FALSE(CompareMaskHandlerGroup(none, none));
}

// The duration is 10,000,000 / fps with the fraction cut off: 60 gives 166666.67, so 166666. At
// 20,000,000 fps the quotient 0.5 would become 0, so the default is used; the smallest denormal
// overflows to infinity and also gets the default, while 1e-300 stays finite and saturates.
TEST(FrameDuration, FromFps) {
  const std::pair<double, int64_t> cases[] = {
      {0.0, 333667},
      {29.97, 333667},
      {static_cast<double>(29.97f), 333667},
      {30.0, 333333},
      {60.0, 166666},
      {23.976, 417083},
      {25.0, 400000},
      {10000000.0, 1},
      // No positive, finite duration: the default.
      {-0.0, 333667},
      {-30.0, 333667},
      {20000000.0, 333667},
      {std::numeric_limits<double>::infinity(), 333667},
      {std::numeric_limits<double>::quiet_NaN(), 333667},
      {std::numeric_limits<double>::denorm_min(), 333667},
      // A huge duration saturates.
      {1e-300, std::numeric_limits<int64_t>::max()},
  };
  for (const auto& [fps, duration] : cases) EXPECT_EQ(FrameDurationFromFps(fps), duration) << fps;
}

}  // namespace

namespace {

using namespace KEL;

TEST(MaskDump, GradientAndEllipseLines) {
  // Key and llPos get different values, 10 and 20, so the two printed numbers cannot be confused.
  RgnGradientMaskHandler g(NewGradient({new GMPoint{10, 20, 0.5f, 0.25f, 0.125f, 45.0f}}, false, 4));
  RgnEllipseMaskHandler e(NewEllipse({new EMPoint{30, 40, 0.5f, 0.75f, 12.5, 0.0f, 0.1f, 0.2f}}, false, 6));
  rgn_test::LogCapture log;
  g.Dump();
  e.Dump();
  const std::vector<std::string> expected = {
      "###nMaskId###", "nMaskId=4", "###nFuncId###", "nFuncId=38", "###vGMPoints###", "## key(Pos)=10 ##",
      "GMPoint.llPos = 20", "GMPoint.fX = 0.500000", "GMPoint.fY = 0.250000", "GMPont.fDistance = 0.125000",
      "GMPoint.fAngle=45.000000",
      "###nMaskId###", "nMaskId=6", "###nFuncId###", "nFuncId=118", "###vEMPoints###", "## key(Pos)=30 ##",
      "EMPoint.llPos = 40", "EMPoint.fX = 0.500000", "EMPoint.fY = 0.750000", "EMPoint.dAngle=12.500000"};
  // The whole list is compared, so the order counts and an extra line fails too. The ellipse's
  // size, for one, is not printed.
  EXPECT_EQ(log.Lines(), expected);
}

}  // namespace
