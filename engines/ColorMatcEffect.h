// Colour match through the QUV colour-match module, with the target colour
// converted through the image-utility module.
#pragma once
#include "engines/EngineInterfaces.h"
#include "engines/EngineMgr.h"
#include "platform/Sync.h"

struct EngineEffectParams;

namespace ParamMgr {

inline constexpr const WCHAR* kQuvColorMatchModule = u"QUV_ColorMatch.dll";
inline constexpr const WCHAR* kImageUtilityModule = u"ImageUtility.dll";

// The modules live in handles of their own; m_hModule stays null.
class ColorMatcEffect : public EngineMgr {
 public:
  ColorMatcEffect();
  ~ColorMatcEffect() override;

  HRESULT Init(bool interop) override;  // S_OK always
  HRESULT Uninit() override;

  // In-place colour match of a BGRA image.
  HRESULT Apply(BYTE* pixels, UINT width, UINT height, UINT stride, const EngineEffectParams* params);

  CRITICAL_SECTION m_csColorMatch;  // held around the colour-match object's calls
  HMODULE m_hColorMatchModule = nullptr;
  HMODULE m_hImageUtilityModule = nullptr;
  QUVColorMatch* m_pColorMatch = nullptr;
  IImageUtility* m_pImageUtility = nullptr;
  IImageUtility2* m_pImageUtility2 = nullptr;  // the same object, when it is one

 private:
  void m_fnInit(bool interop);
};

}  // namespace ParamMgr
