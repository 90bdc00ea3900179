/*
 * Fills the colour replacement, colour splash and tint parts of an effect task for one moment in
 * time. Each ConfigTaskByTime lets CheckTaskCall refuse the call first, then reads the keyframe
 * data behind m_data at context->time, writes into context->task and finishes with WriteTaskWords.
 * A list or key that yields nothing only skips its own store, and the method still returns S_OK.
 * Two free functions at the top do the conversion from floating point to the task's integers.
 */
#include "handlers/ColorEffectHandlers.h"

#include <cstddef>

#include "handlers/HsvToRgb.h"
#include "handlers/KeyframeEval.h"
#include "handlers/TaskFields.h"
#include "kel/KelEffectData.h"
#include "platform/Saturate.h"
#include "runtime/DumpMsg.h"

namespace KEL {
namespace {

// The four replacement values: list, then the f32 divisor of the narrowed
// value (1 for the first, which is stored as evaluated).
struct ReplaceValue {
  uint16_t listOffset;
  float divisor;
};
// The index ties three things together: row i names the list, supplies its divisor and selects
// fValue[i] in the task, so the rows can't be reordered.
constexpr ReplaceValue kReplaceValues[4] = {
    {offsetof(ColorReplacementEffectData, vReplaceParam1), kReplaceDivisors[0]},
    {offsetof(ColorReplacementEffectData, vReplaceParam2), kReplaceDivisors[1]},
    {offsetof(ColorReplacementEffectData, vReplaceParam3), kReplaceDivisors[2]},
    {offsetof(ColorReplacementEffectData, vReplaceParam4), kReplaceDivisors[3]},
};

constexpr double kTintSaturation = 1.0;
constexpr double kTintValue = 1.0;
constexpr double kComponentScale = 255.0;

}  // namespace

// Reads three floats without testing the pointer, so the caller checks it first. A component of
// 12.9 becomes 12 and -3.7 becomes -3.
void ColorKeyComponents(const float* colour, int32_t out[3]) {
  for (int c = 0; c < 3; ++c) out[c] = KelSat::FloatToInt<int32_t>(colour[c]);
}

// Saturation and value are fixed at full, so only the hue varies. Hue 30 gives (1, 0.5, 0), stored
// as 255, 127, 0 because 127.5 is cut, not rounded.
void TintColorOfHue(double hue, uint16_t out[3]) {
  double rgb[3] = {};
  HsvToRgb(hue, kTintSaturation, kTintValue, &rgb[0], &rgb[1], &rgb[2]);
  for (int c = 0; c < 3; ++c) out[c] = KelSat::FloatToInt<uint16_t>(rgb[c] * kComponentScale);
}

// ---- colour replacement ----------------------------------------------------------

ColorReplacementEffectHandler::ColorReplacementEffectHandler(uint32_t functionId, void* data)
    : GlobalEffectHandler(GlobalHandlerDescOf(FUNCTION_SET_COLORREPLACEMENT), functionId, data) {}

HRESULT ColorReplacementEffectHandler::ConfigTaskByTime(EffectTaskContext* context) const {
  const HRESULT hr = CheckTaskCall(context);
  if (FAILED(hr)) return hr;
  EffectTask* task = context->task;
  const auto* data = static_cast<const ColorReplacementEffectData*>(m_data);

  // With no key at or before the time, the colour fields are left alone and no line is logged.
  if (const ColorReplacementKey* key = FindClosestKeyAtOrBefore(data->vColorreplacement, context->time)) {
    if (key->value == nullptr) {
      DumpMsgA("%s::ConfigTaskByTime Null Pointer : color of key=%I64d\n", Descriptor().className,
               static_cast<long long>(key->key));
    } else {
      ColorKeyComponents(key->value, task->colorReplacement.nColor);
    }
  }
  for (int i = 0; i < 4; ++i) {
    double value = 0.0;
    // Only S_OK stores a value. Testing for mere success would let S_FALSE through and could write
    // the initial 0.0 over the field.
    if (EvaluateRecordList(data, kReplaceValues[i].listOffset, KeyForm::F32, context->time, context->fps, &value) ==
        S_OK) {
      // Narrowing comes before the division, as dividing in double could change the last bit. For
      // the second list, 90 becomes 90 / 180 = 0.5.
      task->colorReplacement.fValue[i] = static_cast<float>(value) / kReplaceValues[i].divisor;
    }
  }
  WriteDescriptorFields(*context);  // the colour-group constants
  WriteTaskWords(task);
  return S_OK;
}

// ---- colour splash ---------------------------------------------------------------

ColorSplashEffectHandler::ColorSplashEffectHandler(uint32_t functionId, void* data)
    : GlobalEffectHandler(GlobalHandlerDescOf(FUNCTION_SET_COLORSPLASH), functionId, data) {}

HRESULT ColorSplashEffectHandler::ConfigTaskByTime(EffectTaskContext* context) const {
  const HRESULT hr = CheckTaskCall(context);
  if (FAILED(hr)) return hr;
  const auto* data = static_cast<const ColorSplashEffectData*>(m_data);
  if (const ColorSplashKey* key = FindClosestKeyAtOrBefore(data->vColorsplash, context->time)) {
    // The picked key's value is copied whole, with no blending towards the next key, so the splash
    // changes in steps.
    context->task->colorSplash = key->value;
  }
  WriteTaskWords(context->task);
  return S_OK;
}

// ---- tint ------------------------------------------------------------------------

PETintEffectHandler::PETintEffectHandler(uint32_t functionId, void* data)
    : GlobalEffectHandler(GlobalHandlerDescOf(FUNCTION_SET_BWTINT), functionId, data) {}

HRESULT PETintEffectHandler::ConfigTaskByTime(EffectTaskContext* context) const {
  const HRESULT hr = CheckTaskCall(context);
  if (FAILED(hr)) return hr;
  EffectTask* task = context->task;
  const GlobalHandlerDesc& desc = Descriptor();
  // Presets go in before the hue is evaluated, so a computed colour replaces the preset one, and
  // the preset stays when the hue list gives no value.
  WriteBoundFields(task, desc.presets, {}, m_data, *context);  // red 255, amount 0.0, mask type 22
  double hue = 0.0;
  if (EvaluateRecordList(m_data, offsetof(PETintEffectData, vHue), KeyForm::I32, context->time, context->fps, &hue) ==
      S_OK) {
    uint16_t rgb[3] = {};
    TintColorOfHue(hue, rgb);
    task->tint.nRed = rgb[0];
    task->tint.nGreen = rgb[1];
    task->tint.nBlue = rgb[2];
  }
  WriteBoundFields(task, {}, desc.fields, m_data, *context);  // the amount, after the hue
  WriteTaskWords(task);
  return S_OK;
}

}  // namespace KEL
