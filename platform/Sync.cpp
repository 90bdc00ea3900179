// Handles, events, semaphores, waits, critical sections and the last error.
#include "platform/Sync.h"

#include <chrono>
#include <new>
#include <unordered_map>

#include "platform/PlatformInternal.h"

namespace KelPlatformInternal {

// Keeps kernel-style objects in a process-wide handle table and lets threads block until the
// objects are signaled. The table, object states and waiter lists all change under one mutex,
// KernelLock. A wait first tries to take its objects at once; if it can't, it queues a Waiter from
// its own stack on each object and sleeps. A signaling call changes the object's state and then,
// in SignalLocked, completes waits on the sleeper's behalf, so the sleeper wakes with its result
// already decided. The public calls forward through function pointers in Kernel(). Critical
// sections stand apart from this and wrap a recursive mutex.
struct Waiter {
  std::vector<KernelObject*> objects;
  bool waitAll = false;
  bool done = false;
  DWORD result = WAIT_FAILED;
  std::condition_variable cv;
};

namespace {

// Guarded by KernelLock. Values run 0x1000, 0x1004, 0x1008 and so on; next only moves up, so a
// closed handle's value is not given to a later object and a stale handle fails its lookup.
struct HandleTable {
  std::unordered_map<uintptr_t, std::shared_ptr<KernelObject>> objects;
  uintptr_t next = 0x1000;
};

HandleTable& Table() {
  static HandleTable* table = new HandleTable;  // lives for the whole process
  return *table;
}

// Takes the objects when the wait can complete now (all at once for waitAll).
bool TrySatisfy(Waiter& w) {
  // Wait-any takes only the first signaled object in the caller's order, so with objects 1 and 2
  // both signaled the result is WAIT_OBJECT_0 + 1 and object 2 keeps its signal.
  if (!w.waitAll) {
    for (size_t i = 0; i < w.objects.size(); ++i) {
      if (w.objects[i]->IsSignaled()) {
        w.objects[i]->Consume();
        w.result = WAIT_OBJECT_0 + static_cast<DWORD>(i);
        return true;
      }
    }
    return false;
  }
  // The check runs over the whole set before anything is consumed, so a wait-all that can't
  // complete yet leaves each object as it was.
  for (KernelObject* o : w.objects)
    if (!o->IsSignaled()) return false;
  for (KernelObject* o : w.objects) o->Consume();
  w.result = WAIT_OBJECT_0;
  return true;
}

}  // namespace

// Allocated once and not freed, so code that still runs during static destruction can lock it. The
// mutex is not recursive: functions named ...Locked expect the caller to hold it already.
std::mutex& KernelLock() {
  static std::mutex* lock = new std::mutex;
  return *lock;
}

// The table takes one reference to the object; the handle is just the key. KernelLock is taken
// here, so the caller must not hold it.
HANDLE InsertHandle(std::shared_ptr<KernelObject> object) {
  std::lock_guard<std::mutex> guard(KernelLock());
  HandleTable& t = Table();
  const uintptr_t value = t.next;
  t.next += 4;
  t.objects.emplace(value, std::move(object));
  return reinterpret_cast<HANDLE>(value);
}

// The caller holds KernelLock. An unknown or closed handle gives null, and the pseudo handle is
// answered without touching the table.
std::shared_ptr<KernelObject> LookupHandleLocked(HANDLE handle) {
  if (handle == kCurrentThreadPseudoHandle) return CurrentThreadObject();
  HandleTable& t = Table();
  auto it = t.objects.find(reinterpret_cast<uintptr_t>(handle));
  return it == t.objects.end() ? nullptr : it->second;
}

// The returned reference keeps the object alive after the lock is dropped, even if another thread
// closes the handle.
std::shared_ptr<KernelObject> LookupHandle(HANDLE handle) {
  if (handle == kCurrentThreadPseudoHandle) return CurrentThreadObject();
  std::lock_guard<std::mutex> guard(KernelLock());
  return LookupHandleLocked(handle);
}

// Call with KernelLock held, after the object's state has changed. Each completed wait consumes
// its share: releasing 2 on an empty semaphore with three single waits queued completes the first
// two, and the loop stops when the count is back to 0.
void SignalLocked(KernelObject* object) {
  const std::vector<Waiter*> waiters = object->waiters;  // arrival order
  for (Waiter* w : waiters) {
    if (!object->IsSignaled()) break;
    // A finished waiter stays in the list until its own thread wakes and removes itself. Without
    // the done check, a second signal in that gap would be consumed for a wait that is already
    // complete.
    if (w->done || !TrySatisfy(*w)) continue;
    w->done = true;
    w->cv.notify_one();
  }
}

}  // namespace KelPlatformInternal

using namespace KelPlatformInternal;

namespace {

// One value per thread, so a failure on one thread doesn't overwrite the error another is about to
// read.
thread_local DWORD t_lastError = 0;

struct EventObject final : KernelObject {
  bool manualReset;
  bool state;
  EventObject(bool manual, bool initial) : manualReset(manual), state(initial) {}
  bool Waitable() const override { return true; }
  bool IsSignaled() const override { return state; }
  // An auto-reset event is spent by the one wait that takes it; a manual-reset event stays
  // signaled, so each queued wait can pass until ResetEvent.
  void Consume() override {
    if (!manualReset) state = false;
  }
};

struct SemaphoreObject final : KernelObject {
  LONG count;
  LONG maximum;
  SemaphoreObject(LONG initial, LONG max) : count(initial), maximum(max) {}
  bool Waitable() const override { return true; }
  bool IsSignaled() const override { return count > 0; }
  void Consume() override { --count; }
};

template <typename T>
std::shared_ptr<T> LookupAs(HANDLE handle) {
  // The cast gives null for an object of another type, so SetEvent on a semaphore's handle fails
  // just as an unknown handle does. KernelLock must be held.
  return std::dynamic_pointer_cast<T>(LookupHandleLocked(handle));
}

}  // namespace

namespace KelPlatformInternal {

DWORD LocalGetLastError() { return t_lastError; }
void LocalSetLastError(DWORD error) { t_lastError = error; }

// The security and name arguments are ignored, so two calls with the same name make two separate
// events.
HANDLE LocalCreateEventW(void*, BOOL manualReset, BOOL initialState, LPCWSTR) {
  try {
    return InsertHandle(std::make_shared<EventObject>(manualReset != FALSE, initialState != FALSE));
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
}

BOOL LocalSetEvent(HANDLE event) {
  std::lock_guard<std::mutex> guard(KernelLock());
  auto e = LookupAs<EventObject>(event);
  if (!e) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  e->state = true;
  // State is set first because SignalLocked acts only on a signaled object. An auto-reset event
  // that a waiter takes here is already unsignaled again on return.
  SignalLocked(e.get());
  return TRUE;
}

BOOL LocalResetEvent(HANDLE event) {
  std::lock_guard<std::mutex> guard(KernelLock());
  auto e = LookupAs<EventObject>(event);
  if (!e) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  e->state = false;
  return TRUE;
}

HANDLE LocalCreateSemaphoreW(void*, LONG initialCount, LONG maximumCount, LPCWSTR) {
  if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  try {
    return InsertHandle(std::make_shared<SemaphoreObject>(initialCount, maximumCount));
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
}

BOOL LocalReleaseSemaphore(HANDLE semaphore, LONG releaseCount, LONG* previousCount) {
  std::lock_guard<std::mutex> guard(KernelLock());
  auto s = LookupAs<SemaphoreObject>(semaphore);
  if (!s) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Comparing with the room left avoids adding releaseCount to count, which could overflow. With
  // maximum 10 and count 8, releasing 3 fails because 3 > 2, and the count stays 8.
  if (releaseCount <= 0 || releaseCount > s->maximum - s->count) {
    SetLastError(releaseCount <= 0 ? ERROR_INVALID_PARAMETER : ERROR_TOO_MANY_POSTS);
    return FALSE;
  }
  // Stored before the increment, and before waiters take their share.
  if (previousCount) *previousCount = s->count;
  s->count += releaseCount;
  SignalLocked(s.get());
  return TRUE;
}

DWORD LocalWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
  if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || handles == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  // These references keep the objects alive while w holds raw pointers, even if the handles are
  // closed during the wait. Being declared before the lock, they are dropped after it is released.
  std::vector<std::shared_ptr<KernelObject>> held;
  Waiter w;
  try {
    held.reserve(count);
    w.objects.reserve(count);
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return WAIT_FAILED;
  }
  // The current-thread pseudo handle is looked up before the kernel lock is taken.
  std::shared_ptr<KernelObject> self;
  for (DWORD i = 0; i < count; ++i)
    if (handles[i] == kCurrentThreadPseudoHandle) self = CurrentThreadObject();

  std::unique_lock<std::mutex> lock(KernelLock());
  for (DWORD i = 0; i < count; ++i) {
    auto o = handles[i] == kCurrentThreadPseudoHandle ? self : LookupHandleLocked(handles[i]);
    if (!o || !o->Waitable()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
    w.objects.push_back(o.get());
    held.push_back(std::move(o));
  }
  // With one object both modes mean the same, so wait-all is kept for two or more.
  w.waitAll = waitAll != FALSE && count > 1;
  if (TrySatisfy(w)) return w.result;
  // A zero timeout is a plain poll: the waiter is never queued.
  if (milliseconds == 0) return WAIT_TIMEOUT;

  try {
    for (KernelObject* o : w.objects) o->waiters.push_back(&w);
  } catch (const std::bad_alloc&) {
    // Some lists may already hold the waiter; erasing from those that don't is harmless.
    for (KernelObject* o : w.objects) std::erase(o->waiters, &w);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return WAIT_FAILED;
  }
  if (milliseconds == INFINITE) {
    // The wait releases KernelLock while sleeping, which lets signaling calls in. The predicate
    // absorbs spurious wakeups.
    w.cv.wait(lock, [&] { return w.done; });
  } else {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    w.cv.wait_until(lock, deadline, [&] { return w.done; });
  }
  // The waiter lives on this stack frame, so its pointer must leave each list, under the lock,
  // before the function returns.
  for (KernelObject* o : w.objects) std::erase(o->waiters, &w);
  // done decides, not the way the sleep ended. If a signal lands just as the time runs out, its
  // object is already consumed, and reporting a timeout would lose it.
  return w.done ? w.result : WAIT_TIMEOUT;
}


// Removes only the table's reference. A wait in progress holds its own, so closing neither wakes
// it nor destroys the object under it.
BOOL LocalCloseHandle(HANDLE handle) {
  if (handle == kCurrentThreadPseudoHandle) return TRUE;
  std::shared_ptr<KernelObject> object;  // released after the lock
  {
    std::lock_guard<std::mutex> guard(KernelLock());
    auto& objects = Table().objects;
    auto it = objects.find(reinterpret_cast<uintptr_t>(handle));
    if (it == objects.end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    object = std::move(it->second);
    objects.erase(it);
  }
  return TRUE;
}

}  // namespace KelPlatformInternal

// ---- the public calls go through the process kernel ----------------------------

DWORD GetLastError() { return Kernel().m_fnGetLastError(); }
void SetLastError(DWORD error) { Kernel().m_fnSetLastError(error); }
HANDLE CreateEventW(void* security, BOOL manualReset, BOOL initialState, LPCWSTR name) {
  return Kernel().m_fnCreateEventW(security, manualReset, initialState, name);
}
BOOL SetEvent(HANDLE event) { return Kernel().m_fnSetEvent(event); }
BOOL ResetEvent(HANDLE event) { return Kernel().m_fnResetEvent(event); }
HANDLE CreateSemaphoreW(void* security, LONG initialCount, LONG maximumCount, LPCWSTR name) {
  return Kernel().m_fnCreateSemaphoreW(security, initialCount, maximumCount, name);
}
BOOL ReleaseSemaphore(HANDLE semaphore, LONG releaseCount, LONG* previousCount) {
  return Kernel().m_fnReleaseSemaphore(semaphore, releaseCount, previousCount);
}
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
  return Kernel().m_fnWaitForMultipleObjects(count, handles, waitAll, milliseconds);
}
// Goes through the public multi-object call, so one kernel pointer serves both kinds of wait.
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  return WaitForMultipleObjects(1, &handle, FALSE, milliseconds);
}
BOOL CloseHandle(HANDLE handle) { return Kernel().m_fnCloseHandle(handle); }

// ---- critical sections ---------------------------------------------------------

namespace {
static_assert(sizeof(std::recursive_mutex) <= sizeof(CRITICAL_SECTION::opaque));
static_assert(alignof(std::recursive_mutex) <= alignof(CRITICAL_SECTION));
// The mutex is built in place inside the caller's opaque bytes; the two assertions above ensure
// that it fits and is aligned.
std::recursive_mutex* Mutex(CRITICAL_SECTION* cs) { return std::launder(reinterpret_cast<std::recursive_mutex*>(cs->opaque)); }
}  // namespace

void InitializeCriticalSection(CRITICAL_SECTION* cs) {
  if (cs) new (cs->opaque) std::recursive_mutex;
}

BOOL InitializeCriticalSectionAndSpinCount(CRITICAL_SECTION* cs, DWORD) {
  if (!cs) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  InitializeCriticalSection(cs);
  return TRUE;
}

// Ends the mutex's lifetime but frees no memory, as the storage belongs to the caller.
void DeleteCriticalSection(CRITICAL_SECTION* cs) {
  if (cs) Mutex(cs)->~recursive_mutex();
}

// The section must be initialised first. The owning thread may enter again, and must leave as many
// times as it entered.
void EnterCriticalSection(CRITICAL_SECTION* cs) { Mutex(cs)->lock(); }
BOOL TryEnterCriticalSection(CRITICAL_SECTION* cs) { return Mutex(cs)->try_lock() ? TRUE : FALSE; }
void LeaveCriticalSection(CRITICAL_SECTION* cs) { Mutex(cs)->unlock(); }

namespace KelPlatform {
size_t WaitingThreadCount(HANDLE handle) { return Kernel().m_fnWaitingThreadCount(handle); }
}  // namespace KelPlatform

namespace KelPlatformInternal {
// Waiters marked done are skipped: they are satisfied but haven't yet woken to leave the list. An
// unknown handle counts as 0.
size_t LocalWaitingThreadCount(HANDLE handle) {
  auto self = handle == kCurrentThreadPseudoHandle ? CurrentThreadObject() : nullptr;
  std::lock_guard<std::mutex> guard(KernelLock());
  auto o = self ? self : LookupHandleLocked(handle);
  if (!o) return 0;
  size_t n = 0;
  for (const Waiter* w : o->waiters)
    if (!w->done) ++n;
  return n;
}
}  // namespace KelPlatformInternal
