/*
 * Answers geometry questions from a frame task's sizes, strides and roi alone, without touching
 * pixels or keeping state. CompleteRegion fills in an roi whose zero extent stands for the rest of
 * the frame, and RegionIsPartOfFrame builds on it. ValidateRenderGeometry checks rows and region
 * first, then uses the partial test to decide how large the destination must be.
 */
#include "agent/FrameGeometry.h"

#include "runtime/DumpMsg.h"

namespace KEL {

bool RoiDiffersFromFrame(const DspFrameTask& task) {
  const TaskRoi& r = task.roi;
  return (r.width != 0 && static_cast<uint32_t>(r.width) != task.nSrcWidth) ||
         (r.height != 0 && static_cast<uint32_t>(r.height) != task.nSrcHeight);
}

TaskRoi CompleteRegion(const DspFrameTask& task) {
  TaskRoi r = task.roi;
  // With nSrcWidth 1920 and x 100, a zero width becomes 1820. The 64-bit subtraction keeps the
  // unsigned width and the signed offset from mixing.
  if (r.width == 0) r.width = static_cast<int32_t>(static_cast<int64_t>(task.nSrcWidth) - r.x);
  if (r.height == 0) r.height = static_cast<int32_t>(static_cast<int64_t>(task.nSrcHeight) - r.y);
  return r;
}

bool RegionIsPartOfFrame(const DspFrameTask& task) {
  const TaskRoi r = CompleteRegion(task);
  return RoiDiffersFromFrame(task) || r.x != 0 || r.y != 0 || static_cast<uint32_t>(r.width) != task.nSrcWidth ||
         static_cast<uint32_t>(r.height) != task.nSrcHeight;
}

bool ValidateRenderGeometry(const DspFrameTask& t) {
  const TaskRoi& roi = t.roi;
  const int64_t w = roi.width != 0 ? int64_t{roi.width} : int64_t{t.nSrcWidth} - roi.x;
  const int64_t h = roi.height != 0 ? int64_t{roi.height} : int64_t{t.nSrcHeight} - roi.y;
  // Both sides are widened first: a width of 2^30 times 4 would wrap to 0 in 32 bits and pass.
  const bool strides = uint64_t{t.nSrcStride} >= uint64_t{t.nSrcWidth} * 4 &&
                       uint64_t{t.nDestStride} >= uint64_t{t.nDestWidth} * 4;
  const bool inside = roi.x >= 0 && roi.y >= 0 && roi.width >= 0 && roi.height >= 0 && w > 0 && h > 0 &&
                      roi.x + w <= int64_t{t.nSrcWidth} && roi.y + h <= int64_t{t.nSrcHeight};
  bool fits = false;
  // CompleteRegion narrows to 32 bits, so the partial test waits until the region is known to lie
  // inside the source.
  if (strides && inside) {
    if (t.nRoiMode != 0 && RegionIsPartOfFrame(t))
      fits = int64_t{t.nDestWidth} >= w && int64_t{t.nDestHeight} >= h;
    else
      fits = t.nDestWidth >= t.nSrcWidth && t.nDestHeight >= t.nSrcHeight;
  }
  if (t.srcBuffer == nullptr || t.destBuffer == nullptr || !fits) {
    DumpMsgA(
        "[ApplyDspAgentEffect][Err] parameter wrong! SrcFrameSize=(%u,%u) SrcStride=%u, DestFrameSize=(%u,%u) "
        "DestStride=%u, ROI=(%d,%d,%d,%d), RoiMode=%u",
        t.nSrcWidth, t.nSrcHeight, t.nSrcStride, t.nDestWidth, t.nDestHeight, t.nDestStride, roi.x, roi.y, roi.width,
        roi.height, t.nRoiMode);
    return false;
  }
  return true;
}

}  // namespace KEL
