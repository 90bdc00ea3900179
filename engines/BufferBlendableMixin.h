// Strength blend of two BGRA buffers, lent to the managers that derive from it.
#pragma once
#include "platform/KelTypes.h"

namespace ParamMgr {

class BufferBlendableMixin {
 public:
  // Each of B, G and R of dst becomes trunc(src * (1 - strength) + dst * strength)
  // in single precision; alpha is left alone. The strength is clamped to 0..1.
  // S_OK, also for a width or height of 0; E_POINTER for a null buffer;
  // E_INVALIDARG (nothing written) for a non-finite strength or a stride
  // shorter than 4 x width.
  HRESULT Blend(BYTE* dst, UINT width, UINT height, UINT dstStride, const BYTE* src, UINT srcStride,
                float strength);

 protected:
  ~BufferBlendableMixin() = default;
};

}  // namespace ParamMgr
