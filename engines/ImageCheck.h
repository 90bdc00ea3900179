// The check of the 8-bit BGRA image an apply operation works on in place.
#pragma once
#include <cstdint>
#include "platform/KelTypes.h"
#include "runtime/DumpMsg.h"

namespace ParamMgr {

// pixels set, width and height above 0, stride at least 4 x width. A bad image
// is logged after the method name and gives false.
inline bool CheckImage(const WCHAR* method, const BYTE* pixels, UINT width, UINT height, UINT stride) {
  if (pixels == nullptr) {
    DumpMsgW(u"%s Null Pointer : pixels", method);
    return false;
  }
  if (width == 0 || height == 0 || uint64_t{stride} < uint64_t{width} * 4) {
    DumpMsgW(u"%s Error. Bad image: width=%u height=%u stride=%u", method, width, height, stride);
    return false;
  }
  return true;
}

}  // namespace ParamMgr
