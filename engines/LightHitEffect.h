// The light hit: a template image adjusted by the Optrel engine and composited
// by the QUV picture host.
#pragma once
#include "engines/EngineInterfaces.h"
#include "engines/EngineMgr.h"
#include "platform/Sync.h"

struct DspFrameTask;
struct EngineEffectParams;

namespace ParamMgr {

inline constexpr const WCHAR* kOptrelModule = u"Optrel.dll";
inline constexpr const WCHAR* kQuvPictureModule = u"QUV_Picture.dll";
inline constexpr size_t kLightHitTemplateSize = 1000 * 1000 * 4;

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

 private:
  HRESULT m_fnInit(bool interop);
};

}  // namespace ParamMgr
