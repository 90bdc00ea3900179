/*
 * Checks the destination frame, cuts rectangles down to it and fills the image records that
 * describe them. ClipToFrame relies on an earlier CheckDestFrame: its pointer arithmetic needs a
 * real buffer and a width and height of at least 1.
 */
#include "engines/EngineFrame.h"

#include <algorithm>
#include "engines/ImageCheck.h"

namespace ParamMgr {

bool CheckDestFrame(const WCHAR* method, const DspFrameTask& frame) {
  return CheckImage(method, frame.destBuffer, frame.nDestWidth, frame.nDestHeight, frame.nDestStride);
}

FrameRegion ClipToFrame(const DspFrameTask& frame, int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
  const int64_t width = frame.nDestWidth;
  const int64_t height = frame.nDestHeight;
  // Both ends are clamped to the same range. In a frame 100 wide, -20 to 30 becomes 0 to 30, while
  // 120 to 150 becomes 100 to 100 and counts as empty.
  const int64_t left = std::clamp<int64_t>(x0, 0, width);
  const int64_t top = std::clamp<int64_t>(y0, 0, height);
  const int64_t right = std::clamp<int64_t>(x1, 0, width);
  const int64_t bottom = std::clamp<int64_t>(y1, 0, height);
  FrameRegion region;
  if (right <= left || bottom <= top) {
    // Empty: the first pixel stays inside the frame.
    const int64_t x = std::min(left, width - 1);
    // top can equal height here, one row past the end; with a height of 100 it is pulled back to
    // 99.
    const int64_t y = std::min(top, height - 1);
    region.pPixels = frame.destBuffer + x * 4 + y * int64_t{frame.nDestStride};
    return region;
  }
  region.pPixels = frame.destBuffer + left * 4 + top * int64_t{frame.nDestStride};
  region.nWidth = static_cast<UINT>(right - left);
  region.nHeight = static_cast<UINT>(bottom - top);
  return region;
}

FrameOrigin RoiOrigin(const TaskRoi& roi) {
  if (roi.width == 0 || roi.height == 0) return {};
  return {roi.x, roi.y};
}

void SetEffectImage(EffectImage& image, BYTE* pixels, UINT width, UINT height, UINT stride, UINT bytesPerPixel,
                    UINT format) {
  image.pData = pixels;
  image.nWidth = width;
  image.nHeight = height;
  image.nStride = stride;
  image.nBytesPerPixel = bytesPerPixel;
  image.nReserved18 = format;
}

void SetEffectImage(EffectImage& image, const FrameRegion& region, UINT stride) {
  SetEffectImage(image, region.pPixels, region.nWidth, region.nHeight, stride, 4, 0);
}

}  // namespace ParamMgr
