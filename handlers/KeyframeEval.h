// Keyframe evaluation: frame numbers, the search for the keys around a time,
// the value of a list at a time (scalar and array forms), linear interpolation
// and the closest-key pick of payload lists.
//
// Everything here is pure: it reads host-built keys, writes only its
// out-parameters and keeps no state, so any number of threads may evaluate the
// same lists at once. Failures are reported by code and a log line.
#pragma once
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

#include "kel/KelKeyframes.h"
#include "platform/KelTypes.h"
#include "platform/Saturate.h"

namespace KelKeyframe {

// A key form the evaluation can read: an i64 `key` time at the start, a
// `value` and a `lineStyle`.
template <typename K>
concept TimedKey = requires(const K& k) {
  { k.key } -> std::convertible_to<int64_t>;
};
template <typename K>
concept ScalarKey = TimedKey<K> && std::is_arithmetic_v<std::remove_cvref_t<decltype(std::declval<K>().value)>> &&
                    requires(const K& k) { k.lineStyle; };
template <typename K>
concept ArrayKey = TimedKey<K> && std::is_same_v<std::remove_cvref_t<decltype(std::declval<K>().value)>, int32_t*> &&
                   requires(const K& k) { k.lineStyle; };

inline constexpr int32_t kLineStyleNext = LINE_STYLE_NEXT;
inline constexpr int32_t kLineStyleLinear = LINE_STYLE_LINEAR;

// x2 - x1 of two key times, exact before the conversion to double (no
// overflow for any pair of 64-bit times).
inline double TimeDifference(int64_t x2, int64_t x1) {
  return static_cast<double>(static_cast<__int128>(x2) - static_cast<__int128>(x1));
}

// The one formula of the linear case: y1 + (y2 - y1) / dxKeys * dxTime.
inline double LinearValue(double y1, double y2, double dxKeys, double dxTime) {
  return y1 + (y2 - y1) / dxKeys * dxTime;
}

// Logging helpers (out of line, so the templates stay small).
void LogNullOutPointers();
void LogEmptyList();
void LogExactKey(int64_t time, int64_t frame, int64_t keyFrame, int64_t keyTime);
void LogNullValue();
void LogNullArrayRet();
void LogNoKeyFound();
void LogLinearFailed();
void LogNullKeyArray();

}  // namespace KelKeyframe

// Frame number of a time: floor(t' * fps / 10,000,000 + 0.5), with t' = t + 1
// when |fps - 29.97| < FLT_EPSILON (as a double), else t' = t. The +1 saturates
// at the largest time; the result saturates to the i64 range (NaN gives 0).
// Inline: every key of every search takes one.
inline int64_t TimeToFrameNumber(int64_t time, double fps) {
  const bool ntsc = std::fabs(fps - 29.97) < static_cast<double>(FLT_EPSILON);
  const int64_t t = (ntsc && time != std::numeric_limits<int64_t>::max()) ? time + 1 : time;
  return KelSat::FloorToInt64(static_cast<double>(t) * fps / 10000000.0 + 0.5);
}

// The straight line through (x1, y1) and (x2, y2) at x. Fails without writing
// when x1 == x2 (or currentY is null).
HRESULT CalculateInterpolationValue_Linear(double x1, double y1, double x2, double y2, double x, double* currentY);

// The keys around the frame of `time`, walking the list once in stored order.
// Null key pointers are skipped. S_OK when the search ran (either out may be
// null); E_FAIL when an out-pointer is null or the list is empty.
template <KelKeyframe::TimedKey K>
HRESULT FindPreviousAndNextKeyValue(const std::vector<K*>& vec, const int64_t& time, double fps, K** kv_pre,
                                    K** kv_next) {
  if (kv_pre == nullptr || kv_next == nullptr) {
    KelKeyframe::LogNullOutPointers();
    return E_FAIL;
  }
  *kv_pre = nullptr;
  *kv_next = nullptr;
  if (vec.empty()) {
    KelKeyframe::LogEmptyList();
    return E_FAIL;
  }
  const int64_t current = TimeToFrameNumber(time, fps);
  int64_t lastFrame = -1;
  for (K* kv : vec) {
    if (kv == nullptr) continue;
    const int64_t f = TimeToFrameNumber(kv->key, fps);
    if (f == lastFrame) continue;
    if (f == current) {
      KelKeyframe::LogExactKey(time, current, f, kv->key);
      *kv_pre = kv;
      *kv_next = kv;
      break;
    }
    if (f > current) {
      *kv_next = kv;
      break;
    }
    *kv_pre = kv;
    lastFrame = f;
  }
  return S_OK;
}

// The value of a list of i32, f32 or f64 keys at `time`, widened to double.
// On failure *value is unchanged.
template <KelKeyframe::ScalarKey K>
HRESULT CalculateCurrentValue(const std::vector<K*>& vec, const int64_t& time, double fps, double* value) {
  if (value == nullptr) {
    KelKeyframe::LogNullValue();
    return E_FAIL;
  }
  K* pre = nullptr;
  K* next = nullptr;
  const HRESULT hr = FindPreviousAndNextKeyValue(vec, time, fps, &pre, &next);
  if (FAILED(hr)) return hr;
  if (pre == nullptr && next == nullptr) {
    KelKeyframe::LogNoKeyFound();
    return E_FAIL;
  }
  double result = 0.0;
  if (pre == nullptr) {
    result = static_cast<double>(next->value);
  } else if (next == nullptr || pre == next || pre->value == next->value) {
    result = static_cast<double>(pre->value);
  } else if (pre->lineStyle == KelKeyframe::kLineStyleNext) {
    result = static_cast<double>(next->value);
  } else if (pre->lineStyle == KelKeyframe::kLineStyleLinear) {
    // Passed as offsets from the previous key: x2 - x1 is then the exact
    // 64-bit difference converted to double, x - x1 is (double)t - (double)x1.
    const double dxKeys = KelKeyframe::TimeDifference(next->key, pre->key);
    const double dxTime = static_cast<double>(time) - static_cast<double>(pre->key);
    if (FAILED(CalculateInterpolationValue_Linear(0.0, static_cast<double>(pre->value), dxKeys,
                                                  static_cast<double>(next->value), dxTime, &result))) {
      KelKeyframe::LogLinearFailed();
      return E_FAIL;
    }
  } else {
    result = static_cast<double>(pre->value);
  }
  *value = result;
  return S_OK;
}

// The value of an integer-array list at `time`, element-wise into arrayRet
// (count elements; a count of 0 or less writes nothing). Two keys holding the
// same array pointer copy it; equal contents in two arrays are interpolated.
template <KelKeyframe::ArrayKey K>
HRESULT CalculateCurrentValue(const std::vector<K*>& vec, const int64_t& time, double fps, int32_t* arrayRet,
                              int32_t count) {
  if (arrayRet == nullptr) {
    KelKeyframe::LogNullArrayRet();
    return E_FAIL;
  }
  K* pre = nullptr;
  K* next = nullptr;
  const HRESULT hr = FindPreviousAndNextKeyValue(vec, time, fps, &pre, &next);
  if (FAILED(hr)) return hr;
  if (pre == nullptr && next == nullptr) {
    KelKeyframe::LogNoKeyFound();
    return E_FAIL;
  }
  const K* source = nullptr;
  if (pre == nullptr) {
    source = next;
  } else if (next == nullptr || pre == next || pre->value == next->value) {
    source = pre;
  } else if (pre->lineStyle == KelKeyframe::kLineStyleNext) {
    source = next;
  } else if (pre->lineStyle != KelKeyframe::kLineStyleLinear) {
    source = pre;
  }
  if (source != nullptr) {
    if (count > 0) {
      if (source->value == nullptr) {
        KelKeyframe::LogNullKeyArray();
        return E_FAIL;
      }
      std::memcpy(arrayRet, source->value, static_cast<size_t>(count) * sizeof(int32_t));
    }
    return S_OK;
  }
  // Linear, element by element, through the one formula.
  const double dxKeys = KelKeyframe::TimeDifference(next->key, pre->key);
  const double dxTime = static_cast<double>(time) - static_cast<double>(pre->key);
  if (dxKeys == 0.0) {
    double unused = 0.0;
    (void)CalculateInterpolationValue_Linear(0.0, 0.0, 0.0, 0.0, dxTime, &unused);
    KelKeyframe::LogLinearFailed();
    return E_FAIL;
  }
  if (count <= 0) return S_OK;
  const int32_t* a = pre->value;
  const int32_t* b = next->value;
  if (a == nullptr || b == nullptr) {
    KelKeyframe::LogNullKeyArray();
    return E_FAIL;
  }
  for (int32_t i = 0; i < count; ++i) {
    const double v =
        KelKeyframe::LinearValue(static_cast<double>(a[i]), static_cast<double>(b[i]), dxKeys, dxTime);
    arrayRet[i] = KelSat::ToInt32(v);
  }
  return S_OK;
}

// The payload key that applies at `time`, on raw times: the first stored key
// to start with, replaced by a later key at or before the time that lies
// strictly closer. Null key pointers are skipped; null only when no key is left.
template <KelKeyframe::TimedKey K>
K* FindClosestKeyAtOrBefore(const std::vector<K*>& vec, int64_t time) {
  K* best = nullptr;
  __int128 distance = 0;
  for (K* kv : vec) {
    if (kv == nullptr) continue;
    const __int128 d = static_cast<__int128>(time) - static_cast<__int128>(kv->key);
    if (best == nullptr) {
      best = kv;
      distance = d;
    } else if (kv->key <= time && d < distance) {
      best = kv;
      distance = d;
    }
  }
  return best;
}
