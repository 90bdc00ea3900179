// Module path rules and the base's loading and unloading helpers.
#include <gtest/gtest.h>

#include "EngineTestSupport.h"
#include "engines/EngineMgr.h"

using namespace ParamMgr;
using EngineTest::ExeFolder;
using EngineTest::Wide;

namespace {

// The smallest manager: the base's helpers and destructor only.
class BareMgr final : public EngineMgr {
 public:
  // Neither override touches a module, so a load or unload in the trace comes from a direct helper
  // call or from the base's destructor.
  HRESULT Init(bool) override { return S_OK; }
  HRESULT Uninit() override { return S_OK; }
};

// The fixture starts each test with no trace file and an empty log, so the exact event lists below
// hold in whatever order the tests run.
class EngineMgrBase : public EngineTest::EngineFixture {};

// Inputs of one BuildModulePath call and the tail of the path it must return.
struct PathCase {
  bool interop;
  const WCHAR* folder;
  const WCHAR* file;
  const char* expectedSuffix;  // after the executable's folder
};

// With interop set, the folder argument drops out and both folders end in \Lib. Without it, the
// folder is kept and two backslashes follow the executable's folder, as in <exe
// folder>\\QUVdlls\ImageUtility.dll.
TEST_F(EngineMgrBase, ModulePathsFollowTheHostFolder) {
  // No "Holmfast" module is loaded, so interop paths fall back to the executable's folder.
  const PathCase cases[] = {
      {false, kKernelPhotoFolder, u"Kestrane.dll", "\\\\Kernel\\Photo\\Kestrane.dll"},
      {false, kKernelPhotoFolder, u"Mirrane.dll", "\\\\Kernel\\Photo\\Mirrane.dll"},
      {false, kQuvFolder, u"QUV_Picture.dll", "\\\\QUVdlls\\QUV_Picture.dll"},
      {false, kQuvFolder, u"ImageUtility.dll", "\\\\QUVdlls\\ImageUtility.dll"},
      {true, kKernelPhotoFolder, u"Kestrane.dll", "\\Lib\\Kestrane.dll"},
      {true, kQuvFolder, u"QUV_PlugInHost.dll", "\\Lib\\QUV_PlugInHost.dll"},
  };
  const std::string folder = ExeFolder().string();
  for (const PathCase& c : cases) {
    // Compared as text, so the number and kind of separators count too.
    EXPECT_EQ(WideToUtf8(EngineMgr::BuildModulePath(c.interop, c.folder, c.file)), folder + c.expectedSuffix)
        << c.expectedSuffix;
  }
}

TEST_F(EngineMgrBase, LoadAndUnloadAModule) {
  BareMgr mgr;
  const std::u16string path = EngineMgr::BuildModulePath(false, kKernelPhotoFolder, u"Mirrane.dll");
  HMODULE module = nullptr;
  // The handle comes back twice, as the result and through the pointer, and both must agree.
  HMODULE loaded = mgr.LoadDLL(path, &module);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(module, loaded);
  EXPECT_EQ(LogLinesWith("ParamMgr::EngineMgr::LoadDLL Path = " + WideToUtf8(path)).size(), 1u);
  // TakeTrace also deletes the trace, so the next check sees only what happened after this one.
  EXPECT_EQ(TakeTrace(), std::vector<std::string>{"Mirrane load"});

  // Passing the handle's address lets the unload reset it to null, which makes the repeated call
  // below harmless.
  EXPECT_EQ(mgr.UnloadDLL(&module), S_OK);
  EXPECT_EQ(module, nullptr);
  EXPECT_EQ(TakeTrace(), std::vector<std::string>{"Mirrane unload live=0"});

  // Nothing held: nothing happens.
  EXPECT_EQ(mgr.UnloadDLL(&module), S_OK);
  EXPECT_EQ(module, nullptr);
  EXPECT_TRUE(TakeTrace().empty());
}

// A free that fails (here: a handle already freed) keeps the handle.
TEST_F(EngineMgrBase, FailedFreeKeepsTheHandle) {
  BareMgr mgr;
  HMODULE module = nullptr;
  ASSERT_NE(mgr.LoadDLL(EngineMgr::BuildModulePath(false, kKernelPhotoFolder, u"Mirrane.dll"), &module), nullptr);
  // The first unload nulls module, so a copy is needed to still hold the freed handle.
  HMODULE stale = module;
  EXPECT_EQ(mgr.UnloadDLL(&module), S_OK);
  // The result is S_OK even though the free fails; only the handle left in place tells the two
  // outcomes apart.
  EXPECT_EQ(mgr.UnloadDLL(&stale), S_OK);
  EXPECT_NE(stale, nullptr);
  EXPECT_EQ(TakeTrace(), (std::vector<std::string>{"Mirrane load", "Mirrane unload live=0"}));
}

TEST_F(EngineMgrBase, FailedLoadsLeaveANullHandle) {
  BareMgr mgr;
  // 5 + 300 + 4 = 309 characters, more than the 260 of MAX_PATH.
  const std::u16string tooLong = u"/tmp/" + std::u16string(300, u'a') + u".dll";
  const std::u16string cases[] = {
      EngineMgr::BuildModulePath(true, kKernelPhotoFolder, u"Kestrane.dll"),  // no Lib folder
      u"/nonexistent/folder/Kestrane.dll",
      tooLong,
      u"",
  };
  // The first case fails to load only while this folder is absent.
  ASSERT_FALSE(std::filesystem::exists(ExeFolder() / "Lib"));
  for (const std::u16string& path : cases) {
    // A non-null start value shows that a failed load itself writes null, rather than leaving the
    // variable as it was.
    HMODULE module = reinterpret_cast<HMODULE>(static_cast<uintptr_t>(0x1234));
    EXPECT_EQ(mgr.LoadDLL(path, &module), nullptr) << WideToUtf8(path);
    EXPECT_EQ(module, nullptr) << WideToUtf8(path);
  }
  // LoadDLL accepts a missing output pointer, at least on a failing load, while UnloadDLL reports
  // one as an error.
  EXPECT_EQ(mgr.LoadDLL(u"/nonexistent/Kestrane.dll", nullptr), nullptr);
  EXPECT_EQ(mgr.UnloadDLL(nullptr), E_POINTER);
  EXPECT_TRUE(TakeTrace().empty());
}

TEST_F(EngineMgrBase, DestructorFreesTheBaseHandle) {
  auto* mgr = new BareMgr;
  // Loading straight into the base's own member hands the module to the destructor.
  mgr->LoadDLL(EngineMgr::BuildModulePath(false, kKernelPhotoFolder, u"Optrel.dll"), &mgr->m_hModule);
  ASSERT_NE(mgr->m_hModule, nullptr);
  EngineMgr* base = mgr;
  // Deleting through the base pointer relies on a virtual destructor. No UnloadDLL call precedes
  // it, so the unload event must come from destruction.
  delete base;
  EXPECT_EQ(TakeTrace(), (std::vector<std::string>{"Optrel load", "Optrel unload live=0"}));
}

}  // namespace
