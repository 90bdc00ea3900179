/*
 * Screens the arguments of a strength blend and passes the rows on to KelPixel::BlendRows. Each
 * refusal comes before the first write, so a failed call leaves dst as it was.
 */
#include "engines/BufferBlendableMixin.h"

#include <cmath>
#include "pixel/StrengthBlend.h"
#include "runtime/DumpMsg.h"

namespace ParamMgr {

HRESULT BufferBlendableMixin::Blend(BYTE* dst, UINT width, UINT height, UINT dstStride, const BYTE* src,
                                    UINT srcStride, float strength) {
  constexpr const WCHAR* kMethod = u"ParamMgr::BufferBlendableMixin::Blend";
  if (dst == nullptr || src == nullptr) {
    DumpMsgW(u"%s Null Pointer : %s", kMethod, dst == nullptr ? u"dst" : u"src");
    return E_POINTER;
  }
  // A NaN would fail both comparisons of the clamp below and reach BlendRows unchanged.
  if (!std::isfinite(strength)) {
    DumpMsgW(u"%s Error. Strength is not a number: %f", kMethod, static_cast<double>(strength));
    return E_INVALIDARG;
  }
  if (width == 0 || height == 0) return S_OK;
  // Widened before multiplying: in 32 bits a width of 0x40000000 would give 0 and pass the stride
  // test.
  const uint64_t rowBytes = uint64_t{width} * 4;
  if (dstStride < rowBytes || srcStride < rowBytes) {
    DumpMsgW(u"%s Error. Stride shorter than a row: width = %u, dstStride = %u, srcStride = %u", kMethod, width,
             dstStride, srcStride);
    return E_INVALIDARG;
  }
  const float s = strength < 0.0f ? 0.0f : (strength > 1.0f ? 1.0f : strength);
  KelPixel::BlendRows(dst, dstStride, src, srcStride, width, height, s);
  return S_OK;
}

}  // namespace ParamMgr
