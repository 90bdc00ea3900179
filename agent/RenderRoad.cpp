/*
 * Renders one frame from its source buffer into its destination along one of three branches: a
 * plain row copy, an engine run at frame size, or an engine run on a stretched copy that is
 * resized back. RunImageRetouchTask checks the geometry, settles the region of interest, picks the
 * branch and, for a cropped roi, composes the result into the destination. Each branch first lets
 * enhance, colour match and dehaze change the source pixels in place, so these must finish before
 * pixels are copied, converted or stretched. The engine branches then submit source, tasks, masks
 * and histogram requests, add the output task last, run, tear the run down and store the
 * histograms. Threads share the agent's dehaze lock and its new-segment position.
 */
#include "agent/RenderRoad.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "agent/AgentWord.h"
#include "agent/AutoQueryPerformance.h"
#include "agent/FrameBufferPool.h"
#include "agent/FrameGeometry.h"
#include "agent/QoKelDspAgentImpl.h"
#include "engines/ColorMatcEffect.h"
#include "engines/OrvelMgr.h"
#include "kel/KelDehaze.h"
#include "kel/KelHistogram.h"
#include "platform/Saturate.h"
#include "runtime/DumpMsg.h"
#include "runtime/IppBinding.h"

namespace KEL {

namespace {

constexpr const char* kRunTaskTimer = "ApplyDspAgentEffect ImageRetouch RunTask()";
constexpr int32_t kResizeLinear = 2;  // ResizeBuffer_8u: linear interpolation
constexpr int32_t kChannels = 4;

// ---- pre-stages ---------------------------------------------------------------------------

void DefaultEnhance(const EnhanceStageRecord& r, const RoadImage& image, void*) {
  // Without an agent or a manager the stage is skipped silently. The result of ApplyCE is dropped,
  // so a failed enhance does not stop the frame.
  if (r.agent != nullptr && r.agent->m_pOrvelMgr != nullptr)
    (void)r.agent->m_pOrvelMgr->ApplyCE(image.pixels, image.width, image.height, image.rowLength, &r.params);
}

void DefaultColorMatch(const ColorMatchStageRecord& r, const RoadImage& image, void*) {
  if (r.colorMatch != nullptr)
    (void)r.colorMatch->Apply(image.pixels, image.width, image.height, image.rowLength, &r.params);
}

// A caller's hook replaces the built-in stage rather than adding to it; the hook gets the record,
// the image and the caller's own user pointer. RunColorMatch follows the same rule, while dehaze
// has no hook.
void RunEnhance(const RenderPreStages* stages, const EnhanceStageRecord& r, const RoadImage& image) {
  if (stages != nullptr && stages->pfnEnhance != nullptr)
    stages->pfnEnhance(r, image, stages->user);
  else
    DefaultEnhance(r, image, nullptr);
}

void RunColorMatch(const RenderPreStages* stages, const ColorMatchStageRecord& r, const RoadImage& image) {
  if (stages != nullptr && stages->pfnColorMatch != nullptr)
    stages->pfnColorMatch(r, image, stages->user);
  else
    DefaultColorMatch(r, image, nullptr);
}

// Unlike the other two stages this one takes no image: it works on the whole source buffer of the
// task in the record, even when only a roi is rendered.
void RunDehaze(const DehazeStageRecord& r) {
  (void)ApplyDehaze(r.agent, r.filter, r.hrDehaze, &r.fAmount, r.task, r.llFrameTime);
}

// ---- blocks and buffers ------------------------------------------------------------------------

std::unique_ptr<EffectTask> NewBlock() { return std::unique_ptr<EffectTask>(new (std::nothrow) EffectTask); }

// A failed allocation gives null instead of an exception, so callers can fall back or give up in
// an orderly way. The elements of a byte buffer are not initialised and must be written before
// they are read.
template <class T>
std::unique_ptr<T[]> TryAllocate(size_t count) {
  return std::unique_ptr<T[]>(new (std::nothrow) T[count]);
}

// A 16-bit buffer of count values, null when it cannot be had.
constexpr uint32_t k16BitInput = 0;
// The two request values tell the pfnAllow16Bit hook which buffer is being asked for, so it can
// refuse the input and the output separately.
constexpr uint32_t k16BitOutput = 1;
FrameBuffer16 TryAllocate16(const RenderPreStages* stages, uint32_t request, size_t count) {
  // The hook is asked with the size in bytes, while count is in 16-bit values. A refusal looks the
  // same to the caller as a lack of memory and leads to the 8-bit path; without a hook the request
  // goes straight to the pool.
  if (stages != nullptr && stages->pfnAllow16Bit != nullptr &&
      !stages->pfnAllow16Bit(request, count * sizeof(uint16_t), stages->user))
    return FrameBuffer16(nullptr, FrameBufferRelease{});
  return TakeFrameBuffer16(count);
}

// Turns a block into the task that tells the engine where to write its result. The 8-bit case
// leaves the pixel type and the 16-bit mark as they are, so a block once set up for 16 bits must
// not be reused for 8 bits. The row length is in bytes.
void SetOutputImage(EffectTask& block, uint8_t* pixels, uint32_t width, uint32_t height, uint32_t rowLength,
                    bool sixteenBit) {
  block.nFunctionId = FUNCTION_GET_BUFFER;
  block.outputImage.pPixels = pixels;
  block.outputImage.nWidth = width;
  block.outputImage.nHeight = height;
  block.outputImage.nRowLength = rowLength;
  if (sixteenBit) {
    block.outputImage.nPixelType = IMAGE_PIXEL_TYPE_BGRA16;
    block.outputImage.b16Bit = 1;
  }
}

// The rows [roi.y, roi.y + height) from column roi.x of an image, in place.
RoadImage View(const RoadImage& image, const TaskRoi& roi) {
  // The view shares the pixels and keeps the full row length, so stepping a row still moves by one
  // row of the frame. For a roi at x=100, y=50 the first pixel lies 50 row lengths plus 400 bytes
  // into the image. Nothing is checked here; the roi must lie inside the image.
  RoadImage v = image;
  v.pixels = image.pixels + static_cast<size_t>(roi.y) * image.rowLength + static_cast<size_t>(roi.x) * 4;
  v.width = static_cast<uint32_t>(roi.width);
  v.height = static_cast<uint32_t>(roi.height);
  return v;
}

// Copying row by row lets the two images have different row lengths. rowBytes must not exceed
// either of them, and the buffers must not overlap.
void CopyRows(const RoadImage& from, const RoadImage& to, uint32_t rows, size_t rowBytes) {
  for (uint32_t y = 0; y < rows; ++y)
    std::memcpy(to.pixels + static_cast<size_t>(y) * to.rowLength, from.pixels + static_cast<size_t>(y) * from.rowLength,
                rowBytes);
}

// The rendered roi into the destination at its place; the rest of every row
// of the frame from the source.
void ComposeRoi(const DspFrameTask& t, const TaskRoi& roi, const uint8_t* rendered) {
  // A full row copy is limited to the shorter stride, so it neither reads past a source row nor
  // writes past a destination row.
  const size_t wholeRow = std::min(t.nSrcStride, t.nDestStride);
  const size_t roiBytes = static_cast<size_t>(roi.width) * 4;
  const size_t left = static_cast<size_t>(roi.x) * 4;
  // With a frame 1920 wide and a roi at x=100 of width 640, left is 400 bytes, roiBytes is 2560
  // and right is (1920 - 100 - 640) * 4 = 4720 bytes.
  const size_t right = (static_cast<size_t>(t.nSrcWidth) - roi.x - roi.width) * 4;
  for (uint32_t y = 0; y < t.nSrcHeight; ++y) {
    uint8_t* d = t.destBuffer + static_cast<size_t>(y) * t.nDestStride;
    const uint8_t* s = t.srcBuffer + static_cast<size_t>(y) * t.nSrcStride;
    // Rows inside the roi are put together from three pieces. The rendered buffer is tightly
    // packed and starts at the roi's first row, hence the index y - roi.y. The side pieces come
    // from the source after the pre-stages have run, so they carry whatever those changed there.
    if (y >= static_cast<uint32_t>(roi.y) && y < static_cast<uint32_t>(roi.y) + static_cast<uint32_t>(roi.height)) {
      std::memcpy(d + left, rendered + static_cast<size_t>(y - roi.y) * roiBytes, roiBytes);
      if (right > 0) std::memcpy(d + left + roiBytes, s + left + roiBytes, right);
      if (left > 0) std::memcpy(d, s, left);
    } else {
      std::memcpy(d, s, wholeRow);
    }
  }
}

// The block only borrows the record. The owner, a FrameHistograms in the branch that runs the
// engine, has to outlive the run.
void SetHistogramTask(EffectTask& block, FunctionId id, HistogramRecord* record, int32_t width, int32_t height) {
  block.nFunctionId = id;
  block.pHistogram = record;
  block.nHistogramRegion[0] = 0;
  block.nHistogramRegion[1] = 0;
  block.nHistogramRegion[2] = 0;
  block.nHistogramRegion[kHistogramRegionWidth] = static_cast<uint32_t>(width);
  block.nHistogramRegion[kHistogramRegionHeight] = static_cast<uint32_t>(height);
}

// Tears down in the reverse order of the submission: the source layer was set after the source
// image, so it is released before it. Both engine branches call this once after their run and
// before the histograms are stored.
void EndRun(IQoImageRetouch* engine, uint32_t c) {
  (void)engine->FinishRun(c, c);
  (void)engine->ClearRun(c, c);
  (void)engine->ReleaseSourceLayer(c, c);
  (void)engine->ReleaseSourceImage(c);
}

// Scoped hold of the agent's dehaze lock.
class DehazeLockHold {
 public:
  // The agent is dereferenced at once, so it must not be null. ApplyDehaze checks it before
  // creating the hold.
  explicit DehazeLockHold(QoKelDspAgentImpl* agent) : m_agent(agent) { m_agent->m_dehazeLock.Enter(); }
  ~DehazeLockHold() { m_agent->m_dehazeLock.Leave(); }
  // A copy would leave the lock a second time for a single enter.
  DehazeLockHold(const DehazeLockHold&) = delete;
  DehazeLockHold& operator=(const DehazeLockHold&) = delete;

 private:
  QoKelDspAgentImpl* m_agent;
};

// Clears the pointer after the release, so a second call on it does nothing. Null is accepted,
// which lets a failure path release all its interfaces without asking which ones were obtained.
template <class I>
void ReleaseInterface(I*& p) {
  if (p != nullptr) (void)p->Release();
  p = nullptr;
}

// The normal branch: pre-stages, 16-bit conversion when memory allows, the
// engine run, the conversion back.
void RunNormalBranch(QoKelDspAgentImpl* agent, const RunTaskContext& ctx, DspFrameTask* task,
                     IQoImageRetouch* engine, const RoadImage& in, const RoadImage& out, const TaskRoi& region) {
  // Allocated before the pre-stages, so that a failure here returns with the source pixels still
  // unchanged.
  std::unique_ptr<EffectTask> getBuffer = NewBlock();
  if (!getBuffer) {
    DumpMsgA("RunImageRetouchTask [Err] the output task cannot be allocated");
    return;
  }
  const uint32_t c = task->nRetouchChannel;
  // Colour match comes before enhance here, the opposite of the plain and double-stretch branches.
  // Both stages get the same pixels, so swapping them can change the picture. All three stages
  // must precede the 16-bit conversion, which takes a separate copy of the source.
  RunColorMatch(ctx.preStages, ctx.colorMatch, in);
  RunEnhance(ctx.preStages, ctx.enhance, in);
  RunDehaze(ctx.dehaze);

  ImageDesc desc;
  // The count is in values, four per pixel: a 1920 by 1080 image needs 8,294,400 values, or
  // 16,588,800 bytes. That is also why the 16-bit row length is width * 8 bytes.
  FrameBuffer16 in16 = TryAllocate16(ctx.preStages, k16BitInput, size_t{in.width} * 4 * in.height);
  FrameBuffer16 out16;
  if (in16) {
    (void)ConvertTo16Bit(agent, in.pixels, in.width, in.height, in.rowLength, in16.get(), in.width * 8);
    desc.Describe16Bit(reinterpret_cast<uint8_t*>(in16.get()), in.width, in.height);
    out16 = TryAllocate16(ctx.preStages, k16BitOutput, size_t{out.height} * out.width * 4);
    // Input and output are either both 16-bit or both 8-bit. When only the output buffer is
    // missing, the converted input is given up and the source is described afresh from the 8-bit
    // pixels.
    if (out16) {
      SetOutputImage(*getBuffer, reinterpret_cast<uint8_t*>(out16.get()), out.width, out.height, out.width * 8, true);
    } else {
      in16.reset();
      desc = ImageDesc();
      desc.Describe8Bit(in.pixels, in.width, in.height, in.rowLength);
      SetOutputImage(*getBuffer, out.pixels, out.width, out.height, out.rowLength, false);
    }
  } else {
    desc.Describe8Bit(in.pixels, in.width, in.height, in.rowLength);
    SetOutputImage(*getBuffer, out.pixels, out.width, out.height, out.rowLength, false);
  }

  const SubmissionRecord& sub = ctx.submission;
  // Must stay alive until the run has ended, because the histogram tasks point at records owned
  // here.
  FrameHistograms histograms;
  (void)SubmitImageRetouchTasks(agent, &region, &desc, engine, sub.nMaskCount, sub.masks, sub.tasks, task,
                                &histograms, sub.llFrameTime);
  AutoQueryPerformance timer(kRunTaskTimer, 1, true);
  (void)engine->AddTask(c, c, getBuffer.get());
  (void)engine->RunTask(c, c, region);
  // Set only when the engine was told to write 16-bit pixels. Otherwise it wrote straight into the
  // 8-bit output and nothing is left to convert.
  if (out16)
    (void)ConvertFrom16Bit(agent, out16.get(), out.width, out.height, out.width * 8, out.pixels, out.rowLength);
  EndRun(engine, c);
  timer.End();
  StoreFrameHistograms(agent, &histograms);
}

}  // namespace

// ---- small helpers ---------------------------------------------------------------------------

bool IsImageRetouchFunction(uint32_t id) {
  // The comparison is signed, so an id with its top bit set counts as a negative number rather
  // than a very large one. Dehaze is left out because it runs as a pre-stage and never goes to the
  // engine.
  return id != FUNCTION_SET_DEHAZE && static_cast<int32_t>(id) < static_cast<int32_t>(kFirstEngineFunctionId);
}

RenderBranch ChooseRenderBranch(uint32_t flags, const std::vector<EffectTask*>& tasks, uint32_t doubleStretch) {
  // Any flag, or a single retouch task, is enough to need the engine. With neither, the frame is
  // only copied, even when a double stretch was asked for. Null tasks are ignored, so a list of
  // nothing but nulls and dehaze tasks still gives the plain branch.
  if (flags == 0 && std::none_of(tasks.begin(), tasks.end(), [](const EffectTask* t) {
        return t != nullptr && IsImageRetouchFunction(t->nFunctionId);
      }))
    return RenderBranch::Plain;
  return doubleStretch != 0 ? RenderBranch::DoubleStretch : RenderBranch::Normal;
}

HistogramRecord* FrameHistograms::Add(HistogramTarget target) noexcept {
  // Null means the table is full or memory ran out, and count is unchanged in both cases. The
  // returned pointer is borrowed; it stays valid while the entry holds the record, since the
  // record has its own heap block.
  if (count >= std::size(entries)) return nullptr;
  std::unique_ptr<HistogramRecord> record(new (std::nothrow) HistogramRecord);
  if (!record) return nullptr;
  entries[count].target = target;
  entries[count].record = std::move(record);
  return entries[count++].record.get();
}

void StoreFrameHistograms(QoKelDspAgentImpl* agent, FrameHistograms* histograms) noexcept {
  if (agent == nullptr || histograms == nullptr) return;
  for (uint32_t i = 0; i < histograms->count; ++i) {
    FrameHistograms::Entry& e = histograms->entries[i];
    if (!e.record) continue;
    // A queued record is handed over with its ownership and leaves an empty entry behind. Every
    // other target gets a reference, and the record stays with the entry.
    if (e.target == HistogramTarget::NewQueuedRecord)
      agent->m_fnQueueHistogram(std::move(e.record));
    else
      agent->m_fnStoreHistogram(e.target, *e.record);
  }
  // A second call on the same set therefore stores nothing twice.
  histograms->count = 0;
}

// Both row lengths are in bytes, also for the 16-bit side, although its pointer is to 16-bit
// values. The result is 0 whatever the converter returns; the same holds for ConvertFrom16Bit.
int ConvertTo16Bit(QoKelDspAgentImpl* agent, const uint8_t* src, uint32_t width, uint32_t height,
                   uint32_t srcRowLength, uint16_t* dst, uint32_t dstRowLength) {
  (void)agent->m_colorDepthConverter.To16Bit(src, KelSat::IntToInt<int>(width), KelSat::IntToInt<int>(height),
                                             KelSat::IntToInt<int>(srcRowLength), 1, 0, dst,
                                             KelSat::IntToInt<int>(dstRowLength));
  return 0;
}

int ConvertFrom16Bit(QoKelDspAgentImpl* agent, const uint16_t* src, uint32_t width, uint32_t height,
                     uint32_t srcRowLength, uint8_t* dst, uint32_t dstRowLength) {
  (void)agent->m_colorDepthConverter.To8Bit(src, KelSat::IntToInt<int>(width), KelSat::IntToInt<int>(height),
                                            KelSat::IntToInt<int>(srcRowLength), 1, 0, dst,
                                            KelSat::IntToInt<int>(dstRowLength));
  return 0;
}

// ---- dehaze ------------------------------------------------------------------------------------

HRESULT ApplyDehaze(QoKelDspAgentImpl* agent, IBaseFilter* filter, HRESULT dehazeResult, const float* amount,
                    DspFrameTask* task, int64_t frameTime) {
  // A missing filter or a failed earlier dehaze result ends the stage without a log message; only
  // the null pointers below are logged. The frame is rendered in either case, since RunDehaze
  // drops the result.
  if (filter == nullptr || dehazeResult < 0) return E_FAIL;
  if (agent == nullptr || amount == nullptr || task == nullptr || task->srcBuffer == nullptr) {
    DumpMsgA("ApplyDehaze Null Pointer : %s",
             agent == nullptr ? "agent" : (amount == nullptr ? "amount" : (task == nullptr ? "task" : "srcBuffer")));
    return E_FAIL;
  }
  // The amount becomes a whole number first and is scaled afterwards, so its fraction is lost:
  // 10.4 turns into 10, then about 25.5, which is converted to an integer again.
  const int32_t strength =
      KelSat::FloatToInt<int32_t>(static_cast<double>(KelSat::FloatToInt<int32_t>(*amount)) * 2.55);

  // Held until the function returns, on the failure path too. The filter is configured and then
  // used in separate calls, so two frames of one agent must not interleave them.
  DehazeLockHold hold(agent);
  IDehazeOption* option = nullptr;
  IDehazeProcessor* processor = nullptr;
  IDehazeParams* params = nullptr;
  // The option interface is not required: a filter without it just keeps its own setting. The
  // other two interfaces are required, and a missing one ends the stage.
  if (filter->QueryInterface(IID_IDehazeOption, reinterpret_cast<void**>(&option)) >= 0 && option != nullptr)
    (void)option->SetOption(LoadAgentWord(agent->m_dehazeOption));
  else
    option = nullptr;
  if (filter->QueryInterface(IID_IDehazeProcessor, reinterpret_cast<void**>(&processor)) < 0) processor = nullptr;
  if (filter->QueryInterface(IID_IDehazeParams, reinterpret_cast<void**>(&params)) < 0) params = nullptr;
  if (processor == nullptr || params == nullptr) {
    DumpMsgA("ApplyDehaze, Error. The filter lacks %s", processor == nullptr ? "IDehazeProcessor" : "IDehazeParams");
    ReleaseInterface(option);
    ReleaseInterface(processor);
    ReleaseInterface(params);
    return E_FAIL;
  }
  (void)params->Enable(DEHAZE_PARAMS_ENABLE);
  uint32_t word0 = 0;
  uint32_t word1 = 0;
  (void)processor->Configure(task->nSrcWidth, task->nSrcHeight, &word0, &word1, DEHAZE_CONFIGURE_FIXED[0],
                             DEHAZE_CONFIGURE_FIXED[1], DEHAZE_CONFIGURE_FIXED[2], DEHAZE_CONFIGURE_FIXED[3]);
  (void)params->SetStrength(strength);
  // The position is only read here. SubmitImageRetouchTasks later swaps it for -1, so dehaze has
  // to run before the submission to still see a match. Process gets the same buffer as source and
  // destination and thus works in place.
  const uint32_t newSegment =
      frameTime == agent->m_newSegmentPos.load(std::memory_order_acquire) ? 1u : 0u;
  (void)processor->Process(task->srcBuffer, task->nSrcStride, task->srcBuffer, task->nSrcStride, newSegment, 0, 0, 0);
  ReleaseInterface(option);
  ReleaseInterface(processor);
  ReleaseInterface(params);
  return S_OK;
}

// ---- submission ------------------------------------------------------------------------------

int SubmitImageRetouchTasks(QoKelDspAgentImpl* agent, const TaskRoi* region, const ImageDesc* source,
                            IQoImageRetouch* engine, int32_t maskCount, BaseMaskInfo** masks,
                            const std::vector<EffectTask*>& tasks, DspFrameTask* task,
                            FrameHistograms* histograms, int64_t frameTime) {
  if (agent == nullptr || region == nullptr || source == nullptr || engine == nullptr || task == nullptr) {
    DumpMsgA("SubmitImageRetouchTasks Null Pointer : agent=%p, region=%p, source=%p, engine=%p, task=%p",
             static_cast<void*>(agent), static_cast<const void*>(region), static_cast<const void*>(source),
             static_cast<void*>(engine), static_cast<void*>(task));
    return 0;
  }
  // The frame's channel serves as every index given to the engine, for both the source and the
  // run, and EndRun must be called with the same one.
  const uint32_t c = task->nRetouchChannel;
  const SourceImageParams params;
  (void)engine->SetSourceImage(c, source, &params);
  (void)engine->SetSourceLayer(c, c, 1.0f, source);

  // One heap block for the agent's own tasks, rebuilt for each.
  std::unique_ptr<EffectTask> block = NewBlock();
  // Without the block the new-segment, frame-time and histogram tasks are left out, but the
  // effects and masks are still submitted.
  if (!block) DumpMsgA("SubmitImageRetouchTasks [Err] the frame's own tasks cannot be allocated");
  const int64_t t = frameTime;
  if (block) {
    // Exactly one frame takes the new-segment position, however many render at once.
    int64_t expected = t;
    // If the position and the frame time are both 5000, the first frame to arrive swaps in -1 and
    // queues the new-segment task. Another frame at 5000 then finds -1 and queues none.
    if (agent->m_newSegmentPos.compare_exchange_strong(expected, -1, std::memory_order_acq_rel)) {
      *block = EffectTask::Template();
      block->nFunctionId = FUNCTION_SET_NEW_SEGMENT;
      (void)engine->AddTask(c, c, block.get());
    }
    *block = EffectTask::Template();
    // Goes in after the new-segment task and ahead of all effects. The same block is overwritten
    // for each task, so this relies on AddTask being done with it when it returns.
    block->nFunctionId = FUNCTION_SET_FRAME_TIME;
    block->llFrameTime = t;
    (void)engine->AddTask(c, c, block.get());
  }

  // The effects keep their order from the list. Nulls, dehaze and ids outside the retouch range
  // are passed over.
  for (EffectTask* effect : tasks)
    if (effect != nullptr && IsImageRetouchFunction(effect->nFunctionId)) (void)engine->AddTask(c, c, effect);

  // A null list is an error only when masks were announced. A null entry within the list is logged
  // and skipped, and the masks after it are still added.
  if (maskCount > 0 && masks == nullptr) {
    DumpMsgA("[ApplyDspAgentEffect] dspProcessOutput, Error. maskInfoList=NULL (count=%d)", maskCount);
  } else {
    for (int32_t i = 0; i < maskCount; ++i) {
      if (masks[i] == nullptr) {
        DumpMsgA("[ApplyDspAgentEffect] dspProcessOutput, Error. maskInfoList[%d]=NULL", i);
        continue;
      }
      (void)engine->AddMaskInfo(c, c, masks[i]);
    }
  }

  if (block && histograms != nullptr) {
    for (const HistogramRequest& request : kHistogramRequests) {
      // One task for each request whose flag is set on the frame. They follow the effects in the
      // queue, and a record that cannot be had costs only its own histogram.
      if ((task->nFlags & request.nFlag) == 0) continue;
      HistogramRecord* record = histograms->Add(request.target);
      if (record == nullptr) {
        DumpMsgA("SubmitImageRetouchTasks [Err] no histogram record for func_id=%d", request.functionId);
        continue;
      }
      *block = EffectTask::Template();
      SetHistogramTask(*block, request.functionId, record, region->width, region->height);
      (void)engine->AddTask(c, c, block.get());
    }
  }
  return 0;
}

// ---- the double stretch ---------------------------------------------------------------------------

int ApplyImageRetouchEffect_WantDoubleStretch(QoKelDspAgentImpl* agent, int32_t width, int32_t height,
                                              const EnhanceStageRecord& enhance,
                                              const ColorMatchStageRecord& colorMatch,
                                              const DehazeStageRecord& dehaze, const SubmissionRecord& submission,
                                              IQoImageRetouch* engine, const TaskRoi* region, const RoadImage& input,
                                              const RoadImage& output, DspFrameTask* task,
                                              const RenderPreStages* preStages) {
  if (agent == nullptr || engine == nullptr || region == nullptr || task == nullptr) {
    DumpMsgA("ApplyImageRetouchEffect_WantDoubleStretch Null Pointer");
    return 0;
  }
  std::unique_ptr<EffectTask> getBuffer = NewBlock();
  if (!getBuffer) {
    DumpMsgA("ApplyImageRetouchEffect_WantDoubleStretch [Err] the output task cannot be allocated");
    return 0;
  }
  const uint32_t c = task->nRetouchChannel;
  ImageDesc desc;
  // Describes the unstretched input as the fallback source. It is replaced below once a stretched
  // copy exists.
  desc.Describe8Bit(input.pixels, input.width, input.height, input.rowLength);
  RunEnhance(preStages, enhance, input);
  RunColorMatch(preStages, colorMatch, input);
  RunDehaze(dehaze);
  SetOutputImage(*getBuffer, output.pixels, output.width, output.height, output.rowLength, false);

  int32_t w = width;
  const int32_t h = height;
  // A 16-bit row takes w * 8 bytes and must fit a signed 32-bit row length, so w may be at most
  // 268,435,455. The limit is applied up front, before it is known whether 16-bit buffers can be
  // had.
  const bool sizeUsable = w > 0 && h > 0 && uint64_t(uint32_t(w)) * 8 <= uint64_t(INT32_MAX);
  std::unique_ptr<uint8_t[]> stretched;
  if (sizeUsable) stretched = TryAllocate<uint8_t>(size_t(w) * 4 * size_t(h));
  if (!stretched) {
    DumpMsgA("KEL::QoKelDspAgentImpl::ApplyImageRetouchEffect_WantDoubleStretch [Err] no stretch buffer (%d,%d)", w,
             h);
  } else {
    const IppStatus st =
        ResizeBuffer_8u(kResizeLinear, kChannels, input.pixels,
                        IppiSize{KelSat::IntToInt<int>(input.width), KelSat::IntToInt<int>(input.height)},
                        KelSat::IntToInt<int>(input.rowLength), stretched.get(), IppiSize{w, h}, IppiPoint{0, 0},
                        w * 4);
    if (st != 0) {
      // Dropping the buffer makes a failed resize look like a failed allocation, so both continue
      // at the unstretched size with the 8-bit input.
      stretched.reset();
      DumpMsgA("KEL::QoKelDspAgentImpl::ApplyImageRetouchEffect_WantDoubleStretch [Err] ResizeBuffer_8u()=%d", st);
    }
  }
  FrameBuffer16 in16;
  FrameBuffer16 out16;
  if (stretched) {
    in16 = TryAllocate16(preStages, k16BitInput, size_t(h) * size_t(w) * 4);
    if (in16) {
      (void)ConvertTo16Bit(agent, stretched.get(), uint32_t(w), uint32_t(h), uint32_t(w) * 4, in16.get(),
                           uint32_t(w) * 8);
      desc = ImageDesc();
      desc.Describe16Bit(reinterpret_cast<uint8_t*>(in16.get()), uint32_t(w), uint32_t(h));
    } else {
      desc = ImageDesc();
      desc.Describe8Bit(stretched.get(), uint32_t(w), uint32_t(h), uint32_t(w) * 4);
    }
  }

  FrameHistograms histograms;
  AutoQueryPerformance timer(kRunTaskTimer, 1, true);
  if (!stretched) {
    // Rendered at the unstretched size.
    (void)SubmitImageRetouchTasks(agent, region, &desc, engine, submission.nMaskCount, submission.masks,
                                  submission.tasks, task, &histograms, submission.llFrameTime);
    (void)engine->AddTask(c, c, getBuffer.get());
    (void)engine->RunTask(c, c, *region);
  } else {
    // The engine runs over the whole stretched image, not over the caller's region, which is in
    // unstretched coordinates.
    const TaskRoi runRegion{0, 0, w, h, 0};
    if (in16) {
      out16 = TryAllocate16(preStages, k16BitOutput, size_t(h) * size_t(w) * 4);
      if (out16) {
        SetOutputImage(*getBuffer, reinterpret_cast<uint8_t*>(out16.get()), uint32_t(w), uint32_t(h),
                       uint32_t(w) * 8, true);
      } else {
        // As in the normal branch, the two depths are never mixed. Here the 8-bit fallback uses
        // the stretched buffer as both source and output.
        in16.reset();
        desc = ImageDesc();
        desc.Describe8Bit(stretched.get(), uint32_t(w), uint32_t(h), uint32_t(w) * 4);
        SetOutputImage(*getBuffer, stretched.get(), uint32_t(w), uint32_t(h), uint32_t(w) * 4, false);
      }
    } else {
      SetOutputImage(*getBuffer, stretched.get(), uint32_t(w), uint32_t(h), uint32_t(w) * 4, false);  // in place
    }
    (void)SubmitImageRetouchTasks(agent, region, &desc, engine, submission.nMaskCount, submission.masks,
                                  submission.tasks, task, &histograms, submission.llFrameTime);
    (void)engine->AddTask(c, c, getBuffer.get());
    (void)engine->RunTask(c, c, runRegion);
    // Brings the result back into the stretched buffer, so the cropping and resizing below deal
    // with 8-bit pixels only.
    if (out16)
      (void)ConvertFrom16Bit(agent, out16.get(), uint32_t(w), uint32_t(h), uint32_t(w) * 8, stretched.get(),
                             uint32_t(w) * 4);
    bool resizeBack = true;
    if (task->nRoiMode != 0) {
      // The horizontal centre half of the stretched width.
      const int32_t half = w / 2;
      // For w = 1920 the centre half is 960 columns from column 480, or from column 481 when the
      // source width is not a multiple of 4.
      const int32_t first = w / 4 + ((task->nSrcWidth % 4) != 0 ? 1 : 0);
      std::unique_ptr<uint8_t[]> centre = TryAllocate<uint8_t>(size_t(h) * size_t(half) * 4);
      if (!centre) {
        DumpMsgA("KEL::QoKelDspAgentImpl::ApplyImageRetouchEffect_WantDoubleStretch [Err] no centre buffer");
        // The destination is then left as it was: in the stretched case only the resize below
        // writes to it.
        resizeBack = false;
      } else {
        for (int32_t y = 0; y < h; ++y)
          std::memcpy(centre.get() + size_t(y) * size_t(half) * 4,
                      stretched.get() + size_t(y) * size_t(w) * 4 + size_t(first) * 4, size_t(half) * 4);
        // The move frees the full-width buffer. w has to shrink with it, because the resize
        // derives both the source size and the row length from w.
        stretched = std::move(centre);
        w = half;
      }
    }
    if (resizeBack) {
      const IppStatus st = ResizeBuffer_8u(
          kResizeLinear, kChannels, stretched.get(), IppiSize{w, h}, w * 4, output.pixels,
          IppiSize{KelSat::IntToInt<int>(output.width), KelSat::IntToInt<int>(output.height)}, IppiPoint{0, 0},
          KelSat::IntToInt<int>(output.rowLength));
      if (st != 0)
        DumpMsgA("KEL::QoKelDspAgentImpl::ApplyImageRetouchEffect_WantDoubleStretch [Err] ResizeBuffer_8u()=%d", st);
    }
    stretched.reset();
  }
  EndRun(engine, c);
  timer.End();
  StoreFrameHistograms(agent, &histograms);
  return 0;
}

// ---- the road -------------------------------------------------------------------------------------

int RunImageRetouchTask(QoKelDspAgentImpl* agent, const RunTaskContext* context, DspFrameTask* task) {
  if (agent == nullptr || context == nullptr || task == nullptr) {
    DumpMsgA("RunImageRetouchTask Null Pointer : agent=%p, context=%p, task=%p", static_cast<void*>(agent),
             static_cast<const void*>(context), static_cast<void*>(task));
    return 0;
  }
  // The code below computes addresses from the roi, sizes and strides without further bounds
  // checks, so nothing may touch the pixels before this test has passed.
  if (!ValidateRenderGeometry(*task)) return 0;
  const RunTaskContext& ctx = *context;
  const DspFrameTask& t = *task;

  RoadImage in{t.srcBuffer, t.nSrcWidth, t.nSrcHeight, t.nSrcStride};
  RoadImage out{t.destBuffer, t.nDestWidth, t.nDestHeight, t.nDestStride};
  TaskRoi region = t.roi;
  // The completed region decides: a zero width or height with an offset (the
  // rest of the frame from there) is a part of the frame too.
  const TaskRoi roi = CompleteRegion(t);
  const bool differs = RegionIsPartOfFrame(t);
  // Stays the whole frame unless the roi is only a part of it.
  RoadImage copyFrom = in;  // what the plain branch copies
  // Filled only for a cropped roi; being non-null is what triggers the composition at the end.
  std::unique_ptr<uint8_t[]> rendered;
  if (differs) {
    DumpMsgA("[ApplyDspAgentEffect] Enable task->roi=(%d,%d,%d,%d)", t.roi.x, t.roi.y, t.roi.width, t.roi.height);
    out.width = static_cast<uint32_t>(roi.width);
    out.height = static_cast<uint32_t>(roi.height);
    region.x = roi.x;
    region.y = roi.y;
    region.width = roi.width;
    region.height = roi.height;
    // In this mode the input stays the whole frame and the region keeps its offset. The output is
    // cut to the roi size but starts at the destination's first pixel.
    if (t.nRoiMode != 0) {
      // No crop: the destination receives the roi only, with its own row length.
      copyFrom = View(in, roi);
    } else {
      // The roi is read in place with the source's row length; it is rendered
      // into a buffer of its own and composed into the destination afterwards.
      in = View(in, roi);
      copyFrom = in;
      rendered = TryAllocate<uint8_t>(size_t(out.width) * 4 * out.height);
      if (!rendered) {
        DumpMsgA("RunImageRetouchTask [Err] the roi buffer cannot be allocated (%d,%d)", roi.width, roi.height);
        return 0;
      }
      out.pixels = rendered.get();
      out.rowLength = out.width * 4;
      // The view already begins at the roi, so keeping the offset would apply it twice. A roi of
      // (100,50,640,360) becomes the region (0,0,640,360) with an output row of 2560 bytes.
      region.x = 0;
      region.y = 0;
    }
  }

  IQoImageRetouch* engine = ctx.engine;
  const RenderBranch branch = ChooseRenderBranch(t.nFlags, ctx.tasks, ctx.nDoubleStretch);
  // The plain branch needs no engine, so a null one is an error only for the other two.
  if (branch != RenderBranch::Plain && engine == nullptr) {
    DumpMsgA("RunImageRetouchTask Null Pointer : engine");
    return 0;
  }

  switch (branch) {
    case RenderBranch::Plain: {
      RunEnhance(ctx.preStages, ctx.enhance, in);
      RunColorMatch(ctx.preStages, ctx.colorMatch, in);
      RunDehaze(ctx.dehaze);
      // For a part of the frame just the roi's pixels are copied, since the view's row length
      // reaches beyond the roi. For a whole frame the shorter row length counts: 7680 and 8192
      // give 7680 bytes.
      const size_t rowBytes = differs ? size_t(copyFrom.width) * 4 : std::min(copyFrom.rowLength, out.rowLength);
      CopyRows(copyFrom, out, copyFrom.height, rowBytes);
      break;
    }
    case RenderBranch::Normal:
      RunNormalBranch(agent, ctx, task, engine, in, out, region);
      break;
    case RenderBranch::DoubleStretch:
      (void)ApplyImageRetouchEffect_WantDoubleStretch(agent, ctx.nStretchWidth, ctx.nStretchHeight, ctx.enhance,
                                                      ctx.colorMatch, ctx.dehaze, ctx.submission, engine, &region,
                                                      in, out, task, ctx.preStages);
      break;
  }
  // Comes after the branch has finished, because the rendered buffer then holds final 8-bit
  // pixels, whichever branch filled it.
  if (rendered) ComposeRoi(t, roi, rendered.get());
  return 0;
}

}  // namespace KEL
