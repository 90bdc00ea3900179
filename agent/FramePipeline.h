// The per-frame operation's own pieces: frame geometry, the double-stretch
// size, the dump paths, the working state of one call, and the seams to the
// gathering step and the rendering roads.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "kel/KelEngineParams.h"
#include "kel/KelImage.h"
#include "kel/KelMaskInfo.h"
#include "platform/KelTypes.h"

struct EffectTask;
namespace ParamMgr {
class PresetMgr;
}  // namespace ParamMgr

namespace KEL {

class QoKelDspAgentImpl;
class VideoInfo;

// The double-stretch size for a clip aspect ratio: the base is the region's
// size when it differs from the frame, else the frame's; with q the integer
// part of W / H, a ratio above q recomputes the width as (i32)(H x ratio),
// any other the height as (i32)(W / ratio) (both saturated).
struct StretchSize {
  int32_t width = 0;
  int32_t height = 0;
};
StretchSize ComputeStretchSize(const DspFrameTask& task, double videoRatio);

// The agent name as the dump path uses it: path separators and ".." removed.
std::u16string DumpSafeName(const std::u16string& name);
// "%s\DspImage\%s\Img_%I64d_Before_%I64d.jpg" (or "_After_") into path; false
// when it does not fit.
bool FormatDumpPath(WCHAR (&path)[MAX_PATH], const WCHAR* folder, const std::u16string& agentName, bool after,
                    int64_t position, int64_t counter);

// The working state of one frame call. Its destruction releases the gathered
// tasks (slot 40) and mask records (slot 42).
struct FrameWork {
  explicit FrameWork(QoKelDspAgentImpl& owner) : agent(owner) {}
  FrameWork(const FrameWork&) = delete;
  FrameWork& operator=(const FrameWork&) = delete;
  ~FrameWork();

  QoKelDspAgentImpl& agent;
  // The aligned frame time and the frame rate, read once under the snapshot's
  // locks from the clip state the grade comes from; every later step uses them.
  int64_t time = 0;
  double fps = 0.0;
  uint32_t srcPercent = 0;
  uint32_t dstPercent = 0;
  uint32_t doubleStretch = 0;
  StretchSize stretch{};
  std::vector<EffectTask*> tasks;
  BaseMaskInfo** masks = nullptr;
  uint32_t maskCount = 0;
  std::vector<uint32_t> activeMaskIds;
  float dehazeAmount = 0.0f;
  HRESULT dehazeResult = E_FAIL;
  EngineEffectParams params;
};

// Test seam: called on the frame's thread just before the snapshot takes the
// external and the clip lock (null: nothing is called).
using FrameSnapshotHook = void (*)(void* user);
void SetFrameSnapshotHook(FrameSnapshotHook hook, void* user);

// Step 11 with the clip found (the caller holds the external and the clip
// lock for reading): the double stretch, the mask records, the effect tasks,
// the dehaze amount and the thirteen engine parameter getters.
void GatherFrame(QoKelDspAgentImpl& agent, VideoInfo& video, const DspFrameTask& task, double fps, FrameWork& work);
// The analysis road (DSP_FLAG_ANALYSIS_ONLY): a queued histogram of the source.
void RunAnalysisRoad(QoKelDspAgentImpl& agent, const EngineSet& engines, DspFrameTask* task, FrameWork& work);
// The rendering road through the image-retouch engine.
void RunRenderingRoad(QoKelDspAgentImpl& agent, const EngineSet& engines, DspFrameTask* task, FrameWork& work);

// Step 15, after every road: the preset-strength blend, the mask overlay when
// switched on, then the creative effects in their fixed order (black mist,
// light hit, glitch, glow, sparkle, directional light rays, single-source
// light rays, bokeh, halation, lens flare), each only with its engine; black
// mist and halation only with a result slot of 0 or more.
void FinishFrame(QoKelDspAgentImpl& agent, const EngineSet& engines, DspFrameTask* task, ParamMgr::PresetMgr& preset,
                 EngineEffectParams& params, float fps);

}  // namespace KEL
