// Strength blend of two BGRA buffers, lent to the managers that derive from it.
#pragma once
#include "platform/KelTypes.h"

namespace ParamMgr {

class BufferBlendableMixin {
 public:
  // Each of B, G and R of dst becomes trunc(src * (1 - strength) + dst * strength);
  // alpha is left alone.
  HRESULT Blend(BYTE* dst, UINT width, UINT height, UINT dstStride, const BYTE* src, UINT srcStride,
                float strength);

 protected:
  ~BufferBlendableMixin() = default;
};

}  // namespace ParamMgr
