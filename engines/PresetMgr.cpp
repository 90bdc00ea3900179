#include "engines/PresetMgr.h"

#include "kel/KelEngineParams.h"
#include "kel/KelImage.h"
#include "runtime/DumpMsg.h"

namespace ParamMgr {

PresetMgr::PresetMgr() { PresetMgr::Init(false); }

PresetMgr::~PresetMgr() { PresetMgr::Uninit(); }

HRESULT PresetMgr::Init(bool) { return S_OK; }

HRESULT PresetMgr::Uninit() { return S_OK; }

HRESULT PresetMgr::ApplyPresetStrength(const DspFrameTask* frame, const EngineEffectParams* params) {
  constexpr const WCHAR* kMethod = u"ParamMgr::PresetMgr::ApplyPresetStrength";
  if (!CheckInputs(kMethod, {{frame, u"frame"}, {params, u"params"}})) return E_POINTER;
  // Nothing to blend: no strength this frame, or the full grade.
  if (params->hrPresetStrengthGetParam < 0 || params->fPresetStrength == 1.0f) return S_OK;
  return PendingApply(kMethod, {});
}

}  // namespace ParamMgr
