// The engine-parameter getters of preset strength, colour match, light rays,
// lens flare and light hit: what each writes into its sub-block at a time,
// with values typed in from the documented arithmetic.
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "AllocFailSeam.h"
#include "HandlerTestUtil.h"
#include "handlers/EngineEffectHandlers.h"
#include "kel/KelEffectData.h"

using kel_test::LogCapture;
using kel_test::NewKey;

namespace {

constexpr int64_t kSecond = 10'000'000;
// The getters take the rate as f32, and its rounding can decide which frame a time falls in.
constexpr float kFps = 29.97f;  // the agent's rate, narrowed: 29.969999313354492
constexpr const char* kNoKeyLine = "CalculateCurrentValue(), Error. vector.size()==0";

// SetEffectData takes the address of a void pointer, which a typed pointer's address does not
// convert to, so a local one is passed. The handler frees the record, so pass one made with new
// and do not delete it or give it twice.
template <class H, class R>
void Give(H& handler, R* record) {
  void* p = record;
  handler.SetEffectData(&p);
}

// A style of 1 moves on to the next key's value after this key's frame; 2 is linear.
KeyValueF32* F32Key(int64_t t, float v, int32_t lineStyle = 0) { return NewKey<KeyValueF32>(t, v, lineStyle); }
KeyValueI32* I32Key(int64_t t, int32_t v, int32_t lineStyle = 0) { return NewKey<KeyValueI32>(t, v, lineStyle); }

// The default roi has width 0, which stands for the whole frame.
DspFrameTask Request(uint32_t width, uint32_t height, TaskRoi roi = {}) {
  DspFrameTask t{};
  t.nDestWidth = width;
  t.nDestHeight = height;
  t.roi = roi;
  return t;
}

// Compares padding as well, so both sides must start from the same constructed state. Unlike ==,
// it finds a NaN equal to the same NaN and tells 0.0 from -0.0.
template <class T>
bool SameBytes(const T& a, const T& b) {
  return std::memcmp(static_cast<const void*>(&a), static_cast<const void*>(&b), sizeof(T)) == 0;
}

// ---- without a record ---------------------------------------------------------------------

TEST(EngineParamsWithoutRecord, LogTheirLineAndLeaveTheBlockAsConstructed) {
  KEL::PresetStrengthEffectHandler preset;
  KEL::ColorMatchEffectHandler colorMatch;
  KEL::SingleSourceLightRaysEffectHandler single;
  KEL::DirectionalLightRaysEffectHandler directional;
  KEL::LensFlareEffectHandler flare;
  KEL::LightHitEffectHandler hit;
  EngineEffectParams p;
  // Constructed the same way as p and never passed to a getter, so any write into p shows as a
  // difference.
  const EngineEffectParams fresh;
  const DspFrameTask task = Request(1920, 1080);
  LogCapture log;

  // -1.0 is the answer when there is no record, and equally a value a key may hold; the caller
  // cannot tell the two apart by the result.
  EXPECT_EQ(preset.ConfigParamsByTime(0, kFps), -1.0f);
  // The output pointer comes back even though nothing was written through it.
  EXPECT_EQ(colorMatch.GetColorMatchKeyByTime(&p.colorMatch.settings, 0), &p.colorMatch.settings);
  EXPECT_EQ(colorMatch.GetFloatParamByTime(&ColorMatchEffectData::vList2, 0, kFps), -1.0f);
  // Has to stand before the four calls below, which do log.
  EXPECT_TRUE(log.Lines().empty());  // preset and colour match say nothing

  EXPECT_EQ(single.ConfigParamsByTime(0, kFps, &task, &p.ssLightRays, &p.bLightSourceMarker), E_POINTER);
  EXPECT_EQ(directional.ConfigParamsByTime(0, kFps, &task, &p.dLightRays), E_POINTER);
  EXPECT_EQ(flare.ConfigParamsByTime(0, kFps, &p.lensFlare), E_POINTER);
  EXPECT_EQ(hit.ConfigParamsByTime(0, kFps, &p.lightHit), E_POINTER);
  EXPECT_TRUE(SameBytes(p, fresh));
  // The lines are compared in call order, so this list and the calls above must be changed
  // together.
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{
                             "KEL::SingleSourceLightRaysEffectHandler::ConfigParamsByTime Null Pointer : m_data",
                             "KEL::DirectionalLightRaysEffectHandler::ConfigParamsByTime Null Pointer : m_data",
                             "KEL::LensFlareEffectHandler::ConfigParamsByTime Null Pointer : m_data",
                             "KEL::LightHitEffectHandler::ConfigParamsByTime Null Pointer : m_data"}));
}

// A null request or output: E_POINTER, a line naming it, nothing written.
TEST(EngineParamsNullPointers, AreRefusedWithALine) {
  // The handlers get an empty record first; without one the calls would stop at the missing record
  // and never reach the pointer under test.
  KEL::SingleSourceLightRaysEffectHandler single;
  Give(single, new SingleSourceLightRaysEffectData{});
  KEL::DirectionalLightRaysEffectHandler directional;
  Give(directional, new DirectionalLightRaysEffectData{});
  KEL::LensFlareEffectHandler flare;
  Give(flare, new LensFlareEffectData{});
  KEL::LightHitEffectHandler hit;
  Give(hit, new LightHitEffectData{});
  // This one has no record, and still a null output is answered with a line and a null result.
  KEL::ColorMatchEffectHandler colorMatch;
  EngineEffectParams p;
  const EngineEffectParams fresh;
  const DspFrameTask task = Request(64, 32);
  LogCapture log;

  // Each call has just one null pointer, so its line shows which check answered.
  EXPECT_EQ(single.ConfigParamsByTime(0, kFps, nullptr, &p.ssLightRays, &p.bLightSourceMarker), E_POINTER);
  EXPECT_EQ(single.ConfigParamsByTime(0, kFps, &task, nullptr, &p.bLightSourceMarker), E_POINTER);
  EXPECT_EQ(single.ConfigParamsByTime(0, kFps, &task, &p.ssLightRays, nullptr), E_POINTER);
  EXPECT_EQ(directional.ConfigParamsByTime(0, kFps, nullptr, &p.dLightRays), E_POINTER);
  EXPECT_EQ(directional.ConfigParamsByTime(0, kFps, &task, nullptr), E_POINTER);
  EXPECT_EQ(flare.ConfigParamsByTime(0, kFps, nullptr), E_POINTER);
  EXPECT_EQ(hit.ConfigParamsByTime(0, kFps, nullptr), E_POINTER);
  EXPECT_EQ(colorMatch.GetColorMatchKeyByTime(nullptr, 0), nullptr);
  EXPECT_TRUE(SameBytes(p, fresh));
  EXPECT_EQ(log.Lines(),
            (std::vector<std::string>{
                "KEL::SingleSourceLightRaysEffectHandler::ConfigParamsByTime Null Pointer : task",
                "KEL::SingleSourceLightRaysEffectHandler::ConfigParamsByTime Null Pointer : out",
                "KEL::SingleSourceLightRaysEffectHandler::ConfigParamsByTime Null Pointer : markerSwitch",
                "KEL::DirectionalLightRaysEffectHandler::ConfigParamsByTime Null Pointer : task",
                "KEL::DirectionalLightRaysEffectHandler::ConfigParamsByTime Null Pointer : out",
                "KEL::LensFlareEffectHandler::ConfigParamsByTime Null Pointer : out",
                "KEL::LightHitEffectHandler::ConfigParamsByTime Null Pointer : out",
                "KEL::ColorMatchEffectHandler::GetColorMatchKeyByTime Null Pointer : out"}));
}

// ---- preset strength and the colour-match floats ------------------------------------------

struct FloatCase {
  const char* name;
  std::vector<std::tuple<int64_t, float, int32_t>> keys;  // time, value, lineStyle
  int64_t time;
  float want;
  // Needed because the result -1.0 alone does not say whether the evaluation failed.
  bool noKeyLine;  // the evaluation fails with its line
};

// With style 1 the first key holds only in its own frame: at 333,667, one frame on, the value is
// already 1.0. The narrowed-rate case sits at the edge of a frame: 166,833 * 29.97 / 10,000,000 is
// 0.4999985, just below the half where frame 1 begins, while one unit more would give 0.5000015.
// Three cases return -1.0, but only the last, which has a key that cannot be used, logs.
const FloatCase kFloatCases[] = {
    {"linear halfway", {{0, 0.0f, 2}, {kSecond, 1.0f, 0}}, kSecond / 2, 0.5f, false},
    {"next, in the first key's frame", {{0, 0.0f, 1}, {kSecond, 1.0f, 0}}, 0, 0.0f, false},
    {"next, one frame on", {{0, 0.0f, 1}, {kSecond, 1.0f, 0}}, 333'667, 1.0f, false},
    {"next, one frame before the second", {{0, 0.0f, 1}, {kSecond, 1.0f, 0}}, 9'666'333, 1.0f, false},
    // 166,833 is frame 0 at the narrowed rate (frame 1 with the +1 of 29.97 exactly).
    {"the f32 rate takes no +1", {{0, 0.0f, 1}, {333'667, 1.0f, 0}}, 166'833, 0.0f, false},
    {"a key holding -1.0", {{0, -1.0f, 0}}, 0, -1.0f, false},
    {"empty", {}, 0, -1.0f, false},
    // lastFrame starts at -1: a key in frame -1 is never taken.
    {"only a key in frame -1", {{-333'667, 0.7f, 0}}, kSecond, -1.0f, true},
};

// Makes new keys on each call: the table is shared between tests, but each record needs keys of
// its own to free.
F32List Keys(const FloatCase& c) {
  F32List list;
  for (const auto& [t, v, ls] : c.keys) list.push_back(F32Key(t, v, ls));
  return list;
}

TEST(PresetStrength, StrengthAtTheTime) {
  for (const FloatCase& c : kFloatCases) {
    SCOPED_TRACE(c.name);
    KEL::PresetStrengthEffectHandler h;
    auto* r = new PresetStrengthEffectData{};
    r->vStrength = Keys(c);
    Give(h, r);
    LogCapture log;
    EXPECT_EQ(h.ConfigParamsByTime(c.time, kFps), c.want);
    // Checks both directions: the failing case must log once, the others not at all, even when
    // they return -1.0.
    EXPECT_EQ(log.Count(kNoKeyLine), c.noKeyLine ? 1u : 0u);
  }
}

TEST(ColorMatch, EachFloatListAtTheTime) {
  // Pointers to members, the form in which the getter itself is told which list to read.
  F32List ColorMatchEffectData::*const lists[] = {&ColorMatchEffectData::vList2, &ColorMatchEffectData::vList3,
                                                  &ColorMatchEffectData::vBrightness, &ColorMatchEffectData::vColor};
  for (F32List ColorMatchEffectData::*list : lists) {
    for (const FloatCase& c : kFloatCases) {
      SCOPED_TRACE(c.name);
      KEL::ColorMatchEffectHandler h;
      auto* r = new ColorMatchEffectData{};
      r->*list = Keys(c);
      // The value 99.0 is expected in no case, so reading the wrong list, or more than one, gives
      // a visible error.
      for (F32List ColorMatchEffectData::*other : lists)
        if (other != list) (r->*other).push_back(F32Key(0, 99.0f));  // read only when asked
      Give(h, r);
      EXPECT_EQ(h.GetFloatParamByTime(list, c.time, kFps), c.want);
    }
  }
}

// Settings keys whose every byte says which key they are.
ColorMatchKey* SettingsKey(int64_t time, uint8_t tag) {
  // Filling the payload with one byte value means a partial copy, or a mix of two keys, cannot
  // match.
  auto* k = new ColorMatchKey{};
  k->key = time;
  std::memset(static_cast<void*>(&k->payload), tag, sizeof(k->payload));
  return k;
}

TEST(ColorMatch, SettingsOfTheClosestKeyAtOrBefore) {
  struct Case {
    const char* name;
    std::vector<std::pair<int64_t, uint8_t>> keys;  // time, tag
    int64_t time;
    int want;  // the tag copied, or -1 for the defaults
  };
  const Case cases[] = {
      {"stored 2, 1, 3 s at 2.5 s", {{2 * kSecond, 2}, {kSecond, 1}, {3 * kSecond, 3}}, 25 * kSecond / 10, 2},
      {"stored 3, 1 s at 2 s: the first key keeps a negative distance", {{3 * kSecond, 3}, {kSecond, 1}}, 2 * kSecond,
       3},
      {"a single key before its own time", {{5 * kSecond, 5}}, kSecond, 5},
      {"equal times: the first stored", {{kSecond, 7}, {kSecond, 8}}, 2 * kSecond, 7},
      {"empty", {}, kSecond, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KEL::ColorMatchEffectHandler h;
    auto* r = new ColorMatchEffectData{};
    for (const auto& [t, tag] : c.keys) r->vSettings.push_back(SettingsKey(t, tag));
    Give(h, r);
    ColorMatchSettings out;
    // A pattern that neither the tags nor the defaults use, so bytes that were not written can be
    // recognised.
    std::memset(static_cast<void*>(&out), 0xAB, sizeof(out));
    EXPECT_EQ(h.GetColorMatchKeyByTime(&out, c.time), &out);
    unsigned char want[40];
    if (c.want >= 0) {
      std::memset(want, c.want, sizeof(want));  // all 40 bytes, 4..7 included
    } else {
      const float one = 1.0f;
      // Written as eight bytes at offset 8. Together with 1.0 at the start and zeros from 16 on it
      // forms the defaults.
      const uint64_t forty = 40;
      std::memset(want, 0, sizeof(want));
      std::memcpy(want, &one, 4);
      std::memset(want + 4, 0xAB, 4);  // not part of the defaults
      std::memcpy(want + 8, &forty, 8);
    }
    // Compared as bytes, because the four bytes after the first float must be checked too.
    EXPECT_EQ(std::memcmp(&out, want, sizeof(want)), 0);
  }
}

// ---- light rays ------------------------------------------------------------------------------

constexpr int32_t kMax = INT32_MAX;
// The two limits are what region edges and light positions must stop at when the arithmetic leaves
// the i32 range.
constexpr int32_t kMin = INT32_MIN;
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// One request to a light-rays getter. The record type is a parameter because the keys name their
// lists by pointer to member, and the two handlers have different records.
template <class R>
struct RaysCase {
  const char* name;
  uint32_t width, height;
  TaskRoi roi;
  std::vector<std::pair<F32List R::*, float>> keys;  // one key at time 0 each
  // E_FAIL is expected when no list gives a value; even then the places set by expect must have
  // been written.
  HRESULT hr;
  // Starts from a constructed block, so whatever it leaves alone is expected to keep its
  // constructed value.
  std::function<void(LightRaysParam&)> expect;  // the constructed block, changed as it should be
};

using SS = SingleSourceLightRaysEffectData;
using DL = DirectionalLightRaysEffectData;

// What every single-source call writes: 1.0, the region, kind 0, the light.
std::function<void(LightRaysParam&)> SingleSource(std::array<int32_t, 4> region, int32_t x, int32_t y,
                                                  std::function<void(LightRaysParam&)> more = {}) {
  // Captures by copy, since the function is called long after the arguments are gone. The
  // additional changes come last and could override the common ones.
  return [=](LightRaysParam& p) {
    p.fOne = 1.0f;
    std::copy(region.begin(), region.end(), p.nRegion);
    p.nKind = 0;
    p.nLightX = x;
    p.nLightY = y;
    if (more) more(p);
  };
}

// The region runs from the roi's left and top to left + width and top + height. The light's x is
// left + vX * width, while y counts upwards: top + (1 - vY) * height. In a whole frame with both
// at 0.25 that gives 480 and 810; in the roi from (100, 50) to (900, 650) with both at 0.5 it
// gives 500 and 350. A missing position counts as 0, which is the left and bottom edge.
std::vector<RaysCase<SS>> SingleSourceCases() {
  // Lengths are scaled by the longer side of the destination, not of the roi: 0.5 gives 960 in
  // landscape and portrait. Edges saturate first, and the position uses the saturated region: at
  // the upper limit only 10 of the roi's 100 units remain, so vX 0.5 adds 5. A NaN position drops
  // its whole term, which leaves y at the top, 50, where a missing vY gives the bottom. The widest
  // destination saturates the region's edge, but the light length still uses the full unsigned
  // width.
  return {
      {"quarter of a whole frame", 1920, 1080, {}, {{&SS::vX, 0.25f}, {&SS::vY, 0.25f}}, S_OK,
       SingleSource({0, 0, 1920, 1080}, 480, 810)},
      {"half of a roi, M from the destination", 1920, 1080, {100, 50, 800, 600, 0},
       {{&SS::vX, 0.5f}, {&SS::vY, 0.5f}, {&SS::vLightLength, 0.5f}}, S_OK,
       SingleSource({100, 50, 900, 650}, 500, 350, [](LightRaysParam& p) { p.fLightLength = 960.0f; })},
      {"roi of width 0: the whole frame", 1920, 1080, {100, 50, 0, 600, 0}, {{&SS::vX, 0.5f}, {&SS::vY, 0.5f}},
       S_OK, SingleSource({0, 0, 1920, 1080}, 960, 540)},
      {"no position: left and bottom, no list", 1920, 1080, {100, 50, 800, 600, 0}, {}, E_FAIL,
       SingleSource({100, 50, 900, 650}, 100, 650)},
      {"left of the region, not clamped", 1920, 1080, {}, {{&SS::vX, -0.1f}}, S_OK,
       SingleSource({0, 0, 1920, 1080}, -192, 1080)},
      {"scaled places, landscape", 1920, 1080, {},
       {{&SS::vSoftness, 4.0f}, {&SS::vLightLength, 0.5f}, {&SS::vMaskLength, 0.25f}}, S_OK,
       SingleSource({0, 0, 1920, 1080}, 0, 1080,
                    [](LightRaysParam& p) { p.fSoftness = 240.0f, p.fLightLength = 960.0f, p.fMaskLength = 480.0f; })},
      {"scaled places, portrait", 1080, 1920, {},
       {{&SS::vSoftness, 4.0f}, {&SS::vLightLength, 0.5f}, {&SS::vMaskLength, 0.25f}}, S_OK,
       SingleSource({0, 0, 1080, 1920}, 0, 1920,
                    [](LightRaysParam& p) { p.fSoftness = 240.0f, p.fLightLength = 960.0f, p.fMaskLength = 480.0f; })},
      {"every other place", 1920, 1080, {},
       {{&SS::vIntensity, 0.7f},
        {&SS::vThreshold, 0.3f},
        {&SS::vDirection, 30.0f},
        {&SS::vExpandness, 2.5f},
        {&SS::vColorSat, 0.6f},
        {&SS::vColorHue, 200.0f}},
       S_OK, SingleSource({0, 0, 1920, 1080}, 0, 1080, [](LightRaysParam& p) {
         // These six values are copied without scaling, unlike softness and the two lengths.
         p.fIntensity = 0.7f, p.fThreshold = 0.3f, p.fDirection = 30.0f, p.fExpandness = 2.5f;
         p.fColorSaturation = 0.6f, p.fColorHue = 200.0f;
       })},
      {"only the hue", 1920, 1080, {}, {{&SS::vColorHue, 10.0f}}, S_OK,
       SingleSource({0, 0, 1920, 1080}, 0, 1080, [](LightRaysParam& p) { p.fColorHue = 10.0f; })},
      // Saturated to i32, no undefined behaviour.
      {"vX 1e30", 1920, 1080, {}, {{&SS::vX, 1e30f}, {&SS::vY, 1.0f}}, S_OK,
       SingleSource({0, 0, 1920, 1080}, kMax, 0)},
      {"vX and vY -1e30", 1920, 1080, {}, {{&SS::vX, -1e30f}, {&SS::vY, -1e30f}}, S_OK,
       SingleSource({0, 0, 1920, 1080}, kMin, kMax)},
      {"NaN adds nothing", 1920, 1080, {100, 50, 800, 600, 0}, {{&SS::vX, kNaN}, {&SS::vY, kNaN}}, S_OK,
       SingleSource({100, 50, 900, 650}, 100, 50)},
      {"roi at the i32 limit", 1920, 1080, {kMax - 10, kMax - 5, 100, 100, 0}, {{&SS::vX, 0.5f}, {&SS::vY, 0.0f}},
       S_OK, SingleSource({kMax - 10, kMax - 5, kMax, kMax}, kMax - 5, kMax)},
      {"negative roi at the i32 limit", 1920, 1080, {kMin + 1, kMin + 1, -100, -50, 0}, {{&SS::vX, 0.5f}}, S_OK,
       SingleSource({kMin + 1, kMin + 1, kMin, kMin}, kMin + 1, kMin)},
      {"the widest destination", 0xFFFFFFFFu, 1080, {}, {{&SS::vLightLength, 1.0f}}, S_OK,
       SingleSource({0, 0, kMax, 1080}, 0, 1080, [](LightRaysParam& p) { p.fLightLength = 4294967296.0f; })},
  };
}

// With a single key per list the time of the call does not matter, and the cases can concentrate
// on the places.
template <class R>
void GiveKeys(R* record, const std::vector<std::pair<F32List R::*, float>>& keys) {
  for (const auto& [list, value] : keys) (record->*list).push_back(F32Key(0, value));
}

TEST(SingleSourceLightRays, PlacesOfTheSubBlock) {
  for (const RaysCase<SS>& c : SingleSourceCases()) {
    SCOPED_TRACE(c.name);
    KEL::SingleSourceLightRaysEffectHandler h;
    auto* r = new SS{};
    GiveKeys(r, c.keys);
    // Neither 0 nor 1, so the value must be copied as it is and not turned into a truth value.
    r->bFlag = 3;
    r->bMarkerSwitch = 0;
    Give(h, r);
    const DspFrameTask task = Request(c.width, c.height, c.roi);
    LightRaysParam out;
    // Starts at the opposite of the record's switch, so the check at the end fails if the marker
    // is never written.
    uint8_t marker = 1;
    LogCapture log;
    EXPECT_EQ(h.ConfigParamsByTime(kSecond / 2, kFps, &task, &out, &marker), c.hr);
    // Empty lists are reported by the result alone, without a line.
    if (c.keys.empty()) {
      EXPECT_TRUE(log.Lines().empty());
    }
    LightRaysParam want;
    // Comes from the record and not from a list, so it is expected in each case.
    want.bFlag = 3;
    c.expect(want);
    // The light and region are printed because a byte comparison alone would not say which place
    // is wrong.
    EXPECT_TRUE(SameBytes(out, want)) << "light " << out.nLightX << ", " << out.nLightY << " region "
                                      << out.nRegion[0] << " " << out.nRegion[1] << " " << out.nRegion[2] << " "
                                      << out.nRegion[3];
    EXPECT_EQ(marker, 0);
  }
}

TEST(DirectionalLightRays, PlacesOfTheSubBlock) {
  // This kind writes 1 instead of 0 and no light position, so the expected block keeps the
  // constructed values there.
  auto directional = [](std::array<int32_t, 4> region, std::function<void(LightRaysParam&)> more) {
    return [=](LightRaysParam& p) {
      p.fOne = 1.0f;
      std::copy(region.begin(), region.end(), p.nRegion);
      p.nKind = 1;
      // The case without keys passes an empty function, and calling that would throw.
      if (more) more(p);
    };
  };
  const std::vector<RaysCase<DL>> cases = {
      {"every place", 1920, 1080, {10, 20, 300, 200, 0},
       {{&DL::vDirection, 45.0f},
        {&DL::vIntensity, 0.7f},
        {&DL::vLightLength, 0.5f},
        {&DL::vSoftness, 4.0f},
        {&DL::vThreshold, 0.3f},
        {&DL::vColorSat, 0.6f},
        {&DL::vColorHue, 200.0f}},
       S_OK, directional({10, 20, 310, 220}, [](LightRaysParam& p) {
         // The direction has a place of its own here, separate from the one the single-source kind
         // uses. Length and softness scale as they do there: 0.5 * 1920 is 960.
         p.fDirectionalDirection = 45.0f, p.fIntensity = 0.7f, p.fLightLength = 960.0f, p.fSoftness = 240.0f;
         p.fThreshold = 0.3f, p.fColorSaturation = 0.6f, p.fColorHue = 200.0f;
       })},
      {"portrait M", 1080, 1920, {}, {{&DL::vLightLength, 0.5f}}, S_OK,
       directional({0, 0, 1080, 1920}, [](LightRaysParam& p) { p.fLightLength = 960.0f; })},
      {"all lists empty: 1 and 1.0 all the same", 1920, 1080, {}, {}, E_FAIL, directional({0, 0, 1920, 1080}, {})},
      {"only the hue", 1920, 1080, {}, {{&DL::vColorHue, 10.0f}}, S_OK,
       directional({0, 0, 1920, 1080}, [](LightRaysParam& p) { p.fColorHue = 10.0f; })},
  };
  for (const RaysCase<DL>& c : cases) {
    SCOPED_TRACE(c.name);
    KEL::DirectionalLightRaysEffectHandler h;
    auto* r = new DL{};
    GiveKeys(r, c.keys);
    Give(h, r);
    const DspFrameTask task = Request(c.width, c.height, c.roi);
    LightRaysParam out;
    LogCapture log;
    EXPECT_EQ(h.ConfigParamsByTime(kSecond / 2, kFps, &task, &out), c.hr);
    // As with the single source, having no keys returns E_FAIL but leaves no line.
    if (c.keys.empty()) {
      EXPECT_TRUE(log.Lines().empty());
    }
    LightRaysParam want;
    c.expect(want);
    EXPECT_TRUE(SameBytes(out, want));
  }
}

// ---- lens flare ------------------------------------------------------------------------------

// vOpacity keys (0 s, 0) and (1 s, 100), the first with lineStyle.
template <class R>
std::function<void(R&)> OpacityRamp(int32_t lineStyle) {
  // Returns a function so that the keys are made new for the record of the case that runs. The
  // value grows by 100 in one second, which makes the expected number the percentage of the second
  // gone by.
  return [lineStyle](R& r) {
    r.vOpacity.push_back(I32Key(0, 0, lineStyle));
    r.vOpacity.push_back(I32Key(kSecond, 100));
  };
}

TEST(LensFlare, PlacesOfTheSubBlock) {
  using LF = LensFlareEffectData;
  // Each case changes a constructed block only where its keys should show.
  struct Case {
    const char* name;
    int32_t setting;
    std::function<void(LF&)> keys;
    int64_t time;
    std::function<void(LensFlareParam&)> expect;  // besides the setting
  };
  // Unlike the light rays, this getter returns S_OK with all lists empty. At a third of a second
  // the linear opacity is 33.3, stored as 33; with the next style the time is past the first key's
  // frame, so it is already 100.
  const Case cases[] = {
      {"all lists empty", 7, [](LF&) {}, 0, [](LensFlareParam&) {}},
      {"a setting of -1 is copied", -1, [](LF&) {}, 0, [](LensFlareParam&) {}},
      {"opacity linear at 1/3 s, truncated", 0, OpacityRamp<LF>(LINE_STYLE_LINEAR), kSecond / 3,
       [](LensFlareParam& p) { p.nOpacity = 33; }},
      {"opacity next at 1/3 s", 0, OpacityRamp<LF>(LINE_STYLE_NEXT), kSecond / 3,
       [](LensFlareParam& p) { p.nOpacity = 100; }},
      {"positions as they are",
       0,
       [](LF& r) {
         // Unlike the light-ray positions, these are neither multiplied by the frame size nor
         // turned upside down: 0.1 stays 0.1.
         r.vLightPosX.push_back(F32Key(0, 0.8f));
         r.vLightPosY.push_back(F32Key(0, 0.1f));
       },
       0,
       [](LensFlareParam& p) { p.fLightPosX = 0.8f, p.fLightPosY = 0.1f; }},
      {"every list into its place",
       3,
       [](LF& r) {
         // The last digit repeats the list's number, so a swapped pair is easy to read off a
         // failure.
         r.vList1.push_back(I32Key(0, 81));
         r.vList2.push_back(I32Key(0, 82));
         r.vList4.push_back(I32Key(0, 84));
         r.vList5.push_back(I32Key(0, 85));
         r.vList6.push_back(I32Key(0, 86));
         r.vCenterPosX.push_back(F32Key(0, 0.3f));
         r.vCenterPosY.push_back(F32Key(0, 0.7f));
       },
       0,
       [](LensFlareParam& p) {
         p.nList1 = 81, p.nList2 = 82, p.nList4 = 84, p.nList5 = 85, p.nList6 = 86;
         p.fCenterPosX = 0.3f, p.fCenterPosY = 0.7f;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KEL::LensFlareEffectHandler h;
    auto* r = new LF{};
    r->nFlareSetting = c.setting;
    c.keys(*r);
    Give(h, r);
    LensFlareParam out;
    EXPECT_EQ(h.ConfigParamsByTime(c.time, kFps, &out), S_OK);
    LensFlareParam want;
    // The setting is copied straight from the record, with no range check: -1 has to arrive as -1.
    want.nSetting = c.setting;
    c.expect(want);
    EXPECT_TRUE(SameBytes(out, want));
  }
}

// ---- light hit -------------------------------------------------------------------------------

using LH = LightHitEffectData;

LH* NewLightHit() {
  auto* r = new LH{};
  r->bRelativeToRoi = 1;
  // All eight bytes differ, so a copy that is cut short or shifted does not match.
  r->nWord128 = 0x1122334455667788ull;
  r->nField130 = 0xA1B2C3D4u;
  r->nRotateFlip = 6;
  return r;
}

// The places written whatever the lists give.
void ExpectRecordPlaces(const LightHitParam& p, int64_t time) {
  // These values come from NewLightHit, and the two functions must be kept in step. They are
  // checked after failed calls too, since the getter writes them whether or not the lists or the
  // template copy succeed.
  EXPECT_EQ(p.bRegionRelative, 1);
  EXPECT_EQ(p.llWord38, 0x1122334455667788ull);
  EXPECT_EQ(p.nWord40, 0xA1B2C3D4u);
  EXPECT_EQ(p.nRotateFlip, 6u);
  EXPECT_EQ(p.llTime, time);
}

// The list places as i32/f32 values in block order (lists 1-4, opacity, 6, 7-11).
std::vector<double> ListPlaces(const LightHitParam& p) {
  // A double holds each i32 and f32 exactly, so one vector can compare both kinds without a
  // tolerance.
  return {double(p.nList1),     double(p.nList2),     double(p.nList3), double(p.nList4),
          double(p.nOpacity),   double(p.nList6),     p.fPositionX,     p.fPositionY,
          p.fList9,             p.fList10,            p.fList11};
}

TEST(LightHit, ListsTimeAndRecordPlaces) {
  struct Case {
    const char* name;
    std::function<void(LH&)> keys;
    int64_t time;
    HRESULT hr;
    // In the order ListPlaces returns them; the fifth is the opacity.
    std::vector<double> places;
  };
  // At 0.999 s, 9,990,000 * 29.97 / 10,000,000 is 29.94, the same frame as the key at 1 s with
  // 29.97. The key's own 100 is therefore expected instead of an interpolated 99. The last case
  // has no keys and returns E_FAIL, yet its negative time is stored unchanged.
  const Case cases[] = {
      {"every list, no template",
       [](LH& r) {
         I32List* ints[] = {&r.vList1, &r.vList2, &r.vList3, &r.vList4, &r.vOpacity, &r.vList6};
         // Gives 10 to 15 by list order, so each place has a number of its own.
         for (int i = 0; i < 6; ++i) ints[i]->push_back(I32Key(0, 10 + i));
         F32List* floats[] = {&r.vList7, &r.vList8, &r.vList9, &r.vList10, &r.vList11};
         // Halves are exact in f32, which allows comparing with ==.
         for (int i = 0; i < 5; ++i) floats[i]->push_back(F32Key(0, 0.5f + float(i)));
       },
       0, S_OK, {10, 11, 12, 13, 14, 15, 0.5, 1.5, 2.5, 3.5, 4.5}},
      {"only the opacity", [](LH& r) { r.vOpacity.push_back(I32Key(0, 70)); }, 0, S_OK,
       {0, 0, 0, 0, 70, 0, 0, 0, 0, 0, 0}},
      {"opacity linear at 0.5 s", OpacityRamp<LH>(LINE_STYLE_LINEAR), kSecond / 2, S_OK,
       {0, 0, 0, 0, 50, 0, 0, 0, 0, 0, 0}},
      {"opacity linear at 1/3 s, truncated", OpacityRamp<LH>(LINE_STYLE_LINEAR), kSecond / 3, S_OK,
       {0, 0, 0, 0, 33, 0, 0, 0, 0, 0, 0}},
      {"0.999 s lies in the second key's frame", OpacityRamp<LH>(LINE_STYLE_LINEAR), 9'990'000, S_OK,
       {0, 0, 0, 0, 100, 0, 0, 0, 0, 0, 0}},
      {"no list gives a value, a negative time", [](LH&) {}, -5 * kSecond, E_FAIL, std::vector<double>(11, 0.0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KEL::LightHitEffectHandler h;
    LH* r = NewLightHit();
    c.keys(*r);
    Give(h, r);
    LightHitParam out;
    EXPECT_EQ(h.ConfigParamsByTime(c.time, kFps, &out), c.hr);
    EXPECT_EQ(ListPlaces(out), c.places);
    EXPECT_TRUE(out.templatePaths.empty());
    ExpectRecordPlaces(out, c.time);
  }
}

const std::u16string kShort = u"C:\\t5";                                     // 5 characters, in place
const std::u16string kLong1 = u"C:\\Templates\\LightHit\\Frame_0001.png1234";  // 40 characters
const std::u16string kLong2 = u"C:\\Templates\\LightHit\\Frame_0002.png5678";

TEST(LightHit, TemplatePathsAreOwnCopies) {
  ASSERT_EQ(kLong1.size(), 40u);
  LightHitParam out;
  // Kept only to compare addresses. It dangles once the handler is gone and must not be read
  // through.
  const WCHAR* recordLong = nullptr;
  {
    // The handler ends with this block while out lives on, so paths that still shared the record's
    // memory would be read after their release.
    KEL::LightHitEffectHandler h;
    LH* r = NewLightHit();
    r->vTemplates.emplace_back(kShort);
    r->vTemplates.emplace_back(kLong1);
    r->vTemplates.emplace_back(kLong2);
    // One key, because without a list value the call would return E_FAIL despite the copied paths.
    r->vOpacity.push_back(I32Key(0, 1));
    recordLong = r->vTemplates[1].data();
    Give(h, r);
    ASSERT_EQ(h.ConfigParamsByTime(0, kFps, &out), S_OK);
  }  // the handler frees the record and its strings
  ASSERT_EQ(out.templatePaths.size(), 3u);
  EXPECT_EQ(out.templatePaths[0].view(), kShort);
  EXPECT_EQ(out.templatePaths[1].view(), kLong1);
  EXPECT_EQ(out.templatePaths[2].view(), kLong2);
  // The five characters fit the in-place capacity of seven; the forty do not and need heap
  // storage.
  EXPECT_TRUE(out.templatePaths[0].IsInPlace());
  EXPECT_FALSE(out.templatePaths[1].IsInPlace());
  EXPECT_NE(out.templatePaths[1].data(), recordLong);
  // The terminator has to be copied along with the forty characters.
  EXPECT_EQ(out.templatePaths[1].c_str()[40], u'\0');
}

// A string whose layout cannot be read is copied as an empty one at its index.
TEST(LightHit, BrokenHostStringsBecomeEmptyAtTheirIndex) {
  KEL::LightHitEffectHandler h;
  LH* r = NewLightHit();
  r->vTemplates.emplace_back(kShort);
  r->vTemplates.emplace_back(std::u16string(u"abc"));
  // Only the size is changed. The capacity still says in place, so the stored length contradicts
  // the storage.
  r->vTemplates.back().nSize = 9;  // longer than the in-place capacity of 7
  r->vTemplates.emplace_back(kLong1);
  r->vTemplates.emplace_back(kLong2);
  HostWString& nullHeap = r->vTemplates.back();
  // Freed before the pointer is cleared, since nothing could release these characters afterwards.
  delete[] nullHeap.storage.ptr;
  nullHeap.storage.ptr = nullptr;  // heap capacity without characters
  r->vTemplates.emplace_back(kLong1);
  // One more than the capacity: reading that many characters would reach the terminator's place.
  r->vTemplates.back().nSize = 41;  // longer than its capacity of 40
  r->vTemplates.emplace_back(kShort);
  // The broken strings stand between good ones, and the last is good again, so stopping at the
  // first bad entry or dropping it would shift the result.
  Give(h, r);
  LightHitParam out;
  LogCapture log;
  EXPECT_EQ(h.ConfigParamsByTime(0, kFps, &out), E_FAIL);  // no list holds keys
  const std::vector<std::u16string> want = {kShort, u"", kLong1, u"", u"", kShort};
  ASSERT_EQ(out.templatePaths.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(out.templatePaths[i].view(), want[i]) << i;
  // The lines name the index in the record, which is also the index in the output because broken
  // entries keep their place.
  for (int i : {1, 3, 4})
    EXPECT_EQ(log.Count("KEL::LightHitEffectHandler::ConfigParamsByTime Error. template path " + std::to_string(i) +
                        " is not a valid string"),
              1u);
  EXPECT_EQ(log.Lines().size(), 3u);
}

// Every allocation of the copy failing in turn: the list stays empty, the
// rest is written, E_OUTOFMEMORY with its line, nothing leaks (lsan).
TEST(LightHit, CopyWithoutMemory) {
  // One handler and one record serve all rounds, so a failed copy must leave the record as it was
  // for the next try.
  KEL::LightHitEffectHandler h;
  LH* r = NewLightHit();
  r->vTemplates.emplace_back(kShort);
  r->vTemplates.emplace_back(kLong1);
  r->vTemplates.emplace_back(kLong2);
  r->vOpacity.push_back(I32Key(0, 0, 2));  // no key in the frame: the lists log nothing
  r->vOpacity.push_back(I32Key(kSecond, 100));
  Give(h, r);
  LogCapture log;
  uint64_t failures = 0;
  // Each round lets one more allocation succeed before the failure: skip 0, 1 and 2 each hit one,
  // and skip 3 hits none and ends the loop. The limit of 10 keeps the loop from running on if
  // failures never stop.
  for (uint64_t skip = 0; skip < 10; ++skip) {
    SCOPED_TRACE(skip);
    LightHitParam out;
    // An old entry shows that the list is emptied on failure, not left with its former contents.
    out.templatePaths.emplace_back(u"left over from before");
    HRESULT hr = S_OK;
    uint64_t failed = 0;
    // Each round counts its own line, so the lines of the last round have to go.
    log.Clear();
    {
      // The scope covers only the call, so that allocations by the test's own checks are not
      // counted or made to fail. Its result is read before it closes.
      kel_test::ScopedAllocFailure fail(kel_test::kAllocThrowing, skip, 1);
      hr = h.ConfigParamsByTime(kSecond / 2, kFps, &out);
      failed = fail.Failed();
    }
    // This has to be tested before expecting an error: a round without a failure is the complete
    // copy and ends the test.
    if (failed == 0) {  // every allocation of the copy got through
      EXPECT_EQ(hr, S_OK);
      EXPECT_EQ(out.templatePaths.size(), 3u);
      break;
    }
    ++failures;
    EXPECT_EQ(hr, E_OUTOFMEMORY);
    EXPECT_TRUE(out.templatePaths.empty());
    // Halfway between 0 and 100: the lists are still evaluated although the copy failed.
    EXPECT_EQ(out.nOpacity, 50);
    ExpectRecordPlaces(out, kSecond / 2);
    EXPECT_EQ(log.Count("KEL::LightHitEffectHandler::ConfigParamsByTime Error. Out of memory copying 3 template paths"),
              1u);
  }
  // Also fails if the loop ended too early or the copy began to allocate more often. The short
  // path is held in place and adds none.
  EXPECT_EQ(failures, 3u);  // the list's storage and the two heap strings
}

}  // namespace
