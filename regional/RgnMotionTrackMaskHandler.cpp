/*
 * Turns a stored or tracked run-length mask into frame-pixel runs for one frame time. An
 * evaluation first takes the exclusive lock to build the key-frame entries and load a matching
 * selection, then the shared lock to pick a source, re-render it for tall frames, convert it and
 * attach the record. A key frame in the same frame wins over tracked results, and the queue is
 * asked before the database. Source masks keep their coordinates as fractions of a rectangle until
 * ConvertMaskRuns, so re-rendering can change their resolution without changing the conversion.
 * Clearing takes the exclusive lock and therefore waits for evaluations that hold either lock.
 */
#include "regional/RgnMotionTrackMaskHandler.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "handlers/KeyframeEval.h"
#include "platform/Saturate.h"
#include "regional/SimpleCompressMask.h"
#include "regional/TrackResultHandler.h"
#include "runtime/DumpMsg.h"
#include "runtime/IppBinding.h"

namespace KEL {

namespace {

// Frames up to this many lines are drawn at their stored resolution.
constexpr uint32_t kSelectionLines = 1080;
// What a 16-bit run can address, in columns and rows.
constexpr int64_t kMaxRunSide = std::numeric_limits<int16_t>::max();

// Frees the runs of the first record alone, so it fits arrays made with NewCompressMaskData(1),
// the way m_fnEvaluate uses it. Longer arrays need the loop in ReleaseMaskInfo.
struct CompressDataDelete {
  void operator()(CompressMaskData* d) const noexcept {
    if (d != nullptr) delete[] d->pRuns;
    delete[] d;
  }
};
using CompressDataPtr = std::unique_ptr<CompressMaskData, CompressDataDelete>;

// A copy of the runs of a mask; null when memory runs out.
std::unique_ptr<SimpleCompressMask> CopyMask(const SimpleCompressMask& mask) noexcept {
  std::unique_ptr<SimpleCompressMask> copy(new (std::nothrow) SimpleCompressMask);
  // A source without runs yields a copy without runs, not a failure; null is kept for exhausted
  // memory, on which the caller falls back to the source as stored.
  if (!copy || mask.pRuns == nullptr) return copy;
  const size_t floats = static_cast<size_t>(mask.nCount) * kSimpleCompressMaskRunFloats;
  copy->pRuns = new (std::nothrow) float[floats];
  if (copy->pRuns == nullptr) return nullptr;
  if (floats > 0) std::memcpy(copy->pRuns, mask.pRuns, floats * sizeof(float));
  // The count is set last, once the array behind it exists and is filled, so the copy never claims
  // runs it does not hold.
  copy->nCount = mask.nCount;
  return copy;
}

}  // namespace

// ---- conversion and re-rendering -----------------------------------------------------------

int32_t ConvertMaskRuns(const SimpleCompressMask& mask, const uint32_t frameSize[2], const int32_t rect[4],
                        MaskRun* out) {
  if (mask.pRuns == nullptr || frameSize == nullptr || rect == nullptr) return 0;
  // Capping the frame at 32,767 makes the last usable column and row 32,766, so clipped positions
  // and lengths fit the 16-bit fields of MaskRun. Anything beyond the cap is cut like anything
  // beyond the frame.
  const int64_t width = std::min<int64_t>(frameSize[0], kMaxRunSide);
  const int64_t height = std::min<int64_t>(frameSize[1], kMaxRunSide);
  // Summed in 64 bits because the rectangle's origin plus its height may exceed 32. A rectangle at
  // y 100 with height 50 has last row 149.
  const int64_t lastRow = int64_t{rect[1]} + int64_t{rect[3]} - 1;
  int32_t kept = 0;
  for (uint32_t i = 0; i < mask.nCount && kept < std::numeric_limits<int32_t>::max(); ++i) {
    const SimpleCompressRunPixels p =
        SimpleCompressRunToPixels(mask.pRuns + static_cast<size_t>(i) * kSimpleCompressMaskRunFloats, rect);
    // A fraction of 1.0 scales to one row past the rectangle: with y 100 and height 50 it gives
    // 150, pulled back here to 149. Rows above the rectangle are not raised; those outside the
    // frame are dropped next.
    const int64_t y = std::min(p.y, lastRow);
    if (y < 0 || y >= height) continue;
    int64_t x = p.x;
    int64_t length = p.length;
    // Clipping works on local copies and may change both. In a frame 1920 wide, x -5 with length
    // 20 becomes x 0 with length 15, and x 1910 with length 20 keeps length 10.
    if (!ClipSimpleCompressRun(&x, &length, width)) continue;
    // A null out makes this a counting pass. Both passes take the same path through the loop, so
    // the count from the first is the exact array size for the second, given equal arguments.
    if (out != nullptr)
      out[kept] = {KelSat::IntToInt<int16_t>(x), KelSat::IntToInt<int16_t>(y), KelSat::IntToInt<int16_t>(length)};
    ++kept;
  }
  return kept;
}

HRESULT ResizeSelectionLine(SimpleCompressMask* mask, const uint32_t size[2]) {
  if (mask == nullptr) {
    DumpMsgA("ResizeSelectionLine Null Pointer : scmUS\n");
    return E_POINTER;
  }
  if (size == nullptr) {
    DumpMsgA("ResizeSelectionLine Null Pointer : size\n");
    return E_POINTER;
  }
  const int64_t w = size[0];
  const int64_t h = size[1];
  if (h <= kSelectionLines) return S_FALSE;
  if (w > kMaxRunSide || h > kMaxRunSide) {
    DumpMsgA("ResizeSelectionLine, Error. frame size %lldx%lld is beyond 16-bit runs", w, h);
    return E_FAIL;
  }
  // Keeps the frame's aspect ratio, rounded half up: 3840x2160 gives 1920, and 2160x3840 gives
  // 607.5, hence 608.
  const int64_t lineWidth =
      KelSat::ToInt64(std::trunc(static_cast<double>(w) / static_cast<double>(h) * 1080.0 + 0.5));
  // Very narrow frames round down to nothing: 1x4320 gives 0.25 + 0.5, truncated to 0, and no
  // raster can be drawn.
  if (lineWidth <= 0 || lineWidth > w) {  // never wider than the frame
    DumpMsgA("ResizeSelectionLine, Error. frame size %lldx%lld has no width at 1080 lines", w, h);
    return E_FAIL;
  }
  const size_t lineBytes = static_cast<size_t>(lineWidth) * kSelectionLines;
  // Both sides are at most 32,767 here, so the product stays below 2^30 and fits size_t even where
  // that has 32 bits.
  const size_t frameBytes = static_cast<size_t>(w) * static_cast<size_t>(h);
  // The trailing parentheses zero this raster, so pixels that no run covers start as unset. The
  // frame raster below goes without, as it is read only after the resize has reported success.
  std::unique_ptr<uint8_t[]> lines(new (std::nothrow) uint8_t[lineBytes]());
  std::unique_ptr<uint8_t[]> frame(new (std::nothrow) uint8_t[frameBytes]);
  if (!lines || !frame) {
    DumpMsgA("ResizeSelectionLine, Error. out of memory (%lldx%lld)", w, h);
    return E_OUTOFMEMORY;
  }
  const int32_t lw = static_cast<int32_t>(lineWidth);
  const int32_t fw = static_cast<int32_t>(w);
  const int32_t fh = static_cast<int32_t>(h);
  // The rectangle spans the whole raster, and so does frameRect at encoding. The new runs are thus
  // fractions of the full picture like the old ones, and callers can go on converting them with
  // the same video rectangle.
  const int32_t lineRect[4] = {0, 0, lw, static_cast<int32_t>(kSelectionLines)};
  (void)DecodeSimpleCompressMask(lines.get(), lw, static_cast<int32_t>(kSelectionLines), mask->pRuns, mask->nCount,
                                 lineRect);
  const IppStatus st = ResizeBuffer_8u(ippLinear, 1, lines.get(), IppiSize{lw, static_cast<int>(kSelectionLines)}, lw,
                                       frame.get(), IppiSize{fw, fh}, IppiPoint{0, 0}, fw);
  if (st != 0) {
    DumpMsgA("ResizeSelectionLine, Error. ResizeBuffer_8u()=%d", st);
    return E_FAIL;
  }
  // Encoded aside first, so that a failure leaves the mask as it was.
  float* runs = nullptr;
  uint32_t count = 0;
  const int32_t frameRect[4] = {0, 0, fw, fh};
  if (EncodeSimpleCompressMask(static_cast<uint32_t>(fw), fh, &runs, &count, frame.get(), frameRect) == 0) {
    DumpMsgA("ResizeSelectionLine, Error. out of memory (%lldx%lld)", w, h);
    return E_OUTOFMEMORY;
  }
  (void)mask->Clear();
  // The mask takes over the new array. Nothing after Clear can fail, so the old runs are given up
  // only when their replacement is complete.
  mask->pRuns = runs;
  mask->nCount = count;
  return S_OK;
}

// ---- handler --------------------------------------------------------------------------------

RgnMotionTrackMaskHandler::~RgnMotionTrackMaskHandler() { (void)RgnMotionTrackMaskHandler::ClearMaskInfo(); }

HRESULT RgnMotionTrackMaskHandler::GetTrackingIDByTime(int64_t time, uint32_t* trackingId) {
  const RgnMotionTrackMask* mask = Mask();
  if (trackingId == nullptr || mask == nullptr) return E_FAIL;
  for (const TrackingIDInfo& span : mask->vTrackingIDInfo) {
    // Open at the start and closed at the end, so adjoining spans do not compete: with (0, 100]
    // and (100, 200], time 100 belongs to the first and time 0 to neither.
    if (span.llStart < time && time <= span.llEnd) {
      *trackingId = static_cast<uint32_t>(span.nTrackingId);
      return S_OK;
    }
  }
  return E_FAIL;
}

// Needs a non-null record and the lock held by the caller, since it reads both lists. It pairs
// vMasks with vMaskSelectionId by index, which is why null entries are skipped but keep their
// places.
TrackedMaskKey* RgnMotionTrackMaskHandler::m_fnMatchKeyFrame(int64_t t, double fps, int32_t* selectionId) {
  const RgnMotionTrackMask& mask = *Mask();
  const int64_t limit = KelSat::AddInt64(t, FrameDurationFromFps(fps));
  const int64_t frame = TimeToFrameNumber(t, fps);
  for (size_t i = 0; i < mask.vMasks.size(); ++i) {
    TrackedMaskKey* entry = mask.vMasks[i];
    if (entry == nullptr) continue;
    // Ending the search here relies on key frames in ascending time. The limit lies one frame
    // duration past t, so a key frame slightly later than t but in the same frame is still
    // reached; the frame numbers then decide.
    if (entry->llTime > limit) break;
    const int64_t keyFrame = TimeToFrameNumber(entry->llTime, fps);
    if (keyFrame != frame) continue;
    // A key frame without its selection entry cannot be loaded: not matched.
    const MaskSelectionId* selection = i < mask.vMaskSelectionId.size() ? mask.vMaskSelectionId[i] : nullptr;
    if (selection == nullptr) continue;
    DumpMsgA("EffectData::GetClosestKeyFrame() time=%lld, frame_num=%lld, calc_frame_num=%lld, got exist key=%lld", t,
             frame, keyFrame, entry->llTime);
    *selectionId = selection->SelectionID;
    return entry;
  }
  return nullptr;
}

HRESULT RgnMotionTrackMaskHandler::ConfigMaskInfoByTime(BaseMaskInfo** info, const EffectTaskContext* ctx,
                                                        const uint32_t frameSize[2], const int32_t rect[4],
                                                        const uint8_t* /*mergedMask*/) {
  if (const HRESULT hr = CheckEvaluationArguments("RgnMotionTrackMaskHandler", info, ctx, frameSize, rect);
      FAILED(hr))
    return hr;
  // Checked before anything is built, because the data attached later is a CompressMaskData array
  // and ReleaseMaskInfo accepts just this kind.
  if ((*info)->InfoType != FUNCTION_EFFECTINFO_COMPMASK) {
    DumpMsgA(
        "RgnMotionTrackMaskHandler::ConfigMaskInfoByTime(), Error. compress_mask_info.InfoType != "
        "FUNCTION_EFFECTINFO_COMPMASK (%d)",
        (*info)->InfoType);
    return E_FAIL;
  }
  // Allocations inside may throw at several points. Smart pointers own the partial results and
  // info is written last, so an exception leaves the caller's record untouched.
  try {
    return m_fnEvaluate(*info, *ctx, frameSize, rect);
  } catch (const std::bad_alloc&) {
    DumpMsgA("RgnMotionTrackMaskHandler::ConfigMaskInfoByTime(), Error. out of memory");
    return E_OUTOFMEMORY;
  }
}

HRESULT RgnMotionTrackMaskHandler::m_fnEvaluate(BaseMaskInfo* info, const EffectTaskContext& ctx,
                                                const uint32_t frameSize[2], const int32_t rect[4]) {
  const int64_t t = ctx.time;
  TrackedMaskKey* keyFrame = nullptr;
  {
    // Exclusive, because this block may fill vMasks and store a loaded mask in an entry that other
    // threads read. The scope ends before the queue and database lookups, which then run under the
    // shared lock.
    CAutoWriteLock hold(m_rwLock);
    RgnMotionTrackMask* mask = MutableMask();
    if (mask == nullptr) return E_FAIL;
    if (mask->vMasks.empty() && !mask->vMaskSelectionId.empty()) {
      // One entry per selection entry, index for index (null for a null one).
      std::vector<std::unique_ptr<TrackedMaskKey>> built;
      // Reserved up front so that emplace_back never has to grow the vector while it holds a bare
      // new pointer, which a failed growth would leak.
      built.reserve(mask->vMaskSelectionId.size());
      for (const MaskSelectionId* s : mask->vMaskSelectionId)
        built.emplace_back(s != nullptr ? new TrackedMaskKey{s->Time, nullptr, kTrackedMaskKeyState, 0} : nullptr);
      // Room is secured before the release loop: push_back then cannot throw, and no entry is lost
      // between the two owners. A failure up to here leaves vMasks empty, so the next call builds
      // it afresh.
      mask->vMasks.reserve(built.size());
      for (auto& e : built) mask->vMasks.push_back(e.release());
    }
    int32_t selectionId = 0;
    TrackedMaskKey* match = m_fnMatchKeyFrame(t, ctx.fps, &selectionId);
    // Without a track store a matching key frame is ignored too; the call then finds no source and
    // ends in E_FAIL.
    if (match != nullptr && m_TrackResultHandler != nullptr) {
      // A loaded selection stays cached in its entry; one that fails is asked for again next time.
      if (match->pMask == nullptr)
        (void)m_TrackResultHandler->GetTavikMask(mask->nVideoId, static_cast<uint32_t>(selectionId), &match->pMask);
      // Set even when loading failed. The key frame still takes precedence, so tracked results are
      // not tried and the call returns S_OK with nothing attached.
      keyFrame = match;
    }
  }

  CAutoReadLock hold(m_rwLock);
  const RgnMotionTrackMask* mask = Mask();
  // The lock was free for a moment and the record may have been cleared meanwhile. This test must
  // come before keyFrame is dereferenced, as its entry lives no longer than the record.
  if (mask == nullptr) return E_FAIL;
  const uint32_t videoId = mask->nVideoId;
  const uint32_t maskId = mask->nMaskId;

  // These three own whatever source may point to, other than a cached selection, and keep it alive
  // until the function returns. A cached selection is kept alive by the shared lock.
  std::unique_ptr<TrackResultInfo> queued;       // the queue's copy
  std::unique_ptr<SimpleCompressMask> stored;    // read from the database
  std::unique_ptr<SimpleCompressMask> resized;   // per-call copy of a cached selection
  SimpleCompressMask* source = nullptr;
  bool found = false;
  bool ownSource = false;  // source is a per-call copy
  bool fromDB = false;
  if (keyFrame != nullptr) {
    source = keyFrame->pMask;
    found = true;
  } else if (m_TrackResultHandler == nullptr) {
    DumpMsgA("RgnMotionTrackMaskHandler::ConfigMaskInfoByTime, m_TrackResultHandler is NULL");
  } else {
    TrackResultInfo* copy = nullptr;
    if (SUCCEEDED(m_TrackResultHandler->GetTrackResultInfoFromQueue(videoId, maskId, t, &copy)) && copy != nullptr) {
      queued.reset(copy);
      DumpMsgA("[RgnMotionTrackMaskHandler] ConfigMaskInfoByTime, Info. Get result from Queue, VideoId=%d, MaskId=%d, "
               "Time=%lld",
               videoId, maskId, t);
      source = queued->scm;
      // The queued result counts as found even if its mask is null, in which case the database is
      // not consulted.
      found = ownSource = true;
    } else {
      stored = std::make_unique<SimpleCompressMask>();
      uint32_t trackingId = 0;
      if (FAILED(GetTrackingIDByTime(t, &trackingId))) {
        DumpMsgA("RgnMotionTrackMaskHandler::ConfigMaskInfoByTime, GetTrackingIDByTime fail");
        stored.reset();
      } else {
        DumpMsgA("RgnMotionTrackMaskHandler::ConfigMaskInfoByTime, QueryMotionTrackingMaskInfo TrackingId=%d, "
                 "VideoId=%d, MaskId=%d, Time=%lld",
                 trackingId, videoId, maskId, t);
        SimpleCompressMask* target = stored.get();
        float centre[2] = {};  // not used here
        if (SUCCEEDED(m_TrackResultHandler->QueryMotionTrackingMaskInfoDB(trackingId, videoId, maskId, &target, t,
                                                                          &centre))) {
          source = stored.get();
          found = ownSource = fromDB = true;
        }
      }
    }
  }
  if (!found) {
    DumpMsgA("KEL::RgnMotionTrackMaskHandler::ConfigMaskInfoByTime Can't find any SimpleCompressMask (time=%I64d)", t);
    return E_FAIL;
  }
  if (source == nullptr) {
    DumpMsgA("KEL::RgnMotionTrackMaskHandler::ConfigMaskInfoByTime Error, scm is NULL");
    return S_OK;
  }

  if (frameSize[1] > kSelectionLines) {
    // The cached selection stays as loaded: a per-call copy is re-rendered.
    // Without a copy (or after a failed re-rendering) the stored resolution holds.
    if (!ownSource) {
      // Re-rendering the cached mask in place would alter it under a shared lock while other
      // evaluations read it, and would tie it to one frame size.
      resized = CopyMask(*source);
      if (resized) source = resized.get();
    }
    if (ownSource || resized) (void)ResizeSelectionLine(source, frameSize);
  }

  // Held by a smart pointer because the run array and the value evaluation below may still throw.
  CompressDataPtr data(NewCompressMaskData(1));
  data->nMaskId = maskId;
  data->bInvert = mask->bInvert;
  // First pass counts, second fills. When no run falls inside the frame the record is still
  // attached, with no array allocated, so an empty mask differs from a missing one.
  const int32_t kept = ConvertMaskRuns(*source, frameSize, rect, nullptr);
  if (kept > 0) {
    data->pRuns = new MaskRun[static_cast<size_t>(kept)];
    data->nRunCount = ConvertMaskRuns(*source, frameSize, rect, data->pRuns);
  }
  // With an empty list or a failed evaluation nValue1 keeps what the new record came with; the
  // mask is delivered regardless.
  if (!mask->vValue1.empty()) {
    double value = 0.0;
    if (SUCCEEDED(CalculateCurrentValue(mask->vValue1, t, ctx.fps, &value))) data->nValue1 = KelSat::ToInt32(value);
  }
  // The record passes to the caller here, after the last step that can fail. ReleaseMaskInfo is
  // the counterpart that frees it.
  info->count = 1;
  info->data = data.release();
  DumpMsgA("KEL::RgnMotionTrackMaskHandler::ConfigMaskInfoByTime Get Mask pos=%lld, fromDB=%d", t, fromDB ? 1 : 0);
  return S_OK;
}

HRESULT RgnMotionTrackMaskHandler::GetKeyFrameRange(int64_t* start, int64_t* end) {
  CAutoReadLock hold(m_rwLock);
  const RgnMotionTrackMask* mask = Mask();
  if (start == nullptr || end == nullptr || mask == nullptr) return E_FAIL;
  const MaskSelectionId* first = nullptr;
  const MaskSelectionId* last = nullptr;
  // Null entries are skipped at both ends, and a single key frame gives start equal to end. On
  // failure neither output is written.
  for (const MaskSelectionId* s : mask->vMaskSelectionId) {
    if (s == nullptr) continue;
    if (first == nullptr) first = s;
    last = s;
  }
  if (first == nullptr) return E_FAIL;
  *start = first->Time;
  *end = last->Time;
  return S_OK;
}

HRESULT RgnMotionTrackMaskHandler::ClearMaskInfo() {
  CAutoWriteLock hold(m_rwLock);
  RgnMotionTrackMask* mask = MutableMask();
  if (mask == nullptr) {
    DumpMsgA("KEL::RgnMotionTrackMaskHandler::ClearMaskInfo Null Pointer : m_mask\n");
    return E_POINTER;
  }
  // The lists are emptied while the record still exists, since they are its members and hold
  // owning pointers. A second call, such as the destructor's after an explicit clear, finds no
  // record and stops above.
  MaskRecords::ReleaseTrackedMasks(mask->vMasks);
  MaskRecords::ReleaseKeys(mask->vMaskSelectionId);
  MaskRecords::ReleaseKeys(mask->vValue1);
  m_fnDestroyMask();  // the record's destructor releases vTrackingIDInfo
  return S_OK;
}

void RgnMotionTrackMaskHandler::Dump() {
  // Tested before the lock, so a dump with logging off does not wait for an evaluation.
  if (!g_bDumpMsg.load(std::memory_order_relaxed)) return;
  CAutoReadLock hold(m_rwLock);
  const RgnMotionTrackMask* mask = Mask();
  if (mask == nullptr) return;
  DumpMsgA("###RgnMotionTrackMaskHandler###");
  DumpIdBlock(*mask);
  DumpMsgA("###nVideoId###");
  DumpMsgA("nVideoId=%d", mask->nVideoId);
  DumpMsgA("###vMaskSelectionId###");
  for (const MaskSelectionId* s : mask->vMaskSelectionId)
    if (s != nullptr) DumpMsgA("## Time=%I64d, SelectionID=%d", s->Time, s->SelectionID);
  DumpMsgA("###vMasks###");
  for (const TrackedMaskKey* e : mask->vMasks)
    if (e != nullptr) DumpMsgA("## time=%I64d", e->llTime);
  DumpMsgA("###vTrackingIDInfo###");
  DumpMsgA("IdInfo.len=%d", KelSat::IntToInt<int32_t>(mask->vTrackingIDInfo.size()));
  for (const TrackingIDInfo& span : mask->vTrackingIDInfo)
    DumpMsgA("(%I64d, %I64d, %d)", span.llStart, span.llEnd, span.nTrackingId);
}

HRESULT RgnMotionTrackMaskHandler::ReleaseMaskInfo(BaseMaskInfo** info) {
  if (info == nullptr || *info == nullptr) {
    DumpMsgA("RgnMotionTrackMaskHandler::ReleaseMaskInfo, Error. mask_info is NULL");
    return E_FAIL;
  }
  BaseMaskInfo* record = *info;
  // The kind is verified before the cast, as data carries no type of its own.
  if (record->InfoType != FUNCTION_EFFECTINFO_COMPMASK) {
    DumpMsgA("RgnMotionTrackMaskHandler::ReleaseMaskInfo, Error. Type is wrong(%d)", record->InfoType);
    return E_FAIL;
  }
  CompressMaskData* data = static_cast<CompressMaskData*>(record->data);
  if (data != nullptr && record->count >= 1) {
    for (int32_t i = 0; i < record->count; ++i) {
      delete[] data[i].pRuns;
      data[i].pRuns = nullptr;
    }
  }
  delete[] data;
  // Cleared so that a repeated call finds nothing to free and still returns S_OK. The BaseMaskInfo
  // itself stays with the caller, and its count is left as it was.
  record->data = nullptr;
  return S_OK;
}

}  // namespace KEL
