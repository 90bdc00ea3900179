// Effect data records: one host-built record per global function id, handed to
// the agent by pointer. The receiving handler owns the record from then on and
// frees its keys (delete), the keys' value arrays (delete[]) and the record
// itself (delete). Destroying a record releases its lists' storage and its
// strings, never the keys the lists point to.
//
// Layout: u32 header word at 0x00, handler fields from 0x04 where a handler has
// them, keyframe lists (24 bytes each) at the offsets pinned below.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "kel/KelBase.h"
#include "kel/KelEffectTask.h"
#include "kel/KelEngineParams.h"
#include "kel/KelHostString.h"
#include "kel/KelKeyframes.h"

// ---- payload key forms ----------------------------------------------------------

// Colour splash key: the 56-byte payload of the task's splash region.
using ColorSplashKey = KeyValue<ColorSplashPayload>;  // 72 bytes, lineStyle at 0x40 (not used)

// Colour replacement key: a new[]-allocated array of three f32 (the colour),
// owned by the key.
using ColorReplacementKey = KeyValue<float*>;  // 24 bytes

// Colour match key: time, then the 40-byte settings record.
using ColorMatchKey = PayloadKey<ColorMatchSettings>;  // 48 bytes, no lineStyle

// Bokeh point key: time, x, y (no lineStyle).
struct PointValue {
  // Sits at 0x08 in a PointKey, which puts x at 0x08 and y at 0x0C. Widening either field to
  // double would break the 16-byte size check on the key.
  float x;
  float y;
};
using PointKey = PayloadKey<PointValue>;  // 16 bytes

// The 56-byte payload starts after the 8-byte time slot and ends at 8 + 56 = 64, or 0x40, where
// lineStyle begins.
static_assert(sizeof(ColorSplashKey) == 72 && offsetof(ColorSplashKey, value) == 0x08 &&
              offsetof(ColorSplashKey, lineStyle) == 0x40);
// The value is a pointer, so these numbers hold for 8-byte pointers. A 32-bit build would place
// lineStyle earlier and stop here.
static_assert(sizeof(ColorReplacementKey) == 24 && offsetof(ColorReplacementKey, value) == 0x08 &&
              offsetof(ColorReplacementKey, lineStyle) == 0x10);
// 8 bytes of time slot plus 40 of settings fill the 48 bytes exactly, which leaves no room for a
// lineStyle. Code that handles KeyValue keys can't be pointed at this form.
static_assert(sizeof(ColorMatchKey) == 48 && offsetof(ColorMatchKey, payload) == 0x08);
static_assert(sizeof(PointKey) == 16 && offsetof(PointKey, payload) == 0x08);

// ---- records ------------------------------------------------------------------

using I32List = KeyframeList<int32_t>;
using F32List = KeyframeList<float>;
using F64List = KeyframeList<double>;
using ArrayList = KeyframeList<int32_t*>;

// nReserved04 fills 0x04 to 0x07 so that the first list starts at 0x08. With 24 bytes a list,
// vTint follows at 0x20 and the record ends at 0x38.
struct WBEffectData {
  uint32_t nHeader;
  uint32_t nReserved04;
  I32List vTemperature;  // kelvin
  I32List vTint;
};

// One I32List after eight bytes of header gives the same layout as the saturation, blur, grain,
// dehaze and enhance records. A pointer cast to the wrong one of these would still read plausible
// data, so the function id has to select the right type.
struct ClarityEffectData {
  uint32_t nHeader;
  uint32_t nReserved04;
  I32List vClarity;
};

struct SaturationEffectData {
  uint32_t nHeader;
  uint32_t nReserved04;
  I32List vSaturatoin;
};

// Exposure keys hold doubles while the other six lists hold 32-bit integers. A list takes 24 bytes
// whatever its key type, so the offset checks can't notice a changed element type. Reader and
// builder must agree on it, or the key values are misread.
struct ToneEffectData {
  uint32_t nHeader;
  uint32_t nReserved04;
  F64List vExposure;
  I32List vBlacks;
  I32List vRecovery;
  I32List vFillLight;
  I32List vBrightness;
  I32List vContrast;
  I32List vWhites;
};

// One list plus three arrays of eight makes 25 lists, and 8 + 25 * 24 = 608 bytes. Within an
// array, element i lies 24 * i past the start: vHue[7] is at 0x20 + 168 = 0xC8, and vSaturation
// follows at 0xE0.
struct HSLColorEffectData {
  uint32_t nHeader;
  uint32_t nReserved04;
  I32List vVibrancy;
  I32List vHue[8];
  I32List vSaturation[8];
  I32List vLuminance[8];
};

struct BlackWhiteEffectData {
  uint32_t nHeader;
  // The switch is a single byte. Read it as a uint8_t, since a 32-bit read at 0x04 would take in
  // the three reserved bytes as well.
  uint8_t bEnableBW;
  uint8_t reserved05[3];
  I32List vaLum[8];
};

struct ColorReplacementEffectData {
  uint32_t nHeader;
  uint32_t nReserved04;
  // Each key here points to a separate array of three floats, so freeing takes an extra step:
  // delete[] the array while the key is still there to reach it, then delete the key. The four
  // parameter lists below store their floats inside the keys and need just the key deleted.
  KeyList<ColorReplacementKey> vColorreplacement;
  F32List vReplaceParam1;
  F32List vReplaceParam2;
  F32List vReplaceParam3;
  F32List vReplaceParam4;
};

struct ColorSplashEffectData {
  uint32_t nHeader;
  uint32_t nReserved04;
  // The list holds pointers to keys, so the 72-byte key size doesn't affect the record: 8 + 24 =
  // 32 bytes.
  KeyList<ColorSplashKey> vColorsplash;
};

struct ColorShiftEffectData {
  uint32_t nHeader;
  uint32_t nReserved04;
  F32List vHueShift;
};

// The two lists differ in element type, integer hue and double amount, so one typed helper can't
// walk both without being a template.
struct PETintEffectData {
  uint32_t nHeader;
  uint32_t nReserved04;
  I32List vHue;
  F64List vAmount;
};

struct PEBlurEffectData {
  uint32_t nHeader;
  uint32_t nReserved04;
  I32List vLevel;
};

struct GrainEffectData {
  uint32_t nHeader;
  uint32_t nReserved04;
  I32List vAmount;
};

struct VignetteCropEffectData {
  uint32_t nHeader;
  uint32_t nReserved04;
  I32List vAmount;
  I32List vMidPoint;
  I32List vRoundness;
  I32List vFeather;
};

// The offset checks cover the first and last list. The order of the two between them, at 0x20 and
// 0x38, rests on this declaration alone, so keep it when editing.
struct NoiseReductionEffectData {
  uint32_t nHeader;
  uint32_t nReserved04;
  I32List vLuminanaceAmount;
  I32List vLuminanaceDetail;
  I32List vColorAmount;
  I32List vColorDetail;
};

// Edge strength is the one double list, in fourth place at 8 + 3 * 24 = 80, or 0x50. The glow
// lists before it and the edge lists after it hold 32-bit integers.
struct HDREffectData {
  uint32_t nHeader;
  uint32_t nReserved04;
  I32List vGlowStrength;
  I32List vGlowRadius;
  I32List vGlowBalance;
  F64List vEdgeStrength;
  I32List vEdgeRadius;
  I32List vEdgeBalance;
};

struct ToneCurveEffectData {
  uint32_t nHeader;
  uint32_t nReserved04;
  // A table of 65,536 int32_t entries takes 262,144 bytes, allocated apart from its key. Freeing a
  // key without its table therefore leaks 256 KiB.
  ArrayList vCurve;  // keys hold 65,536-entry tables
};

struct ToneCurveChannelEffectData {
  uint32_t nHeader;
  uint32_t nReserved04;
  // The three lists start at 0x08, 0x20 and 0x38. Their keys hold int32_t pointers, so the values
  // need delete[] just as in ToneCurveEffectData.
  ArrayList vChannelCurve[3];
};

struct LevelRGBEffectData {
  uint32_t nHeader;
  uint32_t nReserved04;
  // The pivot keys carry a bare int32_t pointer with no length, so the number of entries has to
  // travel in a list of its own.
  I32List vPivotCount;
  ArrayList RGBPivots[2];
};

// One count list serves three pairs of pivot lists. A pair takes 48 bytes, hence the starts at
// 0x20, 0x50 and 0x80 and the total of 8 + 7 * 24 = 176.
struct LevelChannelEffectData {
  uint32_t nHeader;
  uint32_t nReserved04;
  I32List vPivotCount;
  ArrayList RPivots[2];
  ArrayList GPivots[2];
  ArrayList BPivots[2];
};

struct SharpnessEffectData {
  uint32_t nHeader;
  uint32_t nReserved04;
  I32List vAmount;
  F64List vRadius;
  I32List vDetail;
  I32List vMask;
  I32List vOutput;
};

// All five lists hold doubles. Balance sits between the light pair and the dark pair, at 0x38, so
// the dark values don't directly follow the light ones.
struct SplitToneEffectData {
  uint32_t nHeader;
  uint32_t nReserved04;
  F64List vLightHue;
  F64List vLightSaturation;
  F64List vBalance;
  F64List vDarkHue;
  F64List vDarkSaturation;
};

// Three groups of hue, saturation and luminance, 72 bytes a group: highlights from 0x08, midtones
// from 0x50, shadows from 0x98. Nine lists give 8 + 9 * 24 = 224 bytes.
struct SplitToneColorWheelEffectData {
  uint32_t nHeader;
  uint32_t nReserved04;
  F64List vHighLightHue;
  F64List vHighLightSaturation;
  F64List vHighLightLuminance;
  F64List vMidToneHue;
  F64List vMidToneSaturation;
  F64List vMidToneLuminance;
  F64List vShadowsHue;
  F64List vShadowsSaturation;
  F64List vShadowsLuminance;
};

struct DehazeEffectData {
  uint32_t nHeader;
  uint32_t nReserved04;
  I32List vAmount;
};

struct PresetStrengthEffectData {
  uint32_t nHeader;
  uint32_t nReserved04;
  F32List vStrength;
};

// Only the first list uses the 48-byte settings key, which stores its settings in place. The other
// four are plain float lists, so no key in this record has a separate array to free.
struct ColorMatchEffectData {
  uint32_t nHeader;
  uint32_t nReserved04;
  KeyList<ColorMatchKey> vSettings;
  F32List vList2;
  F32List vList3;
  F32List vBrightness;
  F32List vColor;
};

struct SingleSourceLightRaysEffectData {
  uint32_t nHeader;
  uint32_t nReserved04;
  F32List vIntensity;
  F32List vLightLength;
  F32List vSoftness;
  F32List vThreshold;
  F32List vColorSat;
  F32List vColorHue;
  // The six lists above end at 8 + 6 * 24 = 152, or 0x98. Two flag bytes and six reserved bytes
  // then bring the next list to 0xA0; a new flag has to come out of reserved9A, or the later lists
  // move.
  uint8_t bFlag;           // 0x98
  uint8_t bMarkerSwitch;   // 0x99: light-source marker on
  uint8_t reserved9A[6];
  F32List vX;
  F32List vY;
  F32List vDirection;
  F32List vExpandness;
  F32List vMaskLength;
};

// Matches the single-source record up to 0x98 and then parts from it: vDirection starts here where
// the other has its flag bytes. Code shared between the two must stop after vColorHue.
struct DirectionalLightRaysEffectData {
  uint32_t nHeader;
  uint32_t nReserved04;
  F32List vIntensity;
  F32List vLightLength;
  F32List vSoftness;
  F32List vThreshold;
  F32List vColorSat;
  F32List vColorHue;
  F32List vDirection;
};

struct LensFlareEffectData {
  uint32_t nHeader;
  // Uses the word that many other records reserve, so the lists still start at 0x08. Six integer
  // lists come first, and the float positions begin at 8 + 6 * 24 = 0x98.
  int32_t nFlareSetting;  // 0x04
  I32List vList1;
  I32List vList2;
  I32List vOpacity;
  I32List vList4;
  I32List vList5;
  I32List vList6;
  F32List vLightPosX;
  F32List vLightPosY;
  F32List vCenterPosX;
  F32List vCenterPosY;
};

struct LightHitEffectData {
  uint32_t nHeader;
  uint8_t bRelativeToRoi;  // 0x04
  uint8_t reserved05[3];
  // A real std::vector of strings, not a keyframe list. It must also be 24 bytes for vList1 to
  // land at 0x20, so host and library need the same vector and HostWString layout. Its strings go
  // with the record and must not be deleted one by one.
  std::vector<HostWString> vTemplates;  // template image paths
  I32List vList1;
  I32List vList2;
  I32List vList3;
  I32List vList4;
  I32List vOpacity;
  I32List vList6;
  F32List vList7;
  F32List vList8;
  F32List vList9;
  F32List vList10;
  F32List vList11;
  // Follows the eleven keyframe lists directly: vList11 starts at 0x110 and 0x110 + 0x18 = 0x128,
  // already a multiple of 8, so no padding is needed.
  uint64_t nWord128;
  uint32_t nField130;
  uint32_t nRotateFlip;  // 0x134
};

struct SparkleEffectData {
  uint32_t nHeader;
  // Room for 259 UTF-16 units and the terminator. The array takes 520 bytes and ends at 0x20C, so
  // changing its length moves the id and everything after it.
  WCHAR szImagePath[260];  // 0x004, NUL-terminated
  uint32_t nSparkleId;     // 0x20C, low 16 bits
  uint32_t nPassOn;        // 0x210
  // Fills 0x214 to 0x217 so the lists start at 0x218. BokehEffectData has the same layout up to
  // this word but carries a value in it.
  uint32_t nReserved214;
  F32List vList1;
  F32List vList2;
  F32List vList3;
  F32List vList4;
  F32List vList5;
};

struct BokehEffectData {
  uint32_t nHeader;
  WCHAR szImagePath[260];  // 0x004, NUL-terminated
  uint32_t nBokehId;       // 0x20C, low 16 bits
  uint32_t nPassOn210;
  uint32_t nPassOn214;
  KeyList<PointKey> vList1;
  KeyList<PointKey> vList2;
  KeyList<PointKey> vList3;
  // Uses the same 16-byte key as the three lists above, so a y is present in memory but has no
  // meaning here. Delete its keys as PointKey like the others.
  KeyList<PointKey> vList4;  // x only
  F32List vList5;
  F32List vList6;
  F32List vList7;
  F32List vList8;
  F32List vList9;
  F32List vList10;
  F32List vList11;
  F32List vList12;
  F32List vList13;
  F32List vList14;
};

struct GlitchEffectData {
  uint32_t nHeader;
  uint32_t nGlitchId;  // 0x04
  F32List vList1;
  F32List vList2;
  F32List vList3;
  F32List vList4;
  F32List vList5;
};

// Integer and float lists alternate in blocks: one integer, four float, four integer. The offset
// check covers vList9 alone, at 8 + 8 * 24 = 0xC8; it catches a list added or removed before it,
// but not two lists swapped.
struct GlowEffectData {
  uint32_t nHeader;
  uint32_t nPassOn;  // 0x04
  I32List vList1;
  F32List vList2;
  F32List vList3;
  F32List vList4;
  F32List vList5;
  I32List vList6;
  I32List vList7;
  I32List vList8;
  I32List vList9;
};

struct EnhanceEffectData {
  uint32_t nHeader;
  uint32_t nReserved04;
  I32List vList1;
};

struct BlackMistEffectData {
  uint32_t nHeader;
  uint32_t nPassOn;  // 0x04
  I32List vList1;
  I32List vList2;
  I32List vList3;
};

// Five integer lists come before the single float list, which puts vList6 at 8 + 5 * 24 = 0x80.
struct HalationEffectData {
  uint32_t nHeader;
  uint32_t nReserved04;
  I32List vList1;
  I32List vList2;
  I32List vList3;
  I32List vList4;
  I32List vList5;
  F32List vList6;
};

// ---- pinned layouts ------------------------------------------------------------
// Every record's header word at 0 and every list at its documented offset.
#define KEL_RECORD_AT(T, m, off) static_assert(offsetof(T, m) == (off), #T "::" #m)
// A mismatch stops the build with the record and member named in the message, such as
// WBEffectData::nHeader. The record's builder and reader share these offsets, so change both sides
// together instead of adjusting a number here.
KEL_RECORD_AT(WBEffectData, nHeader, 0x00);
KEL_RECORD_AT(WBEffectData, vTemperature, 0x08);
KEL_RECORD_AT(WBEffectData, vTint, 0x20);
static_assert(sizeof(WBEffectData) == 0x38);
KEL_RECORD_AT(ClarityEffectData, vClarity, 0x08);
KEL_RECORD_AT(SaturationEffectData, vSaturatoin, 0x08);
KEL_RECORD_AT(ToneEffectData, vExposure, 0x08);
KEL_RECORD_AT(ToneEffectData, vBlacks, 0x20);
KEL_RECORD_AT(ToneEffectData, vRecovery, 0x38);
KEL_RECORD_AT(ToneEffectData, vFillLight, 0x50);
KEL_RECORD_AT(ToneEffectData, vBrightness, 0x68);
KEL_RECORD_AT(ToneEffectData, vContrast, 0x80);
KEL_RECORD_AT(ToneEffectData, vWhites, 0x98);
KEL_RECORD_AT(HSLColorEffectData, vVibrancy, 0x08);
KEL_RECORD_AT(HSLColorEffectData, vHue, 0x20);
KEL_RECORD_AT(HSLColorEffectData, vSaturation, 0xE0);
KEL_RECORD_AT(HSLColorEffectData, vLuminance, 0x1A0);
static_assert(sizeof(HSLColorEffectData) == 608);
KEL_RECORD_AT(BlackWhiteEffectData, bEnableBW, 0x04);
KEL_RECORD_AT(BlackWhiteEffectData, vaLum, 0x08);
static_assert(sizeof(BlackWhiteEffectData) == 200);
KEL_RECORD_AT(ColorReplacementEffectData, vColorreplacement, 0x08);
KEL_RECORD_AT(ColorReplacementEffectData, vReplaceParam1, 0x20);
KEL_RECORD_AT(ColorReplacementEffectData, vReplaceParam4, 0x68);
static_assert(sizeof(ColorReplacementEffectData) == 128);
KEL_RECORD_AT(ColorSplashEffectData, vColorsplash, 0x08);
static_assert(sizeof(ColorSplashEffectData) == 32);
KEL_RECORD_AT(ColorShiftEffectData, vHueShift, 0x08);
KEL_RECORD_AT(PETintEffectData, vHue, 0x08);
KEL_RECORD_AT(PETintEffectData, vAmount, 0x20);
static_assert(sizeof(PETintEffectData) == 56);
KEL_RECORD_AT(PEBlurEffectData, vLevel, 0x08);
KEL_RECORD_AT(GrainEffectData, vAmount, 0x08);
KEL_RECORD_AT(VignetteCropEffectData, vAmount, 0x08);
KEL_RECORD_AT(VignetteCropEffectData, vMidPoint, 0x20);
KEL_RECORD_AT(VignetteCropEffectData, vRoundness, 0x38);
KEL_RECORD_AT(VignetteCropEffectData, vFeather, 0x50);
static_assert(sizeof(VignetteCropEffectData) == 104);
KEL_RECORD_AT(NoiseReductionEffectData, vLuminanaceAmount, 0x08);
KEL_RECORD_AT(NoiseReductionEffectData, vColorDetail, 0x50);
static_assert(sizeof(NoiseReductionEffectData) == 104);
KEL_RECORD_AT(HDREffectData, vGlowStrength, 0x08);
KEL_RECORD_AT(HDREffectData, vEdgeStrength, 0x50);
KEL_RECORD_AT(HDREffectData, vEdgeBalance, 0x80);
static_assert(sizeof(HDREffectData) == 152);
KEL_RECORD_AT(ToneCurveEffectData, vCurve, 0x08);
static_assert(sizeof(ToneCurveEffectData) == 32);
KEL_RECORD_AT(ToneCurveChannelEffectData, vChannelCurve, 0x08);
static_assert(sizeof(ToneCurveChannelEffectData) == 80);
KEL_RECORD_AT(LevelRGBEffectData, vPivotCount, 0x08);
KEL_RECORD_AT(LevelRGBEffectData, RGBPivots, 0x20);
static_assert(sizeof(LevelRGBEffectData) == 80);
KEL_RECORD_AT(LevelChannelEffectData, RPivots, 0x20);
KEL_RECORD_AT(LevelChannelEffectData, GPivots, 0x50);
KEL_RECORD_AT(LevelChannelEffectData, BPivots, 0x80);
static_assert(sizeof(LevelChannelEffectData) == 176);
KEL_RECORD_AT(SharpnessEffectData, vRadius, 0x20);
KEL_RECORD_AT(SharpnessEffectData, vOutput, 0x68);
static_assert(sizeof(SharpnessEffectData) == 128);
KEL_RECORD_AT(SplitToneEffectData, vDarkSaturation, 0x68);
static_assert(sizeof(SplitToneEffectData) == 128);
KEL_RECORD_AT(SplitToneColorWheelEffectData, vMidToneHue, 0x50);
KEL_RECORD_AT(SplitToneColorWheelEffectData, vShadowsLuminance, 0xC8);
static_assert(sizeof(SplitToneColorWheelEffectData) == 224);
KEL_RECORD_AT(DehazeEffectData, vAmount, 0x08);
static_assert(sizeof(DehazeEffectData) == 32);
KEL_RECORD_AT(PresetStrengthEffectData, vStrength, 0x08);
KEL_RECORD_AT(ColorMatchEffectData, vSettings, 0x08);
KEL_RECORD_AT(ColorMatchEffectData, vList2, 0x20);
KEL_RECORD_AT(ColorMatchEffectData, vList3, 0x38);
KEL_RECORD_AT(ColorMatchEffectData, vBrightness, 0x50);
KEL_RECORD_AT(ColorMatchEffectData, vColor, 0x68);
KEL_RECORD_AT(SingleSourceLightRaysEffectData, vColorHue, 0x80);
KEL_RECORD_AT(SingleSourceLightRaysEffectData, bFlag, 0x98);
KEL_RECORD_AT(SingleSourceLightRaysEffectData, bMarkerSwitch, 0x99);
KEL_RECORD_AT(SingleSourceLightRaysEffectData, vX, 0xA0);
KEL_RECORD_AT(SingleSourceLightRaysEffectData, vY, 0xB8);
KEL_RECORD_AT(SingleSourceLightRaysEffectData, vDirection, 0xD0);
KEL_RECORD_AT(SingleSourceLightRaysEffectData, vExpandness, 0xE8);
KEL_RECORD_AT(SingleSourceLightRaysEffectData, vMaskLength, 0x100);
KEL_RECORD_AT(DirectionalLightRaysEffectData, vDirection, 0x98);
KEL_RECORD_AT(LensFlareEffectData, nFlareSetting, 0x04);
KEL_RECORD_AT(LensFlareEffectData, vOpacity, 0x38);
KEL_RECORD_AT(LensFlareEffectData, vLightPosX, 0x98);
KEL_RECORD_AT(LensFlareEffectData, vLightPosY, 0xB0);
KEL_RECORD_AT(LensFlareEffectData, vCenterPosX, 0xC8);
KEL_RECORD_AT(LensFlareEffectData, vCenterPosY, 0xE0);
KEL_RECORD_AT(LightHitEffectData, bRelativeToRoi, 0x04);
KEL_RECORD_AT(LightHitEffectData, vTemplates, 0x08);
KEL_RECORD_AT(LightHitEffectData, vList1, 0x20);
KEL_RECORD_AT(LightHitEffectData, vOpacity, 0x80);
KEL_RECORD_AT(LightHitEffectData, vList7, 0xB0);
KEL_RECORD_AT(LightHitEffectData, vList11, 0x110);
KEL_RECORD_AT(LightHitEffectData, nWord128, 0x128);
KEL_RECORD_AT(LightHitEffectData, nField130, 0x130);
KEL_RECORD_AT(LightHitEffectData, nRotateFlip, 0x134);
KEL_RECORD_AT(SparkleEffectData, szImagePath, 0x004);
KEL_RECORD_AT(SparkleEffectData, nSparkleId, 0x20C);
KEL_RECORD_AT(SparkleEffectData, nPassOn, 0x210);
KEL_RECORD_AT(SparkleEffectData, vList1, 0x218);
KEL_RECORD_AT(SparkleEffectData, vList5, 0x278);
KEL_RECORD_AT(BokehEffectData, nBokehId, 0x20C);
KEL_RECORD_AT(BokehEffectData, nPassOn214, 0x214);
KEL_RECORD_AT(BokehEffectData, vList1, 0x218);
// The four point lists run from 0x218 to 0x278, with this one at 0x218 + 3 * 24 = 0x260. The ten
// float lists follow, the last at 0x278 + 9 * 24 = 0x350.
KEL_RECORD_AT(BokehEffectData, vList4, 0x260);
KEL_RECORD_AT(BokehEffectData, vList5, 0x278);
KEL_RECORD_AT(BokehEffectData, vList14, 0x350);
KEL_RECORD_AT(GlitchEffectData, nGlitchId, 0x04);
KEL_RECORD_AT(GlitchEffectData, vList5, 0x68);
KEL_RECORD_AT(GlowEffectData, vList9, 0xC8);
KEL_RECORD_AT(EnhanceEffectData, vList1, 0x08);
KEL_RECORD_AT(BlackMistEffectData, nPassOn, 0x04);
KEL_RECORD_AT(BlackMistEffectData, vList3, 0x38);
KEL_RECORD_AT(HalationEffectData, vList6, 0x80);
#undef KEL_RECORD_AT
