// Host mask records: one per mask of a regional adjustment, built by the host
// (with the heap and the standard library it shares with the library) and
// handed to the agent with ownership through AddMaskInfo (slot 13), chosen by
// the mask kind (16 gradient, 32 selection, 48 motion track, 64 ellipse). A record is
// destroyed through its own slot 0, never with delete; destroying it frees
// every key, entry and cached mask it still lists, each once even when a list
// repeats a pointer.
#pragma once
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "kel/KelKeyframes.h"
#include "kel/KelReleaseOnce.h"
#include "kel/KelTracking.h"

namespace KEL {

// The head's words as the clip reads them (offsets 8, 12, 16 of a record).
inline constexpr uint32_t kMaskKindGradient = 16;
inline constexpr uint32_t kMaskKindSelection = 32;
inline constexpr uint32_t kMaskKindMotionTrack = 48;
inline constexpr uint32_t kMaskKindEllipse = 64;

// Head of every host mask record.
class RgnMaskHead {
 public:
  // Slot 0: destroys the record with everything it owns; bit 0 of flags also
  // frees its memory.
  virtual void DeletingDestructor(uint32_t flags) = 0;

  uint32_t nMaskId = 0;
  int32_t nGroup = 0;    // evaluation order, compared signed
  uint32_t nFuncId = 0;  // kind of mask-info record: 38, 118 or 54
  uint32_t nPadding14 = 0;

 protected:
  RgnMaskHead() = default;
  ~RgnMaskHead() = default;
  RgnMaskHead(const RgnMaskHead&) = delete;
  RgnMaskHead& operator=(const RgnMaskHead&) = delete;
};

// One key of a gradient.
struct GMPoint {
  int64_t key;       // time
  int64_t llPos;     // not read
  float fX;          // fractions of the rectangle's width and height from its top-left corner
  float fY;
  float fDistance;   // fraction of the rectangle's width
  float fAngle;      // passed on unchanged
};

// One key of an ellipse.
struct EMPoint {
  int64_t key;
  int64_t llPos;  // not read
  float fX;
  float fY;
  double dAngle;
  float fReserved20;  // not read
  float fWidthRatio;  // fractions of the rectangle's width and height
  float fHeightRatio;
};

// A key frame of a motion-tracked mask: its time and the id of the selection
// the host saved for it (table TavikMask).
struct MaskSelectionId {
  int64_t Time;
  int32_t SelectionID;
  uint32_t nPadding0C;
};

// The cached saved selection of one key frame, built by the handler (or the
// host) parallel to vMaskSelectionId. The record owns pMask.
struct TrackedMaskKey {
  int64_t llTime;            // the key frame's Time
  SimpleCompressMask* pMask; // null until loaded
  uint32_t nState;           // kTrackedMaskKeyState; not read
  uint32_t nPadding14;
};
inline constexpr uint32_t kTrackedMaskKeyState = 2;

// One tracking run: it covers the times llStart < t <= llEnd.
struct TrackingIDInfo {
  int64_t llStart;
  int64_t llEnd;
  int32_t nTrackingId;
  uint32_t nPadding14;
};

// ---- outlines of the selection masks ----------------------------------------------------

// A coordinate of an outline point: a fraction of the video rectangle in a
// normalised outline, a frame pixel in a pixel outline.
union OutlineCoord {
  int32_t n;
  float f;
};
static_assert(sizeof(OutlineCoord) == 4);

// One point of an outline, as the host builds it inside its selection data.
struct OutlinePoint {
  uint32_t nKind;      // 0 = anchor, anything else = control point
  OutlineCoord x;
  OutlineCoord y;
  uint32_t bCurveIn;   // nonzero: the segment ending at this anchor is curved
  uint32_t bCurveOut;  // nonzero: the segment starting at this anchor is curved
  uint32_t nReserved;  // 0; not read
};
static_assert(sizeof(OutlinePoint) == 24);
static_assert(offsetof(OutlinePoint, nKind) == 0 && offsetof(OutlinePoint, x) == 4 && offsetof(OutlinePoint, y) == 8 &&
              offsetof(OutlinePoint, bCurveIn) == 12 && offsetof(OutlinePoint, bCurveOut) == 16 &&
              offsetof(OutlinePoint, nReserved) == 20);

// Covered spans of a width x height frame: for each row a count word, then
// that many values, pairs of the first and last pixel (inclusive) of a span.
struct SpanMask {
  int16_t nWidth;
  int16_t nHeight;
  uint8_t padding04[4];
  std::vector<uint16_t> vRows;
};
static_assert(sizeof(SpanMask) == 32);
static_assert(offsetof(SpanMask, nWidth) == 0 && offsetof(SpanMask, nHeight) == 2 && offsetof(SpanMask, vRows) == 8);

// One key frame of a selection mask, built by the host.
struct KeyframeInfo {
  int64_t Time;                            // 100-ns units
  std::vector<OutlinePoint> vPixelPoints;  // in frame pixels, computed for nRect
  std::vector<OutlinePoint> vPoints;       // as keyed: fractions of the video rectangle
  int32_t nRect[4];                        // video rectangle x, y, width, height
  SpanMask spanMask;
};
static_assert(sizeof(KeyframeInfo) == 104);
static_assert(offsetof(KeyframeInfo, Time) == 0 && offsetof(KeyframeInfo, vPixelPoints) == 8 &&
              offsetof(KeyframeInfo, vPoints) == 32 && offsetof(KeyframeInfo, nRect) == 56 &&
              offsetof(KeyframeInfo, spanMask) == 72);
static_assert(offsetof(KeyframeInfo, spanMask) + offsetof(SpanMask, nWidth) == 72 &&
              offsetof(KeyframeInfo, spanMask) + offsetof(SpanMask, nHeight) == 74 &&
              offsetof(KeyframeInfo, spanMask) + offsetof(SpanMask, vRows) == 80);

namespace MaskRecords {

// Frees every listed key once and empties the list.
template <class K>
void ReleaseKeys(std::vector<K*>& keys) noexcept {
  Regional::ReleaseEachOnce([&keys](auto&& sink) {
    for (K* k : keys) sink(static_cast<void*>(k), &Regional::DeleteObject<K>);
  });
  keys.clear();
}

// Frees the cached masks of the entries (each once), then the entries, and
// empties the list.
inline void ReleaseTrackedMasks(std::vector<TrackedMaskKey*>& entries) noexcept {
  Regional::ReleaseEachOnce([&entries](auto&& sink) {
    for (const TrackedMaskKey* e : entries)
      if (e != nullptr) sink(static_cast<void*>(e->pMask), &Regional::DeleteObject<SimpleCompressMask>);
  });
  ReleaseKeys(entries);
}

}  // namespace MaskRecords

// Host kind 16, nFuncId 38. A host may derive its own record type; slot 0
// destroys the record it is called on.
class RgnGradientMask : public RgnMaskHead {
 public:
  RgnGradientMask() = default;
  void DeletingDestructor(uint32_t flags) override {
    this->RgnGradientMask::~RgnGradientMask();
    if ((flags & 1) != 0) ::operator delete(this);
  }

  std::vector<GMPoint*> vGMPoints;
  uint8_t bEndAtLastKey = 0;  // with more than one key, the mask ends at its last key

 protected:
  ~RgnGradientMask() { MaskRecords::ReleaseKeys(vGMPoints); }  // through slot 0 only
};

// Host kind 64, nFuncId 118.
class RgnEllipseMask : public RgnMaskHead {
 public:
  RgnEllipseMask() = default;
  void DeletingDestructor(uint32_t flags) override {
    this->RgnEllipseMask::~RgnEllipseMask();
    if ((flags & 1) != 0) ::operator delete(this);
  }

  std::vector<EMPoint*> vEMPoints;
  uint8_t reserved30[24] = {};  // not read
  KeyframeList<int32_t> vValue;
  uint8_t reserved60[24] = {};  // not read
  uint8_t bFlag = 0;            // copied into the record
  uint8_t bEndAtLastKey = 0;

 protected:
  ~RgnEllipseMask() {  // through slot 0 only
    MaskRecords::ReleaseKeys(vEMPoints);
    MaskRecords::ReleaseKeys(vValue);
  }
};

// Host kind 32, nFuncId 54: a drawn selection keyed over time.
class RgnSelectionMask : public RgnMaskHead {
 public:
  RgnSelectionMask() = default;
  void DeletingDestructor(uint32_t flags) override {
    this->RgnSelectionMask::~RgnSelectionMask();
    if ((flags & 1) != 0) ::operator delete(this);
  }
  // Frees every key frame (with its outlines and spans) and every value key,
  // each once (also a key listed in both value lists), and empties the lists.
  void ReleaseLists() noexcept {
    MaskRecords::ReleaseKeys(vKeyframeInfo);
    Regional::ReleaseEachOnce([this](auto&& sink) {
      for (const KeyframeList<int32_t>* list : {&vValue1, &vValue2})
        for (KeyValueI32* k : *list) sink(static_cast<void*>(k), &Regional::DeleteObject<KeyValueI32>);
    });
    vValue1.clear();
    vValue2.clear();
  }

  std::vector<KeyframeInfo*> vKeyframeInfo;  // in the host's order, expected ascending in time
  KeyframeList<int32_t> vValue1;             // goes to the record's nValue1
  KeyframeList<int32_t> vValue2;             // goes to nValue2
  uint8_t bInvert = 0;                       // the mask is everything outside the outline
  uint8_t bEndAtLastKey = 0;                 // with more than one key frame, the mask ends at its last

 protected:
  ~RgnSelectionMask() { ReleaseLists(); }  // through slot 0 only
};

// Host kind 48, nFuncId 54: a selection saved at key frames and tracked
// between them. vMasks and vMaskSelectionId are parallel (same order and
// count); the handler builds vMasks on first use when it is empty.
class RgnMotionTrackMask : public RgnMaskHead {
 public:
  RgnMotionTrackMask() = default;
  void DeletingDestructor(uint32_t flags) override {
    this->RgnMotionTrackMask::~RgnMotionTrackMask();
    if ((flags & 1) != 0) ::operator delete(this);
  }

  std::vector<TrackedMaskKey*> vMasks;
  std::vector<MaskSelectionId*> vMaskSelectionId;
  KeyframeList<int32_t> vValue1;              // goes to the record's nValue1
  std::vector<TrackingIDInfo> vTrackingIDInfo;  // the spans of the tracking runs
  uint8_t bInvert = 0;                        // copied into the record
  uint8_t reserved79[3] = {};
  uint32_t nVideoId = 0;                      // the clip's id in the database tables

 protected:
  ~RgnMotionTrackMask() {  // through slot 0 only
    MaskRecords::ReleaseTrackedMasks(vMasks);
    MaskRecords::ReleaseKeys(vMaskSelectionId);
    MaskRecords::ReleaseKeys(vValue1);
  }
};

// ---- layout pins -----------------------------------------------------------------------

static_assert(sizeof(GMPoint) == 32 && offsetof(GMPoint, llPos) == 8 && offsetof(GMPoint, fX) == 16 &&
              offsetof(GMPoint, fY) == 20 && offsetof(GMPoint, fDistance) == 24 && offsetof(GMPoint, fAngle) == 28);
static_assert(sizeof(EMPoint) == 48 && offsetof(EMPoint, fX) == 16 && offsetof(EMPoint, fY) == 20 &&
              offsetof(EMPoint, dAngle) == 24 && offsetof(EMPoint, fWidthRatio) == 36 &&
              offsetof(EMPoint, fHeightRatio) == 40);
static_assert(sizeof(MaskSelectionId) == 16 && offsetof(MaskSelectionId, Time) == 0 &&
              offsetof(MaskSelectionId, SelectionID) == 8);
static_assert(sizeof(TrackedMaskKey) == 24 && offsetof(TrackedMaskKey, llTime) == 0 &&
              offsetof(TrackedMaskKey, pMask) == 8 && offsetof(TrackedMaskKey, nState) == 16);
static_assert(sizeof(TrackingIDInfo) == 24 && offsetof(TrackingIDInfo, llStart) == 0 &&
              offsetof(TrackingIDInfo, llEnd) == 8 && offsetof(TrackingIDInfo, nTrackingId) == 16);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(RgnGradientMask, nMaskId) == 8 && offsetof(RgnGradientMask, nGroup) == 12 &&
              offsetof(RgnGradientMask, nFuncId) == 16);
static_assert(offsetof(RgnGradientMask, vGMPoints) == 24 && offsetof(RgnGradientMask, bEndAtLastKey) == 48);
static_assert(offsetof(RgnEllipseMask, vEMPoints) == 24 && offsetof(RgnEllipseMask, vValue) == 72 &&
              offsetof(RgnEllipseMask, bFlag) == 120 && offsetof(RgnEllipseMask, bEndAtLastKey) == 121);
static_assert(offsetof(RgnSelectionMask, vKeyframeInfo) == 24 && offsetof(RgnSelectionMask, vValue1) == 48 &&
              offsetof(RgnSelectionMask, vValue2) == 72 && offsetof(RgnSelectionMask, bInvert) == 96 &&
              offsetof(RgnSelectionMask, bEndAtLastKey) == 97);
static_assert(offsetof(RgnMotionTrackMask, nMaskId) == 8 && offsetof(RgnMotionTrackMask, nFuncId) == 16);
static_assert(offsetof(RgnMotionTrackMask, vMasks) == 24 && offsetof(RgnMotionTrackMask, vMaskSelectionId) == 48 &&
              offsetof(RgnMotionTrackMask, vValue1) == 72 && offsetof(RgnMotionTrackMask, vTrackingIDInfo) == 96 &&
              offsetof(RgnMotionTrackMask, bInvert) == 120 && offsetof(RgnMotionTrackMask, nVideoId) == 124);
static_assert(sizeof(RgnMotionTrackMask) == 128);
#pragma GCC diagnostic pop

}  // namespace KEL
