// The engine effect parameter block (2,456 bytes): one result slot per engine
// effect, then one sub-block per effect and the preset strength. Built at the
// start of every frame call, filled by the clip's getters, read by the engine
// managers by offset. Every byte is a named member with its constructed value,
// padding included, so a constructed block is fully defined.
#pragma once
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "kel/KelBase.h"
#include "kel/KelHostString.h"

// An image slot of the engine's sub-blocks, filled by the renderers.
struct EffectImage {
  // The slot is a plain view with no destructor: copying the parameter block copies this address,
  // not the pixels, so both copies then point at one buffer, and destroying a block frees nothing
  // here.
  uint8_t* pData = nullptr;
  uint32_t nWidth = 0;
  uint32_t nHeight = 0;
  uint32_t nStride = 0;
  // Stays 4 even in a slot that was never filled, so a non-zero value here does not show that an
  // image is present.
  uint32_t nBytesPerPixel = 4;
  uint32_t nReserved18 = 0;
  // Spells out the tail that 8-byte pointer alignment forces: the fields end at 28 and the size
  // rounds up to 32. This keeps image[3] arrays at a 32-byte step, 96 bytes in all.
  uint32_t nPadding1C = 0;
};

// The settings record the colour-match module receives.
struct ColorMatchSettings {
  float fSetting00 = 1.0f;
  uint32_t nReserved04 = 0;  // not read
  uint64_t llSetting08 = 40;
  // Separate storage from fTarget1, fTarget2 and fBrightness in the enclosing block; writing one
  // set leaves the other unchanged.
  float fTargetColor[3] = {};
  uint32_t nSetting1C[3] = {};
};

// The 40-byte settings record comes first, so its address is also the address of this block. The
// four loose floats follow at 0x28 to 0x34, which gives 56 bytes.
struct ColorMatchParam {  // block offset 56
  ColorMatchSettings settings;
  float fTarget1 = 0.0f;     // list 2, first component of the target colour
  float fTarget2 = 0.0f;     // list 3, second component
  // Despite its name this sits directly after the first two target components, so the three form
  // one consecutive run at 0x28, 0x2C and 0x30. Moving it would split the run.
  float fBrightness = 0.0f;  // vBrightness, third component
  float fColor = 0.0f;       // vColor
};

// One layout serves both ray effects, each with its own instance and its own result slot. Some
// fields matter to one kind only, so a change in size or order moves both instances and everything
// behind them.
struct LightRaysParam {  // block offsets 112 (single source) and 296 (directional)
  EffectImage image[3];
  float fIntensity = 0.0f;
  // The factor is 1/32: a value of 50 with M = 2 is stored as 3.125. fLightLength and fMaskLength
  // scale by M alone, so the same input there gives 100.
  float fSoftness = 0.0f;     // value x M x 0.03125
  float fLightLength = 0.0f;  // value x M
  float fThreshold = 0.0f;
  float fOne = 0.0f;          // 1.0 once filled
  uint32_t nReserved74 = 1;
  uint32_t nReserved78 = 0;
  uint8_t bReserved7C = 0;
  uint8_t bReserved7D = 0;
  uint8_t padding7E[2] = {};
  // Both instances are constructed with 0, so the directional block carries the single-source kind
  // until its filler writes 1.
  uint32_t nKind = 0;                 // 0 single source, 1 directional
  // Distinct from fDirection at 0x90, which belongs to the single-source rays; the two angles
  // never share storage.
  float fDirectionalDirection = 0.0f;
  uint8_t bFlag = 0;                  // single-source record flag
  uint8_t padding89[3] = {};
  float fExpandness = 0.0f;
  float fDirection = 0.0f;            // single-source rays
  float fMaskLength = 0.0f;           // value x M
  int32_t nLightX = 0;                // light source column in pixels
  int32_t nLightY = 0;                // light source row in pixels
  float fColorHue = 0.0f;
  float fColorSaturation = 0.0f;
  // With exclusive right and bottom edges, the width is right minus left: left 10 and right 110
  // cover 100 columns, the last being 109. The constructed all-zero value is an empty region.
  int32_t nRegion[4] = {};  // left, top, right, bottom (exclusive)
};

// The list values are stored in the order 4, 3, 1, 2, 5. Since readers go by offset, sorting them
// by number would hand each one the wrong value without changing the size.
struct GlitchParam {  // block offset 480
  // Zero is not the empty value here, so clearing the struct with zero bytes would turn "no
  // glitch" into id 0.
  uint32_t nGlitchId = 0xFFFFFFFFu;  // all ones: no glitch
  float fList4 = 0.0f;
  float fList3 = 0.0f;
  float fList1 = 0.0f;
  float fList2 = 0.0f;
  float fStrength = 0.0f;  // list 5, percent
};

struct SparkleParam {  // block offset 504
  // Takes 260 two-byte units, 520 bytes, so image begins at 0x208. A path can have at most 259
  // units if its terminator is to fit.
  WCHAR szImagePath[MAX_PATH] = {};
  EffectImage image;
  // Constructed as 0, which is not the -1 marker. In a fresh block it is the failed result slot,
  // not this id, that says there are no parameters.
  int16_t nSparkleId = 0;  // -1: no sparkle
  // Six bytes, although a float needs only two to be aligned: the natural position would be 0x22C,
  // while the layout puts fList1 at 0x230. Dropping this member or trusting the compiler's padding
  // would shift the fields behind it.
  uint8_t padding22A[6] = {};
  float fList1 = 0.0f;  // / 100
  float fList2 = 0.0f;  // / 100
  // Divided by 180 where the neighbouring lists use 100: an input of 90 becomes 0.5.
  float fList4 = 0.0f;  // / 180
  float fList5 = 0.0f;  // / 100
  float fList3 = 0.0f;
  uint8_t nReserved244[3] = {255, 255, 255};
  uint8_t padding247 = 0;
  uint32_t nPassThrough = 0;  // record word 0x210
  // Rounds the size up to 592, a multiple of the 8-byte alignment that the pointer in image
  // imposes.
  uint8_t padding24C[4] = {};
};

// Carries two image slots, one at the start and bokehImage in the middle, and keeps the image path
// after the id, the reverse of the sparkle block. The two blocks therefore can't share offsets.
struct BokehParam {  // block offset 1096
  EffectImage image;
  int16_t nBokehId = 0;  // -1: no bokeh
  // Brings the path to 0x28; WCHAR alone would let it start at 0x22.
  uint8_t padding022[6] = {};
  WCHAR szImagePath[MAX_PATH] = {};
  uint32_t nReserved230 = 0;
  // The record's neighbouring words 0x210 and 0x214 end up far apart: this one takes 0x214, and
  // 0x210 goes to nValue2BC near the end.
  uint32_t nValue234 = 1;  // record word 0x214
  uint8_t bReserved238[3] = {1, 0, 0};
  uint8_t padding23B = 0;
  uint32_t nReserved23C = 0;
  int32_t nReserved240 = -1;
  uint8_t bReserved244[2] = {1, 1};
  uint8_t padding246[2] = {};
  // Pairs from lists 1 and 2 are stored as two scaled values, x by W and y by H: an x of 0.25 with
  // W = 1920 gives 480.
  float fList1X = 0.0f;  // x W
  float fList1Y = 0.0f;  // x H
  float fList4X = 0.0f;  // x W
  float fList3X = 0.0f;  // x W
  // List 3 keeps its second component only as a ratio to the first: x = 0.5 and y = 0.25 give 0.5,
  // which is also the constructed value. A reader needs fList3X as well to recover a length.
  float fList3Ratio = 0.5f;  // y / x
  float fList13 = 0.0f;
  float fList2X = 0.0f;  // x W
  float fList2Y = 0.0f;  // x H
  float fList14 = 1.0f;
  float fList6 = 0.0f;   // x W
  float fList5 = 0.0f;   // x W
  float fReserved274 = 0.9f;
  float fReserved278 = 0.2f;
  // Moves the next member from 0x27C to 0x280, because an EffectImage starts with an 8-byte
  // pointer.
  uint8_t padding27C[4] = {};
  EffectImage bokehImage;
  float fList7 = 0.0f;   // / 100
  float fList8 = 0.0f;   // / 100
  float fList9 = 0.0f;   // / 100
  float fList10 = 0.0f;
  float fList11 = 0.0f;  // / 180
  float fList12 = 0.0f;  // / 100
  uint8_t bReserved2B8 = 1;
  uint8_t padding2B9[3] = {};
  uint32_t nValue2BC = 1;  // record word 0x210
  int32_t nRegion[4] = {};
};

// The bracketed numbers don't follow memory order: the integers come first, then the positions for
// parameters 2 and 5, each split into two floats. Copying the struct to the plug-in by running
// index would therefore mix up parameters.
struct LensFlareParam {  // block offset 1816; plug-in parameter numbers in brackets
  int32_t nSetting = -1;      // [0] record field 0x004
  int32_t nList1 = 100;       // [1]
  int32_t nList2 = 100;       // [3]
  int32_t nOpacity = 0;       // [4]
  int32_t nList4 = 50;        // [6]
  int32_t nList5 = 50;        // [7]
  int32_t nList6 = 50;        // [8]
  float fLightPosX = 0.25f;   // [2] fraction of the region's width
  // Measured upwards, against the usual row order: 0.25 of a height of 1080 is 270 rows above the
  // bottom, or 810 down from the top.
  float fLightPosY = 0.25f;   // [2] fraction of the height from the bottom
  float fCenterPosX = 0.5f;   // [5]
  float fCenterPosY = 0.5f;   // [5]
  // Rounds 44 bytes up to 48, so that the light-hit block behind it starts at 1864, a multiple of
  // 8 as its vector requires.
  uint32_t nUnused2C = 0;
};

// The only sub-block with a member that owns memory. Because of it the whole parameter block must
// be constructed, copied and destroyed as an object; memset or memcpy over it would corrupt or
// double-free the path list.
struct LightHitParam {  // block offset 1864
  uint8_t bRegionRelative = 0;
  uint8_t padding01[7] = {};
  // Must occupy exactly 24 bytes. A build with the MSVC iterator debugging enabled has a larger
  // vector and stops at the size assertion below rather than shifting the later offsets.
  std::vector<HostWString> templatePaths;  // owned copies of the template image paths
  int32_t nList1 = 0;
  int32_t nList2 = 0;
  int32_t nList3 = 0;
  int32_t nList4 = 0;
  int32_t nOpacity = 0;
  int32_t nList6 = 0;
  uint64_t llWord38 = 0;  // record word 0x128
  uint32_t nWord40 = 0;   // record field 0x130
  float fPositionX = 0.0f;  // list 7
  float fPositionY = 0.0f;  // list 8
  float fList9 = 0.0f;
  float fList10 = 0.0f;
  float fList11 = 0.0f;
  uint32_t nRotateFlip = 0;  // record field 0x134
  uint32_t padding5C = 0;
  // One second is 10,000,000 units, so a frame at 25 frames per second advances this by 400,000.
  // The explicit padding before it gives the 8-byte alignment at 0x60.
  int64_t llTime = 0;  // frame time, 100-ns units
};

struct GlowParam {  // block offset 1968
  EffectImage image[3];
  float fList3 = 0.0f;
  float fList4 = 1.0f;
  // The factor is 1/8: a value of 40 with M = 2 is stored as 10.
  float fList2 = 0.0f;  // x M x 0.125
  int32_t nList1 = 0;
  float fList6 = 0.0f;  // / 100
  float fList8 = 0.0f;  // / 100
  float fList5 = 0.0f;
  // The constructed 1.0 corresponds to an input of 255, the top of the 8-bit scale.
  float fList7 = 1.0f;  // / 255
  // Turns a percentage into the 0 to 255 scale: 100 gives 255, the constructed value, and 20 gives
  // 51.
  int32_t nList9 = 255;  // x 255 / 100
  uint32_t nPassThrough = 23;  // record word 0x004
  int32_t nRegion[4] = {};
};

// Holds no image slots, and describes its area by left, top, width and height rather than by
// edges. A region with left 10 and right 110 becomes nLeft 10 and nWidth 100; copying an nRegion
// array straight in would give a wrong size.
struct EnhanceParam {  // block offset 2120: the AI-enhancement request
  uint32_t nRequest00 = 18;
  uint32_t nRequest04 = 1;
  uint8_t reserved08[16] = {};
  int32_t nLeft = 0;
  int32_t nTop = 0;
  int32_t nWidth = 0;
  int32_t nHeight = 0;
  uint8_t reserved28[16] = {};
  uint32_t nReserved38 = 0;  // 4 once filled
  float fStrength = 0.0f;    // list 1 / 100
};

struct BlackMistParam {  // block offset 2184
  EffectImage image[3];
  float fList2 = 0.0f;  // / 100
  // Both factors apply: M = 2 and v = 40 give 2 x 0.125 x 0.4 = 0.1.
  float fList3 = 0.0f;  // M x 0.125 x (v / 100)
  // Percentage to 8-bit scale, so 40 becomes 102. fList2 stays a fraction, so the two must not be
  // scaled alike.
  int32_t nList1 = 0;   // v x 255 / 100
  uint32_t nPassThrough = 1;  // record word 0x004
  int32_t nRegion[4] = {};
};

struct HalationParam {  // block offset 2312
  EffectImage image[3];
  int32_t nList1 = 255;
  int32_t nList2 = 203;
  int32_t nList3 = 36;
  // Stored inverted: a larger input gives a smaller value here. The constructed 216 corresponds to
  // an input of 39.
  int32_t nList4 = 216;  // 255 - v
  int32_t nList5 = 50;
  // Derived from nList2, so a change there needs this recomputed. With nList2 = 203, k = 1 gives
  // 203 and k = 0.5 gives ceil(101.5) = 102.
  int32_t nList6 = 203;  // ceil(k x nList2)
  int32_t nRegion[4] = {};
};

// Result slots: a negative slot means the effect has no parameters this frame.
struct EngineEffectParams {
  // E_FAIL is negative, so an effect whose getter never ran counts as absent. Zero would be S_OK
  // and would present constructed defaults as real parameters.
  HRESULT hrPresetStrengthGetParam = E_FAIL;
  HRESULT hrColorMatchGetParam = E_FAIL;
  HRESULT hrSSLightRaysGetParam = E_FAIL;
  HRESULT hrDLightRaysGetParam = E_FAIL;
  // Slot order differs from sub-block order: lens flare comes before sparkle and bokeh here but
  // after them below, and glitch is the other way round. One index can't serve both lists.
  HRESULT hrLensFlareGetParam = E_FAIL;
  HRESULT hrSparkleGetParam = E_FAIL;
  HRESULT hrBokehGetParam = E_FAIL;
  HRESULT hrGlitchGetParam = E_FAIL;
  HRESULT hrLightHitGetParam = E_FAIL;
  HRESULT hrGlowGetParam = E_FAIL;
  HRESULT hrEnhanceParam = E_FAIL;
  HRESULT hrBlackMistGetParam = E_FAIL;
  HRESULT hrHalationGetParam = E_FAIL;
  // Thirteen slots of 4 bytes end at 52; this fills up to 56, where the 8-byte aligned sub-blocks
  // begin. A fourteenth slot could take its place without moving them.
  uint32_t nPadding34 = 0;
  ColorMatchParam colorMatch;
  LightRaysParam ssLightRays;
  LightRaysParam dLightRays;
  GlitchParam glitch;
  SparkleParam sparkle;
  BokehParam bokeh;
  LensFlareParam lensFlare;
  LightHitParam lightHit;
  GlowParam glow;
  EnhanceParam enhance;
  BlackMistParam blackMist;
  HalationParam halation;
  // Constructed as 0.0, not the neutral 1.0, so its value means something only when
  // hrPresetStrengthGetParam is not negative.
  float fPresetStrength = 0.0f;  // 1.0 keeps the graded frame
  uint8_t bLightSourceMarker = 1;
  // The digits are the hexadecimal offset, 2453. These bytes bring the block to 2456, a multiple
  // of 8.
  uint8_t padding995[3] = {};

  // Member-wise: the template paths are copied string by string, everything
  // else byte for byte (result slots included); destruction releases the paths.
  EngineEffectParams() = default;
  // Copying can allocate, and so throw, for the light-hit paths. Image pointers are duplicated as
  // they are, so the copy must not outlive the pixel buffers.
  EngineEffectParams(const EngineEffectParams&) = default;
  EngineEffectParams& operator=(const EngineEffectParams&) = default;
  // Moving takes over the path list and leaves the source's vector empty, but the source's result
  // slots and image pointers keep their values. A moved-from block can still look filled and
  // should not be read.
  EngineEffectParams(EngineEffectParams&&) noexcept = default;
  EngineEffectParams& operator=(EngineEffectParams&&) noexcept = default;
  // Pixel buffers behind the image slots are not released here; that stays with whoever supplied
  // them.
  ~EngineEffectParams() = default;
};

namespace EngineParamsLayout {
// Each offset is the previous one plus that sub-block's size, for example 56 + 56 = 112, 112 + 184
// = 296 and 296 + 184 = 480. Growing one sub-block changes all the constants after it.
inline constexpr std::size_t kSize = 2456;
inline constexpr std::size_t kResultSlots = 0;  // 13 x HRESULT
inline constexpr std::size_t kResultSlotCount = 13;
inline constexpr std::size_t kColorMatch = 56;
inline constexpr std::size_t kSSLightRays = 112;
inline constexpr std::size_t kDLightRays = 296;
inline constexpr std::size_t kGlitch = 480;
inline constexpr std::size_t kSparkle = 504;
inline constexpr std::size_t kBokeh = 1096;
inline constexpr std::size_t kLensFlare = 1816;
inline constexpr std::size_t kLightHit = 1864;
// The vector inside the light-hit block: 1864 plus 8, past the flag byte and its padding.
inline constexpr std::size_t kLightHitPaths = 1872;
inline constexpr std::size_t kGlow = 1968;
inline constexpr std::size_t kEnhance = 2120;
inline constexpr std::size_t kBlackMist = 2184;
inline constexpr std::size_t kHalation = 2312;
inline constexpr std::size_t kPresetStrength = 2448;
inline constexpr std::size_t kLightSourceMarker = 2452;
}  // namespace EngineParamsLayout

// Holds only with 8-byte pointers. A 32-bit build would make the slot 28 bytes and fail here,
// before any offset could go wrong at run time.
static_assert(sizeof(EffectImage) == 32);
static_assert(offsetof(EffectImage, nWidth) == 8 && offsetof(EffectImage, nStride) == 16);
static_assert(offsetof(EffectImage, nBytesPerPixel) == 20 && offsetof(EffectImage, nReserved18) == 24);
static_assert(sizeof(ColorMatchSettings) == 40);
static_assert(offsetof(ColorMatchSettings, llSetting08) == 0x08);
static_assert(offsetof(ColorMatchSettings, fTargetColor) == 0x10);
static_assert(offsetof(ColorMatchSettings, nSetting1C) == 0x1C);
static_assert(sizeof(ColorMatchParam) == 56);
static_assert(offsetof(ColorMatchParam, fTarget1) == 0x28 && offsetof(ColorMatchParam, fTarget2) == 0x2C);
static_assert(offsetof(ColorMatchParam, fBrightness) == 0x30 && offsetof(ColorMatchParam, fColor) == 0x34);

static_assert(sizeof(LightRaysParam) == 184);
static_assert(offsetof(LightRaysParam, fIntensity) == 0x60);
static_assert(offsetof(LightRaysParam, fSoftness) == 0x64);
static_assert(offsetof(LightRaysParam, fLightLength) == 0x68);
static_assert(offsetof(LightRaysParam, fThreshold) == 0x6C);
static_assert(offsetof(LightRaysParam, fOne) == 0x70);
static_assert(offsetof(LightRaysParam, nReserved74) == 0x74);
static_assert(offsetof(LightRaysParam, nReserved78) == 0x78);
static_assert(offsetof(LightRaysParam, bReserved7C) == 0x7C);
static_assert(offsetof(LightRaysParam, nKind) == 0x80);
static_assert(offsetof(LightRaysParam, fDirectionalDirection) == 0x84);
static_assert(offsetof(LightRaysParam, bFlag) == 0x88);
static_assert(offsetof(LightRaysParam, fExpandness) == 0x8C);
static_assert(offsetof(LightRaysParam, fDirection) == 0x90);
static_assert(offsetof(LightRaysParam, fMaskLength) == 0x94);
static_assert(offsetof(LightRaysParam, nLightX) == 0x98);
static_assert(offsetof(LightRaysParam, nLightY) == 0x9C);
static_assert(offsetof(LightRaysParam, fColorHue) == 0xA0);
static_assert(offsetof(LightRaysParam, fColorSaturation) == 0xA4);
static_assert(offsetof(LightRaysParam, nRegion) == 0xA8);

// Size alone would not notice two swapped floats, so the individual offsets are pinned too.
static_assert(sizeof(GlitchParam) == 24);
static_assert(offsetof(GlitchParam, fList4) == 0x04 && offsetof(GlitchParam, fList3) == 0x08);
static_assert(offsetof(GlitchParam, fList1) == 0x0C && offsetof(GlitchParam, fList2) == 0x10);
static_assert(offsetof(GlitchParam, fStrength) == 0x14);

static_assert(sizeof(SparkleParam) == 592);
static_assert(offsetof(SparkleParam, image) == 0x208);
static_assert(offsetof(SparkleParam, nSparkleId) == 0x228);
static_assert(offsetof(SparkleParam, fList1) == 0x230 && offsetof(SparkleParam, fList2) == 0x234);
static_assert(offsetof(SparkleParam, fList4) == 0x238 && offsetof(SparkleParam, fList5) == 0x23C);
static_assert(offsetof(SparkleParam, fList3) == 0x240);
static_assert(offsetof(SparkleParam, nReserved244) == 0x244);
static_assert(offsetof(SparkleParam, nPassThrough) == 0x248);

static_assert(sizeof(BokehParam) == 720);
static_assert(offsetof(BokehParam, nBokehId) == 0x020);
static_assert(offsetof(BokehParam, szImagePath) == 0x028);
static_assert(offsetof(BokehParam, nReserved230) == 0x230 && offsetof(BokehParam, nValue234) == 0x234);
static_assert(offsetof(BokehParam, bReserved238) == 0x238 && offsetof(BokehParam, nReserved23C) == 0x23C);
static_assert(offsetof(BokehParam, nReserved240) == 0x240 && offsetof(BokehParam, bReserved244) == 0x244);
static_assert(offsetof(BokehParam, fList1X) == 0x248 && offsetof(BokehParam, fList1Y) == 0x24C);
static_assert(offsetof(BokehParam, fList4X) == 0x250 && offsetof(BokehParam, fList3X) == 0x254);
static_assert(offsetof(BokehParam, fList3Ratio) == 0x258 && offsetof(BokehParam, fList13) == 0x25C);
static_assert(offsetof(BokehParam, fList2X) == 0x260 && offsetof(BokehParam, fList2Y) == 0x264);
static_assert(offsetof(BokehParam, fList14) == 0x268 && offsetof(BokehParam, fList6) == 0x26C);
static_assert(offsetof(BokehParam, fList5) == 0x270 && offsetof(BokehParam, fReserved274) == 0x274);
static_assert(offsetof(BokehParam, fReserved278) == 0x278 && offsetof(BokehParam, bokehImage) == 0x280);
static_assert(offsetof(BokehParam, fList7) == 0x2A0 && offsetof(BokehParam, fList8) == 0x2A4);
static_assert(offsetof(BokehParam, fList9) == 0x2A8 && offsetof(BokehParam, fList10) == 0x2AC);
static_assert(offsetof(BokehParam, fList11) == 0x2B0 && offsetof(BokehParam, fList12) == 0x2B4);
static_assert(offsetof(BokehParam, bReserved2B8) == 0x2B8 && offsetof(BokehParam, nValue2BC) == 0x2BC);
static_assert(offsetof(BokehParam, nRegion) == 0x2C0);

static_assert(sizeof(LensFlareParam) == 48);
static_assert(offsetof(LensFlareParam, nList1) == 0x04 && offsetof(LensFlareParam, nList2) == 0x08);
static_assert(offsetof(LensFlareParam, nOpacity) == 0x0C && offsetof(LensFlareParam, nList4) == 0x10);
static_assert(offsetof(LensFlareParam, nList5) == 0x14 && offsetof(LensFlareParam, nList6) == 0x18);
static_assert(offsetof(LensFlareParam, fLightPosX) == 0x1C && offsetof(LensFlareParam, fLightPosY) == 0x20);
static_assert(offsetof(LensFlareParam, fCenterPosX) == 0x24 && offsetof(LensFlareParam, fCenterPosY) == 0x28);

// offsetof is only guaranteed for standard-layout types. A virtual function, or a member with
// different access, would break that and is rejected here.
static_assert(std::is_standard_layout_v<LightHitParam>);
static_assert(sizeof(LightHitParam) == 104);
static_assert(offsetof(LightHitParam, templatePaths) == 0x08 && sizeof(std::vector<HostWString>) == 24);
static_assert(offsetof(LightHitParam, nList1) == 0x20 && offsetof(LightHitParam, nOpacity) == 0x30);
static_assert(offsetof(LightHitParam, nList6) == 0x34 && offsetof(LightHitParam, llWord38) == 0x38);
static_assert(offsetof(LightHitParam, nWord40) == 0x40 && offsetof(LightHitParam, fPositionX) == 0x44);
static_assert(offsetof(LightHitParam, fPositionY) == 0x48 && offsetof(LightHitParam, fList9) == 0x4C);
static_assert(offsetof(LightHitParam, fList10) == 0x50 && offsetof(LightHitParam, fList11) == 0x54);
static_assert(offsetof(LightHitParam, nRotateFlip) == 0x58 && offsetof(LightHitParam, llTime) == 0x60);

static_assert(sizeof(GlowParam) == 152);
static_assert(offsetof(GlowParam, fList3) == 0x60 && offsetof(GlowParam, fList4) == 0x64);
static_assert(offsetof(GlowParam, fList2) == 0x68 && offsetof(GlowParam, nList1) == 0x6C);
static_assert(offsetof(GlowParam, fList6) == 0x70 && offsetof(GlowParam, fList8) == 0x74);
static_assert(offsetof(GlowParam, fList5) == 0x78 && offsetof(GlowParam, fList7) == 0x7C);
static_assert(offsetof(GlowParam, nList9) == 0x80 && offsetof(GlowParam, nPassThrough) == 0x84);
static_assert(offsetof(GlowParam, nRegion) == 0x88);

static_assert(sizeof(EnhanceParam) == 64);
static_assert(offsetof(EnhanceParam, nLeft) == 0x18 && offsetof(EnhanceParam, nTop) == 0x1C);
static_assert(offsetof(EnhanceParam, nWidth) == 0x20 && offsetof(EnhanceParam, nHeight) == 0x24);
static_assert(offsetof(EnhanceParam, nReserved38) == 0x38 && offsetof(EnhanceParam, fStrength) == 0x3C);

static_assert(sizeof(BlackMistParam) == 128);
static_assert(offsetof(BlackMistParam, fList2) == 0x60 && offsetof(BlackMistParam, fList3) == 0x64);
static_assert(offsetof(BlackMistParam, nList1) == 0x68 && offsetof(BlackMistParam, nPassThrough) == 0x6C);
static_assert(offsetof(BlackMistParam, nRegion) == 0x70);

static_assert(sizeof(HalationParam) == 136);
static_assert(offsetof(HalationParam, nList1) == 0x60 && offsetof(HalationParam, nList2) == 0x64);
static_assert(offsetof(HalationParam, nList3) == 0x68 && offsetof(HalationParam, nList4) == 0x6C);
static_assert(offsetof(HalationParam, nList5) == 0x70 && offsetof(HalationParam, nList6) == 0x74);
static_assert(offsetof(HalationParam, nRegion) == 0x78);

// Depends on every sub-block as well: one member that is not standard-layout is enough to make the
// whole block fail.
static_assert(std::is_standard_layout_v<EngineEffectParams>, "EngineEffectParams is bound by offset");
static_assert(sizeof(EngineEffectParams) == EngineParamsLayout::kSize);
// The slots share one type, so exchanging two would compile and keep the size; these literal
// offsets are what catches it.
static_assert(offsetof(EngineEffectParams, hrPresetStrengthGetParam) == 0);
static_assert(offsetof(EngineEffectParams, hrColorMatchGetParam) == 4);
static_assert(offsetof(EngineEffectParams, hrSSLightRaysGetParam) == 8);
static_assert(offsetof(EngineEffectParams, hrDLightRaysGetParam) == 12);
static_assert(offsetof(EngineEffectParams, hrLensFlareGetParam) == 16);
static_assert(offsetof(EngineEffectParams, hrSparkleGetParam) == 20);
static_assert(offsetof(EngineEffectParams, hrBokehGetParam) == 24);
static_assert(offsetof(EngineEffectParams, hrGlitchGetParam) == 28);
static_assert(offsetof(EngineEffectParams, hrLightHitGetParam) == 32);
static_assert(offsetof(EngineEffectParams, hrGlowGetParam) == 36);
static_assert(offsetof(EngineEffectParams, hrEnhanceParam) == 40);
static_assert(offsetof(EngineEffectParams, hrBlackMistGetParam) == 44);
static_assert(offsetof(EngineEffectParams, hrHalationGetParam) == 48);
// Ties the named constants to the real members, so neither can change without the other. A new
// sub-block needs its constant, its own size check and a line here.
static_assert(offsetof(EngineEffectParams, colorMatch) == EngineParamsLayout::kColorMatch);
static_assert(offsetof(EngineEffectParams, ssLightRays) == EngineParamsLayout::kSSLightRays);
static_assert(offsetof(EngineEffectParams, dLightRays) == EngineParamsLayout::kDLightRays);
static_assert(offsetof(EngineEffectParams, glitch) == EngineParamsLayout::kGlitch);
static_assert(offsetof(EngineEffectParams, sparkle) == EngineParamsLayout::kSparkle);
static_assert(offsetof(EngineEffectParams, bokeh) == EngineParamsLayout::kBokeh);
static_assert(offsetof(EngineEffectParams, lensFlare) == EngineParamsLayout::kLensFlare);
static_assert(offsetof(EngineEffectParams, lightHit) == EngineParamsLayout::kLightHit);
static_assert(offsetof(EngineEffectParams, lightHit.templatePaths) == EngineParamsLayout::kLightHitPaths);
static_assert(offsetof(EngineEffectParams, glow) == EngineParamsLayout::kGlow);
static_assert(offsetof(EngineEffectParams, enhance) == EngineParamsLayout::kEnhance);
static_assert(offsetof(EngineEffectParams, blackMist) == EngineParamsLayout::kBlackMist);
static_assert(offsetof(EngineEffectParams, halation) == EngineParamsLayout::kHalation);
static_assert(offsetof(EngineEffectParams, fPresetStrength) == EngineParamsLayout::kPresetStrength);
static_assert(offsetof(EngineEffectParams, bLightSourceMarker) == EngineParamsLayout::kLightSourceMarker);
