// What the engine managers' apply operations share about the working image:
// the frame check made before any engine call, the rectangles handed to the
// effects (clipped to the destination frame), the image records over them,
// the run of the effects that work on one rectangle, and the buffer a manager
// keeps for its per-call copies.
#pragma once
#include <cstdint>
#include <memory>
#include "kel/KelEngineParams.h"
#include "kel/KelImage.h"
#include "platform/KelTypes.h"

namespace ParamMgr {

// A rectangle of the destination frame. pPixels is inside the frame even when
// the rectangle is empty.
struct FrameRegion {
  BYTE* pPixels = nullptr;
  UINT nWidth = 0;
  UINT nHeight = 0;
};

// True when the destination can be written (CheckImage of destBuffer,
// nDestWidth, nDestHeight, nDestStride); otherwise logged, false.
bool CheckDestFrame(const WCHAR* method, const DspFrameTask& frame);

// The rectangle [x0, x1) x [y0, y1) of the destination intersected with
// [0, nDestWidth) x [0, nDestHeight), in 64 bits: an inverted or outside
// rectangle becomes empty. The frame has passed CheckDestFrame.
FrameRegion ClipToFrame(const DspFrameTask& frame, int64_t x0, int64_t y0, int64_t x1, int64_t y1);

// Offset of the roi in the frames that place effects at it: its top-left
// corner when its width and height are both nonzero, otherwise (0, 0) (a
// width or height of 0 means the whole frame).
struct FrameOrigin {
  int64_t x = 0;
  int64_t y = 0;
};
FrameOrigin RoiOrigin(const TaskRoi& roi);

// Sets the six documented fields of an image record; the reserved word at 28
// keeps what it holds.
void SetEffectImage(EffectImage& image, BYTE* pixels, UINT width, UINT height, UINT stride, UINT bytesPerPixel,
                    UINT format);
// A BGRA record {pixels, width, height, stride, 4, 0} over a region.
void SetEffectImage(EffectImage& image, const FrameRegion& region, UINT stride);

// The record of an effect that works on one rectangle of the frame (glow,
// black mist, halation): a copy of the block with the rectangle's image at 0
// and 64, an image of its size without pixels at 32, and the region {0, 0, w, h}.
template <typename Record>
Record RegionRecord(const Record& block, const FrameRegion& region, UINT stride) {
  Record record = block;
  SetEffectImage(record.image[0], region, stride);
  SetEffectImage(record.image[1], nullptr, region.nWidth, region.nHeight, stride, 4, 0);
  SetEffectImage(record.image[2], region, stride);
  record.nRegion[0] = 0;
  record.nRegion[1] = 0;
  record.nRegion[2] = static_cast<int32_t>(region.nWidth);
  record.nRegion[3] = static_cast<int32_t>(region.nHeight);
  return record;
}

// Runs such an effect over the block's region of the frame (clipped to it):
// slot 1 (w, h), slot 2 (&record), slot 3 (); slot 2's result. The frame has
// passed CheckDestFrame.
template <typename Effect, typename Record>
HRESULT RunRegionEffect(Effect& effect, const DspFrameTask& frame, const Record& block) {
  const FrameRegion region = ClipToFrame(frame, block.nRegion[0], block.nRegion[1], block.nRegion[2], block.nRegion[3]);
  effect.Prepare(region.nWidth, region.nHeight);
  Record record = RegionRecord(block, region, frame.nDestStride);
  const HRESULT hr = effect.Apply(&record);
  effect.EndFrame();
  return hr;
}

// Copies rows of rowBytes bytes from src (rows srcStride apart) to dst (rows
// dstStride apart).
void CopyRows(BYTE* dst, size_t dstStride, const BYTE* src, size_t srcStride, size_t rowBytes, size_t rows);

// A buffer a manager keeps for its per-call copies, used under the manager's
// lock: grown without throwing, never shrunk, its bytes left as the last call
// wrote them.
class CWorkBuffer {
 public:
  // At least bytes bytes, or null when memory runs out (the buffer held stays).
  BYTE* Get(uint64_t bytes);

 private:
  std::unique_ptr<BYTE[]> m_data;
  uint64_t m_size = 0;
};

}  // namespace ParamMgr
