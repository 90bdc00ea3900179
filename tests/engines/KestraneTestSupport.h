// Shared by the Kestrane manager tests: a manager over the test module, a
// padded frame with known bytes, parameter blocks whose gates pass, and the
// module's calls read back from its trace.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "EngineTestSupport.h"
#include "engines/KestraneMgr.h"
#include "kel/KelEngineParams.h"
#include "kel/KelImage.h"
#include "platform/Text.h"
#include "support/BlockFields.h"
#include "support/ImageFiles.h"
#include "support/ModuleTrace.h"
#include "support/TempPath.h"

namespace KestraneTest {

using kel_test::ModuleCall;

using EngineTest::Fields;
using EngineTest::Frame;
using EngineTest::Image;

using kel_test::SetPath;
using kel_test::SetRegion;

inline constexpr uint8_t kSparkleColour[4] = {11, 22, 33, 255};
inline constexpr uint8_t kBokehColour[4] = {44, 55, 66, 255};

// Every slot at S_OK, each effect's own gate open; textures named but absent
// until written.
inline EngineEffectParams PassingParams(const std::filesystem::path& sparkle, const std::filesystem::path& bokeh) {
  EngineEffectParams p;
  p.hrSSLightRaysGetParam = p.hrDLightRaysGetParam = p.hrSparkleGetParam = p.hrBokehGetParam = p.hrGlitchGetParam =
      p.hrGlowGetParam = S_OK;
  p.ssLightRays.fIntensity = 1.5f;
  p.dLightRays.fIntensity = 2.5f;
  p.bLightSourceMarker = 0;
  p.sparkle.nSparkleId = 4;
  SetPath(p.sparkle.szImagePath, sparkle);
  p.bokeh.nBokehId = 5;
  SetPath(p.bokeh.szImagePath, bokeh);
  p.glitch.nGlitchId = 6;
  p.glitch.fStrength = 0.0f;
  return p;
}

class KestraneFixture : public EngineTest::EngineFixture {
 protected:
  void SetUp() override {
    EngineTest::EngineFixture::SetUp();
    m_mgr = std::make_unique<ParamMgr::KestraneMgr>(false);
    ASSERT_NE(m_mgr->m_pGlow, nullptr) << "the test module must stand under Kernel/Photo";
    TakeTrace();
    ClearLog();
  }
  void TearDown() override {
    m_mgr.reset();
    EngineTest::EngineFixture::TearDown();
  }

  std::vector<ModuleCall> Calls() { return kel_test::ModuleCalls(TakeTrace(), "Kestrane"); }
  std::filesystem::path File(const std::string& name) const { return m_folder / name; }
  void WriteSparkle(uint32_t side = 200, const uint8_t (&colour)[4] = kSparkleColour) {
    kel_test::WriteSolidPng(SparklePath(), side, side, colour);
  }
  void WriteBokeh(uint32_t side = 400, const uint8_t (&colour)[4] = kBokehColour) {
    kel_test::WriteSolidPng(BokehPath(), side, side, colour);
  }
  std::filesystem::path SparklePath() const { return File("sparkle.png"); }
  std::filesystem::path BokehPath() const { return File("bokeh.png"); }
  EngineEffectParams Passing() const { return PassingParams(SparklePath(), BokehPath()); }

  // The manager's lines of the debug log, without their line ends.
  std::vector<std::string> ManagerLines() { return LinesWith("ParamMgr::KestraneMgr::Apply"); }

  kel_test::TempFolder m_folder{"kel_kestrane"};
  std::unique_ptr<ParamMgr::KestraneMgr> m_mgr;
};

}  // namespace KestraneTest
