// The outline shared by the three LUT forms, on the raw fields of an image
// descriptor and a LUT record: log, check, complete the region, render.
#pragma once
#include <cstdint>

#include "platform/KelTypes.h"

namespace KelPixel {

enum class LutForm { Vector3D, Normal3D, Normal1D };

// The fields of an image descriptor that the forms read.
struct LutImageArgs {
  uint8_t* pPixels;
  int64_t nWidth;
  int64_t nHeight;
  int64_t nStride;
  int32_t nPixelType;  // 2: 4 bytes per pixel, 0: 3 bytes per pixel
  int32_t nLeft, nTop, nRight, nBottom;  // all 0: the whole image
};

// The fields of a LUT record that the forms read.
struct LutTableArgs {
  int64_t nSize;   // N
  int64_t nCount;  // floats in the table
  const float* pValues;
  float fDomainMin[3];
  float fDomainMax[3];
};

// The outline shared by the forms, on raw fields: logs, checks, renders.
// image->region is completed in place (all zeros become the whole image).
HRESULT RunLutForm(LutForm form, LutImageArgs* image, const LutTableArgs* table, uint32_t strength, bool multiThread);

}  // namespace KelPixel
