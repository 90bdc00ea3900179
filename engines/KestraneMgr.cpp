#include "engines/KestraneMgr.h"

#include <new>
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

}  // namespace ParamMgr
