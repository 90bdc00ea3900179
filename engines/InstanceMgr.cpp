/*
 * Pools COM instances of one class at a time and keeps each module they come from loaded for as
 * long as it is needed. Public calls become tasks, and the worker does the job under m_csInstance.
 * A create task stores the class that later gets use, so CreateInstance has to come before the
 * first GetInstanceFromQueue. Each new instance is entered in m_live with its module, and only
 * those made by a get also go on m_lazyer or m_worker. A module is freed once it is no longer the
 * current one, m_hModule, and its count of live instances is 0.
 */
#include "engines/InstanceMgr.h"

#include "engines/EngineMgr.h"
#include "engines/PoolLists.h"
#include "platform/Module.h"
#include "runtime/DumpMsg.h"

using ParamMgr::CAutoCriticalSection;

namespace {

using DllGetClassObjectFn = HRESULT (*)(REFCLSID clsid, REFIID iid, void** object);

const TaskPoolTexts kFilterPoolTexts = {
    "InstanceMgr<IBaseFilter>::m_fnSendTask Null Pointer : m_pThreadTaskQueue\n",
    "InstanceMgr<IBaseFilter>::m_fnSendTask Null Pointer : m_pThread\n",
    u"InstanceMgr<IBaseFilter>::m_fnSendTask Send Task From Thread %d",
    u"InstanceMgr<IBaseFilter>::m_fnSendTask Task Complete For Thread %d",
    "InstanceMgr<IBaseFilter>::m_fnSendTask [Err] the pool is closing\n",
    "InstanceMgr<IBaseFilter>::m_fnSendTask [Err] called on the pool's worker thread\n",
    "InstanceMgr<IBaseFilter>::m_fnSendTask [Err] out of memory\n",
    "InstanceMgr<IBaseFilter>::InstanceMgr() [Err] the worker thread could not be started\n",
};

}  // namespace

// ---- tasks (worker thread) -------------------------------------------------------

template <class T>
HRESULT CreateInstanceTask<T>::m_fnTaskExecute() {
  if (!this->m_pInstanceMgr) {
    DumpMsgA("CreateInstanceTask<IBaseFilter>::m_fnTaskExecute Null Pointer : m_pInstanceMgr\n");
    return E_POINTER;
  }
  // Passes the whole task, because the worker method also stores the handle of the module it loads
  // there.
  return this->m_pInstanceMgr->m_fnRunCreateTask(*this);
}

template <class T>
HRESULT ReleaseInstanceTask<T>::m_fnTaskExecute() {
  if (!this->m_pInstanceMgr) {
    DumpMsgA("ReleaseInstanceTask<IBaseFilter>::m_fnTaskExecute Null Pointer : m_pInstanceMgr\n");
    return E_POINTER;
  }
  // Releasing null counts as done here; the E_INVALIDARG that m_fnReleaseInstance has for null is
  // not reached this way.
  if (!m_pInstance) return S_OK;
  return this->m_pInstanceMgr->m_fnReleaseInstance(m_pInstance);
}

template <class T>
HRESULT GetInstanceFromQueueTask<T>::m_fnTaskExecute() {
  if (!this->m_pInstanceMgr) {
    DumpMsgA("GetInstanceFromQueueTask<IBaseFilter>::m_fnTaskExecute Null Pointer : m_pInstanceMgr\n");
    return E_POINTER;
  }
  // Without a place for the result nothing is taken from the pool; an instance handed out here
  // could never come back.
  if (!m_ppOut) return S_OK;
  *m_ppOut = this->m_pInstanceMgr->m_fnGetInstanceFromQueue();
  return *m_ppOut ? S_OK : E_FAIL;  // nothing to hand out is a failure
}

template <class T>
HRESULT RecycleInstanceToQueueTask<T>::m_fnTaskExecute() {
  if (!this->m_pInstanceMgr) {
    DumpMsgA("RecycleInstanceToQueueTask<IBaseFilter>::m_fnTaskExecute Null Pointer : m_pInstanceMgr\n");
    return E_POINTER;
  }
  this->m_pInstanceMgr->m_fnRecycleInstanceToQueue(m_pInstance);
  // S_OK also for a pointer that is not handed out: the pool only logs it.
  return S_OK;
}

template <class T>
HRESULT ReleaseAllInstanceInQueueTask<T>::m_fnTaskExecute() {
  if (!this->m_pInstanceMgr) {
    DumpMsgA("ReleaseAllInstanceInQueueTask<IBaseFilter>::m_fnTaskExecute Null Pointer : m_pInstanceMgr\n");
    return E_POINTER;
  }
  this->m_pInstanceMgr->m_fnReleaseAllInstanceInQueue();
  return S_OK;
}

// ---- construction and teardown ------------------------------------------------

template <class T>
InstanceMgr<T>::InstanceMgr()
    : CTaskPool(kFilterPoolTexts), m_bSingleInstance(false), m_hModule(nullptr), m_clsid{}, m_iid{},
      m_bHasClass(false) {
  InitializeCriticalSection(&m_csInstance);
  DumpMsgA("InstanceMgr<IBaseFilter>::InstanceMgr() enter\n");
  // Started after the lock and all fields are set, since the first task may run at once.
  m_fnStartWorker();
  DumpMsgA("InstanceMgr<IBaseFilter>::InstanceMgr() end\n");
}

template <class T>
InstanceMgr<T>::~InstanceMgr() {
  DumpMsgA("InstanceMgr<IBaseFilter>::~InstanceMgr() enter\n");
  // Ends the worker before the lists are read below without the lock.
  m_fnShutdown();
  // The worker has ended: the lists are this thread's now. Instances still out
  // are left to their callers, and their modules stay loaded.
  const size_t out = m_live.size() - m_lazyer.size();
  // Every idle instance is in m_live too, so the subtraction can't wrap. With 5 live and 2 idle, 3
  // are out: those handed out by a get and those made by CreateInstance and not released yet.
  if (out != 0)
    DumpMsgA("InstanceMgr<IBaseFilter>::~InstanceMgr() [Err] %u instances still out are not released\n",
             static_cast<UINT>(out));
  DumpMsgA("InstanceMgr<IBaseFilter>::~InstanceMgr() end\n");
  DeleteCriticalSection(&m_csInstance);
}

template <class T>
void InstanceMgr<T>::SetSingleInstanceMode(bool single) {
  // Changes the flag only and moves nothing between the lists. An instance handed out before a
  // switch to single mode stays on m_worker, and its recycling has no effect until the mode is
  // switched back.
  m_bSingleInstance = single;
}

// ---- public operations (calling thread) --------------------------------------------

template <class T>
HRESULT InstanceMgr<T>::CreateInstance(T** out, std::u16string modulePath, const GUID& clsid, const GUID& iid) {
  return m_fnRunTask([&](UINT taskId) -> std::shared_ptr<CPoolTask> {
    // modulePath is moved into the task, so this builder can be run only once per call.
    return std::make_shared<CreateInstanceTask<T>>(taskId, this, out, std::move(modulePath), clsid, iid);
  });
}

template <class T>
HRESULT InstanceMgr<T>::ReleaseInstance(T* instance) {
  return m_fnRunTask([&](UINT taskId) -> std::shared_ptr<CPoolTask> {
    return std::make_shared<ReleaseInstanceTask<T>>(taskId, this, instance);
  });
}

template <class T>
HRESULT InstanceMgr<T>::GetInstanceFromQueue(T** out) {
  DumpMsgA("InstanceMgr<IBaseFilter>::GetInstanceFromQueue() enter\n");
  const HRESULT hr = m_fnRunTask([&](UINT taskId) -> std::shared_ptr<CPoolTask> {
    auto task = std::make_shared<GetInstanceFromQueueTask<T>>(taskId, this, out);
    // Logged once the task has been built, before the get itself has run.
    DumpMsgA("InstanceMgr<IBaseFilter>::GetInstanceFromQueue() end\n");
    return task;
  });
  if (FAILED(hr) && out) *out = nullptr;  // a get that did not run (E_ABORT, E_POINTER) hands out nothing
  return hr;
}

template <class T>
HRESULT InstanceMgr<T>::RecycleInstanceToQueue(T* instance) {
  return m_fnRunTask([&](UINT taskId) -> std::shared_ptr<CPoolTask> {
    return std::make_shared<RecycleInstanceToQueueTask<T>>(taskId, this, instance);
  });
}

template <class T>
HRESULT InstanceMgr<T>::ReleaseAllInstanceInQueue() {
  return m_fnRunTask([&](UINT taskId) -> std::shared_ptr<CPoolTask> {
    return std::make_shared<ReleaseAllInstanceInQueueTask<T>>(taskId, this);
  });
}

// ---- worker side ------------------------------------------------------------------

template <class T>
HRESULT InstanceMgr<T>::m_fnRunCreateTask(CreateInstanceTask<T>& task) {
  // m_fnCreateInstance takes the same lock again on this thread, which a critical section allows.
  // The instance made here goes into m_live but on neither list, and that is why ReleaseInstance
  // accepts it later.
  CAutoCriticalSection hold(&m_csInstance);
  m_fnReserve();
  // Stored here, on the worker, where every later creation reads them.
  m_clsid = task.m_clsid;
  m_iid = task.m_iid;
  // From now on a get with no idle instance may create one instead of refusing.
  m_bHasClass = true;
  // LoadLibraryW adds a reference even when the module is already loaded. If it fails, the handle
  // is null and the creation goes through CoCreateInstance.
  if (!task.m_strModulePath.empty()) task.m_hModule = LoadLibraryW(task.m_strModulePath.c_str());
  // Must be read before the creation, because m_fnAdopt adds a record for a new module and the
  // lookup would then succeed every time. First load of a module: held is false and the reference
  // stays with the pool. Second load: held is true, and FreeLibrary below brings the loader's
  // count from 2 back to 1.
  const bool held = task.m_hModule && m_fnFindModule(task.m_hModule);
  const HRESULT hr =
      task.m_ppOut ? m_fnCreateInstance(task.m_ppOut, task.m_hModule, task.m_clsid, task.m_iid) : E_INVALIDARG;
  // The pool keeps one reference per module: a failed creation frees its load,
  // and a load of a module already held drops the extra reference.
  if (task.m_hModule && (FAILED(hr) || held)) FreeLibrary(task.m_hModule);
  return hr;
}

template <class T>
HRESULT InstanceMgr<T>::m_fnCreateInstance(T** out, HMODULE module, const GUID& clsid, const GUID& iid) {
  if (!out) return E_INVALIDARG;
  CAutoCriticalSection hold(&m_csInstance);
  // Room for the new records is made before the instance exists, so an allocation failure can't
  // strand an instance that no record knows.
  m_fnReserve();
  T* made = nullptr;
  if (module) {
    auto getClassObject = reinterpret_cast<DllGetClassObjectFn>(GetProcAddress(module, "DllGetClassObject"));
    IClassFactory* factory = nullptr;
    // A missing export is turned into an error code, so a single check covers it and a failing
    // factory call.
    HRESULT hr = getClassObject
                     ? getClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory))
                     : HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
    if (FAILED(hr) || !factory) {
      DumpMsgA("InstanceMgr<IBaseFilter>::m_fnCreateInstance [Err] Can't get spFactory hr=%X",
               static_cast<UINT>(hr));
      if (factory) factory->Release();
      return E_FAIL;
    }
    hr = factory->CreateInstance(nullptr, iid, reinterpret_cast<void**>(&made));
    if (FAILED(hr) || !made) {  // success without an object is a failure too
      DumpMsgA("InstanceMgr<IBaseFilter>::m_fnCreateInstance [Err] Init Instance Fail! hr=%X", static_cast<UINT>(hr));
      factory->Release();
      return E_FAIL;
    }
    factory->Release();
  } else {
    const HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, iid, reinterpret_cast<void**>(&made));
    if (FAILED(hr) || !made) {
      DumpMsgA("InstanceMgr<IBaseFilter>::m_fnCreateInstance [Err] Can't create CLSID_Instance, hr=0x%X",
               static_cast<UINT>(hr));
      return E_FAIL;
    }
  }
  DumpMsgA("InstanceMgr<IBaseFilter>::m_fnCreateInstance Initial QoInstance success!");
  // Records the instance and makes its module the current one. This can free the previous module,
  // if no recorded instance comes from it.
  m_fnAdopt(made, module);
  *out = made;
  return S_OK;
}

template <class T>
HRESULT InstanceMgr<T>::m_fnReleaseInstance(T* instance) {
  if (!instance) return E_INVALIDARG;
  CAutoCriticalSection hold(&m_csInstance);
  // Covers what a get handed out, on m_worker in normal mode and on m_lazyer in single mode. Such
  // instances go back through recycling or through releasing the whole queue.
  if (PoolLists::Holds(m_lazyer, instance) || PoolLists::Holds(m_worker, instance)) {
    // Releasing it would leave a dangling pointer on the list.
    DumpMsgA("InstanceMgr<IBaseFilter>::m_fnReleaseInstance [Err] the instance is in the pool, not released\n");
    return E_INVALIDARG;
  }
  // Must come before m_fnForget: that call may unload the module that holds the code of this
  // Release.
  instance->Release();
  m_fnForget(instance);
  // Single mode also gives up the current module with each release. It stays loaded while other
  // recorded instances from it are alive.
  if (m_bSingleInstance) m_fnClearModule();
  return S_OK;
}

template <class T>
T* InstanceMgr<T>::m_fnGetInstanceFromQueue() {
  DumpMsgA("InstanceMgr<IBaseFilter>::m_fnGetInstanceFromQueue() enter\n");
  CAutoCriticalSection hold(&m_csInstance);
  DumpMsgW(u"InstanceMgr<IBaseFilter>::m_fnGetInstanceFromQueue worker count=%d, lazyer count=%d",
           static_cast<int>(m_worker.size()), static_cast<int>(m_lazyer.size()));
  T* result = nullptr;
  // Read once, so that the choice of branch and the list the new instance goes on agree even if
  // the mode changes during the get.
  const bool single = m_bSingleInstance;
  if (single && !m_lazyer.empty()) {
    result = m_lazyer.front();  // shared by every caller; stays idle
  } else if (!single && !m_lazyer.empty()) {
    result = PoolLists::TakeIdle(m_lazyer, m_worker);
  } else if (!m_bHasClass) {
    DumpMsgA("InstanceMgr<IBaseFilter>::m_fnGetInstanceFromQueue [Err] no class yet: CreateInstance first\n");
  } else {
    // Reserves first, so the push_back after a successful creation can't throw and lose the
    // instance.
    m_fnReserve();
    T* made = nullptr;
    // Uses the current module without loading it again; the new instance only raises that module's
    // live count.
    if (SUCCEEDED(m_fnCreateInstance(&made, m_hModule, m_clsid, m_iid))) {
      (single ? m_lazyer : m_worker).push_back(made);
      result = made;
    }
  }
  DumpMsgA("InstanceMgr<IBaseFilter>::m_fnGetInstanceFromQueue() end\n");
  return result;
}

template <class T>
void InstanceMgr<T>::m_fnRecycleInstanceToQueue(T* instance) {
  // In single mode the shared instance never left the idle list, so there is nothing to put back.
  if (!instance || m_bSingleInstance) return;
  DumpMsgA("InstanceMgr<IBaseFilter>::m_fnRecycleInstanceToQueue() enter\n");
  {
    CAutoCriticalSection hold(&m_csInstance);
    // Only a handed-out instance comes back: another pointer on the idle list
    // would be handed to the next caller.
    if (!PoolLists::TakeBack(m_worker, m_lazyer, instance))
      DumpMsgA("InstanceMgr<IBaseFilter>::m_fnRecycleInstanceToQueue [Err] the instance is not handed out, ignored\n");
  }
  DumpMsgA("InstanceMgr<IBaseFilter>::m_fnRecycleInstanceToQueue() end\n");
}

template <class T>
void InstanceMgr<T>::m_fnReleaseAllInstanceInQueue() {
  CAutoCriticalSection hold(&m_csInstance);
  if (!m_worker.empty())
    DumpMsgW(u"InstanceMgr<IBaseFilter>::m_fnReleaseAllInstanceInQueue [Err] There may something wrong if m_worker "
             u"size !=0");
  std::vector<T*> idle;
  // Empties the member list first, so no released pointer can be handed out from it.
  idle.swap(m_lazyer);
  for (T* instance : idle) {
    // Release runs code in the module, so the instance is forgotten, and the module possibly
    // freed, only afterwards.
    instance->Release();
    m_fnForget(instance);
  }
  // Comes after the loop, when the idle instances no longer count. With 2 idle and 1 handed out,
  // the module's count goes from 3 to 1 and it stays loaded; it is freed when the last one has
  // been recycled and released.
  m_fnClearModule();
}

// ---- instance and module records (worker, under m_csInstance) ------------------------

template <class T>
void InstanceMgr<T>::m_fnReserve() {
  // One free place per list is enough, since a creation adds at most one entry to each. Call this
  // before loading or creating anything: what follows can then record its result without
  // allocating.
  m_live.reserve(m_live.size() + 1);
  m_modules.reserve(m_modules.size() + 1);
  m_lazyer.reserve(m_lazyer.size() + 1);
  m_worker.reserve(m_worker.size() + 1);
}

// The pointer goes into the m_modules vector and is good only until an entry is added or erased,
// so callers use it at once.
template <class T>
typename InstanceMgr<T>::PoolModule* InstanceMgr<T>::m_fnFindModule(HMODULE module) {
  for (PoolModule& m : m_modules)
    if (m.hModule == module) return &m;
  return nullptr;
}

template <class T>
void InstanceMgr<T>::m_fnAdopt(T* instance, HMODULE module) {
  // An instance made without a module is recorded too, with a null handle, so that the count of
  // live instances is complete.
  m_live.push_back({instance, module});  // room reserved
  if (module) {
    PoolModule* record = m_fnFindModule(module);
    if (!record) {
      m_modules.push_back({module, 0});  // the creation's load becomes the pool's reference
      record = &m_modules.back();
    }
    ++record->nLive;
  }
  if (m_hModule != module) {
    const HMODULE previous = m_hModule;
    // Has to change before the next call, which refuses to free the current module. When module B
    // follows A and A has no live instances, A is freed right here; with 2 left, it goes when the
    // second of them is forgotten.
    m_hModule = module;
    m_fnFreeModuleIfUnused(previous);
  }
}

template <class T>
void InstanceMgr<T>::m_fnForget(T* instance) {
  for (auto it = m_live.begin(); it != m_live.end(); ++it) {
    // An instance that was never recorded matches nothing, and no count changes.
    if (it->pInstance != instance) continue;
    // Copied out first, because the erase makes the iterator invalid.
    const HMODULE module = it->hModule;
    m_live.erase(it);
    if (PoolModule* record = module ? m_fnFindModule(module) : nullptr) {
      --record->nLive;
      m_fnFreeModuleIfUnused(module);
    }
    // Removes one entry per call, in step with the one Release that went before it.
    return;
  }
}

template <class T>
void InstanceMgr<T>::m_fnFreeModuleIfUnused(HMODULE module) {
  // The current module is kept even with no live instances, so that the next get can create from
  // it.
  if (!module || module == m_hModule) return;
  for (auto it = m_modules.begin(); it != m_modules.end(); ++it) {
    if (it->hModule != module) continue;
    // Gives back the single reference the pool holds. While the count is above 0 the module stays,
    // and the m_fnForget that brings it to 0 calls this again.
    if (it->nLive == 0) {
      m_modules.erase(it);
      FreeLibrary(module);
    }
    return;
  }
}

template <class T>
void InstanceMgr<T>::m_fnClearModule() {
  const HMODULE module = m_hModule;
  if (!module) return;
  // Cleared before the count is looked at, so a module still in use is no longer protected as the
  // current one and goes with its last instance. Until another create task sets a module, a get
  // that has to create uses CoCreateInstance.
  m_hModule = nullptr;
  const PoolModule* record = m_fnFindModule(module);
  if (record && record->nLive != 0) {
    DumpMsgA("InstanceMgr<IBaseFilter>::m_fnClearModule module kept loaded while %u instances made from it are alive\n",
             static_cast<UINT>(record->nLive));
    return;
  }
  if (!record) {
    FreeLibrary(module);
    return;
  }
  m_fnFreeModuleIfUnused(module);
}

// The member bodies are in this source file, so other code can link only against the types
// instantiated here. Another interface needs its own set of these lines, and the log texts above
// name IBaseFilter whatever T is.
template class InstanceMgr<IBaseFilter>;
template class CreateInstanceTask<IBaseFilter>;
template class ReleaseInstanceTask<IBaseFilter>;
template class GetInstanceFromQueueTask<IBaseFilter>;
template class RecycleInstanceToQueueTask<IBaseFilter>;
template class ReleaseAllInstanceInQueueTask<IBaseFilter>;
