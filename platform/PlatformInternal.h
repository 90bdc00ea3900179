// Shared internals of the Win32-style layer: the process kernel, the handle
// table and the waitable-object machinery. Only platform/*.cpp (and tests of
// the layer) include this.
#pragma once
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/KelTypes.h"

struct SYSTEM_INFO;

namespace KelPlatformInternal {

struct Waiter;

// Every HANDLE of the layer names one of these. The waitable state (and the
// waiter lists) is guarded by KernelLock().
struct KernelObject {
  virtual ~KernelObject() = default;
  virtual bool Waitable() const { return false; }
  virtual bool IsSignaled() const { return false; }
  virtual void Consume() {}  // a wait that this object satisfied took it
  std::vector<Waiter*> waiters;
};

std::mutex& KernelLock();
// Never returns null; handle values are not reused.
HANDLE InsertHandle(std::shared_ptr<KernelObject> object);
std::shared_ptr<KernelObject> LookupHandle(HANDLE handle);
std::shared_ptr<KernelObject> LookupHandleLocked(HANDLE handle);
// Satisfies, in arrival order, the waiters the object can release now.
void SignalLocked(KernelObject* object);

// The calling thread's own object, when it is a thread of this layer (GetCurrentThread).
std::shared_ptr<KernelObject> CurrentThreadObject();
inline HANDLE const kCurrentThreadPseudoHandle = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-2));

// ---- the process kernel ---------------------------------------------------
// A process may hold several copies of this layer: a host links it and loads
// libKelDspAgent.so (or a module) that carries its own copy. As on Windows, where
// one kernel serves the whole process, the first copy that starts publishes its
// kernel table (handles, waits, threads, file handles, the last error, the
// processor count) and every later copy forwards those calls through it, so a
// handle or a thread id means the same thing in every copy. Only appended
// entries may follow the version's; a changed entry needs a new version.
inline constexpr uint64_t kKernelMagic = 0x314C4E524B4C454Bull;  // "KELKRNL1"
inline constexpr uint32_t kKernelVersion = 1;

struct KernelTable {
  uint64_t m_magic;
  uint32_t m_version;
  uint32_t m_size;  // sizeof the table of the copy that made it
  HANDLE (*m_fnCreateEventW)(void*, BOOL, BOOL, LPCWSTR);
  BOOL (*m_fnSetEvent)(HANDLE);
  BOOL (*m_fnResetEvent)(HANDLE);
  HANDLE (*m_fnCreateSemaphoreW)(void*, LONG, LONG, LPCWSTR);
  BOOL (*m_fnReleaseSemaphore)(HANDLE, LONG, LONG*);
  DWORD (*m_fnWaitForMultipleObjects)(DWORD, const HANDLE*, BOOL, DWORD);
  BOOL (*m_fnCloseHandle)(HANDLE);
  DWORD (*m_fnGetLastError)();
  void (*m_fnSetLastError)(DWORD);
  size_t (*m_fnWaitingThreadCount)(HANDLE);
  HANDLE (*m_fnCreateThread)(void*, size_t, DWORD (*)(void*), void*, DWORD, DWORD*);
  DWORD (*m_fnResumeThread)(HANDLE);
  DWORD (*m_fnSuspendThread)(HANDLE);
  BOOL (*m_fnSetThreadPriority)(HANDLE, int);
  int (*m_fnGetThreadPriority)(HANDLE);
  BOOL (*m_fnGetExitCodeThread)(HANDLE, DWORD*);
  DWORD (*m_fnGetThreadId)(HANDLE);
  DWORD (*m_fnGetCurrentThreadId)();
  void (*m_fnExitThread)(DWORD);  // may unwind through the caller (not noexcept)
  void (*m_fnGetSystemInfo)(SYSTEM_INFO*);
  void (*m_fnSetProcessorCountOverride)(DWORD);
  HANDLE (*m_fnCreateFileW)(LPCWSTR, DWORD, DWORD, void*, DWORD, DWORD, HANDLE);
  BOOL (*m_fnWriteFile)(HANDLE, const void*, DWORD, DWORD*, void*);
  BOOL (*m_fnReadFile)(HANDLE, void*, DWORD, DWORD*, void*);
};

// The kernel this copy uses: its own, or the one another copy published first.
const KernelTable& Kernel();
// This copy's own table (the process kernel when this copy published it).
const KernelTable& LocalKernel();

// This copy's implementations behind its own table.
HANDLE LocalCreateEventW(void* security, BOOL manualReset, BOOL initialState, LPCWSTR name);
BOOL LocalSetEvent(HANDLE event);
BOOL LocalResetEvent(HANDLE event);
HANDLE LocalCreateSemaphoreW(void* security, LONG initialCount, LONG maximumCount, LPCWSTR name);
BOOL LocalReleaseSemaphore(HANDLE semaphore, LONG releaseCount, LONG* previousCount);
DWORD LocalWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds);
BOOL LocalCloseHandle(HANDLE handle);
DWORD LocalGetLastError();
void LocalSetLastError(DWORD error);
size_t LocalWaitingThreadCount(HANDLE handle);
HANDLE LocalCreateThread(void* security, size_t stackSize, DWORD (*start)(void*), void* parameter,
                         DWORD creationFlags, DWORD* threadId);
DWORD LocalResumeThread(HANDLE thread);
DWORD LocalSuspendThread(HANDLE thread);
BOOL LocalSetThreadPriority(HANDLE thread, int priority);
int LocalGetThreadPriority(HANDLE thread);
BOOL LocalGetExitCodeThread(HANDLE thread, DWORD* exitCode);
DWORD LocalGetThreadId(HANDLE thread);
DWORD LocalGetCurrentThreadId();
void LocalExitThread(DWORD exitCode);
void LocalGetSystemInfo(SYSTEM_INFO* info);
void LocalSetProcessorCountOverride(DWORD count);
HANDLE LocalCreateFileW(LPCWSTR path, DWORD access, DWORD share, void* security, DWORD disposition, DWORD flags,
                        HANDLE templateFile);
BOOL LocalWriteFile(HANDLE file, const void* data, DWORD size, DWORD* written, void* overlapped);
BOOL LocalReadFile(HANDLE file, void* data, DWORD size, DWORD* read, void* overlapped);

// The built-in "advapi32.dll".
FARPROC Advapi32Lookup(const char* name);

// The native file that LoadLibraryW opens for a native module path.
std::string ModuleFilePath(const std::string& native);

}  // namespace KelPlatformInternal
