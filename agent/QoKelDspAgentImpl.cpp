/*
 * Builds and tears down the agent, counts its references, exports a clip's look as a LUT file and
 * hands out the engine managers. Construction runs in a fixed order: logging, the IPP binding, the
 * names and registry settings, then the managers; only the steps before the managers can make it
 * fail. The managers are owned here and lent to callers as plain pointers, which are null when a
 * manager was not created. The LUT export sends an identity lattice through the normal frame call
 * and writes the result to disk. Release leads to the destructor, which undoes all of this under
 * the clip lock.
 */
#include "agent/QoKelDspAgentImpl.h"

#include <atomic>
#include <cstring>
#include <new>

#include "agent/FrameBufferPool.h"
#include "agent/FrameGeometry.h"
#include "engines/ColorMatcEffect.h"
#include "engines/EngineMgr.h"
#include "engines/KestraneMgr.h"
#include "engines/LensFlareEffect.h"
#include "engines/LightHitEffect.h"
#include "engines/MirraneMgr.h"
#include "engines/OrvelMgr.h"
#include "pixel/LutExport.h"
#include "runtime/CRegistry.h"
#include "runtime/DumpMsg.h"
#include "runtime/IppBinding.h"

namespace KEL {
namespace {

// The wide form of the agent name: UTF-16 of the narrow name, cut to fit a
// buffer of kAgentPathChars characters (never inside a surrogate pair).
std::u16string WideAgentName(const std::string& name) {
  std::u16string wide = Utf8ToWide(name);
  if (wide.size() > kAgentPathChars - 1) {
    size_t keep = kAgentPathChars - 1;
    // Unit keep - 1 would be the last one kept. If it is a high surrogate, its partner falls
    // behind the cut, so the name ends at 258 units instead of 259.
    if (keep > 0 && wide[keep - 1] >= 0xD800 && wide[keep - 1] < 0xDC00) --keep;
    wide.resize(keep);
  }
  return wide;
}

// Allocates and constructs a manager; with init, runs Init(false) on it. A
// manager that cannot be created leaves null; Init results are not used.
template <class M, class... Args>
M* NewManager(const char* name, bool init, Args... args) noexcept {
  M* manager = nullptr;
  try {
    // A throw must not leave this noexcept function, so a failed manager costs only its own effect
    // and the agent is still created.
    manager = new M(args...);
  } catch (...) {
    DumpMsgA("KEL::QoKelDspAgentImpl::QoKelDspAgentImpl, Error. %s could not be created", name);
    return nullptr;
  }
  // When Init throws, the manager is kept and returned all the same; only a failed construction
  // gives null.
  if (init) {
    try {
      (void)manager->Init(false);
    } catch (...) {
      DumpMsgA("KEL::QoKelDspAgentImpl::QoKelDspAgentImpl, Error. %s Init failed", name);
    }
  }
  return manager;
}

// Agents alive in the process; the last one to go frees the kept frame buffers.
std::atomic<int32_t> g_liveAgents{0};

}  // namespace

// ---- creation and teardown --------------------------------------------------------------

QoKelDspAgentImpl* QoKelDspAgentImpl::Create(const char* agentName, const WCHAR* logRegistryKey,
                                             const WCHAR* ippModulePath, bool light) noexcept {
  // If the constructor throws, the new expression frees the object's memory itself, so there is
  // nothing to release here.
  try {
    return new QoKelDspAgentImpl(agentName, logRegistryKey, ippModulePath, light);
  } catch (...) {
    DumpMsgA("KEL::QoKelDspAgentImpl::Create, Error. The agent could not be created");
    return nullptr;
  }
}

QoKelDspAgentImpl::QoKelDspAgentImpl(const char* agentName, const WCHAR* logRegistryKey, const WCHAR* ippModulePath,
                                     bool light) {
  // Logging is set up first, so that the later steps have somewhere to report to.
  InitDumpMsg("KelDspAgent", nullptr, u"DumpDspMsg", logRegistryKey);
  m_bIppBound = g_IppFunctionTable.Load(ippModulePath) != FALSE;
  try {
    m_agentName = agentName != nullptr ? agentName : "";
    m_agentNameW = WideAgentName(m_agentName);
    m_fnReadSettings();
  } catch (...) {
    // The destructor does not run for a constructor that throws, so the IPP count taken above has
    // to be given back by hand.
    if (m_bIppBound) g_IppFunctionTable.Unload();
    m_bIppBound = false;
    throw;
  }
  m_fnCreateEngineManagers(light);
  // Counted last, after everything that can throw: a failed construction never reaches the
  // destructor that would take the count back.
  g_liveAgents.fetch_add(1, std::memory_order_relaxed);
}

void QoKelDspAgentImpl::m_fnReadSettings() {
  CRegistry registry(HKEY_LOCAL_MACHINE);
  // When the key cannot be opened, the members keep their defaults from the class: effect tracking
  // 0, LUT multithreading 1, no dump path.
  if (registry.Open(HKEY_LOCAL_MACHINE, kAgentSettingsKey, TRUE)) {
    DWORD applyEffectTracking = 0xFFFFFFFFu;
    (void)registry.QueryDWORD(u"ApplyEffectTracking", &applyEffectTracking);
    // The start value 0xFFFFFFFF reads as -1 when signed and so means off. 1 turns tracking on; 0
    // and anything from 0x80000000 up leave it off.
    m_bApplyEffectTracking = static_cast<int32_t>(applyEffectTracking) > 0 ? 1 : 0;

    std::u16string dumpPath;
    if (registry.QueryString(u"DumpImagePath", dumpPath)) {
      m_pDumpImagePath = std::make_unique<WCHAR[]>(kAgentPathChars);
      (void)wcscpy16(m_pDumpImagePath.get(), kAgentPathChars, dumpPath.c_str());
    }

    DWORD pluginMultiThread = 0;
    (void)registry.QueryDWORD(u"EnableQUVPlugInMultiThread", &pluginMultiThread);
    // The setting acts in reverse on the LUT flag: 0 gives 1, while 1 or more gives 0. Values from
    // 0x80000000 up are negative here and also give 1.
    m_bLutMultiThread = static_cast<int32_t>(pluginMultiThread) < 1 ? 1 : 0;
  }
  registry.Close();
}

void QoKelDspAgentImpl::m_fnCreateEngineManagers(bool light) noexcept {
  m_pColorMatch = NewManager<ParamMgr::ColorMatcEffect>("ColorMatcEffect", true);
  m_pOrvelMgr = NewManager<ParamMgr::OrvelMgr>("OrvelMgr", false);  // loads on first use
  // A light agent stops after the colour match and Orvel managers; the other four pointers stay
  // null, and their getters return null.
  if (light) return;
  // The first false keeps NewManager from running Init a second time; the second one is passed to
  // the constructor.
  m_pKestraneMgr = NewManager<ParamMgr::KestraneMgr>("KestraneMgr", false, false);  // its constructor runs Init
  m_pLensFlare = NewManager<ParamMgr::LensFlareEffect>("LensFlareEffect", true);
  m_pLightHit = NewManager<ParamMgr::LightHitEffect>("LightHitEffect", true);
  m_pMirraneMgr = NewManager<ParamMgr::MirraneMgr>("MirraneMgr", true);
}

// Takes the pointer by reference and nulls it, so a second call on the same member does nothing.
// The runs are a separate array and must go before the record that points to them.
void QoKelDspAgentImpl::m_fnFreeMaskRecord(SimpleCompressMask*& record) noexcept {
  if (record == nullptr) return;
  delete[] record->pRuns;
  record->pRuns = nullptr;
  record->nCount = 0;
  delete record;
  record = nullptr;
}

// The header only forward-declares EngineMgr; the delete has to stand where the full type is
// known. A null manager is accepted.
void QoKelDspAgentImpl::m_fnDeleteManager(ParamMgr::EngineMgr* manager) noexcept { delete manager; }

// Takes no lock itself, because the destructor calls it with the clip lock already held. Clearing
// the map deletes the clips through their unique_ptr.
void QoKelDspAgentImpl::m_fnRemoveAllVideos() noexcept { m_videos.clear(); }

QoKelDspAgentImpl::~QoKelDspAgentImpl() {
  // Held for writing through the whole teardown, so a thread still inside a clip operation
  // finishes before its data goes.
  m_videoLock.WriteLock();
  if (m_bIppBound) {
    g_IppFunctionTable.Unload();
    m_bIppBound = false;
  }
  m_fnFreeMaskRecord(m_pMaskRecord1);
  m_fnFreeMaskRecord(m_pMaskRecord2);
  m_fnRemoveAllVideos();
  m_mt_init_stream.reset();
  m_mt_init_stream_size = 0;
  if (m_pObjectTrack != nullptr) {
    // The tracker's code lives in the tracker module, so it must be released before FreeLibrary
    // below unloads that module.
    m_pObjectTrack->Release();
    m_pObjectTrack = nullptr;
  }
  m_fnDeleteManager(m_pOrvelMgr);
  m_pOrvelMgr = nullptr;
  if (m_hObjectTrackModule != nullptr) {
    FreeLibrary(m_hObjectTrackModule);
    m_hObjectTrackModule = nullptr;
  }
  m_fnDeleteManager(m_pColorMatch);
  m_pColorMatch = nullptr;
  m_fnDeleteManager(m_pKestraneMgr);
  m_pKestraneMgr = nullptr;
  m_fnDeleteManager(m_pLensFlare);
  m_pLensFlare = nullptr;
  m_fnDeleteManager(m_pLightHit);
  m_pLightHit = nullptr;
  m_fnDeleteManager(m_pMirraneMgr);
  m_pMirraneMgr = nullptr;
  // The host owns these two pools, so the pointers are only dropped, not deleted.
  m_pImageRetouchMgr = nullptr;
  m_pInstanceMgr = nullptr;
  m_pDumpImagePath.reset();
  // The lock is a member and is destroyed after this body, so it must be free again by then.
  m_videoLock.WriteUnlock();
  // fetch_sub returns the count before the subtraction, so 1 means this was the last agent.
  if (g_liveAgents.fetch_sub(1, std::memory_order_acq_rel) == 1) TrimFrameBuffers();
}

// ---- slots 0-5: reference count and the external lock ----------------------------------

void QoKelDspAgentImpl::AddRef() {
  const int32_t count = m_refCount.fetch_add(1, std::memory_order_relaxed) + 1;
  DumpMsgA("KEL::QoKelDspAgentImpl::AddRef Addr=0x%p RefCount=%d", static_cast<void*>(this), count);
}

void QoKelDspAgentImpl::Release() {
  const int32_t count = m_refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
  // Once the count is down, another thread may drop the last reference and destroy the agent. The
  // log line therefore uses only the local count and the address, and reads no member.
  DumpMsgA("KEL::QoKelDspAgentImpl::Release Addr=0x%p RefCount=%d", static_cast<void*>(this), count);
  if (count == 0) delete this;
}

// These four forward to a lock separate from the clip lock, so a host holding it can still call
// methods that take the clip lock.
void QoKelDspAgentImpl::WriteLock() { m_externalLock.WriteLock(); }
void QoKelDspAgentImpl::WriteUnlock() { m_externalLock.WriteUnlock(); }
void QoKelDspAgentImpl::ReadLock() { m_externalLock.ReadLock(); }
void QoKelDspAgentImpl::ReadUnlock() { m_externalLock.ReadUnlock(); }

// ---- slot 29 (slots 6-36 are in AgentClipSlots.cpp and FramePipeline.cpp) ------------------------

namespace {

// The frame of a LUT export: the lattice is one contiguous run of N^3 pixels
// from the first byte of each buffer, and the frame call must write the whole
// destination. False with a log line otherwise.
bool LutExportFrameFits(const DspFrameTask* task, uint32_t latticeSize) {
  if (task == nullptr || task->srcBuffer == nullptr || task->destBuffer == nullptr) {
    DumpMsgA("KEL::QoKelDspAgentImpl::OutputLutByLutImage, Null Pointer : %s",
             task == nullptr ? "task" : task->srcBuffer == nullptr ? "task->srcBuffer" : "task->destBuffer");
    return false;
  }
  // A lattice of 33 has 35937 points: a 256 x 141 frame (36096 pixels) holds it, a 256 x 140 frame
  // (35840) does not.
  const uint64_t points = uint64_t{latticeSize} * latticeSize * latticeSize;
  // The lattice runs on across row ends, so padding in the stride would shift the points after the
  // first row. Equal source and destination layouts keep each point at the same offset in both
  // buffers.
  const bool fits = task->nSrcWidth == task->nDestWidth && task->nSrcHeight == task->nDestHeight &&
                    task->nSrcStride == task->nDestStride && uint64_t{task->nSrcStride} == uint64_t{task->nSrcWidth} * 4 &&
                    uint64_t{task->nSrcWidth} * task->nSrcHeight >= points && !RegionIsPartOfFrame(*task) &&
                    (task->nFlags & DSP_FLAG_ANALYSIS_ONLY) == 0;
  if (!fits) {
    DumpMsgA(
        "KEL::QoKelDspAgentImpl::OutputLutByLutImage, Error. the frame cannot hold the lattice of %u points per "
        "axis: SrcFrameSize=(%u,%u) SrcStride=%u, DestFrameSize=(%u,%u) DestStride=%u, ROI=(%d,%d,%d,%d), Flags=0x%X",
        latticeSize, task->nSrcWidth, task->nSrcHeight, task->nSrcStride, task->nDestWidth, task->nDestHeight,
        task->nDestStride, task->roi.x, task->roi.y, task->roi.width, task->roi.height, task->nFlags);
  }
  return fits;
}

}  // namespace

HRESULT QoKelDspAgentImpl::OutputLutByLutImage(IQoImageRetouch* imageRetouch, ParamMgr::ColorMatcEffect* colorMatch,
                                               DspFrameTask* task, uint32_t format, uint32_t reserved,
                                               uint32_t latticeSize, const WCHAR* title, const WCHAR* folder,
                                               const WCHAR* notice, const WCHAR* created) {
  // bad_alloc needs its own handler ahead of the catch-all, or running out of memory would come
  // back as E_FAIL.
  try {
    return m_fnExportLut(imageRetouch, colorMatch, task, format, reserved, latticeSize, title, folder, notice,
                         created);
  } catch (const std::bad_alloc&) {
    DumpMsgA("KEL::QoKelDspAgentImpl::OutputLutByLutImage, Error. out of memory");
    return E_OUTOFMEMORY;
  } catch (...) {
    DumpMsgA("KEL::QoKelDspAgentImpl::OutputLutByLutImage, Error. unexpected exception");
    return E_FAIL;
  }
}

HRESULT QoKelDspAgentImpl::m_fnExportLut(IQoImageRetouch* imageRetouch, ParamMgr::ColorMatcEffect* colorMatch,
                                         DspFrameTask* task, uint32_t format, uint32_t reserved, uint32_t latticeSize,
                                         const WCHAR* title, const WCHAR* folder, const WCHAR* notice,
                                         const WCHAR* created) {
  // Everything is checked before the source buffer or the disk is touched.
  const HRESULT args = CheckLutExportArgs(format, latticeSize, title, folder, notice, created);
  // From here on the source buffer is overwritten with the lattice; a call refused by the checks
  // leaves the caller's pixels as they were.
  if (FAILED(args)) return args;
  if (!LutExportFrameFits(task, latticeSize)) return E_INVALIDARG;

  const int n = static_cast<int>(latticeSize);
  // The cube format gets the lattice in Rgb order, the other accepted formats in Bgr order. The
  // file writer below is given the same format, so the two choices must stay in step.
  if (format == LUT_FORMAT_CUBE)
    MakeIdentityLutImageRgb(n, task->srcBuffer);
  else
    MakeIdentityLutImageBgr(n, task->srcBuffer);

  // The clip's grade and the colour match act on the lattice; no other engine effect.
  EngineSet engines{};
  // The set starts out zeroed, so the engines not named here stay null for the frame call.
  engines.imageRetouch = imageRetouch;
  engines.colorMatch = colorMatch;
  const HRESULT frame = ApplyDspAgentEffect(&engines, task);
  if (FAILED(frame)) {
    DumpMsgA("KEL::QoKelDspAgentImpl::OutputLutByLutImage, Error. ApplyDspAgentEffect returned 0x%08X, no file written",
             static_cast<unsigned>(frame));
    // The destination may not hold a complete result after a failure, so the export ends before
    // any file is written.
    return frame;
  }
  // The leading :: is needed: without it the name would find this class's own method instead of
  // the free function that writes the file.
  return ::OutputLutByLutImage(format, task->destBuffer, reserved, n, title, folder, notice, created);
}

// ---- slots 114-119: the engine managers -----------------------------------------------------------

ParamMgr::ColorMatcEffect* QoKelDspAgentImpl::GetColorMatchInst() {
  DumpMsgW(u"KEL::QoKelDspAgentImpl::GetColorMatchInst [Kestrane] return Pointer = %p",
           static_cast<void*>(m_pColorMatch));
  // The pointer is lent without a reference count and is valid only while the agent lives. This
  // manager is created for light agents too.
  return m_pColorMatch;
}

ParamMgr::KestraneMgr* QoKelDspAgentImpl::GetKestraneMgrInst() {
  DumpMsgW(u"KEL::QoKelDspAgentImpl::GetKestraneMgrInst [Kestrane] return Pointer = %p",
           static_cast<void*>(m_pKestraneMgr));
  return m_pKestraneMgr;
}

ParamMgr::LensFlareEffect* QoKelDspAgentImpl::GetLensFlareInst() {
  DumpMsgW(u"KEL::QoKelDspAgentImpl::GetLensFlareInst [Lens Flare] return Pointer = %p",
           static_cast<void*>(m_pLensFlare));
  return m_pLensFlare;
}

ParamMgr::LightHitEffect* QoKelDspAgentImpl::GetLightHitInst() {
  DumpMsgW(u"KEL::QoKelDspAgentImpl::GetLightHitInst [Light Hit] return Pointer = %p",
           static_cast<void*>(m_pLightHit));
  return m_pLightHit;
}

ParamMgr::OrvelMgr* QoKelDspAgentImpl::GetOrvelMgrInst() {
  // Unlike the other getters, this one runs Init on each call, because construction skipped it. If
  // Init fails, the manager is still returned and the next call tries again.
  if (m_pOrvelMgr != nullptr) {
    try {
      (void)m_pOrvelMgr->Init(false);  // loads what is still missing; nothing once loaded
    } catch (...) {
      DumpMsgA("KEL::QoKelDspAgentImpl::GetOrvelMgrInst, Error. OrvelMgr Init failed");
    }
  }
  return m_pOrvelMgr;
}

ParamMgr::MirraneMgr* QoKelDspAgentImpl::GetMirraneMgrInst() {
  DumpMsgW(u"KEL::QoKelDspAgentImpl::GetMirraneMgrInst [Mirrane] return Pointer = %p",
           static_cast<void*>(m_pMirraneMgr));
  return m_pMirraneMgr;
}

}  // namespace KEL
