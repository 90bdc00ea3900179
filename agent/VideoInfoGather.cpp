// The per-time queries of a clip: a frame's effect tasks and mask records,
// the display rectangle, the post-vignette flag, the dehaze amount, the engine
// parameters, the tone curves and the single-task fill.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <utility>

#include "agent/EffectTaskRelease.h"
#include "agent/VideoInfo.h"
#include "agent/VideoInfoGather.h"
#include "handlers/EngineEffectHandlers.h"
#include "platform/Saturate.h"
#include "regional/RegionalEffectHandler.h"
#include "regional/RegionalMaskHandler.h"
#include "regional/RgnMotionTrackMaskHandler.h"
#include "runtime/DumpMsg.h"

namespace KEL {

namespace {

// Answers queries about one clip at one moment by running its stored effect and mask handlers for
// a given time and frame rate. The value queries look a handler up by function id; several let it
// fill a temporary EffectTask, copy or take the wanted part, and let the task go. Whatever is
// allocated on the way stays in an owning pointer or holder struct until the last step hands it to
// the caller, so early returns and exceptions release it. Mask gathering depends on group order,
// because the merged masks of lower groups are an input to the handlers of higher ones.
constexpr double kFltEpsilon = 1.1920928955078125e-7;

using TaskPtr = std::unique_ptr<EffectTask, EffectTaskDeleter>;

TaskPtr NewTask() { return TaskPtr(new EffectTask); }

// Null comes back both for a global handler and for a null h, so the result of a table lookup can
// be passed in without its own null test.
const RegionalEffectHandler* AsRegional(const EffectHandlerBase* h) {
  return dynamic_cast<const RegionalEffectHandler*>(h);
}

// Slot 5 for a regional handler, slot 1 for a global one.
HRESULT ConfigHandlerTask(const EffectHandlerBase& h, EffectTaskContext* ctx,
                          const std::vector<uint32_t>* activeMaskIds) {
  // The mask filter reaches regional handlers alone; for a global handler activeMaskIds is
  // ignored. Both results pass back unchanged.
  if (const RegionalEffectHandler* r = AsRegional(&h)) return r->ConfigTaskByTimeFilterNonActivate(ctx, activeMaskIds);
  return h.ConfigTaskByTime(ctx);
}

// Returns the hr it was given, so a guard can log and leave in one statement.
HRESULT LogNull(const char* operation, const char* member, HRESULT hr) {
  DumpMsgA("KEL::VideoInfo::%s Null Pointer : %s", operation, member);
  return hr;
}

struct MaskRecordDeleter {
  void operator()(BaseMaskInfo* r) const noexcept { ReleaseMaskInfoRecord(r); }
};
using MaskRecordPtr = std::unique_ptr<BaseMaskInfo, MaskRecordDeleter>;

// The kind selects the concrete record type here, and ReleaseMaskInfoRecord later selects the
// matching release by InfoType. A new kind therefore needs a case in both switches. An unknown
// kind gives an empty pointer, which the caller has to test.
MaskRecordPtr NewMaskRecord(uint32_t kind) {
  switch (kind) {
    case FUNCTION_EFFECTINFO_GMASK:
      return MaskRecordPtr(new GradientMaskInfo);
    case FUNCTION_EFFECTINFO_COMPMASK:
      return MaskRecordPtr(new CompressMaskInfo);
    case FUNCTION_EFFECTINFO_EMASK:
      return MaskRecordPtr(new EllipseMaskInfo);
    default:
      return MaskRecordPtr();
  }
}

// The records of one gathering; released unless handed out.
struct GatheredMasks {
  // Raw pointers owned by this struct. Clearing the vector is how ownership is given up, since the
  // destructor releases whatever is still listed.
  std::vector<BaseMaskInfo*> records;
  ~GatheredMasks() {
    for (BaseMaskInfo* r : records) ReleaseMaskInfoRecord(r);
  }
};

// The fill of an engine effect's sub-block by its handler. The handlers'
// parameter evaluation arrives with each effect; until then a handler with
// data answers E_NOTIMPL, one without data E_POINTER.
HRESULT FillEngineParams(const EffectHandlerBase& h, const char* getter) {
  if (h.GetEffectData() == nullptr) return E_POINTER;
  DumpMsgA("KEL::VideoInfo::%s, Warning. The parameters of func_id=%d are not evaluated", getter,
           static_cast<int32_t>(h.GetFunctionId()));
  return E_NOTIMPL;
}

// The engine handler of an id, as the class the handler table makes for it.
template <class H>
const H* EngineHandler(const EffectHandlerTable& table, FunctionId id) {
  // The cast is unchecked, so H must be the class the table builds for id. A null lookup result
  // stays null through the cast.
  return static_cast<const H*>(table.Find(id));
}

// The getters that forward (time, fps, task, sub-block) to their handler.
template <class Param>
HRESULT ForwardEngineGetter(const EffectHandlerTable& table, FunctionId id, const char* getter, Param* param) {
  const EffectHandlerBase* h = table.Find(id);
  // The handler is looked up before param is checked, so an absent effect answers E_FAIL without a
  // log entry, even when param is null.
  if (h == nullptr) return E_FAIL;
  if (param == nullptr) return LogNull(getter, "param", E_POINTER);
  // The param itself is not passed on: the caller's sub-block keeps its content, and only the
  // returned code tells what happened.
  return FillEngineParams(*h, getter);
}

// Index of maskId among the first count ids (at most 46), or -1.
int32_t FindMaskBlock(const uint32_t (&ids)[MAX_MASK_BLOCKS], uint32_t count, uint32_t maskId) {
  // The count comes from a task, and the cap keeps the scan inside the array even if it exceeds
  // MAX_MASK_BLOCKS.
  const uint32_t n = std::min<uint32_t>(count, MAX_MASK_BLOCKS);
  // With ids 7, 12, 30 and count 3, maskId 12 gives 1 and maskId 9 gives -1. If an id occurs
  // twice, the first position wins.
  for (uint32_t i = 0; i < n; ++i)
    if (ids[i] == maskId) return static_cast<int32_t>(i);
  return -1;
}

// The four tables of a curve query (master, channels 1 to 3); freed unless
// handed out.
struct TakenCurves {
  // All slots start null, so a curve that was not found costs nothing in the destructor and is
  // handed out as a null entry in its fixed place.
  void* p[4] = {};
  TakenCurves() = default;
  // A copy would hold the same four tables, and both destructors would free them.
  TakenCurves(const TakenCurves&) = delete;
  TakenCurves& operator=(const TakenCurves&) = delete;
  ~TakenCurves() {
    for (void* t : p) delete[] static_cast<int32_t*>(t);
  }
  // The caller reserved room for four more entries.
  void HandOut(std::vector<void*>* curves) {
    // With the room already reserved the insert does not reallocate, so it cannot throw halfway
    // through the transfer. The slots are cleared only afterwards, which stops the destructor from
    // freeing tables the caller now holds.
    curves->insert(curves->end(), std::begin(p), std::end(p));
    std::fill(std::begin(p), std::end(p), nullptr);
  }
};

// Takes a curve table out of its record.
void* TakeCurve(ToneCurveRecord& r) {
  // The record is left null so that the task no longer refers to the table when it is destroyed;
  // from here the caller has to free it.
  void* p = r.pValues;
  r.pValues = nullptr;
  return p;
}

}  // namespace

// ---- merge and release --------------------------------------------------------------------

void OrMergeCompressMasks(const std::vector<CompressMaskInfo*>& list, uint8_t* mask, const uint32_t frameSize[2]) {
  if (mask == nullptr || frameSize == nullptr) return;
  const size_t width = frameSize[0];
  const size_t height = frameSize[1];
  const size_t size = width * height;
  // Runs even for an empty list, so a reused buffer carries nothing over from an earlier merge.
  std::memset(mask, 0, size);
  std::unique_ptr<uint8_t[]> scratch;
  for (const CompressMaskInfo* record : list) {
    if (record == nullptr || record->count == 0 || record->data == nullptr) continue;
    const CompressMaskData& data = static_cast<const CompressMaskData*>(record->data)[0];
    // Each run clipped to its row; runs outside the mask are skipped.
    auto forEachRun = [&](uint8_t* target, uint8_t value) {
      // Without runs nothing is painted. For an inverted record that leaves the scratch raster at
      // 1 throughout, so the whole mask is set.
      if (data.pRuns == nullptr) return;
      for (int32_t i = 0; i < data.nRunCount; ++i) {
        const MaskRun& run = data.pRuns[i];
        if (run.y < 0 || static_cast<size_t>(run.y) >= height) continue;
        const int64_t x0 = std::max<int64_t>(run.x, 0);
        // The sum is formed in 64 bits because run.x + run.length could overflow 32. In a row of
        // width 100, a run at x = -5 with length 20 gives x0 = 0 and x1 = 15, so 15 bytes are
        // written.
        const int64_t x1 = std::min<int64_t>(int64_t{run.x} + run.length, static_cast<int64_t>(width));
        // Drops runs of zero or negative length and runs wholly beside the row. At width 100, a
        // run at x = 120 gives x0 = 120 and x1 = 100; the negative difference would otherwise
        // become a huge size_t in memset.
        if (x1 <= x0) continue;
        std::memset(target + static_cast<size_t>(run.y) * width + static_cast<size_t>(x0), value,
                    static_cast<size_t>(x1 - x0));
      }
    };
    if (data.bInvert == 0) {
      // Storing 1 directly is the same as an OR, because the mask holds only 0 and 1.
      forEachRun(mask, 1);
    } else {
      // An inverted record needs its own raster: clearing its runs directly in the mask would
      // erase what earlier records set. The raster is allocated at the first such record and
      // reused for later ones.
      if (!scratch) scratch = std::make_unique<uint8_t[]>(size);
      std::memset(scratch.get(), 1, size);
      forEachRun(scratch.get(), 0);
      for (size_t i = 0; i < size; ++i) mask[i] |= scratch[i];
    }
  }
}

void ReleaseMaskInfoRecord(BaseMaskInfo* record) noexcept {
  if (record == nullptr) return;
  // The release helpers get the address of this copy, so record stays valid for the delete below
  // whatever they do to the pointer they were given.
  BaseMaskInfo* r = record;
  switch (record->InfoType) {
    case FUNCTION_EFFECTINFO_GMASK:
      (void)RgnGradientMaskHandler::ReleaseMaskInfo(&r);
      break;
    case FUNCTION_EFFECTINFO_COMPMASK:
      (void)RgnMotionTrackMaskHandler::ReleaseMaskInfo(&r);
      break;
    case FUNCTION_EFFECTINFO_EMASK:
      (void)RgnEllipseMaskHandler::ReleaseMaskInfo(&r);
      break;
    default:
      // The data of an unknown kind cannot be freed; the record itself is.
      DumpMsgA("QoKelDspAgentImpl::ReleaseActivateMaskInfo, Error. Unsupport type (%d)", record->InfoType);
      break;
  }
  delete record;
}

void ReleaseMaskInfoArray(BaseMaskInfo** array, int32_t count) noexcept {
  if (array == nullptr) return;
  // Null entries are skipped by ReleaseMaskInfoRecord. A count of zero or less releases no record,
  // but the array is still freed.
  for (int32_t i = 0; i < count; ++i) ReleaseMaskInfoRecord(array[i]);
  delete[] array;
}

// ---- effect tasks ---------------------------------------------------------------------------

HRESULT VideoInfo::GetActivateEffectTasks(std::vector<EffectTask*>* tasks, const std::vector<uint32_t>* activeMaskIds,
                                          const int64_t* time, float fps) const {
  if (tasks == nullptr) return LogNull("GetActivateEffectTasks", "tasks", E_POINTER);
  if (time == nullptr) return LogNull("GetActivateEffectTasks", "time", E_POINTER);
  const int64_t t = *time;
  m_effectHandlers.ForEach([&](EffectHandlerBase& h) {
    TaskPtr task = NewTask();
    EffectTaskContext ctx{task.get(), t, static_cast<double>(fps)};
    if (const RegionalEffectHandler* r = AsRegional(&h)) {
      // Any nonzero result drops the task, success codes other than S_OK included. The return
      // leaves only the lambda for this handler, and TaskPtr frees the task.
      if (r->ConfigTaskByTimeFilterNonActivate(&ctx, activeMaskIds) != 0) return;  // no active mask section
    } else {
      (void)h.ConfigTaskByTime(&ctx);  // kept whatever the result
    }
    // The push comes before the release: if push_back throws, TaskPtr still owns the task. New
    // tasks are appended after those already in the vector, and the caller owns them.
    tasks->push_back(task.get());
    (void)task.release();
  });
  return S_OK;
}

// ---- mask records ---------------------------------------------------------------------------

void VideoInfo::CalcVideoRect(int32_t width, int32_t height, double aspect, int32_t rect[4]) const {
  // The rect must arrive filled with the full frame. Each branch below writes only one axis, and
  // the early returns leave all four values as they came.
  if (rect == nullptr) return;
  const double r = v_ratio;
  // Written as a negated comparison so that a NaN ratio also returns here, together with ratios
  // near zero. An empty frame has to return as well, since height is a divisor in the next step.
  if (!(std::fabs(r) >= kFltEpsilon) || width == 0 || height == 0) return;
  // An aspect of zero means that none was given, so the frame's own is used: 1600 x 900 gives
  // about 1.778.
  if (aspect == 0.0 || std::fabs(aspect) < kFltEpsilon) aspect = static_cast<double>(width) / height;
  if (std::fabs(r - aspect) < kFltEpsilon) return;
  if (r > aspect) {  // letterbox
    const double k = aspect / r;
    // The bar height is rounded to a whole number and then halved. For a 1600 x 900 frame and a
    // ratio of 2.0, k is about 0.889, the bars total 100, y is 50 and the picture height 800.
    const int32_t y = KelSat::FloatToInt<int32_t>(std::trunc(0.5 + height - height * k)) / 2;
    rect[1] = y;
    rect[3] = KelSat::IntToInt<int32_t>(int64_t{height} - 2 * int64_t{y});
  } else {  // pillarbox
    const double k = r / aspect;
    // Clearing the low bit makes the left edge even. For 1600 x 900 and a ratio of 1.25, k is
    // 0.703125 and the bars total 475; half is 237, which becomes 236, so the picture width is
    // 1600 - 472 = 1128.
    const int32_t x = (KelSat::FloatToInt<int32_t>(std::trunc(0.5 + width - width * k)) / 2) & ~1;
    rect[0] = x;
    rect[2] = KelSat::IntToInt<int32_t>(int64_t{width} - 2 * int64_t{x});
  }
  // Snaps an extent one pixel off the frame to the full frame, but only when that axis has no bar.
  // A difference of two or more stays.
  if (rect[1] == 0 && std::llabs(int64_t{height} - rect[3]) == 1) rect[3] = height;
  if (rect[0] == 0 && std::llabs(int64_t{width} - rect[2]) == 1) rect[2] = width;
}

HRESULT VideoInfo::GetActivateMaskInfo(BaseMaskInfo*** out, uint32_t* count, std::vector<uint32_t>* activeMaskIds,
                                       const int64_t* time, const uint32_t frameSize[2], uint32_t excludeMaskId,
                                       float fps, uint32_t aspectX, uint32_t aspectY, int32_t noDisplayRect) const {
  if (count == nullptr) {
    DumpMsgA("KEL::VideoInfo::GetActivateMaskInfo Error. size is NULL");
    return E_FAIL;
  }
  if (out == nullptr) return LogNull("GetActivateMaskInfo", "out", E_POINTER);
  if (time == nullptr) return LogNull("GetActivateMaskInfo", "time", E_POINTER);
  if (frameSize == nullptr) return LogNull("GetActivateMaskInfo", "frameSize", E_POINTER);

  const uint32_t width = frameSize[0];
  const uint32_t height = frameSize[1];
  // A zero aspectY yields 0.0, which CalcVideoRect takes as a request to use the frame's own
  // ratio; it also avoids the division by zero.
  const double aspect = aspectY != 0 ? static_cast<double>(aspectX) / static_cast<double>(aspectY) : 0.0;
  int32_t rect[4] = {0, 0, KelSat::IntToInt<int32_t>(width), KelSat::IntToInt<int32_t>(height)};
  if (noDisplayRect == 0) CalcVideoRect(rect[2], rect[3], aspect, rect);
  DumpMsgA(
      "KEL::VideoInfo::GetActivateMaskInfo v_ratio=%lf, aspectRatio=%lf, aspectRatioXY=(%d,%d), videoSize=(%d,%d), "
      "dcVideoRect=(%d,%d,%d,%d)\n",
      v_ratio, aspect, aspectX, aspectY, width, height, rect[0], rect[1], rect[2], rect[3]);
  // The offset is wanted only for the log line. The handlers get just the size: a display
  // rectangle of (0, 50, 1600, 800) reaches them as (0, 0, 1600, 800).
  rect[0] = 0;
  rect[1] = 0;

  // Group order; equal groups keep mask id order.
  std::vector<RegionalMaskHandler*> handlers;
  // Null entries and the mask named by excludeMaskId are left out. An excludeMaskId of 0 excludes
  // nothing.
  handlers.reserve(m_maskHandlers.size());
  for (const auto& node : m_maskHandlers)
    if (node.second != nullptr && (excludeMaskId == 0 || node.second->m_nMaskId != excludeMaskId))
      handlers.push_back(node.second);
  // The loop below notices a new group by comparing neighbours, so handlers of one group must
  // stand together.
  std::stable_sort(handlers.begin(), handlers.end(), CompareMaskHandlerGroup);

  GatheredMasks gathered;
  // The reservation matters for ownership too: further down a record is released from its smart
  // pointer before push_back stores it, and without spare room a failed reallocation would lose
  // it.
  gathered.records.reserve(handlers.size());
  // These are borrowed pointers; the records belong to gathered.
  std::map<int32_t, std::vector<CompressMaskInfo*>> byGroup;  // kind-54 records of groups 1 and up
  std::unique_ptr<uint8_t[]> merged;
  // Stays false until some lower group has supplied a compressed mask. Until then handlers receive
  // null instead of an empty raster.
  bool mergedFilled = false;
  // Starting at 0 means that leading handlers of group 0 cause no group change.
  int32_t current = 0;
  const EffectTaskContext ctx{nullptr, *time, static_cast<double>(fps)};

  for (RegionalMaskHandler* h : handlers) {
    if (h->m_nGroup != current) {
      current = h->m_nGroup;
      // A handler of group 3 sees the masks of groups 1 and 2 merged, while group 1 has nothing
      // below it to merge. Records of the current group are never part of its own input.
      if (current > 1) {
        std::vector<CompressMaskInfo*> lower;
        for (auto it = byGroup.lower_bound(1); it != byGroup.end() && it->first < current; ++it)
          lower.insert(lower.end(), it->second.begin(), it->second.end());
        if (!lower.empty()) {
          // One raster serves all groups. OrMergeCompressMasks zero-fills it first, so each new
          // group rebuilds it from the full list of lower records.
          if (!merged) merged = std::make_unique<uint8_t[]>(size_t{width} * size_t{height});
          OrMergeCompressMasks(lower, merged.get(), frameSize);
          mergedFilled = true;
        }
      }
    }
    MaskRecordPtr record = NewMaskRecord(h->m_nFuncId);
    // An unknown kind ends the loop rather than skipping one mask. The records gathered so far are
    // still handed out, and the result is S_OK.
    if (!record) {
      DumpMsgA("KEL::VideoInfo::GetActivateMaskInfo Error. Unsupported type (%d)", h->m_nFuncId);
      break;
    }
    BaseMaskInfo* info = record.get();
    const HRESULT hr = h->ConfigMaskInfoByTime(&info, &ctx, frameSize, rect, mergedFilled ? merged.get() : nullptr);
    // Only failure codes skip a mask. A success code other than S_OK keeps the record, unlike the
    // stricter test in GetActivateEffectTasks.
    if (FAILED(hr)) continue;  // the record (and anything attached) is released
    gathered.records.push_back(record.release());
    // Pushed in step with the records, so if the list came in empty, entry i names the mask of
    // record i.
    if (activeMaskIds != nullptr) activeMaskIds->push_back(h->m_nMaskId);
    // Masks of groups below 1 are returned to the caller but never enter a merge.
    if (h->m_nFuncId == FUNCTION_EFFECTINFO_COMPMASK && current >= 1)
      byGroup[current].push_back(static_cast<CompressMaskInfo*>(gathered.records.back()));
  }

  const size_t n = gathered.records.size();
  // With no records, out is left untouched and only count becomes 0, so callers must look at count
  // before using the array.
  if (n > 0) {
    // If this allocation throws, gathered still owns the records and frees them.
    BaseMaskInfo** array = new BaseMaskInfo*[n];
    std::copy(gathered.records.begin(), gathered.records.end(), array);
    // Gives up ownership once the array holds every pointer. ReleaseMaskInfoArray frees both the
    // records and the array.
    gathered.records.clear();
    *out = array;
  }
  *count = static_cast<uint32_t>(n);
  return S_OK;
}

// ---- single values ----------------------------------------------------------------------------

void VideoInfo::IsPostVignetteActive(const int64_t* time, double fps, uint32_t* enabled) const {
  if (time == nullptr || enabled == nullptr) {
    (void)LogNull("IsPostVignetteActive", time == nullptr ? "time" : "enabled", E_POINTER);
    return;
  }
  const EffectHandlerBase* h = m_effectHandlers.Find(FUNCTION_SET_POST_VIGNETTE);
  // Without a handler the caller's flag is not written, so it should be set to a default before
  // the call.
  if (h == nullptr) return;
  TaskPtr task = NewTask();
  // The handler's result is ignored; the flag depends only on the amount left in the task. Any
  // nonzero amount counts as active, negative ones included.
  EffectTaskContext ctx{task.get(), *time, fps};
  (void)h->ConfigTaskByTime(&ctx);
  *enabled = task->postVignette.nAmount != 0 ? 1u : 0u;
}

HRESULT VideoInfo::GetEffectTimeRange(int64_t* start, int64_t* end) {
  if (start == nullptr || end == nullptr) {
    (void)LogNull("GetEffectTimeRange", start == nullptr ? "start" : "end", E_FAIL);
    return E_FAIL;
  }
  constexpr int64_t kStart = 0;
  constexpr int64_t kEnd = -1;  // the effects cover the whole clip
  *start = kStart;
  *end = kEnd;
  // With a LUT the fixed range is the answer, and the cache and its dirty flag are neither read
  // nor changed.
  if (HasLut()) return S_OK;
  // Queries run under the clip lock held shared: the cache is written through
  // atomic references so concurrent queries do not race.
  std::atomic_ref<bool> dirty(m_bRangeDirty);
  // Queries that find the flag set at the same time all store the same two constants, so it does
  // not matter whose store lands last.
  if (dirty.load(std::memory_order_relaxed)) {
    std::atomic_ref<int64_t>(m_llRangeStart).store(kStart, std::memory_order_relaxed);
    std::atomic_ref<int64_t>(m_llRangeEnd).store(kEnd, std::memory_order_relaxed);
    dirty.store(false, std::memory_order_relaxed);
  }
  *start = std::atomic_ref<int64_t>(m_llRangeStart).load(std::memory_order_relaxed);
  *end = std::atomic_ref<int64_t>(m_llRangeEnd).load(std::memory_order_relaxed);
  return S_OK;
}

HRESULT VideoInfo::GetDehazeValue(int64_t time, float fps, float* amount) const {
  const EffectHandlerBase* h = m_effectHandlers.Find(FUNCTION_SET_DEHAZE);
  if (h == nullptr) return E_FAIL;
  if (amount == nullptr) return LogNull("GetDehazeValue", "amount", E_POINTER);
  TaskPtr task = NewTask();
  EffectTaskContext ctx{task.get(), time, static_cast<double>(fps)};
  // The amount is written even when the handler reports a failure, so the returned code decides
  // whether it may be used.
  const HRESULT hr = h->ConfigTaskByTime(&ctx);
  *amount = task->fDehazeAmount;
  return hr;
}

// ---- engine parameters -------------------------------------------------------------------------

HRESULT VideoInfo::GetPresetStrengthParam(int64_t time, float fps, float* strength) const {
  const auto* h = EngineHandler<PresetStrengthEffectHandler>(m_effectHandlers, FUNCTION_SET_PRESET_STRENGTH);
  if (h == nullptr) return E_FAIL;
  if (strength == nullptr) return LogNull("GetPresetStrengthParam", "strength", E_POINTER);
  *strength = -1.0f;
  *strength = h->ConfigParamsByTime(time, fps);
  // The value -1.0f stands for "no value" and has an exact float form, so comparing with == is
  // reliable. On failure the caller's strength holds -1.0f.
  return *strength == -1.0f ? E_FAIL : S_OK;
}

HRESULT VideoInfo::GetColorMatchParam(int64_t time, float fps, ColorMatchParam* param) const {
  const auto* h = EngineHandler<ColorMatchEffectHandler>(m_effectHandlers, FUNCTION_SET_COLORMATCH);
  // An absent handler is a success here, whereas the other engine getters answer E_FAIL.
  if (h == nullptr) return S_OK;  // the sub-block untouched
  if (param == nullptr) return LogNull("GetColorMatchParam", "param", E_POINTER);
  (void)h->GetColorMatchKeyByTime(&param->settings, time);
  // Each float stored, -1.0 included; the first -1.0 ("no value") ends the getter.
  const std::pair<F32List ColorMatchEffectData::*, float*> floats[] = {
      {&ColorMatchEffectData::vList2, &param->fTarget1},
      {&ColorMatchEffectData::vList3, &param->fTarget2},
      {&ColorMatchEffectData::vBrightness, &param->fBrightness},
      {&ColorMatchEffectData::vColor, &param->fColor}};
  for (const auto& [list, place] : floats) {
    *place = h->GetFloatParamByTime(list, time, fps);
    // If vList3 has no value, fTarget1 is set, fTarget2 holds -1.0, and fBrightness and fColor
    // keep what the caller had in them.
    if (*place == -1.0f) return E_FAIL;
  }
  return S_OK;
}

HRESULT VideoInfo::GetSingleSourceLightRaysParam(int64_t time, float fps, const DspFrameTask* task,
                                                 LightRaysParam* param, uint8_t* markerSwitch) const {
  const auto* h =
      EngineHandler<SingleSourceLightRaysEffectHandler>(m_effectHandlers, FUNCTION_SET_SINGLESOURCE_LIGHTRAYS);
  if (h == nullptr) return E_FAIL;
  return h->ConfigParamsByTime(time, static_cast<double>(fps), task, param, markerSwitch);
}

HRESULT VideoInfo::GetDirectionalLightRaysParam(int64_t time, float fps, const DspFrameTask* task,
                                                LightRaysParam* param) const {
  const auto* h =
      EngineHandler<DirectionalLightRaysEffectHandler>(m_effectHandlers, FUNCTION_SET_DIRECTIONAL_LIGHTRAYS);
  if (h == nullptr) return E_FAIL;
  return h->ConfigParamsByTime(time, static_cast<double>(fps), task, param);
}

HRESULT VideoInfo::GetLensFlareParam(int64_t time, float fps, LensFlareParam* param) const {
  const auto* h = EngineHandler<LensFlareEffectHandler>(m_effectHandlers, FUNCTION_SET_LENSFLARE);
  if (h == nullptr) return E_FAIL;
  return h->ConfigParamsByTime(time, static_cast<double>(fps), param);
}

HRESULT VideoInfo::GetLightHitParam(int64_t time, float fps, LightHitParam* param) const {
  const auto* h = EngineHandler<LightHitEffectHandler>(m_effectHandlers, FUNCTION_SET_LIGHTHIT);
  if (h == nullptr) return E_FAIL;
  return h->ConfigParamsByTime(time, static_cast<double>(fps), param);
}

HRESULT VideoInfo::GetSparkleParam(int64_t time, float fps, const DspFrameTask* task, SparkleParam* param) const {
  (void)time, (void)fps, (void)task;
  return ForwardEngineGetter(m_effectHandlers, FUNCTION_SET_SPARKLE, "GetSparkleParam", param);
}

HRESULT VideoInfo::GetBokehParam(int64_t time, float fps, const DspFrameTask* task, BokehParam* param) const {
  (void)time, (void)fps, (void)task;
  return ForwardEngineGetter(m_effectHandlers, FUNCTION_SET_BOKEH, "GetBokehParam", param);
}

HRESULT VideoInfo::GetGlitchParam(int64_t time, float fps, const DspFrameTask* task, GlitchParam* param) const {
  (void)time, (void)fps, (void)task;
  return ForwardEngineGetter(m_effectHandlers, FUNCTION_SET_GLITCH, "GetGlitchParam", param);
}

HRESULT VideoInfo::GetGlowParam(int64_t time, float fps, const DspFrameTask* task, GlowParam* param) const {
  (void)time, (void)fps, (void)task;
  return ForwardEngineGetter(m_effectHandlers, FUNCTION_SET_GLOW, "GetGlowParam", param);
}

HRESULT VideoInfo::GetEnhanceParam(int64_t time, float fps, const DspFrameTask* task, EnhanceParam* param) const {
  (void)time, (void)fps, (void)task;
  return ForwardEngineGetter(m_effectHandlers, FUNCTION_SET_ENHANCE, "GetEnhanceParam", param);
}

HRESULT VideoInfo::GetBlackMistParam(int64_t time, float fps, const DspFrameTask* task, BlackMistParam* param) const {
  (void)time, (void)fps, (void)task;
  return ForwardEngineGetter(m_effectHandlers, FUNCTION_SET_BLACKMIST, "GetBlackMistParam", param);
}

HRESULT VideoInfo::GetHalationParam(int64_t time, float fps, const DspFrameTask* task, HalationParam* param) const {
  (void)time, (void)fps, (void)task;
  return ForwardEngineGetter(m_effectHandlers, FUNCTION_SET_HALATION, "GetHalationParam", param);
}

void VideoInfo::GetEngineEffectParams(int64_t time, float fps, const DspFrameTask* task,
                                      EngineEffectParams* params) const {
  if (params == nullptr) {
    (void)LogNull("GetEngineEffectParams", "params", E_POINTER);
    return;
  }
  EngineEffectParams& p = *params;
  // Each getter stores its own result code, so one failing effect does not stop the rest. A reader
  // must check the code that belongs to a sub-block before using it; for colour match, S_OK may
  // also mean that the clip has no such effect.
  p.hrPresetStrengthGetParam = GetPresetStrengthParam(time, fps, &p.fPresetStrength);
  p.hrColorMatchGetParam = GetColorMatchParam(time, fps, &p.colorMatch);
  p.hrSSLightRaysGetParam = GetSingleSourceLightRaysParam(time, fps, task, &p.ssLightRays, &p.bLightSourceMarker);
  p.hrDLightRaysGetParam = GetDirectionalLightRaysParam(time, fps, task, &p.dLightRays);
  p.hrSparkleGetParam = GetSparkleParam(time, fps, task, &p.sparkle);
  p.hrBokehGetParam = GetBokehParam(time, fps, task, &p.bokeh);
  p.hrGlitchGetParam = GetGlitchParam(time, fps, task, &p.glitch);
  p.hrLensFlareGetParam = GetLensFlareParam(time, fps, &p.lensFlare);
  p.hrLightHitGetParam = GetLightHitParam(time, fps, &p.lightHit);
  p.hrGlowGetParam = GetGlowParam(time, fps, task, &p.glow);
  p.hrEnhanceParam = GetEnhanceParam(time, fps, task, &p.enhance);
  p.hrBlackMistGetParam = GetBlackMistParam(time, fps, task, &p.blackMist);
  p.hrHalationGetParam = GetHalationParam(time, fps, task, &p.halation);
}

// ---- tone curves -----------------------------------------------------------------------------

HRESULT VideoInfo::GetInterpolatedTCMap(const int64_t* time, float fps, std::vector<void*>* curves) const {
  if (time == nullptr) return LogNull("GetInterpolatedTCMap", "time", E_POINTER);
  if (curves == nullptr) return LogNull("GetInterpolatedTCMap", "curves", E_POINTER);
  curves->reserve(curves->size() + 4);  // nothing can fail once the tables are handed out
  TakenCurves taken;
  // Without this handler slot 0 stays null, and the channel curves are still looked up.
  if (const EffectHandlerBase* h = m_effectHandlers.Find(FUNCTION_SET_TONECURVE)) {
    TaskPtr task = NewTask();
    EffectTaskContext ctx{task.get(), *time, static_cast<double>(fps)};
    (void)h->ConfigTaskByTime(&ctx);
    taken.p[0] = TakeCurve(task->toneCurve);
  }
  if (const EffectHandlerBase* h = m_effectHandlers.Find(FUNCTION_SET_TONECURVE_CHANNEL)) {
    // The channel curves come from a different handler, so it gets a fresh task rather than the
    // one the master handler filled.
    TaskPtr task = NewTask();
    EffectTaskContext ctx{task.get(), *time, static_cast<double>(fps)};
    (void)h->ConfigTaskByTime(&ctx);
    for (int c = 0; c < 3; ++c) taken.p[1 + c] = TakeCurve(task->toneCurveChannel[c]);
  }
  // Success always appends exactly four entries, nulls included: master first, then channels 1 to
  // 3. Callers can rely on the position within each group of four.
  taken.HandOut(curves);
  return S_OK;
}

HRESULT VideoInfo::GetInterpolatedTCMap(const int64_t* time, float fps, std::vector<void*>* curves,
                                        uint32_t maskId) const {
  if (time == nullptr) return LogNull("GetInterpolatedTCMap", "time", E_POINTER);
  if (curves == nullptr) return LogNull("GetInterpolatedTCMap", "curves", E_POINTER);
  curves->reserve(curves->size() + 4);
  TakenCurves taken;

  // AsRegional turns a missing handler into null, so the block is skipped and slot 0 stays null.
  // An error arises only when the handler exists but its task does not list maskId.
  if (const RegionalEffectHandler* h = AsRegional(m_effectHandlers.Find(FUNCTION_SET_TONECURVE_MASK))) {
    TaskPtr task = NewTask();
    EffectTaskContext ctx{task.get(), *time, static_cast<double>(fps)};
    (void)h->ConfigTaskByTime(&ctx);
    const int32_t i = FindMaskBlock(task->toneCurveMask.nMaskId, task->toneCurveMask.nCount, maskId);
    if (i < 0) {
      DumpMsgA("KEL::VideoInfo::GetInterpolatedTCMap, Error. No tone curve of mask_id=%d", maskId);
      // Nothing has been appended at this point; the caller's vector has at most gained capacity.
      return E_FAIL;
    }
    // Index i is shared by nMaskId and block, so the position of the id is the position of its
    // curve.
    taken.p[0] = TakeCurve(task->toneCurveMask.block[i]);
  }
  if (const RegionalEffectHandler* h = AsRegional(m_effectHandlers.Find(FUNCTION_SET_TONECURVE_CHANNEL_MASK))) {
    TaskPtr task = NewTask();
    EffectTaskContext ctx{task.get(), *time, static_cast<double>(fps)};
    (void)h->ConfigTaskByTime(&ctx);
    const int32_t i =
        FindMaskBlock(task->toneCurveChannelMask.nMaskId, task->toneCurveChannelMask.nCount, maskId);
    if (i < 0) {
      DumpMsgA("KEL::VideoInfo::GetInterpolatedTCMap, Error. No channel tone curve of mask_id=%d", maskId);
      // A master curve already taken above is freed by the destructor of taken, so the caller gets
      // all four entries or none.
      return E_FAIL;
    }
    for (int c = 0; c < 3; ++c) taken.p[1 + c] = TakeCurve(task->toneCurveChannelMask.block[i].curve[c]);
  }
  taken.HandOut(curves);
  return S_OK;
}

// ---- one task ---------------------------------------------------------------------------------

HRESULT VideoInfo::ConfigTaskByFuncId(int32_t funcId, int64_t time, float fps,
                                      const std::vector<uint32_t>* activeMaskIds, EffectTask* task) const {
  const EffectHandlerBase* h = m_effectHandlers.Find(static_cast<uint32_t>(funcId));
  // The handler is checked before task, so an unknown id answers E_FAIL even when task is null.
  if (h == nullptr) {
    DumpMsgA("KEL::VideoInfo::ConfigTaskByFuncId, Error. No handler for func_id=%d", funcId);
    return E_FAIL;
  }
  if (task == nullptr) return LogNull("ConfigTaskByFuncId", "task", E_POINTER);
  EffectTaskContext ctx{task, time, static_cast<double>(fps)};
  // Fills the caller's own task and takes no ownership of it. The handler's result is passed back
  // as it is, so for a regional effect the caller must interpret a nonzero code itself.
  return ConfigHandlerTask(*h, &ctx, activeMaskIds);
}

}  // namespace KEL
