// What the engine managers' apply operations share about the working image:
// the frame check made before any engine call, the rectangles handed to the
// effects (clipped to the destination frame) and the image records over them.
#pragma once
#include <cstdint>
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

}  // namespace ParamMgr
