// The seams between the per-frame operation and the gathering step and the
// rendering roads: the frame's gathering from the clip (under the locks the
// frame call holds), the analysis road and the rendering road.
#include <limits>
#include <memory>
#include <new>

#include "agent/EffectTaskRelease.h"
#include "agent/FrameGeometry.h"
#include "agent/FramePipeline.h"
#include "agent/QoKelDspAgentImpl.h"
#include "agent/RenderRoad.h"
#include "agent/VideoInfo.h"
#include "agent/VideoInfoGather.h"
#include "kel/KelHistogram.h"
#include "runtime/DumpMsg.h"

namespace KEL {

namespace {

// A stretch size the road can allocate and convert (8 bytes a pixel in 16 bits).
bool UsableStretch(const StretchSize& s) {
  // Dividing the limit avoids overflow in the test itself: the widest accepted row, 268435455
  // pixels, takes 2147483640 bytes and still fits an int32_t.
  return s.width > 0 && s.height > 0 && s.width <= std::numeric_limits<int32_t>::max() / 8;
}

// Back to nothing gathered.
void ReleaseGathered(FrameWork& work) noexcept {
  ReleaseEffectTasks(&work.tasks);
  ReleaseMaskInfoArray(work.masks, static_cast<int32_t>(work.maskCount));
  // The FrameWork destructor releases whatever masks points to, so the pointer and count are
  // cleared to prevent a second release.
  work.masks = nullptr;
  work.maskCount = 0;
  work.doubleStretch = 0;
  work.dehazeResult = E_FAIL;
  work.params = EngineEffectParams();
}

}  // namespace

// The order matters: the double stretch fixes the size the mask records are built for, and the
// mask step fills activeMaskIds, which the task step then reads. The caller must hold both read
// locks throughout, since everything comes from the live clip.
void GatherFrame(QoKelDspAgentImpl& agent, VideoInfo& video, const DspFrameTask& task, double fps, FrameWork& work) {
  (void)agent;
  const float fps32 = static_cast<float>(fps);
  // The getters take the address of this copy, so work.time, which the roads read later, stays as
  // the snapshot set it.
  int64_t t = work.time;
  try {
    // a. The double stretch (the post-vignette test takes the rate unnarrowed).
    uint32_t active = 0;
    video.IsPostVignetteActive(&t, fps, &active);
    // The percentages are truncated integers: a 1920x1080 frame gives 177, as does a 16:9 target,
    // so nothing is stretched, while a 4:3 target gives 133 and is. A dstPercent of 0 means no
    // usable target ratio was given.
    if (active == 1 && work.dstPercent != 0 && work.dstPercent != work.srcPercent) {
      // For a 1920x1080 frame the integer part of width / height is 1: a video ratio of 2.5 gives
      // 2700x1080, a ratio of 1.0 gives 1920x1920.
      const StretchSize size = ComputeStretchSize(task, video.GetVideoRatio());
      if (UsableStretch(size)) {
        // The flag and size change together; when the size is refused, work.stretch keeps the
        // source frame size that RunFrame put there, and the masks are built at that size.
        work.doubleStretch = 1;
        work.stretch = size;
      } else {
        DumpMsgA("[ApplyDspAgentEffect] [Err] no double stretch: size (%d,%d) from video ratio %lf", size.width,
                 size.height, video.GetVideoRatio());
      }
    }
    // b. The mask records, at the stretch size.
    const uint32_t frameSize[2] = {static_cast<uint32_t>(work.stretch.width),
                                   static_cast<uint32_t>(work.stretch.height)};
    const HRESULT hr = video.GetActivateMaskInfo(&work.masks, &work.maskCount, &work.activeMaskIds, &t, frameSize,
                                                 task.nExcludeMaskId, fps32, task.nAspectRatioX, task.nAspectRatioY,
                                                 static_cast<int32_t>(work.doubleStretch));
    // A failed mask step costs the frame only its mask records; tasks, dehaze and engine
    // parameters are still gathered.
    if (FAILED(hr)) {
      DumpMsgA("QoKelDspAgentImpl::GetActivateMaskInfo, Error. Can't get activate maskInfo");
      ReleaseMaskInfoArray(work.masks, static_cast<int32_t>(work.maskCount));
      work.masks = nullptr;
      work.maskCount = 0;
    }
    // c. - e. The effect tasks (regional ones for the gathered masks), the
    // dehaze amount and the engine parameters.
    (void)video.GetActivateEffectTasks(&work.tasks, &work.activeMaskIds, &t, fps32);
    // The result is stored rather than tested here; MakeRunTaskContext hands it on beside the
    // amount.
    work.dehazeResult = video.GetDehazeValue(t, fps32, &work.dehazeAmount);
    video.GetEngineEffectParams(t, fps32, &task, &work.params);
  } catch (const std::bad_alloc&) {
    // The frame goes on as if the clip held nothing for it.
    DumpMsgA("[ApplyDspAgentEffect] [Err] out of memory while gathering the frame");
    // Because the exception ends here, RunFrame continues: with the tasks gone and nFlags 0 it
    // takes the copy road instead of returning E_OUTOFMEMORY.
    ReleaseGathered(work);
  }
}

// Submits one histogram task as a complete engine run on the source buffer: image and layer are
// set, the task is added, run and finished, then layer and image are released in reverse order.
// Engine results are ignored, so the record is queued even if a call fails.
void RunAnalysisRoad(QoKelDspAgentImpl& agent, const EngineSet& engines, DspFrameTask* task, FrameWork& work) {
  (void)work;
  IQoImageRetouch* engine = engines.imageRetouch;
  if (engine == nullptr || task == nullptr || !ValidateRenderGeometry(*task)) {
    DumpMsgA("RunAnalysisRoad [Err] no engine or frame");
    return;
  }
  // The nothrow form yields null instead of an exception, and the unique_ptr frees whichever of
  // the two was allocated if the other was not.
  std::unique_ptr<EffectTask> histogram(new (std::nothrow) EffectTask);
  std::unique_ptr<HistogramRecord> record(new (std::nothrow) HistogramRecord);
  if (!histogram || !record) {
    DumpMsgA("RunAnalysisRoad [Err] the histogram task cannot be allocated");
    return;
  }
  histogram->nFunctionId = kAnalysisRequest.functionId;
  // The task only borrows the record, which must stay alive until the run has finished.
  histogram->pHistogram = record.get();
  histogram->nHistogramRegion[kHistogramRegionWidth] = static_cast<uint32_t>(task->roi.width);
  histogram->nHistogramRegion[kHistogramRegionHeight] = static_cast<uint32_t>(task->roi.height);
  ImageDesc desc;
  desc.Describe8Bit(task->srcBuffer, task->nSrcWidth, task->nSrcHeight, task->nSrcStride);
  const SourceImageParams params;
  const uint32_t c = task->nRetouchChannel;
  (void)engine->SetSourceImage(c, &desc, &params);
  (void)engine->SetSourceLayer(c, c, 1.0f, &desc);
  (void)engine->AddTask(c, c, histogram.get());
  (void)engine->RunTask(c, c, task->roi);
  (void)engine->FinishRun(c, c);
  (void)engine->ReleaseSourceLayer(c, c);
  (void)engine->ReleaseSourceImage(c);
  // Ownership passes to the queue after FinishRun, so this function must not use the record from
  // here on.
  agent.m_fnQueueHistogram(std::move(record));  // filled by the run
}

// Copies the task list and parameters, but the task and mask pointers inside still belong to work,
// so the context must not outlive it.
RunTaskContext MakeRunTaskContext(QoKelDspAgentImpl* agent, const EngineSet& engines, DspFrameTask* task,
                                  const FrameWork& work) {
  RunTaskContext ctx;
  ctx.task = task;
  ctx.tasks = work.tasks;
  ctx.agent = agent;
  ctx.nDoubleStretch = work.doubleStretch;
  ctx.nStretchWidth = work.stretch.width;
  ctx.nStretchHeight = work.stretch.height;
  ctx.enhance.agent = agent;
  ctx.enhance.params = work.params;
  ctx.colorMatch.colorMatch = engines.colorMatch;
  ctx.colorMatch.params = work.params;
  ctx.dehaze.agent = agent;
  ctx.dehaze.filter = engines.dehazeFilter;
  ctx.dehaze.hrDehaze = work.dehazeResult;
  ctx.dehaze.fAmount = work.dehazeAmount;
  ctx.dehaze.task = task;
  // Dehaze and submission receive the same aligned time that the gathering used, keeping them on
  // one frame.
  ctx.dehaze.llFrameTime = work.time;
  ctx.submission.agent = agent;
  ctx.submission.engine = engines.imageRetouch;
  ctx.submission.nMaskCount = static_cast<int32_t>(work.maskCount);
  ctx.submission.masks = work.masks;
  ctx.submission.tasks = work.tasks;
  ctx.submission.task = task;
  ctx.submission.llFrameTime = work.time;
  ctx.engine = engines.imageRetouch;
  return ctx;
}

void RunRenderingRoad(QoKelDspAgentImpl& agent, const EngineSet& engines, DspFrameTask* task, FrameWork& work) {
  // The catch also covers the road itself; since it returns normally, RunFrame still goes on to
  // FinishFrame and the destination dump.
  try {
    const RunTaskContext ctx = MakeRunTaskContext(&agent, engines, task, work);
    (void)RunImageRetouchTask(&agent, &ctx, task);
  } catch (const std::bad_alloc&) {
    DumpMsgA("[ApplyDspAgentEffect] [Err] out of memory before the rendering road");
  }
}

}  // namespace KEL
