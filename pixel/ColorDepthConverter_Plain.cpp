// Plain kernels of the colour-depth converter: one pixel per step.
#include "pixel/ColorDepthKernels.h"

namespace KelPixel {

// Touches only the rows of its own range, so slices with disjoint row ranges can share both
// images. The clamp matters for white: it comes to 65536 and would wrap to 0 in a word.
void To16BitRows_Plain(const ConvertJob& job) {
  const uint16_t* decode12 = job.pTable;
  for (int32_t y = job.nFirstRow; y < job.nEndRow; ++y) {
    const uint8_t* s = Row8(job.pSrc, job.nSrcStride, y);
    uint16_t* d = Row16(job.pDst, job.nDstStride, y);
    for (int32_t x = job.nFirstColumn; x < job.nEndColumn; ++x)
      To16BitPixel(s + 4 * static_cast<ptrdiff_t>(x), d + 4 * static_cast<ptrdiff_t>(x), decode12, job.nMaxValue);
  }
}

// No clamp to nMaxValue is needed: the pixel step limits values to 65535, so the highest index is
// (65535 + 8) >> 4 = 4096.
void To8BitRows_Plain(const ConvertJob& job) {
  const uint16_t* encode = job.pTable;
  for (int32_t y = job.nFirstRow; y < job.nEndRow; ++y) {
    const uint16_t* s = Row16(job.pSrc, job.nSrcStride, y);
    uint8_t* d = Row8(job.pDst, job.nDstStride, y);
    for (int32_t x = job.nFirstColumn; x < job.nEndColumn; ++x)
      To8BitPixel(s + 4 * static_cast<ptrdiff_t>(x), d + 4 * static_cast<ptrdiff_t>(x), encode);
  }
}

}  // namespace KelPixel
