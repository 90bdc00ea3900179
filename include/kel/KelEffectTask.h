// The effect task block: the 101,176-byte parameter block of one function id at
// one frame time, in the image-retouch engine's layout. One layout serves every
// function id; word 0 says which region carries meaning. The engine reads the
// block at these offsets, so every offset below is pinned.
//
// The block is trivially copyable. Construction copies one template block that
// is built once (zeroed, then the constructed state written field by field), so
// a task costs one allocation and one pass over its memory. Destruction frees
// nothing the block points to (neither curve tables nor the histogram record).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "kel/KelFunctionIds.h"

// The block stores just a pointer to this record, so a forward declaration is enough to fix the
// layout. Code that reads through the pointer has to include the full definition itself.
struct HistogramRecord;

// Number of per-mask blocks of a regional mask area.
inline constexpr uint32_t MAX_MASK_BLOCKS = 46;

// ---------------------------------------------------------------------------
// Offsets (bytes from the start of the block). Every field the contract names.
namespace EffectTaskLayout {
// Equals 0x18B38, which is the end of the last mapped region (0x18B28) plus a 16-byte tail. It
// must stay a multiple of 8, because the block holds doubles and pointers and sizeof is rounded up
// to that alignment.
inline constexpr uint32_t kSize = 101176;
inline constexpr uint32_t kMaskBlocks = MAX_MASK_BLOCKS;
// 46 x 4 = 184 bytes (0xB8). The type and id arrays of a regional area each take this much, so ids
// start 0xB8 after types and the count 0xB8 after ids: 0x678, 0x730 and 0x7E8 for white balance.
inline constexpr uint32_t kMaskArrayBytes = kMaskBlocks * 4;  // one u32 per block
// Stands for "this area has no such field" in the area descriptors. It cannot be mistaken for a
// real offset, because offsets inside the block stay below kSize. Test for it before adding it to
// a base address.
inline constexpr uint32_t kNone = 0xFFFFFFFFu;

// Common fields.
inline constexpr uint32_t kFunctionId = 0x00000;
inline constexpr uint32_t kHeader = 0x00004;
inline constexpr uint32_t kReserved18260 = 0x18260;  // u32 2
inline constexpr uint32_t kEyeEnlargeSetting = 0x18268;
inline constexpr uint32_t kFaceThinningSetting = 0x18280;
inline constexpr uint32_t kEyeBagRemovalSetting = 0x18298;
// Three 24-byte setting records run from 0x18268 without a gap: 0x18268, 0x18280, 0x18298, ending
// here. Eight unmapped bytes follow before the frame time.
inline constexpr uint32_t kSettingsEnd = 0x182B0;
inline constexpr uint32_t kFrameTime = 0x182B8;      // i64, FUNCTION_SET_FRAME_TIME
// Start of the whole output-image record. It has the same value as the pixel pointer's offset
// because that pointer is the record's first member; use this name for the region and
// kOutputPixels for the field.
inline constexpr uint32_t kOutputImage = 0x182C0;    // FUNCTION_GET_BUFFER
inline constexpr uint32_t kOutputPixels = 0x182C0;
inline constexpr uint32_t kOutputReserved = 0x182C8;  // 12 bytes
inline constexpr uint32_t kOutputWidth = 0x182D4;
inline constexpr uint32_t kOutputHeight = 0x182D8;
inline constexpr uint32_t kOutputRowLength = 0x182DC;
inline constexpr uint32_t kOutputPixelType = 0x182E0;
inline constexpr uint32_t kOutput16Bit = 0x182E4;
inline constexpr uint32_t kOutputImageEnd = 0x182E8;
inline constexpr uint32_t kHistogramRecord = 0x182F8;  // HistogramRecord*
// Follows the 8-byte record pointer directly. Five u32 words take 20 bytes, which gives the end at
// 0x18314.
inline constexpr uint32_t kHistogramRegion = 0x18300;  // 5 x u32
inline constexpr uint32_t kHistogramEnd = 0x18314;
// This value sits among the common fields near the end of the block, but the region map lists it
// as a Global region with its own function id.
inline constexpr uint32_t kDehazeAmount = 0x18338;     // f32, FUNCTION_SET_DEHAZE
inline constexpr uint32_t kDehazeEnd = 0x1833C;

// White balance (0x21).
inline constexpr uint32_t kWB = 0x00008;
inline constexpr uint32_t kWBReserved08 = 0x00008;  // u32 5000
inline constexpr uint32_t kWBTemperature = 0x00010;
inline constexpr uint32_t kWBTint = 0x00014;
inline constexpr uint32_t kWBReserved18 = 0x00018;  // u32 1
inline constexpr uint32_t kWBEnd = 0x000B8;
// Regional white balance (0x31): 46 x 32 bytes.
inline constexpr uint32_t kWBMask = 0x000B8;
inline constexpr uint32_t kWBMaskStride = 32;
inline constexpr uint32_t kWBMaskTypes = 0x00678;
inline constexpr uint32_t kWBMaskIds = 0x00730;
inline constexpr uint32_t kWBMaskCount = 0x007E8;
inline constexpr uint32_t kWBMaskEnd = 0x007EC;
inline constexpr uint32_t kWBMaskBlockReserved00 = 0;  // u32 5000
inline constexpr uint32_t kWBMaskBlockTemperature = 8;
inline constexpr uint32_t kWBMaskBlockTint = 12;

// Tone (0x41).
inline constexpr uint32_t kTone = 0x00800;
inline constexpr uint32_t kToneExposure = 0x00800;  // f64
inline constexpr uint32_t kToneRecovery = 0x00808;
inline constexpr uint32_t kToneFillLight = 0x0080C;
inline constexpr uint32_t kToneWhites = 0x00810;
inline constexpr uint32_t kToneBlacks = 0x00814;
inline constexpr uint32_t kToneBrightness = 0x00818;
inline constexpr uint32_t kToneContrast = 0x0081C;
inline constexpr uint32_t kToneEnd = 0x00820;

// HDR (0x100241) and regional HDR (0x100391): sections of 40 bytes.
inline constexpr uint32_t kHDR = 0x00858;
inline constexpr uint32_t kHDREnd = 0x00880;
inline constexpr uint32_t kHDRMask = 0x00880;
inline constexpr uint32_t kHDRMaskStride = 40;
inline constexpr uint32_t kHDRMaskTypes = 0x00FB0;
inline constexpr uint32_t kHDRMaskIds = 0x01068;
inline constexpr uint32_t kHDRMaskCount = 0x01120;
inline constexpr uint32_t kHDRMaskEnd = 0x01124;
// From here to kHDREdgeBalance the values are relative to the start of a section, not to the
// block. For regional block i the glow radius is at kHDRMask + 40 * i + 4, so block 2 has it at
// 0x880 + 80 + 4 = 0x8D4.
inline constexpr uint32_t kHDRGlowStrength = 0;  // offsets inside an HDR section
inline constexpr uint32_t kHDRGlowRadius = 4;
inline constexpr uint32_t kHDRGlowBalance = 8;
inline constexpr uint32_t kHDREdgeStrength = 12;  // f32
inline constexpr uint32_t kHDREdgeRadius = 16;
inline constexpr uint32_t kHDREdgeBalance = 20;

// Regional tone (0x51): 46 x 32 bytes.
inline constexpr uint32_t kToneMask = 0x01180;
inline constexpr uint32_t kToneMaskStride = 32;
inline constexpr uint32_t kToneMaskTypes = 0x01740;
inline constexpr uint32_t kToneMaskIds = 0x017F8;
inline constexpr uint32_t kToneMaskCount = 0x018B0;
// The engine's area ends here, just after the count. The C++ member is 4 bytes longer, because its
// blocks hold a double and the struct size is rounded up to 8; the gap member behind it is
// shortened by the same 4 bytes.
inline constexpr uint32_t kToneMaskEnd = 0x018B4;
inline constexpr uint32_t kToneMaskBlockExposure = 0;  // f64
inline constexpr uint32_t kToneMaskBlockBrightness = 8;
inline constexpr uint32_t kToneMaskBlockContrast = 12;

// Regional channel tone curves (0x351): 46 x 696 bytes (three curve records).
inline constexpr uint32_t kToneCurveChannelMask = 0x018C8;
// Three tone curve records of 232 bytes each. At 46 blocks this is the largest area of the block,
// 32,016 bytes of curve records before its type array.
inline constexpr uint32_t kToneCurveChannelMaskStride = 696;
inline constexpr uint32_t kToneCurveChannelMaskTypes = 0x095D8;
inline constexpr uint32_t kToneCurveChannelMaskIds = 0x09690;
inline constexpr uint32_t kToneCurveChannelMaskCount = 0x09748;
inline constexpr uint32_t kToneCurveChannelMaskEnd = 0x0974C;
inline constexpr uint32_t kToneCurveChannelBlockCurve0 = 0;  // a ToneCurveRecord each
inline constexpr uint32_t kToneCurveChannelBlockCurve1 = 232;
inline constexpr uint32_t kToneCurveChannelBlockCurve2 = 464;
// Regional tone curve (0x361): 46 x 232 bytes (one curve record).
inline constexpr uint32_t kToneCurveMask = 0x09760;
inline constexpr uint32_t kToneCurveMaskStride = 232;
inline constexpr uint32_t kToneCurveMaskTypes = 0x0C110;
inline constexpr uint32_t kToneCurveMaskIds = 0x0C1C8;
inline constexpr uint32_t kToneCurveMaskCount = 0x0C280;
inline constexpr uint32_t kToneCurveMaskEnd = 0x0C284;
inline constexpr uint32_t kToneCurveBlockCurve = 0;  // one ToneCurveRecord

// Regional levels (0x371): 46 x 140 bytes; regional RGB levels (0x381): 46 x 60.
inline constexpr uint32_t kLevelMask = 0x0C298;
inline constexpr uint32_t kLevelMaskStride = 140;
inline constexpr uint32_t kLevelMaskTypes = 0x0DBC0;
inline constexpr uint32_t kLevelMaskIds = 0x0DC78;
inline constexpr uint32_t kLevelMaskCount = 0x0DD30;
inline constexpr uint32_t kLevelMaskEnd = 0x0DD34;
inline constexpr uint32_t kLevelRGBMask = 0x0DD44;
inline constexpr uint32_t kLevelRGBMaskStride = 60;
inline constexpr uint32_t kLevelRGBMaskTypes = 0x0E80C;
inline constexpr uint32_t kLevelRGBMaskIds = 0x0E8C4;
inline constexpr uint32_t kLevelRGBMaskCount = 0x0E97C;
inline constexpr uint32_t kLevelRGBMaskEnd = 0x0E980;
// Each channel holds two groups of five i32, 40 bytes in all, so the channels follow each other at
// 4, 44 and 84. They end at 124, and 16 reserved bytes complete the 140-byte block.
inline constexpr uint32_t kLevelPivotCount = 0;  // offsets inside a level block
inline constexpr uint32_t kLevelRPivots = 4;     // i32[5] first, then i32[5] second
inline constexpr uint32_t kLevelGPivots = 44;
inline constexpr uint32_t kLevelBPivots = 84;
inline constexpr uint32_t kLevelRGBPivots = 4;   // inside an RGB level block
inline constexpr uint32_t kPivotValues = 5;
// Add this to a channel's offset to reach its second group. Green starts at 44, so its second five
// values start at 44 + 20 = 64.
inline constexpr uint32_t kLevelPivotsSecond = kPivotValues * 4;  // second i32[5] after the first

inline constexpr uint32_t kReservedE980 = 0x0E980;
inline constexpr uint32_t kReservedE994 = 0x0E994;  // i32 -1
inline constexpr uint32_t kReservedE99C = 0x0E99C;  // i32 -1
inline constexpr uint32_t kReservedE9C4 = 0x0E9C4;  // i32 -1
inline constexpr uint32_t kReservedE9DC = 0x0E9DC;  // i32 -1
inline constexpr uint32_t kReservedE980End = 0x0E9F0;

// Tint (0x191) and regional tint (0x2A1): sections of 40 bytes carrying their
// own mask type and id.
inline constexpr uint32_t kTint = 0x0E9F0;
inline constexpr uint32_t kTintRed = 0x0E9F0;  // u16
inline constexpr uint32_t kTintGreen = 0x0E9F2;
inline constexpr uint32_t kTintBlue = 0x0E9F4;
inline constexpr uint32_t kTintAmount = 0x0E9F8;  // f64
inline constexpr uint32_t kTintMaskType = 0x0EA00;
inline constexpr uint32_t kTintMaskId = 0x0EA04;
inline constexpr uint32_t kTintEnd = 0x0EA18;
inline constexpr uint32_t kTintMask = 0x0EA18;
inline constexpr uint32_t kTintMaskStride = 40;
// Tint has no separate type and id arrays, so the count comes straight after the blocks: 0xEA18 +
// 46 x 40 = 0xF148.
inline constexpr uint32_t kTintMaskCount = 0x0F148;
inline constexpr uint32_t kTintMaskEnd = 0x0F14C;
inline constexpr uint32_t kTintBlockRed = 0;
inline constexpr uint32_t kTintBlockGreen = 2;
inline constexpr uint32_t kTintBlockBlue = 4;
inline constexpr uint32_t kTintBlockAmount = 8;
inline constexpr uint32_t kTintBlockMaskType = 16;
inline constexpr uint32_t kTintBlockMaskId = 20;

// Reserved: a 92-byte global section, then 46 x 72-byte sections and a count.
inline constexpr uint32_t kReservedF14C = 0x0F14C;
inline constexpr uint32_t kReservedF194 = 0x0F194;        // i32 -1
inline constexpr uint32_t kReservedF1A8 = 0x0F1A8;        // 46 x 72 bytes
inline constexpr uint32_t kReservedF1A8Stride = 72;
inline constexpr uint32_t kReservedF1A8Field = 0x34;      // i32 -1 in each section
inline constexpr uint32_t kReservedFE98 = 0x0FE98;        // count
inline constexpr uint32_t kReservedF14CEnd = 0x0FE9C;

// Blur (0x1B1) and regional blur (0x2B1): sections of 32 bytes.
inline constexpr uint32_t kBlur = 0x0FEB0;
inline constexpr uint32_t kBlurLevel = 0x0FEB0;  // f64
inline constexpr uint32_t kBlurMaskType = 0x0FEB8;
inline constexpr uint32_t kBlurMaskId = 0x0FEBC;
inline constexpr uint32_t kBlurEnd = 0x0FED0;
inline constexpr uint32_t kBlurMask = 0x0FED0;
inline constexpr uint32_t kBlurMaskStride = 32;
inline constexpr uint32_t kBlurMaskCount = 0x10490;
inline constexpr uint32_t kBlurMaskEnd = 0x10494;
inline constexpr uint32_t kBlurBlockLevel = 0;
inline constexpr uint32_t kBlurBlockMaskType = 8;
inline constexpr uint32_t kBlurBlockMaskId = 12;

inline constexpr uint32_t kReserved10494 = 0x10494;
inline constexpr uint32_t kReserved104AC = 0x104AC;  // i32 -1
inline constexpr uint32_t kReserved10494End = 0x10500;

// Grain (0x281).
inline constexpr uint32_t kGrain = 0x10500;
inline constexpr uint32_t kGrainAmount = 0x10500;      // f64
inline constexpr uint32_t kGrainReserved08 = 0x10508;  // f64 25.0
inline constexpr uint32_t kGrainReserved10 = 0x10510;  // f64 50.0
inline constexpr uint32_t kGrainFrame = 0x10518;       // f64 frame number
inline constexpr uint32_t kGrainMaskType = 0x10540;
inline constexpr uint32_t kGrainMaskId = 0x10544;
inline constexpr uint32_t kGrainEnd = 0x10548;

// The span is made of two runs of 23 records with zero bytes around them. The first run ends at
// 0x107A8 + 23 x 72 = 0x10E20, and 168 zero bytes separate it from the second run at 0x10EC8.
inline constexpr uint32_t kReserved10548 = 0x10548;
inline constexpr uint32_t kReserved107A8 = 0x107A8;  // 23 x 72 bytes: f32 12.0 at +0, u32 5000 at +12
inline constexpr uint32_t kReserved10EC8 = 0x10EC8;  // 23 x 20 bytes: u32 65535 at +0, u32 1 at +4
inline constexpr uint32_t kReserved10548End = 0x11188;

// Levels (0x61) and RGB levels (0x141): one block of the regional shape each.
inline constexpr uint32_t kLevel = 0x11188;
inline constexpr uint32_t kLevelEnd = 0x11214;
inline constexpr uint32_t kLevelRGB = 0x11214;
inline constexpr uint32_t kLevelRGBEnd = 0x11250;

// Tone curves: three channel records (0x171) and the master record (0x181).
inline constexpr uint32_t kToneCurveChannel = 0x11250;
inline constexpr uint32_t kToneCurveChannel0 = 0x11250;
inline constexpr uint32_t kToneCurveChannel1 = 0x11338;
inline constexpr uint32_t kToneCurveChannel2 = 0x11420;
inline constexpr uint32_t kToneCurveChannelEnd = 0x11508;
inline constexpr uint32_t kToneCurve = 0x11508;
inline constexpr uint32_t kToneCurveEnd = 0x115F0;
// Derived as record start plus 0xD0, here 0x11508 + 0xD0 = 0x115D8. These four names address the
// table pointers directly, and each is checked against the struct further down.
inline constexpr uint32_t kToneCurveValues = 0x115D8;          // pValues of the master record
inline constexpr uint32_t kToneCurveChannel0Values = 0x11320;  // pValues of the channel records
inline constexpr uint32_t kToneCurveChannel1Values = 0x11408;
inline constexpr uint32_t kToneCurveChannel2Values = 0x114F0;

// Clarity (0xE1) and regional clarity (0xF1): 20-byte sections.
inline constexpr uint32_t kClarity = 0x115F0;
inline constexpr uint32_t kClarityEnd = 0x11604;
inline constexpr uint32_t kClarityMask = 0x11604;
inline constexpr uint32_t kClarityMaskStride = 20;
inline constexpr uint32_t kClarityMaskTypes = 0x1199C;
inline constexpr uint32_t kClarityMaskIds = 0x11A54;
inline constexpr uint32_t kClarityMaskCount = 0x11B0C;
inline constexpr uint32_t kClarityMaskEnd = 0x11B10;
inline constexpr uint32_t kClarityBlockClarity = 0;
// Saturation (0x101) and regional saturation (0x111): 20-byte sections.
inline constexpr uint32_t kSaturation = 0x11B20;
inline constexpr uint32_t kSaturationEnd = 0x11B34;
// There are 24 unmapped bytes between the global section and this area, while the clarity area
// follows its global section with no gap. Regional start addresses therefore have to come from
// these constants and not from the end of the global section.
inline constexpr uint32_t kSaturationMask = 0x11B4C;
inline constexpr uint32_t kSaturationMaskStride = 20;
inline constexpr uint32_t kSaturationMaskTypes = 0x11EE4;
inline constexpr uint32_t kSaturationMaskIds = 0x11F9C;
inline constexpr uint32_t kSaturationMaskCount = 0x12054;
inline constexpr uint32_t kSaturationMaskEnd = 0x12058;
inline constexpr uint32_t kSaturationBlockSaturation = 0;

// HSL colour (0x71) and regional HSL (0x1E1): 116-byte sections.
inline constexpr uint32_t kHSLColor = 0x12068;
// Three arrays of eight i32 follow each other 32 bytes apart, and vibrancy comes after them at
// +96. Entry 3 of the saturation array is at 0x12088 + 12 = 0x12094.
inline constexpr uint32_t kHSLHue = 0x12068;         // i32[8]
inline constexpr uint32_t kHSLSaturation = 0x12088;  // i32[8]
inline constexpr uint32_t kHSLLuminance = 0x120A8;   // i32[8]
inline constexpr uint32_t kHSLVibrancy = 0x120C8;
inline constexpr uint32_t kHSLColorEnd = 0x120DC;
inline constexpr uint32_t kHSLColorMask = 0x120DC;
inline constexpr uint32_t kHSLColorMaskStride = 116;
inline constexpr uint32_t kHSLColorMaskTypes = 0x135B4;
inline constexpr uint32_t kHSLColorMaskIds = 0x1366C;
inline constexpr uint32_t kHSLColorMaskCount = 0x13724;
inline constexpr uint32_t kHSLColorMaskEnd = 0x13728;
inline constexpr uint32_t kHSLBlockHue = 0;
inline constexpr uint32_t kHSLBlockSaturation = 32;
inline constexpr uint32_t kHSLBlockLuminance = 64;
inline constexpr uint32_t kHSLBlockVibrancy = 96;

// Noise reduction (0x1000A1), then 46 reserved sections of the same shape.
inline constexpr uint32_t kNoise = 0x1374C;
inline constexpr uint32_t kNoiseLuminanceAmount = 0x1374C;
inline constexpr uint32_t kNoiseLuminanceDetail = 0x13754;
inline constexpr uint32_t kNoiseColorAmount = 0x13764;
inline constexpr uint32_t kNoiseColorDetail = 0x1376C;
inline constexpr uint32_t kNoiseEnd = 0x13790;
inline constexpr uint32_t kNoiseStride = 68;
inline constexpr uint32_t kNoiseReserved14 = 20;  // u32 4 in every section
inline constexpr uint32_t kNoiseReserved28 = 40;  // u32 4
inline constexpr uint32_t kNoiseReserved2C = 44;  // f32 1.0
// Has the full shape of a regional area, with types, ids and a count, but the region map marks it
// Reserved and the area table leaves it out. FindMaskArea therefore never returns it.
inline constexpr uint32_t kNoiseMask = 0x13790;   // reserved per-mask shape
inline constexpr uint32_t kNoiseMaskTypes = 0x143C8;
inline constexpr uint32_t kNoiseMaskIds = 0x14480;
inline constexpr uint32_t kNoiseMaskCount = 0x14538;
inline constexpr uint32_t kNoiseMaskEnd = 0x1453C;

inline constexpr uint32_t kReserved1453C = 0x1453C;
inline constexpr uint32_t kReserved14550 = 0x14550;  // u32 65535
inline constexpr uint32_t kReserved14554 = 0x14554;  // u32 1
inline constexpr uint32_t kReserved14564 = 0x14564;  // u32 65535
inline constexpr uint32_t kReserved14568 = 0x14568;  // u32 1
inline constexpr uint32_t kReserved1453CEnd = 0x1457C;

// Sharpness (0x81).
inline constexpr uint32_t kSharp = 0x1457C;
inline constexpr uint32_t kSharpAmount = 0x1457C;
inline constexpr uint32_t kSharpRadius = 0x14580;      // f32
inline constexpr uint32_t kSharpReserved08 = 0x14584;  // f32 8.0
inline constexpr uint32_t kSharpDetail = 0x14588;
inline constexpr uint32_t kSharpMask = 0x1458C;
inline constexpr uint32_t kSharpOutput = 0x14590;
inline constexpr uint32_t kSharpEnd = 0x14594;

inline constexpr uint32_t kReserved14594 = 0x14594;
inline constexpr uint32_t kReserved145AC = 0x145AC;  // 46 x 24 bytes: f32 12.0 at +0
inline constexpr uint32_t kReserved14594End = 0x14B7C;

// Post-vignette (0x121); the amount also decides the double stretch.
inline constexpr uint32_t kPostVignette = 0x14B7C;
inline constexpr uint32_t kPostVignetteAmount = 0x14B7C;
inline constexpr uint32_t kPostVignetteMidPoint = 0x14B80;
inline constexpr uint32_t kPostVignetteFeather = 0x14B84;
inline constexpr uint32_t kPostVignetteRoundness = 0x14B88;
inline constexpr uint32_t kPostVignetteFixed = 0x14B8C;
inline constexpr uint32_t kPostVignetteEnd = 0x14B90;

// 55 f64 words fill 440 bytes up to 0x14D48, and two f32 then end the span at 0x14D50. Some of the
// words have nonzero constructed values, listed by index in TaskReserved14B90.
inline constexpr uint32_t kReserved14B90 = 0x14B90;  // f64 words, then two f32
inline constexpr uint32_t kReserved14D48 = 0x14D48;  // f32 1.0
inline constexpr uint32_t kReserved14D4C = 0x14D4C;  // f32 1.0
inline constexpr uint32_t kReserved14B90End = 0x14D50;

// Black and white (0x11): luminance bands and the on flag.
inline constexpr uint32_t kBlackWhite = 0x14D50;  // i32[8]
inline constexpr uint32_t kBlackWhiteEnd = 0x14D70;
// The on flag lies far from the luminance bands it belongs to. The region map therefore has two
// entries with the black and white function id, and code that handles the function has to cover
// both.
inline constexpr uint32_t kBlackWhiteOn = 0x16814;  // u8
inline constexpr uint32_t kBlackWhiteOnEnd = 0x16815;

// Colour splash (0x2C1): one 56-byte payload; regional (0x2D1): 47 payloads.
inline constexpr uint32_t kColorSplash = 0x14D80;
inline constexpr uint32_t kColorSplashEnd = 0x14DB8;
// This area has 47 payloads, not 46, and neither type and id arrays nor a count. It ends right
// after the last payload: 0x15DA0 + 47 x 56 = 0x167E8. Loops over it must use
// kColorSplashMaskBlocks.
inline constexpr uint32_t kColorSplashMask = 0x15DA0;
inline constexpr uint32_t kColorSplashMaskStride = 56;
inline constexpr uint32_t kColorSplashMaskBlocks = 47;
inline constexpr uint32_t kColorSplashMaskEnd = 0x167E8;
inline constexpr uint32_t kSplashDropperColor = 0x04;  // inside a payload: 3 x 32 bits
inline constexpr uint32_t kSplashMaxComponent = 0x10;
inline constexpr uint32_t kSplashColorGroup = 0x14;
inline constexpr uint32_t kSplashColorGroupByte = 0x18;
inline constexpr uint32_t kSplashMaskId = 0x20;

inline constexpr uint32_t kReserved14DB8 = 0x14DB8;
inline constexpr uint32_t kReserved14DC4 = 0x14DC4;  // 46 x 88 bytes: u32 65535, u32 1, i32 -1 at +40
inline constexpr uint32_t kReserved14DB8End = 0x15DA0;

// Colour shift (0x2E1).
inline constexpr uint32_t kColorShift = 0x16800;  // f32 hue shift
inline constexpr uint32_t kColorShiftEnd = 0x16804;

// Starts 3 bytes after the one-byte black and white flag, which brings the block back to a 4-byte
// boundary.
inline constexpr uint32_t kReserved16818 = 0x16818;
inline constexpr uint32_t kReserved16830 = 0x16830;  // u32 1
inline constexpr uint32_t kReserved1687C = 0x1687C;  // f32 1.0
inline constexpr uint32_t kReserved16880 = 0x16880;  // u32 1
inline constexpr uint32_t kReserved168C8 = 0x168C8;  // f32 1.0
inline constexpr uint32_t kReserved168CC = 0x168CC;  // u32 1
inline constexpr uint32_t kReserved16900 = 0x16900;  // 23 x 72 bytes: f32 12.0, u32 5000 at +12
inline constexpr uint32_t kReserved16F78 = 0x16F78;  // 23 x 56 bytes: u32 65535, u32 1
inline constexpr uint32_t kReserved16818End = 0x174D0;

// Show mask (0x131): seven u32 words.
inline constexpr uint32_t kShowMask = 0x174D0;
inline constexpr uint32_t kShowMaskType = 0x174D0;
inline constexpr uint32_t kShowMaskId = 0x174D4;
inline constexpr uint32_t kShowMaskRed = 0x174D8;
inline constexpr uint32_t kShowMaskGreen = 0x174DC;
inline constexpr uint32_t kShowMaskBlue = 0x174E0;
inline constexpr uint32_t kShowMaskWord5 = 0x174E4;
inline constexpr uint32_t kShowMaskWord6 = 0x174E8;
inline constexpr uint32_t kShowMaskEnd = 0x174EC;

inline constexpr uint32_t kReserved174EC = 0x174EC;
inline constexpr uint32_t kReserved1751C = 0x1751C;  // i32 -1
inline constexpr uint32_t kReserved17554 = 0x17554;  // i32 -1
inline constexpr uint32_t kReserved17634 = 0x17634;  // i32 -1
inline constexpr uint32_t kReserved17638 = 0x17638;  // i32 -1
inline constexpr uint32_t kReserved174ECEnd = 0x1763C;

// Colour replacement (0x221) and regional (0x231): 56-byte sections.
inline constexpr uint32_t kColorReplacement = 0x1763C;
inline constexpr uint32_t kColorReplacementValues = 0x1763C;  // f32[4]
inline constexpr uint32_t kColorReplacementColor = 0x1764C;   // i32[3]
inline constexpr uint32_t kColorReplacementMaxComponent = 0x17658;
inline constexpr uint32_t kColorReplacementColorGroup = 0x1765C;
inline constexpr uint32_t kColorReplacementColorGroupByte = 0x17660;
inline constexpr uint32_t kColorReplacementEnd = 0x17674;
inline constexpr uint32_t kColorReplacementMask = 0x17674;
inline constexpr uint32_t kColorReplacementMaskStride = 56;
inline constexpr uint32_t kColorReplacementMaskTypes = 0x18084;
inline constexpr uint32_t kColorReplacementMaskIds = 0x1813C;
inline constexpr uint32_t kColorReplacementMaskCount = 0x181F4;
inline constexpr uint32_t kColorReplacementMaskEnd = 0x181F8;
inline constexpr uint32_t kCRBlockValues = 0;
inline constexpr uint32_t kCRBlockColor = 16;
inline constexpr uint32_t kCRBlockMaxComponent = 28;
inline constexpr uint32_t kCRBlockColorGroup = 32;
inline constexpr uint32_t kCRBlockColorGroupByte = 36;

// Split tone (0x251) and colour wheel (0x3A1).
inline constexpr uint32_t kSplitTone = 0x181F8;
inline constexpr uint32_t kSplitToneLightHue = 0x181F8;
inline constexpr uint32_t kSplitToneLightSaturation = 0x181FC;
inline constexpr uint32_t kSplitToneBalance = 0x18200;
inline constexpr uint32_t kSplitToneDarkHue = 0x18204;
inline constexpr uint32_t kSplitToneDarkSaturation = 0x18208;
inline constexpr uint32_t kSplitToneEnd = 0x1820C;
inline constexpr uint32_t kColorWheel = 0x1820C;
inline constexpr uint32_t kColorWheelHighLightHue = 0x1820C;
inline constexpr uint32_t kColorWheelHighLightSaturation = 0x18210;
inline constexpr uint32_t kColorWheelHighLightLuminance = 0x18214;
inline constexpr uint32_t kColorWheelShadowsHue = 0x18218;
inline constexpr uint32_t kColorWheelShadowsSaturation = 0x1821C;
inline constexpr uint32_t kColorWheelShadowsLuminance = 0x18220;
inline constexpr uint32_t kColorWheelMidToneHue = 0x18224;
inline constexpr uint32_t kColorWheelMidToneSaturation = 0x18228;
inline constexpr uint32_t kColorWheelMidToneLuminance = 0x1822C;
inline constexpr uint32_t kColorWheelEnd = 0x18230;

// Regional fill colour (0x3C1): 46 x 36 bytes.
inline constexpr uint32_t kFillColorMask = 0x1833C;
inline constexpr uint32_t kFillColorMaskStride = 36;
inline constexpr uint32_t kFillColorMaskTypes = 0x189B4;
inline constexpr uint32_t kFillColorMaskIds = 0x18A6C;
inline constexpr uint32_t kFillColorMaskCount = 0x18B24;
inline constexpr uint32_t kFillColorMaskEnd = 0x18B28;
inline constexpr uint32_t kFillBlockColor = 0;  // i32 red, green, blue
inline constexpr uint32_t kFillBlockColorDepth = 12;
inline constexpr uint32_t kFillBlockColorSpace = 16;
}  // namespace EffectTaskLayout

// Offsets inside a ToneCurveRecord.
namespace ToneCurveLayout {
// The offsets in this namespace are relative to one record. Add the record's own address in the
// block, for example 0x11338 + 0xD0 = 0x11408 for the table pointer of the second channel curve.
inline constexpr uint32_t kSize = 232;
inline constexpr uint32_t kAnchors = 0x10;  // f32[3]: 0.25, 0.5, 0.75
inline constexpr uint32_t kRange = 0x1C;    // u32 65535
inline constexpr uint32_t kValid = 0xC4;    // u8 bValid
inline constexpr uint32_t kMaxValue = 0xC8;
inline constexpr uint32_t kCount = 0xCC;
inline constexpr uint32_t kValues = 0xD0;   // i32* pValues
// One more than kRange, so a table of this length has an entry for each index from 0 to 65535.
// That is 262,144 bytes of i32 values per curve, held outside the block.
inline constexpr uint32_t kCurveEntries = 65536;
}  // namespace ToneCurveLayout

// ---------------------------------------------------------------------------
// Records and sections.

// One tone curve. The table that pValues points to (nCount i32 values)
// belongs to whoever holds the task, never to the record: destroying the
// record frees nothing.
struct ToneCurveRecord {
  // Reserved bytes are spelled out so that the named fields land on the pinned offsets: 16 here
  // put the anchors at 0x10. Adding, removing or resizing a member moves what follows and stops
  // the build at the asserts below.
  uint8_t reserved00[16];
  float fAnchor[3];
  uint32_t nRange;
  uint8_t reserved20[0xC4 - 0x20];
  uint8_t bValid;
  // Explicit padding that brings the next u32 from 0xC5 to 0xC8. The compiler would insert the
  // same 3 bytes; naming them makes them ordinary members.
  uint8_t padding0C5[3];
  uint32_t nMaxValue;
  uint32_t nCount;
  // Null after SetConstructedState, with nCount and bValid zero. Copying a record or a whole task
  // copies this address and not the table, so copies share one table, and its holder must keep it
  // alive until the last copy is done with it.
  int32_t* pValues;
  uint8_t reserved0D8[16];

  // Static members take no room in the record, so these defaults leave the 232-byte size as it is.
  static constexpr float kAnchorDefaults[3] = {0.25f, 0.5f, 0.75f};
  static constexpr uint32_t kRangeDefault = 65535;

  // The constructed state: every byte zero except the anchors and the range.
  void SetConstructedState() noexcept {
    // The clearing has to come first, since it covers the whole record and would wipe the anchors
    // and range set below. It also drops any pValues already stored without freeing it, so a
    // holder that owns a table must keep its own pointer before resetting a record.
    std::memset(static_cast<void*>(this), 0, sizeof(*this));
    for (int i = 0; i < 3; ++i) fAnchor[i] = kAnchorDefaults[i];
    nRange = kRangeDefault;
  }
};

// The three embedded Setting records: {table pointer; u32 1; 12 zero bytes}.
// They are carried for the engine; nothing in this system calls them.
struct TaskSettingRecord;
// A table with one function pointer, reached through the first word of a setting record. It is
// ordinary data: a real virtual function in the record would cost EffectTask its standard layout
// and trivial copying, and the asserts below would reject it.
struct TaskSettingTable {
  void (*pfnDeletingDestructor)(TaskSettingRecord* self, uint32_t flags);
};
// Has the signature of the table entry and does nothing with either argument. The setting records
// are part of the task's own memory, so releasing one separately would be an error.
inline void DestroyEmbeddedSetting(TaskSettingRecord*, uint32_t) noexcept {}  // embedded: nothing to free
// The three tables have equal contents but separate addresses, so a record's pTable still tells
// which setting it is. Being constants with static storage they outlive the tasks that point to
// them, as long as their module stays loaded.
inline constexpr TaskSettingTable kEyeEnlargeSettingTable{&DestroyEmbeddedSetting};
inline constexpr TaskSettingTable kFaceThinningSettingTable{&DestroyEmbeddedSetting};
inline constexpr TaskSettingTable kEyeBagRemovalSettingTable{&DestroyEmbeddedSetting};

// An 8-byte pointer, a u32 and 12 reserved bytes make 24. With 4-byte pointers the sum would be 20
// and the size assert below would fail, so this layout builds for 64-bit targets.
struct TaskSettingRecord {
  const TaskSettingTable* pTable;
  uint32_t nValue;  // 1
  uint8_t reserved0C[12];
};
// The three derived types add no members. This keeps them standard layout and the same size as the
// base; a data member added here would break both, because base and derived class would then each
// hold data.
struct EyeEnlargeSetting : TaskSettingRecord {};
struct FaceThinningSetting : TaskSettingRecord {};
struct EyeBagRemovalSetting : TaskSettingRecord {};

// The number in a reserved member's name is its address in the block, so nReserved08 is the first
// word of a section that starts at 0x08. The regional block below names its members by offset
// within the block instead.
struct TaskWBSection {  // 0x00008-0x000B7
  uint32_t nReserved08;
  uint32_t nReserved0C;
  int32_t nTemperature;  // kelvin
  int32_t nTint;
  uint32_t nReserved18;
  uint8_t reserved1C[0xB8 - 0x1C];
};
// The first four words match the global section, with temperature at +8 and tint at +12. The fifth
// differs: the global section has 1 there after construction, while these blocks have reserved
// zero bytes.
struct TaskWBMaskBlock {
  uint32_t nReserved00;
  uint32_t nReserved04;
  int32_t nTemperature;
  int32_t nTint;
  uint8_t reserved10[16];
};
// All fields are zero after construction. The double comes first, so the section start must be a
// multiple of 8, as 0x800 is.
struct TaskToneSection {  // 0x00800-0x0081F
  double dExposure;
  int32_t nRecovery;
  int32_t nFillLight;
  int32_t nWhites;
  int32_t nBlacks;
  int32_t nBrightness;
  int32_t nContrast;
};
// This is a shorter form and not a copy of the global section: brightness and contrast sit at +8
// and +12, where the global section keeps recovery and fill light. A handler cannot use one type's
// offsets for the other.
struct TaskToneMaskBlock {
  double dExposure;
  int32_t nBrightness;
  int32_t nContrast;
  uint8_t reserved10[16];
};
// The same type serves as the global section and as regional block. The constructor gives both the
// same nonzero start values, two radii of 1 and an edge strength of 1.0, while glow strength and
// both balances stay 0.
struct TaskHDRSection {  // global section and regional block
  int32_t nGlowStrength;
  int32_t nGlowRadius;  // 1
  int32_t nGlowBalance;
  float fEdgeStrength;  // 1.0
  int32_t nEdgeRadius;  // 1
  int32_t nEdgeBalance;
  uint8_t reserved18[16];
};
struct TaskToneCurveChannelBlock {
  ToneCurveRecord curve[3];
};
// The first index of a pivot array picks the group and the second the value, so nGPivots[1][0] is
// at 44 + 20 = 64. Swapping the dimensions would keep the size and the channel offsets but scatter
// the values; the assert on nRPivots[1] catches it for red.
struct TaskLevelChannelBlock {  // global section and regional block
  int32_t nPivotCount;
  int32_t nRPivots[2][5];  // first and second
  int32_t nGPivots[2][5];
  int32_t nBPivots[2][5];
  uint8_t reserved7C[16];
};
// Same scheme as the channel block with a single pair of groups: 4 + 40 + 16 = 60 bytes.
struct TaskLevelRGBBlock {  // global section and regional block
  int32_t nPivotCount;
  int32_t nRGBPivots[2][5];
  uint8_t reserved2C[16];
};
// Colours are 16-bit here, while the splash, replacement and fill colour blocks use 32-bit words.
// The explicit nPadding06 completes 8 bytes, so dAmount starts at +8.
struct TaskTintSection {  // global section and regional block
  uint16_t nRed;
  uint16_t nGreen;
  uint16_t nBlue;
  uint16_t nPadding06;
  double dAmount;
  uint32_t nMaskType;
  uint32_t nMaskId;  // 0xFFFFFFFF
  uint8_t reserved18[16];
};
// The mask id starts as 0xFFFFFFFF in the global section and in each regional block, while type
// and level start at 0.
struct TaskBlurSection {  // global section and regional block
  double dLevel;
  uint32_t nMaskType;
  uint32_t nMaskId;  // 0xFFFFFFFF
  uint8_t reserved10[16];
};
// Four doubles and 32 reserved bytes put the mask type at +64 and the id at +68, which ends the
// section at 72 bytes.
struct TaskGrainSection {  // 0x10500-0x10547
  double dAmount;
  double dReserved08;  // 25.0
  double dReserved10;  // 50.0
  double dFrame;
  uint8_t reserved20[32];
  uint32_t nMaskType;
  uint32_t nMaskId;  // 0xFFFFFFFF
};
struct TaskClaritySection {  // global section and regional block
  int32_t nClarity;
  uint8_t reserved04[16];
};
struct TaskSaturationSection {  // global section and regional block
  int32_t nSaturation;
  uint8_t reserved04[16];
};
// Ends in 16 reserved bytes after vibrancy: 3 x 32 + 4 + 16 = 116. That is not a multiple of 8, so
// adding a 64-bit member would change the stride of the regional area.
struct TaskHSLSection {  // global section and regional block
  int32_t nHue[8];
  int32_t nSaturation[8];
  int32_t nLuminance[8];
  int32_t nVibrancy;
  uint8_t reserved64[16];
};
// Reserved names give the offset within the section in hexadecimal: nReserved14 is at 20,
// nReserved28 at 40 and fReserved2C at 44. These three have nonzero start values, in the global
// section and in the 46 reserved ones.
struct TaskNoiseSection {  // global section and the 46 reserved sections
  int32_t nLuminanceAmount;
  uint32_t nReserved04;
  int32_t nLuminanceDetail;
  uint32_t nReserved0C;
  uint32_t nReserved10;
  uint32_t nReserved14;  // 4
  int32_t nColorAmount;
  uint32_t nReserved1C;
  int32_t nColorDetail;
  uint32_t nReserved24;
  uint32_t nReserved28;  // 4
  float fReserved2C;     // 1.0
  uint8_t reserved30[20];
};
// Just fReserved08 is nonzero after construction. The radius starts at 0.0, so code that fills the
// section has to write it.
struct TaskSharpSection {  // 0x1457C-0x14593
  int32_t nAmount;
  float fRadius;
  float fReserved08;  // 8.0
  int32_t nDetail;
  int32_t nMask;
  int32_t nOutput;
};
// After construction the feather is 100 and nFixed is 1, while the amount, midpoint and roundness
// are 0.
struct TaskPostVignetteSection {  // 0x14B7C-0x14B8F
  int32_t nAmount;
  int32_t nMidPoint;
  int32_t nFeather;  // 100
  int32_t nRoundness;
  int32_t nFixed;    // 1
};
struct TaskBlackWhiteSection {  // 0x14D50-0x14D6F
  int32_t nLuminance[8];
};
// The colour-splash payload: the task's splash section, each regional splash
// section and the payload of a splash key.
struct ColorSplashPayload {
  float fReserved00;
  uint32_t nDropperColor[3];  // 16-bit red, green, blue in 32-bit words
  int32_t nMaxComponent;      // 65535
  int32_t nColorGroup;        // 1
  uint8_t bColorGroup;
  uint8_t padding19[3];
  int32_t nReserved1C;
  uint32_t nMaskId;  // 0xFFFFFFFF
  float fReserved24;
  uint8_t reserved28[16];
};
// The region map calls this section PerMask, yet it holds one mask type and id and has no array of
// blocks. FindMaskArea returns null for its function id.
struct TaskShowMaskSection {  // 0x174D0-0x174EB
  uint32_t nMaskType;
  uint32_t nMaskId;  // 0xFFFFFFFF
  uint32_t nRed;
  uint32_t nGreen;
  uint32_t nBlue;
  uint32_t nWord5;  // 65535
  uint32_t nWord6;  // 1
};
// Carries no mask type or id of its own. In the regional area they come from the two arrays behind
// the blocks.
struct TaskColorReplacementSection {  // global section and regional block
  float fValue[4];
  int32_t nColor[3];
  int32_t nMaxComponent;  // 65535
  int32_t nColorGroup;    // 1
  uint8_t bColorGroup;
  uint8_t padding25[3];
  uint8_t reserved28[16];
};
struct TaskSplitToneSection {  // 0x181F8-0x1820B
  float fLightHue;
  float fLightSaturation;
  float fBalance;
  float fDarkHue;
  float fDarkSaturation;
};
struct TaskColorWheelSection {  // 0x1820C-0x1822F
  float fHighLightHue;
  float fHighLightSaturation;
  float fHighLightLuminance;
  float fShadowsHue;
  float fShadowsSaturation;
  float fShadowsLuminance;
  float fMidToneHue;
  float fMidToneSaturation;
  float fMidToneLuminance;
};
// Every block starts with the pair 65535 and 1 in depth and space. There is no global counterpart
// of this section in the block.
struct TaskFillColorBlock {
  int32_t nRed;
  int32_t nGreen;
  int32_t nBlue;
  int32_t eColorDepth;  // 65535
  int32_t eColorSpace;  // 1
  uint8_t reserved14[16];
};
// Describes a pixel buffer held elsewhere; copying or destroying a task leaves the buffer alone.
// After construction the pointer is null, the sizes are 0, the pixel type is 2 and b16Bit is 0.
// The two format fields are separate words, so a 16-bit output has to set both consistently.
struct TaskOutputImage {  // FUNCTION_GET_BUFFER: where the engine writes
  uint8_t* pPixels;
  uint8_t reserved08[12];
  uint32_t nWidth;
  uint32_t nHeight;
  uint32_t nRowLength;
  uint32_t nPixelType;  // 2 = 8-bit BGRA, 3 = 16-bit BGRA
  uint32_t b16Bit;
};

// A regional mask area: 46 blocks, then mask type[46], mask id[46], count.
// Areas of 8-byte-aligned blocks end in 4 explicit padding bytes.
template <class Block, bool kTailPad = (alignof(Block) == 8)>
struct MaskArea {
  // One index ties the three arrays together: block[i] belongs to nMaskType[i] and nMaskId[i]. In
  // the regional tone area, index 2 means the block at 0x1180 + 64 = 0x11C0, its type at 0x1748
  // and its id at 0x1800. Valid indexes run from 0 to 45.
  Block block[MAX_MASK_BLOCKS];
  uint32_t nMaskType[MAX_MASK_BLOCKS];
  uint32_t nMaskId[MAX_MASK_BLOCKS];
  uint32_t nCount;
};
// Chosen by the default argument when the block type has 8-byte alignment, as with the regional
// tone blocks (a double) and both regional curve areas (a pointer). Their blocks fill a multiple
// of 8 bytes, the two arrays add 368 and the count 4, which leaves 4 bytes up to the next
// boundary.
template <class Block>
struct MaskArea<Block, true> {
  Block block[MAX_MASK_BLOCKS];
  uint32_t nMaskType[MAX_MASK_BLOCKS];
  uint32_t nMaskId[MAX_MASK_BLOCKS];
  uint32_t nCount;
  // The compiler would add these bytes in any case. They lie past the engine's end offset, so the
  // gap member after such an area subtracts 4.
  uint32_t nPaddingTail;  // outside the engine's area
};
// The tint and blur areas carry type and id inside each block; their count
// directly follows the blocks (a separate member of the task).
template <class Block>
struct InBlockMaskArea {
  // The count is kept out of this struct for a reason of alignment. The blocks hold a double, so a
  // count inside would round the size up to a multiple of 8, and the span that must start at
  // 0xF14C behind the tint count would move to 0xF150.
  Block block[MAX_MASK_BLOCKS];
};

// Reserved spans: carried for the engine with their constructed values.
struct TaskReservedE980 {
  // Members of this and the following reserved structs are named by their offset within the
  // struct. The absolute address is the span's start plus that offset, here 0xE980 + 0x14 =
  // 0xE994.
  uint8_t reserved00[0x14];
  int32_t nReserved14;  // -1
  uint32_t nReserved18;
  int32_t nReserved1C;  // -1
  uint8_t reserved20[0x24];
  int32_t nReserved44;  // -1
  uint8_t reserved48[0x14];
  int32_t nReserved5C;  // -1
  uint8_t reserved60[0x10];
};
// Of these 92 bytes one word is nonzero after construction. The 72-byte section below has the same
// kind of word and the same 16 bytes after it, but 20 fewer bytes in front.
struct TaskReservedSection92 {
  uint8_t reserved00[0x48];
  int32_t nReserved48;  // -1
  uint8_t reserved4C[0x10];
};
struct TaskReservedSection72 {
  uint8_t reserved00[0x34];
  int32_t nReserved34;  // -1
  uint8_t reserved38[0x10];
};
// All parts have 4-byte alignment, so no hidden padding appears: 92 + 46 x 72 + 4 = 3,408 bytes,
// which ends at 0xFE9C.
struct TaskReservedF14C {
  TaskReservedSection92 global;
  TaskReservedSection72 section[MAX_MASK_BLOCKS];
  uint32_t nCount;
};
struct TaskReserved10494 {
  uint8_t reserved00[0x18];
  int32_t nReserved18;  // -1
  uint8_t reserved1C[0x50];
};
// Used by two reserved spans, at 0x107A8 and at 0x16900, with 23 records in each. A change to the
// shape therefore moves both spans.
struct TaskReservedTone72 {  // f32 12.0 at +0, u32 5000 at +12
  float fReserved00;
  uint32_t nReserved04;
  uint32_t nReserved08;
  uint32_t nReserved0C;
  uint8_t reserved10[56];
};
struct TaskReservedDepth20 {  // u32 65535, u32 1
  uint32_t nReserved00;
  uint32_t nReserved04;
  uint8_t reserved08[12];
};
// The byte arrays place the two runs: 0x260 in front of the first, 0xA8 between them and 0xF4
// behind the second, so that the span ends where the global level section begins.
struct TaskReserved10548 {
  uint8_t reserved000[0x260];
  TaskReservedTone72 sectionA[23];  // from 0x107A8
  uint8_t reserved8D8[0xA8];
  TaskReservedDepth20 sectionB[23];  // from 0x10EC8
  uint8_t reservedB4C[0xF4];
};
struct TaskReserved1453C {
  uint8_t reserved00[0x14];
  uint32_t nReserved14;  // 65535
  uint32_t nReserved18;  // 1
  uint8_t reserved1C[0x0C];
  uint32_t nReserved28;  // 65535
  uint32_t nReserved2C;  // 1
  uint8_t reserved30[0x10];
};
struct TaskReservedSection24 {
  float fReserved00;  // 12.0
  uint8_t reserved04[20];
};
// 24 leading bytes, 46 x 24 = 1,104 bytes of sections and 384 trailing bytes reach 0x14B7C, the
// start of the post-vignette section.
struct TaskReserved14594 {
  uint8_t reserved000[0x18];
  TaskReservedSection24 section[MAX_MASK_BLOCKS];  // from 0x145AC
  uint8_t reserved468[0x180];
};
struct TaskReserved14B90 {
  // The array index converts to an address by 8 bytes per word: word 8 is at 0x14B90 + 64 =
  // 0x14BD0, and word 51, the highest one set, is at 0x14D28.
  double dReserved[55];  // word i at 0x14B90 + 8 i
  float fReserved[2];    // 0x14D48, 0x14D4C: 1.0
  // Indexes into dReserved, not offsets. This list and the next have no index in common, so the
  // order in which they are applied does not matter. The 35 words in neither list stay 0.0.
  static constexpr int kOneWords[12] = {8, 9, 13, 18, 23, 28, 30, 31, 35, 40, 45, 50};    // 1.0
  static constexpr int kHalfWords[8] = {14, 19, 24, 29, 36, 41, 46, 51};                  // 0.5
};
struct TaskReservedSection88 {
  uint32_t nReserved00;  // 65535
  uint32_t nReserved04;  // 1
  uint8_t reserved08[0x20];
  int32_t nReserved28;   // -1
  uint8_t reserved2C[0x2C];
};
// 12 bytes in front and 12 behind the 46 sections of 88 bytes make up the exact distance from the
// global splash payload to the 47 regional ones.
struct TaskReserved14DB8 {
  uint8_t reserved000[0x0C];
  TaskReservedSection88 section[MAX_MASK_BLOCKS];  // from 0x14DC4
  uint8_t reservedFDC[0x0C];
};
struct TaskReservedDepth56 {  // u32 65535, u32 1
  uint32_t nReserved00;
  uint32_t nReserved04;
  uint8_t reserved08[48];
};
// The single words before the two runs are fixed by the byte arrays between them. The first run
// starts at 0x16818 + 0xE8 = 0x16900, and 23 x 72 bytes later the second one starts at 0x16F78
// without a gap.
struct TaskReserved16818 {
  uint8_t reserved000[0x18];
  uint32_t nReserved018;  // 1
  uint8_t reserved01C[0x48];
  float fReserved064;     // 1.0
  uint32_t nReserved068;  // 1
  uint8_t reserved06C[0x44];
  float fReserved0B0;     // 1.0
  uint32_t nReserved0B4;  // 1
  uint8_t reserved0B8[0x30];
  TaskReservedTone72 sectionA[23];   // from 0x16900
  TaskReservedDepth56 sectionB[23];  // from 0x16F78
  uint8_t reservedC68[0x50];
};
struct TaskReserved174EC {
  uint8_t reserved000[0x30];
  int32_t nReserved030;  // -1
  uint8_t reserved034[0x34];
  int32_t nReserved068;  // -1
  uint8_t reserved06C[0xDC];
  int32_t nReserved148;  // -1
  int32_t nReserved14C;  // -1
};

// ---------------------------------------------------------------------------
// The block.
struct EffectTask {
  // Copies the complete template, gaps included, so two newly constructed tasks are equal byte for
  // byte. Copying or assigning a task does not come through here: those operations are trivial and
  // duplicate the source, with its pointers. A task takes about 100 KB wherever it is placed, so a
  // local one weighs heavily on the stack.
  EffectTask() noexcept { std::memcpy(static_cast<void*>(this), &Template(), sizeof(EffectTask)); }

  // The constructed state, built once per module.
  static const EffectTask& Template() noexcept {
    // The language runs this initialisation once, on the first call, even when several threads
    // arrive together. The tag picks the private constructor; using the default constructor here
    // would call Template() again during its own initialisation, which is undefined.
    static const EffectTask s_template{BuildTag{}};
    return s_template;
  }

  // Construction leaves this at 0, so whoever fills a block has to set it. The region map uses 0
  // for ranges that no function owns.
  uint32_t nFunctionId;  // FunctionId of the block
  uint32_t nHeader;      // 15
  // From here on the members stand in address order. Each one is held in place by the sizes of
  // those before it, and the offset asserts below name the first one that moves.
  TaskWBSection wb;
  MaskArea<TaskWBMaskBlock> wbMask;
  // Gap members are named after their start address and sized by subtracting two layout constants,
  // here 0x800 - 0x7EC = 20 bytes. They belong to no region and are zero after construction.
  uint8_t gap007EC[EffectTaskLayout::kTone - EffectTaskLayout::kWBMaskEnd];
  TaskToneSection tone;
  uint8_t gap00820[EffectTaskLayout::kHDR - EffectTaskLayout::kToneEnd];
  TaskHDRSection hdr;
  MaskArea<TaskHDRSection> hdrMask;
  uint8_t gap01124[EffectTaskLayout::kToneMask - EffectTaskLayout::kHDRMaskEnd];
  MaskArea<TaskToneMaskBlock> toneMask;
  // The extra 4 is the nPaddingTail of the area before it, which already covers the bytes from
  // 0x18B4 to 0x18B8. The gap is thus 0x18C8 - 0x18B4 - 4 = 16 bytes. The gaps after the two
  // regional curve areas follow the same rule.
  uint8_t gap018B8[EffectTaskLayout::kToneCurveChannelMask - EffectTaskLayout::kToneMaskEnd - 4];
  MaskArea<TaskToneCurveChannelBlock> toneCurveChannelMask;
  uint8_t gap09750[EffectTaskLayout::kToneCurveMask - EffectTaskLayout::kToneCurveChannelMaskEnd - 4];
  MaskArea<ToneCurveRecord> toneCurveMask;
  uint8_t gap0C288[EffectTaskLayout::kLevelMask - EffectTaskLayout::kToneCurveMaskEnd - 4];
  MaskArea<TaskLevelChannelBlock> levelMask;
  uint8_t gap0DD34[EffectTaskLayout::kLevelRGBMask - EffectTaskLayout::kLevelMaskEnd];
  MaskArea<TaskLevelRGBBlock> levelRGBMask;
  TaskReservedE980 reservedE980;
  TaskTintSection tint;
  InBlockMaskArea<TaskTintSection> tintMask;
  // Directly follows the last tint block. It is a task member and not part of the area, so code
  // that handles areas generically finds it through the descriptor's count offset.
  uint32_t nTintMaskCount;
  TaskReservedF14C reservedF14C;
  uint8_t gap0FE9C[EffectTaskLayout::kBlur - EffectTaskLayout::kReservedF14CEnd];
  TaskBlurSection blur;
  InBlockMaskArea<TaskBlurSection> blurMask;
  uint32_t nBlurMaskCount;
  TaskReserved10494 reserved10494;
  TaskGrainSection grain;
  TaskReserved10548 reserved10548;
  TaskLevelChannelBlock level;
  TaskLevelRGBBlock levelRGB;
  // Three records in one array, followed directly by the master curve. Each has its own pValues,
  // so up to four tables can hang on the global curves of a task.
  ToneCurveRecord toneCurveChannel[3];
  ToneCurveRecord toneCurve;
  TaskClaritySection clarity;
  MaskArea<TaskClaritySection> clarityMask;
  uint8_t gap11B10[EffectTaskLayout::kSaturation - EffectTaskLayout::kClarityMaskEnd];
  TaskSaturationSection saturation;
  uint8_t gap11B34[EffectTaskLayout::kSaturationMask - EffectTaskLayout::kSaturationEnd];
  MaskArea<TaskSaturationSection> saturationMask;
  uint8_t gap12058[EffectTaskLayout::kHSLColor - EffectTaskLayout::kSaturationMaskEnd];
  TaskHSLSection hslColor;
  MaskArea<TaskHSLSection> hslColorMask;
  uint8_t gap13728[EffectTaskLayout::kNoise - EffectTaskLayout::kHSLColorMaskEnd];
  TaskNoiseSection noise;
  MaskArea<TaskNoiseSection> noiseMask;  // reserved: no handler fills it
  TaskReserved1453C reserved1453C;
  TaskSharpSection sharp;
  TaskReserved14594 reserved14594;
  TaskPostVignetteSection postVignette;
  TaskReserved14B90 reserved14B90;
  TaskBlackWhiteSection blackWhite;
  uint8_t gap14D70[EffectTaskLayout::kColorSplash - EffectTaskLayout::kBlackWhiteEnd];
  ColorSplashPayload colorSplash;
  TaskReserved14DB8 reserved14DB8;
  // Starts where the reserved span ends. With no count beside it, the number of payloads in use
  // cannot be read from this area.
  ColorSplashPayload colorSplashMask[EffectTaskLayout::kColorSplashMaskBlocks];
  uint8_t gap167E8[EffectTaskLayout::kColorShift - EffectTaskLayout::kColorSplashMaskEnd];
  float fColorShift;
  uint8_t gap16804[EffectTaskLayout::kBlackWhiteOn - EffectTaskLayout::kColorShiftEnd];
  // A single byte at 0x16814. The 3-byte gap after it restores 4-byte alignment for the reserved
  // span.
  uint8_t bBlackWhiteOn;
  uint8_t gap16815[EffectTaskLayout::kReserved16818 - EffectTaskLayout::kBlackWhiteOnEnd];
  TaskReserved16818 reserved16818;
  TaskShowMaskSection showMask;
  TaskReserved174EC reserved174EC;
  TaskColorReplacementSection colorReplacement;
  MaskArea<TaskColorReplacementSection> colorReplacementMask;
  TaskSplitToneSection splitTone;
  TaskColorWheelSection colorWheel;
  uint8_t gap18230[EffectTaskLayout::kReserved18260 - EffectTaskLayout::kColorWheelEnd];
  uint32_t nReserved18260;  // 2
  // Names the 4 bytes that bring the first setting record, which begins with a pointer, from
  // 0x18264 to the 8-byte boundary at 0x18268.
  uint32_t nPadding18264;
  EyeEnlargeSetting eyeEnlarge;
  FaceThinningSetting faceThinning;
  EyeBagRemovalSetting eyeBagRemoval;
  uint8_t gap182B0[EffectTaskLayout::kFrameTime - EffectTaskLayout::kSettingsEnd];
  int64_t llFrameTime;
  TaskOutputImage outputImage;
  uint8_t gap182E8[EffectTaskLayout::kHistogramRecord - EffectTaskLayout::kOutputImageEnd];
  // The record is not owned by the task. It is null after construction, and a copied task points
  // to the same record.
  HistogramRecord* pHistogram;
  uint32_t nHistogramRegion[5];  // {0, 0, 0, width, height} as the agent writes it
  uint8_t gap18314[EffectTaskLayout::kDehazeAmount - EffectTaskLayout::kHistogramEnd];
  float fDehazeAmount;
  MaskArea<TaskFillColorBlock> fillColorMask;
  // The last 16 bytes bring the struct to the engine's size. They are in no region and stay zero.
  uint8_t tail18B28[EffectTaskLayout::kSize - EffectTaskLayout::kFillColorMaskEnd];

 private:
  // A private empty type: code outside the class cannot name it to build a task without the
  // template. The private part holds no data on purpose of layout, since standard layout requires
  // all data members to have the same access.
  struct BuildTag {};
  explicit EffectTask(BuildTag) noexcept {
    // Clearing the whole object also clears gaps and padding, which the field-by-field step never
    // touches. The order matters, because the second step writes just the nonzero values and
    // relies on the rest being zero. The cast to void* tells the compiler that overwriting a class
    // with a constructor is intended.
    std::memset(static_cast<void*>(this), 0, sizeof(EffectTask));
    WriteConstructedState();
  }
  void WriteConstructedState() noexcept;
};

// ---------------------------------------------------------------------------
// Region map: [begin, end) of every range of the block with the function id
// that owns it. Reserved ranges (no handler fills them) and the common fields
// have their own kinds.
enum class TaskRegionKind : uint8_t { Common, Global, PerMask, Reserved };

// The end is exclusive, so the size is end - begin, and a region may start at the very offset
// where its predecessor ends.
struct EffectTaskRegion {
  uint32_t begin;
  uint32_t end;  // one past the last byte
  FunctionId functionId;  // 0 for reserved ranges and the block's own common fields
  TaskRegionKind kind;
};

// The regional mask areas. Areas without type and id arrays carry EffectTaskLayout::kNone there;
// areas that keep type and id inside each block give their block offsets.
struct MaskAreaDesc {
  // Base, types, ids and count are offsets from the start of the block, while blockType and
  // blockId are relative to one regional block. For tint block i the mask id is at base + stride *
  // i + blockId, so block 1 has it at 0xEA18 + 40 + 20 = 0xEA54.
  FunctionId functionId;
  uint32_t base;
  uint32_t stride;
  uint32_t blocks;
  uint32_t types;      // mask type [46], or EffectTaskLayout::kNone
  uint32_t ids;        // mask id [46], or EffectTaskLayout::kNone
  uint32_t count;      // u32 count of filled blocks, or EffectTaskLayout::kNone
  uint32_t blockType;  // mask type inside a block, or EffectTaskLayout::kNone
  uint32_t blockId;    // mask id inside a block, or EffectTaskLayout::kNone
};
namespace EffectTaskLayout {
using K = TaskRegionKind;
// Entries have to be in ascending address order, because the check below compares neighbours
// alone. Unlisted bytes are the gaps. The key is not unique: the black and white function has two
// entries and the reserved ranges share id 0, so a search by function must not stop at its first
// match. Kinds follow the layout and not the names: FUNCTION_SET_BLUR_MASK owns the Global blur
// section, and FUNCTION_SET_RGN_BLUR_MASK the regional one.
inline constexpr EffectTaskRegion kRegionMap[] = {
    {kFunctionId, kWB, 0, K::Common},
    {kWB, kWBEnd, FUNCTION_SET_WB, K::Global},
    {kWBMask, kWBMaskEnd, FUNCTION_SET_WB_MASK, K::PerMask},
    {kTone, kToneEnd, FUNCTION_SET_TONE, K::Global},
    {kHDR, kHDREnd, FUNCTION_SET_HDR, K::Global},
    {kHDRMask, kHDRMaskEnd, FUNCTION_SET_HDR_MASK, K::PerMask},
    {kToneMask, kToneMaskEnd, FUNCTION_SET_TONE_MASK, K::PerMask},
    {kToneCurveChannelMask, kToneCurveChannelMaskEnd, FUNCTION_SET_TONECURVE_CHANNEL_MASK, K::PerMask},
    {kToneCurveMask, kToneCurveMaskEnd, FUNCTION_SET_TONECURVE_MASK, K::PerMask},
    {kLevelMask, kLevelMaskEnd, FUNCTION_SET_LEVEL_MASK, K::PerMask},
    {kLevelRGBMask, kLevelRGBMaskEnd, FUNCTION_SET_LEVEL_RGB_MASK, K::PerMask},
    {kReservedE980, kReservedE980End, 0, K::Reserved},
    {kTint, kTintEnd, FUNCTION_SET_BWTINT, K::Global},
    {kTintMask, kTintMaskEnd, FUNCTION_SET_TINT_MASK, K::PerMask},
    {kReservedF14C, kReservedF14CEnd, 0, K::Reserved},
    {kBlur, kBlurEnd, FUNCTION_SET_BLUR_MASK, K::Global},
    {kBlurMask, kBlurMaskEnd, FUNCTION_SET_RGN_BLUR_MASK, K::PerMask},
    {kReserved10494, kReserved10494End, 0, K::Reserved},
    {kGrain, kGrainEnd, FUNCTION_SET_GRAIN, K::Global},
    {kReserved10548, kReserved10548End, 0, K::Reserved},
    {kLevel, kLevelEnd, FUNCTION_SET_LEVEL, K::Global},
    {kLevelRGB, kLevelRGBEnd, FUNCTION_SET_LEVEL_RGB, K::Global},
    {kToneCurveChannel, kToneCurveChannelEnd, FUNCTION_SET_TONECURVE_CHANNEL, K::Global},
    {kToneCurve, kToneCurveEnd, FUNCTION_SET_TONECURVE, K::Global},
    {kClarity, kClarityEnd, FUNCTION_SET_CLARITY, K::Global},
    {kClarityMask, kClarityMaskEnd, FUNCTION_SET_CLARITY_MASK, K::PerMask},
    {kSaturation, kSaturationEnd, FUNCTION_SET_SATURATION, K::Global},
    {kSaturationMask, kSaturationMaskEnd, FUNCTION_SET_SATURATION_MASK, K::PerMask},
    {kHSLColor, kHSLColorEnd, FUNCTION_SET_HSLCOLOR, K::Global},
    {kHSLColorMask, kHSLColorMaskEnd, FUNCTION_SET_HSLCOLOR_MASK, K::PerMask},
    {kNoise, kNoiseEnd, FUNCTION_SET_NOISE, K::Global},
    {kNoiseMask, kNoiseMaskEnd, 0, K::Reserved},
    {kReserved1453C, kReserved1453CEnd, 0, K::Reserved},
    {kSharp, kSharpEnd, FUNCTION_SET_SHARP, K::Global},
    {kReserved14594, kReserved14594End, 0, K::Reserved},
    {kPostVignette, kPostVignetteEnd, FUNCTION_SET_POST_VIGNETTE, K::Global},
    {kReserved14B90, kReserved14B90End, 0, K::Reserved},
    {kBlackWhite, kBlackWhiteEnd, FUNCTION_SET_BLACKWHITE, K::Global},
    {kColorSplash, kColorSplashEnd, FUNCTION_SET_COLORSPLASH, K::Global},
    {kReserved14DB8, kReserved14DB8End, 0, K::Reserved},
    {kColorSplashMask, kColorSplashMaskEnd, FUNCTION_SET_COLORSPLASH_MASK, K::PerMask},
    {kColorShift, kColorShiftEnd, FUNCTION_SET_COLORSHIFT, K::Global},
    {kBlackWhiteOn, kBlackWhiteOnEnd, FUNCTION_SET_BLACKWHITE, K::Global},
    {kReserved16818, kReserved16818End, 0, K::Reserved},
    {kShowMask, kShowMaskEnd, FUNCTION_SET_SHOW_MASK, K::PerMask},
    {kReserved174EC, kReserved174ECEnd, 0, K::Reserved},
    {kColorReplacement, kColorReplacementEnd, FUNCTION_SET_COLORREPLACEMENT, K::Global},
    {kColorReplacementMask, kColorReplacementMaskEnd, FUNCTION_SET_COLORREPLACEMENT_MASK, K::PerMask},
    {kSplitTone, kSplitToneEnd, FUNCTION_SET_SPLITTONE, K::Global},
    {kColorWheel, kColorWheelEnd, FUNCTION_SET_SPLITTONE_COLORWHEEL, K::Global},
    {kReserved18260, kSettingsEnd, 0, K::Common},
    {kFrameTime, kOutputImage, FUNCTION_SET_FRAME_TIME, K::Common},
    {kOutputImage, kOutputImageEnd, FUNCTION_GET_BUFFER, K::Common},
    {kHistogramRecord, kHistogramEnd, FUNCTION_GET_HISTOGRAM, K::Common},  // also 0x33, 0x63
    {kDehazeAmount, kDehazeEnd, FUNCTION_SET_DEHAZE, K::Global},
    {kFillColorMask, kFillColorMaskEnd, FUNCTION_SET_GBSM_MASK, K::PerMask},
};
inline constexpr std::size_t kRegionCount = sizeof(kRegionMap) / sizeof(kRegionMap[0]);

// Evaluated during compilation through the assert below, so a bad entry stops the build and costs
// nothing at run time.
constexpr bool RegionMapIsSortedDisjointAndInside() {
  for (std::size_t i = 0; i < kRegionCount; ++i) {
    // Rejects empty or reversed ranges and ranges that reach past the block. Together with the
    // neighbour test this proves that no two regions overlap, not just adjacent ones, since ends
    // and starts can then only rise.
    if (kRegionMap[i].begin >= kRegionMap[i].end || kRegionMap[i].end > kSize) return false;
    // Touching regions pass: HDR ends at 0x880 and the regional HDR area begins at 0x880. The i >
    // 0 test keeps the first entry from reading in front of the array.
    if (i > 0 && kRegionMap[i - 1].end > kRegionMap[i].begin) return false;
  }
  return true;
}
static_assert(RegionMapIsSortedDisjointAndInside(), "region map must be sorted, disjoint and inside the block");

// Three forms occur. Most areas name both arrays and a count. Tint and blur give a count and two
// in-block offsets. Colour splash has kNone in all five optional fields, so its mask id has to be
// taken from the payload itself. A new regional area needs an entry here and a PerMask entry in
// the region map.
inline constexpr MaskAreaDesc kMaskAreas[] = {
    {FUNCTION_SET_WB_MASK, kWBMask, kWBMaskStride, kMaskBlocks, kWBMaskTypes, kWBMaskIds, kWBMaskCount, kNone, kNone},
    {FUNCTION_SET_HDR_MASK, kHDRMask, kHDRMaskStride, kMaskBlocks, kHDRMaskTypes, kHDRMaskIds, kHDRMaskCount, kNone, kNone},
    {FUNCTION_SET_TONE_MASK, kToneMask, kToneMaskStride, kMaskBlocks, kToneMaskTypes, kToneMaskIds, kToneMaskCount, kNone,
     kNone},
    {FUNCTION_SET_TONECURVE_CHANNEL_MASK, kToneCurveChannelMask, kToneCurveChannelMaskStride, kMaskBlocks,
     kToneCurveChannelMaskTypes, kToneCurveChannelMaskIds, kToneCurveChannelMaskCount, kNone, kNone},
    {FUNCTION_SET_TONECURVE_MASK, kToneCurveMask, kToneCurveMaskStride, kMaskBlocks, kToneCurveMaskTypes,
     kToneCurveMaskIds, kToneCurveMaskCount, kNone, kNone},
    {FUNCTION_SET_LEVEL_MASK, kLevelMask, kLevelMaskStride, kMaskBlocks, kLevelMaskTypes, kLevelMaskIds, kLevelMaskCount,
     kNone, kNone},
    {FUNCTION_SET_LEVEL_RGB_MASK, kLevelRGBMask, kLevelRGBMaskStride, kMaskBlocks, kLevelRGBMaskTypes, kLevelRGBMaskIds,
     kLevelRGBMaskCount, kNone, kNone},
    {FUNCTION_SET_TINT_MASK, kTintMask, kTintMaskStride, kMaskBlocks, kNone, kNone, kTintMaskCount, kTintBlockMaskType,
     kTintBlockMaskId},
    {FUNCTION_SET_RGN_BLUR_MASK, kBlurMask, kBlurMaskStride, kMaskBlocks, kNone, kNone, kBlurMaskCount,
     kBlurBlockMaskType, kBlurBlockMaskId},
    {FUNCTION_SET_CLARITY_MASK, kClarityMask, kClarityMaskStride, kMaskBlocks, kClarityMaskTypes, kClarityMaskIds,
     kClarityMaskCount, kNone, kNone},
    {FUNCTION_SET_SATURATION_MASK, kSaturationMask, kSaturationMaskStride, kMaskBlocks, kSaturationMaskTypes,
     kSaturationMaskIds, kSaturationMaskCount, kNone, kNone},
    {FUNCTION_SET_HSLCOLOR_MASK, kHSLColorMask, kHSLColorMaskStride, kMaskBlocks, kHSLColorMaskTypes, kHSLColorMaskIds,
     kHSLColorMaskCount, kNone, kNone},
    {FUNCTION_SET_COLORSPLASH_MASK, kColorSplashMask, kColorSplashMaskStride, kColorSplashMaskBlocks, kNone, kNone,
     kNone, kNone, kNone},
    {FUNCTION_SET_COLORREPLACEMENT_MASK, kColorReplacementMask, kColorReplacementMaskStride, kMaskBlocks,
     kColorReplacementMaskTypes, kColorReplacementMaskIds, kColorReplacementMaskCount, kNone, kNone},
    {FUNCTION_SET_GBSM_MASK, kFillColorMask, kFillColorMaskStride, kMaskBlocks, kFillColorMaskTypes, kFillColorMaskIds,
     kFillColorMaskCount, kNone, kNone},
};

// Walks the table and returns the first entry with this id, or null when the function has no block
// array, as with the global functions and the show mask. The pointer refers to a constant table,
// so there is nothing to free.
constexpr const MaskAreaDesc* FindMaskArea(FunctionId id) {
  for (const MaskAreaDesc& a : kMaskAreas)
    if (a.functionId == id) return &a;
  return nullptr;
}

// Each area is its blocks, then (where present) the two arrays and the count,
// each directly after the previous, and ends where its region of the map ends.
constexpr bool MaskAreasAreConsistent() {
  for (const MaskAreaDesc& a : kMaskAreas) {
    // For white balance this is 0xB8 + 32 x 46 = 0x678. The colour splash area uses its own block
    // count: 0x15DA0 + 56 x 47 = 0x167E8.
    const uint32_t blocksEnd = a.base + a.stride * a.blocks;
    // This is already the final end for an area without a count, such as colour splash. The
    // branches below move it when arrays or a count follow.
    uint32_t end = blocksEnd;
    if (a.types != kNone) {
      // Each part must start exactly where the one before it ends, so a gap between blocks and
      // arrays fails as surely as an overlap. This check takes ids and count as present whenever
      // types is.
      if (a.types != blocksEnd || a.ids != a.types + kMaskArrayBytes || a.count != a.ids + kMaskArrayBytes)
        return false;
      end = a.count + 4;
    } else if (a.count != kNone) {
      // The tint and blur form: no arrays, so the count has to sit at the end of the blocks. The
      // in-block type and id offsets are not examined here; the struct asserts near the end of the
      // file pin them.
      if (a.count != blocksEnd) return false;
      end = a.count + 4;
    }
    bool found = false;
    // Demands an entry that agrees in function, start, end and kind at once. The table and the map
    // hold the same extents twice, and this loop is what keeps them from drifting apart.
    for (const EffectTaskRegion& r : kRegionMap)
      if (r.functionId == a.functionId && r.begin == a.base && r.end == end && r.kind == K::PerMask) found = true;
    if (!found) return false;
  }
  return true;
}
static_assert(MaskAreasAreConsistent(), "mask areas must match the region map");
}  // namespace EffectTaskLayout

// ---------------------------------------------------------------------------
// Layout pins.
static_assert(std::is_standard_layout_v<EffectTask>, "EffectTask is bound by offset");
// The constructor's memcpy depends on the first property and the engine's hand-over of raw bytes
// on the layout. The second guarantees that ending a task's lifetime runs no code, so a member
// with a destructor cannot slip in.
static_assert(std::is_trivially_copyable_v<EffectTask> && std::is_trivially_destructible_v<EffectTask>);
// Offsets alone would not notice extra bytes after the last member; this catches them.
static_assert(sizeof(EffectTask) == EffectTaskLayout::kSize);

static_assert(std::is_standard_layout_v<ToneCurveRecord> && std::is_trivially_copyable_v<ToneCurveRecord>);
static_assert(sizeof(ToneCurveRecord) == ToneCurveLayout::kSize);
static_assert(offsetof(ToneCurveRecord, fAnchor) == ToneCurveLayout::kAnchors);
static_assert(offsetof(ToneCurveRecord, nRange) == ToneCurveLayout::kRange);
static_assert(offsetof(ToneCurveRecord, bValid) == ToneCurveLayout::kValid);
static_assert(offsetof(ToneCurveRecord, nMaxValue) == ToneCurveLayout::kMaxValue);
static_assert(offsetof(ToneCurveRecord, nCount) == ToneCurveLayout::kCount);
static_assert(offsetof(ToneCurveRecord, pValues) == ToneCurveLayout::kValues);

// Requires 8-byte pointers, as the sum 8 + 4 + 12 shows, and confirms that deriving adds nothing.
static_assert(sizeof(TaskSettingRecord) == 24 && sizeof(EyeEnlargeSetting) == 24);
static_assert(std::is_standard_layout_v<EyeEnlargeSetting>);
static_assert(offsetof(TaskSettingRecord, nValue) == 8);
// The size checks compare each section type with the distance between its region's two offsets, or
// with its stride if it also serves as a regional block. A type used in both roles is covered by
// the one stride check, since the offset checks below fix where its instances begin.
static_assert(sizeof(TaskWBSection) == EffectTaskLayout::kWBEnd - EffectTaskLayout::kWB);
static_assert(sizeof(TaskWBMaskBlock) == EffectTaskLayout::kWBMaskStride);
static_assert(sizeof(TaskToneSection) == EffectTaskLayout::kToneEnd - EffectTaskLayout::kTone);
static_assert(sizeof(TaskToneMaskBlock) == EffectTaskLayout::kToneMaskStride);
static_assert(sizeof(TaskHDRSection) == EffectTaskLayout::kHDRMaskStride);
static_assert(sizeof(TaskToneCurveChannelBlock) == EffectTaskLayout::kToneCurveChannelMaskStride);
static_assert(sizeof(TaskLevelChannelBlock) == EffectTaskLayout::kLevelMaskStride);
static_assert(sizeof(TaskLevelRGBBlock) == EffectTaskLayout::kLevelRGBMaskStride);
static_assert(sizeof(TaskTintSection) == EffectTaskLayout::kTintMaskStride);
static_assert(sizeof(TaskBlurSection) == EffectTaskLayout::kBlurMaskStride);
static_assert(sizeof(TaskGrainSection) == EffectTaskLayout::kGrainEnd - EffectTaskLayout::kGrain);
static_assert(sizeof(TaskClaritySection) == EffectTaskLayout::kClarityMaskStride);
static_assert(sizeof(TaskSaturationSection) == EffectTaskLayout::kSaturationMaskStride);
static_assert(sizeof(TaskHSLSection) == EffectTaskLayout::kHSLColorMaskStride);
static_assert(sizeof(TaskNoiseSection) == EffectTaskLayout::kNoiseStride);
static_assert(sizeof(TaskSharpSection) == EffectTaskLayout::kSharpEnd - EffectTaskLayout::kSharp);
static_assert(sizeof(TaskPostVignetteSection) == EffectTaskLayout::kPostVignetteEnd - EffectTaskLayout::kPostVignette);
static_assert(sizeof(ColorSplashPayload) == EffectTaskLayout::kColorSplashMaskStride);
static_assert(offsetof(ColorSplashPayload, nDropperColor) == EffectTaskLayout::kSplashDropperColor);
static_assert(offsetof(ColorSplashPayload, nMaxComponent) == EffectTaskLayout::kSplashMaxComponent);
static_assert(offsetof(ColorSplashPayload, nColorGroup) == EffectTaskLayout::kSplashColorGroup);
static_assert(offsetof(ColorSplashPayload, bColorGroup) == EffectTaskLayout::kSplashColorGroupByte);
static_assert(offsetof(ColorSplashPayload, nMaskId) == EffectTaskLayout::kSplashMaskId);
static_assert(sizeof(TaskShowMaskSection) == EffectTaskLayout::kShowMaskEnd - EffectTaskLayout::kShowMask);
static_assert(sizeof(TaskColorReplacementSection) == EffectTaskLayout::kColorReplacementMaskStride);
static_assert(sizeof(TaskSplitToneSection) == EffectTaskLayout::kSplitToneEnd - EffectTaskLayout::kSplitTone);
static_assert(sizeof(TaskColorWheelSection) == EffectTaskLayout::kColorWheelEnd - EffectTaskLayout::kColorWheel);
static_assert(sizeof(TaskFillColorBlock) == EffectTaskLayout::kFillColorMaskStride);
static_assert(sizeof(TaskOutputImage) == EffectTaskLayout::kOutputImageEnd - EffectTaskLayout::kOutputImage);
static_assert(sizeof(TaskReservedE980) == EffectTaskLayout::kReservedE980End - EffectTaskLayout::kReservedE980);
static_assert(sizeof(TaskReservedF14C) == EffectTaskLayout::kReservedF14CEnd - EffectTaskLayout::kReservedF14C);
static_assert(sizeof(TaskReserved10494) == EffectTaskLayout::kReserved10494End - EffectTaskLayout::kReserved10494);
static_assert(sizeof(TaskReserved10548) == EffectTaskLayout::kReserved10548End - EffectTaskLayout::kReserved10548);
static_assert(sizeof(TaskReserved1453C) == EffectTaskLayout::kReserved1453CEnd - EffectTaskLayout::kReserved1453C);
static_assert(sizeof(TaskReserved14594) == EffectTaskLayout::kReserved14594End - EffectTaskLayout::kReserved14594);
static_assert(sizeof(TaskReserved14B90) == EffectTaskLayout::kReserved14B90End - EffectTaskLayout::kReserved14B90);
static_assert(sizeof(TaskReserved14DB8) == EffectTaskLayout::kReserved14DB8End - EffectTaskLayout::kReserved14DB8);
static_assert(sizeof(TaskReserved16818) == EffectTaskLayout::kReserved16818End - EffectTaskLayout::kReserved16818);
static_assert(sizeof(TaskReserved174EC) == EffectTaskLayout::kReserved174ECEnd - EffectTaskLayout::kReserved174EC);

// Ties a member to its layout constant, so that changing either one alone breaks the build. The
// member's name becomes the assert message and shows which one moved. When many fail at once,
// start with the lowest address: the later ones are usually shifted by the same change.
#define KEL_TASK_AT(member, offset) static_assert(offsetof(EffectTask, member) == EffectTaskLayout::offset, #member)
KEL_TASK_AT(nFunctionId, kFunctionId);
KEL_TASK_AT(nHeader, kHeader);
KEL_TASK_AT(wb, kWB);
KEL_TASK_AT(wb.nReserved08, kWBReserved08);
KEL_TASK_AT(wb.nTemperature, kWBTemperature);
KEL_TASK_AT(wb.nTint, kWBTint);
KEL_TASK_AT(wb.nReserved18, kWBReserved18);
KEL_TASK_AT(wbMask, kWBMask);
KEL_TASK_AT(wbMask.nMaskType, kWBMaskTypes);
KEL_TASK_AT(wbMask.nMaskId, kWBMaskIds);
KEL_TASK_AT(wbMask.nCount, kWBMaskCount);
KEL_TASK_AT(tone, kTone);
KEL_TASK_AT(tone.dExposure, kToneExposure);
KEL_TASK_AT(tone.nRecovery, kToneRecovery);
KEL_TASK_AT(tone.nFillLight, kToneFillLight);
KEL_TASK_AT(tone.nWhites, kToneWhites);
KEL_TASK_AT(tone.nBlacks, kToneBlacks);
KEL_TASK_AT(tone.nBrightness, kToneBrightness);
KEL_TASK_AT(tone.nContrast, kToneContrast);
KEL_TASK_AT(hdr, kHDR);
KEL_TASK_AT(hdrMask, kHDRMask);
KEL_TASK_AT(hdrMask.nMaskType, kHDRMaskTypes);
KEL_TASK_AT(hdrMask.nMaskId, kHDRMaskIds);
KEL_TASK_AT(hdrMask.nCount, kHDRMaskCount);
KEL_TASK_AT(toneMask, kToneMask);
KEL_TASK_AT(toneMask.nMaskType, kToneMaskTypes);
KEL_TASK_AT(toneMask.nMaskId, kToneMaskIds);
KEL_TASK_AT(toneMask.nCount, kToneMaskCount);
KEL_TASK_AT(toneCurveChannelMask, kToneCurveChannelMask);
KEL_TASK_AT(toneCurveChannelMask.nMaskType, kToneCurveChannelMaskTypes);
KEL_TASK_AT(toneCurveChannelMask.nMaskId, kToneCurveChannelMaskIds);
KEL_TASK_AT(toneCurveChannelMask.nCount, kToneCurveChannelMaskCount);
KEL_TASK_AT(toneCurveMask, kToneCurveMask);
KEL_TASK_AT(toneCurveMask.nMaskType, kToneCurveMaskTypes);
KEL_TASK_AT(toneCurveMask.nMaskId, kToneCurveMaskIds);
KEL_TASK_AT(toneCurveMask.nCount, kToneCurveMaskCount);
KEL_TASK_AT(levelMask, kLevelMask);
KEL_TASK_AT(levelMask.nMaskType, kLevelMaskTypes);
KEL_TASK_AT(levelMask.nMaskId, kLevelMaskIds);
KEL_TASK_AT(levelMask.nCount, kLevelMaskCount);
KEL_TASK_AT(levelRGBMask, kLevelRGBMask);
KEL_TASK_AT(levelRGBMask.nMaskType, kLevelRGBMaskTypes);
KEL_TASK_AT(levelRGBMask.nMaskId, kLevelRGBMaskIds);
KEL_TASK_AT(levelRGBMask.nCount, kLevelRGBMaskCount);
KEL_TASK_AT(reservedE980, kReservedE980);
KEL_TASK_AT(reservedE980.nReserved14, kReservedE994);
KEL_TASK_AT(reservedE980.nReserved1C, kReservedE99C);
KEL_TASK_AT(reservedE980.nReserved44, kReservedE9C4);
KEL_TASK_AT(reservedE980.nReserved5C, kReservedE9DC);
KEL_TASK_AT(tint, kTint);
KEL_TASK_AT(tint.nRed, kTintRed);
KEL_TASK_AT(tint.nGreen, kTintGreen);
KEL_TASK_AT(tint.nBlue, kTintBlue);
KEL_TASK_AT(tint.dAmount, kTintAmount);
KEL_TASK_AT(tint.nMaskType, kTintMaskType);
KEL_TASK_AT(tint.nMaskId, kTintMaskId);
KEL_TASK_AT(tintMask, kTintMask);
// Confirms that the count kept outside the area struct still lies directly behind its last block.
KEL_TASK_AT(nTintMaskCount, kTintMaskCount);
KEL_TASK_AT(reservedF14C, kReservedF14C);
KEL_TASK_AT(reservedF14C.global.nReserved48, kReservedF194);
KEL_TASK_AT(reservedF14C.section, kReservedF1A8);
KEL_TASK_AT(reservedF14C.nCount, kReservedFE98);
KEL_TASK_AT(blur, kBlur);
KEL_TASK_AT(blur.dLevel, kBlurLevel);
KEL_TASK_AT(blur.nMaskType, kBlurMaskType);
KEL_TASK_AT(blur.nMaskId, kBlurMaskId);
KEL_TASK_AT(blurMask, kBlurMask);
KEL_TASK_AT(nBlurMaskCount, kBlurMaskCount);
KEL_TASK_AT(reserved10494, kReserved10494);
KEL_TASK_AT(reserved10494.nReserved18, kReserved104AC);
KEL_TASK_AT(grain, kGrain);
KEL_TASK_AT(grain.dAmount, kGrainAmount);
KEL_TASK_AT(grain.dReserved08, kGrainReserved08);
KEL_TASK_AT(grain.dReserved10, kGrainReserved10);
KEL_TASK_AT(grain.dFrame, kGrainFrame);
KEL_TASK_AT(grain.nMaskType, kGrainMaskType);
KEL_TASK_AT(grain.nMaskId, kGrainMaskId);
KEL_TASK_AT(reserved10548, kReserved10548);
KEL_TASK_AT(reserved10548.sectionA, kReserved107A8);
KEL_TASK_AT(reserved10548.sectionB, kReserved10EC8);
KEL_TASK_AT(level, kLevel);
KEL_TASK_AT(levelRGB, kLevelRGB);
KEL_TASK_AT(toneCurveChannel, kToneCurveChannel0);
// Checks the second and third records as well as the array start, which pins the 232-byte step
// between channels inside the task.
KEL_TASK_AT(toneCurveChannel[1], kToneCurveChannel1);
KEL_TASK_AT(toneCurveChannel[2], kToneCurveChannel2);
KEL_TASK_AT(toneCurveChannel[0].pValues, kToneCurveChannel0Values);
KEL_TASK_AT(toneCurveChannel[1].pValues, kToneCurveChannel1Values);
KEL_TASK_AT(toneCurveChannel[2].pValues, kToneCurveChannel2Values);
KEL_TASK_AT(toneCurve, kToneCurve);
KEL_TASK_AT(toneCurve.pValues, kToneCurveValues);
KEL_TASK_AT(clarity, kClarity);
KEL_TASK_AT(clarityMask, kClarityMask);
KEL_TASK_AT(clarityMask.nMaskType, kClarityMaskTypes);
KEL_TASK_AT(clarityMask.nMaskId, kClarityMaskIds);
KEL_TASK_AT(clarityMask.nCount, kClarityMaskCount);
KEL_TASK_AT(saturation, kSaturation);
KEL_TASK_AT(saturationMask, kSaturationMask);
KEL_TASK_AT(saturationMask.nMaskType, kSaturationMaskTypes);
KEL_TASK_AT(saturationMask.nMaskId, kSaturationMaskIds);
KEL_TASK_AT(saturationMask.nCount, kSaturationMaskCount);
KEL_TASK_AT(hslColor, kHSLColor);
KEL_TASK_AT(hslColor.nHue, kHSLHue);
KEL_TASK_AT(hslColor.nSaturation, kHSLSaturation);
KEL_TASK_AT(hslColor.nLuminance, kHSLLuminance);
KEL_TASK_AT(hslColor.nVibrancy, kHSLVibrancy);
KEL_TASK_AT(hslColorMask, kHSLColorMask);
KEL_TASK_AT(hslColorMask.nMaskType, kHSLColorMaskTypes);
KEL_TASK_AT(hslColorMask.nMaskId, kHSLColorMaskIds);
KEL_TASK_AT(hslColorMask.nCount, kHSLColorMaskCount);
KEL_TASK_AT(noise, kNoise);
KEL_TASK_AT(noise.nLuminanceAmount, kNoiseLuminanceAmount);
KEL_TASK_AT(noise.nLuminanceDetail, kNoiseLuminanceDetail);
KEL_TASK_AT(noise.nColorAmount, kNoiseColorAmount);
KEL_TASK_AT(noise.nColorDetail, kNoiseColorDetail);
KEL_TASK_AT(noiseMask, kNoiseMask);
KEL_TASK_AT(noiseMask.nMaskType, kNoiseMaskTypes);
KEL_TASK_AT(noiseMask.nMaskId, kNoiseMaskIds);
KEL_TASK_AT(noiseMask.nCount, kNoiseMaskCount);
KEL_TASK_AT(reserved1453C, kReserved1453C);
KEL_TASK_AT(reserved1453C.nReserved14, kReserved14550);
KEL_TASK_AT(reserved1453C.nReserved18, kReserved14554);
KEL_TASK_AT(reserved1453C.nReserved28, kReserved14564);
KEL_TASK_AT(reserved1453C.nReserved2C, kReserved14568);
KEL_TASK_AT(sharp, kSharp);
KEL_TASK_AT(sharp.fRadius, kSharpRadius);
KEL_TASK_AT(sharp.fReserved08, kSharpReserved08);
KEL_TASK_AT(sharp.nDetail, kSharpDetail);
KEL_TASK_AT(sharp.nMask, kSharpMask);
KEL_TASK_AT(sharp.nOutput, kSharpOutput);
KEL_TASK_AT(reserved14594, kReserved14594);
KEL_TASK_AT(reserved14594.section, kReserved145AC);
KEL_TASK_AT(postVignette, kPostVignette);
KEL_TASK_AT(postVignette.nAmount, kPostVignetteAmount);
KEL_TASK_AT(postVignette.nMidPoint, kPostVignetteMidPoint);
KEL_TASK_AT(postVignette.nFeather, kPostVignetteFeather);
KEL_TASK_AT(postVignette.nRoundness, kPostVignetteRoundness);
KEL_TASK_AT(postVignette.nFixed, kPostVignetteFixed);
KEL_TASK_AT(reserved14B90, kReserved14B90);
KEL_TASK_AT(reserved14B90.fReserved[0], kReserved14D48);
KEL_TASK_AT(reserved14B90.fReserved[1], kReserved14D4C);
KEL_TASK_AT(blackWhite, kBlackWhite);
KEL_TASK_AT(colorSplash, kColorSplash);
KEL_TASK_AT(reserved14DB8, kReserved14DB8);
KEL_TASK_AT(reserved14DB8.section, kReserved14DC4);
KEL_TASK_AT(colorSplashMask, kColorSplashMask);
KEL_TASK_AT(fColorShift, kColorShift);
KEL_TASK_AT(bBlackWhiteOn, kBlackWhiteOn);
KEL_TASK_AT(reserved16818, kReserved16818);
KEL_TASK_AT(reserved16818.nReserved018, kReserved16830);
KEL_TASK_AT(reserved16818.fReserved064, kReserved1687C);
KEL_TASK_AT(reserved16818.nReserved068, kReserved16880);
KEL_TASK_AT(reserved16818.fReserved0B0, kReserved168C8);
KEL_TASK_AT(reserved16818.nReserved0B4, kReserved168CC);
KEL_TASK_AT(reserved16818.sectionA, kReserved16900);
KEL_TASK_AT(reserved16818.sectionB, kReserved16F78);
KEL_TASK_AT(showMask, kShowMask);
KEL_TASK_AT(showMask.nMaskType, kShowMaskType);
KEL_TASK_AT(showMask.nMaskId, kShowMaskId);
KEL_TASK_AT(showMask.nRed, kShowMaskRed);
KEL_TASK_AT(showMask.nGreen, kShowMaskGreen);
KEL_TASK_AT(showMask.nBlue, kShowMaskBlue);
KEL_TASK_AT(showMask.nWord5, kShowMaskWord5);
KEL_TASK_AT(showMask.nWord6, kShowMaskWord6);
KEL_TASK_AT(reserved174EC, kReserved174EC);
KEL_TASK_AT(reserved174EC.nReserved030, kReserved1751C);
KEL_TASK_AT(reserved174EC.nReserved068, kReserved17554);
KEL_TASK_AT(reserved174EC.nReserved148, kReserved17634);
KEL_TASK_AT(reserved174EC.nReserved14C, kReserved17638);
KEL_TASK_AT(colorReplacement, kColorReplacement);
KEL_TASK_AT(colorReplacement.fValue, kColorReplacementValues);
KEL_TASK_AT(colorReplacement.nColor, kColorReplacementColor);
KEL_TASK_AT(colorReplacement.nMaxComponent, kColorReplacementMaxComponent);
KEL_TASK_AT(colorReplacement.nColorGroup, kColorReplacementColorGroup);
KEL_TASK_AT(colorReplacement.bColorGroup, kColorReplacementColorGroupByte);
KEL_TASK_AT(colorReplacementMask, kColorReplacementMask);
KEL_TASK_AT(colorReplacementMask.nMaskType, kColorReplacementMaskTypes);
KEL_TASK_AT(colorReplacementMask.nMaskId, kColorReplacementMaskIds);
KEL_TASK_AT(colorReplacementMask.nCount, kColorReplacementMaskCount);
KEL_TASK_AT(splitTone, kSplitTone);
KEL_TASK_AT(splitTone.fLightSaturation, kSplitToneLightSaturation);
KEL_TASK_AT(splitTone.fBalance, kSplitToneBalance);
KEL_TASK_AT(splitTone.fDarkHue, kSplitToneDarkHue);
KEL_TASK_AT(splitTone.fDarkSaturation, kSplitToneDarkSaturation);
KEL_TASK_AT(colorWheel, kColorWheel);
KEL_TASK_AT(colorWheel.fHighLightSaturation, kColorWheelHighLightSaturation);
KEL_TASK_AT(colorWheel.fHighLightLuminance, kColorWheelHighLightLuminance);
KEL_TASK_AT(colorWheel.fShadowsHue, kColorWheelShadowsHue);
KEL_TASK_AT(colorWheel.fShadowsSaturation, kColorWheelShadowsSaturation);
KEL_TASK_AT(colorWheel.fShadowsLuminance, kColorWheelShadowsLuminance);
KEL_TASK_AT(colorWheel.fMidToneHue, kColorWheelMidToneHue);
KEL_TASK_AT(colorWheel.fMidToneSaturation, kColorWheelMidToneSaturation);
KEL_TASK_AT(colorWheel.fMidToneLuminance, kColorWheelMidToneLuminance);
KEL_TASK_AT(nReserved18260, kReserved18260);
KEL_TASK_AT(eyeEnlarge, kEyeEnlargeSetting);
KEL_TASK_AT(faceThinning, kFaceThinningSetting);
KEL_TASK_AT(eyeBagRemoval, kEyeBagRemovalSetting);
KEL_TASK_AT(llFrameTime, kFrameTime);
KEL_TASK_AT(outputImage, kOutputImage);
KEL_TASK_AT(outputImage.pPixels, kOutputPixels);
KEL_TASK_AT(outputImage.reserved08, kOutputReserved);
KEL_TASK_AT(outputImage.nWidth, kOutputWidth);
KEL_TASK_AT(outputImage.nHeight, kOutputHeight);
KEL_TASK_AT(outputImage.nRowLength, kOutputRowLength);
KEL_TASK_AT(outputImage.nPixelType, kOutputPixelType);
KEL_TASK_AT(outputImage.b16Bit, kOutput16Bit);
KEL_TASK_AT(pHistogram, kHistogramRecord);
KEL_TASK_AT(nHistogramRegion, kHistogramRegion);
KEL_TASK_AT(fDehazeAmount, kDehazeAmount);
KEL_TASK_AT(fillColorMask, kFillColorMask);
KEL_TASK_AT(fillColorMask.nMaskType, kFillColorMaskTypes);
KEL_TASK_AT(fillColorMask.nMaskId, kFillColorMaskIds);
KEL_TASK_AT(fillColorMask.nCount, kFillColorMaskCount);
// The tail has to begin right at the end of the fill colour area. That area's blocks are 4-byte
// aligned, so no padding comes between them.
KEL_TASK_AT(tail18B28, kFillColorMaskEnd);
#undef KEL_TASK_AT

// In-block offsets used by the regional handlers.
static_assert(offsetof(TaskWBMaskBlock, nTemperature) == EffectTaskLayout::kWBMaskBlockTemperature);
static_assert(offsetof(TaskWBMaskBlock, nTint) == EffectTaskLayout::kWBMaskBlockTint);
static_assert(offsetof(TaskToneMaskBlock, nBrightness) == EffectTaskLayout::kToneMaskBlockBrightness);
static_assert(offsetof(TaskToneMaskBlock, nContrast) == EffectTaskLayout::kToneMaskBlockContrast);
static_assert(offsetof(TaskHDRSection, nGlowRadius) == EffectTaskLayout::kHDRGlowRadius);
static_assert(offsetof(TaskHDRSection, nGlowBalance) == EffectTaskLayout::kHDRGlowBalance);
static_assert(offsetof(TaskHDRSection, fEdgeStrength) == EffectTaskLayout::kHDREdgeStrength);
static_assert(offsetof(TaskHDRSection, nEdgeRadius) == EffectTaskLayout::kHDREdgeRadius);
static_assert(offsetof(TaskHDRSection, nEdgeBalance) == EffectTaskLayout::kHDREdgeBalance);
static_assert(offsetof(TaskLevelChannelBlock, nRPivots) == EffectTaskLayout::kLevelRPivots);
static_assert(offsetof(TaskLevelChannelBlock, nGPivots) == EffectTaskLayout::kLevelGPivots);
static_assert(offsetof(TaskLevelChannelBlock, nBPivots) == EffectTaskLayout::kLevelBPivots);
static_assert(offsetof(TaskLevelRGBBlock, nRGBPivots) == EffectTaskLayout::kLevelRGBPivots);
// Proves that the second group follows the first five values: 4 + 20 = 24 for red. It would fail
// if the two array dimensions were exchanged.
static_assert(offsetof(TaskLevelChannelBlock, nRPivots[1]) ==
              EffectTaskLayout::kLevelRPivots + EffectTaskLayout::kLevelPivotsSecond);
static_assert(offsetof(TaskLevelRGBBlock, nRGBPivots[1]) ==
              EffectTaskLayout::kLevelRGBPivots + EffectTaskLayout::kLevelPivotsSecond);
static_assert(offsetof(TaskToneCurveChannelBlock, curve[1]) == EffectTaskLayout::kToneCurveChannelBlockCurve1 &&
              offsetof(TaskToneCurveChannelBlock, curve[2]) == EffectTaskLayout::kToneCurveChannelBlockCurve2);
static_assert(offsetof(TaskClaritySection, nClarity) == EffectTaskLayout::kClarityBlockClarity);
static_assert(offsetof(TaskSaturationSection, nSaturation) == EffectTaskLayout::kSaturationBlockSaturation);
static_assert(offsetof(TaskTintSection, nGreen) == EffectTaskLayout::kTintBlockGreen);
static_assert(offsetof(TaskTintSection, nBlue) == EffectTaskLayout::kTintBlockBlue);
static_assert(offsetof(TaskTintSection, dAmount) == EffectTaskLayout::kTintBlockAmount);
static_assert(offsetof(TaskTintSection, nMaskType) == EffectTaskLayout::kTintBlockMaskType);
static_assert(offsetof(TaskTintSection, nMaskId) == EffectTaskLayout::kTintBlockMaskId);
static_assert(offsetof(TaskBlurSection, nMaskType) == EffectTaskLayout::kBlurBlockMaskType);
static_assert(offsetof(TaskBlurSection, nMaskId) == EffectTaskLayout::kBlurBlockMaskId);
static_assert(offsetof(TaskHSLSection, nSaturation) == EffectTaskLayout::kHSLBlockSaturation);
static_assert(offsetof(TaskHSLSection, nLuminance) == EffectTaskLayout::kHSLBlockLuminance);
static_assert(offsetof(TaskHSLSection, nVibrancy) == EffectTaskLayout::kHSLBlockVibrancy);
static_assert(offsetof(TaskNoiseSection, nReserved14) == EffectTaskLayout::kNoiseReserved14);
static_assert(offsetof(TaskNoiseSection, nReserved28) == EffectTaskLayout::kNoiseReserved28);
static_assert(offsetof(TaskNoiseSection, fReserved2C) == EffectTaskLayout::kNoiseReserved2C);
static_assert(offsetof(TaskColorReplacementSection, nColor) == EffectTaskLayout::kCRBlockColor);
static_assert(offsetof(TaskColorReplacementSection, nMaxComponent) == EffectTaskLayout::kCRBlockMaxComponent);
static_assert(offsetof(TaskColorReplacementSection, nColorGroup) == EffectTaskLayout::kCRBlockColorGroup);
static_assert(offsetof(TaskColorReplacementSection, bColorGroup) == EffectTaskLayout::kCRBlockColorGroupByte);
static_assert(offsetof(TaskFillColorBlock, eColorDepth) == EffectTaskLayout::kFillBlockColorDepth);
static_assert(offsetof(TaskFillColorBlock, eColorSpace) == EffectTaskLayout::kFillBlockColorSpace);
// The one nonzero word of each 72-byte reserved section, at +0x34; the size check after it keeps
// the step between sections.
static_assert(offsetof(TaskReservedSection72, nReserved34) == EffectTaskLayout::kReservedF1A8Field);
static_assert(sizeof(TaskReservedSection72) == EffectTaskLayout::kReservedF1A8Stride);

// ---------------------------------------------------------------------------
// The constructed state, written in address order onto a zeroed block.
inline void EffectTask::WriteConstructedState() noexcept {
  // Usable inside the lambdas below without a capture, because it is a constant and just its value
  // is read. 65535 also fits the signed fields it is assigned to.
  constexpr uint32_t kDepth = 65535;  // the "65535, 1" pairs of the engine's colour records
  // The start value of mask ids, but not in every regional area. The HDR, tint, blur, HSL, noise
  // and colour replacement areas and the splash payloads get it. The ids of white balance, tone,
  // curves, levels, clarity, saturation and fill colour stay 0, so an unused slot there cannot be
  // recognised by this value.
  constexpr uint32_t kNoMask = 0xFFFFFFFFu;
  // The helpers exist because one section type appears both as a global section and in a regional
  // area. Changing a default here changes all of these places together.
  auto hdrDefaults = [](TaskHDRSection& s) {
    s.nGlowRadius = 1;
    s.fEdgeStrength = 1.0f;
    s.nEdgeRadius = 1;
  };
  auto noiseDefaults = [](TaskNoiseSection& s) {
    s.nReserved14 = 4;
    s.nReserved28 = 4;
    s.fReserved2C = 1.0f;
  };
  // Sets the mask id inside the payload, as splash has no id array. The replacement helper below
  // leaves ids out, and a separate loop over the area's id array writes them.
  auto splashDefaults = [](ColorSplashPayload& p) {
    p.nMaxComponent = kDepth;
    p.nColorGroup = 1;
    p.nMaskId = kNoMask;
  };
  auto replacementDefaults = [](TaskColorReplacementSection& s) {
    s.nMaxComponent = kDepth;
    s.nColorGroup = 1;
  };
  auto tone72Defaults = [](TaskReservedTone72& s) {
    s.fReserved00 = 12.0f;
    s.nReserved0C = 5000;
  };

  // The function id in front of this word stays 0. Fields that are not mentioned in this method
  // keep the zero from the preceding memset, counts and mask types among them.
  nHeader = 15;
  wb.nReserved08 = 5000;
  wb.nReserved18 = 1;
  // Just the first word is set. The 1 that the global section gets in nReserved18 has no
  // equivalent in the regional blocks.
  for (auto& b : wbMask.block) b.nReserved00 = 5000;
  hdrDefaults(hdr);
  for (auto& b : hdrMask.block) hdrDefaults(b);
  for (auto& id : hdrMask.nMaskId) id = kNoMask;
  // Resets 46 x 3 = 138 records. Each call clears its record again although the block is already
  // zero; the method is written to work on any record, and the cost arises once, when the template
  // is built.
  for (auto& b : toneCurveChannelMask.block)
    for (auto& c : b.curve) c.SetConstructedState();
  for (auto& c : toneCurveMask.block) c.SetConstructedState();
  // Signed fields take -1, which has the same bits as the unsigned 0xFFFFFFFF used for mask ids.
  reservedE980.nReserved14 = -1;
  reservedE980.nReserved1C = -1;
  reservedE980.nReserved44 = -1;
  reservedE980.nReserved5C = -1;
  tint.nMaskId = kNoMask;
  // With tint and blur the id is a field of the block, so the loop runs over blocks. For HDR, HSL,
  // noise and colour replacement it runs over the separate id array.
  for (auto& b : tintMask.block) b.nMaskId = kNoMask;
  reservedF14C.global.nReserved48 = -1;
  for (auto& s : reservedF14C.section) s.nReserved34 = -1;
  blur.nMaskId = kNoMask;
  for (auto& b : blurMask.block) b.nMaskId = kNoMask;
  reserved10494.nReserved18 = -1;
  grain.dReserved08 = 25.0;
  grain.dReserved10 = 50.0;
  grain.nMaskId = kNoMask;
  // The bounds come from the array type, so these loops cover 23 entries without naming the
  // number. Changing the array length adjusts them, but it also moves the span's end and fails the
  // size assert.
  for (auto& s : reserved10548.sectionA) tone72Defaults(s);
  for (auto& s : reserved10548.sectionB) {
    s.nReserved00 = kDepth;
    s.nReserved04 = 1;
  }
  for (auto& c : toneCurveChannel) c.SetConstructedState();
  toneCurve.SetConstructedState();
  for (auto& id : hslColorMask.nMaskId) id = kNoMask;
  noiseDefaults(noise);
  for (auto& b : noiseMask.block) noiseDefaults(b);
  for (auto& id : noiseMask.nMaskId) id = kNoMask;
  reserved1453C.nReserved14 = kDepth;
  reserved1453C.nReserved18 = 1;
  reserved1453C.nReserved28 = kDepth;
  reserved1453C.nReserved2C = 1;
  sharp.fReserved08 = 8.0f;
  for (auto& s : reserved14594.section) s.fReserved00 = 12.0f;
  postVignette.nFeather = 100;
  postVignette.nFixed = 1;
  // The loop variable is a word index taken from the list and not a running counter: the first
  // pass writes word 8, the second word 9 and the third word 13.
  for (int i : TaskReserved14B90::kOneWords) reserved14B90.dReserved[i] = 1.0;
  for (int i : TaskReserved14B90::kHalfWords) reserved14B90.dReserved[i] = 0.5;
  reserved14B90.fReserved[0] = 1.0f;
  reserved14B90.fReserved[1] = 1.0f;
  splashDefaults(colorSplash);
  for (auto& s : reserved14DB8.section) {
    s.nReserved00 = kDepth;
    s.nReserved04 = 1;
    s.nReserved28 = -1;
  }
  // Covers all 47 payloads, one more than the other regional areas have blocks.
  for (auto& p : colorSplashMask) splashDefaults(p);
  reserved16818.nReserved018 = 1;
  reserved16818.fReserved064 = 1.0f;
  reserved16818.nReserved068 = 1;
  reserved16818.fReserved0B0 = 1.0f;
  reserved16818.nReserved0B4 = 1;
  // The same defaults as in the span at 0x10548, so both runs of 72-byte records start out
  // identical.
  for (auto& s : reserved16818.sectionA) tone72Defaults(s);
  for (auto& s : reserved16818.sectionB) {
    s.nReserved00 = kDepth;
    s.nReserved04 = 1;
  }
  showMask.nMaskId = kNoMask;
  showMask.nWord5 = kDepth;
  showMask.nWord6 = 1;
  reserved174EC.nReserved030 = -1;
  reserved174EC.nReserved068 = -1;
  reserved174EC.nReserved148 = -1;
  reserved174EC.nReserved14C = -1;
  replacementDefaults(colorReplacement);
  for (auto& b : colorReplacementMask.block) replacementDefaults(b);
  // The ids lie outside the replacement blocks, so the helper cannot reach them and this loop has
  // to follow it.
  for (auto& id : colorReplacementMask.nMaskId) id = kNoMask;
  nReserved18260 = 2;
  // Stores the address of a constant in this module. The template's bytes therefore depend on
  // where the module is loaded, and a block written to disk or handed to another process would
  // carry meaningless pointers here.
  eyeEnlarge.pTable = &kEyeEnlargeSettingTable;
  eyeEnlarge.nValue = 1;
  faceThinning.pTable = &kFaceThinningSettingTable;
  faceThinning.nValue = 1;
  eyeBagRemoval.pTable = &kEyeBagRemovalSettingTable;
  eyeBagRemoval.nValue = 1;
  // The 8-bit format, in agreement with the b16Bit flag that stays 0.
  outputImage.nPixelType = 2;
  for (auto& b : fillColorMask.block) {
    // The target field is signed and the constant unsigned, hence the cast; 65535 is unchanged by
    // it. Colours, mask ids and the count of this area stay 0.
    b.eColorDepth = static_cast<int32_t>(kDepth);
    b.eColorSpace = 1;
  }
}
