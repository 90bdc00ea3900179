#include "engines/BufferBlendableMixin.h"

#include "runtime/DumpMsg.h"

namespace ParamMgr {

HRESULT BufferBlendableMixin::Blend(BYTE* dst, UINT width, UINT height, UINT dstStride, const BYTE* src,
                                    UINT srcStride, float strength) {
  (void)dst, (void)width, (void)height, (void)dstStride, (void)src, (void)srcStride, (void)strength;
  DumpMsgW(u"ParamMgr::BufferBlendableMixin::Blend Warning. Not implemented");
  return E_NOTIMPL;
}

}  // namespace ParamMgr
