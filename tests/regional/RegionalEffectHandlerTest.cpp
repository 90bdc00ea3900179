/*
 * Checks the regional effect handlers, which turn per-mask entries with keyed values into blocks
 * at fixed byte offsets of an EffectTask. Most tests follow one path: build entries with new, pass
 * the map to a handler through SetEffectData, evaluate at a time with an optional list of active
 * mask ids, then read raw offsets of the task. Handing over a map also passes ownership, so the
 * handler frees entries and keys in ClearEffectData or its destructor. The remaining tests cover
 * single-record handlers, the dump text, concurrent evaluation, the factory and the handler table.
 * Expected offsets are literals, so a layout change in the handlers shows up as a failure here.
 */
#include "regional/RegionalEffectHandler.h"

#include <gtest/gtest.h>

#include <cstring>
#include <latch>
#include <memory>
#include <thread>
#include <string>
#include <tuple>
#include <vector>

#include "RegionalTestUtil.h"
#include "handlers/HandlerTable.h"

namespace {

using namespace KEL;
using rgn_test::kFps2997;
using rgn_test::kSecond;
using rgn_test::LogCapture;
using rgn_test::NewKey;
using rgn_test::Read;
using rgn_test::Write;

// One key of a value list. lineStyle governs the stretch from this key to the next one, which is
// why the last key of a list can carry 0 in the cases below.
struct Key {
  int64_t time;
  int32_t value;
  int32_t lineStyle;
};

// A host-built entry: every list key allocated with new.
MaskWBEffect* NewWB(uint32_t id, std::vector<Key> temperature = {}, std::vector<Key> tint = {},
                    uint32_t header = 0, uint32_t type = 0) {
  auto* e = new MaskWBEffect{};
  e->nHeader = header;
  e->nMaskId = id;
  e->nMaskType = type;
  // Empty lists are the default and matter to the results: without temperature keys the block gets
  // 5000, and without tint keys the tint word is left as it was.
  for (const Key& k : temperature) e->vTemperature.push_back(NewKey<KeyValueI32>(k.time, k.value, k.lineStyle));
  for (const Key& k : tint) e->vTint.push_back(NewKey<KeyValueI32>(k.time, k.value, k.lineStyle));
  return e;
}

// Gives the map to the handler, which owns it from then on. SetEffectData takes the address of a
// void pointer, and p dies on return, so the handler has to keep the pointer value and not the
// address of p.
template <class H>
void Hand(H& h, typename H::EntryMap* map) {
  void* p = map;
  h.SetEffectData(&p);
}

// White-balance area offsets, typed in: blocks from 0xB8, 32 bytes each.
constexpr uint32_t kWBBase = 0xB8, kWBStride = 32, kWBTypes = 0x678, kWBIds = 0x730, kWBCount = 0x7E8;
// The areas are sized for 46 entries: 46 * 32 = 0x5C0 bytes of blocks lead from 0xB8 to the types
// at 0x678, and 46 * 4 = 0xB8 bytes each of types and ids lead on to 0x730 and 0x7E8. Temperature
// sits 8 bytes into a block, so that of block 3 is at 0xB8 + 96 + 8 = 0x120.
int32_t Temperature(const EffectTask& t, uint32_t block) { return Read<int32_t>(t, kWBBase + block * kWBStride + 8); }
int32_t Tint(const EffectTask& t, uint32_t block) { return Read<int32_t>(t, kWBBase + block * kWBStride + 12); }

// Fixture for the white-balance handler. Each test gets its own handler, and whatever map that
// handler still holds at the end is released by its destructor.
class RgnWBTest : public testing::Test {
 protected:
  // Evaluates one entry into a fresh task at t; returns block 0.
  std::pair<int32_t, int32_t> EvaluateOne(MaskWBEffect* e, int64_t t, double fps = kFps2997) {
    // Releases the entry of an earlier call, so one test can evaluate several entries in turn. The
    // check avoids clearing an empty handler, which would return E_POINTER and log a line.
    if (h.GetEffectData() != nullptr) (void)h.ClearEffectData();
    auto* map = new RgnWBEffectHandler::EntryMap{{1, e}};
    Hand(h, map);
    task = std::make_unique<EffectTask>();
    EffectTaskContext ctx{task.get(), t, fps};
    // EXPECT and not ASSERT, because gtest's fatal assertions need a function returning void.
    // After a failure the values are still read and returned.
    EXPECT_EQ(h.ConfigTaskByTimeFilterNonActivate(&ctx, nullptr), 0);
    return {Temperature(*task, 0), Tint(*task, 0)};
  }
  RgnWBEffectHandler h;
  std::unique_ptr<EffectTask> task;
};

// ---- slot 5 ---------------------------------------------------------------------------

TEST_F(RgnWBTest, BlocksFollowAscendingKeyOrder) {
  // Keys 5, 2, 9, each entry marked by its own temperature.
  auto* map = new RgnWBEffectHandler::EntryMap{
      {5, NewWB(50, {{0, 3000, 0}}, {}, 0x55, 5)},
      {2, NewWB(20, {{0, 4000, 0}}, {}, 0x22, 2)},
      {9, NewWB(90, {{0, 6000, 0}}, {}, 0x99, 9)},
  };
  Hand(h, map);
  EffectTask t;
  EffectTaskContext ctx{&t, 0, kFps2997};
  ASSERT_EQ(h.ConfigTaskByTimeFilterNonActivate(&ctx, nullptr), 0);
  // Blocks come out in map order 2, 5, 9, not in the order the entries were listed. Temperature,
  // id and type are checked together, since the block and the two side arrays must use the same
  // index.
  const std::tuple<int32_t, uint32_t, uint32_t> expected[] = {{4000, 20, 2}, {3000, 50, 5}, {6000, 90, 9}};
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(Temperature(t, i), std::get<0>(expected[i])) << i;
    EXPECT_EQ(Read<uint32_t>(t, kWBIds + 4 * i), std::get<1>(expected[i])) << i;
    EXPECT_EQ(Read<uint32_t>(t, kWBTypes + 4 * i), std::get<2>(expected[i])) << i;
  }
  EXPECT_EQ(Read<uint32_t>(t, kWBCount), 3u);
  EXPECT_EQ(Read<uint32_t>(t, 0), 0x31u);
  EXPECT_EQ(Read<uint32_t>(t, 4), 0x99u);  // header word of the last entry evaluated
  EXPECT_EQ(Temperature(t, 3), 0);          // block 3 as constructed
  // The first word of an unused block is 5000 from construction, so this also shows that the
  // handler leaves blocks past the count alone.
  EXPECT_EQ(Read<uint32_t>(t, kWBBase + 3 * kWBStride), 5000u);
}

TEST_F(RgnWBTest, InactiveEntriesLeaveNoGap) {
  auto* map = new RgnWBEffectHandler::EntryMap{
      {1, NewWB(11, {{0, 3000, 0}}, {}, 1)},
      {2, NewWB(22, {{0, 4000, 0}}, {}, 2)},
      {3, NewWB(33, {{0, 6000, 0}}, {}, 3)},
  };
  Hand(h, map);
  EffectTask t;
  EffectTaskContext ctx{&t, 0, kFps2997};
  // The list holds mask ids, not map keys: 33 selects the entry under key 3. Its values must land
  // in block 0, because the block index advances for written entries and not for skipped ones.
  const std::vector<uint32_t> active = {33};
  ASSERT_EQ(h.ConfigTaskByTimeFilterNonActivate(&ctx, &active), 0);
  EXPECT_EQ(Read<uint32_t>(t, kWBCount), 1u);
  EXPECT_EQ(Temperature(t, 0), 6000);
  EXPECT_EQ(Read<uint32_t>(t, kWBIds), 33u);
  // Word 1 is the header of entry 3, the sole one evaluated.
  EXPECT_EQ(Read<uint32_t>(t, 4), 3u);
}

TEST_F(RgnWBTest, NullListMeansAllEmptyListMeansNone) {
  // Both entries lack keys, yet they count as active and take a block each. The count depends on
  // the mask filter, not on whether there is something to interpolate.
  auto* map = new RgnWBEffectHandler::EntryMap{{1, NewWB(7)}, {2, NewWB(8)}};
  Hand(h, map);
  EffectTask all;
  EffectTaskContext ctx{&all, 0, kFps2997};
  EXPECT_EQ(h.ConfigTaskByTime(&ctx), 0);  // slot 1: no filter
  EXPECT_EQ(Read<uint32_t>(all, kWBCount), 2u);

  // Count and word 0 are written also when nothing is active.
  EffectTask none;
  // A stale 99 is planted so that a count of 0 afterwards proves a write and not just the
  // constructed state.
  Write<uint32_t>(none, kWBCount, 99);
  ctx.task = &none;
  const std::vector<uint32_t> empty;
  // Returning 1 means that no entry was active. It differs from the error codes, and the count and
  // function id are still stored.
  EXPECT_EQ(h.ConfigTaskByTimeFilterNonActivate(&ctx, &empty), 1);
  EXPECT_EQ(Read<uint32_t>(none, kWBCount), 0u);
  EXPECT_EQ(Read<uint32_t>(none, 0), 0x31u);
  EXPECT_EQ(Read<uint32_t>(none, 4), 15u);  // no entry evaluated: word 1 as constructed
}

TEST_F(RgnWBTest, EmptyMapWritesCountAndIdAndGivesOne) {
  Hand(h, new RgnWBEffectHandler::EntryMap);
  EffectTask t;
  // The planted 5 must be overwritten with 0, so an empty map cannot leave an old count behind in
  // a reused task.
  Write<uint32_t>(t, kWBCount, 5);
  EffectTaskContext ctx{&t, 0, kFps2997};
  EXPECT_EQ(h.ConfigTaskByTimeFilterNonActivate(&ctx, nullptr), 1);
  EXPECT_EQ(Read<uint32_t>(t, kWBCount), 0u);
  EXPECT_EQ(Read<uint32_t>(t, 0), 0x31u);
}

TEST_F(RgnWBTest, FortySixEntriesPassFortySevenFail) {
  auto* map = new RgnWBEffectHandler::EntryMap;
  // Keys 0 to 45 fill all 46 blocks. The last id, 100 + 45 = 145, is read from slot 45, directly
  // in front of the count word.
  for (uint32_t k = 0; k < 46; ++k) (*map)[k] = NewWB(100 + k);
  Hand(h, map);
  EffectTask t;
  EffectTaskContext ctx{&t, 0, kFps2997};
  ASSERT_EQ(h.ConfigTaskByTimeFilterNonActivate(&ctx, nullptr), 0);
  EXPECT_EQ(Read<uint32_t>(t, kWBCount), 46u);
  EXPECT_EQ(Read<uint32_t>(t, kWBIds + 4 * 45), 145u);

  (*map)[46] = NewWB(146);
  const EffectTask fresh;
  EffectTask u;
  ctx.task = &u;
  LogCapture log;
  // Just one of the 47 entries is active, but the call fails all the same: the limit applies to
  // the size of the map, before any filtering.
  const std::vector<uint32_t> active = {146};
  EXPECT_EQ(h.ConfigTaskByTimeFilterNonActivate(&ctx, &active), E_FAIL);
  EXPECT_EQ(log.Count("RgnWBEffectHandler::ConfigTaskByTime(), Error. m_meffect.size is out of range(47)"), 1u);
  // Comparing the whole task shows that the size check comes ahead of every write, including word
  // 0 and the count.
  EXPECT_EQ(std::memcmp(&u, &fresh, sizeof u), 0);  // the task is not touched
}

TEST_F(RgnWBTest, NullEntryNodesAreSkippedButCounted) {
  auto* map = new RgnWBEffectHandler::EntryMap;
  for (uint32_t k = 0; k < 45; ++k) (*map)[k] = NewWB(k);
  (*map)[99] = nullptr;
  // 45 entries and one null node make a map of 46, which passes the size limit. The null node gets
  // no block, so the stored count is 45.
  Hand(h, map);
  EffectTask t;
  EffectTaskContext ctx{&t, 0, kFps2997};
  ASSERT_EQ(h.ConfigTaskByTimeFilterNonActivate(&ctx, nullptr), 0);
  EXPECT_EQ(Read<uint32_t>(t, kWBCount), 45u);
  (*map)[100] = NewWB(100);  // 46 entries plus the null node
  // The handler still points at this same map, so the node added after the handover counts: 47
  // nodes, of which 46 are real entries, exceed the limit.
  EXPECT_EQ(h.ConfigTaskByTimeFilterNonActivate(&ctx, nullptr), E_FAIL);
}

TEST_F(RgnWBTest, NoDataAndNullArguments) {
  LogCapture log;
  EffectTask t;
  const EffectTask fresh;
  EffectTaskContext ctx{&t, 0, kFps2997};
  EXPECT_EQ(h.ConfigTaskByTimeFilterNonActivate(&ctx, nullptr), E_POINTER);
  // The unfiltered call logs the name of the filtered function too, hence two equal lines below. A
  // missing map leaves the task untouched.
  EXPECT_EQ(h.ConfigTaskByTime(&ctx), E_POINTER);
  EXPECT_EQ(log.Count("KEL::RgnWBEffectHandler::ConfigTaskByTimeFilterNonActivate Null Pointer : m_meffect"), 2u);
  EXPECT_EQ(std::memcmp(&t, &fresh, sizeof t), 0);

  // From here on data is present, so the errors that follow come from the context and its task.
  // Each has its own log line.
  Hand(h, new RgnWBEffectHandler::EntryMap{{1, NewWB(1)}});
  EXPECT_EQ(h.ConfigTaskByTimeFilterNonActivate(nullptr, nullptr), E_POINTER);
  EffectTaskContext noTask{nullptr, 0, kFps2997};
  EXPECT_EQ(h.ConfigTaskByTimeFilterNonActivate(&noTask, nullptr), E_POINTER);
  EXPECT_EQ(log.Count("KEL::RgnWBEffectHandler::ConfigTaskByTimeFilterNonActivate Null Pointer : ctx"), 1u);
  EXPECT_EQ(log.Count("KEL::RgnWBEffectHandler::ConfigTaskByTimeFilterNonActivate Null Pointer : ctx->task"), 1u);

  log.Clear();
  // The single-entry function takes the entry and a raw pointer to the target block, here block 0,
  // instead of looking them up through the map and the task.
  EXPECT_EQ(h.ConfigTaskByTime_OneMask(&ctx, nullptr, reinterpret_cast<uint8_t*>(&t) + kWBBase), E_POINTER);
  EXPECT_EQ(log.Count("KEL::RgnWBEffectHandler::ConfigTaskByTime_OneMask Null Pointer : ef"), 1u);
}

// ---- white-balance evaluation -----------------------------------------------------------

TEST_F(RgnWBTest, LinearTemperatureRunsOnTheSliderScale) {
  // Sliders -45 and 11, halfway -17: 3985 K, not the kelvin midpoint 4500 K.
  const auto [temp, tint] =
      EvaluateOne(NewWB(1, {{0, 3000, LINE_STYLE_LINEAR}, {kSecond, 6000, 0}}, {{0, 12, 0}}), kSecond / 2);
  EXPECT_EQ(temp, 3985);
  // A lone key gives its value at any time: the tint key at 0 still yields 12 half a second later.
  EXPECT_EQ(tint, 12);
}

// One row of the temperature table. The name becomes the test's suffix, so it has to be unique and
// made of letters, digits or underscores, as gtest requires.
struct TemperatureCase {
  const char* name;
  std::vector<Key> keys;
  int64_t time;
  int32_t expected;
};

// Joins the fixture's EvaluateOne with gtest's parameter access, so every table row runs as a
// separate test with a new handler.
class RgnWBTemperature : public RgnWBTest, public testing::WithParamInterface<TemperatureCase> {};

TEST_P(RgnWBTemperature, Evaluates) {
  const TemperatureCase& c = GetParam();
  EXPECT_EQ(EvaluateOne(NewWB(1, c.keys), c.time).first, c.expected);
}

// At 29.97 frames per second one frame lasts 333667 time units, so that time is frame 1 and
// -333667 is frame -1. Outside the keys the nearest one applies: 6000 before a first key at one
// second, 6500 after the last. Two equal keys must give back exactly 4000, although linear
// temperature otherwise runs through the slider scale.
INSTANTIATE_TEST_SUITE_P(
    RgnWB, RgnWBTemperature,
    testing::Values(
        // lineStyle 1: the next key's value from the frame after the first key on.
        TemperatureCase{"NextAtOwnFrame", {{0, 3000, LINE_STYLE_NEXT}, {kSecond, 6000, 0}}, 0, 3000},
        TemperatureCase{"NextFromFollowingFrame", {{0, 3000, LINE_STYLE_NEXT}, {kSecond, 6000, 0}}, 333667, 6000},
        TemperatureCase{"HoldStyle", {{0, 3000, 0}, {kSecond, 6000, 0}}, kSecond / 2, 3000},
        TemperatureCase{"BeforeFirstKey", {{kSecond, 6000, LINE_STYLE_LINEAR}}, 0, 6000},
        TemperatureCase{"AfterLastKey", {{0, 3000, LINE_STYLE_LINEAR}, {kSecond, 6500, 0}}, 5 * kSecond, 6500},
        TemperatureCase{"EqualValues", {{0, 4000, LINE_STYLE_LINEAR}, {kSecond, 4000, 0}}, kSecond / 3, 4000},
        TemperatureCase{"ExactKeyFrameWins", {{0, 3000, LINE_STYLE_LINEAR}, {kSecond, 6000, 0}}, kSecond + 1000, 6000},
        // A key in frame -1 is skipped; with nothing else the default stays.
        TemperatureCase{"NoUsableKey", {{-333667, 3000, LINE_STYLE_LINEAR}}, kSecond, 5000}),
    [](const testing::TestParamInfo<TemperatureCase>& i) { return std::string(i.param.name); });

TEST_F(RgnWBTest, EmptyListsAndTheirLogLines) {
  LogCapture log;
  auto* e = NewWB(1);
  auto* map = new RgnWBEffectHandler::EntryMap{{1, e}};
  Hand(h, map);
  EffectTask t;
  // Both words are preset to tell two behaviours apart: temperature is replaced by its starting
  // value 5000, while tint keeps the 77.
  Write<int32_t>(t, kWBBase + 8, 1234);
  Write<int32_t>(t, kWBBase + 12, 77);
  EffectTaskContext ctx{&t, 0, kFps2997};
  ASSERT_EQ(h.ConfigTaskByTimeFilterNonActivate(&ctx, nullptr), 0);
  EXPECT_EQ(Temperature(t, 0), 5000);  // the starting value
  EXPECT_EQ(Tint(t, 0), 77);           // untouched
  // The comparison covers the whole log, so two empty lists may produce this one line and no more.
  EXPECT_EQ(log.Lines(), std::vector<std::string>{"FindPreviousAndNextKeyValue vec.size()==0"});

  log.Clear();
  // Changing the entry after the handover works because the handler holds this very object and
  // reads its lists again at each evaluation. A list whose only key is unusable is reported with a
  // different message from an empty one.
  e->vTemperature.push_back(NewKey<KeyValueI32>(-333667, 3000, 0));
  ASSERT_EQ(h.ConfigTaskByTimeFilterNonActivate(&ctx, nullptr), 0);
  EXPECT_EQ(log.Count("MaskWBEffect::ConfigTaskByTime(), Error. vector.size()==0"), 1u);
}

TEST_F(RgnWBTest, TintInterpolatesAndTruncates) {
  // 0 -> 10 over one second: a third of the way is 3.33, stored as 3.
  EXPECT_EQ(EvaluateOne(NewWB(1, {}, {{0, 0, LINE_STYLE_LINEAR}, {kSecond, 10, 0}}), kSecond / 3).second, 3);
  // The negative case fixes the direction: -3.33 becomes -3, where rounding down would give -4.
  EXPECT_EQ(EvaluateOne(NewWB(1, {}, {{0, 0, LINE_STYLE_LINEAR}, {kSecond, -10, 0}}), kSecond / 3).second, -3);
}

// ---- every map class: its area, typed in -----------------------------------------------

struct AreaRow {
  uint32_t functionId;
  uint32_t base, stride;
  uint32_t types, ids;        // 0: carried inside the block
  uint32_t blockType, blockId;
  uint32_t count;
};

// Evaluates three entries of one map class with two of them active and checks every word the
// handler must place, then looks for stray writes. It returns void so that ASSERT_EQ can leave it
// early; a failure there ends this row but not the rows after it.
template <class H>
void CheckArea(const AreaRow& row) {
  using Entry = typename H::EntryType;
  // Type and header are derived from the id and key, so a swapped or misplaced word shows: id 60
  // goes with type 6 and header 0x6.
  auto make = [](uint32_t id, uint32_t header) {
    auto* e = new Entry{};
    e->nMaskId = id;
    e->nMaskType = id / 10;
    e->nHeader = header;
    return e;
  };
  H h;
  auto* map = new typename H::EntryMap{{9, make(90, 0x9)}, {4, make(40, 0x4)}, {6, make(60, 0x6)}};
  void* p = map;
  h.SetEffectData(&p);
  EffectTask t;
  const EffectTask fresh;
  EffectTaskContext ctx{&t, 0, kFps2997};
  // The list names 90 before 60, but its order has no effect. Map order decides, so key 6 (id 60)
  // takes block 0 and key 9 (id 90) block 1, and word 1 ends as 0x9.
  const std::vector<uint32_t> active = {90, 60};
  ASSERT_EQ(h.ConfigTaskByTimeFilterNonActivate(&ctx, &active), 0) << std::hex << row.functionId;
  EXPECT_EQ(Read<uint32_t>(t, 0), row.functionId);
  EXPECT_EQ(Read<uint32_t>(t, 4), 0x9u);
  EXPECT_EQ(Read<uint32_t>(t, row.count), 2u);
  const uint32_t ids[2] = {60, 90};
  for (uint32_t i = 0; i < 2; ++i) {
    // Classes with side arrays keep ids and types after the blocks. For a row with types 0 both
    // words are looked up inside each block at blockId and blockType.
    if (row.types != 0) {
      EXPECT_EQ(Read<uint32_t>(t, row.ids + 4 * i), ids[i]) << std::hex << row.functionId;
      EXPECT_EQ(Read<uint32_t>(t, row.types + 4 * i), ids[i] / 10) << std::hex << row.functionId;
    } else {
      const uint32_t block = row.base + i * row.stride;
      EXPECT_EQ(Read<uint32_t>(t, block + row.blockId), ids[i]) << std::hex << row.functionId;
      EXPECT_EQ(Read<uint32_t>(t, block + row.blockType), ids[i] / 10) << std::hex << row.functionId;
    }
  }
  // Nothing outside words 0 and 1 and the area changed.
  const auto* a = reinterpret_cast<const unsigned char*>(&t);
  const auto* b = reinterpret_cast<const unsigned char*>(&fresh);
  for (uint32_t off = 8; off < sizeof(EffectTask); ++off) {
    // The area runs from the first block through the 4 bytes of the count word and is exempt. The
    // first differing byte elsewhere is reported and ends the scan, which keeps a bad offset from
    // flooding the output.
    if (off >= row.base && off < row.count + 4) continue;
    if (a[off] != b[off]) {
      ADD_FAILURE() << std::hex << "function 0x" << row.functionId << " wrote byte 0x" << off;
      break;
    }
  }
}

// Each row can be checked by hand, since the blocks always leave room for 46 entries. For stride
// 20, 46 * 20 = 0x398, and 0x11604 + 0x398 = 0x1199C, the start of the types. In the two rows with
// zeros the count follows the blocks directly: 0xEA18 + 46 * 40 = 0xF148.
TEST(RegionalMaskAreas, EveryMapClassWritesItsOwnArea) {
  CheckArea<RgnWBEffectHandler>({0x31, 0xB8, 32, 0x678, 0x730, 0, 0, 0x7E8});
  CheckArea<RgnToneEffectHandler>({0x51, 0x1180, 32, 0x1740, 0x17F8, 0, 0, 0x18B0});
  CheckArea<RgnClarityEffectHandler>({0xF1, 0x11604, 20, 0x1199C, 0x11A54, 0, 0, 0x11B0C});
  CheckArea<RgnSaturationEffectHandler>({0x111, 0x11B4C, 20, 0x11EE4, 0x11F9C, 0, 0, 0x12054});
  CheckArea<RgnHSLEffectHandler>({0x1E1, 0x120DC, 116, 0x135B4, 0x1366C, 0, 0, 0x13724});
  CheckArea<RgnCREffectHandler>({0x231, 0x17674, 56, 0x18084, 0x1813C, 0, 0, 0x181F4});
  CheckArea<RgnTintEffectHandler>({0x2A1, 0xEA18, 40, 0, 0, 16, 20, 0xF148});
  CheckArea<RgnBlurEffectHandler>({0x2B1, 0xFED0, 32, 0, 0, 8, 12, 0x10490});
  CheckArea<RgnToneCurveChannelEffectHandler>({0x351, 0x18C8, 696, 0x95D8, 0x9690, 0, 0, 0x9748});
  CheckArea<RgnToneCurveEffectHandler>({0x361, 0x9760, 232, 0xC110, 0xC1C8, 0, 0, 0xC280});
  CheckArea<RgnLevelChannelEffectHandler>({0x371, 0xC298, 140, 0xDBC0, 0xDC78, 0, 0, 0xDD30});
  CheckArea<RgnLevelRGBEffectHandler>({0x381, 0xDD44, 60, 0xE80C, 0xE8C4, 0, 0, 0xE97C});
  CheckArea<RgnHDREffectHandler>({0x100391, 0x880, 40, 0xFB0, 0x1068, 0, 0, 0x1120});
}

// ---- lifecycle -----------------------------------------------------------------------------

TEST(RegionalLifecycle, ClearTwiceAndDestroyEmpty) {
  // The capture is declared outside the inner block so that it outlives the handler and also
  // records what its destructor logs.
  LogCapture log;
  {
    RgnWBEffectHandler h;
    Hand(h, new RgnWBEffectHandler::EntryMap{{1, NewWB(1, {{0, 3000, 0}}, {{0, 1, 0}})}});
    EXPECT_EQ(h.ClearEffectData(), S_OK);
    EXPECT_EQ(h.GetEffectData(), nullptr);
    // Clearing resets the held pointer, so a second call finds nothing and reports E_POINTER
    // instead of freeing again.
    EXPECT_EQ(h.ClearEffectData(), E_POINTER);
    EXPECT_EQ(log.Count("KEL::RgnWBEffectHandler::ClearEffectData Null Pointer : m_meffect"), 1u);
  }
  // The destruction of a handler holding nothing logs the line once more.
  EXPECT_EQ(log.Count("KEL::RgnWBEffectHandler::ClearEffectData Null Pointer : m_meffect"), 2u);

  log.Clear();
  { RgnGBSMEffectHandler g; }
  { RgnShowMaskEffectHandler s; }
  // The two single-record handlers name m_data in this line, where the map handler above names
  // m_meffect.
  EXPECT_EQ(log.Count("KEL::RgnGBSMEffectHandler::ClearEffectData Null Pointer : m_data"), 1u);
  EXPECT_EQ(log.Count("KEL::RgnShowMaskEffectHandler::ClearEffectData Null Pointer : m_data"), 1u);
}

TEST(RegionalLifecycle, NullDataPointerIsIgnored) {
  RgnWBEffectHandler h;
  auto* map = new RgnWBEffectHandler::EntryMap{{1, NewWB(1)}};
  Hand(h, map);
  h.SetEffectData(nullptr);
  // The earlier map stays in place and stays owned by the handler, which frees it at the end of
  // the test.
  EXPECT_EQ(h.GetEffectData(), map);
}

// Shared pointers (a key in two lists, an entry under two keys) are freed once:
// under the address sanitizer a second free would abort the test.
TEST(RegionalLifecycle, SharedKeysAndEntriesAreFreedOnce) {
  RgnWBEffectHandler h;
  auto* shared = NewKey<KeyValueI32>(0, 3000, 0);
  auto* a = NewWB(1);
  // The same key appears twice in one list, once in the other list and once more in a second
  // entry. Duplicates therefore have to be recognised across the whole map; checking within a
  // single list would not be enough.
  a->vTemperature = {shared, shared};
  a->vTint = {shared};
  auto* b = NewWB(2);
  b->vTemperature = {shared};
  // Entry a is stored under keys 1 and 3, so entries need the same care as keys. The null node
  // checks that clearing copes with it.
  Hand(h, new RgnWBEffectHandler::EntryMap{{1, a}, {2, b}, {3, a}, {4, nullptr}});
  EXPECT_EQ(h.ClearEffectData(), S_OK);
}

TEST(RegionalLifecycle, ArrayKeysAndColourKeysAreReleased) {
  // Leak-checked under asan: every value array goes with its key.
  RgnLevelChannelEffectHandler levels;
  auto* lv = new MaskLevelChannelEffect{};
  lv->vPivotCount.push_back(NewKey<KeyValueI32>(0, 5, 0));
  int32_t* sharedPivots = new int32_t[5]{1, 2, 3, 4, 5};
  lv->RPivots[0].push_back(NewKey<KeyValueArray>(0, sharedPivots, 0));
  // Two separate keys point at one array, so tracking freed keys alone would still release the
  // array twice. The arrays come from new[] and belong to the keys once handed over.
  lv->RPivots[1].push_back(NewKey<KeyValueArray>(0, sharedPivots, 0));  // the same array twice
  lv->BPivots[1].push_back(NewKey<KeyValueArray>(0, new int32_t[5](), 0));
  Hand(levels, new RgnLevelChannelEffectHandler::EntryMap{{1, lv}});
  EXPECT_EQ(levels.ClearEffectData(), S_OK);

  RgnCREffectHandler cr;
  auto* e = new MaskCREffect{};
  e->vColorreplacement.push_back(NewKey<ColorReplacementKey>(0, new float[3]{1, 2, 3}, 0));
  e->vReplaceParam3.push_back(NewKey<KeyValueF32>(0, 90.0f, 0));
  Hand(cr, new RgnCREffectHandler::EntryMap{{1, e}});
  // The destructor releases what is still held.
}

TEST(RegionalLifecycle, ClearOneMaskEmptiesTheListsAndKeepsTheEntry) {
  LogCapture log;
  RgnToneCurveEffectHandler h;
  auto* e = new MaskToneCurveEffect{};
  e->vCurve.push_back(NewKey<KeyValueArray>(0, new int32_t[65536](), LINE_STYLE_LINEAR));
  e->vCurve.push_back(NewKey<KeyValueArray>(kSecond, new int32_t[65536](), 0));
  // The entry never went through SetEffectData. This call frees the keys with their arrays and
  // empties the list, but the entry itself stays with the caller, hence the delete below.
  EXPECT_EQ(h.ClearEffectData_OneMask(e), S_OK);
  EXPECT_TRUE(e->vCurve.empty());
  delete e;
  EXPECT_EQ(h.ClearEffectData_OneMask(nullptr), E_POINTER);
  EXPECT_EQ(log.Count("KEL::RgnToneCurveEffectHandler::ClearEffectData_OneMask Null Pointer : ef"), 1u);
}

// ---- single records and colour splash -------------------------------------------------------

TEST(RegionalRecords, ShowMaskForItsMaskOnly) {
  RgnShowMaskEffectHandler h;
  // The first value is the header that ends up in word 1 and the second is the mask id tested
  // against the list. Everything after the header is copied as seven consecutive words from
  // 0x174D0.
  auto* r = new ShowMaskColor{0x11, 3, 5, {10, 20, 30}, 0xAA, 0xBB};
  void* p = r;
  h.SetEffectData(&p);
  EffectTask t;
  const EffectTask fresh;
  EffectTaskContext ctx{&t, 0, kFps2997};
  const std::vector<uint32_t> other = {4};
  // With its mask inactive this handler returns 1 and writes nothing at all, not even word 0. The
  // white-balance handler differs: it stores its id and a zero count in that case.
  EXPECT_EQ(h.ConfigTaskByTimeFilterNonActivate(&ctx, &other), 1);
  EXPECT_EQ(std::memcmp(&t, &fresh, sizeof t), 0);
  EXPECT_EQ(h.ConfigTaskByTimeFilterNonActivate(&ctx, nullptr), 0);
  const uint32_t words[7] = {3, 5, 10, 20, 30, 0xAA, 0xBB};
  for (uint32_t i = 0; i < 7; ++i) EXPECT_EQ(Read<uint32_t>(t, 0x174D0 + 4 * i), words[i]) << i;
  EXPECT_EQ(Read<uint32_t>(t, 0), 0x131u);
  EXPECT_EQ(Read<uint32_t>(t, 4), 0x11u);
}

TEST(RegionalRecords, FillColourWritesItsIdEvenWhenInactive) {
  RgnGBSMEffectHandler h;
  auto* r = new MaskGBSMEffect{0x21, 7, 2, {100, 150, 200}, 255, 3};
  void* p = r;
  h.SetEffectData(&p);
  // Offsets of the block, the type, the id and the count for this record. As it is a single
  // record, it always uses slot 0.
  constexpr uint32_t kBase = 0x1833C, kTypes = 0x189B4, kIds = 0x18A6C, kCount = 0x18B24;

  EffectTask inactive;
  EffectTaskContext ctx{&inactive, 0, kFps2997};
  const std::vector<uint32_t> other = {8};
  // For an inactive mask the result is E_FAIL, yet count, id and type are already stored. The
  // block values are the part that depends on the filter, so they keep their constructed state.
  EXPECT_EQ(h.ConfigTaskByTimeFilterNonActivate(&ctx, &other), E_FAIL);
  EXPECT_EQ(Read<uint32_t>(inactive, kCount), 1u);
  EXPECT_EQ(Read<uint32_t>(inactive, kIds), 7u);
  EXPECT_EQ(Read<uint32_t>(inactive, kTypes), 2u);
  EXPECT_EQ(Read<int32_t>(inactive, kBase), 0);          // block 0 not written
  EXPECT_EQ(Read<int32_t>(inactive, kBase + 12), 65535);  // as constructed

  EffectTask active;
  ctx.task = &active;
  const std::vector<uint32_t> seven = {7};
  EXPECT_EQ(h.ConfigTaskByTimeFilterNonActivate(&ctx, &seven), S_OK);
  const int32_t block[5] = {100, 150, 200, 255, 3};
  for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(Read<int32_t>(active, kBase + 4 * i), block[i]) << i;
  EXPECT_EQ(Read<uint32_t>(active, 0), 0x3C1u);
  EXPECT_EQ(Read<uint32_t>(active, 4), 0x21u);
  EffectTask all;
  ctx.task = &all;
  // The unfiltered call has no id list, so the record counts as active.
  EXPECT_EQ(h.ConfigTaskByTime(&ctx), S_OK);
}

// Builds a key whose payload is zero except for the two parts the test needs: the mask id at byte
// 32 and a marker in byte 0 that tells the payloads apart once copied. memcpy stores the id
// without regard to the payload's declared members.
ColorSplashKey* NewSplash(int64_t time, uint32_t maskId, uint8_t marker) {
  ColorSplashPayload payload{};
  std::memcpy(reinterpret_cast<unsigned char*>(&payload) + 32, &maskId, 4);
  reinterpret_cast<unsigned char*>(&payload)[0] = marker;
  return NewKey<ColorSplashKey>(time, payload, 0);
}

TEST(RegionalRecords, ColourSplashTakesTheFirstEntryWithAnActiveCarriedId) {
  RgnCSEffectHandler h;
  auto* a = new MaskCSEffect{};
  a->nMaskId = 1000;  // not consulted
  a->vColorsplash = {NewSplash(0, 7, 0xA1)};
  auto* b = new MaskCSEffect{};
  // The three keys lie 10 units apart, all well inside one frame at 29.97 frames per second.
  // Telling them apart therefore requires comparing raw times and not frame numbers.
  b->vColorsplash = {NewSplash(0, 9, 0xB1), NewSplash(10, 9, 0xB2), NewSplash(20, 9, 0xB3)};
  auto* map = new RgnCSEffectHandler::EntryMap{{1, a}, {2, b}};
  void* p = map;
  h.SetEffectData(&p);
  // The payload is copied to 0x15DA0, so its first byte, the marker, names the key that was
  // chosen.
  auto marker = [](const EffectTask& t) { return reinterpret_cast<const unsigned char*>(&t)[0x15DA0]; };

  struct Case {
    std::vector<uint32_t> active;
    bool useList;
    int64_t time;
    uint8_t marker;
  };
  // The latest key not after the time wins: 15 picks the key at 10 and 25 the key at 20, while -5
  // falls back to the first key. When ids 7 and 9 are both active, or no list is used, the entry
  // under the lower map key supplies the payload.
  const Case cases[] = {{{9}, true, 15, 0xB2}, {{9}, true, 25, 0xB3}, {{9}, true, -5, 0xB1},
                        {{7, 9}, true, 0, 0xA1}, {{}, false, 0, 0xA1}};
  for (const Case& c : cases) {
    EffectTask t;
    EffectTaskContext ctx{&t, c.time, kFps2997};
    EXPECT_EQ(h.ConfigTaskByTimeFilterNonActivate(&ctx, c.useList ? &c.active : nullptr), 0);
    EXPECT_EQ(marker(t), c.marker) << c.time;
    EXPECT_EQ(Read<uint32_t>(t, 0), 0x2D1u);
  }
  EffectTask fresh;
  EffectTaskContext ctx{&fresh, 0, kFps2997};
  const std::vector<uint32_t> none = {5};
  EXPECT_EQ(h.ConfigTaskByTimeFilterNonActivate(&ctx, &none), E_FAIL);
  Write<uint32_t>(fresh, 0, 0x2D1);  // configured by an earlier call
  // Nothing matches in either call; the difference is word 0. If the task already carries this
  // function id, the outcome is 0 instead of E_FAIL.
  EXPECT_EQ(h.ConfigTaskByTimeFilterNonActivate(&ctx, &none), 0);
}

// ---- factory ----------------------------------------------------------------------------------

TEST(RegionalFactory, CreatesTheSixteenClasses) {
  const uint32_t ids[] = {0x31,  0x51,  0xF1,  0x111, 0x131, 0x1E1, 0x231, 0x2D1,
                          0x2A1, 0x2B1, 0x351, 0x361, 0x371, 0x381, 0x3C1, 0x100391};
  // Each id must yield a handler that reports the same id and starts without data.
  for (uint32_t id : ids) {
    auto h = CreateRegionalEffectHandler(id);
    ASSERT_NE(h, nullptr) << std::hex << id;
    EXPECT_EQ(h->GetFunctionId(), id);
    EXPECT_EQ(h->GetEffectData(), nullptr);
    EXPECT_NE(dynamic_cast<RegionalEffectHandler*>(h.get()), nullptr);
  }
  EXPECT_NE(dynamic_cast<RgnWBEffectHandler*>(CreateRegionalEffectHandler(0x31).get()), nullptr);
  EXPECT_NE(dynamic_cast<RgnHDREffectHandler*>(CreateRegionalEffectHandler(0x100391).get()), nullptr);
  // Ids outside the regional set give a null pointer, so callers of the factory have to check the
  // result.
  EXPECT_EQ(CreateRegionalEffectHandler(0x21), nullptr);
  EXPECT_EQ(CreateRegionalEffectHandler(0x13), nullptr);
}

}  // namespace

namespace {

using namespace KEL;

TEST(RegionalDump, WhiteBalanceEntriesInKeyOrder) {
  RgnWBEffectHandler h;
  auto* seven = new MaskWBEffect{};
  seven->nMaskId = 7;
  seven->nMaskType = 2;
  seven->vTemperature.push_back(rgn_test::NewKey<KeyValueI32>(100, 3000, 2));
  seven->vTint.push_back(rgn_test::NewKey<KeyValueI32>(200, -5, 1));
  auto* three = new MaskWBEffect{};
  three->nMaskId = 3;
  three->nMaskType = 1;
  // Listed as 7, 3, 9 but dumped as 3, 7, 9, because the map is ordered by key. The null entry
  // covers the branch that prints a heading and nothing more.
  auto* map = new RgnWBEffectHandler::EntryMap{{7, seven}, {3, three}, {9, nullptr}};
  void* p = map;
  h.SetEffectData(&p);
  {
    rgn_test::LogCapture log;
    // Nothing in this test turns the flag on again, so the second half relies on LogCapture for
    // that.
    g_bDumpMsg = false;
    h.Dump();
    EXPECT_TRUE(log.Lines().empty());  // logging off: nothing
  }
  rgn_test::LogCapture log;
  h.Dump();
  const std::vector<std::string> expected = {
      "###m_meffect###", "###nMaskId###", "nMaskId=3", "###nMaskType###", "nMaskType=1", "###vTemperature###",
      "###vTint###",
      "###m_meffect###", "###nMaskId###", "nMaskId=7", "###nMaskType###", "nMaskType=2", "###vTemperature###",
      "key=100, value=3000, lineStyle=2", "###vTint###", "key=200, value=-5, lineStyle",
      "###m_meffect###",  // the null entry prints its heading alone
  };
  // The full list is compared, so order, headings and the absence of extra lines all count. Entry
  // 3 has no keys and shows its list headings with nothing below them.
  EXPECT_EQ(log.Lines(), expected);
}

// Several threads evaluate one handler at once, each into its own task, as
// they do under the shared clip lock.
TEST(RegionalEvaluationMT, OneHandlerManyThreads) {
  // Shared by all threads and not changed once they run; evaluation only reads it. Each thread
  // writes to its own task and its own element of results, so no lock is needed here.
  RgnWBEffectHandler h;
  auto* map = new RgnWBEffectHandler::EntryMap;
  for (uint32_t k = 0; k < 10; ++k) {
    auto* e = new MaskWBEffect{};
    e->nMaskId = k;
    e->vTemperature = {rgn_test::NewKey<KeyValueI32>(0, 3000, LINE_STYLE_LINEAR),
                       rgn_test::NewKey<KeyValueI32>(rgn_test::kSecond, 6000, 0)};
    (*map)[k] = e;
  }
  void* p = map;
  h.SetEffectData(&p);
  constexpr int kThreads = 8;
  std::latch start(kThreads);
  std::vector<int32_t> results(kThreads, 0);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      auto task = std::make_unique<EffectTask>();
      EffectTaskContext ctx{task.get(), rgn_test::kSecond / 2, rgn_test::kFps2997};
      // Holds every thread until all eight have built their tasks, so that the evaluations overlap
      // instead of running one after another.
      start.arrive_and_wait();
      for (int r = 0; r < 20; ++r) (void)h.ConfigTaskByTimeFilterNonActivate(&ctx, nullptr);
      // Temperature of block 9, the last of the ten: 0xB8 + 288 + 8 = 0x1E0. A thread that mixed
      // up its block index would most likely miss this one.
      results[i] = rgn_test::Read<int32_t>(*task, 0xB8 + 9 * 32 + 8);
    });
  }
  // The joins come before results is read and before the handler is destroyed, since the threads
  // use both by reference.
  for (auto& t : threads) t.join();
  // 3985 is the same halfway value that the single-threaded linear test expects for keys 3000 and
  // 6000.
  for (int32_t r : results) EXPECT_EQ(r, 3985);
}

}  // namespace


namespace {

// Builds the complete table with the regional factory plugged in. Of the 52 handlers exactly 16
// must be regional, matching the ids of the factory test, so an id the table failed to request
// from the factory would lower the count.
TEST(RegionalFactory, FillsTheHandlerTable) {
  KEL::EffectHandlerTable table(&KEL::CreateRegionalEffectHandler);
  EXPECT_EQ(table.Size(), 52u);
  size_t regional = 0;
  table.ForEach([&](KEL::EffectHandlerBase& h) {
    // The type of the object and the predicate on its id are compared, so the class list and
    // IsRegionalEffectFunction cannot drift apart for these handlers.
    if (dynamic_cast<KEL::RegionalEffectHandler*>(&h) != nullptr) {
      ++regional;
      EXPECT_TRUE(KEL::IsRegionalEffectFunction(h.GetFunctionId())) << std::hex << h.GetFunctionId();
    }
  });
  EXPECT_EQ(regional, 16u);
  EXPECT_NE(dynamic_cast<KEL::RgnWBEffectHandler*>(table.Find(0x31)), nullptr);
}

}  // namespace
