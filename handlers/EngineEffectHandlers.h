// The engine-backed global handlers: slot 1 only stamps the id into the task
// (GlobalEffectHandler); each class's non-virtual getter turns its record into
// its sub-block of EngineEffectParams at a frame time.
//
// The getters share one skeleton: a list evaluated at (time, fps) into a value
// and a result, the AND of a getter's results, the frame region, the longer
// frame side M and the null-pointer checks. Every getter is const and writes
// only what it is handed, so host threads gather frames at once under the
// shared clip lock.
#pragma once
#include <cstdint>
#include <initializer_list>

#include "handlers/GlobalEffectHandlers.h"
#include "handlers/KeyframeEval.h"
#include "kel/KelEffectData.h"
#include "kel/KelEngineParams.h"
#include "kel/KelImage.h"
#include "kel/KelKeyframes.h"

namespace KEL {

// A scalar list (i32, f32 or f64 keys) at (time, fps): S_OK with *value;
// E_FAIL for an empty list (no log line) or a failed evaluation (after its log
// lines), *value unchanged.
template <class K>
HRESULT EvaluateParamList(const KeyList<K>& list, int64_t time, double fps, double* value) {
  if (list.empty()) return E_FAIL;
  return SUCCEEDED(CalculateCurrentValue(list, time, fps, value)) ? S_OK : E_FAIL;
}

// The lists of one getter call at one (time, fps), and the bitwise AND of
// their results: S_OK as soon as one list gave a value, E_FAIL when none did.
class ParamLists {
 public:
  ParamLists(int64_t time, double fps) : m_time(time), m_fps(fps) {}

  // The list's value and result; the result enters the AND.
  template <class K>
  HRESULT Evaluate(const KeyList<K>& list, double* value) {
    const HRESULT hr = EvaluateParamList(list, m_time, m_fps, value);
    m_result &= hr;
    return hr;
  }
  // With a value, the field takes it narrowed to f32 (f32 fields) or
  // truncated toward zero, saturating (i32 fields); without one it is left.
  template <class K>
  HRESULT Into(const KeyList<K>& list, float* field) {
    double v = 0.0;
    const HRESULT hr = Evaluate(list, &v);
    if (hr == S_OK) *field = static_cast<float>(v);
    return hr;
  }
  template <class K>
  HRESULT Into(const KeyList<K>& list, int32_t* field) {
    double v = 0.0;
    const HRESULT hr = Evaluate(list, &v);
    if (hr == S_OK) *field = KelSat::ToInt32(v);
    return hr;
  }
  // The value narrowed to f32, or `fallback` without one.
  template <class K>
  float FloatOr(const KeyList<K>& list, float fallback) {
    double v = 0.0;
    return Evaluate(list, &v) == S_OK ? static_cast<float>(v) : fallback;
  }

  // The AND of every result so far (all ones before the first list).
  HRESULT Result() const { return m_result; }

 private:
  int64_t m_time;
  double m_fps;
  HRESULT m_result = static_cast<HRESULT>(0xFFFFFFFFu);
};

// The effect region of a frame request, {left, top, right, bottom} with right
// and bottom exclusive: the whole destination {0, 0, nDestWidth, nDestHeight}
// when the roi's width or height is 0, else {x, y, x + width, y + height}.
// The ends are formed in 64 bits and saturated to i32.
void EngineRegionOf(const DspFrameTask& task, int32_t region[4]);
// M: the larger of nDestWidth and nDestHeight (as u32), as f32.
float EngineLongerSide(const DspFrameTask& task);

// Base of the engine-backed handlers: the record access and the checks that
// open every getter.
class EngineEffectHandler : public GlobalEffectHandler {
 public:
  EngineEffectHandler(uint32_t descId, uint32_t functionId, void* data)
      : GlobalEffectHandler(GlobalHandlerDescOf(descId), functionId, data) {}

 protected:
  struct NamedPointer {
    const void* pointer;
    const char* name;
  };
  // A null record logs "<Class>::ConfigParamsByTime Null Pointer : m_data\n",
  // then each null pointer its own line; E_POINTER at the first, nothing
  // written. S_OK: go on.
  HRESULT CheckParamsCall(std::initializer_list<NamedPointer> pointers) const;

  template <class R>
  const R& Record() const {
    return *static_cast<const R*>(m_data);
  }
};

// Preset strength, 0x350001: the blend fraction of the graded frame.
class PresetStrengthEffectHandler : public EngineEffectHandler {
 public:
  explicit PresetStrengthEffectHandler(uint32_t functionId = FUNCTION_SET_PRESET_STRENGTH, void* data = nullptr)
      : EngineEffectHandler(FUNCTION_SET_PRESET_STRENGTH, functionId, data) {}

  // vStrength at the time, or -1.0 ("no value": no record or an empty list,
  // silently; a failed evaluation after its log lines).
  float ConfigParamsByTime(int64_t time, float fps) const;
};

// Colour match, 0x360001: the settings key at the time and four float lists.
class ColorMatchEffectHandler : public EngineEffectHandler {
 public:
  explicit ColorMatchEffectHandler(uint32_t functionId = FUNCTION_SET_COLORMATCH, void* data = nullptr)
      : EngineEffectHandler(FUNCTION_SET_COLORMATCH, functionId, data) {}

  // The defaults (1.0 at 0x00, 40 at 0x08, zeros 0x10..0x27; bytes 4..7
  // left), then all 40 bytes of the closest key at or before the time (raw
  // times, no frame rule). Returns out; a null out is logged and gives null.
  ColorMatchSettings* GetColorMatchKeyByTime(ColorMatchSettings* out, int64_t time) const;
  // One of the four float lists (vList2, vList3, vBrightness, vColor) at the
  // time, or -1.0, as the preset's getter.
  float GetFloatParamByTime(F32List ColorMatchEffectData::*list, int64_t time, float fps) const;
};

// Single-source light rays, 0x380001: ssLightRays and the marker switch.
class SingleSourceLightRaysEffectHandler : public EngineEffectHandler {
 public:
  explicit SingleSourceLightRaysEffectHandler(uint32_t functionId = FUNCTION_SET_SINGLESOURCE_LIGHTRAYS,
                                              void* data = nullptr)
      : EngineEffectHandler(FUNCTION_SET_SINGLESOURCE_LIGHTRAYS, functionId, data) {}

  // The AND of its eleven lists; the region, kind, light position, scaled
  // places, flag and marker are written whatever the lists give.
  HRESULT ConfigParamsByTime(int64_t time, double fps, const DspFrameTask* task, LightRaysParam* out,
                             uint8_t* markerSwitch) const;
};

// Directional light rays, 0x390001: dLightRays.
class DirectionalLightRaysEffectHandler : public EngineEffectHandler {
 public:
  explicit DirectionalLightRaysEffectHandler(uint32_t functionId = FUNCTION_SET_DIRECTIONAL_LIGHTRAYS,
                                             void* data = nullptr)
      : EngineEffectHandler(FUNCTION_SET_DIRECTIONAL_LIGHTRAYS, functionId, data) {}

  // The AND of its seven lists.
  HRESULT ConfigParamsByTime(int64_t time, double fps, const DspFrameTask* task, LightRaysParam* out) const;
};

// Lens flare, 0x400001: lensFlare.
class LensFlareEffectHandler : public EngineEffectHandler {
 public:
  explicit LensFlareEffectHandler(uint32_t functionId = FUNCTION_SET_LENSFLARE, void* data = nullptr)
      : EngineEffectHandler(FUNCTION_SET_LENSFLARE, functionId, data) {}

  // The record's setting always, each list only with a value; S_OK whatever
  // the lists gave.
  HRESULT ConfigParamsByTime(int64_t time, double fps, LensFlareParam* out) const;
};

// Light hit, 0x450001: lightHit with a copy of the template paths.
class LightHitEffectHandler : public EngineEffectHandler {
 public:
  explicit LightHitEffectHandler(uint32_t functionId = FUNCTION_SET_LIGHTHIT, void* data = nullptr)
      : EngineEffectHandler(FUNCTION_SET_LIGHTHIT, functionId, data) {}

  // The AND of its eleven lists; the time, the paths, the record's words and
  // flag are written whatever they give. The paths are copied into a local
  // list moved in once complete: without memory the block's list stays empty
  // and the result is E_OUTOFMEMORY (logged). A host string whose layout is
  // broken is copied as an empty string at its index (logged).
  HRESULT ConfigParamsByTime(int64_t time, double fps, LightHitParam* out) const;
};

}  // namespace KEL
