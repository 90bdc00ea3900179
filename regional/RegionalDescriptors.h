// Descriptor tables of the regional handlers' per-mask evaluation: for each
// class, what one entry writes into one block of its mask area, with offsets
// relative to the entry and to the block. One body (Regional::FillBlock) reads
// the table; the tint and colour-replacement classes add arithmetic of their
// own around it. Beside them, the dump rows of each map class's entries.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>
#include <utility>

#include "handlers/ColorEffectHandlers.h"
#include "handlers/HandlerDescriptors.h"
#include "kel/KelEffectTask.h"
#include "regional/RegionalEffectData.h"

namespace KEL {

// A levels pivot pair: two array lists (first, second) into two five-value
// fields of the block.
struct RegionalPivotPair {
  uint16_t firstList;
  uint16_t secondList;
  uint32_t firstField;
  uint32_t secondField;
};

// A curve list into one curve record (ToneCurveRecord) of the block.
struct RegionalCurveBinding {
  uint16_t listOffset;
  uint32_t recordOffset;
};

// A colour-replacement f32 list into an f32 field: the value rounded to f32,
// then divided by `divisor` in single precision; an empty list writes 0.0f.
struct RegionalScaledBinding {
  uint16_t listOffset;
  uint32_t blockOffset;
  float divisor;
};

// One class's evaluation, in order: the presets, the bound lists, the levels
// (when the count list is not empty), the curves. TaskPreset::taskOffset and
// TaskFieldBinding::taskOffset are block-relative here.
struct RegionalHandlerDesc {
  uint32_t functionId;
  std::span<const TaskPreset> presets;
  std::span<const TaskFieldBinding> fields;
  uint16_t pivotCountList;  // levels only
  std::span<const RegionalPivotPair> pivotPairs;
  std::span<const RegionalCurveBinding> curves;
  std::span<const RegionalScaledBinding> scaled;  // colour replacement
};

// One map class's entry printout: the mask block (unless maskBlock is
// false), then the rows (handlers/HandlerDescriptors.h), read from the entry
// as the global dumps read a record.
struct RegionalDumpDesc {
  uint32_t functionId;
  bool maskBlock;
  std::span<const DumpRow> rows;
};

namespace RegionalDesc {

namespace L = EffectTaskLayout;

inline constexpr int32_t kHDRStartRadius = 5;  // glow and edge radius before the lists
inline constexpr double kTintStartAmount = 0.0;
inline constexpr double kBlurStartLevel = 0.0;
inline constexpr uint16_t kTintStartRed = 255;
inline constexpr int32_t kCRMaxComponent = 255;  // colour replacement's fixed words
inline constexpr int32_t kCRColorGroup = 0;
inline constexpr uint8_t kCRColorGroupByte = 1;

#define KEL_RGN_LIST(T, m) static_cast<uint16_t>(offsetof(T, m))
#define KEL_RGN_FIELD(T, m, field, type) \
  TaskFieldBinding { KEL_RGN_LIST(T, m), FormOf<std::remove_cvref_t<decltype(std::declval<T&>().m)>>(), field, FieldType::type }

inline constexpr TaskFieldBinding kToneFields[] = {
    KEL_RGN_FIELD(MaskToneEffect, vExposure, L::kToneMaskBlockExposure, F64),
    KEL_RGN_FIELD(MaskToneEffect, vBrightness, L::kToneMaskBlockBrightness, I32),
    KEL_RGN_FIELD(MaskToneEffect, vContrast, L::kToneMaskBlockContrast, I32)};

inline constexpr TaskFieldBinding kSaturationFields[] = {
    KEL_RGN_FIELD(MaskSaturationEffect, vSaturation, L::kSaturationBlockSaturation, I32)};

inline constexpr TaskFieldBinding kClarityFields[] = {
    KEL_RGN_FIELD(MaskClarityEffect, vClarity, L::kClarityBlockClarity, I32)};

// Vibrancy first, then the eight hues, saturations and luminances.
constexpr std::array<TaskFieldBinding, 25> HSLFields() {
  std::array<TaskFieldBinding, 25> rows{};
  rows[0] = KEL_RGN_FIELD(MaskHSLEffect, vVibrancy, L::kHSLBlockVibrancy, I32);
  constexpr KeyForm kForm = FormOf<RgnI32List>();
  for (uint32_t k = 0; k < 8; ++k) {
    const auto list = [k](std::size_t first) { return static_cast<uint16_t>(first + k * sizeof(RgnI32List)); };
    const uint32_t word = k * static_cast<uint32_t>(sizeof(int32_t));
    rows[1 + k] = {list(offsetof(MaskHSLEffect, vHue)), kForm, L::kHSLBlockHue + word, FieldType::I32};
    rows[9 + k] = {list(offsetof(MaskHSLEffect, vSaturation)), kForm, L::kHSLBlockSaturation + word, FieldType::I32};
    rows[17 + k] = {list(offsetof(MaskHSLEffect, vLuminance)), kForm, L::kHSLBlockLuminance + word, FieldType::I32};
  }
  return rows;
}
inline constexpr std::array<TaskFieldBinding, 25> kHSLFields = HSLFields();

inline constexpr TaskPreset kBlurPresets[] = {{L::kBlurBlockLevel, FieldType::F64, kBlurStartLevel}};
inline constexpr TaskFieldBinding kBlurFields[] = {KEL_RGN_FIELD(MaskBlurEffect, vLevel, L::kBlurBlockLevel, F64)};

inline constexpr TaskPreset kHDRPresets[] = {{L::kHDRGlowRadius, FieldType::I32, kHDRStartRadius},
                                             {L::kHDREdgeRadius, FieldType::I32, kHDRStartRadius}};
inline constexpr TaskFieldBinding kHDRFields[] = {
    KEL_RGN_FIELD(MaskHDREffect, vGlowStrength, L::kHDRGlowStrength, I32),
    KEL_RGN_FIELD(MaskHDREffect, vGlowRadius, L::kHDRGlowRadius, I32),
    KEL_RGN_FIELD(MaskHDREffect, vGlowBalance, L::kHDRGlowBalance, I32),
    KEL_RGN_FIELD(MaskHDREffect, vEdgeStrength, L::kHDREdgeStrength, F32),
    KEL_RGN_FIELD(MaskHDREffect, vEdgeRadius, L::kHDREdgeRadius, I32),
    KEL_RGN_FIELD(MaskHDREffect, vEdgeBalance, L::kHDREdgeBalance, I32)};

// Tint: the amount is uniform; red and the hue are the class's own code.
inline constexpr TaskPreset kTintPresets[] = {{L::kTintBlockAmount, FieldType::F64, kTintStartAmount}};
inline constexpr TaskFieldBinding kTintFields[] = {KEL_RGN_FIELD(MaskTintEffect, vAmount, L::kTintBlockAmount, F64)};

#define KEL_RGN_PAIR(T, m, field)                                                        \
  RegionalPivotPair {                                                                    \
    KEL_RGN_LIST(T, m[0]), KEL_RGN_LIST(T, m[1]), field, field + L::kLevelPivotsSecond \
  }
inline constexpr RegionalPivotPair kLevelChannelPairs[] = {
    KEL_RGN_PAIR(MaskLevelChannelEffect, RPivots, L::kLevelRPivots),
    KEL_RGN_PAIR(MaskLevelChannelEffect, GPivots, L::kLevelGPivots),
    KEL_RGN_PAIR(MaskLevelChannelEffect, BPivots, L::kLevelBPivots)};
inline constexpr RegionalPivotPair kLevelRGBPairs[] = {KEL_RGN_PAIR(MaskLevelRGBEffect, RGBPivots, L::kLevelRGBPivots)};

inline constexpr RegionalCurveBinding kToneCurveCurves[] = {
    {KEL_RGN_LIST(MaskToneCurveEffect, vCurve), L::kToneCurveBlockCurve}};
inline constexpr RegionalCurveBinding kToneCurveChannelCurves[] = {
    {KEL_RGN_LIST(MaskToneCurveChannelEffect, vChannelCurve[0]), L::kToneCurveChannelBlockCurve0},
    {KEL_RGN_LIST(MaskToneCurveChannelEffect, vChannelCurve[1]), L::kToneCurveChannelBlockCurve1},
    {KEL_RGN_LIST(MaskToneCurveChannelEffect, vChannelCurve[2]), L::kToneCurveChannelBlockCurve2}};

inline constexpr uint32_t kCRBlockValue = static_cast<uint32_t>(sizeof(float));
inline constexpr RegionalScaledBinding kCRScaled[] = {
    {KEL_RGN_LIST(MaskCREffect, vReplaceParam1), L::kCRBlockValues + 0 * kCRBlockValue, kReplaceDivisors[0]},
    {KEL_RGN_LIST(MaskCREffect, vReplaceParam2), L::kCRBlockValues + 1 * kCRBlockValue, kReplaceDivisors[1]},
    {KEL_RGN_LIST(MaskCREffect, vReplaceParam3), L::kCRBlockValues + 2 * kCRBlockValue, kReplaceDivisors[2]},
    {KEL_RGN_LIST(MaskCREffect, vReplaceParam4), L::kCRBlockValues + 3 * kCRBlockValue, kReplaceDivisors[3]}};

// ---- dumps: one row table per map class ----

#define KEL_RGN_ROW(kind, name, T, m) \
  DumpRow { DumpRowKind::kind, name, KEL_RGN_LIST(T, m), FormOf<std::remove_cvref_t<decltype(std::declval<T&>().m)>>(), nullptr }
#define KEL_RGN_BANDS(name, T, m, format)                                                                    \
  DumpRow {                                                                                                  \
    DumpRowKind::Bands, name, KEL_RGN_LIST(T, m[0]), FormOf<std::remove_cvref_t<decltype(std::declval<T&>().m[0])>>(), \
        format                                                                                               \
  }

inline constexpr DumpRow kWBDump[] = {KEL_RGN_ROW(Keys, "vTemperature", MaskWBEffect, vTemperature),
                                      KEL_RGN_ROW(KeysBareLineStyle, "vTint", MaskWBEffect, vTint)};
inline constexpr DumpRow kToneDump[] = {KEL_RGN_ROW(Keys, "vExposure", MaskToneEffect, vExposure),
                                        KEL_RGN_ROW(Keys, "vBrightness", MaskToneEffect, vBrightness),
                                        KEL_RGN_ROW(Keys, "vContrast", MaskToneEffect, vContrast)};
inline constexpr DumpRow kSaturationDump[] = {KEL_RGN_ROW(Keys, "vSaturation", MaskSaturationEffect, vSaturation)};
inline constexpr DumpRow kClarityDump[] = {KEL_RGN_ROW(Keys, "vClarity", MaskClarityEffect, vClarity)};
inline constexpr DumpRow kHSLDump[] = {KEL_RGN_ROW(Keys, "vVibrancy", MaskHSLEffect, vVibrancy),
                                       KEL_RGN_BANDS("vHue", MaskHSLEffect, vHue, "@hue idx=%d"),
                                       KEL_RGN_BANDS("vSaturation", MaskHSLEffect, vSaturation, "@saturation idx=%d"),
                                       KEL_RGN_BANDS("vLuminance", MaskHSLEffect, vLuminance, "@luminance idx=%d")};
inline constexpr DumpRow kCRDump[] = {KEL_RGN_ROW(PayloadKeys, "vColorreplacement", MaskCREffect, vColorreplacement)};
inline constexpr DumpRow kCSDump[] = {KEL_RGN_ROW(SplashKeys, "vColorsplash", MaskCSEffect, vColorsplash)};
// The amount's f64 keys print as every f64 key line does.
inline constexpr DumpRow kTintDump[] = {KEL_RGN_ROW(Keys, "vHue", MaskTintEffect, vHue),
                                        KEL_RGN_ROW(Keys, "vAmount", MaskTintEffect, vAmount)};
// The blur's one list prints under the heading "###vHue###".
inline constexpr DumpRow kBlurDump[] = {KEL_RGN_ROW(Keys, "vHue", MaskBlurEffect, vLevel)};
inline constexpr DumpRow kLevelChannelDump[] = {KEL_RGN_ROW(PivotPairs, "RPivots", MaskLevelChannelEffect, RPivots[0]),
                                                KEL_RGN_ROW(PivotPairs, "GPivots", MaskLevelChannelEffect, GPivots[0]),
                                                KEL_RGN_ROW(PivotPairs, "BPivots", MaskLevelChannelEffect, BPivots[0])};
inline constexpr DumpRow kLevelRGBDump[] = {KEL_RGN_ROW(PivotPairs, "RGBPivots", MaskLevelRGBEffect, RGBPivots[0])};
// The edge strength's f64 keys print as every f64 key line does.
inline constexpr DumpRow kHDRDump[] = {KEL_RGN_ROW(Keys, "vGlowStrength", MaskHDREffect, vGlowStrength),
                                       KEL_RGN_ROW(Keys, "vGlowRadius", MaskHDREffect, vGlowRadius),
                                       KEL_RGN_ROW(Keys, "vGlowBalance", MaskHDREffect, vGlowBalance),
                                       KEL_RGN_ROW(Keys, "vEdgeStrength", MaskHDREffect, vEdgeStrength),
                                       KEL_RGN_ROW(Keys, "vEdgeRadius", MaskHDREffect, vEdgeRadius),
                                       KEL_RGN_ROW(Keys, "vEdgeBalance", MaskHDREffect, vEdgeBalance)};

#undef KEL_RGN_BANDS
#undef KEL_RGN_ROW
#undef KEL_RGN_PAIR
#undef KEL_RGN_FIELD
#undef KEL_RGN_LIST

// The fourteen map classes' entry printouts.
inline constexpr RegionalDumpDesc kDumps[] = {
    {FUNCTION_SET_WB_MASK, true, kWBDump},
    {FUNCTION_SET_TONE_MASK, true, kToneDump},
    {FUNCTION_SET_SATURATION_MASK, true, kSaturationDump},
    {FUNCTION_SET_CLARITY_MASK, true, kClarityDump},
    {FUNCTION_SET_HSLCOLOR_MASK, true, kHSLDump},
    {FUNCTION_SET_COLORREPLACEMENT_MASK, true, kCRDump},
    {FUNCTION_SET_COLORSPLASH_MASK, true, kCSDump},
    {FUNCTION_SET_TINT_MASK, true, kTintDump},
    {FUNCTION_SET_RGN_BLUR_MASK, true, kBlurDump},
    {FUNCTION_SET_LEVEL_MASK, true, kLevelChannelDump},
    {FUNCTION_SET_LEVEL_RGB_MASK, true, kLevelRGBDump},
    {FUNCTION_SET_HDR_MASK, true, kHDRDump},
    // The tone curves print only the "###m_meffect###" line of each entry.
    {FUNCTION_SET_TONECURVE_MASK, false, {}},
    {FUNCTION_SET_TONECURVE_CHANNEL_MASK, false, {}},
};

constexpr bool DumpRowsFitTheirLists() {
  for (const RegionalDumpDesc& d : kDumps)
    for (const DumpRow& row : d.rows)
      if (!DumpRowFitsItsForm(row)) return false;
  return true;
}
static_assert(DumpRowsFitTheirLists(), "a regional dump row cannot print its list");

// The twelve classes evaluated through a descriptor.
inline constexpr RegionalHandlerDesc kDescs[] = {
    {FUNCTION_SET_TONE_MASK, {}, kToneFields, 0, {}, {}, {}},
    {FUNCTION_SET_SATURATION_MASK, {}, kSaturationFields, 0, {}, {}, {}},
    {FUNCTION_SET_CLARITY_MASK, {}, kClarityFields, 0, {}, {}, {}},
    {FUNCTION_SET_HSLCOLOR_MASK, {}, kHSLFields, 0, {}, {}, {}},
    {FUNCTION_SET_RGN_BLUR_MASK, kBlurPresets, kBlurFields, 0, {}, {}, {}},
    {FUNCTION_SET_HDR_MASK, kHDRPresets, kHDRFields, 0, {}, {}, {}},
    {FUNCTION_SET_TINT_MASK, kTintPresets, kTintFields, 0, {}, {}, {}},
    {FUNCTION_SET_COLORREPLACEMENT_MASK, {}, {}, 0, {}, {}, kCRScaled},
    {FUNCTION_SET_LEVEL_MASK, {}, {}, static_cast<uint16_t>(offsetof(MaskLevelChannelEffect, vPivotCount)),
     kLevelChannelPairs, {}, {}},
    {FUNCTION_SET_LEVEL_RGB_MASK, {}, {}, static_cast<uint16_t>(offsetof(MaskLevelRGBEffect, vPivotCount)),
     kLevelRGBPairs, {}, {}},
    {FUNCTION_SET_TONECURVE_MASK, {}, {}, 0, {}, kToneCurveCurves, {}},
    {FUNCTION_SET_TONECURVE_CHANNEL_MASK, {}, {}, 0, {}, kToneCurveChannelCurves, {}},
};

constexpr uint32_t FieldBytes(FieldType type) {
  switch (type) {
    case FieldType::U8: return sizeof(uint8_t);
    case FieldType::U16: return sizeof(uint16_t);
    case FieldType::F64: return sizeof(double);
    default: return sizeof(int32_t);
  }
}

// Every field a descriptor writes lies inside one block of its area, and
// never on the mask type and id a block carries itself.
constexpr bool InsideBlock(const MaskAreaDesc& area, uint32_t offset, uint32_t bytes) {
  const auto overlaps = [&](uint32_t at) { return at != L::kNone && offset < at + 4 && at < offset + bytes; };
  return offset + bytes <= area.stride && !overlaps(area.blockType) && !overlaps(area.blockId);
}
inline constexpr uint32_t kPivotBytes = L::kPivotValues * static_cast<uint32_t>(sizeof(int32_t));
constexpr bool DescriptorsFitTheirBlocks() {
  for (const RegionalHandlerDesc& d : kDescs) {
    bool found = false;
    MaskAreaDesc areaDesc{};
    for (const MaskAreaDesc& a : L::kMaskAreas) {
      if (a.functionId == d.functionId) {
        areaDesc = a;
        found = true;
      }
    }
    if (!found) return false;
    const MaskAreaDesc* area = &areaDesc;
    for (const TaskPreset& p : d.presets)
      if (!InsideBlock(*area, p.taskOffset, FieldBytes(p.type))) return false;
    for (const TaskFieldBinding& b : d.fields)
      if (!InsideBlock(*area, b.taskOffset, FieldBytes(b.type))) return false;
    for (const RegionalPivotPair& p : d.pivotPairs)
      if (!InsideBlock(*area, p.firstField, kPivotBytes) || !InsideBlock(*area, p.secondField, kPivotBytes)) return false;
    for (const RegionalCurveBinding& c : d.curves)
      if (!InsideBlock(*area, c.recordOffset, ToneCurveLayout::kSize)) return false;
    for (const RegionalScaledBinding& s : d.scaled)
      if (!InsideBlock(*area, s.blockOffset, sizeof(float))) return false;
  }
  return true;
}
static_assert(DescriptorsFitTheirBlocks(), "a regional descriptor writes outside its block");

}  // namespace RegionalDesc

// The index of a map class's printout in RegionalDesc::kDumps (the table's
// size for ids without one).
constexpr std::size_t RegionalDumpDescIndex(uint32_t functionId) {
  std::size_t i = 0;
  while (i < std::size(RegionalDesc::kDumps) && RegionalDesc::kDumps[i].functionId != functionId) ++i;
  return i;
}

// The index of a regional function id's descriptor in RegionalDesc::kDescs
// (the table's size for ids without one).
constexpr std::size_t RegionalHandlerDescIndex(uint32_t functionId) {
  std::size_t i = 0;
  while (i < std::size(RegionalDesc::kDescs) && RegionalDesc::kDescs[i].functionId != functionId) ++i;
  return i;
}

}  // namespace KEL
