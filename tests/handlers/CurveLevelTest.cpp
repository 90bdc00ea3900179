// Tone curve (0x181, 0x171) and level (0x141, 0x61) handlers. Offsets and
// values are the block's documented ones, typed in here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AllocFailSeam.h"
#include "HandlerTestUtil.h"
#include "handlers/TaskFields.h"
#include "kel/KelEffectData.h"

using kel_test::FirstDifference;
using kel_test::Hex;
using kel_test::LogCapture;
using kel_test::NewKey;
using kel_test::RunHandler;

namespace {

// Times count units of 100 ns.
constexpr int64_t kSecond = 10'000'000;
// One frame at 25 frames per second: 400,000 units.
constexpr int64_t kFrame25 = kSecond / 25;
// Given to the records as nHeader and looked for in the block at offset 4, so a handler that does
// not copy it is noticed.
constexpr uint32_t kHeaderWord = 0xA5A5F00Du;
// Indices run from 0 to 65535; the count is one more than the largest index.
constexpr int32_t kEntries = 65536;

// Byte offset of the master curve's record in EffectTask, the one the tests also reach as
// task->toneCurve.
constexpr uint32_t kMaster = 0x11508;
// The channel records lie 232 bytes apart (0x11338 - 0x11250 = 0xE8), and the master record
// follows the third directly. A write past the end of one therefore shows up in the next.
constexpr uint32_t kChannel[3] = {0x11250, 0x11338, 0x11420};

const char* const kNoUsableKey = "CalculateCurrentValue(), Error. vector.size()==0";
const char* const kNoTable = "CalculateCurrentValue(), Error. arrayRet is NULL.";
const char* const kEmptySearch = "FindPreviousAndNextKeyValue vec.size()==0";

// A host table (array new, as the host builds one): entry i = f(i).
int32_t* NewTable(const std::function<int32_t(int32_t)>& f) {
  // The tests do not free this table: it goes into a key, the key into a record, and the record
  // into RunHandler.
  auto* t = new int32_t[kEntries];
  for (int32_t i = 0; i < kEntries; ++i) t[i] = f(i);
  return t;
}
int32_t* Constant(int32_t v) {
  return NewTable([v](int32_t) { return v; });
}
// Distinct in every entry and between keys.
int32_t* Ramp(int32_t base) {
  return NewTable([base](int32_t i) { return base + i; });
}

// The style of a pair's first key decides how the time up to the second key is filled, so the last
// key of a list can leave it at 0.
KeyValueArray* CurveKey(int64_t time, int32_t* table, int32_t lineStyle = 0) {
  return NewKey<KeyValueArray>(time, table, lineStyle);
}

// The four record fields an evaluation sets. The values pointer is borrowed from the block and is
// valid only as long as the block's table is.
struct RecordFields {
  uint8_t valid;
  uint32_t maxValue;
  uint32_t count;
  const int32_t* values;
};
// Reads by offset instead of by member name, so that a shift in the structure's layout fails the
// tests as well.
RecordFields Fields(const EffectTask& t, uint32_t record) {
  return {KelTask::Load<uint8_t>(&t, record + 0xC4), KelTask::Load<uint32_t>(&t, record + 0xC8),
          KelTask::Load<uint32_t>(&t, record + 0xCC), KelTask::Load<const int32_t*>(&t, record + 0xD0)};
}

// The record's documented constructed state: zeros, 0.25, 0.5, 0.75 at 0x10,
// 0x14, 0x18 and 65535 at 0x1C.
std::vector<unsigned char> ConstructedRecord() {
  // 232 bytes is the whole record, the same as the distance between two records.
  std::vector<unsigned char> r(232, 0);
  const float anchors[3] = {0.25f, 0.5f, 0.75f};
  std::memcpy(r.data() + 0x10, anchors, sizeof anchors);
  const uint32_t range = 65535;
  std::memcpy(r.data() + 0x1C, &range, sizeof range);
  return r;
}
std::vector<unsigned char> RecordBytes(const EffectTask& t, uint32_t record) {
  // A raw copy, so bytes between the fields are compared too.
  const auto* p = reinterpret_cast<const unsigned char*>(&t) + record;
  return {p, p + 232};
}
// The record as evaluated: the constructed state with the four fields set.
std::vector<unsigned char> EvaluatedRecord(const int32_t* table) {
  std::vector<unsigned char> r = ConstructedRecord();
  // The flag is one byte; the three bytes up to 0xC8 must stay zero.
  r[0xC4] = 1;
  const uint32_t maxValue = 65535, count = 65536;
  std::memcpy(r.data() + 0xC8, &maxValue, 4);
  std::memcpy(r.data() + 0xCC, &count, 4);
  // Stores the pointer itself, not the entries. The caller passes the pointer found in the block,
  // and has to check the table's contents separately.
  std::memcpy(r.data() + 0xD0, &table, sizeof table);
  return r;
}

// A fresh block whose curve tables (the handler's, now the test's) are freed
// with array delete at the end.
struct CurveTask {
  std::unique_ptr<EffectTask> task = std::make_unique<EffectTask>();
  // delete[] of null does nothing, so curves that were never evaluated need no special case. Do
  // not use this type where a record may hold a pointer that did not come from array new.
  ~CurveTask() {
    for (uint32_t r : {kMaster, kChannel[0], kChannel[1], kChannel[2]}) {
      delete[] KelTask::Load<int32_t*>(task.get(), r + 0xD0);
    }
  }
  EffectTask* operator->() const { return task.get(); }
  EffectTask& operator*() const { return *task; }
};

// Made with plain new and not freed by the tests, which pass it straight to RunHandler.
ToneCurveEffectData* Master(std::vector<KeyValueArray*> keys) {
  auto* r = new ToneCurveEffectData{};
  r->nHeader = kHeaderWord;
  r->vCurve = std::move(keys);
  return r;
}

// ---- master curve ---------------------------------------------------------------------

TEST(ToneCurve, OneKeyGivesANewTableHoldingACopy) {
  // The only key lies at 1 s, so these times fall before and after it: a single key gives its
  // value at both. Writing 0 * kSecond keeps the list's elements of one type, which the braced
  // list needs.
  for (int64_t time : {-5 * kSecond, 0 * kSecond, 7 * kSecond}) {
    SCOPED_TRACE(time);
    int32_t* table = Ramp(-100);
    CurveTask task;
    ASSERT_EQ(RunHandler(0x181, Master({CurveKey(kSecond, table)}), task.task.get(), time, 25.0), S_OK);
    const RecordFields f = Fields(*task, kMaster);
    ASSERT_NE(f.values, nullptr);
    // A different address shows that the block did not simply take over the key's table.
    EXPECT_NE(f.values, table);
    EXPECT_EQ(RecordBytes(*task, kMaster), EvaluatedRecord(f.values));
    EXPECT_EQ(f.values[0], -100);
    // Checking both ends of the ramp, -100 and 65435, shows that the copy is complete.
    EXPECT_EQ(f.values[kEntries - 1], -100 + 65535);
    EXPECT_EQ(KelTask::Load<uint32_t>(task.task.get(), 0x00), 0x181u);
    EXPECT_EQ(KelTask::Load<uint32_t>(task.task.get(), 0x04), kHeaderWord);
  }
}

TEST(ToneCurve, LinearHalfwayTruncatesEveryEntryTowardZero) {
  // Entry 1 runs from 0 to -9 (-4.5 gives -4); every other from 0 to 65535.
  int32_t* high = Constant(65535);
  // A negative entry tells truncation from rounding down, which would give -5.
  high[1] = -9;
  CurveTask task;
  ASSERT_EQ(RunHandler(0x181, Master({CurveKey(0, Constant(0), LINE_STYLE_LINEAR), CurveKey(kSecond, high)}),
                       task.task.get(), kSecond / 2, 25.0),
            S_OK);
  const RecordFields f = Fields(*task, kMaster);
  ASSERT_NE(f.values, nullptr);
  EXPECT_EQ(f.valid, 1u);
  EXPECT_EQ(f.values[1], -4);
  // The exact count leaves out entry 1 alone; rounding up to 32768 anywhere would lower it.
  EXPECT_EQ(std::count(f.values, f.values + kEntries, 32767), kEntries - 1);  // 32767.5 truncated
}

// Which key's table a time takes: keys at 1 s (linear), 2 s and 3 s, tables
// told apart by their base.
TEST(ToneCurve, TheKeyATimeTakes) {
  // Each case names the key whose table is expected unchanged, or asks for the interpolated one.
  struct Case {
    const char* name;
    int64_t time;
    int chosen;  // -1: interpolated between keys 0 and 1
  };
  // The third case lies 133,333 units after the second key, a third of a frame, so it still
  // belongs to that key's frame. The key's own table is expected there, although it is linear and
  // another key follows: interpolating would make entry 0 about 2013 instead of 2000.
  const Case cases[] = {
      {"beforeTheFirst", 0, 0},
      {"afterTheLast", 9 * kSecond, 2},
      {"inTheFrameOfTheSecond", 2 * kSecond + kFrame25 / 3, 1},  // a later key follows
      {"onTheThird", 3 * kSecond, 2},
      {"betweenTheFirstTwo", kSecond + kSecond / 4, -1},
  };
  const int32_t bases[3] = {1000, 2000, 3000};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new block for each case, so that each table is freed before the next one is made.
    CurveTask task;
    ASSERT_EQ(RunHandler(0x181,
                         Master({CurveKey(kSecond, Ramp(bases[0]), LINE_STYLE_LINEAR),
                                 CurveKey(2 * kSecond, Ramp(bases[1]), LINE_STYLE_LINEAR),
                                 CurveKey(3 * kSecond, Ramp(bases[2]))}),
                         task.task.get(), c.time, 25.0),
              S_OK);
    const RecordFields f = Fields(*task, kMaster);
    ASSERT_NE(f.values, nullptr);
    // At 1.25 s a quarter of the way from 1000 to 2000 is done, which gives 1250. Both ramps rise
    // by one per entry, so the same base holds at the far end.
    const int32_t base = c.chosen < 0 ? 1250 : bases[c.chosen];
    EXPECT_EQ(f.values[0], base);
    EXPECT_EQ(f.values[kEntries - 1], base + 65535);
  }
}

// Two keys of one time share a frame: the search keeps the first, so the
// linear pair never divides by zero.
TEST(ToneCurve, TwoKeysOfOneTimeTakeTheFirst) {
  CurveTask task;
  LogCapture log;
  ASSERT_EQ(RunHandler(0x181, Master({CurveKey(kSecond, Ramp(10), LINE_STYLE_LINEAR), CurveKey(kSecond, Ramp(20))}),
                       task.task.get(), 2 * kSecond, 25.0),
            S_OK);
  const RecordFields f = Fields(*task, kMaster);
  ASSERT_NE(f.values, nullptr);
  // Entry 5 of the first key's ramp is 10 + 5; the second key would give 25.
  EXPECT_EQ(f.values[5], 15);
  EXPECT_EQ(log.CountContaining("devide by 0"), 0u);
}

// A list that gives no value replaces the record with the constructed state,
// whatever it held (a table held before is not the handler's to free), and
// frees the new table (the leak checker watches).
TEST(ToneCurve, AListWithoutAValueGivesTheConstructedRecord) {
  // The keys come from a function so that they are built only when their case runs. Each set is
  // handed over once, and none is left behind if an ASSERT ends the test early.
  struct Case {
    const char* name;
    std::function<std::vector<KeyValueArray*>()> keys;
    const char* logLine;
  };
  // At 25 frames per second -400,000 units is frame -1, and a key there does not count as usable.
  // The other cases fail later, when a chosen key turns out to hold no table.
  const Case cases[] = {
      {"onlyAKeyInFrameMinusOne", [] { return std::vector<KeyValueArray*>{CurveKey(-kFrame25, Ramp(1))}; },
       kNoUsableKey},
      {"aKeyWithoutATable",
       [] { return std::vector<KeyValueArray*>{CurveKey(0, static_cast<int32_t*>(nullptr))}; },
       "CalculateCurrentValue(), Error. key array is NULL."},
      {"aLinearPairOneWithoutATable",
       [] {
         // At half a second both keys are needed, so one missing table is enough to fail the whole
         // evaluation, even though the first key has one.
         return std::vector<KeyValueArray*>{CurveKey(0, Ramp(1), LINE_STYLE_LINEAR),
                                            CurveKey(kSecond, static_cast<int32_t*>(nullptr))};
       },
       "CalculateCurrentValue(), Error. key array is NULL."},
  };
  // Lives on the stack, so a handler that tried to free the table held before would be caught.
  int32_t heldBefore[4] = {1, 2, 3, 4};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A plain block and not CurveTask: if the handler left the old pointer in place, CurveTask
    // would use delete[] on stack memory.
    auto task = std::make_unique<EffectTask>();
    task->toneCurve.bValid = 1;
    task->toneCurve.nCount = 4;
    task->toneCurve.pValues = heldBefore;
    // A changed anchor shows that the whole record is replaced, not just the four fields an
    // evaluation sets.
    task->toneCurve.fAnchor[1] = 9.0f;
    LogCapture log;
    ASSERT_EQ(RunHandler(0x181, Master(c.keys()), task.get(), kSecond / 2, 25.0), S_OK);
    EXPECT_EQ(RecordBytes(*task, kMaster), ConstructedRecord());
    EXPECT_EQ(log.Count(c.logLine), 1u);
    // The id is written even though the curve could not be evaluated, and the call still returns
    // S_OK.
    EXPECT_EQ(task->nFunctionId, 0x181u);
  }
  EXPECT_EQ(heldBefore[3], 4);
}

TEST(ToneCurve, NoTableGivesTheLogLineAndTheConstructedRecord) {
  auto task = std::make_unique<EffectTask>();
  task->toneCurve.bValid = 1;
  LogCapture log;
  {
    // Ramp uses the throwing array form, so building the input is not affected; what fails is the
    // handler's request for its result table.
    kel_test::ScopedAllocFailure failure(kel_test::kAllocNothrowArray);
    ASSERT_EQ(RunHandler(0x181, Master({CurveKey(0, Ramp(1))}), task.get(), 0, 25.0), S_OK);
    // Guards the test itself: if the handler allocated in another form, nothing would fail and the
    // checks below would test something else.
    EXPECT_EQ(failure.Failed(), 1u);
  }
  EXPECT_EQ(RecordBytes(*task, kMaster), ConstructedRecord());
  EXPECT_EQ(log.Count(kNoTable), 1u);
  EXPECT_EQ(task->nHeader, kHeaderWord);
}

TEST(ToneCurve, AnEmptyListLeavesTheRecordAsItWas) {
  auto task = std::make_unique<EffectTask>();
  task->toneCurve.fAnchor[0] = 3.0f;  // not the constructed value: kept
  auto want = std::make_unique<EffectTask>();
  // Copied before the call, then changed only in the two words the handler may write, so the
  // comparison covers the rest of the block.
  std::memcpy(static_cast<void*>(want.get()), task.get(), sizeof(EffectTask));
  want->nFunctionId = 0x181;
  want->nHeader = kHeaderWord;
  LogCapture log;
  ASSERT_EQ(RunHandler(0x181, Master({}), task.get(), 0, 25.0), S_OK);
  // -1 means no difference; otherwise the offset of the first one is printed in hex.
  EXPECT_EQ(FirstDifference(*task, *want), -1) << Hex(FirstDifference(*task, *want));
  // An empty list is not an error here, unlike a list whose keys give no value.
  EXPECT_TRUE(log.Lines().empty());
}

// ---- channel curves --------------------------------------------------------------------

TEST(ToneCurveChannel, EachListIntoItsOwnRecord) {
  struct Case {
    const char* name;
    bool keys[3];  // a key for channel c
  };
  const Case cases[] = {
      {"onlyTheSecond", {false, true, false}},
      {"firstAndLast", {true, false, true}},
      {"all", {true, true, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* r = new ToneCurveChannelEffectData{};
    r->nHeader = kHeaderWord;
    for (int ch = 0; ch < 3; ++ch) {
      // Bases 100, 200 and 300 differ by channel, so a table put into the wrong record is seen.
      if (c.keys[ch]) r->vChannelCurve[ch] = {CurveKey(0, Ramp(100 * (ch + 1)))};
    }
    CurveTask task;
    // Starts as a fresh block and receives the expected records one by one in the loop below.
    auto want = std::make_unique<EffectTask>();
    ASSERT_EQ(RunHandler(0x171, r, task.task.get(), kSecond, 25.0), S_OK);
    want->nFunctionId = 0x171;
    want->nHeader = kHeaderWord;
    for (int ch = 0; ch < 3; ++ch) {
      const RecordFields f = Fields(*task, kChannel[ch]);
      // A channel without keys keeps the null pointer of the fresh block.
      if (!c.keys[ch]) {
        EXPECT_EQ(f.values, nullptr) << ch;
        continue;
      }
      ASSERT_NE(f.values, nullptr) << ch;
      EXPECT_EQ(f.values[0], 100 * (ch + 1)) << ch;
      EXPECT_EQ(f.values[kEntries - 1], 100 * (ch + 1) + 65535) << ch;
      // The address of the handler's table cannot be known beforehand, so it is taken from the
      // result; the entries have been checked just above.
      const std::vector<unsigned char> record = EvaluatedRecord(f.values);
      std::memcpy(reinterpret_cast<unsigned char*>(want.get()) + kChannel[ch], record.data(), record.size());
    }
    // Nothing else of the block changed: the master record neither.
    EXPECT_EQ(FirstDifference(*task, *want), -1) << Hex(FirstDifference(*task, *want));
  }
}

TEST(ToneCurveChannel, AFailingListDoesNotStopTheOthers) {
  auto* r = new ToneCurveChannelEffectData{};
  r->nHeader = kHeaderWord;
  r->vChannelCurve[0] = {CurveKey(-kFrame25, Ramp(1))};  // frame -1: no usable key
  r->vChannelCurve[2] = {CurveKey(0, Ramp(7))};
  CurveTask task;
  // The counts tell the outcomes apart: 99 must vanish, as the first record is replaced after its
  // failure, while 98 must survive.
  task->toneCurveChannel[0].nCount = 99;
  task->toneCurveChannel[1].nCount = 98;  // its list is empty: kept
  LogCapture log;
  ASSERT_EQ(RunHandler(0x171, r, task.task.get(), 0, 25.0), S_OK);
  EXPECT_EQ(RecordBytes(*task, kChannel[0]), ConstructedRecord());
  EXPECT_EQ(Fields(*task, kChannel[1]).count, 98u);
  ASSERT_NE(Fields(*task, kChannel[2]).values, nullptr);
  // The third list is still evaluated after the first has failed: 7 + 3 gives 10.
  EXPECT_EQ(Fields(*task, kChannel[2]).values[3], 10);
  // One line, from the first channel; the empty second list adds none.
  EXPECT_EQ(log.Count(kNoUsableKey), 1u);
}

// ---- levels ---------------------------------------------------------------------------

constexpr uint32_t kLevel = 0x11188;    // channel region, 140 bytes
// The channel region's 140 bytes end exactly here (0x11188 + 0x8C), and these 60 end at 0x11250,
// where the first channel curve begins.
constexpr uint32_t kLevelRGB = 0x11214;  // RGB region, 60 bytes

// Copies the values into an array of its own, so that one constant such as kA can serve many keys.
KeyValueArray* PivotKey(int64_t time, std::vector<int32_t> values, int32_t lineStyle = 0) {
  auto* array = new int32_t[values.size()];
  std::copy(values.begin(), values.end(), array);
  return NewKey<KeyValueArray>(time, array, lineStyle);
}
// A single key, so the count is n at whatever time the case asks for.
std::vector<KeyValueI32*> Count(int32_t n) { return {NewKey<KeyValueI32>(0, n)}; }

// The region's 35 (channel) or 15 (RGB) i32 words.
std::vector<int32_t> Region(const EffectTask& t, uint32_t offset, size_t words) {
  std::vector<int32_t> v(words);
  std::memcpy(v.data(), reinterpret_cast<const unsigned char*>(&t) + offset, words * 4);
  return v;
}

// A region as documented: the count, the arrays of five, the four trailing words.
std::vector<int32_t> Expected(int32_t count, const std::vector<std::vector<int32_t>>& arrays) {
  // Two arrays give 1 + 10 + 4 = 15 words, six give 1 + 30 + 4 = 35. A shorter array is filled up
  // with zeros: {11, 12, 13} becomes 11, 12, 13, 0, 0, as the handler must leave the places beyond
  // the count.
  std::vector<int32_t> v{count};
  for (const auto& a : arrays) {
    for (size_t i = 0; i < 5; ++i) v.push_back(i < a.size() ? a[i] : 0);
  }
  v.insert(v.end(), 4, 0);
  return v;
}

const std::vector<int32_t> kA = {11, 12, 13, 14, 15};
// Negative, so that values landing in the other array are easy to tell.
const std::vector<int32_t> kB = {-21, -22, -23, -24, -25};

// One call of the RGB level handler. The lists are builders because the keys they make are handed
// over with the record.
struct RgbCase {
  const char* name;
  std::function<std::vector<KeyValueI32*>()> count;
  std::function<std::vector<KeyValueArray*>()> first;
  std::function<std::vector<KeyValueArray*>()> second;
  int64_t time;
  std::vector<int32_t> region;  // 15 words
  size_t emptySearchLines;
};

TEST(LevelRGB, Table) {
  // The inner lambda copies v, since it is called after this one has returned.
  const auto one = [](const std::vector<int32_t>& v) {
    return [v] { return std::vector<KeyValueArray*>{PivotKey(0, v)}; };
  };
  const auto none = [] { return std::vector<KeyValueArray*>{}; };
  // The count is interpolated and truncated like other values: halfway from 3 to 5 is 4, and 4.5
  // between 4 and 5 is also 4. It is then limited to 0 to 5. A count key in frame -1 gives no
  // value, yet the region is still replaced, with a count of 0 and empty arrays.
  const RgbCase cases[] = {
      {"threeWithOneKeyPerList", [] { return Count(3); }, one(kA), one(kB), 0,
       Expected(3, {{11, 12, 13}, {-21, -22, -23}}), 0},
      {"countHalfwayFromThreeToFive",
       [] { return std::vector<KeyValueI32*>{NewKey<KeyValueI32>(0, 3, LINE_STYLE_LINEAR), NewKey<KeyValueI32>(kSecond, 5)}; },
       one(kA), one(kB), kSecond / 2, Expected(4, {{11, 12, 13, 14}, {-21, -22, -23, -24}}), 0},
      {"countHalfwayFromFourToFive",
       [] { return std::vector<KeyValueI32*>{NewKey<KeyValueI32>(0, 4, LINE_STYLE_LINEAR), NewKey<KeyValueI32>(kSecond, 5)}; },
       one(kA), one(kB), kSecond / 2, Expected(4, {{11, 12, 13, 14}, {-21, -22, -23, -24}}), 0},
      {"zero", [] { return Count(0); }, one(kA), one(kB), 0, Expected(0, {{}, {}}), 0},
      {"sevenIsClampedToFive", [] { return Count(7); }, one(kA), one(kB), 0, Expected(5, {kA, kB}), 0},
      {"negativeIsZero", [] { return Count(-2); }, one(kA), one(kB), 0, Expected(0, {{}, {}}), 0},
      {"countWithoutAValue", [] { return std::vector<KeyValueI32*>{NewKey<KeyValueI32>(-kFrame25, 3)}; }, one(kA),
       one(kB), 0, Expected(0, {{}, {}}), 0},
      {"pivotsHalfway", [] { return Count(5); },
       [] {
         // The last pivot goes from 0 to 51, so halfway is 25.5, which must be stored as 25.
         return std::vector<KeyValueArray*>{PivotKey(0, {0, 0, 0, 0, 0}, LINE_STYLE_LINEAR),
                                            PivotKey(kSecond, {10, 20, 30, 40, 51})};
       },
       one(kB), kSecond / 2, Expected(5, {{5, 10, 15, 20, 25}, kB}), 0},
      {"emptyFirstList", [] { return Count(2); }, none, one(kB), 0, Expected(2, {{}, {-21, -22}}), 1},
      {"bothEmpty", [] { return Count(2); }, none, none, 0, Expected(2, {{}, {}}), 2},
  };
  for (const RgbCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto* r = new LevelRGBEffectData{};
    r->nHeader = kHeaderWord;
    r->vPivotCount = c.count();
    r->RGBPivots[0] = c.first();
    r->RGBPivots[1] = c.second();
    auto task = std::make_unique<EffectTask>();
    // Words the handler failed to write would keep this pattern and differ from the expected
    // zeros.
    std::memset(reinterpret_cast<unsigned char*>(task.get()) + kLevelRGB, 0x5A, 60);  // replaced whole
    LogCapture log;
    ASSERT_EQ(RunHandler(0x141, r, task.get(), c.time, 25.0), S_OK);
    EXPECT_EQ(Region(*task, kLevelRGB, 15), c.region);
    // Here each empty pivot list logs one line and leaves its array zero, while the other list is
    // still written.
    EXPECT_EQ(log.Count(kEmptySearch), c.emptySearchLines);
    EXPECT_EQ(task->nFunctionId, 0x141u);
    EXPECT_EQ(task->nHeader, kHeaderWord);
  }
}

TEST(LevelRGB, ACountOutsideZeroToFiveIsLogged) {
  // One value above the range and one below; each is limited without failing the call, but must
  // leave a line.
  for (int32_t n : {7, -2}) {
    auto* r = new LevelRGBEffectData{};
    r->vPivotCount = Count(n);
    auto task = std::make_unique<EffectTask>();
    LogCapture log;
    ASSERT_EQ(RunHandler(0x141, r, task.get(), 0, 25.0), S_OK);
    EXPECT_EQ(log.CountContaining("KEL::LevelRGBEffectHandler::ConfigTaskByTime pivot count"), 1u) << n;
  }
}

// The order of the flags is also the order of the arrays in the region.
struct ChannelCase {
  const char* name;
  int32_t count;
  bool lists[6];  // R first, R second, G first, G second, B first, B second
  std::vector<int32_t> region;  // 35 words
};

TEST(LevelChannel, PairsNeedBothLists) {
  // The thirty values are all different, so one in the wrong place cannot go unnoticed.
  const std::vector<int32_t> r1 = {1, 2, 3, 4, 5}, r2 = {6, 7, 8, 9, 10}, g1 = {11, 12, 13, 14, 15},
                             g2 = {16, 17, 18, 19, 20}, b1 = {21, 22, 23, 24, 25}, b2 = {26, 27, 28, 29, 30};
  const std::vector<int32_t>* values[6] = {&r1, &r2, &g1, &g2, &b1, &b2};
  // A pair with one list missing is left out whole: in the second case g1 has keys, yet both G
  // arrays stay zero.
  const ChannelCase cases[] = {
      {"everyPair", 5, {true, true, true, true, true, true}, Expected(5, {r1, r2, g1, g2, b1, b2})},
      {"gWithoutItsSecondList", 5, {true, true, true, false, true, true}, Expected(5, {r1, r2, {}, {}, b1, b2})},
      {"onlyG", 5, {false, false, true, true, false, false}, Expected(5, {{}, {}, g1, g2, {}, {}})},
      {"threeOfEach", 3, {true, true, true, true, true, true},
       Expected(3, {{1, 2, 3}, {6, 7, 8}, {11, 12, 13}, {16, 17, 18}, {21, 22, 23}, {26, 27, 28}})},
      {"nine", 9, {true, true, true, true, true, true}, Expected(5, {r1, r2, g1, g2, b1, b2})},
  };
  for (const ChannelCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto* r = new LevelChannelEffectData{};
    r->nHeader = kHeaderWord;
    r->vPivotCount = Count(c.count);
    // Runs parallel to values above: index i names the same list in both.
    ArrayList* lists[6] = {&r->RPivots[0], &r->RPivots[1], &r->GPivots[0],
                           &r->GPivots[1], &r->BPivots[0], &r->BPivots[1]};
    for (int i = 0; i < 6; ++i) {
      if (c.lists[i]) *lists[i] = {PivotKey(0, *values[i])};
    }
    auto task = std::make_unique<EffectTask>();
    LogCapture log;
    ASSERT_EQ(RunHandler(0x61, r, task.get(), 0, 25.0), S_OK);
    EXPECT_EQ(Region(*task, kLevel, 35), c.region);
    EXPECT_EQ(log.Count(kEmptySearch), 0u);  // a skipped pair logs nothing
    EXPECT_EQ(task->nFunctionId, 0x61u);
    EXPECT_EQ(task->nHeader, kHeaderWord);
  }
}

// Without count keys the regions stay as they were, filled lists or not.
TEST(Levels, AnEmptyCountLeavesTheRegion) {
  for (uint32_t id : {0x141u, 0x61u}) {
    SCOPED_TRACE(id);
    void* record = nullptr;
    if (id == 0x141) {
      auto* r = new LevelRGBEffectData{};
      r->nHeader = kHeaderWord;
      r->RGBPivots[0] = {PivotKey(0, kA)};
      r->RGBPivots[1] = {PivotKey(0, kB)};
      record = r;
    } else {
      auto* r = new LevelChannelEffectData{};
      r->nHeader = kHeaderWord;
      r->RPivots[0] = {PivotKey(0, kA)};
      r->RPivots[1] = {PivotKey(0, kB)};
      record = r;
    }
    auto task = std::make_unique<EffectTask>();
    // Both regions are marked for both handlers, so a handler that writes into the other's region
    // is caught too. Offset 4 is the first word after the count.
    KelTask::Store<int32_t>(task.get(), kLevel + 4, 77);
    KelTask::Store<int32_t>(task.get(), kLevelRGB + 4, 78);
    auto want = std::make_unique<EffectTask>();
    std::memcpy(static_cast<void*>(want.get()), task.get(), sizeof(EffectTask));
    // These two words are still written when there is no count to evaluate.
    want->nFunctionId = id;
    want->nHeader = kHeaderWord;
    LogCapture log;
    ASSERT_EQ(RunHandler(id, record, task.get(), 0, 25.0), S_OK);
    EXPECT_EQ(FirstDifference(*task, *want), -1) << Hex(FirstDifference(*task, *want));
    EXPECT_TRUE(log.Lines().empty());
  }
  // A fresh block's regions are all zero.
  const auto fresh = std::make_unique<EffectTask>();
  EXPECT_EQ(Region(*fresh, kLevel, 35), std::vector<int32_t>(35, 0));
  EXPECT_EQ(Region(*fresh, kLevelRGB, 15), std::vector<int32_t>(15, 0));
}

}  // namespace
