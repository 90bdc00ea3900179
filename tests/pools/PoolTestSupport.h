// Shared by the pool tests: the captured debug log (with waits on a line), the
// test modules' trace, the registered pooled filter and image-retouch classes,
// the KelPoolFilter module, concurrent get-recycle rounds and an agent of the
// shared library.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <latch>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engines/ImageRetouchMgr.h"
#include "engines/InstanceMgr.h"
#include "kel/IQoKelDspAgent.h"
#include "platform/Win32.h"
#include "runtime/DumpMsg.h"
#include "runtime/ThreadCreate.h"
#include "support/TempPath.h"
#include "testhost/PoolFilter.h"
#include "testhost/TestImageRetouchServer.h"

namespace PoolTest {

using KelTestHost::CPoolFilterServer;
using KelTestHost::ServerSwitch;
using KelTestHost::kAllServerSwitches;
using Lines = std::vector<std::string>;
using FilterPool = InstanceMgr<IBaseFilter>;

inline std::filesystem::path ExeFolder() { return std::filesystem::read_symlink("/proc/self/exe").parent_path(); }

// The module's path as a host names it (".dll", backslashes).
inline std::u16string ModulePath() { return Utf8ToWide(ExeFolder().string() + "\\Filters\\KelPoolFilter.dll"); }

inline CPoolFilterServer* ServerOf(IBaseFilter* filter) {
  KelTestHost::IPoolFilterProbe* probe = KelTestHost::ProbeOf(filter);
  return probe ? static_cast<CPoolFilterServer*>(probe->Server()) : nullptr;
}

inline UINT SerialOf(IBaseFilter* filter) {
  KelTestHost::IPoolFilterProbe* probe = KelTestHost::ProbeOf(filter);
  return probe ? probe->Serial() : 0;
}

// pairs get-use-recycle rounds through the given calls, each instance used
// between its get and its recycle (use answers false when the instance is
// wrong); the number that went wrong.
template <class T, class Get, class Use, class Recycle>
int GetUseRecycle(int pairs, Get get, Use use, Recycle recycle) {
  int failures = 0;
  for (int i = 0; i < pairs; ++i) {
    T* instance = nullptr;
    if (get(&instance) != S_OK || !use(instance)) {
      ++failures;
      continue;
    }
    if (recycle(instance) != S_OK) ++failures;
  }
  return failures;
}

// threads callers at once, each running GetUseRecycle; the failures of each.
template <class T, class Get, class Use, class Recycle>
std::vector<int> ConcurrentRounds(int threads, int pairs, Get get, Use use, Recycle recycle) {
  std::latch start(threads);
  std::vector<int> failures(threads, 0);
  std::vector<std::thread> callers;
  for (int t = 0; t < threads; ++t) {
    callers.emplace_back([&, t] {
      start.arrive_and_wait();
      failures[t] = GetUseRecycle<T>(pairs, get, use, recycle);
    });
  }
  for (auto& c : callers) c.join();
  return failures;
}

// The use of a filter: from the expected server, held by one caller at a time
// (the server flags an overlap).
inline auto UseFilterFrom(const CPoolFilterServer* expected) {
  return [expected](IBaseFilter* filter) {
    if (ServerOf(filter) != expected) return false;
    KelTestHost::IPoolFilterProbe* probe = KelTestHost::ProbeOf(filter);
    probe->BeginUse();
    probe->EndUse();
    return true;
  };
}

// A thread creation that fails (KelRuntime::SetCreateThreadHook), for a worker that cannot start.
inline HANDLE FailCreateThread(void*, size_t, LPTHREAD_START_ROUTINE, void*, DWORD, DWORD*) { return nullptr; }

// Tasks with the text each logs when it runs without a pool.
using TasksWithTexts = std::vector<std::pair<std::shared_ptr<CPoolTask>, std::string>>;

// Everything an image-retouch pool holds goes back, in both modes; it ends in normal mode.
inline void ReleaseEverything(ImageRetouchMgr& pool) {
  pool.SetShareMode(true);
  EXPECT_EQ(pool.ReleaseAllImageRetouchInQueue(), S_OK);
  pool.SetShareMode(false);
  for (IQoImageRetouch* out : std::vector<IQoImageRetouch*>(pool.m_worker))
    EXPECT_EQ(pool.RecycleImageRetouchToQueue(out), S_OK);
  EXPECT_EQ(pool.ReleaseAllImageRetouchInQueue(), S_OK);
}

// The instances callers hold between a get and a recycle; Begin is false for
// an instance someone already holds.
class CHolders {
 public:
  bool Begin(const void* instance) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_held.insert(instance).second;
  }
  void End(const void* instance) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_held.erase(instance);
  }

 private:
  std::mutex m_mutex;
  std::set<const void*> m_held;
};

// The test's own reference to the KelPoolFilter module, for its server's
// switches and records; the pool's references are its own.
class ModuleServer {
 public:
  ModuleServer() {
    m_module = LoadLibraryW(ModulePath().c_str());
    if (!m_module) return;
    using ServerFn = CPoolFilterServer* (*)();
    auto get = reinterpret_cast<ServerFn>(GetProcAddress(m_module, "KelPoolFilterServer"));
    m_server = get ? get() : nullptr;
    if (m_server) m_server->SetEnvironment(KelTestHost::ThisCopyEnvironment());
  }
  ~ModuleServer() { Drop(); }
  ModuleServer(const ModuleServer&) = delete;
  ModuleServer& operator=(const ModuleServer&) = delete;

  CPoolFilterServer* operator->() const { return m_server; }
  CPoolFilterServer* get() const { return m_server; }
  // Lets go of the test's reference (the server is unusable afterwards).
  void Drop() {
    if (m_server) m_server->ResetRecords();
    if (m_module) FreeLibrary(m_module);
    m_module = nullptr;
    m_server = nullptr;
  }

 private:
  HMODULE m_module = nullptr;
  CPoolFilterServer* m_server = nullptr;
};

class PoolFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    m_tracePath = kel_test::UniqueTempPath("kel_pools_trace");
    setenv("KEL_TEST_MODULE_LOG", m_tracePath.c_str(), 1);
    KelPlatform::SetDebugOutputSink([this](std::string_view text, bool) {
      std::lock_guard<std::mutex> lock(m_logMutex);
      std::string line(text);
      if (!line.empty() && line.back() == '\n') line.pop_back();  // the logger's own line end
      m_log.push_back(std::move(line));
      m_logChanged.notify_all();
    });
    m_savedDumpMsg = g_bDumpMsg;
    g_bDumpMsg = true;
    KelTestHost::RegisterPoolFilterClass();
    Registered().ResetRecords();
    m_liveAtStart = Registered().LiveCount();
    KelTestHost::RegisterImageRetouchClass();
    RetouchServer().ResetRecords();
    m_retouchLiveAtStart = RetouchServer().LiveCount();
  }

  void TearDown() override {
    Registered().SetCreateHook(nullptr, nullptr);
    Registered().ResetRecords();
    KelTestHost::UnregisterPoolFilterClass();
    RetouchServer().SetCreateHook(nullptr, nullptr);
    RetouchServer().ResetRecords();
    KelTestHost::UnregisterImageRetouchClass();
    g_bDumpMsg = m_savedDumpMsg;
    KelPlatform::SetDebugOutputSink({});
    unsetenv("KEL_TEST_MODULE_LOG");
    std::filesystem::remove(m_tracePath);
  }

  static CPoolFilterServer& Registered() { return KelTestHost::RegisteredPoolFilterServer(); }
  // Live instances of the registered class made during this test.
  int RegisteredLive() const { return KelTestHost::RegisteredPoolFilterServer().LiveCount() - m_liveAtStart; }
  // The registered image-retouch class, and its live engines made during this test.
  static KelTestHost::CTestImageRetouchServer& RetouchServer() { return KelTestHost::RegisteredImageRetouchServer(); }
  int RetouchLive() const { return RetouchServer().LiveCount() - m_retouchLiveAtStart; }

  // The modules' events since the last call.
  Lines TakeTrace() {
    Lines lines;
    std::ifstream in(m_tracePath);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    in.close();
    std::filesystem::remove(m_tracePath);
    return lines;
  }

  Lines Log() {
    std::lock_guard<std::mutex> lock(m_logMutex);
    return m_log;
  }
  void ClearLog() {
    std::lock_guard<std::mutex> lock(m_logMutex);
    m_log.clear();
  }
  // Captured lines equal to text.
  size_t CountLine(const std::string& text) {
    std::lock_guard<std::mutex> lock(m_logMutex);
    return static_cast<size_t>(std::count(m_log.begin(), m_log.end(), text));
  }
  size_t CountContaining(const std::string& text) {
    std::lock_guard<std::mutex> lock(m_logMutex);
    size_t n = 0;
    for (const std::string& l : m_log) n += l.find(text) != std::string::npos;
    return n;
  }
  // Blocks until count lines equal to text were captured.
  void WaitForLine(const std::string& text, size_t count = 1) {
    std::unique_lock<std::mutex> lock(m_logMutex);
    m_logChanged.wait(lock, [&] { return static_cast<size_t>(std::count(m_log.begin(), m_log.end(), text)) >= count; });
  }

  // Blocks until a captured line contains one of the texts.
  void WaitForContaining(const Lines& texts) {
    std::unique_lock<std::mutex> lock(m_logMutex);
    m_logChanged.wait(lock, [&] {
      for (const std::string& l : m_log)
        for (const std::string& t : texts)
          if (l.find(t) != std::string::npos) return true;
      return false;
    });
  }

  // Each task run without a pool answers E_POINTER, logs its text once and
  // still signals its completion.
  void ExpectEachAnswersEPointerAndCompletes(const TasksWithTexts& tasks) {
    for (const auto& [task, text] : tasks) {
      SCOPED_TRACE(text);
      task->Run();
      EXPECT_EQ(task->m_hrResult, E_POINTER);
      EXPECT_EQ(task->m_event.Wait(1), WAIT_OBJECT_0);  // signalled all the same
      EXPECT_EQ(CountLine(text), 1u);
    }
  }

  std::filesystem::path m_tracePath;
  std::mutex m_logMutex;
  std::condition_variable m_logChanged;
  Lines m_log;
  bool m_savedDumpMsg = false;
  int m_liveAtStart = 0;
  int m_retouchLiveAtStart = 0;
};

// An agent of libKelDspAgent.so (light mode), created through its only export:
// the library's copy of the code, beside this executable's own.
class LibraryAgentFixture : public PoolFixture {
 protected:
  void SetUp() override {
    PoolFixture::SetUp();
    HMODULE library = LoadLibraryW(Utf8ToWide(ExeFolder().string() + "\\libKelDspAgent.dll").c_str());
    ASSERT_NE(library, nullptr);  // kept loaded, as a host keeps it
    auto create = reinterpret_cast<PFN_CreateKelDspAgent>(GetProcAddress(library, "CreateKelDspAgent"));
    ASSERT_NE(create, nullptr);
    m_agent = create("pools", nullptr, nullptr, true);
    ASSERT_NE(m_agent, nullptr);
  }
  void TearDown() override {
    if (m_agent) m_agent->Release();
    PoolFixture::TearDown();
  }

  KEL::IQoKelDspAgent* m_agent = nullptr;
};

}  // namespace PoolTest
