// The effect task block: constructed state byte for byte, region placement,
// and destruction that frees nothing the block points to.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kel/KelEffectTask.h"

namespace {

// Compares the effect task block with expected offsets and values that are typed in here, so a
// member that moves or changes its default is caught instead of agreeing with its own header.
// GoldenTask and DocumentedDefaults build the expected bytes, which FirstDifference compares with
// constructed tasks. The region tests fill members with g_marker through Mark and scan the block
// for bytes outside the stated range; the same region table then checks the header's map. A
// lifetime test hangs heap tables on a task and reads them after the task is gone.
constexpr size_t kTaskSize = 101176;

// A zeroed buffer with the documented default rows applied, written from the
// table of constructed values (offsets typed in, not taken from the header).
class GoldenTask {
 public:
  // Starting from zeros means that a byte without a row below, padding included, is expected to be
  // zero in a constructed task.
  GoldenTask() : bytes_(kTaskSize, 0) {}
  template <class T>
  void Put(size_t offset, T value) {
    // ASSERT_LE returns from Put alone: an offset past the end records a failure and skips that
    // write, and the remaining rows are still applied.
    ASSERT_LE(offset + sizeof(T), bytes_.size());
    std::memcpy(bytes_.data() + offset, &value, sizeof(T));
  }
  void U32(size_t o, uint32_t v) { Put<uint32_t>(o, v); }
  void I32(size_t o, int32_t v) { Put<int32_t>(o, v); }
  void F32(size_t o, float v) { Put<float>(o, v); }
  void F64(size_t o, double v) { Put<double>(o, v); }
  // Sets the nonzero defaults of one 232-byte curve record, relative to its start. The rest of the
  // record, including the value pointer at 0xD0, stays zero.
  void Curve(size_t o) {
    F32(o + 0x10, 0.25f);
    F32(o + 0x14, 0.5f);
    F32(o + 0x18, 0.75f);
    U32(o + 0x1C, 65535);
  }
  const uint8_t* data() const { return bytes_.data(); }

 private:
  std::vector<uint8_t> bytes_;
};

// Offsets are absolute within the block, and the loops step by the record size. Where a loop runs
// to 46 it usually covers a global record followed directly by its 46 mask blocks; a loop to 45
// covers mask blocks or other runs of 46 records.
GoldenTask DocumentedDefaults() {
  GoldenTask g;
  g.U32(0x00004, 15);
  g.U32(0x00008, 5000);
  g.U32(0x00018, 1);
  for (int k = 0; k <= 45; ++k) g.U32(0x000B8 + 32 * k, 5000);
  // Row 0 is the global hdr record at 0x858; rows 1 to 46 are the mask blocks, since 0x858 + 40 =
  // 0x880 is where hdrMask begins.
  for (int k = 0; k <= 46; ++k) {
    g.U32(0x00858 + 40 * k + 4, 1);
    g.F32(0x00858 + 40 * k + 12, 1.0f);
    g.U32(0x00858 + 40 * k + 16, 1);
  }
  // These 184 bytes are the 46 mask ids of hdrMask. Ids starting at -1 is not a rule for all
  // areas: those of wbMask and fillColorMask, for example, have no row here and stay zero.
  for (size_t o = 0x01068; o <= 0x0111F; o += 4) g.I32(o, -1);
  // 138 curves are 46 blocks of three channels. The last starts at 0x18C8 + 232 * 137 = 0x94F0 and
  // ends at 0x95D8, where the mask types of the area begin.
  for (int j = 0; j <= 137; ++j) g.Curve(0x018C8 + 232 * j);
  for (int k = 0; k <= 45; ++k) g.Curve(0x09760 + 232 * k);
  for (size_t o : {0x11250, 0x11338, 0x11420, 0x11508}) g.Curve(o);
  for (size_t o : {0x0E994, 0x0E99C, 0x0E9C4, 0x0E9DC}) g.I32(o, -1);
  g.I32(0x0EA04, -1);
  // Tint mask blocks carry their id inside the block at +20, so the -1 values are 40 bytes apart,
  // from 0xEA18 + 20 = 0xEA2C, rather than in one array.
  for (int k = 0; k <= 45; ++k) g.I32(0x0EA2C + 40 * k, -1);
  g.I32(0x0F194, -1);
  for (int k = 0; k <= 45; ++k) g.I32(0x0F1DC + 72 * k, -1);
  g.I32(0x0FEBC, -1);
  // Same arrangement for blur with the id at +12: 0xFED0 + 12 = 0xFEDC, in steps of 32.
  for (int k = 0; k <= 45; ++k) g.I32(0x0FEDC + 32 * k, -1);
  g.I32(0x104AC, -1);
  g.F64(0x10508, 25.0);
  g.F64(0x10510, 50.0);
  g.I32(0x10544, -1);
  for (int k = 0; k <= 22; ++k) {
    g.F32(0x107A8 + 72 * k, 12.0f);
    g.U32(0x107A8 + 72 * k + 12, 5000);
  }
  for (int k = 0; k <= 22; ++k) {
    g.U32(0x10EC8 + 20 * k, 65535);
    g.U32(0x10EC8 + 20 * k + 4, 1);
  }
  for (size_t o = 0x1366C; o <= 0x13723; o += 4) g.I32(o, -1);
  // Row 0 is the noise record at 0x1374C and rows 1 to 46 fall in noiseMask, which starts 68 bytes
  // later at 0x13790.
  for (int k = 0; k <= 46; ++k) {
    g.U32(0x1374C + 68 * k + 20, 4);
    g.U32(0x1374C + 68 * k + 40, 4);
    g.F32(0x1374C + 68 * k + 44, 1.0f);
  }
  for (size_t o = 0x14480; o <= 0x14537; o += 4) g.I32(o, -1);
  g.U32(0x14550, 65535);
  g.U32(0x14564, 65535);
  g.U32(0x14554, 1);
  g.U32(0x14568, 1);
  g.F32(0x14584, 8.0f);
  for (int k = 0; k <= 45; ++k) g.F32(0x145AC + 24 * k, 12.0f);
  g.U32(0x14B84, 100);
  g.U32(0x14B8C, 1);
  for (size_t o : {0x14BD0, 0x14BD8, 0x14BF8, 0x14C20, 0x14C48, 0x14C70, 0x14C80, 0x14C88, 0x14CA8, 0x14CD0,
                   0x14CF8, 0x14D20})
    g.F64(o, 1.0);
  for (size_t o : {0x14C00, 0x14C28, 0x14C50, 0x14C78, 0x14CB0, 0x14CD8, 0x14D00, 0x14D28}) g.F64(o, 0.5);
  g.F32(0x14D48, 1.0f);
  g.F32(0x14D4C, 1.0f);
  // Shared by the global colour splash record and its mask blocks, which have the same 56-byte
  // form with the id at +32.
  auto splash = [&](size_t o) {
    g.U32(o + 16, 65535);
    g.U32(o + 20, 1);
    g.I32(o + 32, -1);
  };
  splash(0x14D80);
  // There are 47 mask blocks here, not 46, so the loop bound must not be aligned with the
  // neighbouring loops.
  for (int k = 0; k <= 46; ++k) splash(0x15DA0 + 56 * k);
  for (int k = 0; k <= 45; ++k) {
    g.U32(0x14DC4 + 88 * k, 65535);
    g.U32(0x14DC4 + 88 * k + 4, 1);
    g.I32(0x14DC4 + 88 * k + 40, -1);
  }
  g.U32(0x16830, 1);
  g.F32(0x1687C, 1.0f);
  g.F32(0x168C8, 1.0f);
  g.U32(0x16880, 1);
  g.U32(0x168CC, 1);
  for (int k = 0; k <= 22; ++k) {
    g.F32(0x16900 + 72 * k, 12.0f);
    g.U32(0x16900 + 72 * k + 12, 5000);
  }
  for (int k = 0; k <= 22; ++k) {
    g.U32(0x16F78 + 56 * k, 65535);
    g.U32(0x16F78 + 56 * k + 4, 1);
  }
  for (size_t o : {0x174D4, 0x1751C, 0x17554}) g.I32(o, -1);
  g.U32(0x174E4, 65535);
  g.U32(0x174E8, 1);
  g.I32(0x17634, -1);
  g.I32(0x17638, -1);
  // Row 0 is the global colour replacement record; adding 56 to 0x1763C gives 0x17674, the first
  // of its 46 mask blocks.
  for (int k = 0; k <= 46; ++k) {
    g.U32(0x1763C + 56 * k + 28, 65535);
    g.U32(0x1763C + 56 * k + 32, 1);
  }
  for (size_t o = 0x1813C; o <= 0x181F3; o += 4) g.I32(o, -1);
  g.U32(0x18260, 2);
  // The expected value is the table's address in the running process, so it has to be taken from
  // the symbol and cannot be written as a number. The three setting records are 24 bytes apart.
  g.Put<const void*>(0x18268, &kEyeEnlargeSettingTable);
  g.U32(0x18268 + 8, 1);
  g.Put<const void*>(0x18280, &kFaceThinningSettingTable);
  g.U32(0x18280 + 8, 1);
  g.Put<const void*>(0x18298, &kEyeBagRemovalSettingTable);
  g.U32(0x18298 + 8, 1);
  g.U32(0x182E0, 2);
  for (int k = 0; k <= 45; ++k) {
    g.U32(0x1833C + 36 * k + 12, 65535);
    g.U32(0x1833C + 36 * k + 16, 1);
  }
  return g;
}

// First offset at which two blocks differ, or -1.
long FirstDifference(const uint8_t* a, const uint8_t* b) {
  // Compares raw bytes, padding included, and returns the offset of the first mismatch so that a
  // failure can be looked up in the rows above.
  for (size_t i = 0; i < kTaskSize; ++i)
    if (a[i] != b[i]) return static_cast<long>(i);
  return -1;
}

// Views the object representation, which C++ permits through an unsigned byte pointer whatever the
// member types are. The view is valid only while the task lives.
const uint8_t* Bytes(const EffectTask& t) { return reinterpret_cast<const uint8_t*>(&t); }

TEST(EffectTaskDefaults, ConstructedBlockEqualsTheDocumentedRows) {
  const GoldenTask golden = DocumentedDefaults();
  auto heap = std::make_unique<EffectTask>();
  EXPECT_EQ(FirstDifference(golden.data(), Bytes(*heap)), -1);
  // A block built over dirty memory ends in the same state.
  void* raw = ::operator new(sizeof(EffectTask));
  // Fresh heap memory is often zero already and would hide a byte the constructor fails to set.
  // After this fill such a byte would still read 0xCD and differ from the expected block.
  std::memset(raw, 0xCD, sizeof(EffectTask));
  EffectTask* placed = new (raw) EffectTask;
  EXPECT_EQ(FirstDifference(golden.data(), Bytes(*placed)), -1);
  // Placement new separates construction from allocation, so the destructor is called by hand
  // before the raw memory is returned.
  placed->~EffectTask();
  ::operator delete(raw);
}

TEST(EffectTaskDefaults, DocumentedEdgeValues) {
  auto t = std::make_unique<EffectTask>();
  EXPECT_EQ(t->nFunctionId, 0u);
  EXPECT_EQ(t->nHeader, 15u);
  EXPECT_EQ(t->outputImage.nPixelType, 2u);
  EXPECT_EQ(t->wb.nReserved08, 5000u);
  EXPECT_EQ(t->wb.nTemperature, 0);
  EXPECT_EQ(t->postVignette.nAmount, 0);  // never triggers the double stretch
  for (const auto& area : EffectTaskLayout::kMaskAreas) {
    // An area without a count field has kNone here; using that value as an offset would read at a
    // meaningless place.
    if (area.count == EffectTaskLayout::kNone) continue;
    uint32_t count;
    // Reads the count through the offset in the header's table rather than through a member, so
    // the table entry is tested along with the default. memcpy avoids any alignment or aliasing
    // demand.
    std::memcpy(&count, Bytes(*t) + area.count, 4);
    EXPECT_EQ(count, 0u) << "function 0x" << std::hex << area.functionId;
  }
  for (int k = 0; k < 46; ++k) {
    // As unsigned values these ids equal the -1 rows of the expected block. Tint and blur keep the
    // id in the block, the other three in a separate array.
    EXPECT_EQ(t->hdrMask.nMaskId[k], 0xFFFFFFFFu);
    EXPECT_EQ(t->tintMask.block[k].nMaskId, 0xFFFFFFFFu);
    EXPECT_EQ(t->blurMask.block[k].nMaskId, 0xFFFFFFFFu);
    EXPECT_EQ(t->hslColorMask.nMaskId[k], 0xFFFFFFFFu);
    EXPECT_EQ(t->colorReplacementMask.nMaskId[k], 0xFFFFFFFFu);
  }
}

TEST(EffectTaskDefaults, TemplateIsNotChangedByWritingATask) {
  auto a = std::make_unique<EffectTask>();
  a->nFunctionId = FUNCTION_SET_TONE;
  a->tone.nContrast = 12;
  // The second task is built after the first was changed, so a write that reached shared default
  // data would appear in its fields.
  auto b = std::make_unique<EffectTask>();
  EXPECT_EQ(b->nFunctionId, 0u);
  EXPECT_EQ(b->tone.nContrast, 0);
}

TEST(EffectTaskLifetime, DeletingATaskFreesNoCurveTable) {
  // Under the address sanitizer a table freed by the task would make the
  // reads and the final delete[] below fail.
  std::vector<std::unique_ptr<int32_t[]>> tables;
  auto task = std::make_unique<EffectTask>();
  // Lends a table to a curve record while the vector keeps ownership. When the vector grows it
  // moves the unique_ptr objects, not the arrays, so pointers stored earlier stay valid. Each
  // table holds fill + i, which makes its last element exceed its first by 65535.
  auto attach = [&](ToneCurveRecord& r, int32_t fill) {
    tables.emplace_back(new int32_t[65536]);
    for (int i = 0; i < 65536; ++i) tables.back()[i] = fill + i;
    r.bValid = 1;
    r.nMaxValue = 65535;
    r.nCount = 65536;
    r.pValues = tables.back().get();
  };
  attach(task->toneCurve, 1);
  for (int c = 0; c < 3; ++c) attach(task->toneCurveChannel[c], 10 + c);
  // This call and the next use the first and the last mask block, so both ends of the block arrays
  // are covered.
  attach(task->toneCurveMask.block[0], 100);
  attach(task->toneCurveChannelMask.block[45].curve[2], 200);
  // Allocated as a byte array, so it must be released as one at the end; deleting it through the
  // HistogramRecord pointer would not match the allocation.
  HistogramRecord* histogram = reinterpret_cast<HistogramRecord*>(new uint8_t[4168]);
  task->pHistogram = histogram;
  // The task has to go before the reads below, because those reads are what reveals a table it
  // freed.
  task.reset();
  for (size_t t = 0; t < tables.size(); ++t) {
    // With fill = 10 the first element is 10 and the last is 65545, so the sum matches. Tables
    // that were overwritten or freed are unlikely to keep this relation.
    EXPECT_EQ(tables[t][0] + 65535, tables[t][65535]) << "table " << t;
  }
  delete[] reinterpret_cast<uint8_t*>(histogram);
}

// ---------------------------------------------------------------------------
// Region placement: writing each region through the struct touches exactly the
// documented range (typed in here), and the header's map lists the same ranges.
// Each region is written twice, with two markers: a byte of the range that no
// member covers would have to hold both markers in a fresh block (the table
// pointers of the Setting records are process addresses and may hold either).
uint8_t g_marker = 0xA5;
// Fills the whole object, padding included, with the current marker. Pointers in it become
// meaningless, so a marked task may be inspected as bytes and destroyed but its pointers must not
// be followed.
template <class T>
void Mark(T& object) {
  std::memset(static_cast<void*>(&object), g_marker, sizeof(T));
}
// Covers the four parts that mask areas with separate arrays have in common. For wbMask they add
// up to 46 * 32 + 184 + 184 + 4 = 1844 bytes, exactly 0xB8 to 0x7EB. Tint, blur and colour splash
// masks lack this form and are marked member by member.
template <class Area>
void MarkArea(Area& a) {
  Mark(a.block);
  Mark(a.nMaskType);
  Mark(a.nMaskId);
  Mark(a.nCount);
}

// Because end is inclusive, the size is end - begin + 1. The write function must touch every byte
// of that range and nothing else.
struct RegionCase {
  const char* name;
  uint32_t begin;
  uint32_t end;  // inclusive, as documented
  FunctionId functionId;
  std::function<void(EffectTask&)> write;
};

// The order of entries matters: the map test compares them with the header's list by index. Bytes
// between two entries, such as 0x7EC to 0x7FF, belong to no region, and a write to them counts as
// outside.
std::vector<RegionCase> DocumentedRegions() {
  return {
      {"common words", 0x00000, 0x00007, 0, [](EffectTask& t) { Mark(t.nFunctionId), Mark(t.nHeader); }},
      {"white balance", 0x00008, 0x000B7, 0x21, [](EffectTask& t) { Mark(t.wb); }},
      {"white balance mask", 0x000B8, 0x007EB, 0x31, [](EffectTask& t) { MarkArea(t.wbMask); }},
      {"tone", 0x00800, 0x0081F, 0x41, [](EffectTask& t) { Mark(t.tone); }},
      {"hdr", 0x00858, 0x0087F, 0x100241, [](EffectTask& t) { Mark(t.hdr); }},
      {"hdr mask", 0x00880, 0x01123, 0x100391, [](EffectTask& t) { MarkArea(t.hdrMask); }},
      {"tone mask", 0x01180, 0x018B3, 0x51, [](EffectTask& t) { MarkArea(t.toneMask); }},
      {"channel curve mask", 0x018C8, 0x0974B, 0x351, [](EffectTask& t) { MarkArea(t.toneCurveChannelMask); }},
      {"tone curve mask", 0x09760, 0x0C283, 0x361, [](EffectTask& t) { MarkArea(t.toneCurveMask); }},
      {"level mask", 0x0C298, 0x0DD33, 0x371, [](EffectTask& t) { MarkArea(t.levelMask); }},
      {"level rgb mask", 0x0DD44, 0x0E97F, 0x381, [](EffectTask& t) { MarkArea(t.levelRGBMask); }},
      {"reserved E980", 0x0E980, 0x0E9EF, 0, [](EffectTask& t) { Mark(t.reservedE980); }},
      {"tint", 0x0E9F0, 0x0EA17, 0x191, [](EffectTask& t) { Mark(t.tint); }},
      {"tint mask", 0x0EA18, 0x0F14B, 0x2A1, [](EffectTask& t) { Mark(t.tintMask), Mark(t.nTintMaskCount); }},
      {"reserved F14C", 0x0F14C, 0x0FE9B, 0, [](EffectTask& t) { Mark(t.reservedF14C); }},
      {"blur", 0x0FEB0, 0x0FECF, 0x1B1, [](EffectTask& t) { Mark(t.blur); }},
      {"blur mask", 0x0FED0, 0x10493, 0x2B1, [](EffectTask& t) { Mark(t.blurMask), Mark(t.nBlurMaskCount); }},
      {"reserved 10494", 0x10494, 0x104FF, 0, [](EffectTask& t) { Mark(t.reserved10494); }},
      {"grain", 0x10500, 0x10547, 0x281, [](EffectTask& t) { Mark(t.grain); }},
      {"reserved 10548", 0x10548, 0x11187, 0, [](EffectTask& t) { Mark(t.reserved10548); }},
      {"level", 0x11188, 0x11213, 0x61, [](EffectTask& t) { Mark(t.level); }},
      {"level rgb", 0x11214, 0x1124F, 0x141, [](EffectTask& t) { Mark(t.levelRGB); }},
      {"channel curves", 0x11250, 0x11507, 0x171, [](EffectTask& t) { Mark(t.toneCurveChannel); }},
      {"tone curve", 0x11508, 0x115EF, 0x181, [](EffectTask& t) { Mark(t.toneCurve); }},
      {"clarity", 0x115F0, 0x11603, 0xE1, [](EffectTask& t) { Mark(t.clarity); }},
      {"clarity mask", 0x11604, 0x11B0F, 0xF1, [](EffectTask& t) { MarkArea(t.clarityMask); }},
      {"saturation", 0x11B20, 0x11B33, 0x101, [](EffectTask& t) { Mark(t.saturation); }},
      {"saturation mask", 0x11B4C, 0x12057, 0x111, [](EffectTask& t) { MarkArea(t.saturationMask); }},
      {"hsl", 0x12068, 0x120DB, 0x71, [](EffectTask& t) { Mark(t.hslColor); }},
      {"hsl mask", 0x120DC, 0x13727, 0x1E1, [](EffectTask& t) { MarkArea(t.hslColorMask); }},
      {"noise", 0x1374C, 0x1378F, 0x1000A1, [](EffectTask& t) { Mark(t.noise); }},
      {"reserved noise sections", 0x13790, 0x1453B, 0, [](EffectTask& t) { MarkArea(t.noiseMask); }},
      {"reserved 1453C", 0x1453C, 0x1457B, 0, [](EffectTask& t) { Mark(t.reserved1453C); }},
      {"sharpness", 0x1457C, 0x14593, 0x81, [](EffectTask& t) { Mark(t.sharp); }},
      {"reserved 14594", 0x14594, 0x14B7B, 0, [](EffectTask& t) { Mark(t.reserved14594); }},
      {"post vignette", 0x14B7C, 0x14B8F, 0x121, [](EffectTask& t) { Mark(t.postVignette); }},
      {"reserved 14B90", 0x14B90, 0x14D4F, 0, [](EffectTask& t) { Mark(t.reserved14B90); }},
      {"black and white", 0x14D50, 0x14D6F, 0x11, [](EffectTask& t) { Mark(t.blackWhite); }},
      {"colour splash", 0x14D80, 0x14DB7, 0x2C1, [](EffectTask& t) { Mark(t.colorSplash); }},
      {"reserved 14DB8", 0x14DB8, 0x15D9F, 0, [](EffectTask& t) { Mark(t.reserved14DB8); }},
      {"colour splash mask", 0x15DA0, 0x167E7, 0x2D1, [](EffectTask& t) { Mark(t.colorSplashMask); }},
      {"colour shift", 0x16800, 0x16803, 0x2E1, [](EffectTask& t) { Mark(t.fColorShift); }},
      {"black and white on", 0x16814, 0x16814, 0x11, [](EffectTask& t) { Mark(t.bBlackWhiteOn); }},
      {"reserved 16818", 0x16818, 0x174CF, 0, [](EffectTask& t) { Mark(t.reserved16818); }},
      {"show mask", 0x174D0, 0x174EB, 0x131, [](EffectTask& t) { Mark(t.showMask); }},
      {"reserved 174EC", 0x174EC, 0x1763B, 0, [](EffectTask& t) { Mark(t.reserved174EC); }},
      {"colour replacement", 0x1763C, 0x17673, 0x221, [](EffectTask& t) { Mark(t.colorReplacement); }},
      {"colour replacement mask", 0x17674, 0x181F7, 0x231,
       [](EffectTask& t) { MarkArea(t.colorReplacementMask); }},
      {"split tone", 0x181F8, 0x1820B, 0x251, [](EffectTask& t) { Mark(t.splitTone); }},
      {"colour wheel", 0x1820C, 0x1822F, 0x3A1, [](EffectTask& t) { Mark(t.colorWheel); }},
      {"u32 2 and settings", 0x18260, 0x182AF, 0,
       [](EffectTask& t) {
         // The padding member is marked too, since the range must be covered in full: 4 + 4 + 3 *
         // 24 = 80 bytes, from 0x18260 to 0x182AF.
         Mark(t.nReserved18260), Mark(t.nPadding18264), Mark(t.eyeEnlarge), Mark(t.faceThinning),
             Mark(t.eyeBagRemoval);
       }},
      {"frame time", 0x182B8, 0x182BF, 0x27, [](EffectTask& t) { Mark(t.llFrameTime); }},
      {"output image", 0x182C0, 0x182E7, 0x13, [](EffectTask& t) { Mark(t.outputImage); }},
      {"histogram request", 0x182F8, 0x18313, 0x23,
       [](EffectTask& t) { Mark(t.pHistogram), Mark(t.nHistogramRegion); }},
      {"dehaze", 0x18338, 0x1833B, 0x301, [](EffectTask& t) { Mark(t.fDehazeAmount); }},
      {"fill colour mask", 0x1833C, 0x18B27, 0x3C1, [](EffectTask& t) { MarkArea(t.fillColorMask); }},
  };
}

TEST(EffectTaskRegions, EachRegionWritesOnlyItsDocumentedRange) {
  // Serves as the reference for bytes outside a region. They are compared with a constructed block
  // rather than with zero because many defaults are nonzero.
  const auto fresh = std::make_unique<EffectTask>();
  for (const uint8_t marker : {uint8_t{0xA5}, uint8_t{0x5A}}) {
    g_marker = marker;
    for (const RegionCase& c : DocumentedRegions()) {
      SCOPED_TRACE(c.name);
      // A new task per region keeps the marks of one case from being taken for stray writes in the
      // next.
      auto t = std::make_unique<EffectTask>();
      c.write(*t);
      const uint8_t* now = Bytes(*t);
      const uint8_t* before = Bytes(*fresh);
      size_t markedInside = 0;
      for (size_t i = 0; i < kTaskSize; ++i) {
        const bool inside = i >= c.begin && i <= c.end;
        if (inside) {
          if (now[i] == marker) ++markedInside;
        } else if (now[i] != before[i]) {
          ADD_FAILURE() << "byte 0x" << std::hex << i << " outside [0x" << c.begin << ", 0x" << c.end << "]";
          // Stops after the first stray byte to keep the output short. If that byte lies before
          // the end of the region, the count below comes out low as well, and the second failure
          // is only a consequence.
          break;
        }
      }
      // For hdr the range 0x858 to 0x87F must hold 40 marked bytes; a smaller count means that
      // part of the range belongs to no marked member.
      EXPECT_EQ(markedInside, c.end - c.begin + 1u) << "the region's members cover its whole range";
    }
  }
  // Restores the initial marker, because g_marker is shared by everything that calls Mark.
  g_marker = 0xA5;
}

TEST(EffectTaskRegions, HeaderMapListsTheDocumentedRanges) {
  const auto regions = DocumentedRegions();
  // Must be fatal: with differing sizes the loop below could index past the end of the header's
  // map.
  ASSERT_EQ(EffectTaskLayout::kRegionCount, regions.size());
  for (size_t i = 0; i < regions.size(); ++i) {
    SCOPED_TRACE(regions[i].name);
    EXPECT_EQ(EffectTaskLayout::kRegionMap[i].begin, regions[i].begin);
    // The header stores an exclusive end, the table here an inclusive one, hence the + 1: white
    // balance ends at 0xB7 here and at 0xB8 there.
    EXPECT_EQ(EffectTaskLayout::kRegionMap[i].end, regions[i].end + 1);
    EXPECT_EQ(EffectTaskLayout::kRegionMap[i].functionId, regions[i].functionId);
  }
}

// The per-mask shape of the documented areas: base, stride, arrays and count.
TEST(EffectTaskRegions, MaskAreasHaveTheDocumentedShape) {
  struct Shape {
    FunctionId id;
    uint32_t base, stride, types, ids, count;
  };
  // The columns follow from one another. For 0x351 the stride is 3 curves * 232 = 696, the types
  // start at 0x18C8 + 46 * 696 = 0x95D8, the ids 184 bytes later at 0x9690, and the count another
  // 184 later at 0x9748.
  const Shape shapes[] = {
      {0x31, 0x000B8, 32, 0x00678, 0x00730, 0x007E8},    {0x100391, 0x00880, 40, 0x00FB0, 0x01068, 0x01120},
      {0x51, 0x01180, 32, 0x01740, 0x017F8, 0x018B0},    {0x351, 0x018C8, 696, 0x095D8, 0x09690, 0x09748},
      {0x361, 0x09760, 232, 0x0C110, 0x0C1C8, 0x0C280},  {0x371, 0x0C298, 140, 0x0DBC0, 0x0DC78, 0x0DD30},
      {0x381, 0x0DD44, 60, 0x0E80C, 0x0E8C4, 0x0E97C},   {0xF1, 0x11604, 20, 0x1199C, 0x11A54, 0x11B0C},
      {0x111, 0x11B4C, 20, 0x11EE4, 0x11F9C, 0x12054},   {0x1E1, 0x120DC, 116, 0x135B4, 0x1366C, 0x13724},
      {0x231, 0x17674, 56, 0x18084, 0x1813C, 0x181F4},   {0x3C1, 0x1833C, 36, 0x189B4, 0x18A6C, 0x18B24},
  };
  for (const Shape& s : shapes) {
    const MaskAreaDesc* a = EffectTaskLayout::FindMaskArea(s.id);
    // Has to be fatal, since the checks below read through the pointer.
    ASSERT_NE(a, nullptr) << std::hex << s.id;
    EXPECT_EQ(a->base, s.base);
    EXPECT_EQ(a->stride, s.stride);
    EXPECT_EQ(a->blocks, 46u);
    EXPECT_EQ(a->types, s.types);
    EXPECT_EQ(a->ids, s.ids);
    EXPECT_EQ(a->count, s.count);
  }
  const MaskAreaDesc* tint = EffectTaskLayout::FindMaskArea(0x2A1);
  ASSERT_NE(tint, nullptr);
  // Types and ids lie inside the tint blocks, so the count follows the blocks directly: 0xEA18 +
  // 46 * 40 = 0xF148. The blockType and blockId values are offsets within one block.
  EXPECT_EQ(tint->count, 0x0F148u);
  EXPECT_EQ(tint->blockType, 16u);
  EXPECT_EQ(tint->blockId, 20u);
  const MaskAreaDesc* blur = EffectTaskLayout::FindMaskArea(0x2B1);
  ASSERT_NE(blur, nullptr);
  // The same holds for blur with 32-byte blocks: 0xFED0 + 46 * 32 = 0x10490.
  EXPECT_EQ(blur->count, 0x10490u);
  EXPECT_EQ(blur->blockType, 8u);
  EXPECT_EQ(blur->blockId, 12u);
  const MaskAreaDesc* splash = EffectTaskLayout::FindMaskArea(0x2D1);
  ASSERT_NE(splash, nullptr);
  // 47 blocks of 56 bytes fill the colour splash mask region exactly, from 0x15DA0 to 0x167E7.
  EXPECT_EQ(splash->blocks, 47u);
  // White balance has a mask area under 0x31, but its global function id must find nothing, so a
  // null result is a normal answer that callers have to handle.
  EXPECT_EQ(EffectTaskLayout::FindMaskArea(FUNCTION_SET_WB), nullptr);
}

// The regional tone-curve query reads value pointers at these task offsets.
TEST(EffectTaskRegions, RegionalCurvePointersLieAtTheDocumentedOffsets) {
  auto t = std::make_unique<EffectTask>();
  const uint8_t* base = Bytes(*t);
  for (int i = 0; i < 46; ++i) {
    // The value pointer sits 208 bytes into a curve record: 38752 (0x9760) + 208 = 38960 for block
    // 0, and 38960 + 232 * 45 = 49400 for block 45. The channel offsets below start at 6344 + 208
    // = 6552 and grow by 232 per channel.
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(&t->toneCurveMask.block[i].pValues) - base, 38960 + 232 * i);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(&t->toneCurveChannelMask.block[i].curve[0].pValues) - base,
              6552 + 696 * i);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(&t->toneCurveChannelMask.block[i].curve[1].pValues) - base,
              6784 + 696 * i);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(&t->toneCurveChannelMask.block[i].curve[2].pValues) - base,
              7016 + 696 * i);
  }
  // 49608 is 0xC1C8 and 38544 is 0x9690, the same id array offsets that the shape table gives for
  // 0x361 and 0x351.
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(&t->toneCurveMask.nMaskId) - base, 49608);
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(&t->toneCurveChannelMask.nMaskId) - base, 38544);
  // The global curve uses the same record form, so its pointer lies at 0x11508 + 0xD0 = 0x115D8.
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(&t->toneCurve.pValues) - base, 0x115D8);
}

}  // namespace
