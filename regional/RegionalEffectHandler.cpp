/*
 * Evaluates per-mask adjustments at the context's time and writes the results as raw bytes into
 * the caller's task. For the map-based handlers other than colour splash, the shared slot 5 loop
 * picks the active entries and calls ConfigTaskByTime_OneMask, which leads either to the white
 * balance code or to a FillBlock overload steered by a descriptor. Colour splash, show mask and
 * fill colour bring their own slot 5. Several fields are left alone when their list is empty or
 * cannot be evaluated, so what the task held before the call can show through. The factory at the
 * end creates the handlers without data.
 */
#include "regional/RegionalEffectHandler.h"

#include <algorithm>
#include <memory>
#include <new>
#include <optional>

#include "handlers/ColorEffectHandlers.h"
#include "handlers/CurveLevelEffectHandlers.h"
#include "handlers/GlobalEffectHandlers.h"
#include "handlers/KeyframeEval.h"
#include "handlers/WBEffectHandler.h"

namespace KEL {

namespace L = EffectTaskLayout;

namespace Regional {

void LogNullPointer(const char* className, const char* operation, const char* member) {
  DumpMsgA("KEL::%s::%s Null Pointer : %s\n", className, operation, member);
}

// The operation name in the log line is fixed to slot 5; the per-mask evaluations log their own
// name through m_fnCheckOneMask. ctx has to be tested first because the second test reads through
// it.
bool CheckContext(const char* className, EffectTaskContext* ctx) {
  if (ctx == nullptr) {
    LogNullPointer(className, "ConfigTaskByTimeFilterNonActivate", "ctx");
    return false;
  }
  if (ctx->task == nullptr) {
    LogNullPointer(className, "ConfigTaskByTimeFilterNonActivate", "ctx->task");
    return false;
  }
  return true;
}

void DumpMaskBlock(uint32_t maskId, uint32_t maskType) {
  DumpMsgA("###nMaskId###");
  DumpMsgA("nMaskId=%d", maskId);
  DumpMsgA("###nMaskType###");
  DumpMsgA("nMaskType=%d", maskType);
}

}  // namespace Regional

// ---- white balance -------------------------------------------------------------------

HRESULT RgnWBEffectHandler::ConfigTaskByTime_OneMask(EffectTaskContext* ctx, const MaskWBEffect* ef,
                                                     uint8_t* block) const {
  // Covers a null entry, ctx and block, but not a null ctx->task: that only makes m_fnFinishEntry
  // skip the header word.
  const HRESULT hr = m_fnCheckOneMask(ctx, ef, block);
  if (FAILED(hr)) return hr;
  const int64_t t = ctx->time;
  const double fps = ctx->fps;
  using EffectTaskLayout::kWBMaskBlockTemperature;
  using EffectTaskLayout::kWBMaskBlockTint;

  // Stored before the list is looked at, so an empty list or a failed interpolation ends with 5000
  // instead of whatever the block held.
  Regional::Store<int32_t>(block, kWBMaskBlockTemperature, kDefaultTemperature);
  KeyValueI32* pre = nullptr;
  KeyValueI32* next = nullptr;
  // An empty list logs its emptiness here and keeps the default.
  if (SUCCEEDED(FindPreviousAndNextKeyValue(ef->vTemperature, t, fps, &pre, &next))) {
    std::optional<int32_t> kelvin;
    if (pre == nullptr && next == nullptr) {
      DumpMsgA("MaskWBEffect::ConfigTaskByTime(), Error. vector.size()==0");
    } else if (pre == nullptr) {
      // No key before the time: the first value to come already applies.
      kelvin = next->value;
    } else if (next == nullptr || pre == next || pre->value == next->value) {
      // pre is known to be non-null from here on, and next is tested before it is read. Equal
      // values also end here, so a constant temperature is stored exactly and skips the round trip
      // through whole slider steps.
      kelvin = pre->value;
    } else if (pre->lineStyle == LINE_STYLE_NEXT) {
      // This style shows the next key's value for the whole stretch between the two keys.
      kelvin = next->value;
    } else if (pre->lineStyle == LINE_STYLE_LINEAR) {
      // Linear on the slider scale, not in kelvin.
      int32_t s1 = 0;
      int32_t s2 = 0;
      (void)WBEffectHandler::convertTempValueToSliderValue(pre->value, &s1);
      (void)WBEffectHandler::convertTempValueToSliderValue(next->value, &s2);
      // The line runs from (0, s1) at the previous key to (dxKeys, s2) at the next one and is read
      // at dxTime. With s1 = 20, s2 = 40, keys 1000 apart and a time 250 after the first, the
      // slider value is 25. Both times become doubles before the subtraction, so it cannot
      // overflow int64.
      const double dxKeys = KelKeyframe::TimeDifference(next->key, pre->key);
      const double dxTime = static_cast<double>(t) - static_cast<double>(pre->key);
      double slider = 0.0;
      if (FAILED(CalculateInterpolationValue_Linear(0.0, static_cast<double>(s1), dxKeys, static_cast<double>(s2),
                                                    dxTime, &slider))) {
        DumpMsgA("WBEffectHandler::ConfigTaskByTime(), Error. CalculateInterpolationValue_Linear() fail.");
      } else {
        // The slider value becomes a whole number before it is turned back into kelvin, so the
        // temperature moves in whole slider steps: 25.7 counts as 25.
        int32_t value = 0;
        (void)WBEffectHandler::convertSliderValueToTempValue(KelSat::ToInt32(slider), &value);
        kelvin = value;
      }
    } else {
      // Any other line style holds the previous key's value until the next key.
      kelvin = pre->value;
    }
    // kelvin is still unset only when there was no key on either side or the interpolation failed;
    // the default written above then stands.
    if (kelvin) Regional::Store<int32_t>(block, kWBMaskBlockTemperature, *kelvin);
  }

  // Unlike the temperature, the tint has no default here: with an empty list or a failed
  // evaluation the block keeps its earlier tint bytes.
  if (!ef->vTint.empty()) {
    double tint = 0.0;
    if (SUCCEEDED(CalculateCurrentValue(ef->vTint, t, fps, &tint)))
      Regional::Store<int32_t>(block, kWBMaskBlockTint, KelSat::ToInt32(tint));
  }
  // Reached even when neither list gave a value, so the task's header word is updated for each
  // entry that passed the checks.
  return m_fnFinishEntry(ctx, ef);
}

// ---- the descriptor-driven classes ---------------------------------------------------

namespace {

// Finds a list by its byte offset in an untyped entry. Nothing checks K, so the offset must name a
// list of exactly that key type; the layout pins of the entry structs keep the offsets steady. In
// MaskLevelRGBEffect, for example, offset 40 is RGBPivots[0] and 64 is RGBPivots[1].
template <class K>
const KeyList<K>& ListAt(const void* entry, uint16_t offset) {
  return *reinterpret_cast<const KeyList<K>*>(static_cast<const unsigned char*>(entry) + offset);
}

// The pivot count of a levels entry: the value truncated and clamped to
// 0..5 (a clamp logs one line) is stored at block byte 0; a list without a
// value leaves the byte and counts as 0.
int32_t EvaluatePivotCount(const char* className, const RgnI32List& list, const EffectTaskContext& ctx,
                           uint8_t* block) {
  double value = 0.0;
  if (FAILED(CalculateCurrentValue(list, ctx.time, ctx.fps, &value))) return 0;
  const int32_t raw = KelSat::ToInt32(value);
  // The limit is cast to a signed type so that negative values compare correctly. A value of 7.9
  // becomes 7 and is clamped to 5 with a log line, -2 becomes 0 with a log line, and 4.9 becomes 4
  // silently.
  const int32_t count = std::clamp<int32_t>(raw, 0, static_cast<int32_t>(L::kPivotValues));
  if (count != raw)
    DumpMsgA("KEL::%s::ConfigTaskByTime_OneMask, Warning. pivot count %d out of range, clamped to %d", className,
             raw, count);
  Regional::Store<int32_t>(block, L::kLevelPivotCount, count);
  return count;
}

// The count list decides whether anything happens. Without keys in it, the pivot lists are ignored
// even if they are filled; with a count of 0, at most the count itself is written and the pivot
// fields keep their earlier bytes.
void FillPivots(const char* className, const RegionalHandlerDesc& desc, const void* entry,
                const EffectTaskContext& ctx, uint8_t* block) {
  const RgnI32List& countList = ListAt<KeyValueI32>(entry, desc.pivotCountList);
  if (countList.empty()) return;  // nothing of the block is written
  const int32_t count = EvaluatePivotCount(className, countList, ctx, block);
  if (count < 1) return;
  for (const RegionalPivotPair& pair : desc.pivotPairs) {
    const RgnArrayList& first = ListAt<KeyValueArray>(entry, pair.firstList);
    const RgnArrayList& second = ListAt<KeyValueArray>(entry, pair.secondList);
    // The two lists of a pair belong together: if either has no keys, neither field is written,
    // and the loop goes on with the next pair.
    if (first.empty() || second.empty()) continue;
    EvaluatePivotList(first, ctx.time, ctx.fps, count, block + pair.firstField);
    EvaluatePivotList(second, ctx.time, ctx.fps, count, block + pair.secondField);
  }
}

// Each curve list with keys into a new table; on success the record takes it.
void FillCurves(const char* className, const RegionalHandlerDesc& desc, const void* entry,
                const EffectTaskContext& ctx, uint8_t* block) {
  // A curve that is empty, gets no memory or fails to evaluate leaves its record untouched,
  // including the valid byte, and does not stop the curves after it.
  for (const RegionalCurveBinding& c : desc.curves) {
    const RgnArrayList& list = ListAt<KeyValueArray>(entry, c.listOffset);
    if (list.empty()) continue;
    // 65,536 entries of four bytes, 262,144 bytes per curve. The nothrow form keeps the evaluation
    // free of exceptions, and the unique_ptr frees the table if the evaluation below fails.
    std::unique_ptr<int32_t[]> table(new (std::nothrow) int32_t[ToneCurveLayout::kCurveEntries]);
    if (!table) {
      DumpMsgA("KEL::%s::ConfigTaskByTime_OneMask, Error. no memory for a curve table", className);
      continue;
    }
    if (FAILED(CalculateCurrentValue(list, ctx.time, ctx.fps, table.get(),
                                     static_cast<int32_t>(ToneCurveLayout::kCurveEntries))))
      continue;
    uint8_t* record = block + c.recordOffset;
    // Ownership passes to the task here, so the table must come from new[] and be released with
    // delete[]. Release happens only after a successful evaluation, so a record never receives a
    // half-filled table from this loop.
    Regional::Store<int32_t*>(record, ToneCurveLayout::kValues, table.release());
    Regional::Store<uint32_t>(record, ToneCurveLayout::kCount, ToneCurveLayout::kCurveEntries);
    // The highest value equals the last index, 65,535, one less than the count.
    Regional::Store<uint32_t>(record, ToneCurveLayout::kMaxValue, ToneCurveLayout::kCurveEntries - 1);
    Regional::Store<uint8_t>(record, ToneCurveLayout::kValid, 1);
  }
}

}  // namespace

namespace Regional {

// The entry is untyped, so desc and entry must belong to the same handler class: the descriptor's
// offsets are applied to the entry unchecked. Pivots and curves run only for descriptors that list
// them.
void FillBlock(const char* className, const RegionalHandlerDesc& desc, const void* entry,
               const EffectTaskContext& ctx, uint8_t* block) {
  WriteBoundFields(block, desc.presets, desc.fields, entry, ctx);
  if (!desc.pivotPairs.empty()) FillPivots(className, desc, entry, ctx, block);
  if (!desc.curves.empty()) FillCurves(className, desc, entry, ctx, block);
}

void FillBlock(const char* className, const RegionalHandlerDesc& desc, const MaskTintEffect* entry,
               const EffectTaskContext& ctx, uint8_t* block) {
  // Written before the hue is tried, so a missing or failed hue still gives a defined red; this
  // overload then does not touch green and blue.
  Store<uint16_t>(block, L::kTintBlockRed, RegionalDesc::kTintStartRed);
  double hue = 0.0;
  if (!entry->vHue.empty() && SUCCEEDED(CalculateCurrentValue(entry->vHue, ctx.time, ctx.fps, &hue))) {
    uint16_t rgb[3] = {};
    TintColorOfHue(hue, rgb);
    Store<uint16_t>(block, L::kTintBlockRed, rgb[0]);
    Store<uint16_t>(block, L::kTintBlockGreen, rgb[1]);
    Store<uint16_t>(block, L::kTintBlockBlue, rgb[2]);
  }
  // The cast selects the untyped overload. Passing the MaskTintEffect pointer itself would pick
  // this same function again and recurse without end.
  FillBlock(className, desc, static_cast<const void*>(entry), ctx, block);  // the amount
}

// Does not go through the untyped FillBlock, so presets, bound fields, pivots or curves in this
// descriptor would have no effect; only its scaled bindings are used.
void FillBlock(const char* className, const RegionalHandlerDesc& desc, const MaskCREffect* entry,
               const EffectTaskContext& ctx, uint8_t* block) {
  if (!entry->vColorreplacement.empty()) {
    // Colours are not interpolated: the chosen key's colour holds until a later key takes over.
    // When no key is found, the block's colour is left as it was.
    const ColorReplacementKey* key = FindClosestKeyAtOrBefore(entry->vColorreplacement, ctx.time);
    if (key != nullptr && key->value == nullptr) {
      DumpMsgA("KEL::%s::ConfigTaskByTime_OneMask Null Pointer : color of key=%I64d\n", className,
               static_cast<long long>(key->key));
    } else if (key != nullptr) {
      int32_t colour[3] = {};
      ColorKeyComponents(key->value, colour);
      std::memcpy(block + L::kCRBlockColor, colour, sizeof colour);
    }
  }
  // Three outcomes per parameter: an empty list stores 0, a value is stored divided by its divisor
  // (50 with a divisor of 100 would give 0.5), and a failed evaluation leaves the field alone.
  for (const RegionalScaledBinding& b : desc.scaled) {
    const RgnF32List& list = ListAt<KeyValueF32>(entry, b.listOffset);
    double value = 0.0;
    if (list.empty())
      Store<float>(block, b.blockOffset, 0.0f);
    else if (SUCCEEDED(CalculateCurrentValue(list, ctx.time, ctx.fps, &value)))
      Store<float>(block, b.blockOffset, static_cast<float>(value) / b.divisor);
  }
  // These three are the same for every entry and are written even when no colour key was found.
  Store<int32_t>(block, L::kCRBlockMaxComponent, RegionalDesc::kCRMaxComponent);
  Store<int32_t>(block, L::kCRBlockColorGroup, RegionalDesc::kCRColorGroup);
  Store<uint8_t>(block, L::kCRBlockColorGroupByte, RegionalDesc::kCRColorGroupByte);
}

}  // namespace Regional

// ---- colour splash -----------------------------------------------------------------

namespace {

// Reads the id out of the payload's raw bytes, because a splash key carries its own mask id apart
// from the entry's nMaskId.
uint32_t SplashMaskId(const ColorSplashKey& key) {
  return Regional::Load<uint32_t>(&key.value, EffectTaskLayout::kSplashMaskId);
}

}  // namespace

// Walks the map in ascending key order and stops at the first entry that qualifies; later entries
// are not evaluated even if their masks are active too.
HRESULT RgnCSEffectHandler::ConfigTaskByTimeFilterNonActivate(EffectTaskContext* ctx,
                                                              const std::vector<uint32_t>* activeMaskIds) const {
  const EntryMap* map = EffectMap();
  if (map == nullptr) {
    Regional::LogNullPointer(kClassName, "ConfigTaskByTimeFilterNonActivate", "m_meffect");
    return E_POINTER;
  }
  if (!Regional::CheckContext(kClassName, ctx)) return E_POINTER;
  for (const auto& node : *map) {
    const MaskCSEffect* ef = node.second;
    // The order matters: front() may be called only on a list known to hold something, and its key
    // is read just below.
    if (ef == nullptr || ef->vColorsplash.empty() || ef->vColorsplash.front() == nullptr) continue;
    if (!IsMaskActive(activeMaskIds, SplashMaskId(*ef->vColorsplash.front()))) continue;
    uint8_t* block = reinterpret_cast<uint8_t*>(ctx->task) + EffectTaskLayout::kColorSplashMask;
    (void)ConfigTaskByTime_OneMask(ctx, ef, block);
    // Marks the task as configured by this handler. A later call that finds no entry reads this
    // word back to decide between 0 and E_FAIL.
    Regional::Store<uint32_t>(ctx->task, EffectTaskLayout::kFunctionId, kHandlerFunctionId);
    return 0;
  }
  // Nothing taken: a task an earlier call configured still counts.
  return Regional::Load<uint32_t>(ctx->task, EffectTaskLayout::kFunctionId) == kHandlerFunctionId ? 0 : E_FAIL;
}

// Uses the entry check alone, because a null block is accepted here: the copy is skipped and the
// header word is still written.
HRESULT RgnCSEffectHandler::ConfigTaskByTime_OneMask(EffectTaskContext* ctx, const MaskCSEffect* ef,
                                                     uint8_t* block) const {
  const HRESULT hr = m_fnCheckEntry(ef, "ConfigTaskByTime_OneMask");
  if (FAILED(hr)) return hr;
  if (ctx == nullptr) {
    Regional::LogNullPointer(kClassName, "ConfigTaskByTime_OneMask", "ctx");
    return E_POINTER;
  }
  if (!ef->vColorsplash.empty() && block != nullptr) {
    // The whole payload of one key is copied, mask id included, with no blending between keys. The
    // key is chosen by time, so it need not be the first key, whose id slot 5 tested. Before the
    // first key the block stays unchanged.
    const ColorSplashKey* key = FindClosestKeyAtOrBefore(ef->vColorsplash, ctx->time);
    if (key != nullptr) std::memcpy(block, &key->value, sizeof(key->value));
  }
  return m_fnFinishEntry(ctx, ef);
}

// ---- show mask -----------------------------------------------------------------------

HRESULT RgnShowMaskEffectHandler::ConfigTaskByTimeFilterNonActivate(EffectTaskContext* ctx,
                                                                    const std::vector<uint32_t>* activeMaskIds) const {
  if (!m_fnCheckData(ctx)) return E_POINTER;
  const ShowMaskColor* r = Data();
  // For an inactive mask the task is not touched at all. The result 1 is not a failure code, so
  // FAILED() is false for it.
  if (!IsMaskActive(activeMaskIds, r->nMaskId)) return 1;
  EffectTask* task = ctx->task;
  // The record has no keyframes, so the same words are written at any frame time.
  Regional::Store<uint32_t>(task, L::kShowMaskType, r->nMaskType);
  Regional::Store<uint32_t>(task, L::kShowMaskId, r->nMaskId);
  Regional::Store<uint32_t>(task, L::kShowMaskRed, r->cMaskColor.nR);
  Regional::Store<uint32_t>(task, L::kShowMaskGreen, r->cMaskColor.nG);
  Regional::Store<uint32_t>(task, L::kShowMaskBlue, r->cMaskColor.nB);
  Regional::Store<uint32_t>(task, L::kShowMaskWord5, r->nWord18);
  Regional::Store<uint32_t>(task, L::kShowMaskWord6, r->nWord1C);
  Regional::Store<uint32_t>(task, L::kFunctionId, RgnShowMaskEffectHandler::kHandlerFunctionId);
  Regional::Store<uint32_t>(task, L::kHeader, r->nHeader);
  return 0;
}

void RgnShowMaskEffectHandler::Dump() const {
  const ShowMaskColor* r = m_fnDumpRecord();
  if (r == nullptr) return;
  DumpMsgA("###ShowMaskColor###");
  DumpMsgA("###nMaskType###");
  DumpMsgA("nMaskType=%d", r->nMaskType);
  DumpMsgA("###nMaskID###");
  DumpMsgA("nMaskId=%d", r->nMaskId);
  DumpMsgA("###cMaskColor###");
  DumpMsgA("cMaskColor.nR=%d, cMaskColor.nG=%d, cMaskColor.nB=%d,", r->cMaskColor.nR, r->cMaskColor.nG,
           r->cMaskColor.nB);
}

// ---- fill colour ---------------------------------------------------------------------

HRESULT RgnGBSMEffectHandler::ConfigTaskByTimeFilterNonActivate(EffectTaskContext* ctx,
                                                                const std::vector<uint32_t>* activeMaskIds) const {
  // Past this check the record, ctx and ctx->task are all non-null, so the per-mask call below
  // cannot fail and its result can be dropped.
  if (!m_fnCheckData(ctx)) return E_POINTER;
  const MaskGBSMEffect* r = Data();
  EffectTask* task = ctx->task;
  if (IsMaskActive(activeMaskIds, r->nMaskId)) {
    (void)ConfigTaskByTime_OneMask(ctx, r, reinterpret_cast<uint8_t*>(task) + L::kFillColorMask);
    // Set only for an active mask, unlike the words below. On a task that does not yet carry this
    // id, an inactive mask still gets its count, id, type and header written, but the call returns
    // E_FAIL; if an earlier call left the id there, it returns S_OK.
    Regional::Store<uint32_t>(task, L::kFunctionId, RgnGBSMEffectHandler::kHandlerFunctionId);
  }
  // Written whether or not the record's mask is active.
  Regional::Store<uint32_t>(task, L::kFillColorMaskCount, 1);
  Regional::Store<uint32_t>(task, L::kFillColorMaskIds, r->nMaskId);
  Regional::Store<uint32_t>(task, L::kFillColorMaskTypes, r->nMaskType);
  Regional::Store<uint32_t>(task, L::kHeader, r->nHeader);
  return Regional::Load<uint32_t>(task, L::kFunctionId) == RgnGBSMEffectHandler::kHandlerFunctionId ? S_OK : E_FAIL;
}

// The context is unused: the record holds fixed values, and slot 5 writes the header word itself.
HRESULT RgnGBSMEffectHandler::ConfigTaskByTime_OneMask(EffectTaskContext*, const MaskGBSMEffect* record,
                                                       uint8_t* block) const {
  if (record == nullptr || block == nullptr) {
    Regional::LogNullPointer(kClassName, "ConfigTaskByTime_OneMask", record == nullptr ? "ef" : "block");
    return E_POINTER;
  }
  // The colour is three consecutive int32 values, at bytes 0, 4 and 8 of the colour field.
  Regional::Store<int32_t>(block, L::kFillBlockColor + 0, record->cFillColor.nR);
  Regional::Store<int32_t>(block, L::kFillBlockColor + 4, record->cFillColor.nG);
  Regional::Store<int32_t>(block, L::kFillBlockColor + 8, record->cFillColor.nB);
  Regional::Store<int32_t>(block, L::kFillBlockColorDepth, record->eColorDepth);
  Regional::Store<int32_t>(block, L::kFillBlockColorSpace, record->eColorSpace);
  return S_OK;
}

void RgnGBSMEffectHandler::Dump() const {
  // Null while logging is off, so the record is not even read in that case.
  const MaskGBSMEffect* r = m_fnDumpRecord();
  if (r == nullptr) return;
  DumpMsgA("###m_data###");
  Regional::DumpMaskBlock(r->nMaskId, r->nMaskType);
  DumpMsgA("###cFillColor###");
  DumpMsgA("eColorDepth=%d, eColorSpace=%d, RGB = (%d, %d, %d)", r->eColorDepth, r->eColorSpace, r->cFillColor.nR,
           r->cFillColor.nG, r->cFillColor.nB);
}

// ---- factory -------------------------------------------------------------------------

namespace {

// Null data means that a new handler's slot 5 returns E_POINTER until data has been set.
template <class T>
std::unique_ptr<EffectHandlerBase> Make() {
  return std::make_unique<T>(T::kHandlerFunctionId, nullptr);
}

}  // namespace

// The caller owns the returned handler. A handler class missing from this switch cannot be created
// here, as its id falls through to null; two classes sharing an id would not compile, since case
// labels must differ.
std::unique_ptr<EffectHandlerBase> CreateRegionalEffectHandler(uint32_t functionId) {
  switch (functionId) {
    case RgnWBEffectHandler::kHandlerFunctionId: return Make<RgnWBEffectHandler>();
    case RgnToneEffectHandler::kHandlerFunctionId: return Make<RgnToneEffectHandler>();
    case RgnClarityEffectHandler::kHandlerFunctionId: return Make<RgnClarityEffectHandler>();
    case RgnSaturationEffectHandler::kHandlerFunctionId: return Make<RgnSaturationEffectHandler>();
    case RgnShowMaskEffectHandler::kHandlerFunctionId: return Make<RgnShowMaskEffectHandler>();
    case RgnHSLEffectHandler::kHandlerFunctionId: return Make<RgnHSLEffectHandler>();
    case RgnCREffectHandler::kHandlerFunctionId: return Make<RgnCREffectHandler>();
    case RgnCSEffectHandler::kHandlerFunctionId: return Make<RgnCSEffectHandler>();
    case RgnTintEffectHandler::kHandlerFunctionId: return Make<RgnTintEffectHandler>();
    case RgnBlurEffectHandler::kHandlerFunctionId: return Make<RgnBlurEffectHandler>();
    case RgnToneCurveChannelEffectHandler::kHandlerFunctionId: return Make<RgnToneCurveChannelEffectHandler>();
    case RgnToneCurveEffectHandler::kHandlerFunctionId: return Make<RgnToneCurveEffectHandler>();
    case RgnLevelChannelEffectHandler::kHandlerFunctionId: return Make<RgnLevelChannelEffectHandler>();
    case RgnLevelRGBEffectHandler::kHandlerFunctionId: return Make<RgnLevelRGBEffectHandler>();
    case RgnGBSMEffectHandler::kHandlerFunctionId: return Make<RgnGBSMEffectHandler>();
    case RgnHDREffectHandler::kHandlerFunctionId: return Make<RgnHDREffectHandler>();
    default: return nullptr;
  }
}

}  // namespace KEL
