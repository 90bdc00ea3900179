// Frame and image records shared with the host and the image-retouch engine:
// the per-frame request, its region of interest, the engine set of one frame
// call, the image descriptor and the two parameter records of the engine.
#pragma once
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "kel/KelBase.h"

struct IQoImageRetouch;
struct IBaseFilter;
namespace ParamMgr {
class ColorMatcEffect;
class KestraneMgr;
class LensFlareEffect;
class LightHitEffect;
class MirraneMgr;
}  // namespace ParamMgr

// Pixel types of ImageDesc::nPixelType and of the effect task's output image.
inline constexpr uint32_t IMAGE_PIXEL_TYPE_BGR8 = 0;   // 3-byte pixels (refused by the LUT kernels)
inline constexpr uint32_t IMAGE_PIXEL_TYPE_BGRA8 = 2;  // 8-bit BGRA
inline constexpr uint32_t IMAGE_PIXEL_TYPE_BGRA16 = 3; // 16-bit BGRA

// DspFrameTask::nFlags bits; every other bit is ignored, but any nonzero value
// sends the frame through the image-retouch engine.
inline constexpr uint32_t DSP_FLAG_QUEUE_HISTOGRAM = 0x0002;
inline constexpr uint32_t DSP_FLAG_LEVEL_HISTOGRAM = 0x0004;
inline constexpr uint32_t DSP_FLAG_LEVEL_RGB_HISTOGRAM = 0x0008;
inline constexpr uint32_t DSP_FLAG_HISTOGRAM = 0x1000;
inline constexpr uint32_t DSP_FLAG_ANALYSIS_ONLY = 0x4000;

// Region of interest; a width or height of 0 means the whole frame in that
// direction. As an image region it is the half-open rectangle
// [x, x + width) x [y, y + height). `extra` travels to the engine's RunTask.
struct TaskRoi {
  int32_t x;
  int32_t y;
  int32_t width;
  int32_t height;
  uint32_t extra;
};
static_assert(sizeof(TaskRoi) == 20);
static_assert(offsetof(TaskRoi, x) == 0);
static_assert(offsetof(TaskRoi, y) == 4);
static_assert(offsetof(TaskRoi, width) == 8);
static_assert(offsetof(TaskRoi, height) == 12);
static_assert(offsetof(TaskRoi, extra) == 16);

// The host's request for one frame (read-only for the library).
struct DspFrameTask {
  uint32_t nVideoId;         // clip id
  uint32_t nRetouchChannel;  // channel of every image-retouch engine call
  int64_t llPosition;        // 100-ns units; clip-relative unless nTimeMode is 1
  uint8_t* srcBuffer;        // source frame, 8-bit BGRA
  uint8_t* destBuffer;       // destination frame, 8-bit BGRA
  uint32_t nSrcWidth;
  uint32_t nSrcHeight;
  uint32_t nSrcStride;       // bytes
  uint32_t nDestWidth;
  uint32_t nDestHeight;
  uint32_t nDestStride;      // bytes
  uint32_t nAspectRatioX;    // display aspect numerator
  uint32_t nAspectRatioY;    // display aspect denominator; 0 = none
  TaskRoi roi;
  uint32_t nExcludeMaskId;   // mask left out of the frame's active masks
  uint32_t nFlags;           // DSP_FLAG_* bits
  uint32_t nRoiMode;         // 0 = crop and composite; nonzero = destination holds the roi only
  uint32_t nTimeMode;        // 1 = llPosition is source time
  uint32_t bApplyLUT;        // nonzero = apply the clip LUT to srcBuffer first
};
static_assert(std::is_standard_layout_v<DspFrameTask> && std::is_trivially_copyable_v<DspFrameTask>);
static_assert(sizeof(DspFrameTask) == 104);
static_assert(offsetof(DspFrameTask, nVideoId) == 0);
static_assert(offsetof(DspFrameTask, nRetouchChannel) == 4);
static_assert(offsetof(DspFrameTask, llPosition) == 8);
static_assert(offsetof(DspFrameTask, srcBuffer) == 16);
static_assert(offsetof(DspFrameTask, destBuffer) == 24);
static_assert(offsetof(DspFrameTask, nSrcWidth) == 32);
static_assert(offsetof(DspFrameTask, nSrcHeight) == 36);
static_assert(offsetof(DspFrameTask, nSrcStride) == 40);
static_assert(offsetof(DspFrameTask, nDestWidth) == 44);
static_assert(offsetof(DspFrameTask, nDestHeight) == 48);
static_assert(offsetof(DspFrameTask, nDestStride) == 52);
static_assert(offsetof(DspFrameTask, nAspectRatioX) == 56);
static_assert(offsetof(DspFrameTask, nAspectRatioY) == 60);
static_assert(offsetof(DspFrameTask, roi) == 64);
static_assert(offsetof(DspFrameTask, nExcludeMaskId) == 84);
static_assert(offsetof(DspFrameTask, nFlags) == 88);
static_assert(offsetof(DspFrameTask, nRoiMode) == 92);
static_assert(offsetof(DspFrameTask, nTimeMode) == 96);
static_assert(offsetof(DspFrameTask, bApplyLUT) == 100);

// The engine objects of one frame call, in this order; all but the first may
// be null.
struct EngineSet {
  IQoImageRetouch* imageRetouch;
  IBaseFilter* dehazeFilter;
  ParamMgr::ColorMatcEffect* colorMatch;
  ParamMgr::KestraneMgr* kestrane;
  ParamMgr::LensFlareEffect* lensFlare;
  ParamMgr::LightHitEffect* lightHit;
  ParamMgr::MirraneMgr* mirrane;
};
static_assert(sizeof(EngineSet) == 56);
static_assert(offsetof(EngineSet, imageRetouch) == 0);
static_assert(offsetof(EngineSet, dehazeFilter) == 8);
static_assert(offsetof(EngineSet, colorMatch) == 16);
static_assert(offsetof(EngineSet, kestrane) == 24);
static_assert(offsetof(EngineSet, lensFlare) == 32);
static_assert(offsetof(EngineSet, lightHit) == 40);
static_assert(offsetof(EngineSet, mirrane) == 48);

// Image descriptor given to the image-retouch engine (by pointer) and to the
// LUT kernels (by value). A region of all zeros means the whole image.
struct ImageDesc {
  uint8_t* pPixels = nullptr;
  uint32_t nWidth = 0;           // pixels
  uint32_t nHeight = 0;          // rows
  uint32_t nRowLength = 0;       // bytes
  uint32_t nBitsPerChannel = 0;  // 8 or 16
  uint32_t nMaxValue = 0;        // 255 or 65535
  uint32_t nPixelType = IMAGE_PIXEL_TYPE_BGRA8;
  uint32_t b16Bit = 0;           // 1 when the pixels have 16 bits per channel
  uint8_t reserved24[140] = {};  // bytes 36-175
  int32_t nLeft = 0;
  int32_t nTop = 0;
  int32_t nRight = 0;            // exclusive
  int32_t nBottom = 0;           // exclusive
  uint8_t reservedC0[32] = {};   // bytes 192-223

  // 8 bits per channel, maximum 255, type 2, flag 0.
  void Describe8Bit(uint8_t* pixels, uint32_t width, uint32_t height, uint32_t rowLength) noexcept {
    pPixels = pixels;
    nWidth = width;
    nHeight = height;
    nRowLength = rowLength;
    nBitsPerChannel = 8;
    nMaxValue = 255;
    nPixelType = IMAGE_PIXEL_TYPE_BGRA8;
    b16Bit = 0;
  }
  // 16 bits per channel, maximum 65535, type 3, flag 1, row length width x 8.
  void Describe16Bit(uint8_t* pixels, uint32_t width, uint32_t height) noexcept {
    pPixels = pixels;
    nWidth = width;
    nHeight = height;
    nRowLength = width * 8u;
    nBitsPerChannel = 16;
    nMaxValue = 65535;
    nPixelType = IMAGE_PIXEL_TYPE_BGRA16;
    b16Bit = 1;
  }
};
static_assert(std::is_standard_layout_v<ImageDesc> && std::is_trivially_copyable_v<ImageDesc>);
static_assert(sizeof(ImageDesc) == 224);
static_assert(offsetof(ImageDesc, pPixels) == 0);
static_assert(offsetof(ImageDesc, nWidth) == 8);
static_assert(offsetof(ImageDesc, nHeight) == 12);
static_assert(offsetof(ImageDesc, nRowLength) == 16);
static_assert(offsetof(ImageDesc, nBitsPerChannel) == 20);
static_assert(offsetof(ImageDesc, nMaxValue) == 24);
static_assert(offsetof(ImageDesc, nPixelType) == 28);
static_assert(offsetof(ImageDesc, b16Bit) == 32);
static_assert(offsetof(ImageDesc, reserved24) == 36);
static_assert(offsetof(ImageDesc, nLeft) == 176);
static_assert(offsetof(ImageDesc, nTop) == 180);
static_assert(offsetof(ImageDesc, nRight) == 184);
static_assert(offsetof(ImageDesc, nBottom) == 188);
static_assert(offsetof(ImageDesc, reservedC0) == 192);

// Handed to IQoImageRetouch::SetSourceImage: {1.0, 0, 0, 0, 0, 0, 0, 0, 0}.
struct SourceImageParams {
  float fParam[4] = {1.0f, 0.0f, 0.0f, 0.0f};
  uint32_t nParam[5] = {};
};
static_assert(std::is_standard_layout_v<SourceImageParams> && std::is_trivially_copyable_v<SourceImageParams>);
static_assert(sizeof(SourceImageParams) == 36);
static_assert(offsetof(SourceImageParams, fParam) == 0);
static_assert(offsetof(SourceImageParams, nParam) == 16);

// Handed to IQoImageRetouch::DrawMaskOverlay: twelve u32 words, two u64 words.
struct OverlayParams {
  uint32_t nWord[12] = {0, 0, 0, 0, 0, 65535, 1, 0, 0, 0, 65535, 1};
  uint64_t llWord[2] = {};

  // The values the overlay step sets on a constructed record.
  static constexpr uint32_t kMarkerWord = 0;
  static constexpr uint32_t kMarkerValue = 0xFD;
  static constexpr uint32_t kLevelWordA = 2;
  static constexpr uint32_t kLevelWordB = 9;
  static constexpr uint32_t kLevelValue = 255;
  void SetForOverlay() noexcept {
    nWord[kMarkerWord] = kMarkerValue;
    nWord[kLevelWordA] = kLevelValue;
    nWord[kLevelWordB] = kLevelValue;
  }
};
static_assert(std::is_standard_layout_v<OverlayParams> && std::is_trivially_copyable_v<OverlayParams>);
static_assert(sizeof(OverlayParams) == 64);
static_assert(offsetof(OverlayParams, nWord) == 0);
static_assert(offsetof(OverlayParams, llWord) == 48);
