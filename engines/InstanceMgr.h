// The host's pool of COM instances of one class (the dehaze filters of the
// frame road), serving instances to any thread. The host constructs,
// configures and destroys the pool; the agent only forwards the host's get and
// recycle calls to the pool it was handed.
//
// Threads: every operation but the mode setter runs as a task on the pool's own
// worker thread while the caller waits (engines/TaskPool.h), so creation,
// Release, module freeing and every change of the lists happen on that thread.
//
// Instances and modules: a get with nothing idle creates an instance (there is
// no upper bound). A module is freed only when no instance made from it is
// alive: clearing the module (ReleaseAllInstanceInQueue, or ReleaseInstance in
// single mode) with instances still alive keeps it loaded until the last of
// them is released. The pool holds one reference to each module it uses.
// Destruction releases nothing: instances still out stay valid for their
// callers, and their module stays loaded. The host clears the agent's pointer
// (SetInstanceMgr with null) before it destroys the pool.
//
// Instantiated for IBaseFilter only; the log texts name that argument.
#pragma once
#include <atomic>
#include <string>
#include <vector>

#include "engines/TaskPool.h"
#include "kel/KelDehaze.h"
#include "platform/Com.h"
#include "platform/KelTypes.h"

template <class T>
class InstanceMgr;

template <class T>
class InstanceTaskBase : public CPoolTask {
 public:
  InstanceTaskBase(UINT taskId, InstanceMgr<T>* pool) : CPoolTask(taskId), m_pInstanceMgr(pool) {}
  ~InstanceTaskBase() override { m_pInstanceMgr = nullptr; }

  InstanceMgr<T>* m_pInstanceMgr;

 protected:
  CTaskPool* m_fnResultPool() const override { return m_pInstanceMgr; }
};

template <class T>
class CreateInstanceTask : public InstanceTaskBase<T> {
 public:
  CreateInstanceTask(UINT taskId, InstanceMgr<T>* pool, T** out, std::u16string modulePath, const GUID& clsid,
                     const GUID& iid)
      : InstanceTaskBase<T>(taskId, pool),
        m_ppOut(out),
        m_strModulePath(std::move(modulePath)),
        m_hModule(nullptr),
        m_clsid(clsid),
        m_iid(iid) {}
  HRESULT m_fnTaskExecute() override;

  T** m_ppOut;
  std::u16string m_strModulePath;
  HMODULE m_hModule;  // this task's load; null until run
  GUID m_clsid;
  GUID m_iid;
};

template <class T>
class ReleaseInstanceTask : public InstanceTaskBase<T> {
 public:
  ReleaseInstanceTask(UINT taskId, InstanceMgr<T>* pool, T* instance)
      : InstanceTaskBase<T>(taskId, pool), m_pInstance(instance) {}
  HRESULT m_fnTaskExecute() override;

  T* m_pInstance;
};

template <class T>
class GetInstanceFromQueueTask : public InstanceTaskBase<T> {
 public:
  GetInstanceFromQueueTask(UINT taskId, InstanceMgr<T>* pool, T** out)
      : InstanceTaskBase<T>(taskId, pool), m_ppOut(out) {}
  HRESULT m_fnTaskExecute() override;

  T** m_ppOut;
};

template <class T>
class RecycleInstanceToQueueTask : public InstanceTaskBase<T> {
 public:
  RecycleInstanceToQueueTask(UINT taskId, InstanceMgr<T>* pool, T* instance)
      : InstanceTaskBase<T>(taskId, pool), m_pInstance(instance) {}
  HRESULT m_fnTaskExecute() override;

  T* m_pInstance;
};

template <class T>
class ReleaseAllInstanceInQueueTask : public InstanceTaskBase<T> {
 public:
  ReleaseAllInstanceInQueueTask(UINT taskId, InstanceMgr<T>* pool) : InstanceTaskBase<T>(taskId, pool) {}
  HRESULT m_fnTaskExecute() override;
};

template <class T>
class InstanceMgr : public CTaskPool {
 public:
  InstanceMgr();
  ~InstanceMgr() override;

  // Stored directly on the calling thread; set it before gets and recycles.
  void SetSingleInstanceMode(bool single);
  // Loads the module (an empty path, or one that does not load, creates through
  // CoCreateInstance), records the class and interface ids that later creations
  // use and makes one instance for the caller; it goes on neither list and is
  // given back with ReleaseInstance.
  HRESULT CreateInstance(T** out, std::u16string modulePath, const GUID& clsid, const GUID& iid);
  // Releases an instance made by CreateInstance; S_OK for null; E_INVALIDARG for
  // an instance on either list.
  HRESULT ReleaseInstance(T* instance);
  // Hands an instance out (S_OK), or null with a failure. Virtual: the agent's
  // forwarder runs the code of the copy that built the pool.
  virtual HRESULT GetInstanceFromQueue(T** out);
  // Takes a handed-out instance back; anything else is ignored. Virtual as above.
  virtual HRESULT RecycleInstanceToQueue(T* instance);
  // Releases the idle instances and clears the module.
  HRESULT ReleaseAllInstanceInQueue();

  // A module the pool holds one reference to, and how many live instances it made.
  struct PoolModule {
    HMODULE hModule;
    size_t nLive;
  };
  // A live instance the pool made, and the module that made it (null: CoCreateInstance).
  struct PoolInstance {
    T* pInstance;
    HMODULE hModule;
  };

  CRITICAL_SECTION m_csInstance;  // held by the worker around every change of the lists
  std::atomic<bool> m_bSingleInstance;
  std::vector<T*> m_lazyer;  // idle
  std::vector<T*> m_worker;  // handed out, not yet recycled
  HMODULE m_hModule;         // module later creations use; null: CoCreateInstance
  GUID m_clsid;
  GUID m_iid;
  // Worker only:
  bool m_bHasClass;                   // a create task has stored m_clsid and m_iid
  std::vector<PoolModule> m_modules;  // m_hModule and the cleared ones still in use
  std::vector<PoolInstance> m_live;   // every live instance the pool made

 private:
  friend class CreateInstanceTask<T>;
  friend class ReleaseInstanceTask<T>;
  friend class GetInstanceFromQueueTask<T>;
  friend class RecycleInstanceToQueueTask<T>;
  friend class ReleaseAllInstanceInQueueTask<T>;

  // Worker side.
  HRESULT m_fnRunCreateTask(CreateInstanceTask<T>& task);
  HRESULT m_fnCreateInstance(T** out, HMODULE module, const GUID& clsid, const GUID& iid);
  HRESULT m_fnReleaseInstance(T* instance);
  T* m_fnGetInstanceFromQueue();
  void m_fnRecycleInstanceToQueue(T* instance);
  void m_fnReleaseAllInstanceInQueue();

  PoolModule* m_fnFindModule(HMODULE module);
  // Records a new instance and makes its module the current one.
  void m_fnAdopt(T* instance, HMODULE module);
  // Forgets a released instance; its module goes when it is no longer in use.
  void m_fnForget(T* instance);
  // Frees a module that is not current and has no live instance.
  void m_fnFreeModuleIfUnused(HMODULE module);
  // Clears m_hModule; the module is freed now or with its last instance.
  void m_fnClearModule();
  // Room for one more entry on every list, so no step after a creation throws.
  void m_fnReserve();
};

extern template class InstanceMgr<IBaseFilter>;
extern template class CreateInstanceTask<IBaseFilter>;
extern template class ReleaseInstanceTask<IBaseFilter>;
extern template class GetInstanceFromQueueTask<IBaseFilter>;
extern template class RecycleInstanceToQueueTask<IBaseFilter>;
extern template class ReleaseAllInstanceInQueueTask<IBaseFilter>;
