// The per-mask evaluation of the regional adjustments other than white
// balance: the table-driven fields of tone, saturation, clarity, HSL, blur,
// HDR and the tint amount; colour replacement, tint colour, levels and tone
// curves. Offsets and expected values are typed in from the engine's layout.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <latch>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "RegionalEntries.h"
#include "RegionalTestUtil.h"
#include "agent/EffectTaskRelease.h"
#include "regional/RegionalEffectHandler.h"

namespace {

using namespace KEL;
using rgn_test::kFps2997;
using rgn_test::kSecond;
using rgn_test::LogCapture;
using rgn_test::Read;
using rgn_test::Write;

// A task released as the agent releases one: its curve tables go with it.
struct TaskRelease {
  // Entries with key lists are handed to a handler, evaluated at one time into an EffectTask, and
  // the result is read back as raw bytes at fixed offsets. Tables of classes and fields send many
  // handlers through the same check, which compares whole blocks so that a stray write to a
  // neighbouring field also fails. Later tests cover the classes with their own rules, and the
  // last one compares parallel evaluation with evaluation alone. Entries and maps are made with
  // new and not freed here once handed over, while tasks that may receive curve tables are held in
  // Task.
  void operator()(EffectTask* t) const { ReleaseEffectTask(t); }
};
using Task = std::unique_ptr<EffectTask, TaskRelease>;
// The curve tables hang on raw pointers inside the task, so a test that may create them needs this
// owner and not a plain EffectTask on the stack.
Task NewTask() { return Task(new EffectTask); }

// Field types of the checks (independent of the handlers' own enums).
enum class T { U8, U16, I32, F32, F64 };

// Values travel as double, which holds every int32_t exactly, so even 2147483647.0 arrives
// unchanged. The value must fit the target type, and memcpy lets it go to an address of any
// alignment.
void Put(uint8_t* at, T type, double v) {
  switch (type) {
    case T::U8: { const uint8_t x = static_cast<uint8_t>(v); std::memcpy(at, &x, 1); break; }
    case T::U16: { const uint16_t x = static_cast<uint16_t>(v); std::memcpy(at, &x, 2); break; }
    case T::I32: { const int32_t x = static_cast<int32_t>(v); std::memcpy(at, &x, 4); break; }
    case T::F32: { const float x = static_cast<float>(v); std::memcpy(at, &x, 4); break; }
    case T::F64: std::memcpy(at, &v, 8); break;
  }
}

// A block-relative write the evaluation is expected to make.
struct Expect {
  // Counted in bytes from the start of the block, not of the task.
  uint32_t at;
  T type;
  double value;
};

// The line style belongs to the stretch that starts at this key: in a linear pair the first key
// carries LINE_STYLE_LINEAR and the second may carry 0.
struct KeyDef {
  int64_t time;
  double value;
  int32_t lineStyle;
};

template <class K>
KeyList<K>& ListAt(void* entry, uint32_t offset) {
  // Nothing checks the cast. The offset must be that of a KeyList with exactly this key type,
  // counted from the start of the entry, or the push_back that follows corrupts the entry.
  return *reinterpret_cast<KeyList<K>*>(static_cast<uint8_t*>(entry) + offset);
}

// Adds scalar keys of the given value type to the list at `offset`.
void AddKeys(void* entry, uint32_t offset, T keyType, const std::vector<KeyDef>& keys) {
  // Keys are appended in the order given, without sorting. An empty vector leaves the list alone,
  // and the offset is then not used at all.
  for (const KeyDef& k : keys) {
    switch (keyType) {
      case T::I32:
        ListAt<KeyValueI32>(entry, offset).push_back(
            rgn_test::NewKey<KeyValueI32>(k.time, static_cast<int32_t>(k.value), k.lineStyle));
        break;
      case T::F32:
        ListAt<KeyValueF32>(entry, offset).push_back(
            rgn_test::NewKey<KeyValueF32>(k.time, static_cast<float>(k.value), k.lineStyle));
        break;
      // Everything but I32 and F32 ends up here as a double key, so U8 and U16 are not usable as
      // key types.
      default:
        ListAt<KeyValueF64>(entry, offset).push_back(rgn_test::NewKey<KeyValueF64>(k.time, k.value, k.lineStyle));
        break;
    }
  }
}

// SetEffectData takes the address of a void pointer, so the map's type is lost on the way. Taking
// H::EntryMap here lets the compiler reject a map that belongs to another handler class.
template <class H>
void Hand(H& h, typename H::EntryMap* map) {
  void* p = map;
  h.SetEffectData(&p);
}

// Hands the entries (map keys 1, 2, ...) to h and runs slot 5 with every mask
// active at t on `task`.
template <class H>
void RunEntries(H& h, std::vector<typename H::EntryType*> entries, EffectTask& task, int64_t t = 0) {
  // Keys follow the order of the vector, so the first entry is expected in block 0, the second in
  // block 1. Tests with two masks rely on this when they compute offsets.
  auto* map = new typename H::EntryMap;
  uint32_t key = 1;
  for (auto* e : entries) (*map)[key++] = e;
  Hand(h, map);
  EffectTaskContext ctx{&task, t, kFps2997};
  EXPECT_EQ(h.ConfigTaskByTimeFilterNonActivate(&ctx, nullptr), 0) << H::kClassName;
}

// One class under test: how to run one entry through slot 5 and where its
// blocks lie.
struct ClassRow {
  const char* name;
  // Builds one entry (mask id 1, type 2, header 0x77) whose list at
  // listOffset holds `keys`, runs slot 5 with every mask active at t.
  void (*run)(EffectTask& task, uint32_t listOffset, T keyType, const std::vector<KeyDef>& keys, int64_t t);
  // base is the byte offset of block 0 in EffectTask and stride is the size of one block, so block
  // n starts at base + n * stride.
  uint32_t base, stride;
  std::vector<Expect> starts;    // starting values the evaluation writes
  uint32_t blockType, blockId;   // type and id inside the block (0: not there)
};

// Each handler class gives its own instance of this function, and all instances share one
// signature, which is what lets ClassRow hold them as plain function pointers.
template <class H>
void RunOne(EffectTask& task, uint32_t listOffset, T keyType, const std::vector<KeyDef>& keys, int64_t t) {
  auto* e = new typename H::EntryType{};
  e->nHeader = 0x77;
  e->nMaskId = 1;
  e->nMaskType = 2;
  AddKeys(e, listOffset, keyType, keys);
  H h;
  // The map key 4 differs from the mask id 1, so for blur and tint a key written in place of the
  // id would be noticed. The handler is gone when this function returns, so the caller sees only
  // what the task itself holds.
  Hand(h, new typename H::EntryMap{{4, e}});
  EffectTaskContext ctx{&task, t, kFps2997};
  EXPECT_EQ(h.ConfigTaskByTimeFilterNonActivate(&ctx, nullptr), 0) << H::kClassName;
}

// No starting values are listed for a class whose evaluation leaves a field alone when its list is
// empty. Such a field must then keep what the task held before.
const ClassRow kTone{"tone", &RunOne<RgnToneEffectHandler>, 0x1180, 32, {}, 0, 0};
const ClassRow kSaturation{"saturation", &RunOne<RgnSaturationEffectHandler>, 0x11B4C, 20, {}, 0, 0};
const ClassRow kClarity{"clarity", &RunOne<RgnClarityEffectHandler>, 0x11604, 20, {}, 0, 0};
const ClassRow kHSL{"HSL", &RunOne<RgnHSLEffectHandler>, 0x120DC, 116, {}, 0, 0};
// The level is written as 0.0 before any key is looked at, so this class does not keep an earlier
// value. Type and id lie inside the block at bytes 8 and 12.
const ClassRow kBlur{"blur", &RunOne<RgnBlurEffectHandler>, 0xFED0, 32, {{0, T::F64, 0.0}}, 8, 12};
const ClassRow kHDR{"HDR", &RunOne<RgnHDREffectHandler>, 0x880, 40, {{4, T::I32, 5}, {16, T::I32, 5}}, 0, 0};
// The 255 is the red part of the colour, which is written even without a hue key; green and blue
// are not among the starting values.
const ClassRow kTint{"tint", &RunOne<RgnTintEffectHandler>, 0xEA18, 40, {{0, T::U16, 255}, {8, T::F64, 0.0}}, 16, 20};

// Runs the row's class and compares block 0 with the fresh block plus the
// starting values, the in-block type and id and `field` (when given).
void CheckBlock(const ClassRow& c, uint32_t listOffset, T keyType, const std::vector<KeyDef>& keys, int64_t t,
                const std::vector<Expect>& fields, const std::string& what) {
  Task task = NewTask();
  c.run(*task, listOffset, keyType, keys, t);
  // A newly constructed task is the baseline because its blocks are not all zero: the HDR block,
  // for example, holds 1.0f at byte 12.
  const EffectTask fresh;
  std::vector<uint8_t> expected(c.stride);
  std::memcpy(expected.data(), reinterpret_cast<const uint8_t*>(&fresh) + c.base, c.stride);
  // The order of the steps matters: starting values go over the fresh bytes, and the fields come
  // last so that a key's value wins. A blur key of 7 replaces the starting 0.0 this way.
  for (const Expect& s : c.starts) Put(expected.data() + s.at, s.type, s.value);
  // Offset 0 can stand for absent because neither class with an id in its block keeps it at the
  // start. The 2 and 1 are the mask type and id set by RunOne.
  if (c.blockId != 0) {
    Put(expected.data() + c.blockType, T::I32, 2);
    Put(expected.data() + c.blockId, T::I32, 1);
  }
  for (const Expect& f : fields) Put(expected.data() + f.at, f.type, f.value);
  const uint8_t* got = reinterpret_cast<const uint8_t*>(task.get()) + c.base;
  // Comparing bytes is stricter than comparing numbers: 0.0 and -0.0 would differ. The loop stops
  // at the first difference, so one wrong field gives one failure.
  for (uint32_t i = 0; i < c.stride; ++i) {
    if (got[i] != expected[i]) {
      ADD_FAILURE() << c.name << " " << what << ": block byte " << i << " is " << int(got[i]) << ", expected "
                    << int(expected[i]);
      break;
    }
  }
  // The entry's header value lands at byte 4 of the task, outside the blocks, so the loop above
  // does not cover it.
  EXPECT_EQ(Read<uint32_t>(*task, 4), 0x77u) << c.name << " " << what;
}

// ---- the table-driven fields -------------------------------------------------------------

struct FieldRow {
  const ClassRow* cls;
  std::string list;
  uint32_t listOffset;  // in the entry
  T keys;               // key value type
  uint32_t field;       // in the block
  T type;               // field type
};

// Key type and field type are separate columns because they can differ: the blur level has integer
// keys but a double field, and vEdgeStrength has double keys but a float field.
std::vector<FieldRow> FieldRows() {
  std::vector<FieldRow> rows = {
      {&kTone, "vExposure", 16, T::F64, 0, T::F64},
      {&kTone, "vBrightness", 40, T::I32, 8, T::I32},
      {&kTone, "vContrast", 64, T::I32, 12, T::I32},
      {&kSaturation, "vSaturation", 16, T::I32, 0, T::I32},
      {&kClarity, "vClarity", 16, T::I32, 0, T::I32},
      {&kHSL, "vVibrancy", 16, T::I32, 96, T::I32},
      {&kBlur, "level", 16, T::I32, 0, T::F64},
      {&kHDR, "vGlowStrength", 16, T::I32, 0, T::I32},
      {&kHDR, "vGlowRadius", 40, T::I32, 4, T::I32},
      {&kHDR, "vGlowBalance", 64, T::I32, 8, T::I32},
      {&kHDR, "vEdgeStrength", 88, T::F64, 12, T::F32},
      {&kHDR, "vEdgeRadius", 112, T::I32, 16, T::I32},
      {&kHDR, "vEdgeBalance", 136, T::I32, 20, T::I32},
      {&kTint, "vAmount", 40, T::F64, 8, T::F64},
  };
  // Lists are 24 bytes apart in the entry and fields 4 bytes apart in the block. For k = 3, vHue
  // is read at 40 + 72 = 112 and written to byte 12; for k = 7, vLuminance is written to byte 92,
  // just before vibrancy at 96.
  for (uint32_t k = 0; k < 8; ++k) {
    const std::string n = std::to_string(k);
    rows.push_back({&kHSL, "vHue[" + n + "]", 40 + 24 * k, T::I32, 4 * k, T::I32});
    rows.push_back({&kHSL, "vSaturation[" + n + "]", 232 + 24 * k, T::I32, 32 + 4 * k, T::I32});
    rows.push_back({&kHSL, "vLuminance[" + n + "]", 424 + 24 * k, T::I32, 64 + 4 * k, T::I32});
  }
  return rows;
}

// One key gives its value; a linear pair -10 -> -20 a quarter of the way
// gives -12.5, truncated toward zero in integer fields.
TEST(RegionalFields, EveryListOneKeyAndLinearPair) {
  for (const FieldRow& r : FieldRows()) {
    const ClassRow& c = *r.cls;
    // The only key lies at time 0 and the evaluation at a quarter second, so this also shows that
    // the last key's value is held after it.
    CheckBlock(c, r.listOffset, r.keys, {{0, 7, 0}}, kSecond / 4, {{r.field, r.type, 7}}, r.list + " one key");
    // The field type decides, not the key type. Blur has integer keys and still expects -12.5, and
    // a float field holds -12.5 exactly.
    const double linear = r.type == T::I32 ? -12.0 : -12.5;
    CheckBlock(c, r.listOffset, r.keys, {{0, -10, LINE_STYLE_LINEAR}, {kSecond, -20, 0}}, kSecond / 4,
               {{r.field, r.type, linear}}, r.list + " linear");
  }
}

TEST(RegionalFields, EmptyListsLeaveTheFreshBlockButTheStartingValues) {
  // With no keys to add, the offset 16 and the key type have no effect, so one call suits each of
  // these classes.
  for (const ClassRow* c : {&kTone, &kSaturation, &kClarity, &kHSL, &kBlur, &kHDR})
    CheckBlock(*c, 16, T::I32, {}, 0, {}, "no keys");
  // Typed in: the HDR block after the starting values, and the blur level.
  Task task = NewTask();
  // CheckBlock takes its expectation from the same rows that describe the classes. The literal
  // numbers here do not depend on those rows.
  RunOne<RgnHDREffectHandler>(*task, 16, T::I32, {}, 0);
  EXPECT_EQ(Read<int32_t>(*task, 0x880), 0);
  EXPECT_EQ(Read<int32_t>(*task, 0x884), 5);
  EXPECT_EQ(Read<int32_t>(*task, 0x888), 0);
  EXPECT_EQ(Read<float>(*task, 0x88C), 1.0f);
  EXPECT_EQ(Read<int32_t>(*task, 0x890), 5);
  EXPECT_EQ(Read<int32_t>(*task, 0x894), 0);
  Task blur = NewTask();
  // A value other than zero is planted first, so the 0.0 read back must have been written by the
  // evaluation and cannot be left over from construction.
  Write<double>(*blur, 0xFED0, 3.5);
  RunOne<RgnBlurEffectHandler>(*blur, 16, T::I32, {}, 0);
  EXPECT_EQ(Read<double>(*blur, 0xFED0), 0.0);
}

// The blur case shows that integer keys are interpolated in floating point. Truncation happens
// only on the way into an integer field, so halfway from 0 to 1 gives 0.5 in a double field.
TEST(RegionalFields, ExamplesOfToneHSLAndBlur) {
  // Exposure 0.5 -> 1.5 halfway: 1.0 as a double; brightness and contrast kept.
  CheckBlock(kTone, 16, T::F64, {{0, 0.5, LINE_STYLE_LINEAR}, {kSecond, 1.5, 0}}, kSecond / 2, {{0, T::F64, 1.0}},
             "exposure halfway");
  // Keys only in vHue[3]: only word 3 of the block changes.
  CheckBlock(kHSL, 40 + 24 * 3, T::I32, {{0, -40, 0}}, 0, {{12, T::I32, -40}}, "hue 3 only");
  // Blur 0 -> 1 halfway: 0.5, not truncated.
  CheckBlock(kBlur, 16, T::I32, {{0, 0, LINE_STYLE_LINEAR}, {kSecond, 1, 0}}, kSecond / 2, {{0, T::F64, 0.5}},
             "blur halfway");
}

// A list that yields no value (no key qualifies) keeps the field.
TEST(RegionalFields, AListWithoutAValueKeepsItsField) {
  Task task = NewTask();
  // 33 is planted in the brightness word so that keeping the field can be told apart from
  // resetting it.
  Write<int32_t>(*task, 0x1188, 33);
  auto* e = new MaskToneEffect{};
  e->nMaskId = 1;
  // A null key makes the list non-empty yet gives it no usable value. The contrast list after it
  // has a good key, which shows that one such list does not stop the evaluation of the next.
  e->vBrightness.push_back(nullptr);
  e->vContrast.push_back(rgn_test::NewKey<KeyValueI32>(0, 9));
  RgnToneEffectHandler h;
  Hand(h, new RgnToneEffectHandler::EntryMap{{1, e}});
  EffectTaskContext ctx{task.get(), 0, kFps2997};
  LogCapture log;
  EXPECT_EQ(h.ConfigTaskByTimeFilterNonActivate(&ctx, nullptr), 0);
  EXPECT_EQ(Read<int32_t>(*task, 0x1188), 33);
  EXPECT_EQ(Read<int32_t>(*task, 0x118C), 9);
  // Exactly one line is expected, from the brightness list. The exposure list is empty and must
  // stay silent.
  EXPECT_EQ(log.Count("CalculateCurrentValue(), Error. vector.size()==0"), 1u);
}

// ---- every class's per-mask evaluation on a block of its own bytes --------------------------

struct OneMaskRow {
  const char* name;
  // ConfigTaskByTime_OneMask of an entry whose lists are all empty, on `block`.
  HRESULT (*run)(EffectTask& task, uint8_t* block);
  uint32_t stride;
  // Offsets count from the block pointer passed to run, since the block is a separate buffer here
  // and not part of the task.
  std::vector<Expect> writes;
};

template <class H>
HRESULT RunEmptyOneMask(EffectTask& task, uint8_t* block) {
  // The entry can live on the stack because it goes straight to ConfigTaskByTime_OneMask and is
  // never handed to the handler as its data.
  typename H::EntryType e{};
  e.nHeader = 0x55;
  H h;
  EffectTaskContext ctx{&task, 0, kFps2997};
  return h.ConfigTaskByTime_OneMask(&ctx, &e, block);
}

TEST(RegionalOneMask, EmptyEntriesWriteOnlyTheStartingValues) {
  const OneMaskRow rows[] = {
      {"tone", &RunEmptyOneMask<RgnToneEffectHandler>, 32, {}},
      {"saturation", &RunEmptyOneMask<RgnSaturationEffectHandler>, 20, {}},
      {"clarity", &RunEmptyOneMask<RgnClarityEffectHandler>, 20, {}},
      {"HSL", &RunEmptyOneMask<RgnHSLEffectHandler>, 116, {}},
      {"colour replacement",
       &RunEmptyOneMask<RgnCREffectHandler>,
       56,
       {{0, T::F32, 0.0}, {4, T::F32, 0.0}, {8, T::F32, 0.0}, {12, T::F32, 0.0}, {28, T::I32, 255}, {32, T::I32, 0},
        {36, T::U8, 1}}},
      {"tint", &RunEmptyOneMask<RgnTintEffectHandler>, 40, {{0, T::U16, 255}, {8, T::F64, 0.0}}},
      {"blur", &RunEmptyOneMask<RgnBlurEffectHandler>, 32, {{0, T::F64, 0.0}}},
      {"levels", &RunEmptyOneMask<RgnLevelChannelEffectHandler>, 140, {}},
      {"RGB levels", &RunEmptyOneMask<RgnLevelRGBEffectHandler>, 60, {}},
      {"tone curve", &RunEmptyOneMask<RgnToneCurveEffectHandler>, 232, {}},
      {"channel curves", &RunEmptyOneMask<RgnToneCurveChannelEffectHandler>, 696, {}},
      {"HDR", &RunEmptyOneMask<RgnHDREffectHandler>, 40, {{4, T::I32, 5}, {16, T::I32, 5}}},
  };
  for (const OneMaskRow& r : rows) {
    // A plain task is enough here: with empty lists no curve table is made, so nothing needs
    // ReleaseEffectTask.
    EffectTask task;
    // The fill byte makes each write visible, even a write of zero, and the guard bytes catch
    // writes just past the stride. Bytes not listed in writes must still be 0xA5 afterwards.
    std::vector<uint8_t> block(r.stride + 8, 0xA5);  // 8 guard bytes
    std::vector<uint8_t> expected = block;
    for (const Expect& w : r.writes) Put(expected.data() + w.at, w.type, w.value);
    LogCapture log;
    EXPECT_EQ(r.run(task, block.data()), S_OK) << r.name;
    EXPECT_EQ(block, expected) << r.name;
    // The header goes to the task even though the block is a buffer outside it.
    EXPECT_EQ(Read<uint32_t>(task, 4), 0x55u) << r.name;
    // Empty lists are skipped silently; the handler, holding no data, logs its
    // destruction only.
    EXPECT_EQ(log.Lines().size(), log.CountContaining("::ClearEffectData Null Pointer : m_meffect")) << r.name;
  }
}

TEST(RegionalOneMask, NullEntryCtxOrBlock) {
  EffectTask task;
  // Sixty bytes is the size of one RGB levels block.
  uint8_t block[60] = {};
  MaskLevelRGBEffect e{};
  EffectTaskContext ctx{&task, 0, kFps2997};
  RgnLevelRGBEffectHandler h;
  LogCapture log;
  EXPECT_EQ(h.ConfigTaskByTime_OneMask(&ctx, nullptr, block), E_POINTER);
  EXPECT_EQ(h.ConfigTaskByTime_OneMask(nullptr, &e, block), E_POINTER);
  EXPECT_EQ(h.ConfigTaskByTime_OneMask(&ctx, &e, nullptr), E_POINTER);
  // Each call must log exactly one line, naming the pointer that was null. The handler is still
  // alive at this point, so the line from its destruction is not among them.
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{
                             "KEL::RgnLevelRGBEffectHandler::ConfigTaskByTime_OneMask Null Pointer : ef",
                             "KEL::RgnLevelRGBEffectHandler::ConfigTaskByTime_OneMask Null Pointer : ctx",
                             "KEL::RgnLevelRGBEffectHandler::ConfigTaskByTime_OneMask Null Pointer : block"}));
}

// ---- colour replacement ------------------------------------------------------------------------

constexpr uint32_t kCRBlock = 0x17674;

struct ColourKey {
  // At least three floats are needed when the vector is not empty, as the test copies elements 0
  // to 2.
  int64_t time;
  std::vector<float> colour;  // empty: a null colour pointer
};

struct CRCase {
  const char* name;
  std::vector<ColourKey> colours;
  // The names in the cases count the colour list as the first, so "third list" is lists[1] here.
  std::vector<KeyDef> lists[4];  // second to fifth list (f32 keys)
  int64_t t;
  std::vector<Expect> expected;  // over a block of 0x5A bytes
  // Any line with the name of the evaluation method counts, whatever the rest of it says.
  size_t logLines;               // lines naming the class
};

TEST(RegionalColourReplacement, Cases) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  // The values probe the conversion to integers: 1.9 becomes 1 and -4.5 becomes -4, while NaN
  // gives 0, 1e20 the largest int32_t and minus infinity the smallest.
  const std::vector<ColourKey> keys3 = {{0, {1.9f, 2.9f, 3.9f}}, {10, {-4.5f, 100.99f, 7.0f}},
                                        {20, {std::nanf(""), 1e20f, -kInf}}};
  // These three writes are expected in every case, whether or not any list has keys.
  const std::vector<Expect> fixed = {{28, T::I32, 255}, {32, T::I32, 0}, {36, T::U8, 1}};
  auto with = [&](std::vector<Expect> e) {
    e.insert(e.end(), fixed.begin(), fixed.end());
    return e;
  };
  const std::vector<Expect> zeros = {{0, T::F32, 0}, {4, T::F32, 0}, {8, T::F32, 0}, {12, T::F32, 0}};
  // The zeros come first and the case's own values after them. Since the test applies them in
  // order, a later write to the same offset wins, as 0.5 over 0 at byte 4.
  auto zerosAnd = [&](std::vector<Expect> e) {
    std::vector<Expect> all = zeros;
    all.insert(all.end(), e.begin(), e.end());
    return with(all);
  };
  // The first scalar list is stored as it is, the next is divided by 180 (90 gives 0.5, 45 gives
  // 0.25) and the last two by 100. Colour is not interpolated: time 15 takes the key at 10, and a
  // time before the first key takes the first. A key with a null colour leaves bytes 16 to 27
  // alone and logs one line.
  const CRCase cases[] = {
      {"all empty", {}, {}, 0, with(zeros), 0},
      {"third list 90 (hold)", {}, {{}, {{0, 90, 0}}, {}, {}}, 5, zerosAnd({{4, T::F32, 0.5}}), 0},
      {"scaled lists",
       {},
       {{{0, 12.5, 0}}, {{0, 45, 0}}, {{0, 50, 0}}, {{0, 25, 0}}},
       0,
       with({{0, T::F32, 12.5}, {4, T::F32, 0.25}, {8, T::F32, 0.5}, {12, T::F32, 0.25}}),
       0},
      {"linear in single precision", {}, {{}, {}, {{0, 0, LINE_STYLE_LINEAR}, {kSecond, 30, 0}}, {}}, kSecond / 2,
       zerosAnd({{8, T::F32, 15.0f / 100.0f}}), 0},
      {"colour at 15: key 10", keys3, {}, 15, zerosAnd({{16, T::I32, -4}, {20, T::I32, 100}, {24, T::I32, 7}}), 0},
      {"colour at 25: key 20 (saturated)", keys3, {}, 25,
       zerosAnd({{16, T::I32, 0}, {20, T::I32, 2147483647.0}, {24, T::I32, -2147483648.0}}), 0},
      {"colour at -5: key 0", keys3, {}, -5, zerosAnd({{16, T::I32, 1}, {20, T::I32, 2}, {24, T::I32, 3}}), 0},
      {"null colour", {{0, {}}}, {}, 0, with(zeros), 1},
  };
  for (const CRCase& c : cases) {
    auto* e = new MaskCREffect{};
    e->nMaskId = 1;
    for (const ColourKey& k : c.colours) {
      // Each key gets an array of its own, because the cases share keys3 and the entries must not
      // share memory.
      float* colour = k.colour.empty() ? nullptr : new float[3]{k.colour[0], k.colour[1], k.colour[2]};
      e->vColorreplacement.push_back(new ColorReplacementKey{k.time, colour, 0});
    }
    // The four scalar lists start at bytes 40, 64, 88 and 112 of the entry.
    for (uint32_t l = 0; l < 4; ++l) AddKeys(e, 40 + 24 * l, T::F32, c.lists[l]);
    Task task = NewTask();
    // Only this block is filled, as overwriting the whole task would also destroy its curve table
    // pointers. The pattern exposes bytes the evaluation leaves alone, such as the colour words
    // when there is no colour key.
    std::memset(reinterpret_cast<uint8_t*>(task.get()) + kCRBlock, 0x5A, 56);
    std::vector<uint8_t> expected(56, 0x5A);
    for (const Expect& x : c.expected) Put(expected.data() + x.at, x.type, x.value);
    RgnCREffectHandler h;
    // The capture begins after the handler is built and ends before it is destroyed, so it sees
    // the evaluation and the handing over of data only.
    LogCapture log;
    RunEntries(h, {e}, *task, c.t);
    const uint8_t* got = reinterpret_cast<const uint8_t*>(task.get()) + kCRBlock;
    EXPECT_EQ(std::vector<uint8_t>(got, got + 56), expected) << c.name;
    EXPECT_EQ(log.CountContaining("KEL::RgnCREffectHandler::ConfigTaskByTime_OneMask"), c.logLines) << c.name;
  }
}

// ---- tint --------------------------------------------------------------------------------------

TEST(RegionalTint, HueThroughHsvToRgb) {
  struct Case {
    const char* name;
    std::vector<KeyDef> hue;
    int64_t t;
    uint16_t rgb[3];
  };
  // Saturation and value are full, so only the hue shapes the colour. Hue 30 is halfway from red
  // to yellow: green is 255 * 0.5 = 127.5, truncated to 127. Without keys just the red word is
  // written, which is why 77 and 88 survive.
  const Case cases[] = {
      {"no keys: pure red, green and blue as the task had them", {}, 0, {255, 77, 88}},
      {"0 -> 120 halfway: hue 60", {{0, 0, LINE_STYLE_LINEAR}, {kSecond, 120, 0}}, kSecond / 2, {255, 255, 0}},
      {"0 -> 120 a quarter: hue 30", {{0, 0, LINE_STYLE_LINEAR}, {kSecond, 120, 0}}, kSecond / 4, {255, 127, 0}},
      {"360 is 0", {{0, 360, 0}}, 0, {255, 0, 0}},
      {"a negative hue is 0", {{0, -30, 0}}, 0, {255, 0, 0}},
      {"240", {{0, 240, 0}}, 0, {0, 0, 255}},
  };
  for (const Case& c : cases) {
    Task task = NewTask();
    // Planted values show which words are written: green and blue change only when there is a hue,
    // while the amount of 4.0 must go back to 0.0 in each case.
    Write<uint16_t>(*task, 0xEA18 + 2, 77);
    Write<uint16_t>(*task, 0xEA18 + 4, 88);
    Write<double>(*task, 0xEA18 + 8, 4.0);
    RunOne<RgnTintEffectHandler>(*task, 16, T::I32, c.hue, c.t);
    EXPECT_EQ(Read<uint16_t>(*task, 0xEA18), c.rgb[0]) << c.name;
    EXPECT_EQ(Read<uint16_t>(*task, 0xEA1A), c.rgb[1]) << c.name;
    EXPECT_EQ(Read<uint16_t>(*task, 0xEA1C), c.rgb[2]) << c.name;
    EXPECT_EQ(Read<double>(*task, 0xEA20), 0.0) << c.name;
  }
}

// Two masks: the type and id inside each block, the count after the blocks.
TEST(RegionalTintAndBlur, TwoMasksCarryTheirTypeAndIdInTheirBlocks) {
  // One generic lambda serves both classes, with the offsets as parameters. It hands the entries
  // over and evaluates them, so the keys must be in place before the call, and it returns the task
  // so that the caller can read class-specific fields.
  auto check = [](auto& h, auto* first, auto* second, uint32_t base, uint32_t stride, uint32_t type, uint32_t id,
                  uint32_t count) -> Task {
    first->nMaskId = 11;
    first->nMaskType = 3;
    second->nMaskId = 12;
    second->nMaskType = 4;
    using Map = typename std::remove_reference_t<decltype(h)>::EntryMap;
    // The second entry is listed first on purpose: the block must follow the map key, so key 1 is
    // expected in block 0 whatever the order of insertion.
    Hand(h, new Map{{2, second}, {1, first}});
    Task task = NewTask();
    EffectTaskContext ctx{task.get(), 0, kFps2997};
    EXPECT_EQ(h.ConfigTaskByTimeFilterNonActivate(&ctx, nullptr), 0);
    EXPECT_EQ(Read<uint32_t>(*task, count), 2u);
    EXPECT_EQ(Read<uint32_t>(*task, base + type), 3u);
    EXPECT_EQ(Read<uint32_t>(*task, base + id), 11u);
    EXPECT_EQ(Read<uint32_t>(*task, base + stride + type), 4u);
    EXPECT_EQ(Read<uint32_t>(*task, base + stride + id), 12u);
    return task;
  };
  RgnTintEffectHandler tint;
  auto* t1 = new MaskTintEffect{};
  t1->vHue.push_back(rgn_test::NewKey<KeyValueI32>(0, 120));
  auto* t2 = new MaskTintEffect{};
  t2->vAmount.push_back(rgn_test::NewKey<KeyValueF64>(0, 0.75));
  Task tintTask = check(tint, t1, t2, 0xEA18, 40, 16, 20, 0xF148);
  EXPECT_EQ(Read<uint16_t>(*tintTask, 0xEA18), 0);  // hue 120: green
  EXPECT_EQ(Read<uint16_t>(*tintTask, 0xEA1A), 255);
  // This mask has no hue key and shows the starting red of 255, which proves that the green of the
  // first mask did not carry over into the next block.
  EXPECT_EQ(Read<uint16_t>(*tintTask, 0xEA18 + 40), 255);
  EXPECT_EQ(Read<double>(*tintTask, 0xEA18 + 40 + 8), 0.75);

  RgnBlurEffectHandler blur;
  auto* b1 = new MaskBlurEffect{};
  b1->vLevel.push_back(rgn_test::NewKey<KeyValueI32>(0, 3));
  auto* b2 = new MaskBlurEffect{};
  b2->vLevel.push_back(rgn_test::NewKey<KeyValueI32>(0, 8));
  // The amount of keys and masks is the same as for tint, but type and id sit at bytes 8 and 12
  // and the blocks are 32 bytes apart.
  Task blurTask = check(blur, b1, b2, 0xFED0, 32, 8, 12, 0x10490);
  EXPECT_EQ(Read<double>(*blurTask, 0xFED0), 3.0);
  EXPECT_EQ(Read<double>(*blurTask, 0xFED0 + 32), 8.0);
}

// ---- levels --------------------------------------------------------------------------------

// A pivot list of array keys (five values each).
struct PivotKey {
  int64_t time;
  // Five values are given even when the count is lower; the ones beyond the count must not reach
  // the block.
  int32_t v[5];
  int32_t lineStyle;
};

// Key and array are allocated anew for each call, so the shared constants kA and kB can fill
// several lists without two keys pointing to one array.
void AddPivots(RgnArrayList& list, const std::vector<PivotKey>& keys) {
  for (const PivotKey& k : keys)
    list.push_back(new KeyValueArray{k.time, new int32_t[5]{k.v[0], k.v[1], k.v[2], k.v[3], k.v[4]}, k.lineStyle});
}

// No case expects this value, so a word that still holds it was not written.
constexpr int32_t kUntouched = -7;

struct LevelCase {
  const char* name;
  std::vector<KeyDef> count;
  std::vector<PivotKey> pivots[6];  // R first, R second, G first, G second, B first, B second
  int64_t t;
  // Words are 4 bytes, so index 11 is byte 44 of the block.
  std::vector<std::pair<uint32_t, int32_t>> words;  // block word index -> value; others untouched
  size_t clampLines;
};

const std::vector<PivotKey> kA = {{0, {1, 2, 3, 4, 5}, 0}};
const std::vector<PivotKey> kB = {{0, {10, 20, 30, 40, 50}, 0}};

// The values are copied before returning, so a pointer into a temporary array is fine as the
// argument: the temporary lives until the end of the full expression.
std::vector<std::pair<uint32_t, int32_t>> Words(uint32_t first, const int32_t* values, int32_t n) {
  std::vector<std::pair<uint32_t, int32_t>> w;
  for (int32_t i = 0; i < n; ++i) w.push_back({first + i, values[i]});
  return w;
}
// Both operands are standard library types, so argument-dependent lookup does not find this
// operator. It has to be declared in this namespace ahead of its uses.
std::vector<std::pair<uint32_t, int32_t>> operator+(std::vector<std::pair<uint32_t, int32_t>> a,
                                                     const std::vector<std::pair<uint32_t, int32_t>>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(RegionalLevels, PerChannelCases) {
  // These repeat the values of kA and kB as the expected output. With count 3, words 1 to 3 become
  // 1, 2, 3 and words 6 to 8 become 10, 20, 30, while words 4, 5, 9 and 10 stay untouched. In the
  // linear case 0 to 101 halfway is 50.5, stored as 50, and -1 to -4 is -2.5, stored as -2.
  const int32_t a[5] = {1, 2, 3, 4, 5};
  const int32_t b[5] = {10, 20, 30, 40, 50};
  // Words of the 140-byte block: 0 count; R 1-5, 6-10; G 11-15, 16-20; B 21-25, 26-30.
  const LevelCase cases[] = {
      {"count 5, only GPivots", {{0, 5, 0}}, {{}, {}, kA, kB, {}, {}}, 0,
       Words(0, std::array<int32_t, 1>{5}.data(), 1) + Words(11, a, 5) + Words(16, b, 5), 0},
      {"empty count list", {}, {kA, kB, kA, kB, kA, kB}, 0, {}, 0},
      {"count 3", {{0, 3, 0}}, {kA, kB, {}, {}, {}, {}}, 0,
       Words(0, std::array<int32_t, 1>{3}.data(), 1) + Words(1, a, 3) + Words(6, b, 3), 0},
      {"count 7 clamps to 5", {{0, 7, 0}}, {{}, {}, {}, {}, kA, kB}, 0,
       Words(0, std::array<int32_t, 1>{5}.data(), 1) + Words(21, a, 5) + Words(26, b, 5), 1},
      {"count 4.5 truncates to 4", {{0, 4, LINE_STYLE_LINEAR}, {kSecond, 5, 0}}, {kA, kB, {}, {}, {}, {}}, kSecond / 2,
       Words(0, std::array<int32_t, 1>{4}.data(), 1) + Words(1, a, 4) + Words(6, b, 4), 0},
      {"count -1 clamps to 0", {{0, -1, 0}}, {kA, kB, kA, kB, kA, kB}, 0, {{0, 0}}, 1},
      {"a pair with one empty list is skipped", {{0, 5, 0}}, {kA, {}, kA, kB, {}, kB}, 0,
       Words(0, std::array<int32_t, 1>{5}.data(), 1) + Words(11, a, 5) + Words(16, b, 5), 0},
      {"linear pivots, truncated", {{0, 2, 0}},
       {{{0, {0, -1, 0, 0, 0}, LINE_STYLE_LINEAR}, {kSecond, {101, -4, 0, 0, 0}, 0}}, kB, {}, {}, {}, {}}, kSecond / 2,
       Words(0, std::array<int32_t, 1>{2}.data(), 1) + Words(1, std::array<int32_t, 2>{50, -2}.data(), 2) +
           Words(6, b, 2),
       0},
  };
  for (const LevelCase& c : cases) {
    auto* e = new MaskLevelChannelEffect{};
    e->nMaskId = 1;
    e->nHeader = 0x99;
    AddKeys(e, 16, T::I32, c.count);
    // The order must match LevelCase::pivots, with the two lists of a channel side by side.
    RgnArrayList* lists[6] = {&e->RPivots[0], &e->RPivots[1], &e->GPivots[0],
                              &e->GPivots[1], &e->BPivots[0], &e->BPivots[1]};
    for (int l = 0; l < 6; ++l) AddPivots(*lists[l], c.pivots[l]);
    Task task = NewTask();
    // All 35 words of the block are marked, the ones after the last pivot included, so a write
    // past the pivots is noticed as well.
    for (uint32_t w = 0; w < 35; ++w) Write<int32_t>(*task, 0xC298 + 4 * w, kUntouched);
    std::vector<int32_t> expected(35, kUntouched);
    for (const auto& [w, v] : c.words) expected[w] = v;
    RgnLevelChannelEffectHandler h;
    LogCapture log;
    RunEntries(h, {e}, *task, c.t);
    std::vector<int32_t> got(35);
    for (uint32_t w = 0; w < 35; ++w) got[w] = Read<int32_t>(*task, 0xC298 + 4 * w);
    EXPECT_EQ(got, expected) << c.name;
    // The header is expected in each case, also when an empty count list leaves the whole block
    // untouched.
    EXPECT_EQ(Read<uint32_t>(*task, 4), 0x99u) << c.name;
    EXPECT_EQ(log.CountContaining("KEL::RgnLevelChannelEffectHandler::ConfigTaskByTime_OneMask, Warning. pivot count"),
              c.clampLines)
        << c.name;
  }
}

TEST(RegionalLevels, RGBPairAndACountWithoutAValue) {
  auto* e = new MaskLevelRGBEffect{};
  e->nMaskId = 1;
  AddKeys(e, 16, T::I32, {{0, 2, 0}});
  AddPivots(e->RGBPivots[0], kA);
  AddPivots(e->RGBPivots[1], kB);
  auto* silent = new MaskLevelRGBEffect{};  // its count list yields no value
  silent->nMaskId = 2;
  // The null key leaves this mask without a count. Its pivot lists are filled on purpose, to show
  // that pivots are not written unless a count was found.
  silent->vPivotCount.push_back(nullptr);
  AddPivots(silent->RGBPivots[0], kA);
  AddPivots(silent->RGBPivots[1], kB);
  RgnLevelRGBEffectHandler h;
  Task task = NewTask();
  // Thirty words cover two blocks of 15, one for each mask.
  for (uint32_t w = 0; w < 30; ++w) Write<int32_t>(*task, 0xDD44 + 4 * w, kUntouched);
  RunEntries(h, {e, silent}, *task);
  // Block 0: count 2, first pivots 1, 2 at byte 4, second 10, 20 at byte 24.
  const std::vector<int32_t> block0 = {2, 1, 2, kUntouched, kUntouched, kUntouched, 10, 20, kUntouched, kUntouched,
                                       kUntouched, kUntouched, kUntouched, kUntouched, kUntouched};
  for (uint32_t w = 0; w < 15; ++w) {
    EXPECT_EQ(Read<int32_t>(*task, 0xDD44 + 4 * w), block0[w]) << w;
    EXPECT_EQ(Read<int32_t>(*task, 0xDD44 + 60 + 4 * w), kUntouched) << w;  // block 1 untouched
  }
  // The number of masks includes the silent one, although its block was not written.
  EXPECT_EQ(Read<uint32_t>(*task, 0xE97C), 2u);
}

// ---- tone curves -----------------------------------------------------------------------------

int32_t* NewCurve(int32_t (*f)(int32_t)) {
  int32_t* c = new int32_t[65536];
  for (int32_t i = 0; i < 65536; ++i) c[i] = f(i);
  return c;
}
int32_t Identity(int32_t i) { return i; }
// Adding this to Identity gives 65535 at every index, which the halfway test below makes use of.
int32_t Inverse(int32_t i) { return 65535 - i; }

// The record at `at`: present byte, maximum, count and table.
struct Record {
  uint8_t present;
  uint32_t max, count;
  int32_t* table;
};
// Reads through fixed offsets within the 232-byte record, independent of the engine's own record
// type. The table pointer is borrowed from the task and must not be used after the task is
// released.
Record RecordAt(const EffectTask& t, uint32_t at) {
  return {Read<uint8_t>(t, at + 196), Read<uint32_t>(t, at + 200), Read<uint32_t>(t, at + 204),
          Read<int32_t*>(t, at + 208)};
}

// Compares all 232 bytes, the table pointer included, so a table attached by mistake fails here
// even if the present byte was left at its fresh value.
void ExpectUntouchedRecord(const EffectTask& t, uint32_t at, const char* what) {
  const EffectTask fresh;
  EXPECT_EQ(std::memcmp(reinterpret_cast<const uint8_t*>(&t) + at, reinterpret_cast<const uint8_t*>(&fresh) + at, 232),
            0)
      << what;
}

TEST(RegionalToneCurve, IdentityToInverseHalfwayIs32767Everywhere) {
  auto* e = new MaskToneCurveEffect{};
  e->nMaskId = 1;
  // Only the first key needs the linear style. At index i the blend is halfway between i and 65535
  // - i, which is 32767.5 for every i and is truncated to 32767.
  e->vCurve = {new KeyValueArray{0, NewCurve(&Identity), LINE_STYLE_LINEAR},
               new KeyValueArray{kSecond, NewCurve(&Inverse), 0}};
  RgnToneCurveEffectHandler h;
  Task task = NewTask();
  RunEntries(h, {e}, *task, kSecond / 2);
  const Record r = RecordAt(*task, 0x9760);
  EXPECT_EQ(r.present, 1);
  EXPECT_EQ(r.max, 65535u);
  EXPECT_EQ(r.count, 65536u);
  // Stops the test here on a null table, before the loop reads through it.
  ASSERT_NE(r.table, nullptr);
  int wrong = 0;
  // Mismatches are summed first, so a wrong curve gives one failure and not thousands.
  for (int i = 0; i < 65536; ++i) wrong += r.table[i] != 32767;
  EXPECT_EQ(wrong, 0);
  // The record's other fields keep the fresh values.
  EXPECT_EQ(Read<float>(*task, 0x9760 + 16), 0.25f);
  EXPECT_EQ(Read<float>(*task, 0x9760 + 24), 0.75f);
  EXPECT_EQ(Read<uint32_t>(*task, 0x9760 + 28), 65535u);
}

TEST(RegionalToneCurve, ChannelListsEachIntoTheirOwnRecord) {
  // The pointer is kept for the comparison below. The handler holds the key by then and is still
  // alive, so the curve can still be read.
  int32_t* key = NewCurve(&Inverse);
  auto* e = new MaskToneCurveChannelEffect{};
  e->nMaskId = 1;
  e->vChannelCurve[1].push_back(new KeyValueArray{0, key, 0});
  auto* both = new MaskToneCurveChannelEffect{};  // a second mask: first and third lists
  both->nMaskId = 2;
  both->vChannelCurve[0].push_back(new KeyValueArray{0, NewCurve(&Identity), 0});
  both->vChannelCurve[2].push_back(new KeyValueArray{0, NewCurve(&Identity), 0});
  RgnToneCurveChannelEffectHandler h;
  Task task = NewTask();
  RunEntries(h, {e, both}, *task);
  // One mask has three records of 232 bytes, so list c goes to 232 * c within its 696-byte block.
  // Only the second list of mask 1 has a key, so the records on either side must stay fresh.
  ExpectUntouchedRecord(*task, 0x18C8, "mask 1, first");
  ExpectUntouchedRecord(*task, 0x18C8 + 464, "mask 1, third");
  const Record held = RecordAt(*task, 0x18C8 + 232);
  ASSERT_NE(held.table, nullptr);
  // The task releases its tables when it goes, so it must not hold the array that belongs to the
  // key.
  EXPECT_NE(held.table, key);  // a copy of the key's curve
  EXPECT_EQ(std::memcmp(held.table, key, 65536 * sizeof(int32_t)), 0);
  EXPECT_EQ(held.present, 1);
  const Record first = RecordAt(*task, 0x18C8 + 696);
  const Record third = RecordAt(*task, 0x18C8 + 696 + 464);
  ASSERT_NE(first.table, nullptr);
  ASSERT_NE(third.table, nullptr);
  // Two records pointing to one table would have it released twice.
  EXPECT_NE(first.table, third.table);
  EXPECT_EQ(first.table[40000], 40000);
  ExpectUntouchedRecord(*task, 0x18C8 + 696 + 232, "mask 2, second");
}

// No key qualifies, or the chosen key has no array: no table is left behind
// (leak checking would report it) and the record stays fresh.
TEST(RegionalToneCurve, AListWithoutAValueLeavesNoTable) {
  auto* e = new MaskToneCurveEffect{};
  e->nMaskId = 1;
  e->vCurve.push_back(nullptr);
  // Here a key does qualify, but it has no values to copy. It takes a different path from the null
  // key above and must give the same result.
  auto* nullArray = new MaskToneCurveEffect{};
  nullArray->nMaskId = 2;
  nullArray->vCurve.push_back(new KeyValueArray{0, nullptr, 0});
  RgnToneCurveEffectHandler h;
  Task task = NewTask();
  RunEntries(h, {e, nullArray}, *task);
  ExpectUntouchedRecord(*task, 0x9760, "no key");
  ExpectUntouchedRecord(*task, 0x9760 + 232, "null array");
  // Checked as a literal zero too, since the comparison above would pass for any value that a
  // fresh task happens to have.
  EXPECT_EQ(RecordAt(*task, 0x9760).present, 0);
}

// ---- many threads ----------------------------------------------------------------------------

// The bytes of a task with each curve table's pointer replaced by a digest of
// its values.
std::vector<uint8_t> Digest(EffectTask& task) {
  std::vector<uint64_t> tables;
  ForEachToneCurveRecord(task, [&](ToneCurveRecord& r) {
    uint64_t h = 1469598103934665603ull;
    // A record without a table contributes the starting value of the hash, so each record adds
    // exactly one number and the positions stay aligned. The running multiplication makes the
    // order of the values count.
    if (r.pValues != nullptr)
      for (uint32_t i = 0; i < r.nCount; ++i) h = (h ^ static_cast<uint32_t>(r.pValues[i])) * 1099511628211ull;
    tables.push_back(h);
  });
  // The pointers are cleared in the copy only, so the tables stay with the original task, which
  // still has to release them.
  EffectTask copy(task);
  ForEachToneCurveRecord(copy, [](ToneCurveRecord& r) { r.pValues = nullptr; });
  std::vector<uint8_t> bytes(sizeof copy + tables.size() * sizeof(uint64_t));
  std::memcpy(bytes.data(), &copy, sizeof copy);
  std::memcpy(bytes.data() + sizeof copy, tables.data(), tables.size() * sizeof(uint64_t));
  return bytes;
}

// Returning the base class lets handlers of different classes share one vector. The pointer from
// NewFullMap must be a map of H's own entry type, because the void pointer hides any mismatch.
template <class H>
std::unique_ptr<RegionalEffectHandler> FullHandler(uint32_t masks) {
  auto h = std::make_unique<H>();
  void* p = rgn_test::NewFullMap<typename H::EntryType>(masks);
  h->SetEffectData(&p);
  return h;
}

// Threads evaluate one handler of each map class at once, as under the shared
// clip lock, each into tasks of its own; every result equals the one
// evaluated alone.
TEST(RegionalEvaluationMT, EveryClassManyThreads) {
  // The threads reach this vector, the active list and the references through references, so these
  // must outlive the join. None of them is changed once the threads start.
  std::vector<std::unique_ptr<RegionalEffectHandler>> handlers;
  handlers.push_back(FullHandler<RgnWBEffectHandler>(3));
  handlers.push_back(FullHandler<RgnToneEffectHandler>(3));
  handlers.push_back(FullHandler<RgnClarityEffectHandler>(3));
  handlers.push_back(FullHandler<RgnSaturationEffectHandler>(3));
  handlers.push_back(FullHandler<RgnHSLEffectHandler>(3));
  handlers.push_back(FullHandler<RgnCREffectHandler>(3));
  handlers.push_back(FullHandler<RgnCSEffectHandler>(3));
  handlers.push_back(FullHandler<RgnTintEffectHandler>(3));
  handlers.push_back(FullHandler<RgnBlurEffectHandler>(3));
  handlers.push_back(FullHandler<RgnToneCurveChannelEffectHandler>(2));
  handlers.push_back(FullHandler<RgnToneCurveEffectHandler>(2));
  handlers.push_back(FullHandler<RgnLevelChannelEffectHandler>(3));
  handlers.push_back(FullHandler<RgnLevelRGBEffectHandler>(3));
  handlers.push_back(FullHandler<RgnHDREffectHandler>(3));
  const int64_t t = kSecond / 3;
  const std::vector<uint32_t> active = {1, 2, 3};
  std::vector<std::vector<uint8_t>> reference;
  for (const auto& h : handlers) {
    // The reference comes from the same handler objects, evaluated one at a time before any thread
    // exists.
    Task task = NewTask();
    EffectTaskContext ctx{task.get(), t, kFps2997};
    // A failure ends the test, because the threads look up the reference by handler index and need
    // one for each handler.
    ASSERT_EQ(h->ConfigTaskByTimeFilterNonActivate(&ctx, &active), 0);
    reference.push_back(Digest(*task));
  }
  constexpr int kThreads = 6;
  std::latch start(kThreads);
  // Each thread adds to an element of its own, so no lock is needed. This holds for int, but not
  // for vector<bool>, whose elements share bytes.
  std::vector<int> mismatches(kThreads, 0);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    // The index is captured by value because the loop variable moves on while the thread runs.
    threads.emplace_back([&, i] {
      // Every thread waits here until all have arrived, so the evaluations overlap and do not run
      // one after another as the threads are created.
      start.arrive_and_wait();
      for (int round = 0; round < 3; ++round) {
        for (size_t k = 0; k < handlers.size(); ++k) {
          // A new task for each evaluation means that no thread writes into another's task and
          // nothing is left from an earlier round. Six threads, three rounds and 14 handlers make
          // 252 evaluations.
          Task task = NewTask();
          EffectTaskContext ctx{task.get(), t, kFps2997};
          (void)handlers[k]->ConfigTaskByTimeFilterNonActivate(&ctx, &active);
          mismatches[i] += Digest(*task) != reference[k];
        }
      }
    });
  }
  // The counts may be read only after the join, which makes the threads' writes visible here.
  for (auto& th : threads) th.join();
  for (int m : mismatches) EXPECT_EQ(m, 0);
}

}  // namespace
