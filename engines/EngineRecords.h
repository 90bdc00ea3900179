// Records handed to the engine modules' objects. Their layout is the modules',
// so every size and offset is pinned here. The image record (EffectImage) and
// the colour-match settings (ColorMatchSettings) are the parameter block's own.
#pragma once
#include <cstddef>
#include <cstdint>
#include "kel/KelEngineParams.h"
#include "platform/KelTypes.h"

namespace ParamMgr {

// Effect type ids of the Kestrane and Mirrane engines.
inline constexpr uint64_t TID_BLACK_MIST = 0x200000001ull;
inline constexpr uint64_t TID_HALATION = 0x200000002ull;
inline constexpr uint64_t TID_GLITCH = 0x200000004ull;
inline constexpr uint64_t TID_LIGHT_RAYS = 0x200000005ull;
inline constexpr uint64_t TID_SPARKLE = 0x200000006ull;
inline constexpr uint64_t TID_BOKEH = 0x200000007ull;
inline constexpr uint64_t TID_GLOW = 0x200000008ull;

// The sparkle settings record: 28 bytes of SparkleParam from fList1 (four
// 4-byte values, an f32, three colour bytes, a u32), passed on unread.
inline constexpr size_t kSparkleSettingsOffset = offsetof(SparkleParam, fList1);
inline constexpr size_t kSparkleSettingsSize = 28;
static_assert(offsetof(SparkleParam, padding24C) - kSparkleSettingsOffset == kSparkleSettingsSize);

// The bokeh settings record the engine reads: the last 160 bytes of BokehParam.
// The manager writes the u32 at 12 (1), the u32 at 16 (0), the u8 at 21 (0),
// the texture record at 80 and the texture-changed flag at 136, and reads the
// region at 144.
inline constexpr size_t kBokehSettingsOffset = offsetof(BokehParam, nReserved230);
inline constexpr size_t kBokehSettingsSize = 160;
static_assert(sizeof(BokehParam) - kBokehSettingsOffset == kBokehSettingsSize);
static_assert(offsetof(BokehParam, nReserved23C) - kBokehSettingsOffset == 12);
static_assert(offsetof(BokehParam, nReserved240) - kBokehSettingsOffset == 16);
static_assert(offsetof(BokehParam, bReserved244) + 1 - kBokehSettingsOffset == 21);
static_assert(offsetof(BokehParam, bokehImage) - kBokehSettingsOffset == 80);
static_assert(offsetof(BokehParam, bReserved2B8) - kBokehSettingsOffset == 136);
static_assert(offsetof(BokehParam, nRegion) - kBokehSettingsOffset == 144);

// Texture sizes the Kestrane effects take (4 bytes a pixel, rows packed).
inline constexpr UINT kSparkleTextureSide = 200;
inline constexpr UINT kBokehTextureSide = 400;

// Orvel instance types.
inline constexpr uint64_t ORVEL_TYPE_ENHANCE = 0x10000000Full;
inline constexpr uint64_t ORVEL_TYPE_PHOTOADJ = 0x100000012ull;

// Per-manager state of the sparkle effect.
struct SparkleInstanceSettings {
  UINT nMode;      // 0 at construction, 2 after Init
  BYTE bFlags[4];  // 0, 0, 1, 1
  UINT nOne;       // 1
  UINT nZero;      // 0
};
static_assert(sizeof(SparkleInstanceSettings) == 16);
static_assert(offsetof(SparkleInstanceSettings, nMode) == 0);
static_assert(offsetof(SparkleInstanceSettings, bFlags) == 4);
static_assert(offsetof(SparkleInstanceSettings, nOne) == 8);
static_assert(offsetof(SparkleInstanceSettings, nZero) == 12);

// The glitch effect's prepare and apply record (36 bytes, 4-byte packed).
#pragma pack(push, 4)
struct GlitchRecord {
  EffectImage* pIn;
  EffectImage* pOut;
  int32_t nGlitchId;
  int32_t nValue3;
  int32_t nValue4;
  int32_t nValue2;
  int32_t nValue1;
};
#pragma pack(pop)
static_assert(sizeof(GlitchRecord) == 36);
static_assert(offsetof(GlitchRecord, pIn) == 0);
static_assert(offsetof(GlitchRecord, pOut) == 8);
static_assert(offsetof(GlitchRecord, nGlitchId) == 16);
static_assert(offsetof(GlitchRecord, nValue3) == 20);
static_assert(offsetof(GlitchRecord, nValue4) == 24);
static_assert(offsetof(GlitchRecord, nValue2) == 28);
static_assert(offsetof(GlitchRecord, nValue1) == 32);

// One Optrel adjustment. The slot-4 form carries an f32 at 16 and an i32 at 20;
// the others one 4-byte value at 16.
struct OptrelAdjust {
  EffectImage* pIn;
  EffectImage* pOut;
  union {
    float fValue;
    int32_t nValue;
  };
  int32_t nValue2;
};
static_assert(sizeof(OptrelAdjust) == 24);
static_assert(offsetof(OptrelAdjust, pIn) == 0);
static_assert(offsetof(OptrelAdjust, pOut) == 8);
static_assert(offsetof(OptrelAdjust, fValue) == 16);
static_assert(offsetof(OptrelAdjust, nValue2) == 20);

// Picture host records (light hit).
struct PictureLayerTransform {
  float f0[2];       // 0, 4: 0, 0
  float f8;          // 8: 1.0
  float f12;         // 12: 0
  float f16[2];      // 16, 20: 1.0, 1.0
  float f24;         // 24: 0
  float f28;         // 28: 1.0
  float fScaleX;     // 32
  float fScaleY;     // 36
  float f40[2];      // 40, 44: 0, 0
  float fG;          // 48
  BYTE nAlpha;       // 52
  BYTE pad53[3];     // not set
  float fPosX;       // 56
  float fPosY;       // 60
  float f64[4];      // 64 to 76: 0
  UINT n80;          // 80: 0
  float f84;         // 84: 0
};
static_assert(sizeof(PictureLayerTransform) == 88);
static_assert(offsetof(PictureLayerTransform, fScaleX) == 32);
static_assert(offsetof(PictureLayerTransform, fScaleY) == 36);
static_assert(offsetof(PictureLayerTransform, fG) == 48);
static_assert(offsetof(PictureLayerTransform, nAlpha) == 52);
static_assert(offsetof(PictureLayerTransform, fPosX) == 56);
static_assert(offsetof(PictureLayerTransform, fPosY) == 60);
static_assert(offsetof(PictureLayerTransform, f64) == 64);
static_assert(offsetof(PictureLayerTransform, n80) == 80);
static_assert(offsetof(PictureLayerTransform, f84) == 84);

struct PictureImage {
  UINT nWidth;
  UINT nHeight;
  BYTE* pPixels;
  UINT nStride;
  UINT nZero;
};
static_assert(sizeof(PictureImage) == 24);
static_assert(offsetof(PictureImage, nWidth) == 0);
static_assert(offsetof(PictureImage, nHeight) == 4);
static_assert(offsetof(PictureImage, pPixels) == 8);
static_assert(offsetof(PictureImage, nStride) == 16);
static_assert(offsetof(PictureImage, nZero) == 20);

struct PictureClipSettings {
  UINT nKind;             // 0: 3
  UINT nZero;             // 4: 0
  WCHAR szName[260];      // 8: empty
  UINT nValues[10];       // 528 to 564: 0, 0, 1, 1, 1, 0, 0, 0, 1, 15000
};
static_assert(sizeof(PictureClipSettings) == 568);
static_assert(offsetof(PictureClipSettings, szName) == 8);
static_assert(offsetof(PictureClipSettings, nValues) == 528);

struct PictureProjectSettings {
  UINT nWidth;            // 0
  UINT nHeight;           // 4
  UINT nStride;           // 8
  UINT nAspectRatioX;     // 12
  UINT nAspectRatioY;     // 16
  UINT n20[4];            // 20 to 32: 0
  float f36[2];           // 36, 40: 0
  float f44[2];           // 44, 48: 1.0
  UINT n52;               // 52: 1
  UINT n56[2];            // 56, 60: 0
  UINT n64;               // 64: 4
  UINT n68;               // 68: 0
  UINT n72;               // 72: 15000
  UINT n76;               // 76: 20
  UINT n80;               // 80: 16
  UINT n84;               // 84: 9
  float f88;              // 88: 30.0
};
static_assert(sizeof(PictureProjectSettings) == 92);
static_assert(offsetof(PictureProjectSettings, nAspectRatioY) == 16);
static_assert(offsetof(PictureProjectSettings, f36) == 36);
static_assert(offsetof(PictureProjectSettings, n52) == 52);
static_assert(offsetof(PictureProjectSettings, n64) == 64);
static_assert(offsetof(PictureProjectSettings, n84) == 84);
static_assert(offsetof(PictureProjectSettings, f88) == 88);

// Orvel image and request records.
struct OrvelImage {
  BYTE* pPixels;
  UINT nWidth;
  UINT nHeight;
  UINT nStride;
  UINT nBytesPerPixel;  // 4
};
static_assert(sizeof(OrvelImage) == 24);
static_assert(offsetof(OrvelImage, nWidth) == 8);
static_assert(offsetof(OrvelImage, nHeight) == 12);
static_assert(offsetof(OrvelImage, nStride) == 16);
static_assert(offsetof(OrvelImage, nBytesPerPixel) == 20);

struct OrvelRequest {
  UINT nKind;               // 18
  UINT nVersion;            // 1
  OrvelImage* pInput;
  OrvelImage* pOutput;
  UINT nParams[4];
  const char* pszModelFile;
  const char* pszModelFolder;
  UINT nLast;               // 4 in the initialisation request
  BYTE pad60[4];            // not set
};
static_assert(sizeof(OrvelRequest) == 64);
static_assert(offsetof(OrvelRequest, nVersion) == 4);
static_assert(offsetof(OrvelRequest, pInput) == 8);
static_assert(offsetof(OrvelRequest, pOutput) == 16);
static_assert(offsetof(OrvelRequest, nParams) == 24);
static_assert(offsetof(OrvelRequest, pszModelFile) == 40);
static_assert(offsetof(OrvelRequest, pszModelFolder) == 48);
static_assert(offsetof(OrvelRequest, nLast) == 56);

}  // namespace ParamMgr
