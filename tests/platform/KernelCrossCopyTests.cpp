// Two copies of the layer in one process: this executable's and the one inside
// the KelKernelPeer module (hidden symbols, as in libKelDspAgent.so). Handles,
// threads, file handles and the last error mean the same thing on both sides.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/PlatformInternal.h"
#include "platform/Win32.h"
#include "support/TempPath.h"

namespace {

// Calls two copies of the platform functions in turn on the same handles. The fixture fills this
// table with function pointers from the loaded module, so a plain call runs on the executable's
// side and a call through m_peer on the other. The tests create a handle on one side and then
// signal, wait on or close it on the other. The last fixture loads further copies with a changed
// environment variable and checks that they fall back to their own table.
struct Peer {
  const void* (*LocalKernel)();
  const void* (*Kernel)();
  HANDLE (*CreateEvent)(BOOL, BOOL);
  HANDLE (*CreateSemaphore)(LONG, LONG);
  BOOL (*SetEvent)(HANDLE);
  BOOL (*ResetEvent)(HANDLE);
  BOOL (*ReleaseSemaphore)(HANDLE, LONG, LONG*);
  DWORD (*Wait)(DWORD, const HANDLE*, BOOL, DWORD);
  BOOL (*CloseHandle)(HANDLE);
  DWORD (*GetLastError)();
  void (*SetLastError)(DWORD);
  size_t (*WaitingThreadCount)(HANDLE);
  DWORD (*CurrentThreadId)();
  DWORD (*ThreadId)(HANDLE);
  HANDLE (*StartWaiter)(HANDLE, HANDLE);
  HANDLE (*CreateFile)(LPCWSTR, DWORD, DWORD);
  BOOL (*WriteFile)(HANDLE, const void*, DWORD, DWORD*);
  BOOL (*ReadFile)(HANDLE, void*, DWORD, DWORD*);

  // Passes the address of its own parameter as an array of one handle, which is enough because the
  // wait is over before the function returns.
  DWORD WaitOne(HANDLE h, DWORD milliseconds) { return Wait(1, &h, FALSE, milliseconds); }
};

// The slot's type is deduced from the Peer member, so the cast follows the declaration there;
// nothing checks it against the module's real signature. Once ok is false it stays false, so many
// calls can share one check at the end.
template <typename F>
void Bind(HMODULE module, const char* name, F& slot, bool& ok) {
  slot = reinterpret_cast<F>(GetProcAddress(module, name));
  ok = ok && slot != nullptr;
}

// Blocks until n waits are parked on the handle (both copies see the same count).
void AwaitWaiters(HANDLE h, size_t n) {
  while (KelPlatform::WaitingThreadCount(h) != n) std::this_thread::yield();
}

// The peer table and the handles a test must give back. A fatal failure in SetUp keeps the test
// body from running, so the tests can use the pointers in m_peer without checking them.
class KernelCrossCopyMT : public ::testing::Test {
 protected:
  void SetUp() override {
    HMODULE module = LoadLibraryW(u"KelKernelPeer.dll");  // kept loaded, as a host keeps a library
    ASSERT_NE(module, nullptr);
    bool ok = true;
    Bind(module, "KelPeerLocalKernel", m_peer.LocalKernel, ok);
    Bind(module, "KelPeerKernel", m_peer.Kernel, ok);
    Bind(module, "KelPeerCreateEvent", m_peer.CreateEvent, ok);
    Bind(module, "KelPeerCreateSemaphore", m_peer.CreateSemaphore, ok);
    Bind(module, "KelPeerSetEvent", m_peer.SetEvent, ok);
    Bind(module, "KelPeerResetEvent", m_peer.ResetEvent, ok);
    Bind(module, "KelPeerReleaseSemaphore", m_peer.ReleaseSemaphore, ok);
    Bind(module, "KelPeerWait", m_peer.Wait, ok);
    Bind(module, "KelPeerCloseHandle", m_peer.CloseHandle, ok);
    Bind(module, "KelPeerGetLastError", m_peer.GetLastError, ok);
    Bind(module, "KelPeerSetLastError", m_peer.SetLastError, ok);
    Bind(module, "KelPeerWaitingThreadCount", m_peer.WaitingThreadCount, ok);
    Bind(module, "KelPeerCurrentThreadId", m_peer.CurrentThreadId, ok);
    Bind(module, "KelPeerThreadId", m_peer.ThreadId, ok);
    Bind(module, "KelPeerStartWaiter", m_peer.StartWaiter, ok);
    Bind(module, "KelPeerCreateFile", m_peer.CreateFile, ok);
    Bind(module, "KelPeerWriteFile", m_peer.WriteFile, ok);
    Bind(module, "KelPeerReadFile", m_peer.ReadFile, ok);
    ASSERT_TRUE(ok);
  }

  void TearDown() override {
    // Closes on this side also what the peer created. Closing waits until the end of the test so
    // that a handle stays valid for both copies throughout.
    for (HANDLE h : m_handles) CloseHandle(h);
  }

  // Hands the closing of h over to TearDown, so a test must not also close a handle it passed in.
  // A null handle is recorded as a failure but does not stop the test.
  HANDLE Keep(HANDLE h) {
    EXPECT_NE(h, nullptr);
    m_handles.push_back(h);
    return h;
  }

  Peer m_peer{};
  std::vector<HANDLE> m_handles;
};

TEST_F(KernelCrossCopyMT, BothCopiesUseTheExecutablesKernel) {
  EXPECT_NE(m_peer.LocalKernel(), &KelPlatformInternal::LocalKernel());  // really two copies
  // Inside the executable the shared kernel is its own local one; the peer's must then resolve to
  // this same address and not to its own table.
  EXPECT_EQ(&KelPlatformInternal::Kernel(), &KelPlatformInternal::LocalKernel());  // published before main
  EXPECT_EQ(m_peer.Kernel(), &KelPlatformInternal::Kernel());
}

TEST_F(KernelCrossCopyMT, EventsAndSemaphoresWorkOnTheOtherSide) {
  // An auto-reset event of the peer, set here, taken there once.
  HANDLE peerEvent = Keep(m_peer.CreateEvent(FALSE, FALSE));
  // Not set yet. This makes sure that the successful wait below is due to SetEvent.
  EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(peerEvent, 0));
  EXPECT_TRUE(SetEvent(peerEvent));
  EXPECT_EQ(WAIT_OBJECT_0, m_peer.WaitOne(peerEvent, 0));
  // The peer's wait consumed the signal, and that has to be visible here.
  EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(peerEvent, 0));

  // A host queue's semaphore (count 0 of 2), released by the peer, taken here.
  HANDLE hostSemaphore = Keep(CreateSemaphoreW(nullptr, 0, 2, nullptr));
  LONG previous = -1;
  // Two posts take the count from 0 to its maximum of 2, and the previous count of 0 comes back.
  EXPECT_TRUE(m_peer.ReleaseSemaphore(hostSemaphore, 2, &previous));
  EXPECT_EQ(0, previous);
  // Cleared here so that the code read after the call can only come from the peer's failure.
  SetLastError(0);
  EXPECT_FALSE(m_peer.ReleaseSemaphore(hostSemaphore, 1, &previous));
  EXPECT_EQ(static_cast<DWORD>(ERROR_TOO_MANY_POSTS), GetLastError());  // one last error per thread
  // The refused post must not have changed the count: exactly two waits succeed and the third,
  // made by the peer, times out.
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(hostSemaphore, 0));
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(hostSemaphore, 0));
  EXPECT_EQ(WAIT_TIMEOUT, m_peer.WaitOne(hostSemaphore, 0));

  // A manual-reset event of this side stays set for the peer until reset there.
  HANDLE hostEvent = Keep(CreateEventW(nullptr, TRUE, TRUE, nullptr));
  EXPECT_EQ(WAIT_OBJECT_0, m_peer.WaitOne(hostEvent, 0));
  EXPECT_EQ(WAIT_OBJECT_0, m_peer.WaitOne(hostEvent, 0));
  EXPECT_TRUE(m_peer.ResetEvent(hostEvent));
  EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(hostEvent, 0));
}

TEST_F(KernelCrossCopyMT, WaitAllOverBothCopiesTakesAllOrNothing) {
  // The event starts set and the semaphore starts at 0, so a wait for both cannot succeed yet.
  const HANDLE both[2] = {Keep(m_peer.CreateEvent(FALSE, TRUE)), Keep(CreateSemaphoreW(nullptr, 0, 1, nullptr))};
  EXPECT_EQ(WAIT_TIMEOUT, m_peer.Wait(2, both, TRUE, 0));
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(both[0], 0));  // still set: nothing was taken
  // The check above consumed the auto-reset event, so it has to be set again before the next wait
  // for both.
  EXPECT_TRUE(SetEvent(both[0]));
  EXPECT_TRUE(m_peer.ReleaseSemaphore(both[1], 1, nullptr));
  EXPECT_EQ(WAIT_OBJECT_0, m_peer.Wait(2, both, TRUE, 0));
  // Success takes from every object at once: the event is unset and the semaphore back at 0.
  EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(both[0], 0));
  EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(both[1], 0));
  EXPECT_TRUE(m_peer.ReleaseSemaphore(both[1], 1, nullptr));
  EXPECT_EQ(WAIT_OBJECT_0 + 1, WaitForMultipleObjects(2, both, FALSE, 0));  // wait-any: the peer's semaphore
}

TEST_F(KernelCrossCopyMT, ManualResetSetThenResetReleasesWaitersOfBothCopies) {
  HANDLE gate = Keep(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  ASSERT_EQ(WAIT_TIMEOUT, m_peer.WaitOne(gate, 0));  // known to the peer, else the waits below never park
  std::vector<HANDLE> threads;
  for (int i = 0; i < 2; ++i) {
    HANDLE started = Keep(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    threads.push_back(Keep(m_peer.StartWaiter(gate, started)));  // blocked in the peer's copy
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(started, INFINITE));
  }
  std::vector<std::thread> hostWaiters;
  // Filled with a failure code and sized in advance, so each thread writes its own element without
  // moving the others, and a result that was never stored shows up.
  std::vector<DWORD> hostResults(2, WAIT_FAILED);
  for (int i = 0; i < 2; ++i)
    hostWaiters.emplace_back([&, i] { hostResults[i] = WaitForSingleObject(gate, INFINITE); });
  // Two peer threads and two threads here make four. The gate may be set only when all are parked:
  // a host thread arriving after the reset would wait for ever.
  AwaitWaiters(gate, 4);
  EXPECT_EQ(4u, m_peer.WaitingThreadCount(gate));

  EXPECT_TRUE(m_peer.SetEvent(gate));
  // The gate is closed again before the woken threads need to have run. They must count as
  // released by the set itself, since looking at the event afterwards would put them back to
  // sleep.
  EXPECT_TRUE(ResetEvent(gate));
  for (std::thread& t : hostWaiters) t.join();
  // A thread handle is signalled when its thread ends, so the exit codes below are final.
  EXPECT_EQ(WAIT_OBJECT_0, WaitForMultipleObjects(2, threads.data(), TRUE, INFINITE));
  for (HANDLE t : threads) {
    // Differs from the expected code, so a call that reports success without storing anything is
    // noticed.
    DWORD code = STILL_ACTIVE;
    EXPECT_TRUE(GetExitCodeThread(t, &code));
    EXPECT_EQ(WAIT_OBJECT_0, code);
    EXPECT_NE(0u, m_peer.ThreadId(t));
    EXPECT_EQ(GetThreadId(t), m_peer.ThreadId(t));
  }
  EXPECT_EQ((std::vector<DWORD>{WAIT_OBJECT_0, WAIT_OBJECT_0}), hostResults);
  // Four released waits leave the event unset, as the reset demanded.
  EXPECT_EQ(WAIT_TIMEOUT, m_peer.WaitOne(gate, 0));
}

TEST_F(KernelCrossCopyMT, ThreadBlockedHereReleasedByThePeer) {
  // One object from each copy, both unavailable at first: a semaphore at 0 of 1 and an unset
  // auto-reset event.
  const HANDLE pair[2] = {Keep(m_peer.CreateSemaphore(0, 1)), Keep(CreateEventW(nullptr, FALSE, FALSE, nullptr))};
  ASSERT_EQ(WAIT_TIMEOUT, WaitForMultipleObjects(2, pair, FALSE, 0));  // both known here
  DWORD result = WAIT_FAILED;
  std::thread waiter([&] { result = WaitForMultipleObjects(2, pair, TRUE, INFINITE); });
  // The thread must be parked before the first signal, else the test would not show that a blocked
  // wait-all is woken from the other side.
  AwaitWaiters(pair[0], 1);
  EXPECT_TRUE(m_peer.SetEvent(pair[1]));
  // The waiter is still counted after the event alone was set, so a partial match has not ended
  // its wait.
  EXPECT_EQ(1u, m_peer.WaitingThreadCount(pair[0]));  // one of two is not enough
  EXPECT_TRUE(m_peer.ReleaseSemaphore(pair[0], 1, nullptr));
  // Joining comes before reading result, which the other thread writes without a lock.
  waiter.join();
  EXPECT_EQ(WAIT_OBJECT_0, result);
}

TEST_F(KernelCrossCopyMT, ClosedAndBogusHandlesFailOnBothSides) {
  // Not passed to Keep, because the peer closes it on the next line and the closed value is the
  // first case.
  HANDLE event = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  EXPECT_TRUE(m_peer.CloseHandle(event));
  // A closed handle, null, a number that was never a handle, and the address of a live object that
  // is no kernel object. All must be refused by value.
  const HANDLE bogus[] = {event, nullptr, reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x12345)),
                          reinterpret_cast<HANDLE>(&m_peer)};
  for (HANDLE h : bogus) {
    SCOPED_TRACE(reinterpret_cast<uintptr_t>(h));
    SetLastError(0);
    EXPECT_EQ(WAIT_FAILED, m_peer.WaitOne(h, 0));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());
    // The roles swap here: the peer clears the code, this side fails, and the peer reads it.
    m_peer.SetLastError(0);
    EXPECT_FALSE(SetEvent(h));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), m_peer.GetLastError());
    EXPECT_FALSE(m_peer.ReleaseSemaphore(h, 1, nullptr));
    EXPECT_FALSE(m_peer.CloseHandle(h));
  }
}

TEST_F(KernelCrossCopyMT, ThreadIdAndLastErrorAreThoseOfTheThread) {
  DWORD ids[2] = {};
  DWORD errors[2] = {};
  std::thread other([&] {
    ids[0] = GetCurrentThreadId();
    ids[1] = m_peer.CurrentThreadId();
    // Set through the peer and read here within the same thread. The 5 stored later by the main
    // thread must not mix with this 77.
    m_peer.SetLastError(77);
    errors[0] = GetLastError();
  });
  other.join();
  SetLastError(5);
  errors[1] = m_peer.GetLastError();
  EXPECT_EQ(ids[0], ids[1]);
  // Guards against an id that agrees on both sides merely because it is the same for every thread.
  EXPECT_NE(GetCurrentThreadId(), ids[0]);
  EXPECT_EQ(GetCurrentThreadId(), m_peer.CurrentThreadId());
  EXPECT_EQ(77u, errors[0]);
  EXPECT_EQ(5u, errors[1]);
}

TEST_F(KernelCrossCopyMT, FileHandlesCrossBothWays) {
  const std::u16string path = Utf8ToWide(kel_test::UniqueTempPath("kel_kernel_peer").string());
  const char text[] = "frame 17";
  DWORD n = 0;
  HANDLE out = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(out, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(m_peer.WriteFile(out, text, sizeof text, &n));
  // The array includes its terminator, so 8 characters make 9 bytes, and the text read back is a
  // complete string.
  EXPECT_EQ(sizeof text, n);
  EXPECT_TRUE(m_peer.CloseHandle(out));

  HANDLE in = m_peer.CreateFile(path.c_str(), GENERIC_READ, OPEN_EXISTING);
  ASSERT_NE(in, INVALID_HANDLE_VALUE);
  char back[32] = {};
  EXPECT_TRUE(ReadFile(in, back, sizeof back, &n, nullptr));
  EXPECT_EQ(sizeof text, n);
  EXPECT_STREQ(text, back);
  EXPECT_FALSE(m_peer.WriteFile(in, text, 1, &n));  // opened for reading only
  EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
  // Each file handle is closed by the copy that did not open it, in both directions.
  EXPECT_TRUE(CloseHandle(in));
  EXPECT_TRUE(DeleteFileW(path.c_str()));
}

}  // namespace

namespace {

// A copy loaded while the published kernel does not match keeps its own handles.
class KernelMismatch : public ::testing::Test {
 protected:
  // Finds the variable by its first 20 characters, since the rest of the name is not fixed here,
  // and returns the part before the equals sign. An empty result means that nothing was published.
  static std::string VariableName() {
    for (char** e = environ; *e != nullptr; ++e)
      if (std::strncmp(*e, "KEL_PLATFORM_KERNEL_", 20) == 0) return std::string(*e, std::strchr(*e, '=') - *e);
    return std::string();
  }
  // Loads a fresh copy of the peer module with the variable set to value.
  std::pair<const void*, const void*> LoadCopyWith(const std::string& value) {
    const std::string name = VariableName();
    EXPECT_FALSE(name.empty());
    // Copied into a string because setenv may invalidate the pointer that getenv returns.
    const std::string saved = getenv(name.c_str());
    setenv(name.c_str(), value.c_str(), 1);
    WCHAR exe[MAX_PATH * 4];
    std::u16string source(exe, GetModuleFileNameW(nullptr, exe, MAX_PATH * 4));
    // Keeps the folder with its final slash: /opt/bin/test becomes /opt/bin/.
    source.resize(source.rfind(u'/') + 1);
    const std::string copy = kel_test::UniqueTempPath("kel_kernel_copy").string();
    // Loading the same file again would return the module already in memory. A copy under a new
    // name gets its own statics and looks at the variable afresh.
    std::filesystem::copy_file(KelNativePath(source + u"KelKernelPeer.so"), copy + ".so");
    HMODULE module = LoadLibraryW(Utf8ToWide(copy + ".dll").c_str());
    // Restored as soon as the load returns, so later loads see the real value. The functions
    // called below therefore show what the copy decided while loading.
    setenv(name.c_str(), saved.c_str(), 1);
    // An unlinked file stays mapped on Linux, so the loaded copy keeps working. Removing it before
    // the null check also cleans up after a failed load.
    std::filesystem::remove(copy + ".so");
    EXPECT_NE(module, nullptr);
    if (module == nullptr) return {nullptr, nullptr};
    auto local = reinterpret_cast<const void* (*)()>(GetProcAddress(module, "KelPeerLocalKernel"));
    auto kernel = reinterpret_cast<const void* (*)()>(GetProcAddress(module, "KelPeerKernel"));
    std::pair<const void*, const void*> tables{local(), kernel()};
    return tables;  // the copy stays loaded: its statics live for the process
  }
};

TEST_F(KernelMismatch, ACopyRefusesAnotherVersionOrADamagedValue) {
  // Static because its address is handed to modules that stay loaded until the process ends.
  static KelPlatformInternal::KernelTable newer = KelPlatformInternal::LocalKernel();
  newer.m_version = KelPlatformInternal::kKernelVersion + 1;
  const auto address = reinterpret_cast<uintptr_t>(&newer);
  char value[64];
  // The value is the address and its bitwise complement in hexadecimal. With 64 bits, 0x1000 gives
  // 1000:ffffffffffffefff. This first case is well formed, so only the version in the table can
  // cause the refusal.
  std::snprintf(value, sizeof value, "%" PRIxPTR ":%" PRIxPTR, address, ~address);
  // The second case is no number at all; in the third the part after the colon is not the
  // complement of the address.
  const std::string cases[] = {value, "not a table", std::to_string(address) + ":0"};
  for (const std::string& c : cases) {
    SCOPED_TRACE(c);
    const auto [local, kernel] = LoadCopyWith(c);
    EXPECT_NE(local, nullptr);
    EXPECT_EQ(local, kernel);  // its own kernel, not the published one
    EXPECT_NE(local, &KelPlatformInternal::LocalKernel());
  }
}

}  // namespace
