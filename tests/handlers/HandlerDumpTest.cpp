// Golden dump text (the logging prefix is empty until logging is initialised).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HandlerTestUtil.h"
#include "handlers/ColorEffectHandlers.h"
#include "handlers/CurveLevelEffectHandlers.h"
#include "handlers/EngineEffectHandlers.h"
#include "handlers/GlobalEffectHandlers.h"
#include "handlers/HandlerTable.h"
#include "handlers/WBEffectHandler.h"
#include "kel/KelEffectData.h"

using kel_test::LogCapture;
using kel_test::NewKey;
using Lines = std::vector<std::string>;

namespace {

// SetEffectData takes the address of a void pointer, so the typed record is first copied into the
// local p. That local is gone once Give returns, so a handler can go on using the record's address
// but not the address of p. The tests do not delete a record after handing it over.
template <class H, class R>
void Give(H& handler, R* record) {
  void* p = record;
  handler.SetEffectData(&p);
}

// White balance key lines carry only key and value. The keys below are built with third arguments
// 2 and 1, and neither number may show up in the text. The header value 3 must not be printed
// either, and the empty vTint list still gets its heading.
TEST(HandlerDump, WhiteBalance) {
  KEL::WBEffectHandler h;
  auto* r = new WBEffectData{};
  r->nHeader = 3;
  r->vTemperature = {NewKey<KeyValueI32>(0, 3000, 2), NewKey<KeyValueI32>(10000000, 8000, 1)};
  Give(h, r);
  LogCapture log;
  h.Dump();
  EXPECT_EQ(log.Lines(), (Lines{"###vTemperature###", "key=0, value=3000", "key=10000000, value=8000", "###vTint###"}));
}

// One record mixes two value types. The double 0.5 is printed with six decimals as 0.500000, while
// the integer -12 is printed bare. Unlike white balance, these lines end with the line style. The
// negative key -5 also has to come through unchanged.
TEST(HandlerDump, ToneMixesFloatAndIntegerLines) {
  KEL::ToneEffectHandler h;
  auto* r = new ToneEffectData{};
  r->vExposure = {NewKey<KeyValueF64>(-5, 0.5, 2)};
  r->vContrast = {NewKey<KeyValueI32>(333333, -12, 7)};
  Give(h, r);
  LogCapture log;
  h.Dump();
  EXPECT_EQ(log.Lines(), (Lines{"###vExposure###", "key=-5, value=0.500000, lineStyle=2", "###vBlacks###",
                                "###vRecovery###", "###vFillLight###", "###vBrightness###", "###vContrast###",
                                "key=333333, value=-12, lineStyle=7", "###vWhites###"}));
}

// The band families: HSL colour and black-and-white.
TEST(HandlerDump, HSLBands) {
  KEL::HSLColorEffectHandler h;
  auto* r = new HSLColorEffectData{};
  // One key goes into the unbanded list, one into a middle hue band and one into the last
  // luminance band, while saturation stays empty. This covers bands with and without keys in a
  // single dump.
  r->vVibrancy = {NewKey<KeyValueI32>(0, 5, 2)};
  r->vHue[2] = {NewKey<KeyValueI32>(100, -30, 0)};
  r->vLuminance[7] = {NewKey<KeyValueI32>(200, 40, 1)};
  Give(h, r);
  LogCapture log;
  h.Dump();
  Lines want{"###vVibrancy###", "key=0, value=5, lineStyle=2", "###vHue###"};
  // Each band prints its index line whether or not it has keys, and its keys come straight after
  // that line. For i = 2 the wanted text is "@hue idx=2" followed by "key=100, value=-30,
  // lineStyle=0", and then "@hue idx=3".
  for (int i = 0; i < 8; ++i) {
    want.push_back("@hue idx=" + std::to_string(i));
    if (i == 2) want.push_back("key=100, value=-30, lineStyle=0");
  }
  want.push_back("###vSaturation###");
  for (int i = 0; i < 8; ++i) want.push_back("@saturation idx=" + std::to_string(i));
  want.push_back("###vLuminance###");
  for (int i = 0; i < 8; ++i) want.push_back("@luminance idx=" + std::to_string(i));
  // This key belongs to band 7, the last one, so its line can be added after the loop. A key in
  // any other band would have to be inserted inside the loop, as for hue.
  want.push_back("key=200, value=40, lineStyle=1");
  EXPECT_EQ(log.Lines(), want);
}

// The enable byte gets a heading and a name=value line of its own ahead of the bands. Band 0 holds
// two keys, which must appear in list order before "@idx=1".
TEST(HandlerDump, BlackWhiteEnableByteAndBands) {
  KEL::BlackWhiteEffectHandler h;
  auto* r = new BlackWhiteEffectData{};
  r->bEnableBW = 1;
  r->vaLum[0] = {NewKey<KeyValueI32>(0, 11, 2), NewKey<KeyValueI32>(400000, 22, 0)};
  Give(h, r);
  LogCapture log;
  h.Dump();
  EXPECT_EQ(log.Lines(),
            (Lines{"###bEnableBW###", "bEnableBW=1", "###vaLum###", "@idx=0", "key=0, value=11, lineStyle=2",
                   "key=400000, value=22, lineStyle=0", "@idx=1", "@idx=2", "@idx=3", "@idx=4", "@idx=5", "@idx=6",
                   "@idx=7"}));
}

// An engine family: the dump order differs from the record order and some
// lists are not printed.
TEST(HandlerDump, LightRaysAndLensFlareOrder) {
  KEL::LensFlareEffectHandler flare;
  auto* lf = new LensFlareEffectData{};
  lf->vLightPosX = {NewKey<KeyValueF32>(0, 0.8f, 2)};
  lf->vOpacity = {NewKey<KeyValueI32>(7, 100, 1)};
  // Filling this list makes the check meaningful: if the handler did print it, the extra lines
  // would break the exact comparison below.
  lf->vList1 = {NewKey<KeyValueI32>(0, 1)};  // not printed
  Give(flare, lf);
  KEL::DirectionalLightRaysEffectHandler rays;
  auto* dr = new DirectionalLightRaysEffectData{};
  // No third argument is given here, and the expected line shows lineStyle=0. The value 45.25 is
  // exact in a float, so it prints as 45.250000.
  dr->vDirection = {NewKey<KeyValueF32>(1, 45.25f)};
  Give(rays, dr);
  LogCapture log;
  flare.Dump();
  EXPECT_EQ(log.Lines(), (Lines{"###vLightPosX###", "key=0, value=0.800000, lineStyle=2", "###vLightPosY###",
                                "###vCenterPosX###", "###vCenterPosY###", "###vOpacity###",
                                "key=7, value=100, lineStyle=1"}));
  // Both handlers write to the same capture, so the flare lines must be dropped before the rays
  // are dumped. Otherwise the second comparison would see both dumps.
  log.Clear();
  rays.Dump();
  EXPECT_EQ(log.Lines(), (Lines{"###vIntensity###", "###vLightLength###", "###vSoftness###", "###vThreshold###",
                                "###vDirection###", "key=1, value=45.250000, lineStyle=0", "###vColorSat###",
                                "###vColorHue###"}));
}

TEST(HandlerDump, SpecialForms) {
  KEL::ColorSplashEffectHandler splash;  // heading only, keys or not
  auto* cs = new ColorSplashEffectData{};
  // The list holds one entry, so the single expected heading shows that keys are left out, not
  // that the list was empty.
  cs->vColorsplash = {new ColorSplashKey{}};
  Give(splash, cs);
  KEL::SplitToneEffectHandler split;
  auto* st = new SplitToneEffectData{};
  st->vBalance = {NewKey<KeyValueF64>(0, 12.5)};
  Give(split, st);
  KEL::ToneCurveEffectHandler curve;  // prints nothing
  Give(curve, new ToneCurveEffectData{});
  LogCapture log;
  splash.Dump();
  curve.Dump();
  // Two dumps are checked at once. The splash heading being the only line also proves that the
  // curve handler added nothing.
  EXPECT_EQ(log.Lines(), Lines{"###vColorsplash###"});
  log.Clear();
  split.Dump();
  EXPECT_EQ(log.Lines(), (Lines{"###vLightHue###", "###vLightSaturation###", "###vBalance###",
                                "key=0, value=12.500000, lineStyle=0", "###vDarkHue###", "###vDarkSaturation###"}));
}

// The two reasons for silence are tested apart. The handler without a record is dumped before the
// flag is cleared, so its silence cannot come from the flag. The second handler does have a key to
// print, so only the cleared flag can keep it quiet.
TEST(HandlerDump, NothingWhenLoggingIsOffOrWithoutRecord) {
  KEL::ClarityEffectHandler withData;
  auto* r = new ClarityEffectData{};
  r->vClarity = {NewKey<KeyValueI32>(0, 1)};
  Give(withData, r);
  KEL::ClarityEffectHandler empty;
  LogCapture log;
  empty.Dump();
  EXPECT_TRUE(log.Lines().empty());
  g_bDumpMsg = false;
  withData.Dump();
  EXPECT_TRUE(log.Lines().empty());
}

}  // namespace

namespace {

// Every global handler with a record whose lists are all empty prints exactly
// its headings, in the documented dump order (band lines included).
struct HeadingCase {
  // Used as the suffix of the generated test name, so it must be unique in the table and hold only
  // characters that GoogleTest accepts in names.
  const char* name;
  uint32_t id;
  // Returns the record as void*, which drops its type. The compiler therefore cannot check that
  // the record fits the handler chosen by id; each table row has to pair them correctly.
  void* (*newRecord)();
  // The complete expected output, in order. An empty list means the handler must print nothing at
  // all.
  Lines headings;
};

// The empty braces value-initialise the record, so the lists start empty and the black-and-white
// row can expect "bEnableBW=0".
template <class R>
void* NewRecord() {
  return new R{};
}

// Builds nine lines: the heading, then one line per band. The label must hold everything before
// the index, so Bands("vaLum", "@idx=") gives "###vaLum###" and then "@idx=0" to "@idx=7".
Lines Bands(const char* heading, const char* label) {
  Lines l{std::string("###") + heading + "###"};
  for (int i = 0; i < 8; ++i) l.push_back(std::string(label) + std::to_string(i));
  return l;
}
// Joins the parts in the order given. The HSL row, for example, becomes 1 + 3 * 9 = 28 lines.
Lines Cat(std::initializer_list<Lines> parts) {
  Lines all;
  for (const Lines& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}
Lines H(std::initializer_list<const char*> names) {
  Lines l;
  for (const char* n : names) l.push_back(std::string("###") + n + "###");
  return l;
}

class DumpHeadings : public ::testing::TestWithParam<HeadingCase> {};

// Runs once per table row. The handler is reached through its base class, so this also checks that
// the factory returns, for each id, a handler with the matching dump. A null result stops the test
// before it is dereferenced.
TEST_P(DumpHeadings, EmptyListsPrintTheirHeadings) {
  const HeadingCase& c = GetParam();
  std::unique_ptr<KEL::EffectHandlerBase> h = KEL::CreateGlobalEffectHandler(c.id);
  ASSERT_NE(h, nullptr);
  void* record = c.newRecord();
  h->SetEffectData(&record);
  LogCapture log;
  h->Dump();
  EXPECT_EQ(log.Lines(), c.headings);
}

// Headings are compared character for character, so spelling and order must follow what the
// handlers print. A new row needs an id, a record type and headings that belong together. The
// lambda at the end takes the test name from the row instead of a plain index.
INSTANTIATE_TEST_SUITE_P(
    All36, DumpHeadings,
    ::testing::Values(
        HeadingCase{"WB", 0x21, &NewRecord<WBEffectData>, H({"vTemperature", "vTint"})},
        HeadingCase{"Clarity", 0xE1, &NewRecord<ClarityEffectData>, H({"vClarity"})},
        HeadingCase{"Saturation", 0x101, &NewRecord<SaturationEffectData>, H({"vSaturatoin"})},
        HeadingCase{"Tone", 0x41, &NewRecord<ToneEffectData>,
                    H({"vExposure", "vBlacks", "vRecovery", "vFillLight", "vBrightness", "vContrast", "vWhites"})},
        HeadingCase{"HSL", 0x71, &NewRecord<HSLColorEffectData>,
                    Cat({H({"vVibrancy"}), Bands("vHue", "@hue idx="), Bands("vSaturation", "@saturation idx="),
                         Bands("vLuminance", "@luminance idx=")})},
        HeadingCase{"BlackWhite", 0x11, &NewRecord<BlackWhiteEffectData>,
                    Cat({Lines{"###bEnableBW###", "bEnableBW=0"}, Bands("vaLum", "@idx=")})},
        HeadingCase{"ColorReplacement", 0x221, &NewRecord<ColorReplacementEffectData>, H({"vColorreplacement"})},
        HeadingCase{"ColorSplash", 0x2C1, &NewRecord<ColorSplashEffectData>, H({"vColorsplash"})},
        HeadingCase{"ColorShift", 0x2E1, &NewRecord<ColorShiftEffectData>, H({"vHueShift"})},
        HeadingCase{"PETint", 0x191, &NewRecord<PETintEffectData>, H({"vHue", "vAmount"})},
        HeadingCase{"PEBlur", 0x1B1, &NewRecord<PEBlurEffectData>, H({"vLevel"})},
        HeadingCase{"Grain", 0x281, &NewRecord<GrainEffectData>, H({"vAmount"})},
        HeadingCase{"VignetteCrop", 0x121, &NewRecord<VignetteCropEffectData>,
                    H({"vAmount", "vMidPoint", "vRoundness", "vFeather"})},
        HeadingCase{"NoiseReduction", 0x1000A1, &NewRecord<NoiseReductionEffectData>,
                    H({"vLuminanaceAmount", "vLuminanaceDetail", "vColorAmount", "vColorDetail"})},
        HeadingCase{"HDR", 0x100241, &NewRecord<HDREffectData>,
                    H({"vGlowStrength", "vGlowRadius", "vGlowBalance", "vEdgeStrength", "vEdgeRadius", "vEdgeBalance"})},
        HeadingCase{"ToneCurve", 0x181, &NewRecord<ToneCurveEffectData>, {}},
        HeadingCase{"ToneCurveChannel", 0x171, &NewRecord<ToneCurveChannelEffectData>, {}},
        HeadingCase{"LevelRGB", 0x141, &NewRecord<LevelRGBEffectData>, {}},
        HeadingCase{"LevelChannel", 0x61, &NewRecord<LevelChannelEffectData>, {}},
        HeadingCase{"Sharpness", 0x81, &NewRecord<SharpnessEffectData>,
                    H({"vAmount", "vRadius", "vDetail", "vMask", "vOutput"})},
        HeadingCase{"SplitTone", 0x251, &NewRecord<SplitToneEffectData>,
                    H({"vLightHue", "vLightSaturation", "vBalance", "vDarkHue", "vDarkSaturation"})},
        HeadingCase{"ColorWheel", 0x3A1, &NewRecord<SplitToneColorWheelEffectData>,
                    H({"vHighLightHue", "vHighLightSaturation", "vHighLightLuminance", "vMidToneHue",
                       "vMidToneSaturation", "vMidToneLuminance", "vShadowsHue", "vShadowsSaturation",
                       "vShadowsLuminance"})},
        HeadingCase{"Dehaze", 0x301, &NewRecord<DehazeEffectData>, H({"vAmount"})},
        HeadingCase{"PresetStrength", 0x350001, &NewRecord<PresetStrengthEffectData>, H({"vStrength"})},
        HeadingCase{"ColorMatch", 0x360001, &NewRecord<ColorMatchEffectData>, H({"vBrightness", "vColor"})},
        HeadingCase{"SingleSourceLightRays", 0x380001, &NewRecord<SingleSourceLightRaysEffectData>,
                    H({"vX", "vY", "vIntensity", "vLightLength", "vSoftness", "vThreshold", "vDirection",
                       "vExpandness", "vMaskLength", "vColorSat", "vColorHue"})},
        HeadingCase{"DirectionalLightRays", 0x390001, &NewRecord<DirectionalLightRaysEffectData>,
                    H({"vIntensity", "vLightLength", "vSoftness", "vThreshold", "vDirection", "vColorSat",
                       "vColorHue"})},
        HeadingCase{"LensFlare", 0x400001, &NewRecord<LensFlareEffectData>,
                    H({"vLightPosX", "vLightPosY", "vCenterPosX", "vCenterPosY", "vOpacity"})},
        HeadingCase{"LightHit", 0x450001, &NewRecord<LightHitEffectData>, H({"vOpacity"})},
        HeadingCase{"Sparkle", 0x410001, &NewRecord<SparkleEffectData>, {}},
        HeadingCase{"Bokeh", 0x420001, &NewRecord<BokehEffectData>, {}},
        HeadingCase{"Glitch", 0x440001, &NewRecord<GlitchEffectData>, {}},
        HeadingCase{"Glow", 0x460001, &NewRecord<GlowEffectData>, {}},
        HeadingCase{"Enhance", 0x470001, &NewRecord<EnhanceEffectData>, {}},
        HeadingCase{"BlackMist", 0x480001, &NewRecord<BlackMistEffectData>, {}},
        HeadingCase{"Halation", 0x490001, &NewRecord<HalationEffectData>, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// A list's key lines follow its own heading: each dumped list reads the
// record at its own offset (one key per list, value = list position).
TEST(HandlerDump, EachHeadingReadsItsOwnList) {
  KEL::SingleSourceLightRaysEffectHandler h;
  auto* r = new SingleSourceLightRaysEffectData{};
  // The position in this array becomes both key and value of the list's single key, so it must
  // agree with recordIndex below. vX sits at position 6, for instance.
  F32List* lists[] = {&r->vIntensity, &r->vLightLength, &r->vSoftness, &r->vThreshold,  &r->vColorSat,  &r->vColorHue,
                      &r->vX,         &r->vY,           &r->vDirection, &r->vExpandness, &r->vMaskLength};
  for (int i = 0; i < 11; ++i) lists[i]->push_back(NewKey<KeyValueF32>(i, static_cast<float>(i)));
  void* p = r;
  h.SetEffectData(&p);
  LogCapture log;
  h.Dump();
  const Lines got = log.Lines();
  // Eleven lists with one heading and one key line each give 22 lines. This has to be an ASSERT
  // because the loop below indexes up to got[21].
  ASSERT_EQ(got.size(), 22u);
  const char* order[] = {"vX", "vY", "vIntensity", "vLightLength", "vSoftness", "vThreshold",
                         "vDirection", "vExpandness", "vMaskLength", "vColorSat", "vColorHue"};
  // Runs parallel to order: entry i is the position in lists of the list named order[i].
  // Reordering either array means updating this one.
  const int recordIndex[] = {6, 7, 0, 1, 2, 3, 8, 9, 10, 4, 5};
  // Headings fall on even lines and keys on odd ones. For i = 0 the pair is "###vX###" and "key=6,
  // value=6.000000, lineStyle=0". As every list holds a different number, a handler that reads the
  // wrong list under a heading fails here.
  for (int i = 0; i < 11; ++i) {
    EXPECT_EQ(got[2 * i], std::string("###") + order[i] + "###");
    EXPECT_EQ(got[2 * i + 1], "key=" + std::to_string(recordIndex[i]) + ", value=" + std::to_string(recordIndex[i]) +
                                  ".000000, lineStyle=0");
  }
}

}  // namespace
