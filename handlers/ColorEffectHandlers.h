// Global handlers with arithmetic of their own beside their descriptor rows:
// the colour replacement and colour splash (payload keys, picked by the
// closest key at or before the time) and the tint (a colour from a hue).
#pragma once
#include <cstdint>

#include "handlers/GlobalEffectHandlers.h"

namespace KEL {

// The colour arithmetic the global and the per-mask colour handlers share.
// The colour-replacement values: list i's value narrowed to f32, then
// divided in single precision by kReplaceDivisors[i].
inline constexpr float kReplaceDivisors[4] = {1.0f, 180.0f, 100.0f, 100.0f};
// A colour-replacement key's three components, each truncated toward zero
// (saturating, NaN gives 0).
void ColorKeyComponents(const float* colour, int32_t out[3]);
// The tint colour of a hue in degrees: HsvToRgb(hue, 1, 1), each component
// x 255 truncated into 16 bits.
void TintColorOfHue(double hue, uint16_t out[3]);

// Colour replacement (0x221): the picked key's three f32 into the colour
// fields (truncated), the four values (2 to 4 divided in f32 by 180, 100 and
// 100), the descriptor's colour-group constants, words 0 and 1. A picked key
// without a colour array leaves the colour fields, with a log line.
class ColorReplacementEffectHandler : public GlobalEffectHandler {
 public:
  explicit ColorReplacementEffectHandler(uint32_t functionId = FUNCTION_SET_COLORREPLACEMENT, void* data = nullptr);
  HRESULT ConfigTaskByTime(EffectTaskContext* context) const override;
};

// Colour splash (0x2C1): the picked key's 56-byte payload over the splash
// region, words 0 and 1.
class ColorSplashEffectHandler : public GlobalEffectHandler {
 public:
  explicit ColorSplashEffectHandler(uint32_t functionId = FUNCTION_SET_COLORSPLASH, void* data = nullptr);
  HRESULT ConfigTaskByTime(EffectTaskContext* context) const override;
};

// Tint (0x191): the descriptor's first values, then the hue (in double, not
// truncated) through HsvToRgb(h, 1, 1), each component x 255 truncated into
// the u16 colour fields, then the amount list; word 0 only.
class PETintEffectHandler : public GlobalEffectHandler {
 public:
  explicit PETintEffectHandler(uint32_t functionId = FUNCTION_SET_BWTINT, void* data = nullptr);
  HRESULT ConfigTaskByTime(EffectTaskContext* context) const override;
};

}  // namespace KEL
