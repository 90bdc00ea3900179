// Golden dump text (the logging prefix is empty until logging is initialised).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HandlerTestUtil.h"
#include "handlers/GlobalEffectHandlers.h"
#include "handlers/WBEffectHandler.h"
#include "kel/KelEffectData.h"

using kel_test::LogCapture;
using kel_test::NewKey;
using Lines = std::vector<std::string>;

namespace {

template <class H, class R>
void Give(H& handler, R* record) {
  void* p = record;
  handler.SetEffectData(&p);
}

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
  r->vVibrancy = {NewKey<KeyValueI32>(0, 5, 2)};
  r->vHue[2] = {NewKey<KeyValueI32>(100, -30, 0)};
  r->vLuminance[7] = {NewKey<KeyValueI32>(200, 40, 1)};
  Give(h, r);
  LogCapture log;
  h.Dump();
  Lines want{"###vVibrancy###", "key=0, value=5, lineStyle=2", "###vHue###"};
  for (int i = 0; i < 8; ++i) {
    want.push_back("@hue idx=" + std::to_string(i));
    if (i == 2) want.push_back("key=100, value=-30, lineStyle=0");
  }
  want.push_back("###vSaturation###");
  for (int i = 0; i < 8; ++i) want.push_back("@saturation idx=" + std::to_string(i));
  want.push_back("###vLuminance###");
  for (int i = 0; i < 8; ++i) want.push_back("@luminance idx=" + std::to_string(i));
  want.push_back("key=200, value=40, lineStyle=1");
  EXPECT_EQ(log.Lines(), want);
}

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
  lf->vList1 = {NewKey<KeyValueI32>(0, 1)};  // not printed
  Give(flare, lf);
  KEL::DirectionalLightRaysEffectHandler rays;
  auto* dr = new DirectionalLightRaysEffectData{};
  dr->vDirection = {NewKey<KeyValueF32>(1, 45.25f)};
  Give(rays, dr);
  LogCapture log;
  flare.Dump();
  EXPECT_EQ(log.Lines(), (Lines{"###vLightPosX###", "key=0, value=0.800000, lineStyle=2", "###vLightPosY###",
                                "###vCenterPosX###", "###vCenterPosY###", "###vOpacity###",
                                "key=7, value=100, lineStyle=1"}));
  log.Clear();
  rays.Dump();
  EXPECT_EQ(log.Lines(), (Lines{"###vIntensity###", "###vLightLength###", "###vSoftness###", "###vThreshold###",
                                "###vDirection###", "key=1, value=45.250000, lineStyle=0", "###vColorSat###",
                                "###vColorHue###"}));
}

TEST(HandlerDump, SpecialForms) {
  KEL::ColorSplashEffectHandler splash;  // heading only, keys or not
  auto* cs = new ColorSplashEffectData{};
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
  EXPECT_EQ(log.Lines(), Lines{"###vColorsplash###"});
  log.Clear();
  split.Dump();
  EXPECT_EQ(log.Lines(), (Lines{"###vLightHue###", "###vLightSaturation###", "###vBalance###",
                                "key=0, value=12.500000, lineStyle=0", "###vDarkHue###", "###vDarkSaturation###"}));
}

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
