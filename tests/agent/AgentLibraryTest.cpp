// The product library loaded the way a host loads it, and the agent without
// any module beside the executable.
#include <gtest/gtest.h>

#include "AgentTestSupport.h"
#include "engines/ColorMatcEffect.h"
#include "engines/KestraneMgr.h"
#include "engines/LensFlareEffect.h"
#include "engines/LightHitEffect.h"
#include "engines/MirraneMgr.h"
#include "engines/OrvelMgr.h"
#include "runtime/IppBinding.h"

using AgentTest::Lines;
using AgentTest::Loads;
using AgentTest::Unloads;

namespace {

class AgentLibrary : public AgentTest::AgentFixture {};

TEST_F(AgentLibrary, CreatesTheAgentThroughItsOnlyExport) {
  if (!ModulesPresent()) GTEST_SKIP() << "runs beside the modules";
  const std::u16string path = EngineTest::Wide(EngineTest::ExeFolder().string() + "\\libKelDspAgent.dll");
  HMODULE library = LoadLibraryW(path.c_str());
  ASSERT_NE(library, nullptr);
  auto create = reinterpret_cast<PFN_CreateKelDspAgent>(GetProcAddress(library, "CreateKelDspAgent"));
  ASSERT_NE(create, nullptr);
  // Everything else stays inside the library.
  EXPECT_EQ(GetProcAddress(library, "InitDumpMsg"), nullptr);
  EXPECT_EQ(GetProcAddress(library, "g_IppFunctionTable"), nullptr);

  KEL::IQoKelDspAgent* agent = create("library", nullptr, nullptr, false);
  ASSERT_NE(agent, nullptr);
  EXPECT_NE(agent->GetColorMatchInst(), nullptr);
  EXPECT_NE(agent->GetKestraneMgrInst(), nullptr);
  EXPECT_NE(agent->GetMirraneMgrInst(), nullptr);
  EXPECT_EQ(Loads(TakeTrace()).size(), 7u);  // the managers' modules, loaded by the library's own code
  agent->AddRef();
  agent->Release();
  EXPECT_TRUE(Unloads(TakeTrace()).empty());
  agent->Release();
  EXPECT_EQ(Unloads(TakeTrace()).size(), 7u);
  // The library stays loaded, as a host keeps it: its process-wide state (the
  // log prefixes, the registry store) lives as long as the process.
}

// The test executable's copy in a folder of its own: no engine module, no IPP
// module. Every manager is created anyway and stays empty.
class AgentWithoutModules : public AgentTest::AgentFixture {
 protected:
  void SetUp() override {
    AgentFixture::SetUp();
    if (ModulesPresent()) GTEST_SKIP() << "runs from the folder without modules";
  }
};

TEST_F(AgentWithoutModules, EveryManagerStaysInPlaceWithoutItsModule) {
  KEL::IQoKelDspAgent* agent = NewAgent("bare");
  ASSERT_NE(agent, nullptr);
  auto* impl = static_cast<KEL::QoKelDspAgentImpl*>(agent);
  EXPECT_FALSE(impl->m_bIppBound);
  EXPECT_FALSE(g_IppFunctionTable.IsLoaded());
  uint8_t src[16] = {}, dst[16] = {};
  EXPECT_EQ(ResizeBuffer_8u(1, 4, src, IppiSize{2, 2}, 8, dst, IppiSize{2, 2}, IppiPoint{0, 0}, 8), -118);

  ParamMgr::ColorMatcEffect* colorMatch = agent->GetColorMatchInst();
  ParamMgr::KestraneMgr* kestrane = agent->GetKestraneMgrInst();
  ParamMgr::LensFlareEffect* lensFlare = agent->GetLensFlareInst();
  ParamMgr::LightHitEffect* lightHit = agent->GetLightHitInst();
  ParamMgr::MirraneMgr* mirrane = agent->GetMirraneMgrInst();
  ParamMgr::OrvelMgr* orvel = agent->GetOrvelMgrInst();
  ASSERT_NE(colorMatch, nullptr);
  ASSERT_NE(kestrane, nullptr);
  ASSERT_NE(lensFlare, nullptr);
  ASSERT_NE(lightHit, nullptr);
  ASSERT_NE(mirrane, nullptr);
  ASSERT_NE(orvel, nullptr);
  EXPECT_EQ(colorMatch->m_hColorMatchModule, nullptr);
  EXPECT_EQ(colorMatch->m_pColorMatch, nullptr);
  EXPECT_EQ(kestrane->m_hModule, nullptr);
  EXPECT_EQ(kestrane->m_pGlow, nullptr);
  EXPECT_EQ(lensFlare->m_hModule, nullptr);
  EXPECT_EQ(lensFlare->m_pLensFlareDsp, nullptr);
  EXPECT_EQ(lightHit->m_pOptrelEngine, nullptr);
  EXPECT_EQ(mirrane->m_hModule, nullptr);
  EXPECT_EQ(orvel->m_hOrvelModule, nullptr);
  EXPECT_EQ(LogLinesWith("ParamMgr::EngineMgr::LoadDLL Path = " + EngineTest::ExeFolder().string() +
                         "\\\\Kernel\\Photo\\Kestrane.dll")
                .size(),
            1u);
  agent->Release();
  EXPECT_TRUE(TakeTrace().empty());
}

}  // namespace
