// The preset-strength blend of one frame call: no module, no objects.
#pragma once
#include "engines/BufferBlendableMixin.h"
#include "engines/EngineMgr.h"

struct DspFrameTask;
struct EngineEffectParams;

namespace ParamMgr {

class PresetMgr : public EngineMgr, public BufferBlendableMixin {
 public:
  PresetMgr();
  ~PresetMgr() override;

  HRESULT Init(bool interop) override;  // does nothing
  HRESULT Uninit() override;            // does nothing

  // Mixes the working image back towards the source by the preset strength.
  HRESULT ApplyPresetStrength(const DspFrameTask* frame, const EngineEffectParams* params);
};

}  // namespace ParamMgr
