// Colour match through the QUV colour-match module, with the target colour
// converted through the image-utility module.
#pragma once
#include "engines/EngineInterfaces.h"
#include "engines/EngineMgr.h"
#include "platform/Sync.h"

struct EngineEffectParams;
struct IImageBuffer;

namespace ParamMgr {

inline constexpr const WCHAR* kQuvColorMatchModule = u"QUV_ColorMatch.dll";
inline constexpr const WCHAR* kImageUtilityModule = u"ImageUtility.dll";
// Bytes of the colour that GetImageColor and ConvertColor hand out.
inline constexpr UINT kImageColorSize = 6;

// The modules live in handles of their own; m_hModule stays null.
class ColorMatcEffect : public EngineMgr {
 public:
  ColorMatcEffect();
  ~ColorMatcEffect() override;

  HRESULT Init(bool interop) override;  // S_OK always
  HRESULT Uninit() override;

  // In-place colour match of a BGRA image with the block's colour-match
  // settings; the target colour goes through the image utility first.
  HRESULT Apply(BYTE* pixels, UINT width, UINT height, UINT stride, const EngineEffectParams* params);

  // Not used by the frame road. The colour (kImageColorSize bytes) of the top
  // left width x height pixels of the locked image, through utility slots 20
  // and 93. Sizes larger than the image's are refused.
  HRESULT GetImageColor(BYTE* color, IImageBuffer* image, UINT width, UINT height);
  // The colour-match object's settings for the locked image (slots 0 and 1);
  // the defaults when it fails.
  HRESULT ComputeSettings(ColorMatchSettings* settings, IImageBuffer* image);
  // Three components, truncated to integers, as a colour of kImageColorSize
  // bytes through utility slots 15 and 94.
  HRESULT ConvertColor(BYTE* color, float a, float b, float c);

  CRITICAL_SECTION m_csColorMatch;  // held around the colour-match object's calls
  HMODULE m_hColorMatchModule = nullptr;
  HMODULE m_hImageUtilityModule = nullptr;
  QUVColorMatch* m_pColorMatch = nullptr;
  IImageUtility* m_pImageUtility = nullptr;
  IImageUtility2* m_pImageUtility2 = nullptr;  // the same object, when it is one

 private:
  void m_fnInit(bool interop);
  // The settings slot 2 receives: the block's head with the target colour
  // converted through the utility, or the defaults without it.
  ColorMatchSettings m_fnSettingsFor(const ColorMatchParam& block);
};

}  // namespace ParamMgr
