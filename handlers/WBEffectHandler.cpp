/*
 * Fills the white-balance fields of an effect task with the temperature and tint that apply at the
 * context's time. ConfigTaskByTime searches the temperature list for the surrounding keys. Between
 * two linear keys it converts both kelvin values to slider positions, interpolates there and
 * converts the result back; the other cases copy a key's kelvin unchanged. Tint is evaluated
 * separately as a plain number. Both converters share one ascending kelvin table and keep no
 * state.
 */
#include "handlers/WBEffectHandler.h"

#include <algorithm>
#include <cmath>

#include "handlers/KeyframeEval.h"
#include "handlers/TaskFields.h"
#include "kel/KelEffectData.h"
#include "runtime/DumpMsg.h"

// The conversion truncates, so the half must carry the sign of v: -2.5 - 0.5 gives -3, while
// adding 0.5 would give -2.
int32_t RoundHalfAwayFromZero(double v) {
  return v >= 0.0 ? KelSat::ToInt32(v + 0.5) : KelSat::ToInt32(v - 0.5);
}

namespace KEL {
namespace {

// Kelvin at slider positions i * k - 100, i = 0 .. 24.
constexpr int32_t kTempTable[25] = {2000, 2105, 2222, 2353, 2500,  2667,  2857,  3078,  3333,
                                    3636, 4000, 4444, 5000, 5714,  6667,  8000,  10000, 11111,
                                    12500, 14286, 16667, 20000, 25000, 33333, 50000};
constexpr int kTableCount = 25;
constexpr float kStep = 8.333333f;  // 8.33333301544189453125
constexpr float kTolerance = 1e-5f;
constexpr int32_t kSliderMin = -100;
constexpr int32_t kSliderMax = 100;

void LogLinearDivideByZero() {
  DumpMsgA("CalculateInterpolationValue_Linear(), Error. x1 == x2, will devide by 0.");
}

}  // namespace

// The descriptor is the white-balance one whatever functionId is passed.
WBEffectHandler::WBEffectHandler(uint32_t functionId, void* data)
    : GlobalEffectHandler(GlobalHandlerDescOf(FUNCTION_SET_WB), functionId, data) {}

HRESULT WBEffectHandler::convertTempValueToSliderValue(int32_t tempValue, int32_t* sliderValue) {
  if (sliderValue == nullptr) {
    DumpMsgA("WBEffectHandler::convertTempValueToSliderValue(), sliderValue is NULL.");
    return E_FAIL;
  }
  const float T = static_cast<float>(tempValue);
  // Finds the first entry at or above T, which relies on the table being in ascending order; i
  // reaches kTableCount when T lies above the last entry.
  int i = 0;
  while (i < kTableCount && !(static_cast<float>(kTempTable[i]) >= T)) ++i;
  // Past the end, a difference of 0 avoids reading beyond the table and sends the value through
  // the exact-match branch with i = 25.
  const float d = (i == kTableCount) ? 0.0f : static_cast<float>(kTempTable[i]) - T;
  if (std::fabs(d) <= kTolerance) {
    const float position = static_cast<float>(static_cast<float>(i) * kStep + -100.0f);
    *sliderValue = RoundHalfAwayFromZero(static_cast<double>(position));
    return S_OK;
  }
  const int j = (i == 0) ? 0 : i - 1;
  const float ti = static_cast<float>(kTempTable[i]);
  const float tj = static_cast<float>(kTempTable[j]);
  // This happens when T is below the first entry: i and j are both 0. The call still succeeds,
  // with slider -100.
  if (tj == ti) {
    LogLinearDivideByZero();
    *sliderValue = RoundHalfAwayFromZero(0.0) - 100;
    return S_OK;
  }
  // From here i is at least 1. For 2600 K, i = 5 and the neighbours are 2500 and 2667, which gives
  // 38.3 on the 0 to 200 scale and slider -62. Rounding comes before the shift by 100, so halves
  // go up even for negative sliders.
  const double s0 = static_cast<double>(static_cast<float>(i - 1) * kStep);
  const double s1 = static_cast<double>(kStep * static_cast<float>(i));
  const double width = static_cast<double>(ti - tj);
  *sliderValue =
      RoundHalfAwayFromZero((static_cast<double>(T) - static_cast<double>(tj)) * ((s1 - s0) / width) + s0) - 100;
  return S_OK;
}

HRESULT WBEffectHandler::convertSliderValueToTempValue(int32_t sliderValue, int32_t* tempValue) {
  if (tempValue == nullptr) {
    DumpMsgA("WBEffectHandler::convertSliderValueToTempValue(), tempValue is NULL.");
    return E_FAIL;
  }
  // Outside -100 .. 100 the table has no entries (a key above 50,000 K
  // interpolates toward slider 108): clamp before the lookup.
  const int32_t slider = std::clamp(sliderValue, kSliderMin, kSliderMax);
  const float x = static_cast<float>(static_cast<float>(slider) - -100.0f);
  int i = static_cast<int>(x / kStep);
  i = std::clamp(i, 0, kTableCount - 1);
  const float xi = static_cast<float>(i) * kStep;
  // Returning for the last entry also keeps the read of entry i + 1 below inside the table. Slider
  // 0 gives x = 100 and i = 12, which is 5000 K exactly.
  if (std::fabs(x - xi) <= kTolerance || i == kTableCount - 1) {
    *tempValue = kTempTable[i];
    return S_OK;
  }
  const float xj = kStep * static_cast<float>(i + 1);
  if (xi == xj) {
    LogLinearDivideByZero();
    *tempValue = 0;
    return S_OK;
  }
  const double a = static_cast<double>(static_cast<float>(kTempTable[i]));
  const double b = static_cast<double>(static_cast<float>(kTempTable[i + 1]));
  // Slider -62 gives x = 38 and i = 4, and so 2594 K. The 2600 K that maps to -62 therefore does
  // not survive a round trip.
  const float span = xj - xi;
  *tempValue = RoundHalfAwayFromZero(a + (b - a) / static_cast<double>(span) *
                                             (static_cast<double>(x) - static_cast<double>(xi)));
  return S_OK;
}

HRESULT WBEffectHandler::ConfigTaskByTime(EffectTaskContext* context) const {
  const HRESULT hr = CheckTaskCall(context);
  if (FAILED(hr)) return hr;
  EffectTask* task = context->task;
  const auto* data = static_cast<const WBEffectData*>(m_data);
  const int64_t time = context->time;
  const double fps = context->fps;

  // Written first so that an empty list or a failed interpolation leaves a defined temperature.
  task->wb.nTemperature = kDefaultTemperature;

  // The temperature list logs when it is empty (through the search).
  KeyValueI32* pre = nullptr;
  KeyValueI32* next = nullptr;
  if (SUCCEEDED(FindPreviousAndNextKeyValue(data->vTemperature, time, fps, &pre, &next))) {
    if (pre == nullptr && next == nullptr) {
      DumpMsgA("WBEffectHandler::ConfigTaskByTime(), Error. vector.size()==0");
    } else {
      bool haveValue = true;
      int32_t temperature = kDefaultTemperature;
      if (pre == nullptr) {
        temperature = next->value;
      } else if (next == nullptr || pre == next || pre->value == next->value) {
        temperature = pre->value;
      } else if (pre->lineStyle == LINE_STYLE_NEXT) {
        temperature = next->value;
      } else if (pre->lineStyle == LINE_STYLE_LINEAR) {
        // Halfway from 5000 K to 10000 K the slider runs from 0 to 33; 16.5 is truncated to 16,
        // which gives 6591 K rather than 7500 K. On a key's own frame the search returns that key
        // as both pre and next, so its exact kelvin value is used and this branch is not reached.
        int32_t s1 = 0;
        int32_t s2 = 0;
        convertTempValueToSliderValue(pre->value, &s1);
        convertTempValueToSliderValue(next->value, &s2);
        const double dxKeys = KelKeyframe::TimeDifference(next->key, pre->key);
        const double dxTime = static_cast<double>(time) - static_cast<double>(pre->key);
        double s = 0.0;
        if (FAILED(CalculateInterpolationValue_Linear(0.0, static_cast<double>(s1), dxKeys, static_cast<double>(s2),
                                                      dxTime, &s))) {
          DumpMsgA("WBEffectHandler::ConfigTaskByTime(), Error. CalculateInterpolationValue_Linear() fail.");
          haveValue = false;
        } else {
          convertSliderValueToTempValue(KelSat::ToInt32(s), &temperature);
        }
      } else {
        temperature = pre->value;
      }
      if (haveValue) task->wb.nTemperature = temperature;
    }
  }

  double tint = 0.0;
  // Unlike the temperature, the tint gets no default: on any result other than S_OK the task keeps
  // the value it already held. The fraction is cut toward zero, so -4.9 is stored as -4.
  if (EvaluateRecordList(data, offsetof(WBEffectData, vTint), KeyForm::I32, time, fps, &tint) == S_OK) {
    task->wb.nTint = KelSat::ToInt32(tint);
  }

  WriteTaskWords(task);
  return S_OK;
}

}  // namespace KEL
