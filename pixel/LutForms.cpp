/*
 * Applies a LUT to a rectangle of an image in one of three forms: 3D with the SSE2 row kernel, 3D
 * with the plain one, or 1D. The pixel type, the table and the region are checked in that order,
 * and the first refusal is logged or returned before a renderer exists. The caller's structs are
 * then repacked as views, and a renderer built for this one call does the pixels. The image struct
 * can be changed even apart from its pixels, since an all-zero rectangle is filled in.
 */
#include "pixel/LutForms.h"

#include "pixel/CpuSimdLevel.h"
#include "pixel/LutRender.h"
#include "runtime/DumpMsg.h"

namespace KelPixel {

namespace {

// badFormat is itself a printf format and expects the pixel type as its one int argument.
struct FormText {
  const char* name;
  const char* enter;
  const char* end;
  const char* badFormat;
};

const FormText& TextOf(LutForm form) {
  static const FormText texts[] = {
      {"Lut3D_Linear_SIMD", "Lut3D_Linear_SIMD() enter\n", "Lut3D_Linear_SIMD() end\n",
       "Lut3D_Linear_SIMD doesn't support the pixel format = %d"},
      {"Lut3D_Linear_normal", "Lut3D_Linear_normal() enter\n", "Lut3D_Linear_normal() end\n",
       "Lut3D_Linear_normal doesn't support the pixel format = %d"},
      {"Lut1D_Linear_normal", "Lut1D_Linear_normal() enter\n", "Lut1D_Linear_normal() end\n",
       "Lut1D_Linear_normal doesn't support the pixel format = %d"},
  };
  // The row is picked by the enumerator's numeric value, so the rows must stay in the order of
  // LutForm's values.
  return texts[static_cast<int>(form)];
}

// A 3D table holds 3 N^3 floats, a 1D table 3 N; offsets stay within int32.
HRESULT CheckTable(LutForm form, const FormText& text, const LutTableArgs* table) {
  if (table == nullptr) {
    DumpMsgA("%s() Null Pointer : lut\n", text.name);
    return E_INVALIDARG;
  }
  if (table->pValues == nullptr) {
    DumpMsgA("%s() Null Pointer : lut->values\n", text.name);
    return E_INVALIDARG;
  }
  const bool is3D = form != LutForm::Normal1D;
  const int64_t n = table->nSize;
  const int64_t minSize = is3D ? 2 : 1;
  // 894 is the largest fit: 3 * 894^3 = 2143550952 is below 2^31, while 895 would give 2150752125.
  const int64_t maxSize = is3D ? 894 : (int64_t{1} << 31);  // 3 N^3 within int32
  // The range tests come first, so the 64-bit product is formed only for a bounded n. A 3D table
  // of size 33 needs 107811 values; a longer table is accepted.
  if (n < minSize || n > maxSize || table->nCount < 3 * (is3D ? n * n * n : n)) {
    DumpMsgA("%s() Error. LUT size = %lld with %lld values\n", text.name, static_cast<long long>(n),
             static_cast<long long>(table->nCount));
    return E_INVALIDARG;
  }
  for (int c = 0; c < 3; ++c) {
    if (table->fDomainMax[c] == table->fDomainMin[c]) {
      DumpMsgA("%s() Error. Empty domain of channel %d: minimum = maximum = %f\n", text.name, c,
               static_cast<double>(table->fDomainMin[c]));
      return E_INVALIDARG;
    }
  }
  return S_OK;
}

}  // namespace

// A refusal returns after the enter line without the end line, so the end line in the log marks a
// call that succeeded.
HRESULT RunLutForm(LutForm form, LutImageArgs* image, const LutTableArgs* table, uint32_t strength, bool multiThread) {
  const FormText& text = TextOf(form);
  DumpMsgA("%s", text.enter);
  if (image == nullptr || image->pPixels == nullptr) return E_INVALIDARG;
  int32_t bytesPerPixel = 0;
  if (image->nPixelType == 2) {
    bytesPerPixel = 4;
  } else if (image->nPixelType == 0) {
    bytesPerPixel = 3;
  } else {
    DumpMsgA(text.badFormat, image->nPixelType);
    return E_INVALIDARG;
  }
  // The table is checked before the region, so a bad table is refused even when there is nothing
  // to draw.
  const HRESULT hrTable = CheckTable(form, text, table);
  if (FAILED(hrTable)) return hrTable;

  // Four zeros mean the whole image. The result is written back to the caller's struct, so reusing
  // it for an image of another size keeps the old rectangle unless it is zeroed again.
  if (image->nLeft == 0 && image->nTop == 0 && image->nRight == 0 && image->nBottom == 0) {
    image->nRight = static_cast<int32_t>(image->nWidth < INT32_MAX ? image->nWidth : INT32_MAX);
    image->nBottom = static_cast<int32_t>(image->nHeight < INT32_MAX ? image->nHeight : INT32_MAX);
  }
  // Right and bottom are exclusive, so left 5 with right 5 is empty. Such a region succeeds
  // without the bounds and stride tests below.
  const bool empty = image->nRight <= image->nLeft || image->nBottom <= image->nTop;
  if (!empty) {
    if (image->nLeft < 0 || image->nTop < 0 || image->nRight > image->nWidth || image->nBottom > image->nHeight) {
      DumpMsgA("%s() Error. Region (%d, %d, %d, %d) lies outside the %lld x %lld image\n", text.name, image->nLeft,
               image->nTop, image->nRight, image->nBottom, static_cast<long long>(image->nWidth),
               static_cast<long long>(image->nHeight));
      return E_INVALIDARG;
    }
    // The region test leaves nWidth at 1 or more here, so a zero or negative stride is refused as
    // well. Ten pixels of 3 bytes need a stride of at least 30.
    if (image->nStride < image->nWidth * bytesPerPixel) {
      DumpMsgA("%s() Error. Stride %lld is shorter than a row of %lld pixels\n", text.name,
               static_cast<long long>(image->nStride), static_cast<long long>(image->nWidth));
      return E_INVALIDARG;
    }
    LutTableView view{};
    view.nSize = static_cast<int32_t>(table->nSize);
    view.nValueCount = table->nCount;
    // The view takes the caller's pointer, so the table has to stay alive and unchanged until
    // Render returns.
    view.pValues = table->pValues;
    for (int c = 0; c < 3; ++c) {
      view.fDomainMin[c] = table->fDomainMin[c];
      view.fDomainMax[c] = table->fDomainMax[c];
    }
    const LutImageView region{image->pPixels, image->nStride, bytesPerPixel,
                              image->nLeft,   image->nTop,    image->nRight, image->nBottom};
    // The vector form differs from the plain 3D form in its blend function as well as its row
    // kernel, while both normal forms share NormalFormBlend.
    switch (form) {
      case LutForm::Vector3D: {
        const Lut3DRenderer renderer(view, VectorFormBlend(view, strength), &Lut3DRow_SSE2);
        renderer.Render(region, multiThread);
        break;
      }
      case LutForm::Normal3D: {
        const Lut3DRenderer renderer(view, NormalFormBlend(view, strength), &Lut3DRow_Plain);
        renderer.Render(region, multiThread);
        break;
      }
      case LutForm::Normal1D: {
        const Lut1DRenderer renderer(view, NormalFormBlend(view, strength));
        renderer.Render(region, multiThread);
        break;
      }
    }
  }
  DumpMsgA("%s", text.end);
  return S_OK;
}

}  // namespace KelPixel
