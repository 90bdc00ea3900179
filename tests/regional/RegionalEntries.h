// Host-style maps of per-mask entries for tests and benchmarks: every list of
// every entry holds a linear pair of keys (1 at time 0, 5 one second later;
// arrays: identity to inverse), as a host builds them. The entries of one
// map share their value arrays, which the handler frees once.
#pragma once
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "kel/KelKeyframes.h"
#include "regional/RegionalEffectData.h"

namespace rgn_test {

inline constexpr int64_t kPairSpan = 10'000'000;  // one second
inline constexpr uint32_t kCurveValues = 65536;
inline constexpr uint32_t kPivotArrayValues = 5;

// The length of the i32 arrays an entry's array keys hold.
template <class Entry>
constexpr uint32_t ArrayValuesOf() {
  if constexpr (std::is_same_v<Entry, KEL::MaskLevelChannelEffect> || std::is_same_v<Entry, KEL::MaskLevelRGBEffect>)
    return kPivotArrayValues;
  else
    return kCurveValues;
}

// The value arrays one map's keys share.
struct SharedArrays {
  int32_t* low = nullptr;   // a[i] = i
  int32_t* high = nullptr;  // b[i] = 65535 - i
  float* colour = nullptr;  // three components
  bool arraysUsed = false;
  bool colourUsed = false;
  // Frees what no key took.
  void DropUnused() {
    if (!arraysUsed) {
      delete[] low;
      delete[] high;
    }
    if (!colourUsed) delete[] colour;
  }
};

inline SharedArrays NewSharedArrays(uint32_t values) {
  SharedArrays a;
  a.low = new int32_t[values];
  a.high = new int32_t[values];
  for (uint32_t i = 0; i < values; ++i) {
    a.low[i] = static_cast<int32_t>(i);
    a.high[i] = static_cast<int32_t>(65535 - i);
  }
  a.colour = new float[3]{0.25f, 0.5f, 0.75f};
  return a;
}

template <class K>
void AddLinearPair(KeyList<K>& list, SharedArrays& a, uint32_t maskId) {
  using V = decltype(K::value);
  if constexpr (std::is_arithmetic_v<V>) {
    list.push_back(new K{0, static_cast<V>(1), LINE_STYLE_LINEAR});
    list.push_back(new K{kPairSpan, static_cast<V>(5), 0});
  } else if constexpr (std::is_same_v<V, int32_t*>) {
    list.push_back(new K{0, a.low, LINE_STYLE_LINEAR});
    list.push_back(new K{kPairSpan, a.high, 0});
    a.arraysUsed = true;
  } else if constexpr (std::is_same_v<V, float*>) {
    list.push_back(new K{0, a.colour, 0});
    a.colourUsed = true;
  } else {  // colour splash payload: carries its mask id
    K* k = new K{};
    k->value.nMaskId = maskId;
    list.push_back(k);
  }
}

// A map of `masks` entries (mask ids first .. first + masks - 1, type 1) with
// every list filled.
template <class Entry>
KEL::MaskEffectMap<Entry>* NewFullMap(uint32_t masks, uint32_t first = 1) {
  auto* map = new KEL::MaskEffectMap<Entry>;
  if (masks == 0) return map;
  SharedArrays a = NewSharedArrays(ArrayValuesOf<Entry>());
  for (uint32_t m = first; m < first + masks; ++m) {
    auto* e = new Entry{};
    e->nHeader = m;
    e->nMaskId = m;
    e->nMaskType = 1;
    e->ForEachList([&](auto& list) { AddLinearPair(list, a, m); });
    (*map)[m] = e;
  }
  a.DropUnused();
  return map;
}

}  // namespace rgn_test
