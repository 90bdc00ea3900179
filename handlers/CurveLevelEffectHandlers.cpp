/*
 * Evaluates tone curves and level pivots at one moment and stores them in the effect task. Curve
 * lists pass through EvaluateToneCurveList, which allocates a table for the values and hands its
 * pointer over in the task's record. Level blocks are built in a zeroed local, pivot count first
 * because it limits how many pivots are copied, and then assigned whole. Once CheckTaskCall has
 * passed, a list that is empty or fails doesn't change the S_OK result, and WriteTaskWords runs
 * last.
 */
#include "handlers/CurveLevelEffectHandlers.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "handlers/KeyframeEval.h"
#include "platform/Saturate.h"
#include "runtime/DumpMsg.h"

namespace KEL {
namespace {

constexpr int32_t kCurveEntries = static_cast<int32_t>(ToneCurveLayout::kCurveEntries);
// The highest index of a table with kCurveEntries entries, hence one less than the count.
constexpr uint32_t kCurveMaxValue = ToneCurveLayout::kCurveEntries - 1;
constexpr int32_t kMaxPivots = static_cast<int32_t>(EffectTaskLayout::kPivotValues);

// The record is copied as raw bytes below, so its size must match the layout exactly.
static_assert(sizeof(ToneCurveRecord) == ToneCurveLayout::kSize);
static_assert(sizeof(TaskLevelRGBBlock) == 60 && sizeof(TaskLevelChannelBlock) == 140);
// One pivot row holds exactly kMaxPivots integers, which is why a count clamped to that limit
// can't write past the row.
static_assert(sizeof(TaskLevelRGBBlock::nRGBPivots[0]) == kMaxPivots * sizeof(int32_t));

}  // namespace

// An empty list returns S_FALSE and leaves target as it was. Otherwise target is always
// overwritten: with a filled table on S_OK, or with the constructed state on E_FAIL. After success
// the table belongs to the record in target, and nothing here frees it.
HRESULT EvaluateToneCurveList(const ArrayList& list, int64_t time, double fps, ToneCurveRecord* target) {
  if (list.empty()) return S_FALSE;
  ToneCurveRecord record;
  record.SetConstructedState();
  // Without a table the evaluation refuses the null output with its own line.
  int32_t* table = new (std::nothrow) int32_t[kCurveEntries];
  const HRESULT hr = CalculateCurrentValue(list, time, fps, table, kCurveEntries);
  if (SUCCEEDED(hr)) {
    record.pValues = table;
    record.nCount = ToneCurveLayout::kCurveEntries;
    record.nMaxValue = kCurveMaxValue;
    record.bValid = 1;
  } else {
    // The record hasn't received the pointer yet, so freeing the table leaves nothing dangling. A
    // null table is harmless to delete.
    delete[] table;
  }
  // Runs after a failure too, so an earlier curve doesn't linger in the task.
  std::memcpy(static_cast<void*>(target), &record, sizeof record);
  return SUCCEEDED(hr) ? S_OK : E_FAIL;
}

// Returns a count from 0 to kMaxPivots whatever the list holds. A failed evaluation gives 0, a
// value of -1 is raised to 0, and kMaxPivots + 2 is lowered to kMaxPivots; the last two are
// logged.
int32_t EvaluatePivotCount(const I32List& list, int64_t time, double fps, const char* className) {
  double value = 0.0;
  if (FAILED(CalculateCurrentValue(list, time, fps, &value))) return 0;
  const int32_t count = KelSat::ToInt32(value);
  const int32_t clamped = std::clamp(count, 0, kMaxPivots);
  if (clamped != count) {
    DumpMsgA("%s::ConfigTaskByTime pivot count %d clamped to %d", className, count, clamped);
  }
  return clamped;
}

// Writes only the first count integers of field, so a count of 3 copies 12 bytes and the rest of
// the row keeps its contents. The field must have room for the clamped count.
void EvaluatePivotList(const ArrayList& list, int64_t time, double fps, int32_t count, void* field) {
  int32_t values[kMaxPivots] = {};
  const int32_t n = std::clamp(count, 0, kMaxPivots);
  // Evaluating into a local array keeps the field unchanged when the evaluation fails.
  if (SUCCEEDED(CalculateCurrentValue(list, time, fps, values, n))) {
    std::memcpy(field, values, static_cast<size_t>(n) * sizeof(int32_t));
  }
}

// ---- tone curves -----------------------------------------------------------------

ToneCurveEffectHandler::ToneCurveEffectHandler(uint32_t functionId, void* data)
    : GlobalEffectHandler(GlobalHandlerDescOf(FUNCTION_SET_TONECURVE), functionId, data) {}

HRESULT ToneCurveEffectHandler::ConfigTaskByTime(EffectTaskContext* context) const {
  const HRESULT hr = CheckTaskCall(context);
  if (FAILED(hr)) return hr;
  const auto* data = static_cast<const ToneCurveEffectData*>(m_data);
  (void)EvaluateToneCurveList(data->vCurve, context->time, context->fps, &context->task->toneCurve);
  WriteTaskWords(context->task);
  return S_OK;
}

ToneCurveChannelEffectHandler::ToneCurveChannelEffectHandler(uint32_t functionId, void* data)
    : GlobalEffectHandler(GlobalHandlerDescOf(FUNCTION_SET_TONECURVE_CHANNEL), functionId, data) {}

HRESULT ToneCurveChannelEffectHandler::ConfigTaskByTime(EffectTaskContext* context) const {
  const HRESULT hr = CheckTaskCall(context);
  if (FAILED(hr)) return hr;
  const auto* data = static_cast<const ToneCurveChannelEffectData*>(m_data);
  // Each channel's result is ignored on its own, so an empty or failed curve doesn't stop the
  // remaining channels.
  for (int c = 0; c < 3; ++c) {
    (void)EvaluateToneCurveList(data->vChannelCurve[c], context->time, context->fps,
                                &context->task->toneCurveChannel[c]);
  }
  WriteTaskWords(context->task);
  return S_OK;
}

// ---- levels ----------------------------------------------------------------------

LevelRGBEffectHandler::LevelRGBEffectHandler(uint32_t functionId, void* data)
    : GlobalEffectHandler(GlobalHandlerDescOf(FUNCTION_SET_LEVEL_RGB), functionId, data) {}

HRESULT LevelRGBEffectHandler::ConfigTaskByTime(EffectTaskContext* context) const {
  const HRESULT hr = CheckTaskCall(context);
  if (FAILED(hr)) return hr;
  const auto* data = static_cast<const LevelRGBEffectData*>(m_data);
  // Without count keys, the task's whole block stays as it was, even if the pivot lists have keys.
  if (!data->vPivotCount.empty()) {
    TaskLevelRGBBlock work{};
    work.nPivotCount = EvaluatePivotCount(data->vPivotCount, context->time, context->fps, Descriptor().className);
    for (int i = 0; i < 2; ++i) {
      EvaluatePivotList(data->RGBPivots[i], context->time, context->fps, work.nPivotCount, work.nRGBPivots[i]);
    }
    // Replaces the entire block, so pivots that weren't evaluated become 0 instead of keeping the
    // task's earlier values.
    context->task->levelRGB = work;
  }
  WriteTaskWords(context->task);
  return S_OK;
}

LevelChannelEffectHandler::LevelChannelEffectHandler(uint32_t functionId, void* data)
    : GlobalEffectHandler(GlobalHandlerDescOf(FUNCTION_SET_LEVEL), functionId, data) {}

HRESULT LevelChannelEffectHandler::ConfigTaskByTime(EffectTaskContext* context) const {
  const HRESULT hr = CheckTaskCall(context);
  if (FAILED(hr)) return hr;
  const auto* data = static_cast<const LevelChannelEffectData*>(m_data);
  if (!data->vPivotCount.empty()) {
    TaskLevelChannelBlock work{};
    work.nPivotCount = EvaluatePivotCount(data->vPivotCount, context->time, context->fps, Descriptor().className);
    // Pairs each channel's two lists with the two rows of five integers they fill, so one loop
    // serves red, green and blue.
    const struct {
      const ArrayList* lists;
      int32_t (*fields)[5];
    } pairs[3] = {{data->RPivots, work.nRPivots}, {data->GPivots, work.nGPivots}, {data->BPivots, work.nBPivots}};
    for (const auto& pair : pairs) {
      // A channel needs both of its lists. If either is empty, both rows stay zero, whereas the
      // RGB handler above evaluates its two lists independently.
      if (pair.lists[0].empty() || pair.lists[1].empty()) continue;
      for (int i = 0; i < 2; ++i) {
        EvaluatePivotList(pair.lists[i], context->time, context->fps, work.nPivotCount, pair.fields[i]);
      }
    }
    context->task->level = work;
  }
  WriteTaskWords(context->task);
  return S_OK;
}

}  // namespace KEL
