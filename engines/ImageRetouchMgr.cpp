/*
 * Serves retouch instances from one worker thread: a public call wraps its arguments in a task,
 * m_fnRunTask passes it to the worker, and the task calls the m_fn method that does the work. In
 * normal mode a get moves an instance from m_lazyer to m_worker, or makes one when none is idle,
 * and a recycle moves it back. In share mode a get picks the least used record of m_share, where
 * an enabled prior record stands first. The lists and records are touched under m_csInstance until
 * the destructor has stopped the worker; after that they are read without the lock.
 */
#include "engines/ImageRetouchMgr.h"

#include <algorithm>
#include <new>

#include "engines/EngineMgr.h"
#include "engines/PoolLists.h"
#include "platform/Com.h"
#include "platform/Imaging.h"
#include "platform/Module.h"
#include "runtime/DumpMsg.h"

using ParamMgr::CAutoCriticalSection;

namespace {

using DllGetClassObjectFn = HRESULT (*)(REFCLSID clsid, REFIID iid, void** object);

const TaskPoolTexts kRetouchPoolTexts = {
    "ImageRetouchMgr::m_fnSendTask Null Pointer : m_pThreadTaskQueue\n",
    "ImageRetouchMgr::m_fnSendTask Null Pointer : m_pThread\n",
    u"ImageRetouchMgr::m_fnSendTask Send Task From Thread %d",
    u"ImageRetouchMgr::m_fnSendTask Task Complete For Thread %d",
    "ImageRetouchMgr::m_fnSendTask [Err] the pool is closing\n",
    "ImageRetouchMgr::m_fnSendTask [Err] called on the pool's worker thread\n",
    "ImageRetouchMgr::m_fnSendTask [Err] out of memory\n",
    "ImageRetouchMgr::ImageRetouchMgr() [Err] the worker thread could not be started\n",
};

constexpr int32_t kUseCountStart = 0x7FFFFFFF;   // above every count
// Share mode increments one count on each get, so without this limit a long-lived pool would run
// past the int32_t range. After the check the lowest count is at most 0x3FFFFFFF, which leaves
// ample room for the increment that follows.
constexpr int32_t kUseCountRebase = 0x3FFFFFFF;  // a least count above this is taken off every count

}  // namespace

// ---- tasks (worker thread) -------------------------------------------------------

CTaskPool* RetouchTaskBase::m_fnResultPool() const { return m_pImageRetouchMgr; }

HRESULT CreateImageRetouchInstTask::m_fnTaskExecute() {
  if (!m_pImageRetouchMgr) {
    DumpMsgA("CreateImageRetouchInstTask::m_fnTaskExecute Null Pointer : m_pImageRetouchMgr\n");
    return E_POINTER;
  }
  // The false skips device selection; in this pool only the prior instance is made with it. A null
  // m_ppOut is answered with E_INVALIDARG by the called method.
  return m_pImageRetouchMgr->m_fnCreateImageRetouchInst(m_ppOut, m_hModule, false);
}

HRESULT ReleaseImageRetouchInstTask::m_fnTaskExecute() {
  if (!m_pRetouch) {
    DumpMsgA("ReleaseImageRetouchInstTask::m_fnTaskExecute Null Pointer : m_pRetouch\n");
    return E_POINTER;
  }
  // The pool first checks that the instance is on none of its lists. A task without a pool has no
  // lists to check and drops the reference directly.
  if (m_pImageRetouchMgr) return m_pImageRetouchMgr->m_fnReleaseImageRetouchInst(m_pRetouch);
  m_pRetouch->Release();
  return S_OK;
}

HRESULT GetImageRetouchFromQueueTask::m_fnTaskExecute() {
  if (!m_pImageRetouchMgr) {
    DumpMsgA("GetImageRetouchFromQueueTask::m_fnTaskExecute Null Pointer : m_pImageRetouchMgr\n");
    return E_POINTER;
  }
  // With nowhere to store the result the get ends before it touches the lists; otherwise an
  // instance would count as handed out although no caller could ever recycle it.
  if (!m_ppOut) return S_OK;
  *m_ppOut = m_pImageRetouchMgr->m_fnGetImageRetouchFromQueue();
  return *m_ppOut ? S_OK : E_FAIL;  // nothing to hand out is a failure
}

HRESULT RecycleImageRetouchToQueueTask::m_fnTaskExecute() {
  if (!m_pImageRetouchMgr) {
    DumpMsgA("RecycleImageRetouchToQueueTask::m_fnTaskExecute Null Pointer : m_pImageRetouchMgr\n");
    return E_POINTER;
  }
  m_pImageRetouchMgr->m_fnRecycleImageRetouchToQueue(m_pInstance);
  // Also S_OK when the pointer was not handed out or share mode is on: the caller can't tell from
  // the result whether the idle list grew.
  return S_OK;
}

HRESULT ReleaseAllImageRetouchInQueueTask::m_fnTaskExecute() {
  if (!m_pImageRetouchMgr) {
    DumpMsgA("ReleaseAllImageRetouchInQueueTask::m_fnTaskExecute Null Pointer : m_pImageRetouchMgr\n");
    return E_POINTER;
  }
  m_pImageRetouchMgr->m_fnReleaseAllImageRetouchInQueue();
  return S_OK;
}

HRESULT SetPriorInstanceTask::m_fnTaskExecute() {
  if (!m_pImageRetouchMgr) {
    DumpMsgA("SetPriorInstanceTask::m_fnTaskExecute Null Pointer : m_pImageRetouchMgr\n");
    return E_POINTER;
  }
  m_pImageRetouchMgr->m_fnSetPriorInstance(m_bEnable);
  // S_OK even when the prior instance could not be made; that failure shows only in the log.
  return S_OK;
}

// ---- construction and teardown ------------------------------------------------

ImageRetouchMgr::ImageRetouchMgr(bool twoShared, bool startGdiplus)
    : CTaskPool(kRetouchPoolTexts),
      m_bShareMode(false),
      m_bStartGdiplus(startGdiplus),
      m_gdiplusToken(0),
      m_bTwoShared(twoShared),
      m_pPriorShare(nullptr),
      m_bGdiplusStarted(false) {
  // Must exist before the worker starts, because nearly all the tasks enter it.
  InitializeCriticalSection(&m_csInstance);
  DumpMsgA("ImageRetouchMgr::ImageRetouchMgr() enter\n");
  if (m_bStartGdiplus) {
    // Interface version 1, no debug callback, and neither the background thread nor the external
    // codecs suppressed. As the background thread is not suppressed, GdiplusStartup accepts a null
    // output argument.
    const GdiplusStartupInput input = {1, nullptr, FALSE, FALSE};
    const GpStatus status = GdiplusStartup(&m_gdiplusToken, &input, nullptr);
    m_bGdiplusStarted = status == GpOk;
    if (!m_bGdiplusStarted)
      DumpMsgA("ImageRetouchMgr::ImageRetouchMgr() [Err] GdiplusStartup failed status=%d\n", static_cast<int>(status));
  }
  // Comes last, so that a task can't run before the lock, the mode flags and the imaging library
  // are set up.
  m_fnStartWorker();
  DumpMsgA("ImageRetouchMgr::ImageRetouchMgr() end\n");
}

ImageRetouchMgr::~ImageRetouchMgr() {
  DumpMsgA("ImageRetouchMgr::~ImageRetouchMgr() enter\n");
  // Has to come first: the code below reads and frees the records without taking m_csInstance. It
  // also means that no task is running when the imaging library is shut down.
  m_fnShutdown();
  if (m_bStartGdiplus && m_bGdiplusStarted) GdiplusShutdown(m_gdiplusToken);
  // The worker has ended: the lists are this thread's now. Every instance still
  // held stays alive for whoever uses it; only the records go.
  const bool priorListed = m_pPriorShare && PoolLists::Holds(m_share, m_pPriorShare);
  // An enabled prior record is in m_share too and is taken off here so that it isn't counted
  // twice. Two shared records plus an enabled prior make m_share.size() 3, logged as shared=2,
  // prior=1.
  const size_t shared = m_share.size() - (priorListed ? 1 : 0);
  const size_t prior = m_pPriorShare ? 1 : 0;
  if (!m_lazyer.empty() || !m_worker.empty() || shared != 0 || prior != 0)
    DumpMsgA("ImageRetouchMgr::~ImageRetouchMgr() [Err] instances not released: idle=%u, handed out=%u, shared=%u, "
             "prior=%u\n",
             static_cast<UINT>(m_lazyer.size()), static_cast<UINT>(m_worker.size()), static_cast<UINT>(shared),
             static_cast<UINT>(prior));
  for (ShareInstance* record : m_share) delete record;
  // An enabled prior record was already deleted by the loop over m_share; only a disabled one,
  // which is on no list, is still to be freed.
  if (!priorListed) delete m_pPriorShare;
  m_share.clear();
  m_pPriorShare = nullptr;
  DumpMsgA("ImageRetouchMgr::~ImageRetouchMgr() end\n");
  DeleteCriticalSection(&m_csInstance);
}

// ---- public operations (calling thread) --------------------------------------------

void ImageRetouchMgr::SetShareMode(bool share) { m_bShareMode = share; }

void ImageRetouchMgr::SetPriorInstance(bool enable) { (void)m_fnRun<SetPriorInstanceTask>(enable); }

HRESULT ImageRetouchMgr::CreateImageRetouchInst(IQoImageRetouch** out, HMODULE module) {
  const HRESULT hr = m_fnRun<CreateImageRetouchInstTask>(out, module);
  // The worker method clears *out only if it runs. When the task was refused or never started,
  // this line keeps an old pointer of the caller from passing for a new instance.
  if (FAILED(hr) && out) *out = nullptr;
  return hr;
}

HRESULT ImageRetouchMgr::ReleaseImageRetouchInst(IQoImageRetouch* instance) {
  return m_fnRun<ReleaseImageRetouchInstTask>(instance);
}

HRESULT ImageRetouchMgr::GetImageRetouchFromQueue(IQoImageRetouch** out) {
  DumpMsgA("ImageRetouchMgr::GetImageRetouchFromQueue() enter\n");
  // Builds the task by hand instead of through m_fnRun to log around its creation. The "end"
  // message therefore means that the task has been built, not that an instance has been handed
  // out.
  const HRESULT hr = m_fnRunTask([&](UINT taskId) -> std::shared_ptr<CPoolTask> {
    auto task = std::make_shared<GetImageRetouchFromQueueTask>(taskId, this, out);
    DumpMsgA("ImageRetouchMgr::GetImageRetouchFromQueue() end\n");
    return task;
  });
  if (FAILED(hr) && out) *out = nullptr;  // a get that did not run (E_ABORT, E_POINTER) hands out nothing
  return hr;
}

HRESULT ImageRetouchMgr::RecycleImageRetouchToQueue(IQoImageRetouch* instance) {
  return m_fnRun<RecycleImageRetouchToQueueTask>(instance);
}

HRESULT ImageRetouchMgr::ReleaseAllImageRetouchInQueue() { return m_fnRun<ReleaseAllImageRetouchInQueueTask>(); }

// ---- worker side: creation ------------------------------------------------------------

HRESULT ImageRetouchMgr::m_fnCreateImageRetouchInst(IQoImageRetouch** out, HMODULE module, bool selectDevice) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  IQoImageRetouch* made = nullptr;
  if (module) {
    // Asks the module's own export for the class factory, so the class is taken from this very
    // module and not from whatever server is registered for the CLSID.
    auto getClassObject = reinterpret_cast<DllGetClassObjectFn>(GetProcAddress(module, "DllGetClassObject"));
    IClassFactory* factory = nullptr;
    // A module without the export gets an error code here, so the check below handles it like a
    // factory call that failed.
    HRESULT hr = getClassObject
                     ? getClassObject(CLSID_ImageRetouch, IID_IClassFactory, reinterpret_cast<void**>(&factory))
                     : HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
    if (FAILED(hr) || !factory) {
      DumpMsgA("ImageRetouchMgr::m_fnCreateImageRetouchInst [Err] Can't get spFactory hr=%X", static_cast<UINT>(hr));
      if (factory) factory->Release();
      return E_FAIL;
    }
    hr = factory->CreateInstance(nullptr, IID_IQoImageRetouch, reinterpret_cast<void**>(&made));
    if (FAILED(hr) || !made) {  // success without an object is a failure too
      DumpMsgA("ImageRetouchMgr::m_fnCreateImageRetouchInst [Err] Init ImageRetouch Fail! hr=%X", static_cast<UINT>(hr));
      // The factory is needed for this one creation only, so its reference is dropped on the
      // failing and on the successful path. The precise hr goes to the log; callers get a plain
      // E_FAIL.
      factory->Release();
      return E_FAIL;
    }
    factory->Release();
  } else {
    // Needs COM initialised on the calling thread, which is why creation belongs on the worker.
    const HRESULT hr =
        CoCreateInstance(CLSID_ImageRetouch, nullptr, CLSCTX_INPROC_SERVER, IID_IQoImageRetouch,
                         reinterpret_cast<void**>(&made));
    if (FAILED(hr) || !made) {
      DumpMsgA("ImageRetouchMgr::m_fnCreateImageRetouchInst [Err] Can't create CLSID_ImageRetouch, hr=0x%X",
               static_cast<UINT>(hr));
      return E_FAIL;
    }
  }
  DumpMsgA("ImageRetouchMgr::m_fnCreateImageRetouchInst Initial QoImageRetouch success!");
  // The result of SetParameter is dropped: an engine that refuses the setting is still handed out.
  const uint32_t one = 1;
  (void)made->SetParameter(IMAGE_RETOUCH_PARAM_8, sizeof one, &one);
  // Runs before *out is written, so the caller receives the instance with its device step already
  // done.
  if (selectDevice) m_fnSelectDevice(made);
  *out = made;
  return S_OK;
}

// Never fails the creation: each failing step is logged and the next one runs.
void ImageRetouchMgr::m_fnSelectDevice(IQoImageRetouch* retouch) {
  // Starts at 0 so that a failed GetDeviceCount that writes nothing leads to the early return
  // below. The count, not hr, decides whether the selection goes on.
  uint32_t count = 0;
  HRESULT hr = retouch->GetDeviceCount(&count);
  if (FAILED(hr))
    DumpMsgA("ImageRetouchMgr::m_fnCreateImageRetouchInst (*retouch)->GetDeviceCount(unCount) failed hr=0x%08X\n",
             static_cast<UINT>(hr));
  if (count == 0) return;
  // count records of 1,048 bytes each: at most 4.5e12 bytes, no overflow in 64 bits.
  std::unique_ptr<ImageRetouchDeviceInfo[]> devices(new (std::nothrow) ImageRetouchDeviceInfo[count]);
  // The nothrow form of new gives null here instead of an exception, so a memory shortage costs
  // only the device choice and not the instance already made.
  if (!devices) {
    DumpMsgA("ImageRetouchMgr::m_fnCreateImageRetouchInst [Err] no memory for %u device records (%llu bytes), no "
             "device selected\n",
             static_cast<UINT>(count),
             static_cast<unsigned long long>(static_cast<uint64_t>(count) * sizeof(ImageRetouchDeviceInfo)));
    return;
  }
  hr = retouch->GetDeviceInfo(count, devices.get());
  if (FAILED(hr))
    DumpMsgA("ImageRetouchMgr::m_fnCreateImageRetouchInst (*retouch)->GetDeviceInfo(unCount, pDevInfo) failed "
             "hr=0x%08X\n",
             static_cast<UINT>(hr));
  const uint32_t one = 1;
  (void)retouch->SetParameter(IMAGE_RETOUCH_PARAM_16, sizeof one, &one);
  // Index 0 is the fallback when no device has the preferred type; it is valid because count is at
  // least 1 here. The loop stops at the first match: with types other, preferred, preferred the
  // target is 1.
  uint32_t target = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (devices[i].llDeviceType == IMAGE_RETOUCH_DEVICE_TYPE_PREFERRED) {
      target = i;
      break;
    }
  }
  hr = retouch->SelectDevice(&devices[target]);
  if (FAILED(hr))
    DumpMsgA("ImageRetouchMgr::m_fnCreateImageRetouchInst (*retouch)->SelectDevice(pDevInfo[nTargetIndex]) failed "
             "hr=0x%08X\n",
             static_cast<UINT>(hr));
}

// The unique_ptr frees the record if the creation fails. On success release() passes the record,
// and with it the instance's reference, to the caller, who must store it in m_share or
// m_pPriorShare. The null module means CoCreateInstance is used.
ShareInstance* ImageRetouchMgr::m_fnMakeShared(bool selectDevice) {
  std::unique_ptr<ShareInstance> record(new ShareInstance{nullptr, 0});  // before the instance: nothing to lose
  if (FAILED(m_fnCreateImageRetouchInst(&record->pRetouch, nullptr, selectDevice))) return nullptr;
  return record.release();
}

// ---- worker side: the lists ------------------------------------------------------------

bool ImageRetouchMgr::m_fnHolds(const IQoImageRetouch* instance) const {
  // Looks through the lists of both modes whatever the current one is, since switching modes
  // leaves instances where they are. The prior record is tested on its own because a disabled one
  // is not in m_share. Call it under m_csInstance.
  if (PoolLists::Holds(m_lazyer, instance) || PoolLists::Holds(m_worker, instance)) return true;
  if (m_pPriorShare && m_pPriorShare->pRetouch == instance) return true;
  return std::any_of(m_share.begin(), m_share.end(), [&](const ShareInstance* r) { return r->pRetouch == instance; });
}

HRESULT ImageRetouchMgr::m_fnReleaseImageRetouchInst(IQoImageRetouch* instance) {
  {
    // The lock covers only the lookup and is dropped before Release runs engine code. The answer
    // stays true after that, because the lists change on this same worker thread only.
    CAutoCriticalSection hold(&m_csInstance);
    if (m_fnHolds(instance)) {
      // Releasing it would leave a dangling pointer that the pool hands out or releases again.
      DumpMsgA("ImageRetouchMgr::m_fnReleaseImageRetouchInst [Err] the instance is in the pool, not released\n");
      return E_INVALIDARG;
    }
  }
  instance->Release();
  return S_OK;
}

IQoImageRetouch* ImageRetouchMgr::m_fnGetImageRetouchFromQueue() {
  DumpMsgA("ImageRetouchMgr::m_fnGetImageRetouchFromQueue() enter\n");
  // Held for the whole get, including the creation of a new instance.
  CAutoCriticalSection hold(&m_csInstance);
  DumpMsgW(u"ImageRetouchMgr::m_fnGetImageRetouchFromQueue worker count=%d, lazyer count=%d",
           static_cast<int>(m_worker.size()), static_cast<int>(m_lazyer.size()));
  IQoImageRetouch* result = nullptr;
  if (m_bShareMode) {
    result = m_fnGetShared();
  } else if (!m_lazyer.empty()) {
    result = PoolLists::TakeIdle(m_lazyer, m_worker);
  } else {
    m_worker.reserve(m_worker.size() + 1);  // nothing throws once the instance exists
    IQoImageRetouch* made = nullptr;
    // A failed creation leaves result null, which the task turns into E_FAIL; m_worker is then
    // unchanged.
    if (SUCCEEDED(m_fnCreateImageRetouchInst(&made, nullptr, false))) {
      m_worker.push_back(made);
      result = made;
    }
  }
  DumpMsgA("ImageRetouchMgr::m_fnGetImageRetouchFromQueue() end\n");
  return result;
}

// Under m_csInstance.
IQoImageRetouch* ImageRetouchMgr::m_fnGetShared() {
  // Runs on the first share-mode get and again after the records were released. If one of two
  // attempts fails, the pool goes on with a single record, and later gets don't try for the
  // second. If both fail the list stays empty, so the next get tries again.
  if (m_share.empty()) {
    const int attempts = m_bTwoShared ? 2 : 1;
    for (int i = 0; i < attempts; ++i) {  // a failed attempt is not repeated
      m_share.reserve(m_share.size() + 1);
      if (ShareInstance* record = m_fnMakeShared(false)) m_share.push_back(record);
    }
    if (m_share.empty()) return nullptr;
    ++m_share[0]->nUseCount;
    return m_share[0]->pRetouch;
  }
  // Picks the record with the fewest hand-outs. With two records the first get leaves counts 1 and
  // 0, the second takes index 1 and makes them 1 and 1, and the third takes index 0 again.
  size_t chosen = 0;
  int32_t least = kUseCountStart;
  for (size_t i = 0; i < m_share.size(); ++i) {
    if (m_share[i]->nUseCount < least) {  // the lowest index wins on equal counts
      least = m_share[i]->nUseCount;
      chosen = i;
    }
  }
  // Counts 0x40000000 and 0x40000001 become 0 and 1, so the order of choice is the same as before,
  // and the increment below makes the chosen one 1.
  if (least > kUseCountRebase)
    for (ShareInstance* record : m_share) record->nUseCount -= least;  // the differences stay
  ++m_share[chosen]->nUseCount;
  return m_share[chosen]->pRetouch;
}

void ImageRetouchMgr::m_fnRecycleImageRetouchToQueue(IQoImageRetouch* instance) {
  // Share mode keeps no track of who holds an instance, so there is nothing to take back. An
  // instance handed out before a switch to share mode stays on m_worker until it is recycled in
  // normal mode.
  if (!instance || m_bShareMode) return;
  DumpMsgA("ImageRetouchMgr::m_fnRecycleImageRetouchToQueue() enter\n");
  {
    CAutoCriticalSection hold(&m_csInstance);
    // Only a handed-out instance comes back: another pointer on the idle list
    // would be handed to the next caller.
    if (!PoolLists::TakeBack(m_worker, m_lazyer, instance))
      DumpMsgA("ImageRetouchMgr::m_fnRecycleImageRetouchToQueue [Err] the instance is not handed out, ignored\n");
  }
  DumpMsgA("ImageRetouchMgr::m_fnRecycleImageRetouchToQueue() end\n");
}

void ImageRetouchMgr::m_fnReleaseAllImageRetouchInQueue() {
  CAutoCriticalSection hold(&m_csInstance);
  // Only the current mode's instances are released; those of the other mode remain until this runs
  // in that mode. Handed-out instances are logged and stay on m_worker, so they can still be
  // recycled.
  if (!m_bShareMode) {
    if (!m_worker.empty())
      DumpMsgW(u"ImageRetouchMgr::m_fnReleaseAllImageRetouchInQueue [Err] There may something wrong if m_worker "
               u"size !=0");
    std::vector<IQoImageRetouch*> idle;
    // The member list is emptied before the first Release, so it never holds a pointer to a
    // released instance.
    idle.swap(m_lazyer);
    for (IQoImageRetouch* instance : idle) instance->Release();
    return;
  }
  // A disabled prior record goes last.
  if (m_pPriorShare && !PoolLists::Holds(m_share, m_pPriorShare)) m_share.push_back(m_pPriorShare);
  // The record is now owned through m_share alone and is freed below. A later enabling makes a new
  // prior instance.
  m_pPriorShare = nullptr;
  std::vector<ShareInstance*> records;
  records.swap(m_share);
  for (ShareInstance* record : records) {
    // Drops the reference the record owns; it has to come before the delete, which destroys the
    // only pointer to the instance.
    record->pRetouch->Release();
    delete record;
  }
}

// With all counts at 0 the lowest index wins, so after an enabling the next share-mode get returns
// the prior instance at the front. The caller holds m_csInstance.
void ImageRetouchMgr::m_fnResetUseCounts() {
  for (ShareInstance* record : m_share) record->nUseCount = 0;
}

void ImageRetouchMgr::m_fnSetPriorInstance(bool enable) {
  CAutoCriticalSection hold(&m_csInstance);
  if (!enable) {
    if (!m_pPriorShare) return;
    auto it = std::find(m_share.begin(), m_share.end(), m_pPriorShare);
    // Only the list entry goes: m_pPriorShare still owns the record, and the other counts keep
    // their values.
    if (it != m_share.end()) m_share.erase(it);
    return;
  }
  // Makes room before anything is created, so the insert below needs no allocation.
  m_share.reserve(m_share.size() + 1);
  if (!m_pPriorShare) {
    m_pPriorShare = m_fnMakeShared(true);
    if (!m_pPriorShare) {
      m_fnResetUseCounts();
      return;
    }
  }
  // Enabling twice must not list the record twice, since the release and the destructor would then
  // free it twice. A list A, B becomes prior, A, B.
  if (!PoolLists::Holds(m_share, m_pPriorShare)) m_share.insert(m_share.begin(), m_pPriorShare);
  m_fnResetUseCounts();
}
