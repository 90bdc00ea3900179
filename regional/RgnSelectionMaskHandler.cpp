#include "regional/RgnSelectionMaskHandler.h"

#include <cstring>
#include <memory>
#include <new>

#include "handlers/KeyframeEval.h"
#include "platform/Saturate.h"
#include "runtime/DumpMsg.h"

namespace KEL {

namespace {

bool SameRect(const int32_t a[4], const int32_t b[4]) { return std::memcmp(a, b, 4 * sizeof(int32_t)) == 0; }

// A stored key frame's pixel outline for rect into *out: the cached one while
// the rectangle is the one it was computed for, else recomputed from the
// normalised outline (the cache's reserved words kept). True when recomputed:
// the caller stores it back. Throws std::bad_alloc.
bool CachedPixelOutline(const KeyframeInfo& key, const int32_t rect[4], std::vector<OutlinePoint>* out) {
  *out = key.vPixelPoints;
  if (SameRect(key.nRect, rect)) return false;
  out->resize(key.vPoints.size());
  for (size_t i = 0; i < key.vPoints.size(); ++i) MaskHandler::ToPixelPoint(key.vPoints[i], rect, &(*out)[i]);
  return true;
}

// The value of an i32 list at t into *value (truncated toward zero); an empty
// list leaves hr and *value as they are.
HRESULT EvaluateValueList(const KeyframeList<int32_t>& list, int64_t t, double fps, int32_t* value, HRESULT hr) {
  if (list.empty()) return hr;
  double v = 0.0;
  hr = CalculateCurrentValue(list, t, fps, &v);
  if (SUCCEEDED(hr)) *value = KelSat::ToInt32(v);
  return hr;
}

HRESULT OutOfMemory() {
  DumpMsgA("RgnSelectionMaskHandler::ConfigMaskInfoByTime(), Error. out of memory");
  return E_OUTOFMEMORY;
}

}  // namespace

RgnSelectionMaskHandler::~RgnSelectionMaskHandler() { (void)RgnSelectionMaskHandler::ClearMaskInfo(); }

HRESULT RgnSelectionMaskHandler::m_fnPickOutline(int64_t t, double fps, const int32_t rect[4],
                                                 std::vector<OutlinePoint>* out, KeyframeInfo** refresh) const {
  const std::vector<KeyframeInfo*>& keys = Mask()->vKeyframeInfo;
  // A time in a key frame's frame snaps to that key frame's time.
  const int64_t limit = KelSat::AddInt64(t, FrameDurationFromFps(fps));
  const int64_t frame = TimeToFrameNumber(t, fps);
  for (const KeyframeInfo* k : keys) {
    if (k == nullptr) continue;
    if (k->Time > limit) break;
    const int64_t keyFrame = TimeToFrameNumber(k->Time, fps);
    if (keyFrame == frame) {
      DumpMsgA("EffectData::GetClosestKeyFramePos() time=%lld, frame_num=%lld, calc_frame_num=%lld, got exist key=%lld",
               static_cast<long long>(t), static_cast<long long>(frame), static_cast<long long>(keyFrame),
               static_cast<long long>(k->Time));
      t = k->Time;
      break;
    }
  }
  try {
    KeyframeInfo* previous = nullptr;
    size_t count = 0;
    for (KeyframeInfo* k : keys) {
      if (k == nullptr) continue;
      ++count;
      if (k->Time == t) {
        if (CachedPixelOutline(*k, rect, out)) *refresh = k;
        return S_OK;
      }
      if (previous != nullptr && previous->Time < t && t < k->Time) {
        // Between two key frames: interpolated, never cached.
        KeyframeInfo between{};
        between.Time = t;
        std::memcpy(between.nRect, rect, sizeof between.nRect);
        const HRESULT hr = CalcKeyFrame(previous, k, &between, 0);
        if (FAILED(hr)) return hr;
        out->swap(between.vPixelPoints);
        return S_OK;
      }
      previous = k;
    }
    if (count > 1 && Mask()->bEndAtLastKey != 0) return S_OK;  // ended at the last key frame
    if (previous != nullptr && previous->Time < t && CachedPixelOutline(*previous, rect, out)) *refresh = previous;
    return S_OK;  // otherwise before the key frames
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT RgnSelectionMaskHandler::ConfigMaskInfoByTime(BaseMaskInfo** info, const EffectTaskContext* ctx,
                                                      const uint32_t frameSize[2], const int32_t rect[4],
                                                      const uint8_t* mergedMask) {
  uint32_t maskId = 0;
  uint8_t invert = 0;
  int32_t values[2] = {0, 0};
  HRESULT hr = S_OK;
  std::vector<OutlinePoint> outline;  // in frame pixels; empty: no key frame applies
  KeyframeInfo* refresh = nullptr;    // the key frame whose cached outline is stale
  {
    CAutoReadLock hold(m_lock);
    const RgnSelectionMask* mask = Mask();
    if (mask == nullptr) {
      DumpMsgA("KEL::RgnSelectionMaskHandler::ConfigMaskInfoByTime Null Pointer : m_mask\n");
      return E_POINTER;
    }
    if (const HRESULT bad = CheckEvaluationArguments("RgnSelectionMaskHandler", info, ctx, frameSize, rect);
        FAILED(bad))
      return bad;
    if ((*info)->InfoType != FUNCTION_EFFECTINFO_COMPMASK) {
      DumpMsgA(
          "RgnSelectionMaskHandler::ConfigMaskInfoByTime(), Error. compress_mask_info.InfoType != "
          "FUNCTION_EFFECTINFO_COMPMASK (%d)",
          (*info)->InfoType);
      return E_FAIL;
    }
    maskId = mask->nMaskId;
    invert = mask->bInvert;
    hr = EvaluateValueList(mask->vValue1, ctx->time, ctx->fps, &values[0], hr);
    hr = EvaluateValueList(mask->vValue2, ctx->time, ctx->fps, &values[1], hr);
    if (!mask->vKeyframeInfo.empty() &&
        m_fnPickOutline(ctx->time, ctx->fps, rect, &outline, &refresh) == E_OUTOFMEMORY)
      return OutOfMemory();
  }
  if (refresh != nullptr) {
    // The key frame's cache for this rectangle. Once cleared, the record never
    // comes back, so a record still held means the key frame still lives.
    try {
      std::vector<OutlinePoint> stored(outline);
      CAutoWriteLock hold(m_lock);
      if (m_mask != nullptr) {
        refresh->vPixelPoints.swap(stored);
        std::memcpy(refresh->nRect, rect, sizeof refresh->nRect);
      }
    } catch (const std::bad_alloc&) {
      return OutOfMemory();
    }
  }

  std::vector<MaskRun> runs;
  if (!outline.empty()) {
    const HRESULT filled = ConvertPoints2Mask(outline.data(), KelSat::IntToInt<int32_t>(outline.size()),
                                              KelSat::IntToInt<int32_t>(frameSize[0]),
                                              KelSat::IntToInt<int32_t>(frameSize[1]), invert, mergedMask, &runs);
    if (filled == E_OUTOFMEMORY) return OutOfMemory();
    if (FAILED(filled)) runs.clear();
  }
  if (runs.empty()) return E_FAIL;
  if (FAILED(hr)) return hr;

  CompressMaskData* data = nullptr;
  try {
    std::unique_ptr<MaskRun[]> copy(new MaskRun[runs.size()]);
    std::memcpy(copy.get(), runs.data(), runs.size() * sizeof(MaskRun));
    data = NewCompressMaskData(1);
    data->pRuns = copy.release();
  } catch (const std::bad_alloc&) {
    return OutOfMemory();
  }
  data->nMaskId = maskId;
  data->nRunCount = KelSat::IntToInt<int32_t>(runs.size());
  data->nValue1 = values[0];
  data->nValue2 = values[1];
  data->bInvert = 0;  // the invert flag went into the runs
  (*info)->count = 1;
  (*info)->data = data;
  return hr;
}

HRESULT RgnSelectionMaskHandler::GetKeyFrameRange(int64_t* start, int64_t* end) {
  CAutoReadLock hold(m_lock);
  const RgnSelectionMask* mask = Mask();
  if (start == nullptr || end == nullptr || mask == nullptr) return E_FAIL;
  for (const KeyframeInfo* k : mask->vKeyframeInfo) {
    if (k == nullptr) continue;
    *start = k->Time;
    *end = -1;
    return S_OK;
  }
  return E_FAIL;
}

HRESULT RgnSelectionMaskHandler::ClearMaskInfo() {
  CAutoWriteLock hold(m_lock);
  RgnSelectionMask* mask = static_cast<RgnSelectionMask*>(m_mask);
  if (mask == nullptr) {
    DumpMsgA("KEL::RgnSelectionMaskHandler::ClearMaskInfo Null Pointer : m_mask\n");
    return E_POINTER;
  }
  mask->ReleaseLists();
  m_fnDestroyMask();
  return S_OK;
}

void RgnSelectionMaskHandler::Dump() {
  if (!g_bDumpMsg.load(std::memory_order_relaxed)) return;
  CAutoReadLock hold(m_lock);
  const RgnSelectionMask* mask = Mask();
  if (mask == nullptr) return;
  DumpMsgA("##### RgnSelectionMaskHandler #####");
  DumpIdBlock(*mask);
  DumpMsgA("###vKeyframeInfo###");
  for (const KeyframeInfo* k : mask->vKeyframeInfo) {
    if (k == nullptr) continue;
    DumpMsgA("==Time=%I64d==", k->Time);
    for (const OutlinePoint& p : k->vPoints)
      DumpMsgA("P=(%f,%f)", static_cast<double>(p.x.f), static_cast<double>(p.y.f));
  }
}

}  // namespace KEL
