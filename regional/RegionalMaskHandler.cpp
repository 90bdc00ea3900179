/*
 * Evaluates gradient and ellipse masks at a frame time: it finds the keys around that time, blends
 * them and scales the result to the video's rectangle in the frame. The result is a heap record
 * attached to the caller's mask-info record, and ReleaseMaskInfo of the same class deletes it
 * later. Each handler owns its host record through m_mask, which becomes null once cleared, so the
 * methods that read it test it first. The destructors run the same clearing step, which makes an
 * earlier explicit clear optional. Helpers at the end order handlers by group and turn a frame
 * rate into a duration.
 */
#include "regional/RegionalMaskHandler.h"

#include <cmath>
#include <memory>
#include <new>

#include "handlers/KeyframeEval.h"
#include "platform/Saturate.h"
#include "regional/MaskHandler.h"
#include "runtime/DumpMsg.h"

namespace KEL {

using MaskRecords::ReleaseKeys;

// ---- base ---------------------------------------------------------------------------

RegionalMaskHandler::RegionalMaskHandler(RgnMaskHead* mask) noexcept : m_mask(mask) {
  if (mask != nullptr) {
    m_nMaskId = mask->nMaskId;
    m_nGroup = mask->nGroup;
    m_nFuncId = mask->nFuncId;
  }
}

// m_mask is cleared before the record is destroyed, so the handler never holds a pointer to a dead
// record and a second call does nothing.
void RegionalMaskHandler::m_fnDestroyMask() noexcept {
  RgnMaskHead* mask = m_mask;
  m_mask = nullptr;
  if (mask != nullptr) mask->DeletingDestructor(1);
}

namespace {

// One second in 100-ns units, the dividend for frame durations.
constexpr double kTimeUnits = 10000000.0;


// (t - x1) / (x2 - x1) on exact 64-bit differences.
double KeyFraction(int64_t t, int64_t x1, int64_t x2) {
  // Gives 0 at x1 and 1 at x2. Keys at 1000 and 3000 with t = 1500 give 500 / 2000 = 0.25. The two
  // keys must differ in time, or the divisor is 0.
  return KelKeyframe::TimeDifference(t, x1) / KelKeyframe::TimeDifference(x2, x1);
}

}  // namespace

HRESULT CheckEvaluationArguments(const char* className, BaseMaskInfo** info, const EffectTaskContext* ctx,
                                 const uint32_t frameSize[2], const int32_t rect[4]) {
  // The chain stops at the first null, so *info is read only once info is known to be non-null.
  // When several arguments are null, only the first in this order is logged.
  const char* member = info == nullptr || *info == nullptr ? "info"
                       : ctx == nullptr                    ? "ctx"
                       : frameSize == nullptr              ? "size"
                       : rect == nullptr                   ? "rect"
                                                           : nullptr;
  if (member == nullptr) return S_OK;
  DumpMsgA("KEL::%s::ConfigMaskInfoByTime Null Pointer : %s\n", className, member);
  return E_POINTER;
}

HRESULT CheckEvaluationArguments(const char* className, BaseMaskInfo** info, const EffectTaskContext* ctx,
                                 const int32_t rect[4]) {
  // A non-null array lets the frame-size test pass for handlers that ignore the size, so their
  // callers may pass a null frameSize.
  static constexpr uint32_t kSizeNotRead[2] = {};
  return CheckEvaluationArguments(className, info, ctx, kSizeNotRead, rect);
}

namespace {

// Takes the first non-null entry in list order, not the smallest key, so the start time is right
// only for a list sorted by time.
template <class K>
const K* FirstKey(const std::vector<K*>& keys) {
  for (const K* k : keys)
    if (k != nullptr) return k;
  return nullptr;
}

template <class K>
HRESULT FirstKeyRange(const std::vector<K*>* keys, int64_t* start, int64_t* end) {
  // A null list is how the handlers report that they hold no record. On failure neither output is
  // written.
  if (start == nullptr || end == nullptr || keys == nullptr) return E_FAIL;
  const K* first = FirstKey(*keys);
  if (first == nullptr) return E_FAIL;
  *start = first->key;
  *end = -1;
  return S_OK;
}

}  // namespace

void DumpIdBlock(const RgnMaskHead& mask) {
  DumpMsgA("###nMaskId###");
  DumpMsgA("nMaskId=%d", mask.nMaskId);
  DumpMsgA("###nFuncId###");
  DumpMsgA("nFuncId=%d", mask.nFuncId);
}

// ---- gradient ---------------------------------------------------------------------------

RgnGradientMaskHandler::~RgnGradientMaskHandler() { (void)RgnGradientMaskHandler::ClearMaskInfo(); }

HRESULT RgnGradientMaskHandler::ConfigMaskInfoByTime(BaseMaskInfo** info, const EffectTaskContext* ctx,
                                                     const uint32_t* /*frameSize*/, const int32_t rect[4],
                                                     const uint8_t* /*mergedMask*/) {
  const RgnGradientMask* mask = Mask();
  if (mask == nullptr) {
    DumpMsgA("KEL::RgnGradientMaskHandler::ConfigMaskInfoByTime Null Pointer : m_mask\n");
    return E_POINTER;
  }
  if (const HRESULT hr = CheckEvaluationArguments("RgnGradientMaskHandler", info, ctx, rect); FAILED(hr)) return hr;
  // ReleaseMaskInfo picks the type to delete by InfoType, so data attached to a record of another
  // kind would later be freed as the wrong type.
  if ((*info)->InfoType != FUNCTION_EFFECTINFO_GMASK) {
    DumpMsgA(
        "RgnGradientMaskHandler::ConfigMaskInfoByTime(), Error. gradient_mask_info.InfoType != "
        "FUNCTION_EFFECTINFO_GMASK (%d)",
        (*info)->InfoType);
    return E_FAIL;
  }
  GMPoint* pre = nullptr;
  GMPoint* next = nullptr;
  // An empty list logs its emptiness here.
  if (FAILED(FindPreviousAndNextKeyValue(mask->vGMPoints, ctx->time, ctx->fps, &pre, &next))) return E_FAIL;
  if (pre == nullptr && next == nullptr) {
    DumpMsgA("RgnGradientMaskHandler::ConfigMaskInfoByTime(0, Error. vector.size()==0");
    return E_FAIL;
  }
  if (pre == nullptr) return E_FAIL;  // before the first key
  // Without a next key, bEndAtLastKey ends the mask, but only when the list has more than one
  // entry. A single key keeps its values for all later times.
  if (next == nullptr && mask->bEndAtLastKey != 0 && mask->vGMPoints.size() > 1) return E_FAIL;

  // The values of the previous key stand when there is no next key or both pointers name the same
  // key. Skipping the blend in the second case also avoids dividing by a zero time difference.
  float fX = pre->fX, fY = pre->fY, fDistance = pre->fDistance, fAngle = pre->fAngle;
  if (next != nullptr && next != pre) {
    // With keys at 0 and 10,000,000 and time 2,500,000, f is 0.25, so an fX going from 0.2 to 0.6
    // becomes 0.3.
    const float f = static_cast<float>(KeyFraction(ctx->time, pre->key, next->key));
    fX = pre->fX + (next->fX - pre->fX) * f;
    fY = pre->fY + (next->fY - pre->fY) * f;
    fDistance = pre->fDistance + (next->fDistance - pre->fDistance) * f;
    fAngle = pre->fAngle + (next->fAngle - pre->fAngle) * f;
  }

  // The nothrow form turns a failed allocation into E_OUTOFMEMORY instead of an exception. No step
  // after it can return early, so the raw pointer cannot leak.
  GradientMaskData* data = new (std::nothrow) GradientMaskData;
  if (data == nullptr) {
    DumpMsgA("RgnGradientMaskHandler::ConfigMaskInfoByTime(), Error. out of memory");
    return E_OUTOFMEMORY;
  }
  const MaskRectF r(rect);
  data->nMaskId = static_cast<int32_t>(mask->nMaskId);
  // Key positions are fractions of the rectangle, offset by its origin. With rect {100, 50, 800,
  // 600}, fX 0.5 gives 100 + 400 = 500 and fY 0.25 gives 50 + 150 = 200.
  data->nX = RoundMaskPosition(r.x + fX * r.w);
  data->nY = RoundMaskPosition(r.y + r.h * fY);
  // The distance scales with the width alone: 0.25 of a width of 800 gives 200. The angle is
  // passed on unscaled.
  data->fDistance = fDistance * r.w;
  data->fAngle = fAngle;
  (*info)->count = 1;
  (*info)->data = data;
  return S_OK;
}

HRESULT RgnGradientMaskHandler::GetKeyFrameRange(int64_t* start, int64_t* end) {
  const RgnGradientMask* mask = Mask();
  return FirstKeyRange(mask != nullptr ? &mask->vGMPoints : nullptr, start, end);
}

// The keys must be released while the record that holds their list still exists, so destroying it
// comes last. A later call, including the one from the destructor, finds no record, logs that and
// returns E_POINTER.
HRESULT RgnGradientMaskHandler::ClearMaskInfo() {
  RgnGradientMask* mask = static_cast<RgnGradientMask*>(m_mask);
  if (mask == nullptr) {
    DumpMsgA("KEL::RgnGradientMaskHandler::ClearMaskInfo Null Pointer : m_mask\n");
    return E_POINTER;
  }
  ReleaseKeys(mask->vGMPoints);
  m_fnDestroyMask();
  return S_OK;
}

void RgnGradientMaskHandler::Dump() {
  // The flag only decides whether to print and guards no other data, so a relaxed load is enough.
  // Testing it here skips the walk over the keys when logging is off.
  if (!g_bDumpMsg.load(std::memory_order_relaxed)) return;
  const RgnGradientMask* mask = Mask();
  if (mask == nullptr) return;
  DumpIdBlock(*mask);
  DumpMsgA("###vGMPoints###");
  for (const GMPoint* p : mask->vGMPoints) {
    if (p == nullptr) continue;
    DumpMsgA("## key(Pos)=%I64d ##", p->key);
    DumpMsgA("GMPoint.llPos = %I64d", p->llPos);
    DumpMsgA("GMPoint.fX = %f", static_cast<double>(p->fX));
    DumpMsgA("GMPoint.fY = %f", static_cast<double>(p->fY));
    DumpMsgA("GMPont.fDistance = %f", static_cast<double>(p->fDistance));
    DumpMsgA("GMPoint.fAngle=%f", static_cast<double>(p->fAngle));
  }
}

// Static, so data can be released after its handler is gone. The pointer is nulled after the
// delete, which makes a repeated release harmless.
HRESULT RgnGradientMaskHandler::ReleaseMaskInfo(BaseMaskInfo** info) {
  if (info == nullptr || *info == nullptr) {
    DumpMsgA("RgnGradientMaskHandler::ReleaseMaskInfo, Error. mask_info is NULL");
    return E_FAIL;
  }
  if ((*info)->InfoType != FUNCTION_EFFECTINFO_GMASK) {
    DumpMsgA("RgnGradientMaskHandler::ReleaseMaskInfo, Error. Type is wrong(%d)", (*info)->InfoType);
    return E_FAIL;
  }
  delete static_cast<GradientMaskData*>((*info)->data);
  (*info)->data = nullptr;
  return S_OK;
}

// ---- ellipse ----------------------------------------------------------------------------

RgnEllipseMaskHandler::~RgnEllipseMaskHandler() { (void)RgnEllipseMaskHandler::ClearMaskInfo(); }

HRESULT RgnEllipseMaskHandler::ConfigMaskInfoByTime(BaseMaskInfo** info, const EffectTaskContext* ctx,
                                                    const uint32_t* /*frameSize*/, const int32_t rect[4],
                                                    const uint8_t* /*mergedMask*/) {
  const RgnEllipseMask* mask = Mask();
  if (mask == nullptr) {
    DumpMsgA("KEL::RgnEllipseMaskHandler::ConfigMaskInfoByTime Null Pointer : m_mask\n");
    return E_POINTER;
  }
  if (const HRESULT hr = CheckEvaluationArguments("RgnEllipseMaskHandler", info, ctx, rect); FAILED(hr)) return hr;
  if ((*info)->InfoType != FUNCTION_EFFECTINFO_EMASK) {
    DumpMsgA(
        "RgnEllipseMaskHandler::ConfigMaskInfoByTime(), Error. ellpise_mask_info.InfoType != "
        "FUNCTION_EFFECTINFO_GMASK (%d)",
        (*info)->InfoType);
    return E_FAIL;
  }
  // Allocated before the keys are looked up, unlike the gradient's record, so the smart pointer
  // frees it on each early return below.
  std::unique_ptr<EllipseMaskData> data(new (std::nothrow) EllipseMaskData);
  if (!data) {
    DumpMsgA("RgnEllipseMaskHandler::ConfigMaskInfoByTime(), Error. out of memory");
    return E_OUTOFMEMORY;
  }
  // Stays at 50 when vValue is empty or its evaluation fails; neither case fails the call. An
  // evaluated value passes through a 32-bit integer, so dValue is a whole number.
  data->dValue = 50.0;
  if (!mask->vValue.empty()) {
    double value = 0.0;
    if (SUCCEEDED(CalculateCurrentValue(mask->vValue, ctx->time, ctx->fps, &value)))
      data->dValue = static_cast<double>(KelSat::ToInt32(value));
  }

  EMPoint* pre = nullptr;
  EMPoint* next = nullptr;
  if (FAILED(FindPreviousAndNextKeyValue(mask->vEMPoints, ctx->time, ctx->fps, &pre, &next))) return E_FAIL;
  if (pre == nullptr && next == nullptr) {
    DumpMsgA("RgnEllipseMaskHandler::ConfigMaskInfoByTime(0, Error. vector.size()==0");
    return E_FAIL;
  }
  if (pre == nullptr) return E_FAIL;
  // Same end rule as the gradient, judged by the point keys alone; the vValue keys do not extend
  // the mask.
  if (next == nullptr && mask->bEndAtLastKey != 0 && mask->vEMPoints.size() > 1) return E_FAIL;

  float fX = pre->fX, fY = pre->fY, fWidthRatio = pre->fWidthRatio, fHeightRatio = pre->fHeightRatio;
  double dAngle = pre->dAngle;
  if (next != nullptr && next != pre) {
    const double f = KeyFraction(ctx->time, pre->key, next->key);
    // The double fraction serves dAngle, which is a double, and the float copy serves the float
    // fields. Angles blend as plain numbers: 10 to 50 at 0.25 gives 20.
    const float ff = static_cast<float>(f);
    dAngle = pre->dAngle + (next->dAngle - pre->dAngle) * f;
    fX = pre->fX + (next->fX - pre->fX) * ff;
    fY = pre->fY + (next->fY - pre->fY) * ff;
    fWidthRatio = pre->fWidthRatio + (next->fWidthRatio - pre->fWidthRatio) * ff;
    fHeightRatio = pre->fHeightRatio + (next->fHeightRatio - pre->fHeightRatio) * ff;
  }

  const MaskRectF r(rect);
  data->nX = RoundMaskPosition(r.x + r.w * fX);
  data->nY = RoundMaskPosition(r.y + r.h * fY);
  DumpMsgA("EngSpace(X,Y) : (%d,%d)", data->nX, data->nY);
  // Each ratio scales its own side: a rectangle of 800 by 600 with both ratios at 0.5 gives 400 by
  // 300. Sizes take no origin offset, unlike the position.
  data->nWidth = KelSat::FloatToInt<int32_t>(r.w * fWidthRatio);
  data->nHeight = KelSat::FloatToInt<int32_t>(r.h * fHeightRatio);
  data->dAngle = dAngle;
  data->bFlag = mask->bFlag;
  data->nMaskId = static_cast<int32_t>(mask->nMaskId);
  (*info)->count = 1;
  (*info)->data = data.release();
  return S_OK;
}

// The start comes from the point keys; vValue plays no part in the range.
HRESULT RgnEllipseMaskHandler::GetKeyFrameRange(int64_t* start, int64_t* end) {
  const RgnEllipseMask* mask = Mask();
  return FirstKeyRange(mask != nullptr ? &mask->vEMPoints : nullptr, start, end);
}

HRESULT RgnEllipseMaskHandler::ClearMaskInfo() {
  RgnEllipseMask* mask = static_cast<RgnEllipseMask*>(m_mask);
  if (mask == nullptr) {
    DumpMsgA("KEL::RgnEllipseMaskHandler::ClearMaskInfo Null Pointer : m_mask\n");
    return E_POINTER;
  }
  ReleaseKeys(mask->vEMPoints);
  m_fnDestroyMask();  // the record's destructor frees the vValue keys
  return S_OK;
}

// Prints position and angle for each point; the size ratios and the vValue keys are not in the
// output.
void RgnEllipseMaskHandler::Dump() {
  if (!g_bDumpMsg.load(std::memory_order_relaxed)) return;
  const RgnEllipseMask* mask = Mask();
  if (mask == nullptr) return;
  DumpIdBlock(*mask);
  DumpMsgA("###vEMPoints###");
  for (const EMPoint* p : mask->vEMPoints) {
    if (p == nullptr) continue;
    DumpMsgA("## key(Pos)=%I64d ##", p->key);
    DumpMsgA("EMPoint.llPos = %I64d", p->llPos);
    DumpMsgA("EMPoint.fX = %f", static_cast<double>(p->fX));
    DumpMsgA("EMPoint.fY = %f", static_cast<double>(p->fY));
    DumpMsgA("EMPoint.dAngle=%f", p->dAngle);
  }
}

HRESULT RgnEllipseMaskHandler::ReleaseMaskInfo(BaseMaskInfo** info) {
  if (info == nullptr || *info == nullptr) {
    DumpMsgA("RgnEllipseMaskHandler::ReleaseMaskInfo, Error. mask_info is NULL");
    return E_FAIL;
  }
  // The kind test protects the cast below, since the record's data pointer carries no type of its
  // own.
  if ((*info)->InfoType != FUNCTION_EFFECTINFO_EMASK) {
    DumpMsgA("RgnEllipseMaskHandler::ReleaseMaskInfo, Error. Type is wrong(%d)", (*info)->InfoType);
    return E_FAIL;
  }
  delete static_cast<EllipseMaskData*>((*info)->data);
  (*info)->data = nullptr;
  return S_OK;
}

// ---- kind 54 ------------------------------------------------------------------------------

CompressMaskData* NewCompressMaskData(size_t count) { return new CompressMaskData[count](); }

// ---- order and time ---------------------------------------------------------------------

bool CompareMaskHandlerGroup(const RegionalMaskHandler* const& a, const RegionalMaskHandler* const& b) {
  // Two nulls compare false both ways, as do equal groups, which keeps the strict weak ordering
  // that standard sorting needs. The early return also keeps null handlers from being
  // dereferenced.
  if (a == nullptr || b == nullptr) return a == nullptr && b != nullptr;
  return a->m_nGroup < b->m_nGroup;
}

int64_t FrameDurationFromFps(double fps) {
  // The same duration that 29.97 frames per second gives: 10,000,000 / 29.97 truncates to 333,667.
  constexpr int64_t kDefaultDuration = 333667;
  if (fps == 0.0) return kDefaultDuration;
  // A rate of 30 gives 333,333. The test below is written as a negated comparison because NaN
  // fails every ordered comparison and so also ends up with the default.
  const double duration = std::trunc(kTimeUnits / fps);
  // A rate that gives no positive, finite duration (negative, NaN, infinite
  // or above 10,000,000 frames per second) keeps the default.
  if (!(duration >= 1.0) || !std::isfinite(duration)) return kDefaultDuration;
  // A tiny rate such as 1e-300 gives a finite duration far beyond 64 bits, so the conversion has
  // to saturate; a plain cast would be undefined.
  return KelSat::FloatToInt<int64_t>(duration);
}

}  // namespace KEL
