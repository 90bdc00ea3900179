// Black mist and halation through the Mirrane engine module.
#pragma once
#include "engines/EngineInterfaces.h"
#include "engines/EngineMgr.h"
#include "platform/Sync.h"

struct DspFrameTask;
struct BlackMistParam;
struct HalationParam;

namespace ParamMgr {

inline constexpr const WCHAR* kMirraneModule = u"Mirrane.dll";

class MirraneMgr : public EngineMgr {
 public:
  MirraneMgr();
  ~MirraneMgr() override;

  HRESULT Init(bool interop) override;
  HRESULT Uninit() override;

  // Black mist and halation, each given only its own sub-block.
  HRESULT ApplyEffect(const DspFrameTask* frame, const BlackMistParam* params);
  HRESULT ApplyEffect(const DspFrameTask* frame, const HalationParam* params);

  CRITICAL_SECTION m_csMirrane;  // held by both apply overloads
  MirraneEffect* m_pBlackMist = nullptr;
  MirraneEffect* m_pHalation = nullptr;
  MirraneEngine* m_pMirraneEngine = nullptr;

 private:
  HRESULT m_fnInit(bool interop);
};

}  // namespace ParamMgr
