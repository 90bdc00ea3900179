#include "engines/MirraneMgr.h"

#include <new>
#include "kel/KelEngineParams.h"
#include "kel/KelImage.h"
#include "platform/Win32.h"
#include "runtime/DumpMsg.h"

namespace ParamMgr {

MirraneMgr::MirraneMgr() { InitializeCriticalSection(&m_csMirrane); }

MirraneMgr::~MirraneMgr() {
  MirraneMgr::Uninit();
  DeleteCriticalSection(&m_csMirrane);
}

HRESULT MirraneMgr::Init(bool interop) {
  try {
    return m_fnInit(interop);
  } catch (const std::bad_alloc&) {
    DumpMsgW(u"ParamMgr::MirraneMgr::Init Error. Out of memory");
    return E_OUTOFMEMORY;
  } catch (...) {
    DumpMsgW(u"ParamMgr::MirraneMgr::Init Error. Exception");
    return E_FAIL;
  }
}

HRESULT MirraneMgr::m_fnInit(bool interop) {
  std::u16string path = BuildModulePath(interop, kKernelPhotoFolder, kMirraneModule);
  if (interop) DumpMsgW(u"ParamMgr::MirraneMgr::InitInterop module name = %s", path.c_str());
  if (!LoadDLL(path, &m_hModule)) return E_FAIL;
  auto create = FindEntry<PFN_CreateMirraneEngine>(m_hModule, "CreateMirraneEngine");
  if (!create) return E_FAIL;
  create(&m_pMirraneEngine);
  if (m_pMirraneEngine) {
    m_pMirraneEngine->CreateEffect(&m_pBlackMist, TID_BLACK_MIST);
    m_pMirraneEngine->CreateEffect(&m_pHalation, TID_HALATION);
  }
  return S_OK;
}

HRESULT MirraneMgr::Uninit() {
  struct Effect {
    MirraneEffect** effect;
    uint64_t tid;
  };
  const Effect effects[] = {{&m_pBlackMist, TID_BLACK_MIST}, {&m_pHalation, TID_HALATION}};
  for (const Effect& e : effects) {
    if (*e.effect) {
      (*e.effect)->EndFrame();
      if (m_pMirraneEngine) m_pMirraneEngine->DeleteEffect(e.effect, e.tid);
      *e.effect = nullptr;
    }
  }
  if (m_pMirraneEngine) {
    if (auto destroy = FindEntry<PFN_DeleteMirraneEngine>(m_hModule, "DeleteMirraneEngine")) {
      destroy(&m_pMirraneEngine);
      m_pMirraneEngine = nullptr;
    }
  }
  UnloadDLL(&m_hModule);
  m_pMirraneEngine = nullptr;  // objects of the module do not outlive it
  return S_OK;
}

// ---- apply operations -------------------------------------------------------
// The caller tests hrBlackMistGetParam and hrHalationGetParam; the engine calls
// come with the effects.

HRESULT MirraneMgr::ApplyEffect(const DspFrameTask* frame, const BlackMistParam* params) {
  constexpr const WCHAR* kMethod = u"ParamMgr::MirraneMgr::ApplyEffect";
  if (!CheckInputs(kMethod, {{frame, u"frame"}, {params, u"params"}})) return E_POINTER;
  CAutoCriticalSection lock(&m_csMirrane);
  return PendingApply(kMethod, {{!m_pBlackMist, u"ParamMgr::MirraneMgr::ApplyEffect m_pBlackMist is NULL"}});
}

HRESULT MirraneMgr::ApplyEffect(const DspFrameTask* frame, const HalationParam* params) {
  constexpr const WCHAR* kMethod = u"ParamMgr::MirraneMgr::ApplyEffect";
  if (!CheckInputs(kMethod, {{frame, u"frame"}, {params, u"params"}})) return E_POINTER;
  CAutoCriticalSection lock(&m_csMirrane);
  return PendingApply(kMethod, {{!m_pHalation, u"ParamMgr::MirraneMgr::ApplyEffect m_pHalation is NULL"}});
}

}  // namespace ParamMgr
