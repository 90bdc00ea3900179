// The lens flare through a DSP plug-in of the QUV plug-in host.
#pragma once
#include "engines/EngineFrame.h"
#include "engines/EngineInterfaces.h"
#include "engines/EngineMgr.h"
#include "platform/Sync.h"

struct DspFrameTask;
struct EngineEffectParams;

namespace ParamMgr {

inline constexpr const WCHAR* kQuvPlugInHostModule = u"QUV_PlugInHost.dll";
inline constexpr const char* kLensFlarePlugIn = "QUV_PlugIn_8.dll\\DSP_VI_LensFlare2";

class LensFlareEffect : public EngineMgr {
 public:
  LensFlareEffect();
  ~LensFlareEffect() override;

  HRESULT Init(bool interop) override;
  HRESULT Uninit() override;

  HRESULT ApplyLensFlare(const DspFrameTask* frame, const EngineEffectParams* params);

  CRITICAL_SECTION m_csLensFlare;
  QUVPlugInHost* m_pPlugInHost = nullptr;
  QUVPlugInDsp* m_pLensFlareDsp = nullptr;

 private:
  HRESULT m_fnInit(bool interop);

  CWorkBuffer m_rows;  // packed rows of a destination whose stride is not 4 x nDestWidth
};

}  // namespace ParamMgr
