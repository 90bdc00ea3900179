// The motion-track mask handler (host kind 48): a selection saved at key
// frames (table TavikMask) and tracked between them (the tracking-result
// queue, then table TrackResult). At a frame time it takes the key frame's
// saved selection, else the tracked result, converts the normalised runs to
// frame pixels and attaches them as a kind-54 CompressMaskData record.
//
// Also here: the kind-54 release (selection and motion-track masks alike), the
// conversion of run-length masks to frame-pixel runs and the re-rendering of a
// mask for frames taller than 1080 lines.
//
// Threads: m_rwLock guards m_mask and the cached key-frame masks. Evaluation
// holds it exclusively while it builds vMasks and loads a key frame's
// selection (one database round trip), then shared while it reads the queue
// and the database and builds the record. Lock order: the clip lock, m_rwLock,
// then the store's m_cs.
#pragma once
#include <cstdint>

#include "kel/KelMaskInfo.h"
#include "kel/KelMaskRecords.h"
#include "kel/KelTracking.h"
#include "regional/RegionalMaskHandler.h"
#include "runtime/ReadWriteLock.h"

namespace KEL {

class TrackResultHandler;

class RgnMotionTrackMaskHandler : public RegionalMaskHandler {
 public:
  // Takes ownership of mask; tracks (the agent's store, not owned) may be null.
  RgnMotionTrackMaskHandler(RgnMotionTrackMask* mask, TrackResultHandler* tracks) noexcept
      : RegionalMaskHandler(mask), m_TrackResultHandler(tracks) {}
  ~RgnMotionTrackMaskHandler() override;

  // Slot 1. S_OK with a record attached (count 1); S_OK with nothing attached
  // when the mask found is null (a saved selection that did not load, a queued
  // result without a mask); E_FAIL when no mask is found for the time or
  // m_mask is null; E_POINTER for a null argument. mergedMask is not used.
  HRESULT ConfigMaskInfoByTime(BaseMaskInfo** info, const EffectTaskContext* ctx, const uint32_t frameSize[2],
                               const int32_t rect[4], const uint8_t* mergedMask) override;
  // Slot 2: the Time of the first and of the last key frame in list order.
  HRESULT GetKeyFrameRange(int64_t* start, int64_t* end) override;
  // Slot 3: frees the cached masks, the entries, the keys and the record.
  HRESULT ClearMaskInfo() override;
  // Slot 4: prints the record when logging is on.
  void Dump() override;

  // Frees each CompressMaskData's runs, then the records.
  static HRESULT ReleaseMaskInfo(BaseMaskInfo** info);

  // The tracking id of the first span with start < time <= end (called with
  // m_rwLock held). E_FAIL, without a log, when there is none.
  HRESULT GetTrackingIDByTime(int64_t time, uint32_t* trackingId);

  const RgnMotionTrackMask* Mask() const { return static_cast<const RgnMotionTrackMask*>(m_mask); }

  CReadWriteLock m_rwLock;
  TrackResultHandler* m_TrackResultHandler = nullptr;  // not owned; may be null

 private:
  RgnMotionTrackMask* MutableMask() { return static_cast<RgnMotionTrackMask*>(m_mask); }
  // The key-frame entry in t's frame (null when none), its selection id in *selectionId.
  TrackedMaskKey* m_fnMatchKeyFrame(int64_t t, double fps, int32_t* selectionId);
  HRESULT m_fnEvaluate(BaseMaskInfo* info, const EffectTaskContext& ctx, const uint32_t frameSize[2],
                       const int32_t rect[4]);
};

// Converts the runs of mask (fractions of rect {x, y, width, height}) to
// frame pixels: x and length scaled by the rectangle's width and y by its
// height, each rounded half up and offset by the rectangle; y is held to the
// rectangle's last row. Each run is then clipped to the frame (frameSize
// {width, height}, at most 32,767 each: what 16-bit runs address): the part
// left of column 0 is cut, the length stops at the right edge, and a run with
// no pixel in the frame is dropped. out holds room for mask.nCount runs (none
// are read when pRuns is null). Returns the number of runs written.
int32_t ConvertMaskRuns(const SimpleCompressMask& mask, const uint32_t frameSize[2], const int32_t rect[4],
                        MaskRun* out);

// Re-renders a mask for a frame of size {w, h} taller than 1080 lines: drawn
// at the frame's shape with 1080 lines, resized linearly to w x h
// (ResizeBuffer_8u) and encoded again at that size. E_POINTER for a null
// mask or size; S_FALSE for h <= 1080 (mask unchanged); S_OK after the
// re-rendering; E_FAIL when the 1080-line width is 0, w or h exceeds 32,767
// or the resize fails, E_OUTOFMEMORY when a raster or the runs cannot be
// allocated. Every failure leaves the mask unchanged.
HRESULT ResizeSelectionLine(SimpleCompressMask* mask, const uint32_t size[2]);

}  // namespace KEL
