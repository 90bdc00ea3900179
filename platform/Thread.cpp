// Threads of the layer over pthreads: suspended start, exit codes, waitable
// handles, recorded priorities and the processor count.
#include "platform/Thread.h"

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <new>
#include <thread>

#include "platform/PlatformInternal.h"
#include "platform/Sync.h"

using namespace KelPlatformInternal;

namespace {

// One record is shared through shared_ptr by the handle table and the running thread, so closing
// the handle does not free it under the thread. suspendCount, ended and exitCode are read and
// written under KernelLock once the thread exists; id, start and parameter are set before
// pthread_create and not changed afterwards.
struct ThreadObject final : KernelObject {
  DWORD id = 0;
  LPTHREAD_START_ROUTINE start = nullptr;
  void* parameter = nullptr;
  DWORD suspendCount = 0;
  bool ended = false;
  DWORD exitCode = STILL_ACTIVE;
  // Only recorded, never passed to the scheduler. Atomic because the setters and getters touch it
  // without KernelLock.
  std::atomic<int> priority{THREAD_PRIORITY_NORMAL};
  // Used with KernelLock; ThreadMain waits on it until suspendCount reaches 0.
  std::condition_variable resumed;
  bool Waitable() const override { return true; }
  bool IsSignaled() const override { return ended; }
};

// Thrown by ExitThread and caught at the bottom of the thread.
struct ThreadExit {
  DWORD code;
};

// Ids run 4, 8, 12 and so on. Starting above 0 lets t_threadId use 0 for "no id yet".
std::atomic<DWORD> g_nextThreadId{4};
std::atomic<DWORD> g_processorOverride{0};

// Non-null only while ThreadMain runs on this thread; it separates threads started here from
// foreign ones in LocalExitThread and the priority calls.
thread_local ThreadObject* t_self = nullptr;
// Weak, so the thread-local does not prolong the object's life; on a foreign thread lock() gives
// null.
thread_local std::weak_ptr<ThreadObject> t_selfRef;
thread_local DWORD t_threadId = 0;
thread_local int t_foreignPriority = THREAD_PRIORITY_NORMAL;

// Relaxed order is enough: ids need to be distinct, and they publish no other data.
DWORD NextThreadId() { return g_nextThreadId.fetch_add(4, std::memory_order_relaxed); }

bool ValidPriority(int p) {
  return p == THREAD_PRIORITY_IDLE || p == THREAD_PRIORITY_TIME_CRITICAL ||
         (p >= THREAD_PRIORITY_LOWEST && p <= THREAD_PRIORITY_HIGHEST);
}

// Takes over the heap-allocated shared_ptr that LocalCreateThread passed in, waits for the
// suspended start to end, runs the start routine and publishes the exit code.
void* ThreadMain(void* arg) {
  std::shared_ptr<ThreadObject> self(std::move(*static_cast<std::shared_ptr<ThreadObject>*>(arg)));
  delete static_cast<std::shared_ptr<ThreadObject>*>(arg);
  t_self = self.get();
  t_selfRef = self;
  t_threadId = self->id;
  {
    std::unique_lock<std::mutex> lock(KernelLock());
    // The predicate covers spurious wake-ups and a resume that came before this wait began.
    self->resumed.wait(lock, [&] { return self->suspendCount == 0; });
  }
  DWORD code;
  try {
    code = self->start(self->parameter);
  } catch (const ThreadExit& e) {
    code = e.code;
  }
  {
    // Code and flag change under one lock, so a reader that sees ended also sees the final code.
    // SignalLocked is called with that lock still held.
    std::lock_guard<std::mutex> guard(KernelLock());
    self->exitCode = code;
    self->ended = true;
    SignalLocked(self.get());
  }
  // self is released on return, while thread-local destructors run later; clearing the raw pointer
  // keeps them from seeing a dead object.
  t_self = nullptr;
  return nullptr;
}

// Null both for an unknown handle and for a handle to another kind of object; callers report
// either as ERROR_INVALID_HANDLE.
std::shared_ptr<ThreadObject> LookupThread(HANDLE handle) {
  return std::dynamic_pointer_cast<ThreadObject>(LookupHandle(handle));
}

}  // namespace

namespace KelPlatformInternal {

std::shared_ptr<KernelObject> CurrentThreadObject() { return t_selfRef.lock(); }

// Builds the object and its handle first and starts the pthread last, so a failed allocation
// leaves no thread running.
HANDLE LocalCreateThread(void*, size_t stackSize, LPTHREAD_START_ROUTINE start, void* parameter, DWORD creationFlags,
                    DWORD* threadId) {
  if (start == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::shared_ptr<ThreadObject> object;
  std::shared_ptr<ThreadObject>* arg = nullptr;
  HANDLE handle = nullptr;
  try {
    object = std::make_shared<ThreadObject>();
    object->id = NextThreadId();
    object->start = start;
    object->parameter = parameter;
    object->suspendCount = (creationFlags & CREATE_SUSPENDED) ? 1 : 0;
    // The new thread needs its own reference, because the caller may close the handle before
    // ThreadMain begins. Ownership of arg passes on when pthread_create succeeds.
    arg = new std::shared_ptr<ThreadObject>(object);
    handle = InsertHandle(object);
  } catch (const std::bad_alloc&) {
    delete arg;
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // Nobody joins these threads; waiters use the signalled state of the handle instead.
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  // 0 keeps the pthread default. Smaller sizes are raised to the minimum, since
  // pthread_attr_setstacksize rejects them.
  if (stackSize > 0) {
    const size_t minimum = static_cast<size_t>(PTHREAD_STACK_MIN);
    pthread_attr_setstacksize(&attr, stackSize < minimum ? minimum : stackSize);
  }
  pthread_t native;
  const int rc = pthread_create(&native, &attr, ThreadMain, arg);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    delete arg;
    CloseHandle(handle);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // Read from object rather than arg, which the new thread may already have deleted.
  if (threadId) *threadId = object->id;
  return handle;
}

// Returns the count before the call. From 2 it returns 2 and the thread keeps waiting; from 1 it
// returns 1 and wakes it; at 0 nothing changes.
DWORD LocalResumeThread(HANDLE thread) {
  auto t = LookupThread(thread);
  if (!t) {
    SetLastError(ERROR_INVALID_HANDLE);
    return static_cast<DWORD>(-1);
  }
  std::lock_guard<std::mutex> guard(KernelLock());
  const DWORD previous = t->suspendCount;
  if (previous > 0 && --t->suspendCount == 0) t->resumed.notify_all();
  return previous;
}

// Works only while the thread still waits for its first start. Created suspended (count 1), a call
// returns 1 and leaves 2, so two resumes are then needed.
DWORD LocalSuspendThread(HANDLE thread) {
  auto t = LookupThread(thread);
  if (!t) {
    SetLastError(ERROR_INVALID_HANDLE);
    return static_cast<DWORD>(-1);
  }
  std::lock_guard<std::mutex> guard(KernelLock());
  if (t->suspendCount == 0) {
    SetLastError(ERROR_NOT_SUPPORTED);  // a running thread is never stopped from outside
    return static_cast<DWORD>(-1);
  }
  return t->suspendCount++;
}

BOOL LocalSetThreadPriority(HANDLE thread, int priority) {
  if (!ValidPriority(priority)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // A foreign thread has no ThreadObject, so its priority lives in a thread-local that only it can
  // read back.
  if (thread == kCurrentThreadPseudoHandle && t_self == nullptr) {
    t_foreignPriority = priority;
    return TRUE;
  }
  auto t = LookupThread(thread);
  if (!t) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  t->priority.store(priority);
  return TRUE;
}

int LocalGetThreadPriority(HANDLE thread) {
  if (thread == kCurrentThreadPseudoHandle && t_self == nullptr) return t_foreignPriority;
  auto t = LookupThread(thread);
  if (!t) {
    SetLastError(ERROR_INVALID_HANDLE);
    return THREAD_PRIORITY_ERROR_RETURN;
  }
  return t->priority.load();
}

BOOL LocalGetExitCodeThread(HANDLE thread, DWORD* exitCode) {
  if (exitCode == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto t = LookupThread(thread);
  if (!t) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  std::lock_guard<std::mutex> guard(KernelLock());
  *exitCode = t->ended ? t->exitCode : STILL_ACTIVE;
  return TRUE;
}

DWORD LocalGetThreadId(HANDLE thread) {
  // Answered before the lookup, so foreign threads get an id as well.
  if (thread == kCurrentThreadPseudoHandle) return GetCurrentThreadId();
  auto t = LookupThread(thread);
  if (!t) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return t->id;
}

DWORD LocalGetCurrentThreadId() {
  // A foreign thread draws its id on first use from the same counter as created threads, then
  // keeps it.
  if (t_threadId == 0) t_threadId = NextThreadId();
  return t_threadId;
}

void LocalExitThread(DWORD exitCode) {
  // Unwinds to ThreadMain, running the destructors of the start routine's frames. A catch (...) on
  // the way that does not rethrow would stop the exit.
  if (t_self != nullptr) throw ThreadExit{exitCode};
  pthread_exit(nullptr);  // a thread the layer did not start
}

void LocalGetSystemInfo(SYSTEM_INFO* info) {
  if (info == nullptr) return;
  // A non-zero override wins over the measured count; if sysconf fails, 1 processor and 4096-byte
  // pages are reported.
  DWORD count = g_processorOverride.load();
  if (count == 0) {
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    count = online > 0 ? static_cast<DWORD>(online) : 1;
  }
  const long page = sysconf(_SC_PAGESIZE);
  info->dwNumberOfProcessors = count;
  info->dwPageSize = page > 0 ? static_cast<DWORD>(page) : 4096;
}

void LocalSetProcessorCountOverride(DWORD count) { g_processorOverride.store(count); }

}  // namespace KelPlatformInternal

// ---- the public calls go through the process kernel ----------------------------

HANDLE CreateThread(void* security, size_t stackSize, LPTHREAD_START_ROUTINE start, void* parameter,
                    DWORD creationFlags, DWORD* threadId) {
  return Kernel().m_fnCreateThread(security, stackSize, start, parameter, creationFlags, threadId);
}
DWORD ResumeThread(HANDLE thread) { return Kernel().m_fnResumeThread(thread); }
DWORD SuspendThread(HANDLE thread) { return Kernel().m_fnSuspendThread(thread); }
BOOL SetThreadPriority(HANDLE thread, int priority) { return Kernel().m_fnSetThreadPriority(thread, priority); }
int GetThreadPriority(HANDLE thread) { return Kernel().m_fnGetThreadPriority(thread); }
BOOL GetExitCodeThread(HANDLE thread, DWORD* exitCode) { return Kernel().m_fnGetExitCodeThread(thread, exitCode); }
DWORD GetThreadId(HANDLE thread) { return Kernel().m_fnGetThreadId(thread); }
DWORD GetCurrentThreadId() { return Kernel().m_fnGetCurrentThreadId(); }
void ExitThread(DWORD exitCode) { Kernel().m_fnExitThread(exitCode); }
void GetSystemInfo(SYSTEM_INFO* info) { Kernel().m_fnGetSystemInfo(info); }

HANDLE GetCurrentThread() { return kCurrentThreadPseudoHandle; }

void Sleep(DWORD milliseconds) {
  if (milliseconds == 0) {
    std::this_thread::yield();
  } else if (milliseconds == INFINITE) {
    // INFINITE must not be taken as a number of milliseconds, which would end at some point; this
    // loop never returns.
    for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
  }
}

namespace KelPlatform {
void SetProcessorCountOverride(DWORD count) { Kernel().m_fnSetProcessorCountOverride(count); }
}  // namespace KelPlatform
