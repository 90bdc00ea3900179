// What the apply operations check before their engine calls: the effect
// object and the effect's result slot. A manager without its module stays
// usable and fails cleanly; bad inputs get E_POINTER.
#include <gtest/gtest.h>

#include <functional>
#include "EngineTestSupport.h"
#include "engines/ColorMatcEffect.h"
#include "engines/KestraneMgr.h"
#include "engines/LensFlareEffect.h"
#include "engines/LightHitEffect.h"
#include "engines/MirraneMgr.h"
#include "engines/OrvelMgr.h"
#include "engines/PresetMgr.h"
#include "kel/KelEngineParams.h"
#include "kel/KelImage.h"

using namespace ParamMgr;
using EngineTest::ExeFolder;

namespace {

// A 4 x 4 picture with 4 bytes per pixel, so each buffer holds 64 bytes. The source is filled with
// 10 and the destination with 20, so a copy or a blend into the destination shows up as a value
// other than 20.
struct Frame {
  std::vector<uint8_t> src = std::vector<uint8_t>(4 * 4 * 4, 10);
  std::vector<uint8_t> dst = std::vector<uint8_t>(4 * 4 * 4, 20);
  DspFrameTask task{};
  Frame() {
    // The task points into this object's own vectors. A copied Frame would still point at the
    // buffers of the one it was copied from, so the tests build a new Frame in place and pass it
    // by reference.
    task.srcBuffer = src.data();
    task.destBuffer = dst.data();
    task.nSrcWidth = task.nDestWidth = 4;
    task.nSrcHeight = task.nDestHeight = 4;
    // 4 pixels x 4 bytes, rows without padding.
    task.nSrcStride = task.nDestStride = 16;
  }
};

// Every engine manager of one agent, in one interop mode.
struct Managers {
  KestraneMgr kestrane;
  MirraneMgr mirrane;
  LightHitEffect lightHit;
  LensFlareEffect lensFlare;
  ColorMatcEffect colorMatch;
  // The first manager takes the mode in its constructor, the others through Init. The results of
  // Init are not looked at here: a manager whose module is absent must still exist, because the
  // tests call its apply operation and expect the failure there.
  explicit Managers(bool interop) : kestrane(interop) {
    mirrane.Init(interop);
    lightHit.Init(interop);
    lensFlare.Init(interop);
    colorMatch.Init(interop);
  }
};

// One row per apply operation. The call receives the managers, the frame and the parameters as
// arguments, so the same table runs against either interop mode and a new frame for each call.
struct GateCase {
  const char* name;
  std::function<HRESULT(Managers&, Frame&, EngineEffectParams&)> call;
  HRESULT EngineEffectParams::*slot;  // null: the caller tests the slot
  // More than one text means that the operation goes on checking after the first missing object;
  // LightHit must log both of its texts in a single call.
  std::vector<std::string> missingLogs;  // logged when the module is missing
  std::string slotLog;                   // logged when the slot is negative
  // False for the rows of the Kestrane manager, which the second loop of
  // LoadedModulesTestTheResultSlot then leaves out.
  bool pending = true;                   // engine calls still to come: E_NOTIMPL once past the checks
};

// Rows with a null slot (BlackMist, Halation) pass their own parameter block instead of the whole
// set, so the operation has no result slot to look at.
std::vector<GateCase> Cases() {
  return {
      {"SingleSourceLightRays",
       [](Managers& m, Frame& f, EngineEffectParams& p) { return m.kestrane.ApplySingleSourceLightRays(&f.task, &p); },
       &EngineEffectParams::hrSSLightRaysGetParam,
       {"ParamMgr::KestraneMgr::ApplySingleSourceLightRays pLightRays is NULL\n"},
       "ParamMgr::KestraneMgr::ApplySingleSourceLightRays hrSSLightRaysGetParam is fail\n",
       false},
      {"DirectionalLightRays",
       [](Managers& m, Frame& f, EngineEffectParams& p) { return m.kestrane.ApplyDirectionalLightRays(&f.task, &p); },
       &EngineEffectParams::hrDLightRaysGetParam,
       {"ParamMgr::KestraneMgr::ApplyDirectionalLightRays pLightRays is NULL\n"},
       "ParamMgr::KestraneMgr::ApplyDirectionalLightRays hrDLightRaysGetParam is fail\n",
       false},
      {"Sparkle", [](Managers& m, Frame& f, EngineEffectParams& p) { return m.kestrane.ApplySparkleEffect(&f.task, &p); },
       &EngineEffectParams::hrSparkleGetParam,
       {"ParamMgr::KestraneMgr::ApplySparkleEffect pSparkle is NULL\n"},
       "ParamMgr::KestraneMgr::ApplySparkleEffect hrSparkleGetParam is fail\n",
       false},
      {"Bokeh", [](Managers& m, Frame& f, EngineEffectParams& p) { return m.kestrane.ApplyBokehEffect(&f.task, &p); },
       &EngineEffectParams::hrBokehGetParam,
       {"ParamMgr::KestraneMgr::ApplyBokehEffect pBokeh is NULL\n"},
       "ParamMgr::KestraneMgr::ApplyBokehEffect hrBokehGetParam is fail\n",
       false},
      {"Glitch", [](Managers& m, Frame& f, EngineEffectParams& p) { return m.kestrane.ApplyGlitchEffect(&f.task, &p); },
       &EngineEffectParams::hrGlitchGetParam,
       {"ParamMgr::KestraneMgr::ApplyGlitchEffect pGlitch is NULL"},
       "ParamMgr::KestraneMgr::ApplyGlitchEffect hrGlitchGetParam fail",
       false},
      {"Glow", [](Managers& m, Frame& f, EngineEffectParams& p) { return m.kestrane.ApplyGlowEffect(&f.task, &p); },
       &EngineEffectParams::hrGlowGetParam,
       {"ParamMgr::KestraneMgr::ApplyGlowEffect m_pGlow is NULL"},
       "ParamMgr::KestraneMgr::ApplyGlowEffect hrGlowGetParam fail",
       false},
      {"BlackMist",
       [](Managers& m, Frame& f, EngineEffectParams& p) { return m.mirrane.ApplyEffect(&f.task, &p.blackMist); },
       nullptr,
       {"ParamMgr::MirraneMgr::ApplyEffect m_pBlackMist is NULL"},
       ""},
      {"Halation",
       [](Managers& m, Frame& f, EngineEffectParams& p) { return m.mirrane.ApplyEffect(&f.task, &p.halation); },
       nullptr,
       {"ParamMgr::MirraneMgr::ApplyEffect m_pHalation is NULL"},
       ""},
      {"LightHit",
       [](Managers& m, Frame& f, EngineEffectParams& p) { return m.lightHit.ApplyLightHit(&f.task, 29.97f, &p); },
       &EngineEffectParams::hrLightHitGetParam,
       {"ParamMgr::LightHitEffect::ApplyLightHit m_pOptrelEngine is NULL\n",
        "ParamMgr::LightHitEffect::ApplyLightHit m_pIQUVPicture is NULL\n"},
       "ParamMgr::LightHitEffect::ApplyLightHit hrLightHitGetParam is fail\n"},
      {"LensFlare", [](Managers& m, Frame& f, EngineEffectParams& p) { return m.lensFlare.ApplyLensFlare(&f.task, &p); },
       &EngineEffectParams::hrLensFlareGetParam,
       {"ParamMgr::LensFlareEffect::ApplyLensFlare pLensFlareDsp is NULL\n"},
       "ParamMgr::LensFlareEffect::ApplyLensFlare hrLensFlareGetParam is fail\n"},
      {"ColorMatch",
       [](Managers& m, Frame& f, EngineEffectParams& p) {
         // Takes the pixels, size and stride directly instead of a frame task, here the
         // destination buffer with its 16-byte rows.
         return m.colorMatch.Apply(f.dst.data(), 4, 4, 16, &p);
       },
       &EngineEffectParams::hrColorMatchGetParam,
       {"ParamMgr::ColorMatcEffect::Apply pColorMatch is NULL\n"},
       "ParamMgr::ColorMatcEffect::Apply hrColorMatchGetParam is fail\n"},
  };
}

// Gives every listed result slot the same value, so a test can then change a single one and know
// that the others do not decide the outcome. A slot that is not in the list keeps its default, so
// a new effect's slot has to be added here.
EngineEffectParams AllSlots(HRESULT hr) {
  EngineEffectParams params;
  for (HRESULT EngineEffectParams::*slot :
       {&EngineEffectParams::hrPresetStrengthGetParam, &EngineEffectParams::hrColorMatchGetParam,
        &EngineEffectParams::hrSSLightRaysGetParam, &EngineEffectParams::hrDLightRaysGetParam,
        &EngineEffectParams::hrLensFlareGetParam, &EngineEffectParams::hrSparkleGetParam,
        &EngineEffectParams::hrBokehGetParam, &EngineEffectParams::hrGlitchGetParam,
        &EngineEffectParams::hrLightHitGetParam, &EngineEffectParams::hrGlowGetParam,
        &EngineEffectParams::hrEnhanceParam, &EngineEffectParams::hrBlackMistGetParam,
        &EngineEffectParams::hrHalationGetParam})
    params.*slot = hr;
  return params;
}

class ApplyGates : public EngineTest::EngineFixture {
 protected:
  // Each log text appears exactly once for the call (the logger adds a line feed).
  void ExpectLoggedOnce(const std::string& text, const char* name) {
    // Counts over everything logged since the last ClearLog, so the caller clears the log before
    // the call under test.
    EXPECT_EQ(LogLinesWith(text).size(), 1u) << name << ": " << text;
  }
};

TEST_F(ApplyGates, MissingModulesFailCleanlyAndLeaveTheFrame) {
  // The precondition of the whole test: with a Lib folder beside the executable the modules might
  // load and the expectations below would mean nothing, so the test stops here.
  ASSERT_FALSE(std::filesystem::exists(ExeFolder() / "Lib"));
  Managers managers(true);
  for (const GateCase& c : Cases()) {
    // Both values give E_FAIL, since the object is missing either way; only the log tells whether
    // the slot was tested as well.
    for (HRESULT slotValue : {S_OK, E_FAIL}) {
      // Also drops what building the managers or the previous row logged, so the counts belong to
      // this call alone.
      ClearLog();
      Frame frame;
      EngineEffectParams params = AllSlots(slotValue);
      EXPECT_EQ(c.call(managers, frame, params), E_FAIL) << c.name;
      EXPECT_EQ(frame.dst, std::vector<uint8_t>(64, 20)) << c.name;
      for (const std::string& log : c.missingLogs) ExpectLoggedOnce(log, c.name);
      // Every failing check is logged, the object first.
      if (c.slot && slotValue < 0) ExpectLoggedOnce(c.slotLog, c.name);
      // A good slot must not be reported: the failure then comes from the missing object alone.
      if (c.slot && slotValue >= 0) {
        EXPECT_TRUE(LogLinesWith(c.slotLog).empty()) << c.name;
      }
    }
  }
}

TEST_F(ApplyGates, LoadedModulesTestTheResultSlot) {
  Managers managers(false);
  for (const GateCase& c : Cases()) {
    // A null member pointer must not be applied to params below.
    if (!c.slot) continue;
    ClearLog();
    Frame frame;
    EngineEffectParams params = AllSlots(S_OK);
    // Only this row's slot fails, so an operation that tested another effect's slot would get past
    // the check. E_POINTER goes in and E_FAIL is expected back: the slot's own code is not handed
    // on.
    params.*c.slot = E_POINTER;
    EXPECT_EQ(c.call(managers, frame, params), E_FAIL) << c.name;
    ExpectLoggedOnce(c.slotLog, c.name);
    // Shows that the objects exist in this mode and that the slot alone caused the failure.
    for (const std::string& log : c.missingLogs) {
      EXPECT_TRUE(LogLinesWith(log).empty()) << c.name;
    }
  }
  // With every check passed the engine calls run (colour match) or are still
  // to come; the Kestrane effects are tested with their module.
  for (const GateCase& c : Cases()) {
    if (!c.pending) continue;
    Frame frame;
    EngineEffectParams params = AllSlots(S_OK);
    // The name is a plain character pointer, so it is made a string to compare the text and not
    // the address.
    const HRESULT expected = std::string(c.name) == "ColorMatch" ? S_OK : E_NOTIMPL;
    EXPECT_EQ(c.call(managers, frame, params), expected) << c.name;
  }
}

TEST_F(ApplyGates, NullInputsAreRefused) {
  // The same mode as in the missing-module test, where good pointers give E_FAIL. Getting
  // E_POINTER here shows that the pointers are tested before the effect objects.
  Managers managers(true);
  Frame frame;
  EngineEffectParams params = AllSlots(S_OK);
  EXPECT_EQ(managers.kestrane.ApplyGlowEffect(nullptr, &params), E_POINTER);
  EXPECT_EQ(managers.kestrane.ApplyBokehEffect(&frame.task, nullptr), E_POINTER);
  EXPECT_EQ(managers.mirrane.ApplyEffect(nullptr, &params.blackMist), E_POINTER);
  // ApplyEffect is overloaded on the parameter type, so a bare nullptr would be ambiguous; the
  // cast picks the halation version.
  EXPECT_EQ(managers.mirrane.ApplyEffect(&frame.task, static_cast<const HalationParam*>(nullptr)), E_POINTER);
  EXPECT_EQ(managers.lightHit.ApplyLightHit(nullptr, 30.0f, &params), E_POINTER);
  EXPECT_EQ(managers.lensFlare.ApplyLensFlare(&frame.task, nullptr), E_POINTER);
  EXPECT_EQ(managers.colorMatch.Apply(nullptr, 4, 4, 16, &params), E_INVALIDARG);  // the image first
  EXPECT_EQ(LogLinesWith("ParamMgr::KestraneMgr::ApplyGlowEffect Null Pointer : frame").size(), 1u);
  EXPECT_EQ(LogLinesWith("ParamMgr::ColorMatcEffect::Apply Null Pointer : pixels").size(), 1u);
  // No Init is called on these two managers: the null parameters are refused without it.
  OrvelMgr orvel;
  EXPECT_EQ(orvel.ApplyCE(frame.dst.data(), 4, 4, 16, nullptr), E_POINTER);
  PresetMgr preset;
  EXPECT_EQ(preset.ApplyPresetStrength(&frame.task, nullptr), E_POINTER);
}

// Without the registry value every frame tries Init again and fails.
TEST_F(ApplyGates, EnhancementWithoutModelRetriesInitEachFrame) {
  OrvelMgr orvel;
  Frame frame;
  EngineEffectParams params = AllSlots(S_OK);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(orvel.ApplyCE(frame.dst.data(), 4, 4, 16, &params), E_FAIL);
  // One line for each of the three calls: a failed attempt is not remembered as final, and the log
  // is not cleared in between.
  EXPECT_EQ(LogLinesWith("ParamMgr::OrvelMgr::ApplyCE pAIEnhance is NULL\n").size(), 3u);
  params.hrEnhanceParam = E_FAIL;
  EXPECT_EQ(orvel.ApplyCE(frame.dst.data(), 4, 4, 16, &params), E_FAIL);
  EXPECT_EQ(LogLinesWith("ParamMgr::OrvelMgr::ApplyCE hrEnhanceParam is fail\n").size(), 1u);
  EXPECT_EQ(frame.dst, std::vector<uint8_t>(64, 20));
}

TEST_F(ApplyGates, EnhancementInitialisesOnFirstUse) {
  // The literal yields two backslashes, which the registry text format reads as one.
  std::string folder = ExeFolder().string() + "\\\\OrvelModel";
  // Has to be loaded before the first ApplyCE, which reads the model folder during its
  // initialisation.
  ASSERT_TRUE(KelPlatform::RegistryLoadText("Windows Registry Editor Version 5.00\n\n"
                                            "[HKEY_CURRENT_USER\\SoftWare\\Tessary\\Velloq12]\n"
                                            "\"DownloadModel_x64Path\"=\"" +
                                            folder + "\"\n"));
  OrvelMgr orvel;
  Frame frame;
  EngineEffectParams params = AllSlots(S_OK);
  EXPECT_EQ(orvel.ApplyCE(frame.dst.data(), 4, 4, 16, &params), S_OK);
  // The test never calls Init itself, so the object can only come from the apply call.
  EXPECT_NE(orvel.m_pPhotoAdj, nullptr);
  // Taking the trace also empties it; the exact comparison after the second call relies on that.
  const auto trace = TakeTrace();
  // Searched for and not compared whole, because the first call traces its run and other set-up
  // steps too.
  EXPECT_NE(std::find(trace.begin(), trace.end(), "Orvel CreateInstance PhotoAdj I2"), trace.end());
  EXPECT_EQ(orvel.ApplyCE(frame.dst.data(), 4, 4, 16, &params), S_OK);
  EXPECT_EQ(TakeTrace(), std::vector<std::string>{"Orvel I2 Run"});  // no second Init
}

TEST_F(ApplyGates, PresetBlendSkipsWithoutStrengthOrAtFullGrade) {
  PresetMgr preset;
  Frame frame;
  EngineEffectParams params = AllSlots(S_OK);
  params.fPresetStrength = 1.0f;
  EXPECT_EQ(preset.ApplyPresetStrength(&frame.task, &params), S_OK);
  // A strength that would blend, but with a failed slot. Unlike the other effects this is no
  // error: the call returns S_OK and skips the blend.
  params.fPresetStrength = 0.25f;
  params.hrPresetStrengthGetParam = E_FAIL;
  EXPECT_EQ(preset.ApplyPresetStrength(&frame.task, &params), S_OK);
  // One check covers both calls. Mixing 10 and 20 at 0.25 gives 12.5 or 17.5, depending on the
  // direction, so a blend could not pass for the untouched 20.
  EXPECT_EQ(frame.dst, std::vector<uint8_t>(64, 20));
}

}  // namespace
