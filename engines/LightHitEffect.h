// The light hit: a template image adjusted by the Optrel engine and composited
// by the QUV picture host.
#pragma once
#include "engines/EngineFrame.h"
#include "engines/EngineInterfaces.h"
#include "engines/EngineMgr.h"
#include "platform/Sync.h"

struct DspFrameTask;
struct EngineEffectParams;

namespace ParamMgr {

inline constexpr const WCHAR* kOptrelModule = u"Optrel.dll";
inline constexpr const WCHAR* kQuvPictureModule = u"QUV_Picture.dll";
inline constexpr size_t kLightHitTemplateSize = 1000 * 1000 * 4;
// Length of the template cycle, in frames.
inline constexpr int32_t kLightHitCycle = 90;

class LightHitEffect : public EngineMgr {
 public:
  LightHitEffect();
  ~LightHitEffect() override;

  HRESULT Init(bool interop) override;
  HRESULT Uninit() override;

  HRESULT ApplyLightHit(const DspFrameTask* frame, float fps, const EngineEffectParams* params);

  CRITICAL_SECTION m_csLightHit;  // held by ApplyLightHit
  OptrelEngine* m_pOptrelEngine = nullptr;
  IQUVPicture* m_pIQUVPicture = nullptr;
  HMODULE m_hPictureModule = nullptr;
  WCHAR m_szTemplatePath[MAX_PATH] = {};        // template now in m_template
  BYTE m_template[kLightHitTemplateSize] = {};  // 1000 x 1000 BGRA, stride 4,000
  INT m_nTemplateRotateFlip = 0;                // rotate/flip code of m_template
  // Size of the template in m_template (rows packed); 0 x 0 while none is held.
  UINT m_nTemplateWidth = 0;
  UINT m_nTemplateHeight = 0;

 private:
  HRESULT m_fnInit(bool interop);
  // Makes m_template hold the template of path turned by rotateFlip; false
  // (logged, cache emptied) when the file cannot be used.
  bool m_fnLoadTemplate(const std::u16string& path, UINT rotateFlip);

  CWorkBuffer m_copy;  // the per-call copy the engines adjust
};

}  // namespace ParamMgr
