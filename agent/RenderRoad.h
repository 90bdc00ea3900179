// The rendering road of a frame through the host's image-retouch engine: the
// region-of-interest crop, the pre-stages (AI enhancement, colour match,
// dehaze), the conversion to 16 bits per channel, the submission of the
// frame's tasks and mask records, the engine run, the conversion back, the
// composition of the region, and the double stretch of a post-vignette clip.
// The frame call (FramePipeline.cpp) reaches it through its seams
// (FrameRoads.cpp).
//
// Threads: runs on the calling host thread without agent locks; several
// threads may render frames at once. The dehaze step serialises on the
// agent's m_dehazeLock; the new-segment position is read and reset atomically.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "kel/IQoImageRetouch.h"
#include "kel/KelEffectTask.h"
#include "kel/KelEngineParams.h"
#include "kel/KelHistogram.h"
#include "kel/KelImage.h"
#include "kel/KelMaskInfo.h"
#include "platform/KelTypes.h"

struct IBaseFilter;
namespace ParamMgr {
class ColorMatcEffect;
}  // namespace ParamMgr

namespace KEL {

class QoKelDspAgentImpl;

// An 8-bit BGRA image the road reads or writes.
struct RoadImage {
  uint8_t* pixels = nullptr;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t rowLength = 0;  // bytes
};

// The pre-stage records of a frame (each with its own parameter copy).
struct EnhanceStageRecord {
  QoKelDspAgentImpl* agent = nullptr;
  EngineEffectParams params;
};
struct ColorMatchStageRecord {
  ParamMgr::ColorMatcEffect* colorMatch = nullptr;
  EngineEffectParams params;
};
struct DehazeStageRecord {
  QoKelDspAgentImpl* agent = nullptr;
  IBaseFilter* filter = nullptr;
  HRESULT hrDehaze = E_FAIL;
  float fAmount = 0.0f;
  DspFrameTask* task = nullptr;
  int64_t llFrameTime = 0;  // the frame's aligned time (the new-segment test)
};
struct SubmissionRecord {
  QoKelDspAgentImpl* agent = nullptr;
  IQoImageRetouch* engine = nullptr;
  int32_t nMaskCount = 0;
  BaseMaskInfo** masks = nullptr;
  std::vector<EffectTask*> tasks;
  DspFrameTask* task = nullptr;
  int64_t llFrameTime = 0;  // the frame's aligned time (frame-time and new-segment tasks)
};

// Replaceable parts of the road (a null member keeps the default). The
// AI-enhancement and colour-match stages get their record and the image to
// change in place; by default they run the agent's m_pOrvelMgr and the engine
// set's colour match, each only when present. pfnAllow16Bit decides whether
// a 16-bit buffer may be had (request 0: the input, 1: the output); by
// default every one that memory allows is. Tests put their own in to observe
// the order of the stages and the 8-bit fallbacks.
struct RenderPreStages {
  void (*pfnEnhance)(const EnhanceStageRecord& record, const RoadImage& image, void* user) = nullptr;
  void (*pfnColorMatch)(const ColorMatchStageRecord& record, const RoadImage& image, void* user) = nullptr;
  bool (*pfnAllow16Bit)(uint32_t request, size_t bytes, void* user) = nullptr;
  void* user = nullptr;
};

// What the frame call hands to the rendering road.
struct RunTaskContext {
  DspFrameTask* task = nullptr;
  std::vector<EffectTask*> tasks;
  QoKelDspAgentImpl* agent = nullptr;
  uint32_t nDoubleStretch = 0;
  int32_t nStretchWidth = 0;
  int32_t nStretchHeight = 0;
  EnhanceStageRecord enhance;
  ColorMatchStageRecord colorMatch;
  DehazeStageRecord dehaze;
  SubmissionRecord submission;
  IQoImageRetouch* engine = nullptr;
  const RenderPreStages* preStages = nullptr;  // null: the agent's and the engine set's managers
};

// True when the id goes to the image-retouch engine: not FUNCTION_SET_DEHAZE
// and, read as signed, below the first engine-effect id (so id 0 passes).
bool IsImageRetouchFunction(uint32_t id);

// The branches of the rendering road.
enum class RenderBranch : uint8_t {
  Plain,          // no flags and no task for the engine: pre-stages, then a copy
  Normal,         // the engine run at the frame's (or roi's) size
  DoubleStretch,  // the engine run on a copy resized to the stretch size
};
RenderBranch ChooseRenderBranch(uint32_t flags, const std::vector<EffectTask*>& tasks, uint32_t doubleStretch);

// The histogram records of one run: the engine fills records of the frame's
// own during the run; StoreFrameHistograms then hands them to the agent (the
// queue, or a copy into the fixed record) under its histogram lock.
struct FrameHistograms {
  struct Entry {
    HistogramTarget target = HistogramTarget::NewQueuedRecord;
    std::unique_ptr<HistogramRecord> record;
  };
  Entry entries[4];  // at most one per request of kHistogramRequests
  uint32_t count = 0;
  // A new empty record for the target, null when it cannot be had.
  HistogramRecord* Add(HistogramTarget target) noexcept;
};
void StoreFrameHistograms(QoKelDspAgentImpl* agent, FrameHistograms* histograms) noexcept;

// The rendering road (plain, normal or double-stretch branch). A frame whose
// geometry breaks ValidateRenderGeometry (FrameGeometry.h), or a null
// argument, is logged and left untouched. Returns 0.
int RunImageRetouchTask(QoKelDspAgentImpl* agent, const RunTaskContext* context, DspFrameTask* task);

// Source set-up and submission of one run: source image and layer, the
// new-segment task (once, for the frame whose time frameTime equals the
// agent's new-segment position), the frame-time task naming frameTime, every gathered task that
// passes IsImageRetouchFunction in order, the mask records, the histogram
// tasks of the flags (region width and height from `region`) into records of
// `histograms`, which the caller stores after the run (without it the
// histogram tasks are left out). The agent's own blocks are on the heap and
// gone before the caller's RunTask. Returns 0.
int SubmitImageRetouchTasks(QoKelDspAgentImpl* agent, const TaskRoi* region, const ImageDesc* source,
                            IQoImageRetouch* engine, int32_t maskCount, BaseMaskInfo** masks,
                            const std::vector<EffectTask*>& tasks, DspFrameTask* task,
                            FrameHistograms* histograms, int64_t frameTime);

// The double-stretch branch: pre-stages on the input, the engine run on a
// copy resized to width x height (in 16 bits when memory allows), the result
// resized back into the output (only the centre half of it with nRoiMode
// nonzero). Returns 0.
int ApplyImageRetouchEffect_WantDoubleStretch(QoKelDspAgentImpl* agent, int32_t width, int32_t height,
                                              const EnhanceStageRecord& enhance,
                                              const ColorMatchStageRecord& colorMatch,
                                              const DehazeStageRecord& dehaze, const SubmissionRecord& submission,
                                              IQoImageRetouch* engine, const TaskRoi* region, const RoadImage& input,
                                              const RoadImage& output, DspFrameTask* task,
                                              const RenderPreStages* preStages = nullptr);

// Dehazes the whole source frame in place through the pooled filter with
// strength (i32)((f64)(i32)amount x 2.55); the filter is told of a new segment
// when frameTime equals the agent's new-segment position. S_OK when the filter ran; E_FAIL
// without a filter, with a failed dehaze result, a null amount or task, or
// when the filter lacks the processor or parameter interface.
HRESULT ApplyDehaze(QoKelDspAgentImpl* agent, IBaseFilter* filter, HRESULT dehazeResult, const float* amount,
                    DspFrameTask* task, int64_t frameTime);

// The converter of the agent with its flag arguments 1 and 0; row lengths in
// bytes. Results are ignored; both return 0.
int ConvertTo16Bit(QoKelDspAgentImpl* agent, const uint8_t* src, uint32_t width, uint32_t height,
                   uint32_t srcRowLength, uint16_t* dst, uint32_t dstRowLength);
int ConvertFrom16Bit(QoKelDspAgentImpl* agent, const uint16_t* src, uint32_t width, uint32_t height,
                     uint32_t srcRowLength, uint8_t* dst, uint32_t dstRowLength);

// The rendering context of a frame call's gathered state.
// Throws std::bad_alloc (the parameter and task copies).
struct FrameWork;
RunTaskContext MakeRunTaskContext(QoKelDspAgentImpl* agent, const EngineSet& engines, DspFrameTask* task,
                                  const FrameWork& work);

}  // namespace KEL
