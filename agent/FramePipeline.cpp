// The per-frame operation (slot 36): validation, the source dump, the frame
// time, the capture hooks around the clip LUT, the playback cache, the
// snapshot of the clip's grade under the external and the clip lock, the road
// (analysis, copy or rendering), the preset blend, the mask overlay, the
// creative effects in their fixed order, the destination dump and the
// releases.
//
// Locks: the external lock and then the clip lock, both for reading, only
// while the clip's handlers fill the frame's blocks; all pixel work and every
// engine call run with no agent lock held, so host threads may render frames
// at once.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "agent/AgentWord.h"
#include "agent/AutoQueryPerformance.h"
#include "agent/FrameGeometry.h"
#include "agent/FramePipeline.h"
#include "agent/QoKelDspAgentImpl.h"
#include "engines/KestraneMgr.h"
#include "engines/LensFlareEffect.h"
#include "engines/LightHitEffect.h"
#include "engines/MirraneMgr.h"
#include "engines/PresetMgr.h"
#include "kel/KelEngineParams.h"
#include "platform/Saturate.h"
#include "platform/Win32.h"
#include "runtime/DebugImage.h"
#include "runtime/DumpMsg.h"
#include "runtime/ReadWriteLock.h"

namespace KEL {

// ---- frame geometry ----------------------------------------------------------------------------

namespace {

bool ReceivesRoiOnly(const DspFrameTask& task) { return task.nRoiMode != 0 && RoiDiffersFromFrame(task); }

bool ValidateFrameGeometry(const DspFrameTask& task) {
  const uint64_t srcRow = static_cast<uint64_t>(task.nSrcWidth) * 4u;
  const uint64_t dstRow = static_cast<uint64_t>(task.nDestWidth) * 4u;
  constexpr uint32_t kMaxRows = static_cast<uint32_t>(std::numeric_limits<int32_t>::max());
  if (task.nSrcStride < srcRow || task.nDestStride < dstRow || task.nSrcHeight > kMaxRows ||
      task.nDestHeight > kMaxRows) {
    DumpMsgA("[ApplyDspAgentEffect][Err] parameter wrong! SrcStride=%u (width %u), DestStride=%u (width %u)",
             task.nSrcStride, task.nSrcWidth, task.nDestStride, task.nDestWidth);
    return false;
  }
  // Widths are below 2^30 now: the completed region's extents fit 32 bits.
  const TaskRoi roi = CompleteRegion(task);
  if (task.roi.x < 0 || task.roi.y < 0 || task.roi.width < 0 || task.roi.height < 0 || roi.width <= 0 ||
      roi.height <= 0 || int64_t{roi.x} + roi.width > int64_t{task.nSrcWidth} ||
      int64_t{roi.y} + roi.height > int64_t{task.nSrcHeight}) {
    DumpMsgA("[ApplyDspAgentEffect][Err] parameter wrong! ROI=(%d,%d,%d,%d) outside SrcFrameSize=(%u,%u)",
             task.roi.x, task.roi.y, task.roi.width, task.roi.height, task.nSrcWidth, task.nSrcHeight);
    return false;
  }
  // The blend and the creative effects read the source at every destination pixel.
  bool fits = task.nDestWidth <= task.nSrcWidth && task.nDestHeight <= task.nSrcHeight;
  if (ReceivesRoiOnly(task)) {
    fits = fits && task.nDestWidth >= static_cast<uint32_t>(roi.width) &&
           task.nDestHeight >= static_cast<uint32_t>(roi.height);
  } else {
    // Whole source rows are copied or composited into the destination rows.
    fits = fits && task.nDestWidth == task.nSrcWidth && task.nDestHeight == task.nSrcHeight &&
           task.nDestStride >= task.nSrcStride;
  }
  if (!fits) {
    DumpMsgA(
        "[ApplyDspAgentEffect][Err] parameter wrong! DestFrameSize=(%u,%u) DestStride=%u does not fit "
        "SrcFrameSize=(%u,%u) SrcStride=%u, ROI=(%d,%d,%d,%d), RoiMode=%u",
        task.nDestWidth, task.nDestHeight, task.nDestStride, task.nSrcWidth, task.nSrcHeight, task.nSrcStride,
        task.roi.x, task.roi.y, task.roi.width, task.roi.height, task.nRoiMode);
    return false;
  }
  return true;
}

}  // namespace

StretchSize ComputeStretchSize(const DspFrameTask& task, double videoRatio) {
  StretchSize size{static_cast<int32_t>(task.nSrcWidth), static_cast<int32_t>(task.nSrcHeight)};
  if (RoiDiffersFromFrame(task)) {
    const TaskRoi roi = CompleteRegion(task);
    size.width = static_cast<int32_t>(roi.width);
    size.height = static_cast<int32_t>(roi.height);
  }
  const double w = size.width;
  const double h = size.height;
  // The integer part of W / H, not the exact quotient.
  const double q = static_cast<double>(KelSat::FloatToInt<int64_t>(w / h));
  if (videoRatio > q)
    size.width = KelSat::ToInt32(h * videoRatio);
  else
    size.height = KelSat::ToInt32(w / videoRatio);
  return size;
}

std::u16string DumpSafeName(const std::u16string& name) {
  std::u16string out;
  out.reserve(name.size());
  for (WCHAR c : name)
    if (c != u'\\' && c != u'/') out += c;
  for (size_t at; (at = out.find(u"..")) != std::u16string::npos;) out.erase(at, 2);
  return out;
}

bool FormatDumpPath(WCHAR (&path)[MAX_PATH], const WCHAR* folder, const std::u16string& agentName, bool after,
                    int64_t position, int64_t counter) {
  const std::u16string name = DumpSafeName(agentName);
  const WCHAR* format = after ? u"%s\\DspImage\\%s\\Img_%I64d_After_%I64d.jpg"
                              : u"%s\\DspImage\\%s\\Img_%I64d_Before_%I64d.jpg";
  const int written = KelFormatW(path, MAX_PATH, format, folder, name.c_str(), static_cast<long long>(position),
                                 static_cast<long long>(counter));
  return written >= 0;
}

// ---- the steps ---------------------------------------------------------------------------------

FrameWork::~FrameWork() {
  (void)agent.ReleaseActivateEffectTasks(&tasks);
  if (masks != nullptr) (void)agent.ReleaseActivateMaskInfo(masks, static_cast<int32_t>(maskCount));
}

namespace {

// The external lock (through the agent's slots 4 and 5), then the clip lock,
// both for reading; released in the reverse order.
class CSnapshotLocks {
 public:
  explicit CSnapshotLocks(QoKelDspAgentImpl& agent) : m_agent(agent) {
    m_agent.ReadLock();
    m_agent.m_videoLock.ReadLock();
  }
  ~CSnapshotLocks() {
    m_agent.m_videoLock.ReadUnlock();
    m_agent.ReadUnlock();
  }
  CSnapshotLocks(const CSnapshotLocks&) = delete;
  CSnapshotLocks& operator=(const CSnapshotLocks&) = delete;

 private:
  QoKelDspAgentImpl& m_agent;
};

bool ValidateFrame(const EngineSet* engines, const DspFrameTask* task) {
  IQoImageRetouch* imageRetouch = engines != nullptr ? engines->imageRetouch : nullptr;
  if (imageRetouch == nullptr || task == nullptr) {
    DumpMsgA("[ApplyDspAgentEffect][Err] parameter wrong! imageRetouch=%p, task=%p", static_cast<void*>(imageRetouch),
             static_cast<const void*>(task));
    return false;
  }
  if (task->srcBuffer == nullptr || task->destBuffer == nullptr) {
    DumpMsgA("[ApplyDspAgentEffect][Err] parameter wrong! srcBuffer=%p, destBuffer=%p",
             static_cast<void*>(task->srcBuffer), static_cast<void*>(task->destBuffer));
    return false;
  }
  if (task->nSrcWidth == 0 || task->nSrcHeight == 0) {
    DumpMsgA("[ApplyDspAgentEffect][Err] parameter wrong! nSrcWidth=%p, nSrcHeight=%p",
             reinterpret_cast<void*>(static_cast<uintptr_t>(task->nSrcWidth)),
             reinterpret_cast<void*>(static_cast<uintptr_t>(task->nSrcHeight)));
    return false;
  }
  return ValidateFrameGeometry(*task);
}

void DumpImage(QoKelDspAgentImpl& agent, const WCHAR* folder, bool after, int64_t position, int64_t counter,
               uint8_t* pixels, uint32_t width, uint32_t height, uint32_t stride) {
  WCHAR path[MAX_PATH];
  if (!FormatDumpPath(path, folder, agent.m_agentNameW, after, position, counter)) {
    DumpMsgA("[ApplyDspAgentEffect] [Err] dump path does not fit in %u characters; the %s frame is not written",
             MAX_PATH, after ? "destination" : "source");
    return;
  }
  SaveBitmapImage(path, pixels, width, height, stride, PixelFormat32bppARGB);
}

// Step 14: the destination receives the source as the LUT step left it.
void CopyRoad(const DspFrameTask& task) {
  const size_t srcStride = task.nSrcStride;
  const size_t dstStride = task.nDestStride;
  if (task.nSrcStride == task.nDestStride && !ReceivesRoiOnly(task)) {
    std::memcpy(task.destBuffer, task.srcBuffer, srcStride * task.nSrcHeight);
  } else if (task.nRoiMode != 0) {
    // The region's rows, from pixel roi.x on, into the destination's first rows.
    const TaskRoi roi = CompleteRegion(task);
    const size_t offset = static_cast<size_t>(roi.x) * 4u;
    const size_t bytes = std::min(dstStride, srcStride - offset);
    for (int64_t y = roi.y; y < int64_t{roi.y} + roi.height; ++y)
      std::memcpy(task.destBuffer + static_cast<size_t>(y - roi.y) * dstStride,
                  task.srcBuffer + static_cast<size_t>(y) * srcStride + offset, bytes);
  } else {
    for (uint32_t y = 0; y < task.nSrcHeight; ++y)
      std::memcpy(task.destBuffer + y * dstStride, task.srcBuffer + y * srcStride, srcStride);
  }
}

}  // namespace

void FinishFrame(QoKelDspAgentImpl& agent, const EngineSet& engines, DspFrameTask* task, ParamMgr::PresetMgr& preset,
                 EngineEffectParams& params, float fps) {
  (void)preset.ApplyPresetStrength(task, &params);
  if (agent.GetMaskOverlay() != 0) {
    OverlayParams overlay;
    overlay.SetForOverlay();
    ImageDesc desc;
    desc.Describe8Bit(task->destBuffer, task->nDestWidth, task->nDestHeight, task->nDestStride);
    desc.nLeft = task->roi.x;
    desc.nTop = task->roi.y;
    desc.nRight = task->roi.x + task->roi.width;
    desc.nBottom = task->roi.y + task->roi.height;
    (void)engines.imageRetouch->DrawMaskOverlay(&desc, &desc, &overlay);
  }
  // The creative effects, each only with its engine; each apply tests its own
  // result slot, except black mist and halation, tested here.
  if (engines.mirrane != nullptr && params.hrBlackMistGetParam >= 0)
    (void)engines.mirrane->ApplyEffect(task, &params.blackMist);
  if (engines.lightHit != nullptr) (void)engines.lightHit->ApplyLightHit(task, fps, &params);
  if (engines.kestrane != nullptr) {
    (void)engines.kestrane->ApplyGlitchEffect(task, &params);
    (void)engines.kestrane->ApplyGlowEffect(task, &params);
    (void)engines.kestrane->ApplySparkleEffect(task, &params);
    (void)engines.kestrane->ApplyDirectionalLightRays(task, &params);
    (void)engines.kestrane->ApplySingleSourceLightRays(task, &params);
    (void)engines.kestrane->ApplyBokehEffect(task, &params);
  }
  if (engines.mirrane != nullptr && params.hrHalationGetParam >= 0)
    (void)engines.mirrane->ApplyEffect(task, &params.halation);
  if (engines.lensFlare != nullptr) (void)engines.lensFlare->ApplyLensFlare(task, &params);
}

namespace {

std::atomic<FrameSnapshotHook> g_pfnSnapshotHook{nullptr};
std::atomic<void*> g_pSnapshotHookUser{nullptr};

}  // namespace

void SetFrameSnapshotHook(FrameSnapshotHook hook, void* user) {
  g_pSnapshotHookUser.store(user, std::memory_order_release);
  g_pfnSnapshotHook.store(hook, std::memory_order_release);
}

namespace {

HRESULT RunFrame(QoKelDspAgentImpl& agent, const EngineSet* engines, DspFrameTask* task) {
  // 1. The preset manager and the timer of this call (the timer logs when it
  // goes, after the working state and before the preset manager).
  std::unique_ptr<ParamMgr::PresetMgr> preset(new ParamMgr::PresetMgr());
  AutoQueryPerformance timer("ApplyDspAgentEffect", 1, true);

  // 2. Validation: nothing is written before it passed.
  if (!ValidateFrame(engines, task)) return E_INVALIDARG;

  // 3. The request.
  DumpMsgA("KEL::QoKelDspAgentImpl::ApplyDspAgentEffect AgentName = %s", agent.m_agentName.c_str());
  DumpMsgA(
      "[ApplyDspAgentEffect] QoImageRetouch=%p, VideoID=%d, Position=%lld, \t\tSrcFrameSize=(%d,%d) "
      "DestFrameSize=(%d,%d), SrcStride=%d, DestStride=%d, \t\tROI=(%d,%d,%d,%d), AspectRatioX=%d, AspectRatioY=%d",
      static_cast<void*>(engines->imageRetouch), task->nVideoId, static_cast<long long>(task->llPosition),
      task->nSrcWidth, task->nSrcHeight, task->nDestWidth, task->nDestHeight, task->nSrcStride, task->nDestStride,
      task->roi.x, task->roi.y, task->roi.width, task->roi.height, task->nAspectRatioX, task->nAspectRatioY);

  // 4. Source dump.
  const WCHAR* dumpFolder = agent.GetDumpImagePath();
  int64_t counter = 0;
  if (dumpFolder != nullptr) {
    if (!QueryPerformanceCounter(&counter)) counter = 0;
    DumpImage(agent, dumpFolder, false, task->llPosition, counter, task->srcBuffer, task->nSrcWidth, task->nSrcHeight,
              task->nSrcStride);
  }

  // 5-6. Working state and the frame time of the steps before the snapshot
  // (capture and cache name the source frame by it); the snapshot takes the
  // time again, with the grade.
  FrameWork work(agent);
  work.stretch = StretchSize{static_cast<int32_t>(task->nSrcWidth), static_cast<int32_t>(task->nSrcHeight)};
  work.srcPercent = (task->nSrcWidth * 100u) / task->nSrcHeight;
  work.dstPercent = task->nAspectRatioY != 0 ? (task->nAspectRatioX * 100u) / task->nAspectRatioY : 0u;
  work.time = task->nTimeMode == 1 ? task->llPosition : agent.ToSourceTime(task->nVideoId, task->llPosition);
  work.time = agent.AlignTimeToFrame(work.time);

  // 7-10. Capture before the LUT, the LUT, capture after it, the playback cache.
  (void)agent.CaptureFrameBeforeLut(task->nVideoId, work.time, task->srcBuffer, task->nSrcWidth, task->nSrcHeight,
                                    task->nSrcStride);
  if (task->bApplyLUT != 0) {
    ImageDesc desc;
    desc.pPixels = task->srcBuffer;
    desc.nWidth = task->nSrcWidth;
    desc.nHeight = task->nSrcHeight;
    desc.nRowLength = task->nSrcStride;
    // A zero roi width or height means the whole frame in that direction.
    const TaskRoi roi = CompleteRegion(*task);
    desc.nLeft = roi.x;
    desc.nTop = roi.y;
    desc.nRight = roi.x + roi.width;
    desc.nBottom = roi.y + roi.height;
    (void)agent.ApplyLUT(task->nVideoId, &desc);
  }
  (void)agent.CaptureRequestedFrame(task->nVideoId, work.time, task->srcBuffer, task->nSrcWidth, task->nSrcHeight,
                                    task->nSrcStride, FRAME_MESSAGE_CAPTURE, true);
  (void)agent.TryCacheFrameDuringPlayback(task->nVideoId, work.time, task->srcBuffer, task->nSrcWidth,
                                          task->nSrcHeight, task->nSrcStride);

  // 11. Snapshot of the clip's grade, with the frame time and rate read from
  // the same state, so an edit between the steps cannot mix two states.
  if (FrameSnapshotHook hook = g_pfnSnapshotHook.load(std::memory_order_acquire))
    hook(g_pSnapshotHookUser.load(std::memory_order_acquire));
  {
    CSnapshotLocks locks(agent);
    work.fps = LoadAgentWord(agent.m_frameRate);
    work.time = agent.m_fnFrameTime(*task, work.fps);
    auto it = agent.m_videos.find(task->nVideoId);
    if (it == agent.m_videos.end()) {
      DumpMsgA("[ApplyDspAgentEffect] [Err] ApplyDspAgentEffect, Get video info fail");
    } else {
      GatherFrame(agent, *it->second, *task, work.fps, work);
    }
    work.activeMaskIds.clear();
  }

  // 12-14. The road.
  if ((task->nFlags & DSP_FLAG_ANALYSIS_ONLY) != 0) {
    RunAnalysisRoad(agent, *engines, task, work);
  } else if (work.tasks.empty() && task->nFlags == 0) {
    CopyRoad(*task);
  } else {
    RunRenderingRoad(agent, *engines, task, work);
  }

  // 15. Preset blend, mask overlay, creative effects.
  FinishFrame(agent, *engines, task, *preset, work.params, static_cast<float>(work.fps));

  // 16. Destination dump, with the source dump's counter.
  if (dumpFolder != nullptr)
    DumpImage(agent, dumpFolder, true, task->llPosition, counter, task->destBuffer, task->nDestWidth,
              task->nDestHeight, task->nDestStride);

  // 17. The tasks and mask records go with the working state.
  return S_OK;
}

}  // namespace

// ---- slot 36 ---------------------------------------------------------------------------------------

HRESULT QoKelDspAgentImpl::ApplyDspAgentEffect(const EngineSet* engines, DspFrameTask* task) {
  try {
    return RunFrame(*this, engines, task);
  } catch (const std::bad_alloc&) {
    DumpMsgA("[ApplyDspAgentEffect][Err] out of memory");
    return E_OUTOFMEMORY;
  } catch (...) {
    DumpMsgA("[ApplyDspAgentEffect][Err] unexpected exception");
    return E_FAIL;
  }
}

}  // namespace KEL
