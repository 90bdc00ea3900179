// Shared internals of the Win32-style layer: the handle table and the
// waitable-object machinery. Only platform/*.cpp include this.
#pragma once
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/KelTypes.h"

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

// The built-in "advapi32.dll".
FARPROC Advapi32Lookup(const char* name);

}  // namespace KelPlatformInternal
