// The AI-enhancement manager: model folder from the registry, repeated Init,
// missing folder or module, interop refused.
#include <gtest/gtest.h>

#include <latch>
#include <thread>
#include "EngineTestSupport.h"
#include "engines/OrvelMgr.h"
#include "kel/KelEngineParams.h"

using namespace ParamMgr;
using EngineTest::ExeFolder;
using Lines = std::vector<std::string>;

namespace {

// ".reg" text with the model folder value; the folder uses the layer's backslash.
std::string RegText(const std::string& folder) {
  std::string escaped;
  for (char c : folder) {
    if (c == '\\' || c == '"') escaped += '\\';
    escaped += c;
  }
  return "Windows Registry Editor Version 5.00\n\n"
         "[HKEY_CURRENT_USER\\SoftWare\\Tessary\\Velloq12]\n"
         "\"DownloadModel_x64Path\"=\"" +
         escaped + "\"\n";
}

class OrvelManager : public EngineTest::EngineFixture {
 protected:
  static std::string ModelFolder() { return ExeFolder().string() + "\\OrvelModel"; }
  static void SeedFolder(const std::string& folder) { ASSERT_TRUE(KelPlatform::RegistryLoadText(RegText(folder))); }
  static std::string ModelPath(OrvelMgr& mgr) { return WideToUtf8(mgr.GetModelPath()); }
};

TEST_F(OrvelManager, LoadsFromTheRegistryFolderOnFirstInit) {
  SeedFolder(ModelFolder());
  auto* mgr = new OrvelMgr;
  EXPECT_EQ(ModelPath(*mgr), "");  // nothing read before Init
  EXPECT_TRUE(TakeTrace().empty());

  EXPECT_EQ(mgr->Init(false), S_OK);
  EXPECT_EQ(ModelPath(*mgr), ModelFolder());
  EXPECT_EQ(mgr->m_hModule, nullptr);
  EXPECT_NE(mgr->m_hOrvelModule, nullptr);
  EXPECT_EQ(std::string(mgr->m_szModelFolderA), ModelFolder());
  EXPECT_EQ(std::string(mgr->m_szModelFileA), ModelFolder() + "\\PhotoAdj.orv");
  EXPECT_EQ(TakeTrace(), (Lines{
                             "Orvel load",
                             "Orvel CreateInstance Enhance I1",
                             "Orvel CreateInstance PhotoAdj I2",
                             "Orvel I2 Initialize kind=18 version=1 in=0 out=0 params=0,0,0,0 file=" + ModelFolder() +
                                 "\\PhotoAdj.orv folder=" + ModelFolder() + " last=4",
                         }));

  // Everything exists: further calls change nothing.
  EXPECT_EQ(mgr->Init(false), S_OK);
  EXPECT_EQ(mgr->Init(false), S_OK);
  EXPECT_TRUE(TakeTrace().empty());

  delete static_cast<EngineMgr*>(mgr);
  EXPECT_EQ(TakeTrace(), (Lines{"Orvel I1 Release", "Orvel I2 Release", "Orvel unload live=0"}));
}

TEST_F(OrvelManager, MissingRegistryValueIsReadAgainAtTheNextInit) {
  OrvelMgr mgr;
  EXPECT_EQ(mgr.Init(false), S_OK);
  EXPECT_EQ(ModelPath(mgr), "");
  EXPECT_EQ(mgr.m_hOrvelModule, nullptr);
  EXPECT_EQ(mgr.m_pPhotoAdj, nullptr);
  EXPECT_TRUE(TakeTrace().empty());

  SeedFolder(ModelFolder());
  EXPECT_EQ(mgr.Init(false), S_OK);
  EXPECT_EQ(ModelPath(mgr), ModelFolder());
  EXPECT_NE(mgr.m_pPhotoAdj, nullptr);
  EXPECT_NE(mgr.m_pEnhance, nullptr);
}

TEST_F(OrvelManager, FolderWithoutTheModuleIsLoggedAtEveryInit) {
  const std::filesystem::path folder = m_tracePath.string() + ".model";
  std::filesystem::create_directory(folder);
  SeedFolder(folder.string());
  {
    OrvelMgr mgr;
    EXPECT_EQ(mgr.Init(false), S_OK);
    EXPECT_EQ(mgr.Init(false), S_OK);
    EXPECT_EQ(ModelPath(mgr), folder.string());
    EXPECT_EQ(mgr.m_hOrvelModule, nullptr);
    EXPECT_EQ(mgr.m_pPhotoAdj, nullptr);
  }
  std::filesystem::remove(folder);
  EXPECT_EQ(LogLinesWith("[QoKelDspAgent] Orvel DLL (" + folder.string() + "\\Orvel.dll) does not exist!!!").size(), 2u);
  EXPECT_TRUE(TakeTrace().empty());
}

TEST_F(OrvelManager, MissingFolderKeepsTheValueReadAndLoadsNothing) {
  SeedFolder("/nonexistent/kel/model");
  OrvelMgr mgr;
  EXPECT_EQ(mgr.Init(false), S_OK);
  EXPECT_EQ(ModelPath(mgr), "/nonexistent/kel/model");
  EXPECT_EQ(mgr.m_hOrvelModule, nullptr);
  EXPECT_TRUE(LogLinesWith("does not exist").empty());
}

// Interop mode is refused with a code, not an exception, and changes nothing.
TEST_F(OrvelManager, InteropInitIsNotImplemented) {
  SeedFolder(ModelFolder());
  OrvelMgr mgr;
  EXPECT_EQ(mgr.Init(true), E_NOTIMPL);
  EXPECT_EQ(ModelPath(mgr), "");
  EXPECT_EQ(mgr.m_hOrvelModule, nullptr);
  EXPECT_TRUE(TakeTrace().empty());
  EXPECT_EQ(mgr.Init(false), S_OK);
  EXPECT_NE(mgr.m_pPhotoAdj, nullptr);
}

// The accessor's Init and the model-folder query run on different host threads.
class OrvelManagerMT : public OrvelManager {};

TEST_F(OrvelManagerMT, ModelPathWhileInitRuns) {
  SeedFolder(ModelFolder());
  OrvelMgr mgr;
  std::latch start(2);
  std::thread initThread([&] {
    start.arrive_and_wait();
    for (int i = 0; i < 20; ++i) mgr.Init(false);
  });
  std::vector<std::string> seen;
  start.arrive_and_wait();
  for (int i = 0; i < 200; ++i) seen.push_back(ModelPath(mgr));
  initThread.join();
  for (const std::string& path : seen) EXPECT_TRUE(path.empty() || path == ModelFolder()) << path;
  EXPECT_EQ(ModelPath(mgr), ModelFolder());
}

// Frames rendered on several host threads at once: the first one initialises
// the manager, the others look at the PhotoAdj instance under its lock.
TEST_F(OrvelManagerMT, ConcurrentFramesInitialiseOnce) {
  SeedFolder(ModelFolder());
  OrvelMgr mgr;
  EngineEffectParams params;
  params.hrEnhanceParam = S_OK;
  constexpr int kThreads = 3;
  std::latch start(kThreads);
  std::vector<std::vector<HRESULT>> results(kThreads);
  std::vector<std::thread> frames;
  for (int t = 0; t < kThreads; ++t)
    frames.emplace_back([&, t] {
      std::vector<uint8_t> pixels(4 * 4 * 4, 20);
      start.arrive_and_wait();
      for (int i = 0; i < 10; ++i) results[t].push_back(mgr.ApplyCE(pixels.data(), 4, 4, 16, &params));
    });
  for (auto& f : frames) f.join();
  // Whichever frame creates the instance, every frame finds it.
  for (const auto& perThread : results)
    for (HRESULT hr : perThread) EXPECT_EQ(hr, S_OK);
  size_t runs = 0, others = 0;
  for (const std::string& line : TakeTrace()) ++(line == "Orvel I2 Run" ? runs : others);
  EXPECT_EQ(runs, size_t{kThreads} * 10);
  EXPECT_EQ(others, 4u);  // loaded and initialised once
}

}  // namespace
