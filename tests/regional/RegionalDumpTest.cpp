// Golden dump text of the regional effect handlers and the mask handlers (the
// logging prefix is empty until logging is initialised).
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "RegionalEntries.h"
#include "RegionalTestUtil.h"
#include "regional/RegionalEffectHandler.h"
#include "regional/RegionalMaskHandler.h"
#include "regional/RgnSelectionMaskHandler.h"

namespace {

using namespace KEL;
using rgn_test::LogCapture;
using rgn_test::NewKey;
using Lines = std::vector<std::string>;

// The type of `map` depends on H and is not deduced, so the compiler rejects a map that belongs to
// another handler class. That is the last type check, because the handler receives an untyped
// pointer.
template <class H>
void GiveMap(H& h, typename H::EntryMap* map) {
  // SetEffectData takes the address of a pointer, not the pointer itself. This local ends with the
  // helper, so a later Dump can rely on the map's address but not on the address of `p`.
  void* p = map;
  h.SetEffectData(&p);
}

// Unlike GiveMap, Record is deduced from the argument and then erased to void*. Nothing checks
// that it is the record type H reads, so the caller must pair them correctly.
template <class H, class Record>
void GiveRecord(H& h, Record* record) {
  void* p = record;
  h.SetEffectData(&p);
}

// The lines of one Dump call.
template <class H>
Lines DumpLines(const H& h) {
  // The capture has to exist before Dump runs, and its lines are copied out before it goes out of
  // scope.
  LogCapture log;
  h.Dump();
  return log.Lines();
}

// The empty braces leave the entry's lists empty, so a test fills just the lists it is about and
// the others show up as bare headings.
template <class Entry>
Entry* NewEntry(uint32_t maskId, uint32_t maskType) {
  auto* e = new Entry{};
  e->nMaskId = maskId;
  e->nMaskType = maskType;
  return e;
}

// Builds the four lines that open an entry's dump: MaskBlock(3, 1) gives "###nMaskId###",
// "nMaskId=3", "###nMaskType###", "nMaskType=1". The offsets of 5 used further down are these four
// plus the entry heading.
Lines MaskBlock(int id, int type) {
  return {"###nMaskId###", "nMaskId=" + std::to_string(id), "###nMaskType###", "nMaskType=" + std::to_string(type)};
}

Lines Concat(std::initializer_list<Lines> parts) {
  Lines all;
  for (const Lines& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// ---- logging off ---------------------------------------------------------------------

// A handler holding data, and its dump.
using DumpCall = std::function<void()>;

// The returned callable shares ownership of the handler, which keeps it alive after this function
// returns. A shared_ptr is used because std::function needs a callable it can copy.
template <class H>
DumpCall MapHandlerWithData() {
  auto h = std::make_shared<H>();
  GiveMap(*h, rgn_test::NewFullMap<typename H::EntryType>(2));
  return [h] { h->Dump(); };
}

// H is named by the caller and Record is deduced, so a table row spells out just the handler
// class.
template <class H, class Record>
DumpCall RecordHandlerWithData(Record* record) {
  auto h = std::make_shared<H>();
  GiveRecord(*h, record);
  return [h] { h->Dump(); };
}

// The mask handlers take their record through the constructor, so neither GiveMap nor GiveRecord
// is involved. One point in the list gives the dump something to print.
DumpCall GradientWithData() {
  auto* m = new RgnGradientMask;
  m->nMaskId = 4;
  m->nFuncId = FUNCTION_EFFECTINFO_GMASK;
  m->vGMPoints = {new GMPoint{10, 20, 0.5f, 0.25f, 0.125f, 45.0f}};
  auto h = std::make_shared<RgnGradientMaskHandler>(m);
  return [h] { h->Dump(); };
}

// Same shape as GradientWithData, with the ellipse's own function id and point type.
DumpCall EllipseWithData() {
  auto* m = new RgnEllipseMask;
  m->nMaskId = 6;
  m->nFuncId = FUNCTION_EFFECTINFO_EMASK;
  m->vEMPoints = {new EMPoint{30, 40, 0.5f, 0.75f, 12.5, 0.0f, 0.1f, 0.2f}};
  auto h = std::make_shared<RgnEllipseMaskHandler>(m);
  return [h] { h->Dump(); };
}

// This mask holds keyframes instead of points; a single one at time 50 is enough for the check
// that logging on prints something.
DumpCall SelectionWithData() {
  auto* m = new RgnSelectionMask;
  m->nMaskId = 8;
  m->nFuncId = FUNCTION_EFFECTINFO_COMPMASK;
  auto* key = new KeyframeInfo{};
  key->Time = 50;
  m->vKeyframeInfo = {key};
  auto h = std::make_shared<RgnSelectionMaskHandler>(m);
  return [h] { h->Dump(); };
}

// One row per regional and mask handler class.
struct HeldDump {
  const char* name;
  // A plain function pointer keeps the table cheap: no handler is built until the test calls the
  // row. Lambdas without captures convert to it, which lets the two record rows supply their
  // argument.
  DumpCall (*make)();
};
// The list is kept by hand. A handler class that is not added here is silently left out of the
// logging-off test.
const HeldDump kEveryHandlerClass[] = {
    {"RgnWBEffectHandler", MapHandlerWithData<RgnWBEffectHandler>},
    {"RgnToneEffectHandler", MapHandlerWithData<RgnToneEffectHandler>},
    {"RgnClarityEffectHandler", MapHandlerWithData<RgnClarityEffectHandler>},
    {"RgnSaturationEffectHandler", MapHandlerWithData<RgnSaturationEffectHandler>},
    {"RgnShowMaskEffectHandler",
     [] { return RecordHandlerWithData<RgnShowMaskEffectHandler>(new ShowMaskColor{1, 2, 3, {4, 5, 6}, 7, 8}); }},
    {"RgnHSLEffectHandler", MapHandlerWithData<RgnHSLEffectHandler>},
    {"RgnCREffectHandler", MapHandlerWithData<RgnCREffectHandler>},
    {"RgnCSEffectHandler", MapHandlerWithData<RgnCSEffectHandler>},
    {"RgnTintEffectHandler", MapHandlerWithData<RgnTintEffectHandler>},
    {"RgnBlurEffectHandler", MapHandlerWithData<RgnBlurEffectHandler>},
    {"RgnToneCurveChannelEffectHandler", MapHandlerWithData<RgnToneCurveChannelEffectHandler>},
    {"RgnToneCurveEffectHandler", MapHandlerWithData<RgnToneCurveEffectHandler>},
    {"RgnLevelChannelEffectHandler", MapHandlerWithData<RgnLevelChannelEffectHandler>},
    {"RgnLevelRGBEffectHandler", MapHandlerWithData<RgnLevelRGBEffectHandler>},
    {"RgnGBSMEffectHandler",
     [] { return RecordHandlerWithData<RgnGBSMEffectHandler>(new MaskGBSMEffect{1, 2, 3, {4, 5, 6}, 7, 8}); }},
    {"RgnHDREffectHandler", MapHandlerWithData<RgnHDREffectHandler>},
    {"RgnGradientMaskHandler", GradientWithData},
    {"RgnEllipseMaskHandler", EllipseWithData},
    {"RgnSelectionMaskHandler", SelectionWithData},
};

// Each handler is dumped twice, first with the flag off and then on. The second dump proves that
// the earlier silence came from the flag and not from a handler with nothing to print.
TEST(RegionalDump, LoggingOffPrintsNothingFromAnyHandler) {
  for (const HeldDump& row : kEveryHandlerClass) {
    // Built ahead of the capture, so anything logged during setup cannot be mistaken for dump
    // output.
    const DumpCall dump = row.make();
    LogCapture log;
    g_bDumpMsg = false;
    dump();
    EXPECT_TRUE(log.Lines().empty()) << row.name;
    g_bDumpMsg = true;
    dump();
    EXPECT_FALSE(log.Lines().empty()) << row.name << ": holds data that logging on prints";
  }
}

// ---- the map walk ----------------------------------------------------------------------

// Entries for mask ids 7 (type 2) and 3 (type 1), all lists empty, and a
// null entry under key 5.
template <class H>
Lines DumpSevenNullThree() {
  using Entry = typename H::EntryType;
  H h;
  // The keys are listed as 7, 5, 3 while the expected text runs 3, 5, 7, so the order must come
  // from the map. The null sits in the middle to show that the walk carries on past it.
  GiveMap(h, new typename H::EntryMap{{7, NewEntry<Entry>(7, 2)}, {5, nullptr}, {3, NewEntry<Entry>(3, 1)}});
  return DumpLines(h);
}

// Hue, saturation and luminance print an index line for each of eight slots even when the lists
// are empty, while vibrancy prints its heading alone. That makes 4 headings + 3 * 8 index lines =
// 28.
Lines HSLEmptyLists() {
  Lines l{"###vVibrancy###", "###vHue###"};
  for (int i = 0; i < 8; ++i) l.push_back("@hue idx=" + std::to_string(i));
  l.push_back("###vSaturation###");
  for (int i = 0; i < 8; ++i) l.push_back("@saturation idx=" + std::to_string(i));
  l.push_back("###vLuminance###");
  for (int i = 0; i < 8; ++i) l.push_back("@luminance idx=" + std::to_string(i));
  return l;
}

struct EmptyEntryCase {
  const char* name;
  Lines (*dump)();
  // False for the two tone curve handlers, whose entries print the entry heading and nothing else;
  // `headings` is then ignored.
  bool maskBlock;
  Lines headings;  // what follows the mask block of an entry with empty lists
};

TEST(RegionalDump, EntriesInKeyOrderNullEntryAndEmptyLists) {
  const EmptyEntryCase cases[] = {
      {"WB", DumpSevenNullThree<RgnWBEffectHandler>, true, {"###vTemperature###", "###vTint###"}},
      {"Tone", DumpSevenNullThree<RgnToneEffectHandler>, true,
       {"###vExposure###", "###vBrightness###", "###vContrast###"}},
      {"Saturation", DumpSevenNullThree<RgnSaturationEffectHandler>, true, {"###vSaturation###"}},
      {"Clarity", DumpSevenNullThree<RgnClarityEffectHandler>, true, {"###vClarity###"}},
      {"HSL", DumpSevenNullThree<RgnHSLEffectHandler>, true, HSLEmptyLists()},
      {"CR", DumpSevenNullThree<RgnCREffectHandler>, true, {"###vColorreplacement###"}},
      {"CS", DumpSevenNullThree<RgnCSEffectHandler>, true, {"###vColorsplash###"}},
      {"Tint", DumpSevenNullThree<RgnTintEffectHandler>, true, {"###vHue###", "###vAmount###"}},
      {"Blur", DumpSevenNullThree<RgnBlurEffectHandler>, true, {"###vHue###"}},
      {"LevelChannel", DumpSevenNullThree<RgnLevelChannelEffectHandler>, true,
       {"###RPivots###", "###GPivots###", "###BPivots###"}},
      {"LevelRGB", DumpSevenNullThree<RgnLevelRGBEffectHandler>, true, {"###RGBPivots###"}},
      {"HDR", DumpSevenNullThree<RgnHDREffectHandler>, true,
       {"###vGlowStrength###", "###vGlowRadius###", "###vGlowBalance###", "###vEdgeStrength###", "###vEdgeRadius###",
        "###vEdgeBalance###"}},
      {"ToneCurve", DumpSevenNullThree<RgnToneCurveEffectHandler>, false, {}},
      {"ToneCurveChannel", DumpSevenNullThree<RgnToneCurveChannelEffectHandler>, false, {}},
  };
  for (const EmptyEntryCase& c : cases) {
    const Lines heading{"###m_meffect###"};
    // The middle heading belongs to the null entry under key 5: the walk prints it before looking
    // at the entry, and no mask block follows. For Saturation this gives 6 + 1 + 6 = 13 lines.
    const Lines want = c.maskBlock ? Concat({heading, MaskBlock(3, 1), c.headings, heading, heading, MaskBlock(7, 2),
                                             c.headings})
                                   : Concat({heading, heading, heading});
    EXPECT_EQ(c.dump(), want) << c.name;
  }
}

TEST(RegionalDump, HSLEmptyListsGiveTwentyEightLinesAfterTheMaskBlock) {
  RgnHSLEffectHandler h;
  GiveMap(h, new RgnHSLEffectHandler::EntryMap{{1, NewEntry<MaskHSLEffect>(1, 0)}});
  const Lines lines = DumpLines(h);
  // One entry heading, four mask lines and 28 list lines. The literal count does not depend on the
  // loops in HSLEmptyLists, and the assertion stops the test before `begin() + 5` could pass the
  // end.
  ASSERT_EQ(lines.size(), 1u + 4u + 28u);
  EXPECT_EQ(Lines(lines.begin() + 5, lines.end()), HSLEmptyLists());
}

// Covers three kinds of absence: a handler never given data, a map with no entries, and a null
// entry passed directly. The last differs from a null inside a map, where the walk still prints
// its heading.
TEST(RegionalDump, NoMapOrAnEmptyMapPrintsNothing) {
  RgnToneEffectHandler none;
  EXPECT_TRUE(DumpLines(none).empty());
  RgnToneEffectHandler empty;
  GiveMap(empty, new RgnToneEffectHandler::EntryMap);
  EXPECT_TRUE(DumpLines(empty).empty());
  RgnToneEffectHandler h;
  // DumpLines would call Dump, so the capture is made by hand to test DumpOneMask by itself.
  LogCapture log;
  h.DumpOneMask(nullptr);  // a null entry prints nothing of its own
  EXPECT_TRUE(log.Lines().empty());
}

// ---- per class ---------------------------------------------------------------------------

// One entry (mask 2, type 1) with lists set by `fill`; the lines after the
// "###m_meffect###" heading and the mask block.
template <class H, class Fill>
Lines EntryLines(Fill&& fill) {
  using Entry = typename H::EntryType;
  H h;
  Entry* e = NewEntry<Entry>(2, 1);
  // Filled before the handover, so the handler receives a finished entry.
  fill(*e);
  GiveMap(h, new typename H::EntryMap{{2, e}});
  const Lines lines = DumpLines(h);
  const Lines head = Concat({{"###m_meffect###"}, MaskBlock(2, 1)});
  // The size test comes first so that `begin() + 5` is not formed on a shorter result. EXPECT is
  // used because a fatal ASSERT cannot appear in a function that returns a value.
  EXPECT_TRUE(lines.size() >= head.size() && Lines(lines.begin(), lines.begin() + 5) == head);
  // If the head is incomplete, all the lines are returned, so the caller's comparison shows what
  // was printed.
  return lines.size() < head.size() ? lines : Lines(lines.begin() + 5, lines.end());
}

TEST(RegionalDump, ToneFloatAndIntegerKeyLines) {
  const Lines got = EntryLines<RgnToneEffectHandler>([](MaskToneEffect& e) {
    // Floating values print with six decimals, so 0.5 becomes "0.500000", whereas the integer
    // contrast key prints as "-12". The negative time checks that keys are printed as signed
    // numbers.
    e.vExposure = {NewKey<KeyValueF64>(-5, 0.5, 2), nullptr, NewKey<KeyValueF64>(333667, -1.25, 0)};
    e.vContrast = {NewKey<KeyValueI32>(100, -12, 7)};
  });
  EXPECT_EQ(got, (Lines{"###vExposure###", "key=-5, value=0.500000, lineStyle=2",
                        "key=333667, value=-1.250000, lineStyle=0",  // the null key is skipped
                        "###vBrightness###", "###vContrast###", "key=100, value=-12, lineStyle=7"}));
}

TEST(RegionalDump, ColorReplacementPrintsTimeAndLineStyleOnly) {
  const Lines got = EntryLines<RgnCREffectHandler>([](MaskCREffect& e) {
    // The colour array is not part of the text, and the second key proves it: its array is null,
    // yet its line is printed like the first.
    e.vColorreplacement = {new ColorReplacementKey{40, new float[3]{0.1f, 0.2f, 0.3f}, 2},
                           new ColorReplacementKey{90, nullptr, 1}};
    e.vReplaceParam1 = {NewKey<KeyValueF32>(0, 3.0f, 2)};  // not printed
  });
  EXPECT_EQ(got, (Lines{"###vColorreplacement###", "key=40, lineStyle=2", "key=90, lineStyle=1"}));
}

TEST(RegionalDump, ColorSplashTwoLinesPerKeyWithTheDropperColour) {
  const Lines got = EntryLines<RgnCSEffectHandler>([](MaskCSEffect& e) {
    auto* a = new ColorSplashKey{};
    a->key = 1000;
    a->lineStyle = 2;
    a->value.nDropperColor[0] = 65535;        // unsigned, not -1
    // 0xABCD is 43981, the number expected below. Printing the whole word would give 109517, so
    // the high half must be dropped.
    a->value.nDropperColor[1] = 0x0001ABCDu;  // the 16-bit value at the word's start
    a->value.nDropperColor[2] = 7;
    a->value.nMaskId = 2;
    // Left at its zero values apart from the time, to show that an unset colour still gets its own
    // "dropperColor 0 0 0" line.
    auto* b = new ColorSplashKey{};
    b->key = 2000;
    e.vColorsplash = {a, b};
  });
  EXPECT_EQ(got, (Lines{"###vColorsplash###", "key=1000, lineStyle=2", "dropperColor 65535 43981 7",
                        "key=2000, lineStyle=0", "dropperColor 0 0 0"}));
}

// Both classes mix integer and floating lists, so the number format has to follow the list: the
// hue prints as "120" and the amount as "12.500000".
TEST(RegionalDump, TintAmountAndHDREdgeStrengthPrintTheirFloatValues) {
  const Lines tint = EntryLines<RgnTintEffectHandler>([](MaskTintEffect& e) {
    e.vHue = {NewKey<KeyValueI32>(0, 120, 2)};
    e.vAmount = {NewKey<KeyValueF64>(333667, 12.5, 1)};
  });
  EXPECT_EQ(tint, (Lines{"###vHue###", "key=0, value=120, lineStyle=2", "###vAmount###",
                         "key=333667, value=12.500000, lineStyle=1"}));
  const Lines hdr = EntryLines<RgnHDREffectHandler>([](MaskHDREffect& e) {
    e.vGlowRadius = {NewKey<KeyValueI32>(5, 9, 0)};
    e.vEdgeStrength = {NewKey<KeyValueF64>(10000000, 0.75, 2)};
  });
  EXPECT_EQ(hdr, (Lines{"###vGlowStrength###", "###vGlowRadius###", "key=5, value=9, lineStyle=0",
                        "###vGlowBalance###", "###vEdgeStrength###", "key=10000000, value=0.750000, lineStyle=2",
                        "###vEdgeRadius###", "###vEdgeBalance###"}));
}

// The keys stored in `vLevel` appear under "###vHue###", a heading the tint dump also uses, so the
// heading alone does not tell the two dumps apart.
TEST(RegionalDump, BlurListUnderTheHueHeading) {
  const Lines got = EntryLines<RgnBlurEffectHandler>(
      [](MaskBlurEffect& e) { e.vLevel = {NewKey<KeyValueI32>(7, 40, 2)}; });
  EXPECT_EQ(got, (Lines{"###vHue###", "key=7, value=40, lineStyle=2"}));
}

// Pass exactly five values: more would write past the array, and fewer would leave the remaining
// elements uninitialised.
KeyValueArray* Pivots(int64_t time, std::initializer_list<int32_t> values, int32_t lineStyle) {
  auto* a = new int32_t[5];
  std::copy(values.begin(), values.end(), a);
  return new KeyValueArray{time, a, lineStyle};
}

// Each step pairs the keys at the same position in lists [0] and [1]. The time and line style come
// from list [0], but within each value pair the number from list [1] is printed first, as in (11,
// 1, 12, 2, ...).
TEST(RegionalDump, LevelsPivotPairsWalkInStepUntilTheShorterListEnds) {
  const Lines channel = EntryLines<RgnLevelChannelEffectHandler>([](MaskLevelChannelEffect& e) {
    e.vPivotCount = {NewKey<KeyValueI32>(0, 5, 0)};  // not printed
    // Red: two keys against one: one step.
    e.RPivots[0] = {Pivots(100, {1, 2, 3, 4, 5}, 2), Pivots(200, {6, 7, 8, 9, 10}, 1)};
    // The key at 200 in the other list has no partner here, so it is not printed.
    e.RPivots[1] = {Pivots(150, {11, 12, 13, 14, 15}, 0)};
    // Green: a step with a null array prints nothing; the next one prints.
    e.GPivots[0] = {new KeyValueArray{300, nullptr, 2}, Pivots(400, {21, 22, 23, 24, 25}, 1)};
    // The key at 310 is used up along with its null partner, so the lists stay aligned and 400
    // pairs with 410, not with 310.
    e.GPivots[1] = {Pivots(310, {31, 32, 33, 34, 35}, 0), Pivots(410, {41, 42, 43, 44, 45}, 0)};
    // Blue: the first list is empty.
    e.BPivots[1] = {Pivots(500, {0, 0, 0, 0, 0}, 0)};
  });
  EXPECT_EQ(channel, (Lines{"###RPivots###", "key=100", "value= (11, 1, 12, 2, 13, 3, 14, 4, 15, 5)", "lineStyle=2",
                            "###GPivots###", "key=400", "value= (41, 21, 42, 22, 43, 23, 44, 24, 45, 25)",
                            "lineStyle=1", "###BPivots###"}));

  const Lines rgb = EntryLines<RgnLevelRGBEffectHandler>([](MaskLevelRGBEffect& e) {
    // Two keys against three, the second step with a null key: one step printed.
    e.RGBPivots[0] = {Pivots(0, {-1, 0, 1, 2, 3}, 7), Pivots(70, {0, 0, 0, 0, 0}, 0)};
    // The key at 70 meets the null and is dropped, and the key at 60 lies beyond the end of the
    // shorter list. That leaves the pair 0 and 50, printed with time 0 and line style 7.
    e.RGBPivots[1] = {Pivots(50, {10, 20, 30, 40, 50}, 2), nullptr, Pivots(60, {0, 0, 0, 0, 0}, 0)};
  });
  EXPECT_EQ(rgb, (Lines{"###RGBPivots###", "key=0", "value= (10, -1, 20, 0, 30, 1, 40, 2, 50, 3)", "lineStyle=7"}));
}

// The maps come from NewFullMap instead of NewEntry, so the missing key lines are not explained by
// empty entries. Three entries give three headings.
TEST(RegionalDump, ToneCurvesPrintOnlyTheEntryHeadings) {
  RgnToneCurveEffectHandler curve;
  GiveMap(curve, rgn_test::NewFullMap<MaskToneCurveEffect>(3));
  EXPECT_EQ(DumpLines(curve), (Lines{"###m_meffect###", "###m_meffect###", "###m_meffect###"}));
  RgnToneCurveChannelEffectHandler channel;
  GiveMap(channel, rgn_test::NewFullMap<MaskToneCurveChannelEffect>(3));
  EXPECT_EQ(DumpLines(channel), (Lines{"###m_meffect###", "###m_meffect###", "###m_meffect###"}));
}

TEST(RegionalDump, ShowMaskAndFillColourRecords) {
  RgnShowMaskEffectHandler show;
  EXPECT_TRUE(DumpLines(show).empty());  // no record
  // The second field prints as the type and the third as the id. Distinct numbers, 2 and 14, make
  // a swap visible, and 9, 5 and 6 must not appear in the text.
  GiveRecord(show, new ShowMaskColor{9, 2, 14, {255, 128, 0}, 5, 6});
  EXPECT_EQ(DumpLines(show),
            (Lines{"###ShowMaskColor###", "###nMaskType###", "nMaskType=2", "###nMaskID###", "nMaskId=14",
                   "###cMaskColor###", "cMaskColor.nR=255, cMaskColor.nG=128, cMaskColor.nB=0,"}));

  RgnGBSMEffectHandler fill;
  EXPECT_TRUE(DumpLines(fill).empty());
  // Here the id comes before the type, the reverse of ShowMaskColor. The depth and space, 16 and
  // 2, follow the colour in the record but are printed ahead of it. Using -20 and 65535 together
  // shows the components are signed and wider than 16 bits.
  GiveRecord(fill, new MaskGBSMEffect{9, 21, 3, {10, -20, 65535}, 16, 2});
  EXPECT_EQ(DumpLines(fill), (Lines{"###m_data###", "###nMaskId###", "nMaskId=21", "###nMaskType###", "nMaskType=3",
                                    "###cFillColor###", "eColorDepth=16, eColorSpace=2, RGB = (10, -20, 65535)"}));
}

}  // namespace
