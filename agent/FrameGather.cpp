/*
 * Collects what one frame needs from its clip, then picks and runs the road that renders it.
 * GatherFrame reads the clip under the external and the clip read locks and leaves the result in a
 * FrameGather, which owns the masks and tasks. RunFrameRoad works from that record without taking
 * those locks itself; for rendering, MakeRunTaskContext spreads it over the stage contexts. These
 * borrow the mask and task pointers, so the gather must not be released before the run ends.
 */
#include "agent/FrameGather.h"

#include <cmath>
#include <limits>
#include <new>

#include "agent/EffectTaskRelease.h"
#include "agent/FrameGeometry.h"
#include "agent/QoKelDspAgentImpl.h"
#include "agent/VideoInfoGather.h"
#include "platform/Saturate.h"
#include "runtime/DumpMsg.h"
#include "runtime/ReadWriteLock.h"

namespace KEL {

namespace {

// Scoped read hold of the agent's external lock (slots 4 and 5).
class ExternalReadHold {
 public:
  explicit ExternalReadHold(QoKelDspAgentImpl* agent) : m_agent(agent) { m_agent->ReadLock(); }
  ~ExternalReadHold() { m_agent->ReadUnlock(); }
  ExternalReadHold(const ExternalReadHold&) = delete;
  ExternalReadHold& operator=(const ExternalReadHold&) = delete;

 private:
  QoKelDspAgentImpl* m_agent;
};

}  // namespace

// Pointer and count are reset after the release, so calling this again frees nothing twice;
// GatherFrame relies on that at its start and when memory runs out.
void FrameGather::Release() noexcept {
  ReleaseEffectTasks(&tasks);
  ReleaseMaskInfoArray(masks, static_cast<int32_t>(nMaskCount));
  masks = nullptr;
  nMaskCount = 0;
}

bool ComputeStretchSize(const DspFrameTask& task, double ratio, int32_t* width, int32_t* height) {
  if (width == nullptr || height == nullptr) return false;
  const TaskRoi roi = EffectiveRoi(task);
  const bool differs = RoiDiffersFromFrame(task);
  const int64_t w = differs ? roi.width : int64_t{task.nSrcWidth};
  const int64_t h = differs ? roi.height : int64_t{task.nSrcHeight};
  // Zero, negative, infinite and NaN ratios stop here, before the ratio is used as a factor or
  // divisor.
  if (w <= 0 || h <= 0 || !std::isfinite(ratio) || !(ratio > 0.0)) return false;
  // The frame's own ratio is cut to a whole number: 1920x1080 gives 1. A ratio of 2.0 is above
  // that and keeps the height, giving 2160x1080; a ratio of 1.0 is not and keeps the width, giving
  // 1920x1920.
  const double q = static_cast<double>(static_cast<int64_t>(static_cast<double>(w) / static_cast<double>(h)));
  int64_t newW = w;
  int64_t newH = h;
  if (ratio > q)
    newW = KelSat::FloatToInt<int32_t>(static_cast<double>(h) * ratio);
  else
    newH = KelSat::FloatToInt<int32_t>(static_cast<double>(w) / ratio);
  // The stretched frame must suit the pixel kernels (8 bytes a pixel in 16 bits).
  constexpr int64_t kMaxWidth = std::numeric_limits<int32_t>::max() / 8;
  // The width limit is 268435455, which keeps eight bytes a pixel within a signed 32-bit row
  // length. On failure the caller's sizes are left untouched.
  if (newW <= 0 || newH <= 0 || newW > kMaxWidth || newH > std::numeric_limits<int32_t>::max()) return false;
  *width = static_cast<int32_t>(newW);
  *height = static_cast<int32_t>(newH);
  return true;
}

HRESULT GatherFrame(QoKelDspAgentImpl* agent, const DspFrameTask* task, int64_t time, FrameGather* gather) {
  if (agent == nullptr || task == nullptr || gather == nullptr) {
    DumpMsgA("GatherFrame Null Pointer : agent=%p, task=%p, gather=%p", static_cast<void*>(agent),
             static_cast<const void*>(task), static_cast<void*>(gather));
    return E_POINTER;
  }
  FrameGather& g = *gather;
  // The record may still hold an earlier frame's results. They are freed and the fields reset
  // first, so an early return leaves plain defaults.
  g.Release();
  g.bClipFound = false;
  g.fDehazeAmount = 0.0f;
  g.hrDehaze = E_FAIL;
  g.nDoubleStretch = 0;
  g.nStretchWidth = KelSat::IntToInt<int32_t>(task->nSrcWidth);
  g.nStretchHeight = KelSat::IntToInt<int32_t>(task->nSrcHeight);
  // 32-bit arithmetic with wrap-around, truncating division.
  const uint32_t srcPercent = task->nSrcHeight != 0 ? (task->nSrcWidth * 100u) / task->nSrcHeight : 0;
  // Ratios are compared in whole percent: 1920x1080 gives 177 and so does 16:9, hence no stretch.
  // A zero denominator gives 0, and a 0 here turns the stretch off below.
  const uint32_t dstPercent = task->nAspectRatioY != 0 ? (task->nAspectRatioX * 100u) / task->nAspectRatioY : 0;
  try {
    g.params = EngineEffectParams();
    // The external lock comes before the clip lock and is released after it; taking them in the
    // other order elsewhere risks a deadlock.
    ExternalReadHold external(agent);
    CAutoReadLock clipLock(agent->m_videoLock);
    const auto it = agent->m_videos.find(task->nVideoId);
    // An unknown or empty clip is no failure: the result is S_OK, and bClipFound staying false
    // tells the caller.
    if (it == agent->m_videos.end() || !it->second) {
      DumpMsgA("[ApplyDspAgentEffect] [Err] ApplyDspAgentEffect, Get video info fail");
      return S_OK;
    }
    const VideoInfo& clip = *it->second;
    g.bClipFound = true;
    const double fps = agent->m_frameRate;
    const float fps32 = static_cast<float>(fps);
    // A working copy, passed by address to several calls below, so a change made by one reaches
    // those after it.
    int64_t t = time;

    uint32_t active = 0;
    clip.IsPostVignetteActive(&t, fps, &active);
    if (active == 1 && dstPercent != 0 && dstPercent != srcPercent) {
      int32_t w = g.nStretchWidth;
      int32_t h = g.nStretchHeight;
      if (ComputeStretchSize(*task, clip.GetVideoRatio(), &w, &h)) {
        g.nDoubleStretch = 1;
        g.nStretchWidth = w;
        g.nStretchHeight = h;
      } else {
        DumpMsgA("[ApplyDspAgentEffect] [Err] no double stretch for video ratio %lf", clip.GetVideoRatio());
      }
    }

    std::vector<uint32_t> activeIds;
    // The masks are asked for at the stretched size, so the stretch has to be settled before this
    // point.
    const uint32_t frameSize[2] = {static_cast<uint32_t>(g.nStretchWidth), static_cast<uint32_t>(g.nStretchHeight)};
    const HRESULT hrMasks = clip.GetActivateMaskInfo(&g.masks, &g.nMaskCount, &activeIds, &t, frameSize,
                                                     task->nExcludeMaskId, fps32, task->nAspectRatioX,
                                                     task->nAspectRatioY, static_cast<int32_t>(g.nDoubleStretch));
    // A mask failure does not end the gather: whatever was built is freed and the frame goes on
    // without masks.
    if (FAILED(hrMasks)) {
      DumpMsgA("QoKelDspAgentImpl::GetActivateMaskInfo, Error. Can't get activate maskInfo");
      ReleaseMaskInfoArray(g.masks, static_cast<int32_t>(g.nMaskCount));
      g.masks = nullptr;
      g.nMaskCount = 0;
    }
    (void)clip.GetActivateEffectTasks(&g.tasks, &activeIds, &t, fps32);
    // The result code is stored rather than tested; it travels with the amount into the dehaze
    // context.
    g.hrDehaze = clip.GetDehazeValue(t, fps32, &g.fDehazeAmount);
    clip.GetEngineEffectParams(t, fps32, task, &g.params);
  } catch (const std::bad_alloc&) {
    DumpMsgA("[ApplyDspAgentEffect] [Err] out of memory while gathering the frame");
    // The exception may come after the clip was found and masks were built, so partial results are
    // dropped and the flags taken back.
    g.Release();
    g.bClipFound = false;
    g.hrDehaze = E_FAIL;
    g.nDoubleStretch = 0;
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

RunTaskContext MakeRunTaskContext(QoKelDspAgentImpl* agent, const EngineSet* engines, DspFrameTask* task,
                                  const FrameGather& gather) {
  RunTaskContext ctx;
  ctx.task = task;
  ctx.tasks = gather.tasks;
  ctx.agent = agent;
  ctx.nDoubleStretch = gather.nDoubleStretch;
  ctx.nStretchWidth = gather.nStretchWidth;
  ctx.nStretchHeight = gather.nStretchHeight;
  ctx.enhance.agent = agent;
  ctx.enhance.params = gather.params;
  // A null engine set is accepted here and yields null engine pointers; RunFrameRoad refuses one
  // before it gets this far.
  ctx.colorMatch.colorMatch = engines != nullptr ? engines->colorMatch : nullptr;
  ctx.colorMatch.params = gather.params;
  ctx.dehaze.agent = agent;
  ctx.dehaze.filter = engines != nullptr ? engines->dehazeFilter : nullptr;
  ctx.dehaze.hrDehaze = gather.hrDehaze;
  ctx.dehaze.fAmount = gather.fDehazeAmount;
  ctx.dehaze.task = task;
  ctx.submission.agent = agent;
  ctx.submission.engine = engines != nullptr ? engines->imageRetouch : nullptr;
  ctx.submission.nMaskCount = static_cast<int32_t>(gather.nMaskCount);
  ctx.submission.masks = gather.masks;
  ctx.submission.tasks = gather.tasks;
  ctx.submission.task = task;
  ctx.engine = engines != nullptr ? engines->imageRetouch : nullptr;
  return ctx;
}

void RunFrameRoad(QoKelDspAgentImpl* agent, const EngineSet* engines, DspFrameTask* task, const FrameGather& gather,
                  const RenderPreStages* preStages) {
  if (agent == nullptr || engines == nullptr || task == nullptr) {
    DumpMsgA("RunFrameRoad Null Pointer : agent=%p, engines=%p, task=%p", static_cast<void*>(agent),
             static_cast<const void*>(engines), static_cast<void*>(task));
    return;
  }
  switch (ChooseFrameRoad(task->nFlags, gather.tasks, gather.nDoubleStretch)) {
    case FrameRoad::Analysis:
      RunAnalysisRoad(agent, engines->imageRetouch, task);
      break;
    case FrameRoad::Copy:
      RunCopyRoad(task);
      break;
    default:
      // Filling the context copies containers and can run out of memory. That is only logged, as
      // the function has no result to report it with.
      try {
        RunTaskContext ctx = MakeRunTaskContext(agent, engines, task, gather);
        ctx.preStages = preStages;
        (void)RunImageRetouchTask(agent, &ctx, task);
      } catch (const std::bad_alloc&) {
        DumpMsgA("[ApplyDspAgentEffect] [Err] out of memory before the rendering road");
      }
      break;
  }
}

}  // namespace KEL
