// The 36 global effect handlers. One body, driven by each class's descriptor
// (HandlerDescriptors.h), gives the shared behaviour: the record's release
// through its list table, the dumps, and the task filling of the uniform
// handlers (the engine handlers write only their id into the task). Handlers
// with arithmetic of their own override ConfigTaskByTime (WBEffectHandler.h,
// ColorEffectHandlers.h, CurveLevelEffectHandlers.h).
#pragma once
#include <cstdint>

#include "handlers/EffectHandlerBase.h"
#include "handlers/HandlerDescriptors.h"
#include "kel/KelFunctionIds.h"

namespace KEL {

class GlobalEffectHandler : public EffectHandlerBase {
 public:
  GlobalEffectHandler(const GlobalHandlerDesc& desc, uint32_t functionId, void* data);
  // Releases the held record (an empty handler logs its null-pointer line).
  ~GlobalEffectHandler() override;

  // Null record: logged, E_POINTER. Task handlers: presets, then each bound
  // list into its field, then word 0 (and word 1 where marked); S_OK whatever
  // the lists gave. Engine handlers: word 0 only.
  HRESULT ConfigTaskByTime(EffectTaskContext* context) const override;
  // Frees every key and every value array of the record exactly once (also
  // when keys share an array or a key pointer repeats), then the record.
  HRESULT ClearEffectData() override;
  void Dump() const override;

  const GlobalHandlerDesc& Descriptor() const { return *m_desc; }

 protected:
  // The common first steps of slot 1: a null record (the documented line), a
  // null context or task, each logged with E_POINTER. S_OK: go on.
  HRESULT CheckTaskCall(const EffectTaskContext* context) const;
  // The descriptor's presets, then each bound list into its field (the task
  // and record must be there: after CheckTaskCall).
  void WriteDescriptorFields(const EffectTaskContext& context) const;
  // Word 0 = the function id; word 1 = record word 0 where the class copies it.
  void WriteTaskWords(EffectTask* task) const;
  uint32_t RecordHeaderWord() const;

 private:
  const GlobalHandlerDesc* m_desc;
};

// The presets, then each bound list of the record into its field, at
// base + offset: a task, or one block of a regional mask area (the offsets
// are then block-relative).
void WriteBoundFields(void* base, std::span<const TaskPreset> presets, std::span<const TaskFieldBinding> fields,
                      const void* record, const EffectTaskContext& context);

// Evaluates a record's i32, f32 or f64 list at (time, fps) into *value.
// S_FALSE for an empty list (nothing logged), E_FAIL when the evaluation fails
// (logged by it), S_OK with the value.
HRESULT EvaluateRecordList(const void* record, uint16_t listOffset, KeyForm form, int64_t time, double fps,
                           double* value);

namespace detail {
// Frees every key and value array of the record's lists exactly once, nulls
// the array pointers and empties the lists. withoutAllocation selects the
// path ClearEffectData takes when its working lists cannot be allocated.
void ReleaseRecordKeys(void* record, std::span<const RecordList> lists, bool withoutAllocation);
}  // namespace detail

// The descriptor of a global function id (every id of the classes below has one).
const GlobalHandlerDesc& GlobalHandlerDescOf(uint32_t functionId);

#define KEL_GLOBAL_HANDLER(Class, Id)                                                \
  class Class : public GlobalEffectHandler {                                         \
   public:                                                                           \
    explicit Class(uint32_t functionId = Id, void* data = nullptr)                   \
        : GlobalEffectHandler(GlobalHandlerDescOf(Id), functionId, data) {}          \
  }

KEL_GLOBAL_HANDLER(ClarityEffectHandler, FUNCTION_SET_CLARITY);
KEL_GLOBAL_HANDLER(SaturationEffectHandler, FUNCTION_SET_SATURATION);
KEL_GLOBAL_HANDLER(ToneEffectHandler, FUNCTION_SET_TONE);
KEL_GLOBAL_HANDLER(HSLColorEffectHandler, FUNCTION_SET_HSLCOLOR);
KEL_GLOBAL_HANDLER(BlackWhiteEffectHandler, FUNCTION_SET_BLACKWHITE);
KEL_GLOBAL_HANDLER(ColorShiftEffectHandler, FUNCTION_SET_COLORSHIFT);
KEL_GLOBAL_HANDLER(PEBlurEffectHandler, FUNCTION_SET_BLUR_MASK);
KEL_GLOBAL_HANDLER(GrainEffectHandler, FUNCTION_SET_GRAIN);
KEL_GLOBAL_HANDLER(VignetteCropEffectHandler, FUNCTION_SET_POST_VIGNETTE);
KEL_GLOBAL_HANDLER(NoiseReductionEffectHandler, FUNCTION_SET_NOISE);
KEL_GLOBAL_HANDLER(HDREffectHandler, FUNCTION_SET_HDR);
KEL_GLOBAL_HANDLER(SharpnessEffectHandler, FUNCTION_SET_SHARP);
KEL_GLOBAL_HANDLER(SplitToneEffectHandler, FUNCTION_SET_SPLITTONE);
KEL_GLOBAL_HANDLER(SplitToneColorWheelEffectHandler, FUNCTION_SET_SPLITTONE_COLORWHEEL);
KEL_GLOBAL_HANDLER(DehazeEffectHandler, FUNCTION_SET_DEHAZE);
// Engine-backed handlers whose parameter getters arrive with their effects
// (those with getters are in EngineEffectHandlers.h).
KEL_GLOBAL_HANDLER(SparkleEffectHandler, FUNCTION_SET_SPARKLE);
KEL_GLOBAL_HANDLER(BokehEffectHandler, FUNCTION_SET_BOKEH);
KEL_GLOBAL_HANDLER(GlitchEffectHander, FUNCTION_SET_GLITCH);
KEL_GLOBAL_HANDLER(GlowEffectHander, FUNCTION_SET_GLOW);
KEL_GLOBAL_HANDLER(EnhanceEffectHander, FUNCTION_SET_ENHANCE);
KEL_GLOBAL_HANDLER(BlackMistEffectHandler, FUNCTION_SET_BLACKMIST);
KEL_GLOBAL_HANDLER(HalationEffectHandler, FUNCTION_SET_HALATION);

#undef KEL_GLOBAL_HANDLER

}  // namespace KEL
