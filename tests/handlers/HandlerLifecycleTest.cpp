// Ownership of host-built records: every key, every value array and the record
// freed exactly once (run under the asan preset, which reports double frees,
// size mismatches and leaks).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "HandlerTestUtil.h"
#include "handlers/ColorEffectHandlers.h"
#include "handlers/CurveLevelEffectHandlers.h"
#include "handlers/EngineEffectHandlers.h"
#include "handlers/GlobalEffectHandlers.h"
#include "handlers/HandlerTable.h"
#include "handlers/TaskFields.h"
#include "handlers/WBEffectHandler.h"
#include "kel/KelEffectData.h"

using kel_test::LogCapture;
using kel_test::NewKey;

namespace {

// Passes ownership of the record to the handler, so a test must not delete it afterwards. The
// release happens when the handler is cleared, given another record or destroyed.
template <class H, class R>
void Give(H& handler, R* record) {
  // SetEffectData takes the address of a void pointer, and an R** does not convert to void**, so
  // the pointer is first copied into a void* variable.
  void* p = record;
  handler.SetEffectData(&p);
}

// The key stores just the pointer it is given, so several keys can be built on one array, which
// the sharing tests below depend on.
KeyValueArray* NewArrayKey(int64_t t, int32_t* array) { return NewKey<KeyValueArray>(t, array); }

// Neither record is deleted here. The first one must be freed by the second ReplaceEffectData call
// and the second one by the handler's destructor, so a missed release shows up as a leak.
TEST(HandlerLifecycle, ReplacingReleasesTheFirstRecordWithItsKeys) {
  KEL::WBEffectHandler h;
  auto* first = new WBEffectData{};
  first->vTemperature.push_back(NewKey<KeyValueI32>(0, 3000));
  first->vTint.push_back(NewKey<KeyValueI32>(0, 4));
  auto* second = new WBEffectData{};
  second->vTemperature.push_back(NewKey<KeyValueI32>(0, 7000));
  EXPECT_EQ(h.ReplaceEffectData(first), S_OK);
  EXPECT_EQ(h.ReplaceEffectData(second), S_OK);
  EXPECT_EQ(h.GetEffectData(), second);
  EffectTask task;
  EffectTaskContext ctx{&task, 0, 25.0};
  ASSERT_EQ(h.ConfigTaskByTime(&ctx), S_OK);
  // Both records hold a temperature key at time 0, so the value tells them apart: 7000 comes from
  // the second record, and 3000 would mean that the evaluation still read the first.
  EXPECT_EQ(KelTask::Load<int32_t>(&task, EffectTaskLayout::kWBTemperature), 7000);
}

// Passes the record already held through both entry points. A handler that released its old record
// before comparing pointers would be left with freed memory, and the evaluation at the end would
// read it.
TEST(HandlerLifecycle, HandingOverTheHeldRecordKeepsIt) {
  KEL::WBEffectHandler h;
  auto* data = new WBEffectData{};
  data->vTemperature.push_back(NewKey<KeyValueI32>(0, 6500));
  EXPECT_EQ(h.ReplaceEffectData(data), S_OK);
  EXPECT_EQ(h.ReplaceEffectData(data), S_OK);
  void* same = data;
  h.SetEffectData(&same);
  EXPECT_EQ(h.GetEffectData(), data);
  EffectTask task;
  EffectTaskContext ctx{&task, 0, 25.0};
  ASSERT_EQ(h.ConfigTaskByTime(&ctx), S_OK);  // the keys are still alive
  EXPECT_EQ(KelTask::Load<int32_t>(&task, EffectTaskLayout::kWBTemperature), 6500);
}

// Clearing is an error when no record is held, both before the first hand-over and after a
// successful clear. A null argument to SetEffectData must leave the handler without data.
TEST(HandlerLifecycle, ClearWithoutDataLogsAndFails) {
  LogCapture log;
  KEL::ToneEffectHandler h;
  EXPECT_EQ(h.ClearEffectData(), E_POINTER);
  Give(h, new ToneEffectData{});
  EXPECT_EQ(h.ClearEffectData(), S_OK);
  EXPECT_EQ(h.GetEffectData(), nullptr);
  EXPECT_EQ(h.ClearEffectData(), E_POINTER);
  // Two lines come from the calls before the hand-over and after the clear; the successful clear
  // in between logs nothing. The handler's destructor runs after this count and so does not add to
  // it.
  EXPECT_EQ(log.Count("KEL::ToneEffectHandler::ClearEffectData Null Pointer : m_data"), 2u);
  void** none = nullptr;
  h.SetEffectData(none);  // logged, ignored
  EXPECT_EQ(h.GetEffectData(), nullptr);
}

TEST(HandlerLifecycle, DestroyingAHandlerWithoutDataLogsOneLine) {
  LogCapture log;
  { KEL::GlowEffectHander h; }
  // The handler lived in an inner block, so its destructor has already run. Comparing the complete
  // list of lines also proves that construction logs nothing.
  EXPECT_EQ(log.Lines(), std::vector<std::string>{"KEL::GlowEffectHander::ClearEffectData Null Pointer : m_data"});
}

// Fills two different lists of one record and expects nothing explicitly. The handler goes out of
// scope at the end of the body, and a key or record it failed to free is reported as a leak.
TEST(HandlerLifecycle, DestroyingAHandlerReleasesItsRecord) {
  KEL::SplitToneColorWheelEffectHandler h;
  auto* data = new SplitToneColorWheelEffectData{};
  data->vShadowsLuminance.push_back(NewKey<KeyValueF64>(0, 0.25));
  data->vHighLightHue.push_back(NewKey<KeyValueF64>(5, 0.5));
  Give(h, data);
}  // leak check

// Keys sharing one value array, a key repeated in one list and across lists,
// and null slots: each pointer is freed once, on both release paths.
class SharedPointers : public ::testing::TestWithParam<bool> {};

// Seven slots hold three distinct keys, two distinct arrays and one null. Key a appears twice in
// list 0, b is in lists 0 and 2, c is in lists 1 and 2, and a and b share one array. A release per
// slot would free keys twice, and a release per key would free the shared array twice.
TEST_P(SharedPointers, FreedExactlyOnce) {
  auto* curve = new ToneCurveChannelEffectData{};
  int32_t* shared = new int32_t[16]();
  KeyValueArray* a = NewArrayKey(0, shared);
  KeyValueArray* b = NewArrayKey(10, shared);
  KeyValueArray* c = NewArrayKey(20, new int32_t[16]());
  curve->vChannelCurve[0] = {a, b, nullptr, a};
  curve->vChannelCurve[1] = {c};
  curve->vChannelCurve[2] = {c, b};
  // The descriptor's list table tells the release code which lists the record contains, so the
  // same function can serve different record types.
  const KEL::GlobalHandlerDesc& desc = KEL::GlobalHandlerDescOf(FUNCTION_SET_TONECURVE_CHANNEL);
  // Frees the keys and their arrays but not the record itself, which is still read on the next
  // line and then deleted by the test. The flag selects the release path.
  KEL::detail::ReleaseRecordKeys(curve, desc.lists, GetParam());
  // The lists must be emptied as well, otherwise they would keep pointers to freed keys.
  for (const auto& l : curve->vChannelCurve) EXPECT_TRUE(l.empty());
  delete curve;
}

// Combines two key types in one record: colour keys that own a float array and plain scalar keys
// that own nothing further. From six slots, four keys and one colour array are to be freed. k1 is
// repeated within its list, f is repeated across two lists, and k1 and k2 share the colour.
TEST_P(SharedPointers, PayloadArraysAndMixedForms) {
  auto* rec = new ColorReplacementEffectData{};
  float* colour = new float[3]{1.f, 2.f, 3.f};
  ColorReplacementKey* k1 = new ColorReplacementKey{0, colour, 0};
  ColorReplacementKey* k2 = new ColorReplacementKey{5, colour, 0};
  rec->vColorreplacement = {k1, k2, k1};
  KeyValueF32* f = NewKey<KeyValueF32>(0, 0.5f);
  rec->vReplaceParam1 = {f};
  rec->vReplaceParam4 = {f, NewKey<KeyValueF32>(1, 1.5f)};
  KEL::detail::ReleaseRecordKeys(rec, KEL::GlobalHandlerDescOf(FUNCTION_SET_COLORREPLACEMENT).lists, GetParam());
  delete rec;
}

// The parameter reaches ReleaseRecordKeys as its last argument, true for the in-place path and
// false for the sorted one. The generated names show in a failure report which path was running.
INSTANTIATE_TEST_SUITE_P(Paths, SharedPointers, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "InPlace" : "Sorted"; });

// Every list of the records with many lists or payload keys is released, with
// the key's own size (asan checks new/delete sizes).
TEST(HandlerLifecycle, EveryListAndKeyFormIsReleased) {
  {
    // Each block ends right after the hand-over, so the release runs in the handler's destructor
    // before the next record is built. This record mixes point keys with float keys, so each list
    // has to be freed through its own key type.
    KEL::BokehEffectHandler h;
    auto* r = new BokehEffectData{};
    r->vList1.push_back(new PointKey{0, {0.1f, 0.2f}});
    r->vList4.push_back(new PointKey{0, {0.3f, 0.4f}});
    r->vList5.push_back(NewKey<KeyValueF32>(0, 1.f));
    r->vList14.push_back(NewKey<KeyValueF32>(0, 2.f));
    Give(h, r);
  }
  {
    KEL::ColorMatchEffectHandler h;
    auto* r = new ColorMatchEffectData{};
    r->vSettings.push_back(new ColorMatchKey{});
    r->vColor.push_back(NewKey<KeyValueF32>(0, 1.f));
    Give(h, r);
  }
  {
    KEL::ColorSplashEffectHandler h;
    auto* r = new ColorSplashEffectData{};
    r->vColorsplash.push_back(new ColorSplashKey{});
    Give(h, r);
  }
  {
    KEL::GlowEffectHander h;
    auto* r = new GlowEffectData{};
    r->vList1.push_back(NewKey<KeyValueI32>(0, 1));
    r->vList2.push_back(NewKey<KeyValueF32>(0, 1.f));
    r->vList9.push_back(NewKey<KeyValueI32>(0, 1));
    Give(h, r);
  }
  {
    KEL::LightHitEffectHandler h;  // the record's strings go with the record
    auto* r = new LightHitEffectData{};
    // One short and one long text are used because a string type may keep short text inside the
    // object and long text in a separate allocation.
    r->vTemplates.emplace_back(u"short");
    r->vTemplates.emplace_back(u"C:\\templates\\light_hit_template_0001.png");
    r->vOpacity.push_back(NewKey<KeyValueI32>(0, 50));
    r->vList11.push_back(NewKey<KeyValueF32>(0, 0.5f));
    Give(h, r);
  }
  {
    // The pivots are an array of lists, and the key goes into element 1, so a release that looked
    // at the first element alone would leak both the key and its value array.
    KEL::LevelChannelEffectHandler h;
    auto* r = new LevelChannelEffectData{};
    r->vPivotCount.push_back(NewKey<KeyValueI32>(0, 3));
    r->BPivots[1].push_back(NewArrayKey(0, new int32_t[5]()));
    Give(h, r);
  }
}

// ---- the shared slot-1 body ------------------------------------------------------------

// The 13 engine handlers write only their id into the task.
class EngineSlot1 : public ::testing::TestWithParam<uint32_t> {};

// Without a record the handler must fail before doing any work. The check of the descriptor's kind
// guards the parameter list: an id that does not belong to an engine handler stops the test here.
TEST_P(EngineSlot1, WithoutRecordLogsAndFails) {
  const uint32_t id = GetParam();
  std::unique_ptr<KEL::EffectHandlerBase> h = KEL::CreateGlobalEffectHandler(id);
  ASSERT_NE(h, nullptr);
  const KEL::GlobalHandlerDesc& desc = KEL::GlobalHandlerDescOf(id);
  ASSERT_EQ(desc.kind, KEL::HandlerKind::Engine);
  LogCapture log;
  auto task = std::make_unique<EffectTask>();
  EffectTaskContext ctx{task.get(), 123456, 29.97};
  EXPECT_EQ(h->ConfigTaskByTime(&ctx), E_POINTER);
  // The expected prefix is the class name from the descriptor, so a shared body has to log under
  // the name of the handler it is running for.
  EXPECT_EQ(log.Count(std::string(desc.className) + "::ConfigTaskByTime Null Pointer : m_data"), 1u);
}

// The ids are listed by hand, so a new engine handler is covered by this suite once its id is
// added here.
INSTANTIATE_TEST_SUITE_P(All13, EngineSlot1,
                         ::testing::Values(FUNCTION_SET_PRESET_STRENGTH, FUNCTION_SET_COLORMATCH,
                                           FUNCTION_SET_SINGLESOURCE_LIGHTRAYS, FUNCTION_SET_DIRECTIONAL_LIGHTRAYS,
                                           FUNCTION_SET_LENSFLARE, FUNCTION_SET_SPARKLE, FUNCTION_SET_BOKEH,
                                           FUNCTION_SET_GLITCH, FUNCTION_SET_LIGHTHIT, FUNCTION_SET_GLOW,
                                           FUNCTION_SET_ENHANCE, FUNCTION_SET_BLACKMIST, FUNCTION_SET_HALATION));

// Runs the handler on one task and stores just the id into a second, newly built one, then
// compares the two blocks byte by byte. A write to another field that changes its value makes them
// differ, without the test having to know the field layout.
template <class H, class R>
void ExpectOnlyWordZero(uint32_t id) {
  H h;
  auto* r = new R{};
  // A recognisable value that must not reach the task. If the handler copied it into the header
  // word, the comparison with the fresh task would fail.
  r->nHeader = 0x55u;
  Give(h, r);
  auto task = std::make_unique<EffectTask>();
  auto fresh = std::make_unique<EffectTask>();
  EffectTaskContext ctx{task.get(), 10000000, 29.97};
  ASSERT_EQ(h.ConfigTaskByTime(&ctx), S_OK);
  EXPECT_EQ(KelTask::Load<uint32_t>(task.get(), EffectTaskLayout::kFunctionId), id);
  KelTask::Store<uint32_t>(fresh.get(), EffectTaskLayout::kFunctionId, id);
  EXPECT_EQ(std::memcmp(task.get(), fresh.get(), sizeof(EffectTask)), 0) << "id " << std::hex << id;
}

// Ids are written as numbers and not through the named constants, so the id a default-constructed
// handler carries is checked against an independent value.
TEST(EngineSlot1Words, EveryEngineHandlerWithARecord) {
  ExpectOnlyWordZero<KEL::PresetStrengthEffectHandler, PresetStrengthEffectData>(0x350001);
  ExpectOnlyWordZero<KEL::ColorMatchEffectHandler, ColorMatchEffectData>(0x360001);
  ExpectOnlyWordZero<KEL::SingleSourceLightRaysEffectHandler, SingleSourceLightRaysEffectData>(0x380001);
  ExpectOnlyWordZero<KEL::DirectionalLightRaysEffectHandler, DirectionalLightRaysEffectData>(0x390001);
  ExpectOnlyWordZero<KEL::LensFlareEffectHandler, LensFlareEffectData>(0x400001);
  ExpectOnlyWordZero<KEL::SparkleEffectHandler, SparkleEffectData>(0x410001);
  ExpectOnlyWordZero<KEL::BokehEffectHandler, BokehEffectData>(0x420001);
  ExpectOnlyWordZero<KEL::GlitchEffectHander, GlitchEffectData>(0x440001);
  ExpectOnlyWordZero<KEL::LightHitEffectHandler, LightHitEffectData>(0x450001);
  ExpectOnlyWordZero<KEL::GlowEffectHander, GlowEffectData>(0x460001);
  ExpectOnlyWordZero<KEL::EnhanceEffectHander, EnhanceEffectData>(0x470001);
  ExpectOnlyWordZero<KEL::BlackMistEffectHandler, BlackMistEffectData>(0x480001);
  ExpectOnlyWordZero<KEL::HalationEffectHandler, HalationEffectData>(0x490001);
}

// The uniform task body: presets first, then each bound list into its field;
// an empty list keeps the preset, words 0 and 1 last.
TEST(UniformTaskBody, PresetsBindingsAndWords) {
  // The preset targets the same task field as the vRecovery binding below. That list stays empty,
  // so 50 has to survive the binding step.
  constexpr KEL::TaskPreset presets[] = {{0x808, KEL::FieldType::I32, 50.0}};
  // Each entry gives the list's offset in the record, the form of its keys, the offset in the task
  // and the type stored there. The last entry reads integer keys into a float field, so key form
  // and field type are exercised independently.
  constexpr KEL::TaskFieldBinding fields[] = {
      {offsetof(ToneEffectData, vExposure), KEL::KeyForm::F64, 0x800, KEL::FieldType::F64},
      {offsetof(ToneEffectData, vContrast), KEL::KeyForm::I32, 0x81C, KEL::FieldType::I32},
      {offsetof(ToneEffectData, vRecovery), KEL::KeyForm::I32, 0x808, KEL::FieldType::I32},
      {offsetof(ToneEffectData, vBlacks), KEL::KeyForm::I32, 0x814, KEL::FieldType::F32},
  };
  // A copy of the descriptor, so replacing its presets and fields does not alter the one that
  // other handlers use.
  KEL::GlobalHandlerDesc desc = KEL::GlobalHandlerDescOf(FUNCTION_SET_TONE);
  desc.presets = presets;
  desc.fields = fields;
  KEL::GlobalEffectHandler h(desc, FUNCTION_SET_TONE, nullptr);
  auto* r = new ToneEffectData{};
  r->nHeader = 7;
  // The first key of each pair has line style 2, linear, and the task time of 500,000 is halfway
  // to the second key. At 29.97 fps the keys fall in frames 0 and 3 and the time in frame 1, so
  // the values are interpolated.
  r->vExposure = {NewKey<KeyValueF64>(0, 0.5, 2), NewKey<KeyValueF64>(1000000, 1.5)};
  r->vContrast = {NewKey<KeyValueI32>(0, 10, 2), NewKey<KeyValueI32>(1000000, 15)};
  r->vBlacks = {NewKey<KeyValueI32>(0, 1, 2), NewKey<KeyValueI32>(1000000, 2)};
  Give(h, r);
  auto task = std::make_unique<EffectTask>();
  EffectTaskContext ctx{task.get(), 500000, 29.97};
  ASSERT_EQ(h.ConfigTaskByTime(&ctx), S_OK);
  EXPECT_EQ(KelTask::Load<double>(task.get(), 0x800), 1.0);
  // Halfway between 10 and 15 is 12.5, and the integer field truncates it to 12.
  EXPECT_EQ(KelTask::Load<int32_t>(task.get(), 0x81C), 12);
  EXPECT_EQ(KelTask::Load<int32_t>(task.get(), 0x808), 50);
  // Halfway between the integer keys 1 and 2. The fraction survives because conversion follows the
  // task field's type, not the key's.
  EXPECT_EQ(KelTask::Load<float>(task.get(), 0x814), 1.5f);
  EXPECT_EQ(KelTask::Load<uint32_t>(task.get(), EffectTaskLayout::kFunctionId), FUNCTION_SET_TONE);
  EXPECT_EQ(KelTask::Load<uint32_t>(task.get(), EffectTaskLayout::kHeader), 7u);
}

TEST(UniformTaskBody, HeaderWordOnlyWhereMarked) {
  KEL::ColorShiftEffectHandler shift;  // does not copy word 1
  auto* r = new ColorShiftEffectData{};
  r->nHeader = 99;
  Give(shift, r);
  auto task = std::make_unique<EffectTask>();
  EffectTaskContext ctx{task.get(), 0, 25.0};
  ASSERT_EQ(shift.ConfigTaskByTime(&ctx), S_OK);
  EXPECT_EQ(KelTask::Load<uint32_t>(task.get(), EffectTaskLayout::kFunctionId), FUNCTION_SET_COLORSHIFT);
  // 15 is the value expected in a task whose header word no handler has written; 99 would mean
  // that the record's header was copied.
  EXPECT_EQ(KelTask::Load<uint32_t>(task.get(), EffectTaskLayout::kHeader), 15u);
}

}  // namespace
