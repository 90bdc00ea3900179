// The host's pool of image-retouch engine instances ("QoImageRetouch"),
// serving instances to any thread. The host constructs, configures and
// destroys the pool; the agent only forwards the host's get and recycle calls
// to the pool it was handed.
//
// Threads: every operation but the share-mode setter runs as a task on the
// pool's own worker thread while the caller waits (engines/TaskPool.h), so
// creation (device selection included), Release and every change of the lists
// and of the shared records happen on that thread.
//
// Modes: in normal mode an instance is handed to one caller at a time (the
// idle and handed-out lists of engines/PoolLists.h); in share mode every caller
// receives one of one or two shared instances, the least used first, and may
// hold it together with other callers (the engine's concern). A prior
// instance, made with device selection, can be put in front of the shared ones.
// A get that can make no instance answers E_FAIL with null; there is no upper
// bound on the instances of normal mode.
//
// Destruction releases no instance (the owner calls ReleaseAllImageRetouchInQueue
// first, in each mode whose instances are to go): instances still out stay
// valid for their callers; the pool frees its own records and logs what it
// left. The pool loads and frees no module. The host clears the agent's pointer
// (SetImageRetouchMgr with null) before it destroys the pool.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "engines/TaskPool.h"
#include "kel/IQoImageRetouch.h"
#include "platform/KelTypes.h"

class ImageRetouchMgr;

// One shared instance; the record owns the reference its creation returned.
struct ShareInstance {
  IQoImageRetouch* pRetouch;
  int32_t nUseCount;  // hand-outs since the last reset
};

class RetouchTaskBase : public CPoolTask {
 public:
  RetouchTaskBase(UINT taskId, ImageRetouchMgr* pool) : CPoolTask(taskId), m_pImageRetouchMgr(pool) {}
  ~RetouchTaskBase() override { m_pImageRetouchMgr = nullptr; }

  ImageRetouchMgr* m_pImageRetouchMgr;

 protected:
  CTaskPool* m_fnResultPool() const override;
};

class CreateImageRetouchInstTask : public RetouchTaskBase {
 public:
  CreateImageRetouchInstTask(UINT taskId, ImageRetouchMgr* pool, IQoImageRetouch** out, HMODULE module)
      : RetouchTaskBase(taskId, pool), m_ppOut(out), m_hModule(module) {}
  HRESULT m_fnTaskExecute() override;

  IQoImageRetouch** m_ppOut;
  HMODULE m_hModule;  // may be null
};

class ReleaseImageRetouchInstTask : public RetouchTaskBase {
 public:
  ReleaseImageRetouchInstTask(UINT taskId, ImageRetouchMgr* pool, IQoImageRetouch* instance)
      : RetouchTaskBase(taskId, pool), m_pRetouch(instance) {}
  HRESULT m_fnTaskExecute() override;

  IQoImageRetouch* m_pRetouch;
};

class GetImageRetouchFromQueueTask : public RetouchTaskBase {
 public:
  GetImageRetouchFromQueueTask(UINT taskId, ImageRetouchMgr* pool, IQoImageRetouch** out)
      : RetouchTaskBase(taskId, pool), m_ppOut(out) {}
  HRESULT m_fnTaskExecute() override;

  IQoImageRetouch** m_ppOut;
};

class RecycleImageRetouchToQueueTask : public RetouchTaskBase {
 public:
  RecycleImageRetouchToQueueTask(UINT taskId, ImageRetouchMgr* pool, IQoImageRetouch* instance)
      : RetouchTaskBase(taskId, pool), m_pInstance(instance) {}
  HRESULT m_fnTaskExecute() override;

  IQoImageRetouch* m_pInstance;
};

class ReleaseAllImageRetouchInQueueTask : public RetouchTaskBase {
 public:
  ReleaseAllImageRetouchInQueueTask(UINT taskId, ImageRetouchMgr* pool) : RetouchTaskBase(taskId, pool) {}
  HRESULT m_fnTaskExecute() override;
};

// Enables or disables the prior instance on the worker, where COM is
// initialised and the shared records change.
class SetPriorInstanceTask : public RetouchTaskBase {
 public:
  SetPriorInstanceTask(UINT taskId, ImageRetouchMgr* pool, bool enable)
      : RetouchTaskBase(taskId, pool), m_bEnable(enable) {}
  HRESULT m_fnTaskExecute() override;

  bool m_bEnable;
};

class ImageRetouchMgr : public CTaskPool {
 public:
  // twoShared: share mode makes two shared instances instead of one.
  // startGdiplus: the pool starts the imaging library now and shuts it down on
  // destruction (only when the start succeeded).
  ImageRetouchMgr(bool twoShared, bool startGdiplus);
  ~ImageRetouchMgr() override;

  // Any thread, at any time; the next get follows the new mode.
  void SetShareMode(bool share);
  // Enabled: the prior instance (made with device selection on first use; a
  // failed creation only resets the use counts) is put first among the shared
  // instances and every use count is reset. Disabled: it leaves the rotation and
  // is kept for a later enabling. Reports nothing.
  void SetPriorInstance(bool enable);
  // Makes one instance for the caller, through the module's class factory when
  // module is set, else CoCreateInstance; it goes on no list and is given back
  // with ReleaseImageRetouchInst. Null with a failure.
  HRESULT CreateImageRetouchInst(IQoImageRetouch** out, HMODULE module);
  // Releases an instance made by CreateImageRetouchInst: E_POINTER for null,
  // E_INVALIDARG for an instance the pool holds.
  HRESULT ReleaseImageRetouchInst(IQoImageRetouch* instance);
  // Hands an instance out (S_OK), or null with a failure. Virtual: the agent's
  // forwarder runs the code of the copy that built the pool.
  virtual HRESULT GetImageRetouchFromQueue(IQoImageRetouch** out);
  // Takes an instance handed out in normal mode back; anything else is ignored
  // (share mode: S_OK, nothing changes). Virtual as above.
  virtual HRESULT RecycleImageRetouchToQueue(IQoImageRetouch* instance);
  // Normal mode: releases the idle instances. Share mode: releases the shared
  // instances and the prior one, enabled or not.
  HRESULT ReleaseAllImageRetouchInQueue();

  CRITICAL_SECTION m_csInstance;  // held by the worker around every change of the lists and records
  std::atomic<bool> m_bShareMode;
  std::vector<ShareInstance*> m_share;  // owned records, preferred first on equal use
  std::vector<IQoImageRetouch*> m_lazyer;  // idle (normal mode)
  std::vector<IQoImageRetouch*> m_worker;  // handed out in normal mode, not yet recycled
  bool m_bStartGdiplus;
  ULONG_PTR m_gdiplusToken;
  bool m_bTwoShared;
  ShareInstance* m_pPriorShare;  // owned; in m_share while enabled
  bool m_bGdiplusStarted;        // the start succeeded

 private:
  friend class CreateImageRetouchInstTask;
  friend class ReleaseImageRetouchInstTask;
  friend class GetImageRetouchFromQueueTask;
  friend class RecycleImageRetouchToQueueTask;
  friend class ReleaseAllImageRetouchInQueueTask;
  friend class SetPriorInstanceTask;

  template <class Task, class... Args>
  HRESULT m_fnRun(Args... args) {
    return m_fnRunTask(
        [&](UINT taskId) -> std::shared_ptr<CPoolTask> { return std::make_shared<Task>(taskId, this, args...); });
  }

  // Worker side.
  HRESULT m_fnCreateImageRetouchInst(IQoImageRetouch** out, HMODULE module, bool selectDevice);
  void m_fnSelectDevice(IQoImageRetouch* retouch);
  HRESULT m_fnReleaseImageRetouchInst(IQoImageRetouch* instance);
  IQoImageRetouch* m_fnGetImageRetouchFromQueue();
  IQoImageRetouch* m_fnGetShared();
  void m_fnRecycleImageRetouchToQueue(IQoImageRetouch* instance);
  void m_fnReleaseAllImageRetouchInQueue();
  void m_fnSetPriorInstance(bool enable);
  // A new record with a new instance (no device selection); null when either fails.
  ShareInstance* m_fnMakeShared(bool selectDevice);
  bool m_fnHolds(const IQoImageRetouch* instance) const;
  void m_fnResetUseCounts();
};
