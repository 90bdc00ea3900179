// The host's pool of COM instances of one class (the dehaze filters of the
// frame road), serving instances to any thread. The host constructs,
// configures and destroys the pool; the agent only forwards the host's get and
// recycle calls to the pool it was handed.
//
// Threads: every operation runs as a task on the pool's own worker thread
// while the caller waits (the worker and its task classes come with the pool
// itself; until then the operations answer E_NOTIMPL with a log line).
#pragma once
#include "kel/KelDehaze.h"
#include "platform/KelTypes.h"

template <class T>
class InstanceMgr {
 public:
  InstanceMgr() = default;
  ~InstanceMgr() = default;
  InstanceMgr(const InstanceMgr&) = delete;
  InstanceMgr& operator=(const InstanceMgr&) = delete;

  // Hands an instance out through *out; the task's HRESULT.
  HRESULT GetInstanceFromQueue(T** out);
  // Takes a handed-out instance back; the task's HRESULT.
  HRESULT RecycleInstanceToQueue(T* instance);
};

extern template class InstanceMgr<IBaseFilter>;
