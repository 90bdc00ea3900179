#include "engines/PresetMgr.h"

#include <algorithm>
#include "engines/EngineFrame.h"

#include "kel/KelEngineParams.h"
#include "kel/KelImage.h"
#include "runtime/DumpMsg.h"

namespace ParamMgr {

PresetMgr::PresetMgr() { PresetMgr::Init(false); }

PresetMgr::~PresetMgr() { PresetMgr::Uninit(); }

HRESULT PresetMgr::Init(bool) { return S_OK; }

HRESULT PresetMgr::Uninit() { return S_OK; }

HRESULT PresetMgr::ApplyPresetStrength(const DspFrameTask* frame, const EngineEffectParams* params) {
  constexpr const WCHAR* kMethod = u"ParamMgr::PresetMgr::ApplyPresetStrength";
  if (!CheckInputs(kMethod, {{frame, u"frame"}, {params, u"params"}})) return E_POINTER;
  // Nothing to blend: no strength this frame, or the full grade.
  if (params->hrPresetStrengthGetParam < 0 || params->fPresetStrength == 1.0f) return S_OK;
  // Destination pixel (x, y) mixes with source pixel (x, y), or with
  // (roi.x + x, roi.y + y) when the destination holds the roi only; pixels
  // whose source lies outside the source frame are left alone.
  const FrameOrigin origin = frame->nRoiMode != 0 ? RoiOrigin(frame->roi) : FrameOrigin{};
  const int64_t left = std::max<int64_t>(0, -origin.x);
  const int64_t top = std::max<int64_t>(0, -origin.y);
  const int64_t right = std::min<int64_t>(frame->nDestWidth, int64_t{frame->nSrcWidth} - origin.x);
  const int64_t bottom = std::min<int64_t>(frame->nDestHeight, int64_t{frame->nSrcHeight} - origin.y);
  if (frame->destBuffer == nullptr || frame->srcBuffer == nullptr || right <= left || bottom <= top)
    return Blend(frame->destBuffer, 0, 0, frame->nDestStride, frame->srcBuffer, frame->nSrcStride,
                 params->fPresetStrength);
  BYTE* dst = frame->destBuffer + left * 4 + top * int64_t{frame->nDestStride};
  const BYTE* src = frame->srcBuffer + (origin.x + left) * 4 + (origin.y + top) * int64_t{frame->nSrcStride};
  return Blend(dst, static_cast<UINT>(right - left), static_cast<UINT>(bottom - top), frame->nDestStride, src,
               frame->nSrcStride, params->fPresetStrength);
}

}  // namespace ParamMgr
