#include "engines/LightHitEffect.h"

#include <new>
#include "kel/KelEngineParams.h"
#include "kel/KelImage.h"
#include "platform/Win32.h"
#include "runtime/DumpMsg.h"

namespace ParamMgr {

LightHitEffect::LightHitEffect() { InitializeCriticalSection(&m_csLightHit); }

LightHitEffect::~LightHitEffect() {
  LightHitEffect::Uninit();
  DeleteCriticalSection(&m_csLightHit);
}

HRESULT LightHitEffect::Init(bool interop) {
  try {
    return m_fnInit(interop);
  } catch (const std::bad_alloc&) {
    DumpMsgW(u"ParamMgr::LightHitEffect::Init Error. Out of memory");
    return E_OUTOFMEMORY;
  } catch (...) {
    DumpMsgW(u"ParamMgr::LightHitEffect::Init Error. Exception");
    return E_FAIL;
  }
}

HRESULT LightHitEffect::m_fnInit(bool interop) {
  HRESULT hr = E_FAIL;
  if (LoadDLL(BuildModulePath(interop, kKernelPhotoFolder, kOptrelModule), &m_hModule)) {
    if (auto create = FindEntry<PFN_CreateOptrelEngine>(m_hModule, "CreateOptrelEngine")) {
      create(&m_pOptrelEngine);
      hr = S_OK;
    }
  }

  // The picture host does not change the result.
  std::u16string path = BuildModulePath(interop, kQuvFolder, kQuvPictureModule);
  DumpMsgW(u"ParamMgr::LightHitEffect::Init Path = %s", path.c_str());
  if (!path.empty()) m_hPictureModule = LoadLibraryW(path.c_str());
  if (auto getHost = FindEntry<PFN_GetPiPHost2>(m_hPictureModule, "GetPiPHost2")) {
    m_pIQUVPicture = getHost(0);
    if (m_pIQUVPicture) {
      m_pIQUVPicture->SetOption54(1);
      m_pIQUVPicture->SetOption79(0);
    }
  }
  return hr;
}

HRESULT LightHitEffect::Uninit() {
  if (m_pOptrelEngine) {
    if (auto destroy = FindEntry<PFN_DeleteOptrelEngine>(m_hModule, "DeleteOptrelEngine")) {
      destroy(&m_pOptrelEngine);
      m_pOptrelEngine = nullptr;
    }
  }
  if (m_pIQUVPicture) {
    m_pIQUVPicture->Shutdown();
    if (auto release = FindEntry<PFN_ReleasePiPHost2>(m_hPictureModule, "ReleasePiPHost2")) {
      release(m_pIQUVPicture);
      m_pIQUVPicture = nullptr;
    }
  }
  UnloadDLL(&m_hModule);
  UnloadDLL(&m_hPictureModule);
  // Objects of the modules do not outlive them.
  m_pOptrelEngine = nullptr;
  m_pIQUVPicture = nullptr;
  return S_OK;
}

// ---- apply operation ----------------------------------------------------------
// The checks of the objects and the result slot; the engine calls come with the effect.

HRESULT LightHitEffect::ApplyLightHit(const DspFrameTask* frame, float fps, const EngineEffectParams* params) {
  (void)fps;
  constexpr const WCHAR* kMethod = u"ParamMgr::LightHitEffect::ApplyLightHit";
  if (!CheckInputs(kMethod, {{frame, u"frame"}, {params, u"params"}})) return E_POINTER;
  CAutoCriticalSection lock(&m_csLightHit);
  return PendingApply(kMethod,
                      {{!m_pOptrelEngine, u"ParamMgr::LightHitEffect::ApplyLightHit m_pOptrelEngine is NULL\n"},
                       {!m_pIQUVPicture, u"ParamMgr::LightHitEffect::ApplyLightHit m_pIQUVPicture is NULL\n"},
                       {params->hrLightHitGetParam < 0,
                        u"ParamMgr::LightHitEffect::ApplyLightHit hrLightHitGetParam is fail\n"}});
}

}  // namespace ParamMgr
