// Mask info records: one active mask of one frame, handed to the image-retouch
// engine (which reads the layout) and to the host, and released by the agent.
// Layout (32 bytes): 0 table pointer; 8 u32 InfoType; 16 data; 24 i32 count.
#pragma once
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "kel/KelFunctionIds.h"

// The per-frame data records the engine reads.
struct GradientMaskData {  // InfoType 38
  int32_t nMaskId = 0;
  int32_t nX = 0;  // frame pixels
  int32_t nY = 0;
  float fDistance = 0.0f;  // pixels
  float fAngle = 0.0f;
};
static_assert(sizeof(GradientMaskData) == 20);
static_assert(offsetof(GradientMaskData, nX) == 4 && offsetof(GradientMaskData, nY) == 8);
static_assert(offsetof(GradientMaskData, fDistance) == 12 && offsetof(GradientMaskData, fAngle) == 16);

struct EllipseMaskData {  // InfoType 118
  int32_t nMaskId = 0;
  int32_t nX = 0;
  int32_t nY = 0;
  int32_t nWidth = 0;
  int32_t nHeight = 0;
  uint32_t nPadding14 = 0;
  double dValue = 50.0;
  double dAngle = 0.0;
  uint8_t bFlag = 0;
  uint8_t padding29[7] = {};
};
static_assert(sizeof(EllipseMaskData) == 48);
static_assert(offsetof(EllipseMaskData, nWidth) == 12 && offsetof(EllipseMaskData, nHeight) == 16);
static_assert(offsetof(EllipseMaskData, dValue) == 24 && offsetof(EllipseMaskData, dAngle) == 32);
static_assert(offsetof(EllipseMaskData, bFlag) == 40);

// A run covers pixels x .. x + length - 1 of frame row y.
struct MaskRun {
  int16_t x;
  int16_t y;
  int16_t length;
};
static_assert(sizeof(MaskRun) == 6);

struct CompressMaskData {  // InfoType 54: selection and motion-track masks
  uint32_t nMaskId = 0;
  uint8_t bReserved04 = 0;
  uint8_t padding05[3] = {};
  int32_t nRunCount = 0;
  int32_t nValue1 = 0;
  int32_t nValue2 = 0;
  uint8_t bInvert = 0;  // nonzero: the mask is everything outside the runs
  uint8_t padding15[3] = {};
  MaskRun* pRuns = nullptr;  // allocated with new[]; null when there are none
};
static_assert(std::is_standard_layout_v<CompressMaskData>);
static_assert(sizeof(CompressMaskData) == 32);
static_assert(offsetof(CompressMaskData, nRunCount) == 8 && offsetof(CompressMaskData, nValue1) == 12);
static_assert(offsetof(CompressMaskData, nValue2) == 16 && offsetof(CompressMaskData, bInvert) == 20);
static_assert(offsetof(CompressMaskData, pRuns) == 24);

// Polymorphic record; the derived kinds add nothing but their InfoType. The
// destructor clears the data pointer and frees nothing: the data is freed only
// by the release operation of its kind.
class BaseMaskInfo {
 public:
  virtual ~BaseMaskInfo() { data = nullptr; }
  BaseMaskInfo(const BaseMaskInfo&) = delete;
  BaseMaskInfo& operator=(const BaseMaskInfo&) = delete;

  uint32_t InfoType;
  uint32_t nPadding0C = 0;
  void* data = nullptr;  // GradientMaskData*, EllipseMaskData* or CompressMaskData[count]
  int32_t count = 0;
  uint32_t nPadding1C = 0;

 protected:
  explicit BaseMaskInfo(uint32_t type) noexcept : InfoType(type) {}
};

class GradientMaskInfo : public BaseMaskInfo {
 public:
  GradientMaskInfo() noexcept : BaseMaskInfo(FUNCTION_EFFECTINFO_GMASK) {}
};
class EllipseMaskInfo : public BaseMaskInfo {
 public:
  EllipseMaskInfo() noexcept : BaseMaskInfo(FUNCTION_EFFECTINFO_EMASK) {}
};
class CompressMaskInfo : public BaseMaskInfo {
 public:
  CompressMaskInfo() noexcept : BaseMaskInfo(FUNCTION_EFFECTINFO_COMPMASK) {}
};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(sizeof(BaseMaskInfo) == 32 && sizeof(GradientMaskInfo) == 32);
static_assert(sizeof(EllipseMaskInfo) == 32 && sizeof(CompressMaskInfo) == 32);
static_assert(offsetof(BaseMaskInfo, InfoType) == 8);
static_assert(offsetof(BaseMaskInfo, data) == 16);
static_assert(offsetof(BaseMaskInfo, count) == 24);
#pragma GCC diagnostic pop
