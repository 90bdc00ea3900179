/*
 * Checks the table of effect handlers, the order in which it visits them, and the functions that
 * map ids to classes, kinds and names. The expected creation order is written out as literals and
 * fed to a small model of a chained hash table, whose output must match the stored visiting order.
 * The table itself is then built with and without a factory for regional handlers, and its visits
 * and lookups are compared with the same lists. The last part covers the text produced for an id,
 * both named and plain decimal.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "handlers/FunctionNames.h"
#include "handlers/HandlerTable.h"
#include "kel/KelFunctionIds.h"

namespace {

// The visiting order is the order in which a chained hash table of the
// documented kind yields the ids inserted in creation order: 64-bit FNV-1a of
// the id's four little-endian bytes, folded (h ^ h >> 32), masked; a new entry
// goes in front of its bucket's first entry, or at the end of the one list
// when its bucket is empty; 8 buckets, growing eightfold as soon as there are
// more entries than buckets, re-inserting from the front of the list.
std::vector<uint32_t> HashTableOrder(const std::vector<uint32_t>& insertion) {
  // The bucket count is a power of two at every size (8, 64, and so on), so the mask picks the
  // bucket from the low bits. The fold mixes the upper half of the hash into those bits first.
  auto bucketOf = [](uint32_t id, size_t buckets) {
    uint64_t h = 14695981039346656037ull;
    for (int i = 0; i < 4; ++i) {
      // Taking the bytes by shifting gives the same little-endian sequence on every host.
      h ^= (id >> (8 * i)) & 0xFF;
      h *= 1099511628211ull;
    }
    h ^= h >> 32;
    return static_cast<size_t>(h & (buckets - 1));
  };
  // One list holds the entries of all buckets, and first[b] points to the first entry of bucket b,
  // or to all.end() when it is empty. A std::list is needed because its iterators stay valid while
  // other elements are inserted.
  std::list<uint32_t> all;
  size_t buckets = 8;
  std::vector<std::list<uint32_t>::iterator> first(buckets, all.end());
  auto insert = [&](uint32_t id) {
    const size_t b = bucketOf(id, buckets);
    if (first[b] == all.end()) {
      first[b] = all.insert(all.end(), id);
    } else {
      // A later id goes before the earlier ones of its bucket, which is why the result depends on
      // the insertion order.
      first[b] = all.insert(first[b], id);
    }
  };
  for (uint32_t id : insertion) {
    insert(id);
    // The 52 ids cause one growth: the ninth entry exceeds 8 buckets and takes the count to 64,
    // which is enough for the rest.
    if (all.size() > buckets) {
      buckets *= 8;
      std::list<uint32_t> old;
      old.swap(all);
      // After the swap the saved iterators refer to elements of the old list, so every bucket must
      // be reset to empty before the ids are inserted again.
      first.assign(buckets, all.end());
      for (uint32_t e : old) insert(e);
    }
  }
  return {all.begin(), all.end()};
}

// The 52 ids as literals, in creation order. The order matters as much as the contents, because
// the hash table model is fed from this list.
const std::vector<uint32_t> kCreation = {
    0x21,     0x41,     0x81,     0xE1,     0x101,    0x71,     0x11,     0x1000A1, 0x221,    0x2C1,    0x2E1,
    0x181,    0x171,    0x141,    0x61,     0x100241, 0x251,    0x3A1,    0x121,    0x191,    0x1B1,    0x281,
    0x301,    0x31,     0x51,     0xF1,     0x111,    0x1E1,    0x231,    0x2D1,    0x2A1,    0x2B1,    0x371,
    0x381,    0x351,    0x361,    0x100391, 0x3C1,    0x131,    0x350001, 0x360001, 0x380001, 0x390001, 0x400001,
    0x450001, 0x410001, 0x420001, 0x440001, 0x460001, 0x470001, 0x480001, 0x490001};

TEST(HandlerTable, CreationOrderAsDocumented) {
  EXPECT_EQ(std::vector<uint32_t>(KEL::kEffectHandlerCreationOrder.begin(), KEL::kEffectHandlerCreationOrder.end()),
            kCreation);
}

// The visiting order is stored as a constant, so changing the creation order without recomputing
// it fails here. The first and last ids are also checked by name, which does not depend on the
// model.
TEST(HandlerTable, VisitOrderIsTheHashTableOrder) {
  const std::vector<uint32_t> visit(KEL::kEffectHandlerVisitOrder.begin(), KEL::kEffectHandlerVisitOrder.end());
  EXPECT_EQ(visit, HashTableOrder(kCreation));
  EXPECT_EQ(visit.front(), FUNCTION_SET_BLACKWHITE);
  EXPECT_EQ(visit.back(), FUNCTION_SET_ENHANCE);
}

// A stand-in regional handler, as the regional classes register through the factory.
class FakeRegional : public KEL::EffectHandlerBase {
 public:
  explicit FakeRegional(uint32_t id) : EffectHandlerBase(id, nullptr) {}
  HRESULT ConfigTaskByTime(EffectTaskContext*) const override { return S_FALSE; }
  HRESULT ClearEffectData() override { return S_OK; }
  void Dump() const override {}
};

// Returns null for an id that is not regional, so a fake can never take the place of a global
// handler.
std::unique_ptr<KEL::EffectHandlerBase> MakeFakeRegional(uint32_t id) {
  if (!KEL::IsRegionalEffectFunction(id)) return nullptr;
  return std::make_unique<FakeRegional>(id);
}

TEST(HandlerTable, FiftyTwoHandlersVisitedInOrder) {
  KEL::EffectHandlerTable table(&MakeFakeRegional);
  EXPECT_EQ(table.Size(), 52u);
  std::vector<uint32_t> seen;
  table.ForEach([&](KEL::EffectHandlerBase& h) { seen.push_back(h.GetFunctionId()); });
  EXPECT_EQ(seen, std::vector<uint32_t>(KEL::kEffectHandlerVisitOrder.begin(), KEL::kEffectHandlerVisitOrder.end()));
  for (uint32_t id : kCreation) {
    KEL::EffectHandlerBase* h = table.Find(id);
    ASSERT_NE(h, nullptr) << std::hex << id;
    EXPECT_EQ(h->GetFunctionId(), id);
    // The cast succeeds just for objects made by the fake factory, so this proves for each id
    // which side built its handler.
    EXPECT_EQ(dynamic_cast<FakeRegional*>(h) != nullptr, KEL::IsRegionalEffectFunction(id));
  }
  // Looking up an id that has no handler gives null, and so does looking up 0.
  EXPECT_EQ(table.Find(FUNCTION_GET_BUFFER), nullptr);
  EXPECT_EQ(table.Find(0), nullptr);
  table.Clear();
  EXPECT_EQ(table.Size(), 0u);
}

// With no factory the 16 regional ids have no entry, which leaves 52 - 16 = 36. A regional id then
// looks like an unknown one to Find.
TEST(HandlerTable, WithoutRegionalFactoryOnlyTheGlobalOnes) {
  KEL::EffectHandlerTable table;
  EXPECT_EQ(table.Size(), 36u);
  EXPECT_EQ(table.Find(FUNCTION_SET_WB_MASK), nullptr);
  EXPECT_NE(table.Find(FUNCTION_SET_HALATION), nullptr);
}

// Each predicate adds 0 or 1 per id. The global and regional counts already add up to the 52 ids,
// so the 13 engine ids are a subset within them and not a third group.
TEST(HandlerTable, ClassesAndKinds) {
  size_t global = 0, regional = 0, engine = 0;
  for (uint32_t id : kCreation) {
    global += KEL::IsGlobalEffectFunction(id);
    regional += KEL::IsRegionalEffectFunction(id);
    engine += KEL::IsEngineEffectFunction(id);
  }
  EXPECT_EQ(global, 36u);
  EXPECT_EQ(regional, 16u);
  EXPECT_EQ(engine, 13u);
  EXPECT_STREQ(KEL::EffectHandlerClassName(0x21), "KEL::WBEffectHandler");
  // Class names are compared letter for letter, so the spelling here is part of the expected
  // result.
  EXPECT_STREQ(KEL::EffectHandlerClassName(0x440001), "KEL::GlitchEffectHander");
  EXPECT_STREQ(KEL::EffectHandlerClassName(0x3C1), "KEL::RgnGBSMEffectHandler");
  EXPECT_EQ(KEL::EffectHandlerClassName(0x13), nullptr);
  // A regional id is known to the table, but the global creator refuses it just as it refuses an
  // id without a handler.
  EXPECT_EQ(KEL::CreateGlobalEffectHandler(FUNCTION_SET_WB_MASK), nullptr);
  EXPECT_EQ(KEL::CreateGlobalEffectHandler(0x13), nullptr);
}

// The id is signed because an id without a name is printed as a signed decimal number.
struct NameCase {
  int32_t id;
  const char* name;
};

class FunctionNames : public ::testing::TestWithParam<NameCase> {};
TEST_P(FunctionNames, Text) { EXPECT_EQ(FunctionIdToName(GetParam().id), GetParam().name); }

// The names also cover ids without a handler class, such as 0x13, so the name table and the
// handler table have to be maintained separately.
INSTANTIATE_TEST_SUITE_P(
    Named, FunctionNames,
    ::testing::Values(
        NameCase{0x11, "FUNCTION_SET_BLACKWHITE"}, NameCase{0x12, "FUNCTION_SET_SPOT"},
        NameCase{0x13, "FUNCTION_GET_BUFFER"}, NameCase{0x14, "FUNCTION_DETECT_AUTO_TONE"},
        NameCase{0x15, "FUNCTION_INTERNAL_CACHE_BUFFER"}, NameCase{0x21, "FUNCTION_SET_WB"},
        NameCase{0x22, "FUNCTION_SET_REDEYERECOVERY"}, NameCase{0x23, "FUNCTION_GET_HISTOGRAM"},
        NameCase{0x24, "FUNCTION_DETECT_AUTO_WB"}, NameCase{0x25, "FUNCTION_INTERNAL_NOISE_INFO"},
        NameCase{0x31, "FUNCTION_SET_WB_MASK"}, NameCase{0x33, "FUNCTION_GET_LEVEL_HISTOGRAM"},
        NameCase{0x34, "FUNCTION_DETECT_RED_EYE"}, NameCase{0x35, "FUNCTION_INTERNAL_SHARPNESS_INFO"},
        NameCase{0x41, "FUNCTION_SET_TONE"}, NameCase{0x43, "FUNCTION_GET_HSL_TAT_MAP"},
        NameCase{0x44, "FUNCTION_DETECT_SPOT_REMOVE"}, NameCase{0x45, "FUNCTION_INTERNAL_VIGNETTE_MASK"},
        NameCase{0x51, "FUNCTION_SET_TONE_MASK"}, NameCase{0x53, "FUNCTION_GET_DROP_TEMPERATURE"},
        NameCase{0x61, "FUNCTION_SET_LEVEL"}, NameCase{0x62, "FUNCTION_SET_ADD_BRUSH_POINT"},
        NameCase{0x63, "FUNCTION_GET_LEVEL_RGB_HISTOGRAM"}, NameCase{0x71, "FUNCTION_SET_HSLCOLOR"},
        NameCase{0x81, "FUNCTION_SET_SHARP"}, NameCase{0x82, "FUNCTION_SET_APPLY_SPOT"},
        NameCase{0xB1, "FUNCTION_SET_VIGNETTE"}, NameCase{0xD1, "FUNCTION_SET_CROPROTATE"},
        NameCase{0xE1, "FUNCTION_SET_CLARITY"}, NameCase{0xF1, "FUNCTION_SET_CLARITY_MASK"},
        NameCase{0x101, "FUNCTION_SET_SATURATION"}, NameCase{0x111, "FUNCTION_SET_SATURATION_MASK"},
        NameCase{0x121, "FUNCTION_SET_POST_VIGNETTE"}, NameCase{0x131, "FUNCTION_SET_SHOW_MASK"},
        NameCase{0x141, "FUNCTION_SET_LEVEL_RGB"}, NameCase{0x151, "FUNCTION_SET_WHITENTOOTH_MASK"},
        NameCase{0x161, "FUNCTION_SET_DODGEBURN_MASK"}, NameCase{0x191, "FUNCTION_SET_BWTINT"},
        NameCase{0x1B1, "FUNCTION_SET_BLUR_MASK"}, NameCase{0x1E1, "FUNCTION_SET_HSLCOLOR_MASK"},
        NameCase{0x1000A1, "FUNCTION_SET_NOISE"}, NameCase{0x100241, "FUNCTION_SET_HDR"}));

// Ids without a name come back as decimal text, for example 0x181 as 385. Several of them do have
// handlers, so having a handler does not imply having a name. The smallest 32-bit value checks
// that the sign and all the digits survive.
INSTANTIATE_TEST_SUITE_P(
    Decimal, FunctionNames,
    ::testing::Values(NameCase{0x181, "385"}, NameCase{0x171, "369"}, NameCase{0x301, "769"},
                      NameCase{0x350001, "3473409"}, NameCase{0x490001, "4784129"}, NameCase{0x27, "39"},
                      NameCase{0x100017, "1048599"}, NameCase{0x2C1, "705"}, NameCase{0x100391, "1049489"},
                      NameCase{-1, "-1"}, NameCase{0, "0"}, NameCase{INT32_MIN, "-2147483648"}));

}  // namespace
