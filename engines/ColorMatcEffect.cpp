#include "engines/ColorMatcEffect.h"

#include <new>
#include "kel/KelEngineParams.h"
#include "platform/Win32.h"
#include "runtime/DumpMsg.h"

namespace ParamMgr {

ColorMatcEffect::ColorMatcEffect() { InitializeCriticalSection(&m_csColorMatch); }

ColorMatcEffect::~ColorMatcEffect() {
  ColorMatcEffect::Uninit();
  DeleteCriticalSection(&m_csColorMatch);
}

HRESULT ColorMatcEffect::Init(bool interop) {
  try {
    m_fnInit(interop);
  } catch (const std::bad_alloc&) {
    DumpMsgW(u"ParamMgr::ColorMatcEffect::Init Error. Out of memory");
  } catch (...) {
    DumpMsgW(u"ParamMgr::ColorMatcEffect::Init Error. Exception");
  }
  return S_OK;
}

void ColorMatcEffect::m_fnInit(bool interop) {
  std::u16string path = BuildModulePath(interop, kQuvFolder, kQuvColorMatchModule);
  DumpMsgW(u"ParamMgr::ColorMatcEffect::Init Path = %s", path.c_str());
  LoadDLL(path, &m_hColorMatchModule);
  if (auto get = FindEntry<PFN_GetQUVColorMatch>(m_hColorMatchModule, "GetQUVColorMatch")) m_pColorMatch = get();

  path = BuildModulePath(interop, kQuvFolder, kImageUtilityModule);
  DumpMsgW(u"ParamMgr::ColorMatcEffect::Init Path = %s", path.c_str());
  LoadDLL(path, &m_hImageUtilityModule);
  if (auto get = FindEntry<PFN_GetImageUtility>(m_hImageUtilityModule, "GetImageUtility")) {
    m_pImageUtility = get();
    m_pImageUtility2 = m_pImageUtility ? dynamic_cast<IImageUtility2*>(m_pImageUtility) : nullptr;
  }
}

HRESULT ColorMatcEffect::Uninit() {
  if (m_pColorMatch) {
    if (auto release = FindEntry<PFN_ReleaseQUVColorMatch>(m_hColorMatchModule, "ReleaseQUVColorMatch"))
      release(m_pColorMatch);
  }
  m_pColorMatch = nullptr;  // released, or gone with its module
  UnloadDLL(&m_hColorMatchModule);
  m_pImageUtility2 = nullptr;
  if (m_hImageUtilityModule) {
    if (m_pImageUtility) {
      if (auto release = FindEntry<PFN_ReleaseImageUtility>(m_hImageUtilityModule, "ReleaseImageUtility"))
        release(m_pImageUtility);
    }
    UnloadDLL(&m_hImageUtilityModule);
  }
  m_pImageUtility = nullptr;
  return S_OK;
}

// ---- apply operation ----------------------------------------------------------
// The checks of the colour-match object and the result slot; the engine calls
// come with the effect.

HRESULT ColorMatcEffect::Apply(BYTE* pixels, UINT width, UINT height, UINT stride, const EngineEffectParams* params) {
  (void)width, (void)height, (void)stride;
  constexpr const WCHAR* kMethod = u"ParamMgr::ColorMatcEffect::Apply";
  if (!CheckInputs(kMethod, {{pixels, u"pixels"}, {params, u"params"}})) return E_POINTER;
  return PendingApply(kMethod, {{!m_pColorMatch, u"ParamMgr::ColorMatcEffect::Apply pColorMatch is NULL\n"},
                                {params->hrColorMatchGetParam < 0,
                                 u"ParamMgr::ColorMatcEffect::Apply hrColorMatchGetParam is fail\n"}});
}

}  // namespace ParamMgr
