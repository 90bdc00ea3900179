// The global adjustment handlers: tone, clarity, saturation, HSL, black and
// white, colour replacement, splash and shift, tint, blur, grain, vignette
// crop, noise reduction, HDR, sharpness, split tone, colour wheels and dehaze
// (tone curves and levels: CurveLevelTest.cpp, beside their empty and null
// cases here). Offsets and values are the block's documented ones, typed in.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "HandlerTestUtil.h"
#include "handlers/HandlerTable.h"
#include "handlers/TaskFields.h"
#include "kel/KelEffectData.h"

using kel_test::FirstDifference;
using kel_test::Hex;
using kel_test::LogCapture;
using kel_test::NewKey;
using kel_test::RunHandler;

namespace {

constexpr int64_t kSecond = 10'000'000;
constexpr uint32_t kHeaderWord = 0xC0FFEE01u;

enum class F { I32, U8, U16, U32, F32, F64 };

// One expected field of the block.
struct Field {
  uint32_t offset;
  F type;
  double value;
};

void Put(EffectTask* t, const Field& f) {
  switch (f.type) {
    case F::I32: KelTask::Store<int32_t>(t, f.offset, static_cast<int32_t>(f.value)); break;
    case F::U8: KelTask::Store<uint8_t>(t, f.offset, static_cast<uint8_t>(f.value)); break;
    case F::U16: KelTask::Store<uint16_t>(t, f.offset, static_cast<uint16_t>(f.value)); break;
    case F::U32: KelTask::Store<uint32_t>(t, f.offset, static_cast<uint32_t>(f.value)); break;
    case F::F32: KelTask::Store<float>(t, f.offset, static_cast<float>(f.value)); break;
    case F::F64: KelTask::Store<double>(t, f.offset, f.value); break;
  }
}

double Get(const EffectTask* t, uint32_t offset, F type) {
  switch (type) {
    case F::I32: return KelTask::Load<int32_t>(t, offset);
    case F::U8: return KelTask::Load<uint8_t>(t, offset);
    case F::U16: return KelTask::Load<uint16_t>(t, offset);
    case F::U32: return KelTask::Load<uint32_t>(t, offset);
    case F::F32: return KelTask::Load<float>(t, offset);
    case F::F64: return KelTask::Load<double>(t, offset);
  }
  return 0.0;
}

template <class R>
R* Record() {
  auto* r = new R{};
  r->nHeader = kHeaderWord;
  return r;
}

// ---- every list empty, and no record ------------------------------------------------

struct EmptyCase {
  const char* name;
  uint32_t id;
  const char* className;
  std::function<void*()> record;
  std::vector<Field> changes;  // beside word 0; word 1 where copied
  bool copiesWord1;
};

constexpr F kI = F::I32;
// The nearest f32 of 3.4 and of 0.1, written out exactly.
constexpr double kF32Of3_4 = 3.400000095367431640625;
constexpr double kF32Of0_1 = 0.100000001490116119384765625;

const std::vector<EmptyCase>& EmptyCases() {
  static const std::vector<EmptyCase> cases = {
      {"tone", 0x41, "KEL::ToneEffectHandler", [] { return Record<ToneEffectData>(); }, {}, true},
      {"clarity", 0xE1, "KEL::ClarityEffectHandler", [] { return Record<ClarityEffectData>(); }, {}, true},
      {"saturation", 0x101, "KEL::SaturationEffectHandler", [] { return Record<SaturationEffectData>(); }, {}, true},
      {"hsl", 0x71, "KEL::HSLColorEffectHandler", [] { return Record<HSLColorEffectData>(); }, {}, true},
      {"blackWhite", 0x11, "KEL::BlackWhiteEffectHandler",
       [] {
         auto* r = Record<BlackWhiteEffectData>();
         r->bEnableBW = 0x7F;
         return r;
       },
       {{0x16814, F::U8, 0x7F}},
       true},
      {"colorReplacement", 0x221, "KEL::ColorReplacementEffectHandler",
       [] { return Record<ColorReplacementEffectData>(); },
       {{0x17658, kI, 255}, {0x1765C, kI, 0}, {0x17660, F::U8, 1}},
       true},
      {"colorSplash", 0x2C1, "KEL::ColorSplashEffectHandler", [] { return Record<ColorSplashEffectData>(); }, {},
       true},
      {"colorShift", 0x2E1, "KEL::ColorShiftEffectHandler", [] { return Record<ColorShiftEffectData>(); }, {}, false},
      {"tint", 0x191, "KEL::PETintEffectHandler", [] { return Record<PETintEffectData>(); },
       {{0xE9F0, F::U16, 255}, {0xE9F8, F::F64, 0.0}, {0xEA00, F::U32, 22}},
       false},
      {"blur", 0x1B1, "KEL::PEBlurEffectHandler", [] { return Record<PEBlurEffectData>(); },
       {{0xFEB0, F::F64, 0.0}, {0xFEB8, F::U32, 22}},
       false},
      {"grain", 0x281, "KEL::GrainEffectHandler", [] { return Record<GrainEffectData>(); },
       {{0x10500, F::F64, 0.0}, {0x10518, F::F64, 25.0}, {0x10540, F::U32, 22}},  // 1 s at 25 fps
       false},
      {"vignetteCrop", 0x121, "KEL::VignetteCropEffectHandler", [] { return Record<VignetteCropEffectData>(); },
       {{0x14B80, kI, 50}, {0x14B84, kI, 50}, {0x14B8C, kI, 1}},
       false},
      {"noiseReduction", 0x1000A1, "KEL::NoiseReductionEffectHandler",
       [] { return Record<NoiseReductionEffectData>(); },
       {{0x13754, kI, 50}, {0x1376C, kI, 50}},
       true},
      {"hdr", 0x100241, "KEL::HDREffectHandler", [] { return Record<HDREffectData>(); },
       {{0x85C, kI, 5}, {0x868, kI, 5}},
       true},
      {"toneCurve", 0x181, "KEL::ToneCurveEffectHandler", [] { return Record<ToneCurveEffectData>(); }, {}, true},
      {"toneCurveChannel", 0x171, "KEL::ToneCurveChannelEffectHandler",
       [] { return Record<ToneCurveChannelEffectData>(); }, {}, true},
      {"levelRGB", 0x141, "KEL::LevelRGBEffectHandler", [] { return Record<LevelRGBEffectData>(); }, {}, true},
      {"levelChannel", 0x61, "KEL::LevelChannelEffectHandler", [] { return Record<LevelChannelEffectData>(); }, {},
       true},
      {"sharpness", 0x81, "KEL::SharpnessEffectHandler", [] { return Record<SharpnessEffectData>(); },
       {{0x14580, F::F32, kF32Of3_4}},
       true},
      {"splitTone", 0x251, "KEL::SplitToneEffectHandler", [] { return Record<SplitToneEffectData>(); }, {}, false},
      {"colorWheel", 0x3A1, "KEL::SplitToneColorWheelEffectHandler",
       [] { return Record<SplitToneColorWheelEffectData>(); }, {}, false},
      {"dehaze", 0x301, "KEL::DehazeEffectHandler", [] { return Record<DehazeEffectData>(); }, {}, false},
  };
  return cases;
}

TEST(GlobalAdjustment, EveryListEmptyWritesOnlyTheDocumentedFields) {
  for (const EmptyCase& c : EmptyCases()) {
    SCOPED_TRACE(c.name);
    auto task = std::make_unique<EffectTask>();
    auto want = std::make_unique<EffectTask>();
    KelTask::Store<uint32_t>(want.get(), 0x00, c.id);
    if (c.copiesWord1) KelTask::Store<uint32_t>(want.get(), 0x04, kHeaderWord);
    for (const Field& f : c.changes) Put(want.get(), f);
    LogCapture log;
    ASSERT_EQ(RunHandler(c.id, c.record(), task.get(), kSecond, 25.0), S_OK);
    EXPECT_EQ(FirstDifference(*task, *want), -1) << Hex(FirstDifference(*task, *want));
    EXPECT_TRUE(log.Lines().empty()) << log.Lines()[0];  // empty lists log nothing
  }
}

// The constructed values the documented changes leave alone.
TEST(GlobalAdjustment, EmptyListsKeepTheConstructedValues) {
  const EffectTask fresh;
  const Field kept[] = {
      {0x14B7C, kI, 0},   {0x14B88, kI, 0},       {0x864, F::F32, 1.0}, {0x858, kI, 0},  {0x860, kI, 0},
      {0x86C, kI, 0},     {0xEA04, F::U32, 0xFFFFFFFFu}, {0xFEBC, F::U32, 0xFFFFFFFFu},
      {0x10544, F::U32, 0xFFFFFFFFu}, {0x10508, F::F64, 25.0}, {0x10510, F::F64, 50.0}, {0x04, F::U32, 15},
      {0x1457C, kI, 0},   {0x14580, F::F32, 0.0}, {0x14584, F::F32, 8.0}, {0x14590, kI, 0}, {0x18338, F::F32, 0.0},
  };
  for (const Field& f : kept) EXPECT_EQ(Get(&fresh, f.offset, f.type), f.value) << Hex(f.offset);
}

TEST(GlobalAdjustment, WithoutARecordNothingIsWritten) {
  for (const EmptyCase& c : EmptyCases()) {
    SCOPED_TRACE(c.name);
    auto task = std::make_unique<EffectTask>();
    const auto fresh = std::make_unique<EffectTask>();
    LogCapture log;
    EXPECT_EQ(RunHandler(c.id, nullptr, task.get(), kSecond, 25.0), E_POINTER);
    EXPECT_EQ(FirstDifference(*task, *fresh), -1);
    EXPECT_EQ(log.Count(std::string(c.className) + "::ConfigTaskByTime Null Pointer : m_data"), 1u);
  }
}

// ---- documented examples -------------------------------------------------------------

struct ExampleCase {
  const char* name;
  uint32_t id;
  std::function<void*()> record;
  int64_t time;
  double fps;
  std::vector<Field> want;
};

// Two keys, the first linear: (0 s, a) and (1 s, b); or at the given times.
template <class K, class V>
std::vector<K*> Pair(V a, V b, int64_t t1 = 0, int64_t t2 = kSecond) {
  return {NewKey<K>(t1, a, LINE_STYLE_LINEAR), NewKey<K>(t2, b)};
}
std::vector<KeyValueI32*> I32Pair(int32_t a, int32_t b) { return Pair<KeyValueI32>(a, b); }
std::vector<KeyValueI32*> I32One(int32_t v) { return {NewKey<KeyValueI32>(0, v)}; }

const std::vector<ExampleCase>& Examples() {
  static const std::vector<ExampleCase> cases = {
      {"toneExposureAndContrast", 0x41,
       [] {
         auto* r = Record<ToneEffectData>();
         r->vExposure = Pair<KeyValueF64>(0.5, 1.5, 0, 1'000'000);
         r->vContrast = Pair<KeyValueI32>(10, 15, 0, 1'000'000);
         return r;
       },
       500'000, 29.97, {{0x800, F::F64, 1.0}, {0x81C, kI, 12}}},  // 12.5 truncated
      {"toneOrderSwap", 0x41,
       [] {
         auto* r = Record<ToneEffectData>();
         r->vBlacks = I32One(-11);
         r->vWhites = I32One(22);
         r->vRecovery = I32One(33);
         r->vFillLight = I32One(44);
         r->vBrightness = I32One(-55);
         return r;
       },
       0, 25.0,
       {{0x814, kI, -11}, {0x810, kI, 22}, {0x808, kI, 33}, {0x80C, kI, 44}, {0x818, kI, -55}, {0x81C, kI, 0}}},
      {"clarity", 0xE1,
       [] {
         auto* r = Record<ClarityEffectData>();
         r->vClarity = I32Pair(0, 9);
         return r;
       },
       kSecond / 2, 25.0, {{0x115F0, kI, 4}}},
      {"saturationSingleKeyBefore", 0x101,
       [] {
         auto* r = Record<SaturationEffectData>();
         r->vSaturatoin = {NewKey<KeyValueI32>(2 * kSecond, -40)};
         return r;
       },
       0, 25.0, {{0x11B20, kI, -40}}},
      {"saturationSingleKeyAfter", 0x101,
       [] {
         auto* r = Record<SaturationEffectData>();
         r->vSaturatoin = {NewKey<KeyValueI32>(2 * kSecond, -40)};
         return r;
       },
       9 * kSecond, 25.0, {{0x11B20, kI, -40}}},
      {"hslBands", 0x71,
       [] {
         auto* r = Record<HSLColorEffectData>();
         r->vVibrancy = I32Pair(0, -9);
         r->vHue[0] = I32Pair(0, 9);
         r->vHue[7] = I32One(7);
         r->vSaturation[3] = I32Pair(0, -9);
         r->vLuminance[5] = I32One(-5);
         return r;
       },
       kSecond / 2, 25.0,
       {{0x120C8, kI, -4}, {0x12068, kI, 4}, {0x12084, kI, 7}, {0x12094, kI, -4}, {0x120BC, kI, -5},
        {0x1206C, kI, 0}, {0x12088, kI, 0}, {0x120A8, kI, 0}}},
      {"blackWhiteBands", 0x11,
       [] {
         auto* r = Record<BlackWhiteEffectData>();
         r->vaLum[0] = I32Pair(0, 9);
         r->vaLum[6] = I32Pair(0, -9);
         return r;
       },
       kSecond / 2, 25.0, {{0x14D50, kI, 4}, {0x14D68, kI, -4}, {0x14D54, kI, 0}, {0x16814, F::U8, 0}}},
      {"replacementColourAndValues", 0x221,
       [] {
         auto* r = Record<ColorReplacementEffectData>();
         r->vColorreplacement = {NewKey<ColorReplacementKey>(0, new float[3]{12.9f, -3.7f, 255.9f})};
         r->vReplaceParam1 = {NewKey<KeyValueF32>(0, 0.3f)};
         r->vReplaceParam2 = {NewKey<KeyValueF32>(0, 90.0f)};
         r->vReplaceParam3 = {NewKey<KeyValueF32>(0, 50.0f)};
         r->vReplaceParam4 = Pair<KeyValueF32>(10.0f, 20.0f);
         return r;
       },
       kSecond / 2, 25.0,
       {{0x1764C, kI, 12}, {0x17650, kI, -3}, {0x17654, kI, 255}, {0x1763C, F::F32, 0.3f}, {0x17640, F::F32, 0.5},
        {0x17644, F::F32, 0.5}, {0x17648, F::F32, 0.15f}, {0x17658, kI, 255}, {0x1765C, kI, 0},
        {0x17660, F::U8, 1}}},
      {"replacementColourSaturates", 0x221,
       [] {
         auto* r = Record<ColorReplacementEffectData>();
         r->vColorreplacement = {NewKey<ColorReplacementKey>(0, new float[3]{3e9f, -3e9f, NAN})};
         return r;
       },
       0, 25.0, {{0x1764C, kI, 2147483647}, {0x17650, kI, -2147483648.0}, {0x17654, kI, 0}}},
      {"colorShift", 0x2E1,
       [] {
         auto* r = Record<ColorShiftEffectData>();
         r->vHueShift = Pair<KeyValueF32>(-10.0f, 15.0f);
         return r;
       },
       kSecond / 2, 25.0, {{0x16800, F::F32, 2.5}, {0x04, F::U32, 15}}},
      {"tintHueAndAmount", 0x191,
       [] {
         auto* r = Record<PETintEffectData>();
         r->vHue = I32Pair(0, 120);
         r->vAmount = Pair<KeyValueF64>(0.25, 0.75);
         return r;
       },
       kSecond / 2, 25.0,
       {{0xE9F0, F::U16, 255}, {0xE9F2, F::U16, 255}, {0xE9F4, F::U16, 0}, {0xE9F8, F::F64, 0.5},
        {0xEA00, F::U32, 22}, {0xEA04, F::U32, 0xFFFFFFFFu}, {0x04, F::U32, 15}}},
      {"tintHue200", 0x191,
       [] {
         auto* r = Record<PETintEffectData>();
         r->vHue = I32One(200);
         return r;
       },
       0, 25.0, {{0xE9F0, F::U16, 0}, {0xE9F2, F::U16, 169}, {0xE9F4, F::U16, 255}}},
      {"tintNegativeHueIsHueZero", 0x191,
       [] {
         auto* r = Record<PETintEffectData>();
         r->vHue = I32One(-30);
         return r;
       },
       0, 25.0, {{0xE9F0, F::U16, 255}, {0xE9F2, F::U16, 0}, {0xE9F4, F::U16, 0}}},
      {"blurHalfway", 0x1B1,
       [] {
         auto* r = Record<PEBlurEffectData>();
         r->vLevel = I32Pair(3, 4);
         return r;
       },
       kSecond / 2, 25.0, {{0xFEB0, F::F64, 3.5}, {0xFEB8, F::U32, 22}, {0x04, F::U32, 15}}},
      {"grainAt25", 0x281,
       [] {
         auto* r = Record<GrainEffectData>();
         r->vAmount = I32One(10);
         return r;
       },
       kSecond, 25.0, {{0x10500, F::F64, 7.0}, {0x10518, F::F64, 25.0}}},
      {"grainAt2997", 0x281,
       [] {
         auto* r = Record<GrainEffectData>();
         r->vAmount = I32One(10);
         return r;
       },
       kSecond, 29.97, {{0x10500, F::F64, 7.0}, {0x10518, F::F64, 30.0}}},
      {"grainAt2997NoAmount", 0x281, [] { return Record<GrainEffectData>(); }, kSecond, 29.97,
       {{0x10500, F::F64, 0.0}, {0x10518, F::F64, 30.0}}},
      {"vignetteOrderSwap", 0x121,
       [] {
         auto* r = Record<VignetteCropEffectData>();
         r->vAmount = I32One(-20);
         r->vMidPoint = I32One(30);
         r->vRoundness = I32One(-7);
         r->vFeather = I32One(80);
         return r;
       },
       0, 25.0,
       {{0x14B7C, kI, -20}, {0x14B80, kI, 30}, {0x14B84, kI, 80}, {0x14B88, kI, -7}, {0x14B8C, kI, 1},
        {0x04, F::U32, 15}}},
      {"noiseOnlyColourAmount", 0x1000A1,
       [] {
         auto* r = Record<NoiseReductionEffectData>();
         r->vColorAmount = I32One(60);
         return r;
       },
       0, 25.0, {{0x1374C, kI, 0}, {0x13754, kI, 50}, {0x13764, kI, 60}, {0x1376C, kI, 50}}},
      {"noiseEveryList", 0x1000A1,
       [] {
         auto* r = Record<NoiseReductionEffectData>();
         r->vLuminanaceAmount = I32One(1);
         r->vLuminanaceDetail = I32One(2);
         r->vColorAmount = I32One(3);
         r->vColorDetail = I32One(4);
         return r;
       },
       0, 25.0, {{0x1374C, kI, 1}, {0x13754, kI, 2}, {0x13764, kI, 3}, {0x1376C, kI, 4}}},
      {"hdrHalfway", 0x100241,
       [] {
         auto* r = Record<HDREffectData>();
         r->vGlowStrength = I32One(-3);
         r->vGlowRadius = I32One(8);
         r->vGlowBalance = I32One(6);
         r->vEdgeStrength = Pair<KeyValueF64>(0.25, 0.75);
         r->vEdgeRadius = I32Pair(2, 5);
         r->vEdgeBalance = I32One(-9);
         return r;
       },
       kSecond / 2, 25.0,
       {{0x858, kI, -3}, {0x85C, kI, 8}, {0x860, kI, 6}, {0x864, F::F32, 0.5}, {0x868, kI, 3}, {0x86C, kI, -9}}},
      {"sharpnessEveryList", 0x81,
       [] {
         auto* r = Record<SharpnessEffectData>();
         r->vAmount = I32Pair(0, 9);
         r->vRadius = {NewKey<KeyValueF64>(0, 0.1)};
         r->vDetail = I32One(-3);
         r->vMask = I32One(7);
         r->vOutput = I32Pair(0, -9);
         return r;
       },
       kSecond / 2, 25.0,
       {{0x1457C, kI, 4}, {0x14580, F::F32, kF32Of0_1}, {0x14584, F::F32, 8.0}, {0x14588, kI, -3},
        {0x1458C, kI, 7}, {0x14590, kI, -4}, {0x04, F::U32, kHeaderWord}}},
      {"sharpnessRadiusListFails", 0x81,
       [] {
         auto* r = Record<SharpnessEffectData>();
         r->vRadius = {NewKey<KeyValueF64>(-kSecond / 25, 9.0)};  // frame -1: no usable key
         return r;
       },
       kSecond, 25.0, {{0x14580, F::F32, kF32Of3_4}}},
      {"dehazeHalfway", 0x301,
       [] {
         auto* r = Record<DehazeEffectData>();
         r->vAmount = I32Pair(0, 9);
         return r;
       },
       kSecond / 2, 25.0, {{0x18338, F::F32, 4.5}, {0x04, F::U32, 15}}},
      {"dehazeKeyInTheFrameWins", 0x301,
       [] {
         auto* r = Record<DehazeEffectData>();
         r->vAmount = Pair<KeyValueI32>(10, 20, kSecond, 2 * kSecond);
         return r;
       },
       kSecond + 1, 25.0, {{0x18338, F::F32, 10.0}}},
      {"dehazeBeforeTheFirstKey", 0x301,
       [] {
         auto* r = Record<DehazeEffectData>();
         r->vAmount = Pair<KeyValueI32>(10, 20, kSecond, 2 * kSecond);
         return r;
       },
       0, 25.0, {{0x18338, F::F32, 10.0}}},
      {"splitToneRecordOrder", 0x251,
       [] {
         auto* r = Record<SplitToneEffectData>();
         r->vLightHue = {NewKey<KeyValueF64>(0, 1.5)};
         r->vLightSaturation = {NewKey<KeyValueF64>(0, 2.5)};
         r->vBalance = Pair<KeyValueF64>(-10.0, 10.0);
         r->vDarkHue = {NewKey<KeyValueF64>(0, 4.5)};
         r->vDarkSaturation = {NewKey<KeyValueF64>(0, 0.1)};
         return r;
       },
       kSecond / 4, 25.0,
       {{0x181F8, F::F32, 1.5}, {0x181FC, F::F32, 2.5}, {0x18200, F::F32, -5.0}, {0x18204, F::F32, 4.5},
        {0x18208, F::F32, kF32Of0_1}, {0x04, F::U32, 15}}},
      {"colorWheelMidtonesLast", 0x3A1,
       [] {
         auto* r = Record<SplitToneColorWheelEffectData>();
         r->vHighLightHue = {NewKey<KeyValueF64>(0, 1.0)};
         r->vHighLightSaturation = {NewKey<KeyValueF64>(0, 2.0)};
         r->vHighLightLuminance = {NewKey<KeyValueF64>(0, 3.0)};
         r->vMidToneHue = {NewKey<KeyValueF64>(0, 4.0)};
         r->vMidToneSaturation = {NewKey<KeyValueF64>(0, 5.0)};
         r->vMidToneLuminance = {NewKey<KeyValueF64>(0, 6.0)};
         r->vShadowsHue = {NewKey<KeyValueF64>(0, 7.0)};
         r->vShadowsSaturation = {NewKey<KeyValueF64>(0, 8.0)};
         r->vShadowsLuminance = Pair<KeyValueF64>(0.0, 18.0);
         return r;
       },
       kSecond / 2, 25.0,
       {{0x1820C, F::F32, 1.0}, {0x18210, F::F32, 2.0}, {0x18214, F::F32, 3.0}, {0x18218, F::F32, 7.0},
        {0x1821C, F::F32, 8.0}, {0x18220, F::F32, 9.0}, {0x18224, F::F32, 4.0}, {0x18228, F::F32, 5.0},
        {0x1822C, F::F32, 6.0}, {0x04, F::U32, 15}}},
  };
  return cases;
}

TEST(GlobalAdjustment, DocumentedExamples) {
  for (const ExampleCase& c : Examples()) {
    SCOPED_TRACE(c.name);
    auto task = std::make_unique<EffectTask>();
    ASSERT_EQ(RunHandler(c.id, c.record(), task.get(), c.time, c.fps), S_OK);
    EXPECT_EQ(KelTask::Load<uint32_t>(task.get(), 0x00), c.id);
    for (const Field& f : c.want) {
      if (f.type == F::F32) {
        EXPECT_EQ(KelTask::Load<float>(task.get(), f.offset), static_cast<float>(f.value)) << Hex(f.offset);
      } else {
        EXPECT_EQ(Get(task.get(), f.offset, f.type), f.value) << Hex(f.offset);
      }
    }
  }
}

// A record with keys in one list only: the block differs from a fresh one in
// that field and the handler's words (and presets) alone.
TEST(GlobalAdjustment, OneListChangesOnlyItsField) {
  struct Case {
    const char* name;
    uint32_t id;
    std::function<void*()> record;
    std::vector<Field> changes;
    bool copiesWord1;
  };
  const Case cases[] = {
      {"colorWheelMidToneHue", 0x3A1,
       [] {
         auto* r = Record<SplitToneColorWheelEffectData>();
         r->vMidToneHue = {NewKey<KeyValueF64>(0, 0.1)};
         return r;
       },
       {{0x18224, F::F32, kF32Of0_1}},
       false},
      {"colorWheelShadowsSaturation", 0x3A1,
       [] {
         auto* r = Record<SplitToneColorWheelEffectData>();
         r->vShadowsSaturation = {NewKey<KeyValueF64>(0, -2.0)};
         return r;
       },
       {{0x1821C, F::F32, -2.0}},
       false},
      {"sharpnessMask", 0x81,
       [] {
         auto* r = Record<SharpnessEffectData>();
         r->vMask = I32One(-70);
         return r;
       },
       {{0x14580, F::F32, kF32Of3_4}, {0x1458C, kI, -70}},
       true},
      {"splitToneDarkHue", 0x251,
       [] {
         auto* r = Record<SplitToneEffectData>();
         r->vDarkHue = {NewKey<KeyValueF64>(0, 200.0)};
         return r;
       },
       {{0x18204, F::F32, 200.0}},
       false},
      {"dehaze", 0x301,
       [] {
         auto* r = Record<DehazeEffectData>();
         r->vAmount = I32One(-30);
         return r;
       },
       {{0x18338, F::F32, -30.0}},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto task = std::make_unique<EffectTask>();
    auto want = std::make_unique<EffectTask>();
    KelTask::Store<uint32_t>(want.get(), 0x00, c.id);
    if (c.copiesWord1) KelTask::Store<uint32_t>(want.get(), 0x04, kHeaderWord);
    for (const Field& f : c.changes) Put(want.get(), f);
    ASSERT_EQ(RunHandler(c.id, c.record(), task.get(), 0, 25.0), S_OK);
    EXPECT_EQ(FirstDifference(*task, *want), -1) << Hex(FirstDifference(*task, *want));
  }
}

// A failing list leaves its field and the later lists still run.
TEST(GlobalAdjustment, AFailingListLeavesItsFieldAndTheOthersRun) {
  auto* r = Record<HDREffectData>();
  r->vGlowRadius = {NewKey<KeyValueI32>(-kSecond / 25, 9)};  // frame -1 at 25 fps: no usable key
  r->vGlowBalance = {NewKey<KeyValueI32>(-kSecond / 25, 9)};
  r->vEdgeBalance = I32One(-9);
  auto task = std::make_unique<EffectTask>();
  KelTask::Store<int32_t>(task.get(), 0x860, 123);
  LogCapture log;
  ASSERT_EQ(RunHandler(0x100241, r, task.get(), kSecond, 25.0), S_OK);
  EXPECT_EQ(KelTask::Load<int32_t>(task.get(), 0x85C), 5);    // the first value
  EXPECT_EQ(KelTask::Load<int32_t>(task.get(), 0x860), 123);  // the block's value
  EXPECT_EQ(KelTask::Load<int32_t>(task.get(), 0x86C), -9);
  EXPECT_EQ(log.Count("CalculateCurrentValue(), Error. vector.size()==0"), 2u);
}

// The tint's green and blue are not reset: without a hue they keep the block's.
TEST(GlobalAdjustment, TintWithoutHueKeepsGreenAndBlue) {
  auto task = std::make_unique<EffectTask>();
  KelTask::Store<uint16_t>(task.get(), 0xE9F0, 3);
  KelTask::Store<uint16_t>(task.get(), 0xE9F2, 4);
  KelTask::Store<uint16_t>(task.get(), 0xE9F4, 5);
  KelTask::Store<double>(task.get(), 0xE9F8, 0.9);
  ASSERT_EQ(RunHandler(0x191, Record<PETintEffectData>(), task.get(), 0, 25.0), S_OK);
  EXPECT_EQ(KelTask::Load<uint16_t>(task.get(), 0xE9F0), 255);
  EXPECT_EQ(KelTask::Load<uint16_t>(task.get(), 0xE9F2), 4);
  EXPECT_EQ(KelTask::Load<uint16_t>(task.get(), 0xE9F4), 5);
  EXPECT_EQ(KelTask::Load<double>(task.get(), 0xE9F8), 0.0);
}

// The hue is evaluated before the amount: a key in the frame of the time
// logs its line in that order.
TEST(GlobalAdjustment, TintEvaluatesTheHueBeforeTheAmount) {
  auto* r = Record<PETintEffectData>();
  r->vHue = {NewKey<KeyValueI32>(0, 120)};
  r->vAmount = {NewKey<KeyValueF64>(1, 0.5)};
  auto task = std::make_unique<EffectTask>();
  LogCapture log;
  ASSERT_EQ(RunHandler(0x191, r, task.get(), 0, 25.0), S_OK);
  EXPECT_EQ(log.Lines(),
            (std::vector<std::string>{
                "FindPreviousAndNextKeyValue time=0, frame_num=0, calc_frame_num=0, got exist key=0",
                "FindPreviousAndNextKeyValue time=0, frame_num=0, calc_frame_num=0, got exist key=1"}));
  EXPECT_EQ(KelTask::Load<uint16_t>(task.get(), 0xE9F2), 255);
  EXPECT_EQ(KelTask::Load<double>(task.get(), 0xE9F8), 0.5);
}

// ---- the closest-key pick of colour replacement and splash ------------------------------

struct PickCase {
  const char* name;
  std::vector<int64_t> stored;  // key times in stored order
  int64_t time;
  int chosen;  // index into stored
};

const PickCase kPicks[] = {
    {"between", {0, 2 * kSecond, 4 * kSecond}, 3 * kSecond, 1},
    {"exactlyOnAKey", {0, 2 * kSecond, 4 * kSecond}, 4 * kSecond, 2},
    {"unordered", {2 * kSecond, 1 * kSecond, 3 * kSecond}, 5 * kSecond / 2, 0},
    {"firstAfterTheTime", {3 * kSecond, 1 * kSecond}, 2 * kSecond, 0},
    {"singleKeyAfter", {5 * kSecond}, 1 * kSecond, 0},
    {"equalTimes", {1 * kSecond, 1 * kSecond}, 2 * kSecond, 0},
    {"oneTickAfterInTheSameFrame", {0, kSecond + 1}, kSecond, 0},
};

float ColourOf(int index) { return static_cast<float>(10 * index + 1); }

TEST(GlobalAdjustmentPick, ColourReplacement) {
  for (const PickCase& c : kPicks) {
    SCOPED_TRACE(c.name);
    auto* r = Record<ColorReplacementEffectData>();
    for (size_t i = 0; i < c.stored.size(); ++i) {
      const float v = ColourOf(static_cast<int>(i));
      r->vColorreplacement.push_back(NewKey<ColorReplacementKey>(c.stored[i], new float[3]{v, v + 1, v + 2}));
    }
    auto task = std::make_unique<EffectTask>();
    ASSERT_EQ(RunHandler(0x221, r, task.get(), c.time, 25.0), S_OK);
    const int32_t want = static_cast<int32_t>(ColourOf(c.chosen));
    EXPECT_EQ(KelTask::Load<int32_t>(task.get(), 0x1764C), want);
    EXPECT_EQ(KelTask::Load<int32_t>(task.get(), 0x17650), want + 1);
    EXPECT_EQ(KelTask::Load<int32_t>(task.get(), 0x17654), want + 2);
  }
}

TEST(GlobalAdjustmentPick, ColourSplash) {
  for (const PickCase& c : kPicks) {
    SCOPED_TRACE(c.name);
    auto* r = Record<ColorSplashEffectData>();
    for (size_t i = 0; i < c.stored.size(); ++i) {
      ColorSplashPayload payload{};
      std::memset(&payload, static_cast<int>(0x40 + i), sizeof(payload));  // every byte tells the key
      r->vColorsplash.push_back(NewKey<ColorSplashKey>(c.stored[i], payload));
    }
    auto task = std::make_unique<EffectTask>();
    ASSERT_EQ(RunHandler(0x2C1, r, task.get(), c.time, 25.0), S_OK);
    // The 56 bytes at 0x14D80 are the chosen key's; the rest is the block's
    // with the two words.
    auto want = std::make_unique<EffectTask>();
    std::memset(reinterpret_cast<unsigned char*>(want.get()) + 0x14D80, 0x40 + c.chosen, 56);
    KelTask::Store<uint32_t>(want.get(), 0x00, 0x2C1);
    KelTask::Store<uint32_t>(want.get(), 0x04, kHeaderWord);
    EXPECT_EQ(FirstDifference(*task, *want), -1) << Hex(FirstDifference(*task, *want));
  }
}

// A chosen key without its colour array: the colour stays, the rest runs.
TEST(GlobalAdjustmentPick, NullColourPointer) {
  struct Case {
    int64_t time;
    int32_t red;  // 77: kept
    size_t logLines;
  };
  for (const Case& c : {Case{3 * kSecond, 77, 1}, Case{kSecond, 1, 0}}) {
    SCOPED_TRACE(c.time);
    auto* r = Record<ColorReplacementEffectData>();
    r->vColorreplacement = {NewKey<ColorReplacementKey>(0, new float[3]{1.5f, 2.5f, 3.5f}),
                            NewKey<ColorReplacementKey>(2 * kSecond, static_cast<float*>(nullptr))};
    r->vReplaceParam2 = {NewKey<KeyValueF32>(0, 90.0f)};
    auto task = std::make_unique<EffectTask>();
    for (uint32_t off : {0x1764Cu, 0x17650u, 0x17654u}) KelTask::Store<int32_t>(task.get(), off, 77);
    LogCapture log;
    ASSERT_EQ(RunHandler(0x221, r, task.get(), c.time, 25.0), S_OK);
    EXPECT_EQ(KelTask::Load<int32_t>(task.get(), 0x1764C), c.red);
    EXPECT_EQ(KelTask::Load<int32_t>(task.get(), 0x17654), c.red == 77 ? 77 : 3);
    EXPECT_EQ(KelTask::Load<float>(task.get(), 0x17640), 0.5f);
    EXPECT_EQ(KelTask::Load<int32_t>(task.get(), 0x17658), 255);
    EXPECT_EQ(KelTask::Load<uint32_t>(task.get(), 0x04), kHeaderWord);
    EXPECT_EQ(log.CountContaining("KEL::ColorReplacementEffectHandler::ConfigTaskByTime Null Pointer : color"),
              c.logLines);
  }
}

}  // namespace
