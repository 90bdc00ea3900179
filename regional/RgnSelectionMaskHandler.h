// The drawn selection mask (host kind 32): a closed Bezier outline keyed over
// time. At a frame time the handler picks the key frame of that frame or
// interpolates between the two around it, converts the outline into frame
// pixels over the video rectangle and fills it into runs (kind-54 records),
// with two keyframed values that travel with the record.
//
// Threads: evaluations, dumps and the key-frame range may run on several
// threads at once. The handler's lock guards the record and the pixel
// outlines cached in its key frames. An evaluation holds it shared to pick
// the outline and copy it (recomputing a key frame's outline from the
// normalised one when the rectangle has changed), exclusively only to store
// such a recomputed outline back into the key frame, and fills the copy with
// the lock released. Results and caches are those of evaluations run one
// after the other.
#pragma once
#include <cstdint>
#include <vector>

#include "regional/MaskHandler.h"
#include "regional/RegionalMaskHandler.h"
#include "runtime/ReadWriteLock.h"

namespace KEL {

class RgnSelectionMaskHandler : public RegionalMaskHandler, public MaskHandler {
 public:
  explicit RgnSelectionMaskHandler(RgnSelectionMask* mask) noexcept : RegionalMaskHandler(mask) {}
  ~RgnSelectionMaskHandler() override;

  // Slot 1: S_OK with a CompressMaskData attached (count 1) when the outline
  // covers at least one pixel at ctx's time (outside it with bInvert, off the
  // pixels mergedMask marks with 1) and the value lists evaluate. E_POINTER
  // without mask data or for a null argument; E_FAIL for another record kind,
  // no runs, or a value list without a value (the later list decides);
  // E_OUTOFMEMORY. Nothing stays attached on failure.
  HRESULT ConfigMaskInfoByTime(BaseMaskInfo** info, const EffectTaskContext* ctx, const uint32_t frameSize[2],
                               const int32_t rect[4], const uint8_t* mergedMask) override;
  // Slot 2: the first key frame's time and -1 (no end).
  HRESULT GetKeyFrameRange(int64_t* start, int64_t* end) override;
  // Slot 3: frees the key frames, the value keys and the record.
  HRESULT ClearMaskInfo() override;
  // Slot 4: the record's key frames and normalised points, when logging is on.
  void Dump() override;

  const RgnSelectionMask* Mask() const { return static_cast<const RgnSelectionMask*>(m_mask); }

 private:
  // Under the shared hold: the pixel outline to fill at time t into *out
  // (left empty when no key frame applies); *refresh = the stored key frame
  // whose cached outline it recomputed, if any. E_OUTOFMEMORY, else S_OK.
  HRESULT m_fnPickOutline(int64_t t, double fps, const int32_t rect[4], std::vector<OutlinePoint>* out,
                          KeyframeInfo** refresh) const;

  CReadWriteLock m_lock;
};

}  // namespace KEL
