// Host-built data of the regional (per-mask) adjustments: the per-mask entries
// of the fourteen map-based handlers and the two single records. The host
// builds a std::map from a u32 key to entry pointers, the entries and their
// keys on the heap it shares with the library and hands the map over; the
// receiving handler owns all of it from then on (keys and entries: delete;
// value arrays: delete[]; the map: delete).
//
// Every entry starts with the same head; its keyframe lists follow from byte
// 16, 24 bytes apart. Each entry lists its lists in entry order through
// ForEachList, which the release and the dumps walk.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <type_traits>

#include "kel/KelEffectData.h"
#include "kel/KelKeyframes.h"

namespace KEL {

// The head every entry starts with (kept in each entry so that entries stay
// standard-layout and their offsets can be pinned).
#define KEL_MASK_EFFECT_HEAD                                                        \
  uint32_t nHeader;   /* copied into task word 1 by every evaluation of the entry */ \
  uint32_t nMaskId;   /* the mask the entry applies to */                            \
  uint32_t nMaskType; /* copied into the task beside the id */                       \
  uint32_t nPadding0C

struct MaskEffectHead {
  KEL_MASK_EFFECT_HEAD;
};

using RgnI32List = KeyframeList<int32_t>;
using RgnF32List = KeyframeList<float>;
using RgnF64List = KeyframeList<double>;
using RgnArrayList = KeyframeList<int32_t*>;

struct MaskWBEffect {
  KEL_MASK_EFFECT_HEAD;
  RgnI32List vTemperature;  // kelvin
  RgnI32List vTint;
  template <class F>
  void ForEachList(F&& f) {
    f(vTemperature);
    f(vTint);
  }
};

struct MaskToneEffect {
  KEL_MASK_EFFECT_HEAD;
  RgnF64List vExposure;
  RgnI32List vBrightness;
  RgnI32List vContrast;
  template <class F>
  void ForEachList(F&& f) {
    f(vExposure);
    f(vBrightness);
    f(vContrast);
  }
};

struct MaskSaturationEffect {
  KEL_MASK_EFFECT_HEAD;
  RgnI32List vSaturation;
  template <class F>
  void ForEachList(F&& f) {
    f(vSaturation);
  }
};

struct MaskClarityEffect {
  KEL_MASK_EFFECT_HEAD;
  RgnI32List vClarity;
  template <class F>
  void ForEachList(F&& f) {
    f(vClarity);
  }
};

struct MaskHSLEffect {
  KEL_MASK_EFFECT_HEAD;
  RgnI32List vVibrancy;
  RgnI32List vHue[8];
  RgnI32List vSaturation[8];
  RgnI32List vLuminance[8];
  template <class F>
  void ForEachList(F&& f) {
    f(vVibrancy);
    for (auto& l : vHue) f(l);
    for (auto& l : vSaturation) f(l);
    for (auto& l : vLuminance) f(l);
  }
};

struct MaskCREffect {
  KEL_MASK_EFFECT_HEAD;
  KeyList<ColorReplacementKey> vColorreplacement;  // keys own an f32[3] colour
  RgnF32List vReplaceParam1;
  RgnF32List vReplaceParam2;
  RgnF32List vReplaceParam3;
  RgnF32List vReplaceParam4;
  template <class F>
  void ForEachList(F&& f) {
    f(vColorreplacement);
    f(vReplaceParam1);
    f(vReplaceParam2);
    f(vReplaceParam3);
    f(vReplaceParam4);
  }
};

struct MaskCSEffect {
  KEL_MASK_EFFECT_HEAD;
  KeyList<ColorSplashKey> vColorsplash;  // 56-byte payloads, mask id at payload byte 32
  template <class F>
  void ForEachList(F&& f) {
    f(vColorsplash);
  }
};

struct MaskTintEffect {
  KEL_MASK_EFFECT_HEAD;
  RgnI32List vHue;  // degrees
  RgnF64List vAmount;
  template <class F>
  void ForEachList(F&& f) {
    f(vHue);
    f(vAmount);
  }
};

struct MaskBlurEffect {
  KEL_MASK_EFFECT_HEAD;
  RgnI32List vLevel;
  template <class F>
  void ForEachList(F&& f) {
    f(vLevel);
  }
};

struct MaskLevelChannelEffect {
  KEL_MASK_EFFECT_HEAD;
  RgnI32List vPivotCount;
  RgnArrayList RPivots[2];  // keys own i32[5] arrays
  RgnArrayList GPivots[2];
  RgnArrayList BPivots[2];
  template <class F>
  void ForEachList(F&& f) {
    f(vPivotCount);
    for (auto& l : RPivots) f(l);
    for (auto& l : GPivots) f(l);
    for (auto& l : BPivots) f(l);
  }
};

struct MaskLevelRGBEffect {
  KEL_MASK_EFFECT_HEAD;
  RgnI32List vPivotCount;
  RgnArrayList RGBPivots[2];
  template <class F>
  void ForEachList(F&& f) {
    f(vPivotCount);
    for (auto& l : RGBPivots) f(l);
  }
};

struct MaskToneCurveEffect {
  KEL_MASK_EFFECT_HEAD;
  RgnArrayList vCurve;  // keys own 65,536-entry curves
  template <class F>
  void ForEachList(F&& f) {
    f(vCurve);
  }
};

struct MaskToneCurveChannelEffect {
  KEL_MASK_EFFECT_HEAD;
  RgnArrayList vChannelCurve[3];
  template <class F>
  void ForEachList(F&& f) {
    for (auto& l : vChannelCurve) f(l);
  }
};

struct MaskHDREffect {
  KEL_MASK_EFFECT_HEAD;
  RgnI32List vGlowStrength;
  RgnI32List vGlowRadius;
  RgnI32List vGlowBalance;
  RgnF64List vEdgeStrength;
  RgnI32List vEdgeRadius;
  RgnI32List vEdgeBalance;
  template <class F>
  void ForEachList(F&& f) {
    f(vGlowStrength);
    f(vGlowRadius);
    f(vGlowBalance);
    f(vEdgeStrength);
    f(vEdgeRadius);
    f(vEdgeBalance);
  }
};

// The show-mask record (note: type before id, the reverse of the entries).
struct MaskColor {
  uint32_t nR;
  uint32_t nG;
  uint32_t nB;
};
struct ShowMaskColor {
  uint32_t nHeader;
  uint32_t nMaskType;
  uint32_t nMaskId;
  MaskColor cMaskColor;
  uint32_t nWord18;  // passed on unchanged
  uint32_t nWord1C;
};

// The fill-colour record.
struct FillColor {
  int32_t nR;
  int32_t nG;
  int32_t nB;
};
struct MaskGBSMEffect {
  uint32_t nHeader;
  uint32_t nMaskId;
  uint32_t nMaskType;
  FillColor cFillColor;
  int32_t eColorDepth;
  int32_t eColorSpace;
};

// The maps the host hands over.
template <class Entry>
using MaskEffectMap = std::map<uint32_t, Entry*>;

// ---- layout pins -------------------------------------------------------------------

static_assert(sizeof(MaskEffectHead) == 16);
static_assert(offsetof(MaskEffectHead, nMaskId) == 4 && offsetof(MaskEffectHead, nMaskType) == 8);
template <class Entry>
constexpr bool HasMaskEffectHead() {
  return std::is_standard_layout_v<Entry> && offsetof(Entry, nHeader) == 0 && offsetof(Entry, nMaskId) == 4 &&
         offsetof(Entry, nMaskType) == 8 && offsetof(Entry, nPadding0C) == 12;
}
static_assert(HasMaskEffectHead<MaskWBEffect>() && HasMaskEffectHead<MaskToneEffect>() &&
              HasMaskEffectHead<MaskSaturationEffect>() && HasMaskEffectHead<MaskClarityEffect>() &&
              HasMaskEffectHead<MaskHSLEffect>() && HasMaskEffectHead<MaskCREffect>() &&
              HasMaskEffectHead<MaskCSEffect>() && HasMaskEffectHead<MaskTintEffect>() &&
              HasMaskEffectHead<MaskBlurEffect>() && HasMaskEffectHead<MaskLevelChannelEffect>() &&
              HasMaskEffectHead<MaskLevelRGBEffect>() && HasMaskEffectHead<MaskToneCurveEffect>() &&
              HasMaskEffectHead<MaskToneCurveChannelEffect>() && HasMaskEffectHead<MaskHDREffect>());
static_assert(offsetof(MaskWBEffect, vTemperature) == 16 && offsetof(MaskWBEffect, vTint) == 40);
static_assert(offsetof(MaskToneEffect, vExposure) == 16 && offsetof(MaskToneEffect, vBrightness) == 40 &&
              offsetof(MaskToneEffect, vContrast) == 64);
static_assert(offsetof(MaskSaturationEffect, vSaturation) == 16);
static_assert(offsetof(MaskClarityEffect, vClarity) == 16);
static_assert(offsetof(MaskHSLEffect, vVibrancy) == 16 && offsetof(MaskHSLEffect, vHue) == 40 &&
              offsetof(MaskHSLEffect, vSaturation) == 232 && offsetof(MaskHSLEffect, vLuminance) == 424);
static_assert(offsetof(MaskCREffect, vColorreplacement) == 16 && offsetof(MaskCREffect, vReplaceParam1) == 40 &&
              offsetof(MaskCREffect, vReplaceParam2) == 64 && offsetof(MaskCREffect, vReplaceParam3) == 88 &&
              offsetof(MaskCREffect, vReplaceParam4) == 112);
static_assert(offsetof(MaskCSEffect, vColorsplash) == 16);
static_assert(offsetof(MaskTintEffect, vHue) == 16 && offsetof(MaskTintEffect, vAmount) == 40);
static_assert(offsetof(MaskBlurEffect, vLevel) == 16);
static_assert(offsetof(MaskLevelChannelEffect, vPivotCount) == 16 && offsetof(MaskLevelChannelEffect, RPivots) == 40 &&
              offsetof(MaskLevelChannelEffect, GPivots) == 88 && offsetof(MaskLevelChannelEffect, BPivots) == 136);
static_assert(offsetof(MaskLevelRGBEffect, vPivotCount) == 16 && offsetof(MaskLevelRGBEffect, RGBPivots) == 40);
static_assert(offsetof(MaskToneCurveEffect, vCurve) == 16);
static_assert(offsetof(MaskToneCurveChannelEffect, vChannelCurve) == 16 && sizeof(RgnArrayList) == 24);
static_assert(offsetof(MaskHDREffect, vGlowStrength) == 16 && offsetof(MaskHDREffect, vGlowRadius) == 40 &&
              offsetof(MaskHDREffect, vGlowBalance) == 64 && offsetof(MaskHDREffect, vEdgeStrength) == 88 &&
              offsetof(MaskHDREffect, vEdgeRadius) == 112 && offsetof(MaskHDREffect, vEdgeBalance) == 136);
static_assert(sizeof(ShowMaskColor) == 32 && offsetof(ShowMaskColor, nMaskType) == 4 &&
              offsetof(ShowMaskColor, nMaskId) == 8 && offsetof(ShowMaskColor, cMaskColor) == 12 &&
              offsetof(ShowMaskColor, nWord18) == 24 && offsetof(ShowMaskColor, nWord1C) == 28);
static_assert(sizeof(MaskGBSMEffect) == 32 && offsetof(MaskGBSMEffect, nMaskId) == 4 &&
              offsetof(MaskGBSMEffect, nMaskType) == 8 && offsetof(MaskGBSMEffect, cFillColor) == 12 &&
              offsetof(MaskGBSMEffect, eColorDepth) == 24 && offsetof(MaskGBSMEffect, eColorSpace) == 28);

}  // namespace KEL
