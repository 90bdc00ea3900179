#include "engines/KestraneMgr.h"

#include <new>
#include "kel/KelEngineParams.h"
#include "kel/KelImage.h"
#include "platform/Win32.h"
#include "runtime/DumpMsg.h"

namespace ParamMgr {

KestraneMgr::KestraneMgr(bool interop) {
  InitializeCriticalSection(&m_csSingleSourceLightRays);
  InitializeCriticalSection(&m_csDirectionalLightRays);
  InitializeCriticalSection(&m_csSparkle);
  InitializeCriticalSection(&m_csBokeh);
  InitializeCriticalSection(&m_csGlitch);
  InitializeCriticalSection(&m_csGlow);
  KestraneMgr::Init(interop);
}

KestraneMgr::~KestraneMgr() {
  KestraneMgr::Uninit();
  DeleteCriticalSection(&m_csGlow);
  DeleteCriticalSection(&m_csGlitch);
  DeleteCriticalSection(&m_csBokeh);
  DeleteCriticalSection(&m_csSparkle);
  DeleteCriticalSection(&m_csDirectionalLightRays);
  DeleteCriticalSection(&m_csSingleSourceLightRays);
}

HRESULT KestraneMgr::Init(bool interop) {
  HRESULT hr = E_FAIL;
  try {
    hr = m_fnInit(interop);
  } catch (const std::bad_alloc&) {
    DumpMsgW(u"ParamMgr::KestraneMgr::Init Error. Out of memory");
    hr = E_OUTOFMEMORY;
  } catch (...) {
    DumpMsgW(u"ParamMgr::KestraneMgr::Init Error. Exception");
    hr = E_FAIL;
  }
  DumpMsgW(u"ParamMgr::KestraneMgr::Init [Kestrane] TID Pointer = (%p, %p, %p, %p, %p)", m_pDirectionalLightRays,
           m_pSingleSourceLightRays, m_pSparkle, m_pBokeh, m_pGlitch);
  return hr;
}

HRESULT KestraneMgr::m_fnInit(bool interop) {
  std::u16string path = BuildModulePath(interop, kKernelPhotoFolder, kKestraneModule);
  if (interop) DumpMsgW(u"ParamMgr::KestraneMgr::InitInterop module name = %s", path.c_str());
  if (!LoadDLL(path, &m_hModule)) return E_FAIL;
  auto create = FindEntry<PFN_CreateKestraneEngine>(m_hModule, "CreateKestraneEngine");
  if (!create) return E_FAIL;

  create(&m_pDirectionalEngine);
  if (m_pDirectionalEngine) m_pDirectionalEngine->CreateEffect(&m_pDirectionalLightRays, TID_LIGHT_RAYS);
  create(&m_pSingleSourceEngine);
  if (m_pSingleSourceEngine) m_pSingleSourceEngine->CreateEffect(&m_pSingleSourceLightRays, TID_LIGHT_RAYS);
  create(&m_pSparkleEngine);
  create(&m_pBokehEngine);
  if (m_pSparkleEngine) {
    m_sparkleInstance.nMode = 2;
    m_pSparkleEngine->CreateEffect(&m_pSparkle, TID_SPARKLE);
  }
  if (m_pBokehEngine) m_pBokehEngine->CreateEffect(&m_pBokeh, TID_BOKEH);
  create(&m_pGlitchEngine);
  if (m_pGlitchEngine) m_pGlitchEngine->CreateEffect(&m_pGlitch, TID_GLITCH);
  create(&m_pGlowEngine);
  if (m_pGlowEngine) m_pGlowEngine->CreateEffect(&m_pGlow, TID_GLOW);
  return S_OK;
}

void KestraneMgr::m_fnDeleteEffect(KestraneEngine* engine, KestraneEffect** effect, uint64_t tid) {
  if (engine) engine->DeleteEffect(effect, tid);
  *effect = nullptr;
}

HRESULT KestraneMgr::Uninit() {
  // The two light-rays effects.
  struct LightRays {
    KestraneEffect** effect;
    KestraneEngine* engine;
  };
  const LightRays lightRays[] = {{&m_pDirectionalLightRays, m_pDirectionalEngine},
                                 {&m_pSingleSourceLightRays, m_pSingleSourceEngine}};
  for (const LightRays& lr : lightRays) {
    if (*lr.effect) {
      DumpMsgW(u"ParamMgr::KestraneMgr::Uninit [Kestrane] Agent Dtor");
      HRESULT hr = lr.engine ? lr.engine->DeleteEffect(lr.effect, TID_LIGHT_RAYS) : E_POINTER;
      *lr.effect = nullptr;
      DumpMsgW(u"ParamMgr::KestraneMgr::Uninit [Kestrane] Agent DeleteEffect hr=%d", hr);
    } else {
      DumpMsgW(u"ParamMgr::KestraneMgr::Uninit [Kestrane] Agent ByPass");
    }
  }

  if (m_pSparkle) {
    DumpMsgA("[SparkleInstance][Uninit] Entry");
    HRESULT hr = static_cast<KestraneSparkleEffect*>(m_pSparkle)->ResetInstance();
    DumpMsgA("[SparkleInstance][Uninit] End, hr=%d", hr);
    m_fnDeleteEffect(m_pSparkleEngine, &m_pSparkle, TID_SPARKLE);
  }
  if (m_pBokeh) {
    static_cast<KestraneBokehEffect*>(m_pBokeh)->EndFrame();
    m_fnDeleteEffect(m_pBokehEngine, &m_pBokeh, TID_BOKEH);
  }
  if (m_pGlitch) {
    static_cast<KestraneGlitchEffect*>(m_pGlitch)->EndFrame();
    m_fnDeleteEffect(m_pGlitchEngine, &m_pGlitch, TID_GLITCH);
  }
  if (m_pGlow) {
    static_cast<KestraneRegionEffect*>(m_pGlow)->EndFrame();
    m_fnDeleteEffect(m_pGlowEngine, &m_pGlow, TID_GLOW);
  }

  KestraneEngine** engines[] = {&m_pDirectionalEngine, &m_pSingleSourceEngine, &m_pSparkleEngine,
                                &m_pBokehEngine,       &m_pGlitchEngine,       &m_pGlowEngine};
  if (auto destroy = FindEntry<PFN_DeleteKestraneEngine>(m_hModule, "DeleteKestraneEngine")) {
    for (KestraneEngine** engine : engines) {
      if (*engine) destroy(engine);
      *engine = nullptr;
    }
  }
  UnloadDLL(&m_hModule);
  // Objects of the module do not outlive it.
  for (KestraneEngine** engine : engines) *engine = nullptr;
  return S_OK;
}

// ---- apply operations -------------------------------------------------------
// The checks of the effect object and the result slot; the engine calls come
// with the effects.

HRESULT KestraneMgr::ApplySingleSourceLightRays(const DspFrameTask* frame, EngineEffectParams* params) {
  constexpr const WCHAR* kMethod = u"ParamMgr::KestraneMgr::ApplySingleSourceLightRays";
  if (!CheckInputs(kMethod, {{frame, u"frame"}, {params, u"params"}})) return E_POINTER;
  CAutoCriticalSection lock(&m_csSingleSourceLightRays);
  return PendingApply(kMethod,
                      {{!m_pSingleSourceLightRays, u"ParamMgr::KestraneMgr::ApplySingleSourceLightRays pLightRays is NULL\n"},
                       {params->hrSSLightRaysGetParam < 0,
                        u"ParamMgr::KestraneMgr::ApplySingleSourceLightRays hrSSLightRaysGetParam is fail\n"}});
}

HRESULT KestraneMgr::ApplyDirectionalLightRays(const DspFrameTask* frame, EngineEffectParams* params) {
  constexpr const WCHAR* kMethod = u"ParamMgr::KestraneMgr::ApplyDirectionalLightRays";
  if (!CheckInputs(kMethod, {{frame, u"frame"}, {params, u"params"}})) return E_POINTER;
  CAutoCriticalSection lock(&m_csDirectionalLightRays);
  return PendingApply(kMethod,
                      {{!m_pDirectionalLightRays, u"ParamMgr::KestraneMgr::ApplyDirectionalLightRays pLightRays is NULL\n"},
                       {params->hrDLightRaysGetParam < 0,
                        u"ParamMgr::KestraneMgr::ApplyDirectionalLightRays hrDLightRaysGetParam is fail\n"}});
}

HRESULT KestraneMgr::ApplySparkleEffect(const DspFrameTask* frame, EngineEffectParams* params) {
  constexpr const WCHAR* kMethod = u"ParamMgr::KestraneMgr::ApplySparkleEffect";
  if (!CheckInputs(kMethod, {{frame, u"frame"}, {params, u"params"}})) return E_POINTER;
  CAutoCriticalSection lock(&m_csSparkle);
  return PendingApply(kMethod, {{!m_pSparkle, u"ParamMgr::KestraneMgr::ApplySparkleEffect pSparkle is NULL\n"},
                                {params->hrSparkleGetParam < 0,
                                 u"ParamMgr::KestraneMgr::ApplySparkleEffect hrSparkleGetParam is fail\n"}});
}

HRESULT KestraneMgr::ApplyBokehEffect(const DspFrameTask* frame, EngineEffectParams* params) {
  constexpr const WCHAR* kMethod = u"ParamMgr::KestraneMgr::ApplyBokehEffect";
  if (!CheckInputs(kMethod, {{frame, u"frame"}, {params, u"params"}})) return E_POINTER;
  CAutoCriticalSection lock(&m_csBokeh);
  return PendingApply(kMethod, {{!m_pBokeh, u"ParamMgr::KestraneMgr::ApplyBokehEffect pBokeh is NULL\n"},
                                {params->hrBokehGetParam < 0,
                                 u"ParamMgr::KestraneMgr::ApplyBokehEffect hrBokehGetParam is fail\n"}});
}

HRESULT KestraneMgr::ApplyGlitchEffect(const DspFrameTask* frame, EngineEffectParams* params) {
  constexpr const WCHAR* kMethod = u"ParamMgr::KestraneMgr::ApplyGlitchEffect";
  if (!CheckInputs(kMethod, {{frame, u"frame"}, {params, u"params"}})) return E_POINTER;
  CAutoCriticalSection lock(&m_csGlitch);
  return PendingApply(kMethod, {{!m_pGlitch, u"ParamMgr::KestraneMgr::ApplyGlitchEffect pGlitch is NULL"},
                                {params->hrGlitchGetParam < 0,
                                 u"ParamMgr::KestraneMgr::ApplyGlitchEffect hrGlitchGetParam fail"}});
}

HRESULT KestraneMgr::ApplyGlowEffect(const DspFrameTask* frame, EngineEffectParams* params) {
  constexpr const WCHAR* kMethod = u"ParamMgr::KestraneMgr::ApplyGlowEffect";
  if (!CheckInputs(kMethod, {{frame, u"frame"}, {params, u"params"}})) return E_POINTER;
  CAutoCriticalSection lock(&m_csGlow);
  return PendingApply(kMethod, {{!m_pGlow, u"ParamMgr::KestraneMgr::ApplyGlowEffect m_pGlow is NULL"},
                                {params->hrGlowGetParam < 0,
                                 u"ParamMgr::KestraneMgr::ApplyGlowEffect hrGlowGetParam fail"}});
}

}  // namespace ParamMgr
