#include "agent/FrameGeometry.h"

#include <limits>

#include "runtime/DumpMsg.h"

namespace KEL {

namespace {

constexpr uint64_t kMaxInt = static_cast<uint64_t>(std::numeric_limits<int32_t>::max());

// A roi extent inside [0, size): a zero extent means the whole size and then
// needs origin 0.
bool ExtentInside(int32_t origin, int32_t extent, uint32_t size) {
  if (extent < 0) return false;
  if (extent == 0) return origin == 0;
  return origin >= 0 && static_cast<uint64_t>(origin) + static_cast<uint64_t>(extent) <= size;
}

HRESULT Refuse(const DspFrameTask& t, const char* rule) {
  DumpMsgA(
      "[ApplyDspAgentEffect][Err] frame geometry wrong (%s)! SrcFrameSize=(%u,%u), SrcStride=%u, "
      "DestFrameSize=(%u,%u), DestStride=%u, ROI=(%d,%d,%d,%d), RoiMode=%u, Flags=0x%x",
      rule, t.nSrcWidth, t.nSrcHeight, t.nSrcStride, t.nDestWidth, t.nDestHeight, t.nDestStride, t.roi.x, t.roi.y,
      t.roi.width, t.roi.height, t.nRoiMode, t.nFlags);
  return E_INVALIDARG;
}

}  // namespace

bool RoiDiffersFromFrame(const DspFrameTask& task) {
  const TaskRoi& r = task.roi;
  return (r.width != 0 && static_cast<uint32_t>(r.width) != task.nSrcWidth) ||
         (r.height != 0 && static_cast<uint32_t>(r.height) != task.nSrcHeight);
}

TaskRoi EffectiveRoi(const DspFrameTask& task) {
  TaskRoi r = task.roi;
  if (r.width == 0) {
    r.x = 0;
    r.width = static_cast<int32_t>(task.nSrcWidth);
  }
  if (r.height == 0) {
    r.y = 0;
    r.height = static_cast<int32_t>(task.nSrcHeight);
  }
  return r;
}

HRESULT ValidateFrameGeometry(const DspFrameTask* task) {
  if (task == nullptr) {
    DumpMsgA("[ApplyDspAgentEffect][Err] frame geometry wrong! task=NULL");
    return E_INVALIDARG;
  }
  const DspFrameTask& t = *task;
  if (t.srcBuffer == nullptr || t.destBuffer == nullptr) return Refuse(t, "buffer");
  if (t.nSrcWidth == 0 || t.nSrcHeight == 0 || t.nDestWidth == 0 || t.nDestHeight == 0) return Refuse(t, "size");
  if (uint64_t{t.nSrcWidth} * 8 > kMaxInt || uint64_t{t.nDestWidth} * 8 > kMaxInt || t.nSrcHeight > kMaxInt ||
      t.nDestHeight > kMaxInt || t.nSrcStride > kMaxInt || t.nDestStride > kMaxInt)
    return Refuse(t, "size range");
  if (uint64_t{t.nSrcStride} < uint64_t{t.nSrcWidth} * 4) return Refuse(t, "source stride");
  if (uint64_t{t.nDestStride} < uint64_t{t.nDestWidth} * 4) return Refuse(t, "destination stride");
  if (!ExtentInside(t.roi.x, t.roi.width, t.nSrcWidth) || !ExtentInside(t.roi.y, t.roi.height, t.nSrcHeight))
    return Refuse(t, "roi");

  if ((t.nFlags & DSP_FLAG_ANALYSIS_ONLY) != 0) return S_OK;  // the destination is not written by the road
  const bool differs = RoiDiffersFromFrame(t);
  if (differs && t.nRoiMode != 0) {
    const TaskRoi r = EffectiveRoi(t);
    if (t.nDestWidth < static_cast<uint32_t>(r.width) || t.nDestHeight < static_cast<uint32_t>(r.height))
      return Refuse(t, "destination smaller than the roi");
    return S_OK;
  }
  // The copy, the plain row copy and the composition write the source's size.
  if (differs || t.nFlags == 0) {
    if (t.nDestWidth < t.nSrcWidth || t.nDestHeight < t.nSrcHeight)
      return Refuse(t, "destination smaller than the source");
  }
  return S_OK;
}

}  // namespace KEL
