// The colour match and the AI enhancement check their image before anything
// else: a bad one is E_INVALIDARG with a log line, and nothing is called.
#include <gtest/gtest.h>

#include "EngineTestSupport.h"
#include "ModuleCalls.h"
#include "engines/ColorMatcEffect.h"
#include "engines/OrvelMgr.h"
#include "kel/KelEngineParams.h"

using namespace ParamMgr;
using EngineTest::ExeFolder;

namespace {

// Gives ColorMatcEffect::Apply and OrvelMgr::ApplyCE the same table of unusable images and expects
// E_INVALIDARG and a matching log line from both. The pixel buffer and the calls recorded by the
// two modules are looked at once, after the whole table. A usable image without a parameter block
// ends the test with E_POINTER.
class PreStageImages : public EngineTest::EngineFixture {};

TEST_F(PreStageImages, BadImagesAreRefused) {
  ASSERT_TRUE(KelPlatform::RegistryLoadText("Windows Registry Editor Version 5.00\n\n"
                                            "[HKEY_CURRENT_USER\\SoftWare\\Tessary\\Velloq12]\n"
                                            "\"DownloadModel_x64Path\"=\"" +
                                            ExeFolder().string() + "/OrvelModel\"\n"));
  ColorMatcEffect colorMatch;
  colorMatch.Init(false);
  OrvelMgr orvel;
  orvel.Init(false);
  // The result is dropped: this drains whatever Init recorded, so that the empty list expected
  // after the table speaks for the table alone.
  EngineTest::TakeModuleCalls<KelTestModule::OrvelCall>(orvel.m_hOrvelModule, "TakeOrvelCalls");
  EngineEffectParams params;
  // Both stored results are successes, so a refusal below cannot come from a failed parameter
  // fetch.
  params.hrColorMatchGetParam = S_OK;
  params.hrEnhanceParam = S_OK;

  std::vector<uint8_t> pixels(64, 33);
  struct Case {
    BYTE* pixels;
    UINT width, height, stride;
    const char* log;  // after the method name
  };
  // A row of width 4 needs 4 x 4 = 16 bytes, so stride 15 is one short. In 32 bits 4 x 0x40000000
  // wraps to 0 and 4 x 0x40000001 wraps to 4, so strides 0 and 0xFFFFFFFF would pass a check whose
  // product had wrapped.
  const Case cases[] = {
      {nullptr, 4, 4, 16, " Null Pointer : pixels"},
      {pixels.data(), 0, 4, 16, " Error. Bad image: width=0 height=4 stride=16"},
      {pixels.data(), 4, 0, 16, " Error. Bad image: width=4 height=0 stride=16"},
      {pixels.data(), 4, 4, 15, " Error. Bad image: width=4 height=4 stride=15"},
      // 4 x width past 32 bits
      {pixels.data(), 0x40000000u, 1, 0, " Error. Bad image: width=1073741824 height=1 stride=0"},
      {pixels.data(), 0x40000001u, 1, 0xFFFFFFFFu, " Error. Bad image: width=1073741825 height=1 stride=4294967295"},
  };
  for (const Case& c : cases) {
    ClearLog();
    EXPECT_EQ(colorMatch.Apply(c.pixels, c.width, c.height, c.stride, &params), E_INVALIDARG) << c.log;
    EXPECT_EQ(orvel.ApplyCE(c.pixels, c.width, c.height, c.stride, &params), E_INVALIDARG) << c.log;
    EXPECT_TRUE(HasLogLine(std::string("ParamMgr::ColorMatcEffect::Apply") + c.log)) << c.log;
    EXPECT_TRUE(HasLogLine(std::string("ParamMgr::OrvelMgr::ApplyCE") + c.log)) << c.log;
  }
  EXPECT_EQ(pixels, std::vector<uint8_t>(64, 33));
  EXPECT_TRUE(EngineTest::TakeModuleCalls<KelTestModule::ColorMatchCall>(colorMatch.m_hColorMatchModule,
                                                                         "TakeColorMatchCalls")
                  .empty());
  EXPECT_TRUE(
      EngineTest::TakeModuleCalls<KelTestModule::OrvelCall>(orvel.m_hOrvelModule, "TakeOrvelCalls").empty());

  // A good image with no block is a missing pointer.
  EXPECT_EQ(colorMatch.Apply(pixels.data(), 4, 4, 16, nullptr), E_POINTER);
  EXPECT_EQ(orvel.ApplyCE(pixels.data(), 4, 4, 16, nullptr), E_POINTER);
}

}  // namespace
