// White balance: colour temperature and tint of the white-balance task.
// Between two linear keys the temperature runs linearly on the slider scale
// (-100 .. 100, through a 25-entry kelvin table), not in kelvin.
#pragma once
#include <cstdint>

#include "handlers/GlobalEffectHandlers.h"

// Half away from zero: (i32)(v + 0.5) for v >= 0, else (i32)(v - 0.5),
// truncating toward zero (saturating, NaN gives 0).
int32_t RoundHalfAwayFromZero(double v);

namespace KEL {

class WBEffectHandler : public GlobalEffectHandler {
 public:
  explicit WBEffectHandler(uint32_t functionId = FUNCTION_SET_WB, void* data = nullptr);

  HRESULT ConfigTaskByTime(EffectTaskContext* context) const override;

  // Kelvin to the slider position; above 50,000 K gives 108, below 2,000 K -100.
  static HRESULT convertTempValueToSliderValue(int32_t tempValue, int32_t* sliderValue);
  // Slider position to kelvin; the slider is clamped to -100 .. 100 first.
  static HRESULT convertSliderValueToTempValue(int32_t sliderValue, int32_t* tempValue);

  static constexpr int32_t kDefaultTemperature = 5000;
};

}  // namespace KEL
