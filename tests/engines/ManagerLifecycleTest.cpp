// Construction, Init, Uninit and destruction of the engine managers with the
// test modules present, and with their modules missing.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include "EngineTestSupport.h"
#include "engines/ColorMatcEffect.h"
#include "engines/KestraneMgr.h"
#include "engines/LensFlareEffect.h"
#include "engines/LightHitEffect.h"
#include "engines/MirraneMgr.h"
#include "engines/PresetMgr.h"

using namespace ParamMgr;
using EngineTest::ExeFolder;
using Lines = std::vector<std::string>;

namespace {

// The path helpers rebuild the exact text the managers log, so a log check fails when a module is
// looked up in another folder. TakeTrace empties the trace, which lets a test compare creation
// first and release afterwards without the lines of one phase leaking into the other.
class ManagerLifecycle : public EngineTest::EngineFixture {
 protected:
  // The path LoadDLL logged for a module (non-interop rule).
  static std::string HostPath(const char* suffix) { return ExeFolder().string() + suffix; }
  // Interop rule: single backslashes around Lib, so "Mirrane.dll" becomes the executable's folder
  // plus \Lib\Mirrane.dll. The suffixes handed to HostPath start with two backslash characters
  // instead, because that is how the non-interop path appears in the log.
  static std::string LibPath(const char* file) { return ExeFolder().string() + "\\Lib\\" + file; }
};

// KestraneMgr does its work in the constructor, so there is no Init call here. The module numbers
// engines E1 to E6 and effects X1 to X6 in creation order, which lets the two traces pin creation
// and release down to the single object.
TEST_F(ManagerLifecycle, KestraneCreatesSixEnginesAndReleasesThemInOrder) {
  // Declared outside the block so that the later delete goes through EngineMgr, as an owner that
  // knows just the base type would do it.
  EngineMgr* base = nullptr;
  {
    auto* mgr = new KestraneMgr(false);
    base = mgr;
    EXPECT_NE(mgr->m_hModule, nullptr);
    // The mode is 2 because the sparkle engine was created. With engines missing it stays 0, as
    // the next test shows.
    EXPECT_EQ(mgr->m_sparkleInstance.nMode, 2u);
    for (KestraneEffect* effect : {mgr->m_pDirectionalLightRays, mgr->m_pSingleSourceLightRays, mgr->m_pSparkle,
                                   mgr->m_pBokeh, mgr->m_pGlitch, mgr->m_pGlow})
      EXPECT_NE(effect, nullptr);
  }
  // One line means one load, although six engines come out of the module.
  EXPECT_EQ(LogLinesWith("ParamMgr::EngineMgr::LoadDLL Path = " + HostPath("\\\\Kernel\\Photo\\Kestrane.dll")).size(),
            1u);
  EXPECT_EQ(LogLinesWith("ParamMgr::KestraneMgr::Init [Kestrane] TID Pointer = (").size(), 1u);
  // The order is not uniform: E3 and E4 are both created before their effects X3 and X4, while the
  // other engines get their effect at once. Moving a creation step in the manager changes this
  // list.
  EXPECT_EQ(TakeTrace(), (Lines{
                             "Kestrane load",
                             "Kestrane CreateKestraneEngine E1",
                             "Kestrane E1 CreateEffect LightRays X1",
                             "Kestrane CreateKestraneEngine E2",
                             "Kestrane E2 CreateEffect LightRays X2",
                             "Kestrane CreateKestraneEngine E3",
                             "Kestrane CreateKestraneEngine E4",
                             "Kestrane E3 CreateEffect Sparkle X3",
                             "Kestrane E4 CreateEffect Bokeh X4",
                             "Kestrane CreateKestraneEngine E5",
                             "Kestrane E5 CreateEffect Glitch X5",
                             "Kestrane CreateKestraneEngine E6",
                             "Kestrane E6 CreateEffect Glow X6",
                         }));

  // Effects go first, then the engines, then the module. An effect is deleted through its engine
  // and an engine through the module, so another order would call into something already gone.
  delete base;
  // What precedes DeleteEffect differs by effect: the two light rays get no extra call, Sparkle
  // gets ResetInstance, and Bokeh, Glitch and Glow get EndFrame. live=0 at the unload shows that
  // the module counts nothing as still alive.
  EXPECT_EQ(TakeTrace(), (Lines{
                             "Kestrane E1 DeleteEffect LightRays X1",
                             "Kestrane E2 DeleteEffect LightRays X2",
                             "Kestrane X3 Sparkle ResetInstance",
                             "Kestrane E3 DeleteEffect Sparkle X3",
                             "Kestrane X4 Bokeh EndFrame",
                             "Kestrane E4 DeleteEffect Bokeh X4",
                             "Kestrane X5 Glitch EndFrame",
                             "Kestrane E5 DeleteEffect Glitch X5",
                             "Kestrane X6 Glow EndFrame",
                             "Kestrane E6 DeleteEffect Glow X6",
                             "Kestrane DeleteKestraneEngine E1",
                             "Kestrane DeleteKestraneEngine E2",
                             "Kestrane DeleteKestraneEngine E3",
                             "Kestrane DeleteKestraneEngine E4",
                             "Kestrane DeleteKestraneEngine E5",
                             "Kestrane DeleteKestraneEngine E6",
                             "Kestrane unload live=0",
                         }));
  // Two lines, although the trace above has six DeleteEffect calls: this message does not count
  // the effects. Sparkle reports through its own SparkleInstance lines, checked below.
  EXPECT_EQ(LogLinesWith("ParamMgr::KestraneMgr::Uninit [Kestrane] Agent Dtor").size(), 2u);
  EXPECT_EQ(LogLinesWith("ParamMgr::KestraneMgr::Uninit [Kestrane] Agent DeleteEffect hr=0").size(), 2u);
  EXPECT_EQ(LogLinesWith("[SparkleInstance][Uninit] Entry").size(), 1u);
  EXPECT_EQ(LogLinesWith("[SparkleInstance][Uninit] End, hr=0").size(), 1u);
}

// The module loads, but engine creation gives null six times. The manager must still try the
// remaining engines, create no effect, and unload the module at the end.
TEST_F(ManagerLifecycle, KestraneWithoutEnginesBypassesTheRelease) {
  // Must come before the constructor, since that is where the engines are requested.
  SetFlags("Kestrane.NoEngine");
  auto* mgr = new KestraneMgr(false);
  EXPECT_NE(mgr->m_hModule, nullptr);
  EXPECT_EQ(mgr->m_pGlow, nullptr);
  EXPECT_EQ(mgr->m_sparkleInstance.nMode, 0u);  // set only when the sparkle engine exists
  delete static_cast<EngineMgr*>(mgr);
  // Eight lines in full: the load, six null engines and the unload. Because the whole list is
  // compared, a stray DeleteEffect or DeleteKestraneEngine on a null pointer would fail the test.
  Lines expected{"Kestrane load"};
  for (int i = 0; i < 6; ++i) expected.push_back("Kestrane CreateKestraneEngine null");
  expected.push_back("Kestrane unload live=0");
  EXPECT_EQ(TakeTrace(), expected);
  // Two ByPass lines stand where the run with engines wrote two Agent Dtor lines.
  EXPECT_EQ(LogLinesWith("ParamMgr::KestraneMgr::Uninit [Kestrane] Agent ByPass").size(), 2u);
}

// Unlike Kestrane, construction loads nothing and Init does the work. One engine, E1, serves both
// effects, so the release must delete X1 and X2 before the single DeleteMirraneEngine.
TEST_F(ManagerLifecycle, MirraneCreatesItsEffectsOnInit) {
  auto* mgr = new MirraneMgr;
  EXPECT_TRUE(TakeTrace().empty());  // nothing loaded before Init
  EXPECT_EQ(mgr->Init(false), S_OK);
  EXPECT_NE(mgr->m_pBlackMist, nullptr);
  EXPECT_NE(mgr->m_pHalation, nullptr);
  EXPECT_EQ(TakeTrace(), (Lines{
                             "Mirrane load",
                             "Mirrane CreateMirraneEngine E1",
                             "Mirrane E1 CreateEffect BlackMist X1",
                             "Mirrane E1 CreateEffect Halation X2",
                         }));
  // Deleting through the base type relies on a virtual destructor. The trace below shows that the
  // derived release really ran.
  delete static_cast<EngineMgr*>(mgr);
  EXPECT_EQ(TakeTrace(), (Lines{
                             "Mirrane X1 EndFrame",
                             "Mirrane E1 DeleteEffect BlackMist X1",
                             "Mirrane X2 EndFrame",
                             "Mirrane E1 DeleteEffect Halation X2",
                             "Mirrane DeleteMirraneEngine E1",
                             "Mirrane unload live=0",
                         }));
}

// This manager holds two modules: Optrel, loaded through EngineMgr::LoadDLL, and the picture
// module, which its own Init loads. That is why the two path lines below carry different method
// names.
TEST_F(ManagerLifecycle, LightHitLoadsTheEngineAndThePictureHost) {
  auto* mgr = new LightHitEffect;
  // Read before Init, so the zeros must come from construction: plain new does not clear members
  // that have no initialiser.
  EXPECT_EQ(mgr->m_nTemplateRotateFlip, 0);
  EXPECT_EQ(mgr->m_szTemplatePath[0], 0);
  EXPECT_EQ(mgr->Init(false), S_OK);
  EXPECT_NE(mgr->m_pOptrelEngine, nullptr);
  EXPECT_NE(mgr->m_pIQUVPicture, nullptr);
  EXPECT_EQ(LogLinesWith("ParamMgr::EngineMgr::LoadDLL Path = " + HostPath("\\\\Kernel\\Photo\\Optrel.dll")).size(),
            1u);
  EXPECT_EQ(LogLinesWith("ParamMgr::LightHitEffect::Init Path = " + HostPath("\\\\QUVdlls\\QUV_Picture.dll")).size(),
            1u);
  // The engine exists before the picture module is loaded, and the host gets its two options
  // directly after it is obtained.
  EXPECT_EQ(TakeTrace(), (Lines{
                             "Optrel load",
                             "Optrel CreateOptrelEngine E1",
                             "QUV_Picture load",
                             "QUV_Picture GetPiPHost2 0 H1",
                             "QUV_Picture H1 SetOption54 1",
                             "QUV_Picture H1 SetOption79 0",
                         }));
  delete static_cast<EngineMgr*>(mgr);
  // Both objects are released before either module is unloaded, because the code that releases
  // them lives in those modules.
  EXPECT_EQ(TakeTrace(), (Lines{
                             "Optrel DeleteOptrelEngine E1",
                             "QUV_Picture H1 Shutdown",
                             "QUV_Picture ReleasePiPHost2 H1",
                             "Optrel unload live=0",
                             "QUV_Picture unload live=0",
                         }));
}

TEST_F(ManagerLifecycle, LensFlareOpensItsPlugInInTheHostFolder) {
  auto* mgr = new LensFlareEffect;
  EXPECT_EQ(mgr->Init(false), S_OK);
  EXPECT_NE(mgr->m_pLensFlareDsp, nullptr);
  // The same text is expected in the log and in the SetPlugInFolder call, so the host must receive
  // the folder exactly as logged, with no file name or closing backslash.
  const std::string folder = HostPath("\\\\QUVdlls");
  EXPECT_EQ(LogLinesWith("ParamMgr::LensFlareEffect::Init Path = " + folder).size(), 1u);
  // The folder is set before OpenPlugIn, which names the plug-in by file name alone followed by
  // the effect inside it.
  EXPECT_EQ(TakeTrace(), (Lines{
                             "QUV_PlugInHost load",
                             "QUV_PlugInHost GetPlugInHost H1",
                             "QUV_PlugInHost H1 SetPlugInFolder " + folder + " 1",
                             "QUV_PlugInHost H1 OpenPlugIn QUV_PlugIn_8.dll\\DSP_VI_LensFlare2 D1",
                         }));
  delete static_cast<EngineMgr*>(mgr);
  EXPECT_EQ(TakeTrace(), (Lines{"QUV_PlugInHost H1 ClosePlugIn D1", "QUV_PlugInHost unload live=0"}));
}

// When the host cannot open the plug-in, its error becomes the result of Init, but the host module
// stays loaded. Destroying the manager afterwards must still unload it.
TEST_F(ManagerLifecycle, LensFlareReportsTheHostsOpenResult) {
  SetFlags("QUV_PlugInHost.OpenFail");
  auto* mgr = new LensFlareEffect;
  EXPECT_EQ(mgr->Init(false), E_FAIL);
  EXPECT_EQ(mgr->m_pLensFlareDsp, nullptr);
  delete static_cast<EngineMgr*>(mgr);
  const Lines trace = TakeTrace();
  // Stops the test here on a short trace. The size is unsigned, so with one line size() - 2 would
  // wrap to a huge index.
  ASSERT_GE(trace.size(), 2u);
  // The manager passes its null plug-in pointer to ClosePlugIn, so the host sees the call even
  // after a failed open.
  EXPECT_EQ(trace[trace.size() - 2], "QUV_PlugInHost H1 ClosePlugIn (null)");
  EXPECT_EQ(trace.back(), "QUV_PlugInHost unload live=0");
}

// The two modules live in handles of their own and m_hModule stays null. Code that takes a null
// base handle to mean that nothing was loaded would be wrong for this manager.
TEST_F(ManagerLifecycle, ColorMatchKeepsItsModulesOutOfTheBaseHandle) {
  auto* mgr = new ColorMatcEffect;
  EXPECT_EQ(mgr->Init(false), S_OK);
  EXPECT_EQ(mgr->m_hModule, nullptr);
  EXPECT_NE(mgr->m_hColorMatchModule, nullptr);
  EXPECT_NE(mgr->m_hImageUtilityModule, nullptr);
  EXPECT_NE(mgr->m_pColorMatch, nullptr);
  ASSERT_NE(mgr->m_pImageUtility, nullptr);
  // A second pointer to the utility, not a second object: the trace shows one GetImageUtility and
  // one release of U1. Releasing through both pointers would free it twice.
  EXPECT_NE(mgr->m_pImageUtility2, nullptr);
  EXPECT_EQ(LogLinesWith("ParamMgr::ColorMatcEffect::Init Path = " + HostPath("\\\\QUVdlls\\QUV_ColorMatch.dll")).size(),
            1u);
  EXPECT_EQ(LogLinesWith("ParamMgr::ColorMatcEffect::Init Path = " + HostPath("\\\\QUVdlls\\ImageUtility.dll")).size(),
            1u);
  EXPECT_EQ(TakeTrace(), (Lines{
                             "QUV_ColorMatch load",
                             "QUV_ColorMatch GetQUVColorMatch C1",
                             "ImageUtility load",
                             "ImageUtility GetImageUtility U1",
                         }));
  delete static_cast<EngineMgr*>(mgr);
  // Released module by module: colour match is gone and unloaded before the utility is touched.
  // LightHitEffect instead releases both objects first.
  EXPECT_EQ(TakeTrace(), (Lines{
                             "QUV_ColorMatch ReleaseQUVColorMatch C1",
                             "QUV_ColorMatch unload live=0",
                             "ImageUtility ReleaseImageUtility U1",
                             "ImageUtility unload live=0",
                         }));
}

// The second utility pointer is optional. Without it Init still succeeds, and U1 is still released
// through the first pointer.
TEST_F(ManagerLifecycle, ColorMatchWithoutTheSecondUtilityView) {
  SetFlags("ImageUtility.Plain");
  auto* mgr = new ColorMatcEffect;
  EXPECT_EQ(mgr->Init(false), S_OK);
  EXPECT_NE(mgr->m_pImageUtility, nullptr);
  EXPECT_EQ(mgr->m_pImageUtility2, nullptr);
  delete static_cast<EngineMgr*>(mgr);
  const Lines trace = TakeTrace();
  EXPECT_NE(std::find(trace.begin(), trace.end(), "ImageUtility ReleaseImageUtility U1"), trace.end());
  EXPECT_EQ(trace.back(), "ImageUtility unload live=0");
}

// A second Uninit (the host may call slot 2) and the destructor after it
// release nothing twice.
TEST_F(ManagerLifecycle, UninitTwiceReleasesOnce) {
  std::unique_ptr<EngineMgr> managers[] = {
      std::make_unique<KestraneMgr>(false), std::make_unique<MirraneMgr>(), std::make_unique<LightHitEffect>(),
      std::make_unique<LensFlareEffect>(),  std::make_unique<ColorMatcEffect>(),
  };
  // Starts at 1 because entry 0 is KestraneMgr, which loaded its module in the constructor.
  for (size_t i = 1; i < std::size(managers); ++i) managers[i]->Init(false);
  for (auto& mgr : managers) EXPECT_EQ(mgr->Uninit(), S_OK);
  // Holds creation and the first release, and empties the trace. Whatever shows up later can come
  // just from the second Uninit or the destructors.
  const Lines first = TakeTrace();
  for (auto& mgr : managers) EXPECT_EQ(mgr->Uninit(), S_OK);
  for (auto& mgr : managers) mgr.reset();
  // One check covers both the repeated Uninit and the destruction, since the trace was not read in
  // between.
  EXPECT_TRUE(TakeTrace().empty());
  // Five managers, seven modules: LightHitEffect and ColorMatcEffect load two each (1 + 1 + 2 + 1
  // + 2).
  for (const char* module : {"Kestrane", "Mirrane", "Optrel", "QUV_Picture", "QUV_PlugInHost", "QUV_ColorMatch",
                             "ImageUtility"})
    EXPECT_NE(std::find(first.begin(), first.end(), std::string(module) + " unload live=0"), first.end()) << module;
}

// Init succeeds even in interop mode, where the module folder does not exist, because this manager
// has no module to look for.
TEST_F(ManagerLifecycle, PresetMgrLoadsNothing) {
  auto* mgr = new PresetMgr;
  EXPECT_EQ(mgr->m_hModule, nullptr);
  EXPECT_EQ(mgr->Init(true), S_OK);
  EXPECT_EQ(mgr->Uninit(), S_OK);
  delete static_cast<EngineMgr*>(mgr);
  EXPECT_TRUE(TakeTrace().empty());
}

// Interop mode without a "Holmfast" module looks under "Lib" in the
// executable's folder, where no module is: every manager stays in place, empty.
class MissingModules : public ManagerLifecycle {
 protected:
  void SetUp() override {
    ManagerLifecycle::SetUp();
    // With a Lib folder present the managers might find modules, and the null checks below would
    // mean nothing. A fatal failure in SetUp keeps the test body from running.
    ASSERT_FALSE(std::filesystem::exists(ExeFolder() / "Lib"));
  }
};

// A failed load in the constructor must leave a usable object: the pointers are null, not
// undefined, and destruction calls nothing. The path is logged although the load fails, and the
// TID line shows that Init went on.
TEST_F(MissingModules, KestraneStaysEmpty) {
  auto* mgr = new KestraneMgr(true);
  EXPECT_EQ(mgr->m_hModule, nullptr);
  for (KestraneEffect* effect : {mgr->m_pDirectionalLightRays, mgr->m_pSingleSourceLightRays, mgr->m_pSparkle,
                                 mgr->m_pBokeh, mgr->m_pGlitch, mgr->m_pGlow})
    EXPECT_EQ(effect, nullptr);
  EXPECT_EQ(LogLinesWith("ParamMgr::KestraneMgr::InitInterop module name = " + LibPath("Kestrane.dll")).size(), 1u);
  EXPECT_EQ(LogLinesWith("ParamMgr::EngineMgr::LoadDLL Path = " + LibPath("Kestrane.dll")).size(), 1u);
  EXPECT_EQ(LogLinesWith("ParamMgr::KestraneMgr::Init [Kestrane] TID Pointer = (").size(), 1u);
  delete static_cast<EngineMgr*>(mgr);
  EXPECT_TRUE(TakeTrace().empty());
}

// The result does not tell for each manager whether a module was found: ColorMatcEffect returns
// S_OK with nothing loaded, while the other three return E_FAIL. Callers have to look at its
// pointers.
TEST_F(MissingModules, InitResults) {
  struct Case {
    const char* name;
    std::unique_ptr<EngineMgr> mgr;
    HRESULT expected;
  };
  Case cases[] = {
      {"MirraneMgr", std::make_unique<MirraneMgr>(), E_FAIL},
      {"LightHitEffect", std::make_unique<LightHitEffect>(), E_FAIL},
      {"LensFlareEffect", std::make_unique<LensFlareEffect>(), E_FAIL},
      {"ColorMatcEffect", std::make_unique<ColorMatcEffect>(), S_OK},
  };
  for (Case& c : cases) {
    EXPECT_EQ(c.mgr->Init(true), c.expected) << c.name;
    EXPECT_EQ(c.mgr->m_hModule, nullptr) << c.name;
  }
  EXPECT_EQ(LogLinesWith("ParamMgr::MirraneMgr::InitInterop module name = " + LibPath("Mirrane.dll")).size(), 1u);
  // LightHitEffect looks for the picture module even though Optrel was not found, and
  // ColorMatcEffect likewise goes on to ImageUtility.
  EXPECT_EQ(LogLinesWith("ParamMgr::LightHitEffect::Init Path = " + LibPath("QUV_Picture.dll")).size(), 1u);
  EXPECT_EQ(LogLinesWith("ParamMgr::ColorMatcEffect::Init Path = " + LibPath("ImageUtility.dll")).size(), 1u);

  // The indexes 1 and 3 follow the order of the table above. static_cast checks nothing, so
  // reordering the cases would give a pointer of the wrong type.
  auto* lightHit = static_cast<LightHitEffect*>(cases[1].mgr.get());
  EXPECT_EQ(lightHit->m_pOptrelEngine, nullptr);
  EXPECT_EQ(lightHit->m_pIQUVPicture, nullptr);
  EXPECT_EQ(lightHit->m_hPictureModule, nullptr);
  auto* colorMatch = static_cast<ColorMatcEffect*>(cases[3].mgr.get());
  EXPECT_EQ(colorMatch->m_pColorMatch, nullptr);
  EXPECT_EQ(colorMatch->m_pImageUtility2, nullptr);
  // Destroyed before the trace is read, so a release call on a null pointer would show up too.
  for (Case& c : cases) c.mgr.reset();
  EXPECT_TRUE(TakeTrace().empty());
}

}  // namespace
