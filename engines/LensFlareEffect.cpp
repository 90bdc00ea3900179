#include "engines/LensFlareEffect.h"

#include <cstring>
#include <new>
#include "kel/KelEngineParams.h"
#include "kel/KelImage.h"
#include "platform/Win32.h"
#include "runtime/DumpMsg.h"

namespace ParamMgr {

LensFlareEffect::LensFlareEffect() { InitializeCriticalSection(&m_csLensFlare); }

LensFlareEffect::~LensFlareEffect() {
  LensFlareEffect::Uninit();
  DeleteCriticalSection(&m_csLensFlare);
}

HRESULT LensFlareEffect::Init(bool interop) {
  try {
    return m_fnInit(interop);
  } catch (const std::bad_alloc&) {
    DumpMsgW(u"ParamMgr::LensFlareEffect::Init Error. Out of memory");
    return E_OUTOFMEMORY;
  } catch (...) {
    DumpMsgW(u"ParamMgr::LensFlareEffect::Init Error. Exception");
    return E_FAIL;
  }
}

HRESULT LensFlareEffect::m_fnInit(bool interop) {
  std::u16string path = BuildModulePath(interop, kQuvFolder, kQuvPlugInHostModule);
  if (!LoadDLL(path, &m_hModule)) return E_FAIL;
  if (auto getHost = FindEntry<PFN_GetPlugInHost>(m_hModule, "GetPlugInHost")) m_pPlugInHost = getHost();

  // LoadDLL has accepted the path, so it fits the buffer.
  WCHAR folder[MAX_PATH] = {};
  std::memcpy(folder, path.c_str(), path.size() * sizeof(WCHAR));
  PathRemoveFileSpecW(folder);
  DumpMsgW(u"ParamMgr::LensFlareEffect::Init Path = %s", folder);

  HRESULT hr = E_FAIL;
  if (m_pPlugInHost && PathIsDirectoryW(folder)) {
    m_pPlugInHost->SetPlugInFolder(folder, 1);
    hr = m_pPlugInHost->OpenPlugIn(kLensFlarePlugIn, &m_pLensFlareDsp);
  }
  return hr;
}

HRESULT LensFlareEffect::Uninit() {
  if (m_pPlugInHost) {
    m_pPlugInHost->ClosePlugIn(m_pLensFlareDsp);
  }
  // The host has no release function.
  m_pPlugInHost = nullptr;
  m_pLensFlareDsp = nullptr;
  UnloadDLL(&m_hModule);
  return S_OK;
}

// ---- apply operation ----------------------------------------------------------
// The checks of the plug-in and the result slot; the DSP calls come with the effect.

HRESULT LensFlareEffect::ApplyLensFlare(const DspFrameTask* frame, const EngineEffectParams* params) {
  constexpr const WCHAR* kMethod = u"ParamMgr::LensFlareEffect::ApplyLensFlare";
  if (!CheckInputs(kMethod, {{frame, u"frame"}, {params, u"params"}})) return E_POINTER;
  CAutoCriticalSection lock(&m_csLensFlare);
  return PendingApply(kMethod,
                      {{!m_pLensFlareDsp, u"ParamMgr::LensFlareEffect::ApplyLensFlare pLensFlareDsp is NULL\n"},
                       {params->hrLensFlareGetParam < 0,
                        u"ParamMgr::LensFlareEffect::ApplyLensFlare hrLensFlareGetParam is fail\n"}});
}

}  // namespace ParamMgr
