// A frame's gathering under the agent's locks and the choice of its road:
// everything keyed to the frame time (mask records, effect tasks, dehaze
// amount, engine parameters, the double stretch) is evaluated while the
// external lock and then the clip lock are held for reading; the roads run
// afterwards with no agent lock held.
#pragma once
#include <cstdint>
#include <vector>

#include "agent/RenderRoad.h"
#include "kel/KelEffectTask.h"
#include "kel/KelEngineParams.h"
#include "kel/KelImage.h"
#include "kel/KelMaskInfo.h"
#include "platform/KelTypes.h"

namespace KEL {

class QoKelDspAgentImpl;

// What one frame gathered. Owns its tasks and mask records and releases them
// (every curve table of every task included) when destroyed or released.
struct FrameGather {
  FrameGather() = default;
  ~FrameGather() { Release(); }
  FrameGather(const FrameGather&) = delete;
  FrameGather& operator=(const FrameGather&) = delete;

  // Releases the tasks and mask records and returns to the empty state.
  void Release() noexcept;

  bool bClipFound = false;
  std::vector<EffectTask*> tasks;
  BaseMaskInfo** masks = nullptr;
  uint32_t nMaskCount = 0;
  float fDehazeAmount = 0.0f;
  HRESULT hrDehaze = E_FAIL;
  EngineEffectParams params;
  uint32_t nDoubleStretch = 0;
  int32_t nStretchWidth = 0;
  int32_t nStretchHeight = 0;
};

// The double-stretch size of a frame for a clip ratio: the roi's size when
// the roi differs from the frame, else the frame's; with q the integer part
// of width / height, a ratio above q recomputes the width as (i32)(height x
// ratio), any other the height as (i32)(width / ratio). False (size left
// alone) when the result is not a usable positive size.
bool ComputeStretchSize(const DspFrameTask& task, double ratio, int32_t* width, int32_t* height);

// Gathers the frame at the aligned time under the external lock and the clip
// lock (both read). A missing clip is logged and gathers nothing (S_OK,
// bClipFound false). E_POINTER for a null argument; E_OUTOFMEMORY (nothing
// gathered, locks released) when memory runs out.
HRESULT GatherFrame(QoKelDspAgentImpl* agent, const DspFrameTask* task, int64_t time, FrameGather* gather);

// The context of the rendering road built from a frame's gathering.
// Throws std::bad_alloc (the parameter and task copies).
RunTaskContext MakeRunTaskContext(QoKelDspAgentImpl* agent, const EngineSet* engines, DspFrameTask* task,
                                  const FrameGather& gather);

// Runs the frame's road: analysis, copy, or the rendering road with its
// branches (ChooseFrameRoad). preStages null: the agent's managers.
void RunFrameRoad(QoKelDspAgentImpl* agent, const EngineSet* engines, DspFrameTask* task, const FrameGather& gather,
                  const RenderPreStages* preStages = nullptr);

}  // namespace KEL
