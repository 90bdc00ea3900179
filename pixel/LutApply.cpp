/*
 * Adapts the public LUT calls to the shared RunLutForm. The Apply functions take the descriptor by
 * value and pick a form, the form functions name it, and RunOnDesc repacks descriptor and table
 * into plain argument structs, then copies the region back. That region reaches the form's caller
 * but not the caller of an Apply function, whose descriptor stays as it was.
 */
#include "pixel/LutApply.h"

#include "pixel/CpuSimdLevel.h"

namespace {

using KelPixel::LutForm;

// The descriptor's fields as the forms read them; the completed region goes back into it.
HRESULT RunOnDesc(LutForm form, ImageDesc* desc, const tagLutBase* lut, UINT strength, BYTE multiThread) {
  // Stays zeroed for a null descriptor; the call below then passes a null pointer instead of this
  // struct, so absence is not mistaken for an empty image.
  KelPixel::LutImageArgs image{};
  if (desc != nullptr) {
    image = KelPixel::LutImageArgs{desc->pPixels,
                                   desc->nWidth,
                                   desc->nHeight,
                                   desc->nRowLength,
                                   static_cast<int32_t>(desc->nPixelType),
                                   desc->nLeft,
                                   desc->nTop,
                                   desc->nRight,
                                   desc->nBottom};
  }
  KelPixel::LutTableArgs table{};
  if (lut != nullptr) {
    table = KelPixel::LutTableArgs{lut->nSize, lut->nCount, lut->pValues, {}, {}};
    for (int c = 0; c < 3; ++c) {
      table.fDomainMin[c] = lut->fDomainMin[c];
      table.fDomainMax[c] = lut->fDomainMax[c];
    }
  }
  // Any nonzero multiThread byte counts as true.
  const HRESULT hr = KelPixel::RunLutForm(form, desc != nullptr ? &image : nullptr, lut != nullptr ? &table : nullptr,
                                          strength, multiThread != 0);
  // Runs whatever hr is, so after a failure the descriptor holds the region as RunLutForm left it.
  if (desc != nullptr) {
    desc->nLeft = image.nLeft;
    desc->nTop = image.nTop;
    desc->nRight = image.nRight;
    desc->nBottom = image.nBottom;
  }
  return hr;
}

}  // namespace

// The level respects a forced limit, so a limit of 2 selects the normal form even on a newer
// processor.
HRESULT ApplyLut3D(ImageDesc desc, const tagLut3D* lut, UINT strength, BYTE multiThread) {
  return GetCpuSimdLevel() >= CPU_SIMD_SSE2 ? Lut3D_Linear_SIMD(&desc, lut, strength, multiThread)
                                            : Lut3D_Linear_normal(&desc, lut, strength, multiThread);
}

// The 1D case has a single form and does not depend on the processor level.
HRESULT ApplyLut1D(ImageDesc desc, const tagLut1D* lut, UINT strength, BYTE multiThread) {
  return Lut1D_Linear_normal(&desc, lut, strength, multiThread);
}

HRESULT Lut3D_Linear_SIMD(ImageDesc* desc, const tagLut3D* lut, UINT strength, BYTE multiThread) {
  return RunOnDesc(LutForm::Vector3D, desc, lut, strength, multiThread);
}

HRESULT Lut3D_Linear_normal(ImageDesc* desc, const tagLut3D* lut, UINT strength, BYTE multiThread) {
  return RunOnDesc(LutForm::Normal3D, desc, lut, strength, multiThread);
}

HRESULT Lut1D_Linear_normal(ImageDesc* desc, const tagLut1D* lut, UINT strength, BYTE multiThread) {
  return RunOnDesc(LutForm::Normal1D, desc, lut, strength, multiThread);
}
