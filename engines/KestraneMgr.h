// Light rays (directional and single-source), sparkle, bokeh, glitch and glow
// through the Kestrane engine module.
#pragma once
#include "engines/BufferBlendableMixin.h"
#include "engines/EngineInterfaces.h"
#include "engines/EngineMgr.h"
#include "platform/Sync.h"

struct DspFrameTask;
struct EngineEffectParams;

namespace ParamMgr {

inline constexpr const WCHAR* kKestraneModule = u"Kestrane.dll";
inline constexpr size_t kBokehTextureSize = size_t{kBokehTextureSide} * kBokehTextureSide * 4;

class KestraneMgr : public EngineMgr, public BufferBlendableMixin {
 public:
  // Initialises the six effect locks and runs Init(interop).
  explicit KestraneMgr(bool interop);
  ~KestraneMgr() override;

  HRESULT Init(bool interop) override;
  HRESULT Uninit() override;

  // Each apply holds its effect's lock, logs every failing check (effect
  // object, result slot, the effect's own gate) and then gives E_FAIL with the
  // frame untouched; a frame it cannot write gives E_INVALIDARG. Every
  // rectangle handed to an effect is clipped to the destination frame.
  HRESULT ApplyDirectionalLightRays(const DspFrameTask* frame, EngineEffectParams* params);
  HRESULT ApplySingleSourceLightRays(const DspFrameTask* frame, EngineEffectParams* params);
  HRESULT ApplySparkleEffect(const DspFrameTask* frame, EngineEffectParams* params);
  HRESULT ApplyBokehEffect(const DspFrameTask* frame, EngineEffectParams* params);
  HRESULT ApplyGlitchEffect(const DspFrameTask* frame, EngineEffectParams* params);
  HRESULT ApplyGlowEffect(const DspFrameTask* frame, EngineEffectParams* params);

  // One lock per effect, held for its whole apply call.
  CRITICAL_SECTION m_csSingleSourceLightRays;
  CRITICAL_SECTION m_csDirectionalLightRays;
  CRITICAL_SECTION m_csSparkle;
  CRITICAL_SECTION m_csBokeh;
  CRITICAL_SECTION m_csGlitch;
  CRITICAL_SECTION m_csGlow;

  // Engine and effect objects of the module, owned until Uninit.
  KestraneEffect* m_pDirectionalLightRays = nullptr;
  KestraneEffect* m_pSingleSourceLightRays = nullptr;
  KestraneEngine* m_pDirectionalEngine = nullptr;
  KestraneEngine* m_pSingleSourceEngine = nullptr;
  KestraneEffect* m_pSparkle = nullptr;
  SparkleInstanceSettings m_sparkleInstance = {0, {0, 0, 1, 1}, 1, 0};
  KestraneEngine* m_pSparkleEngine = nullptr;
  KestraneEffect* m_pBokeh = nullptr;
  KestraneEngine* m_pBokehEngine = nullptr;
  KestraneEffect* m_pGlitch = nullptr;
  KestraneEngine* m_pGlitchEngine = nullptr;
  KestraneEffect* m_pGlow = nullptr;
  KestraneEngine* m_pGlowEngine = nullptr;

  WCHAR m_szSparklePath[MAX_PATH] = {};  // sparkle image last handed to the effect
  WCHAR m_szBokehPath[MAX_PATH] = {};    // bokeh image now in m_bokehTexture
  BYTE m_bokehTexture[kBokehTextureSize] = {};  // 400 x 400 BGRA, stride 1,600

 private:
  struct LightRaysOp;
  HRESULT m_fnInit(bool interop);
  HRESULT m_fnApplyLightRays(const LightRaysOp& op, const DspFrameTask* frame, EngineEffectParams* params);
  void m_fnDeleteEffect(KestraneEngine* engine, KestraneEffect** effect, uint64_t tid);
};

}  // namespace ParamMgr
