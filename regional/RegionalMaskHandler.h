// Mask handlers: one per mask of a clip, created from the host's mask data by
// the host's mask kind (16 gradient, 32 selection, 48 motion track, 64
// ellipse). At a frame time a handler evaluates its mask into a per-frame data
// record and attaches it to a mask-info record for the image-retouch engine.
//
// Also here: the heads of the host's mask records, the release of mask-info
// data by kind, the group order of the handlers and FrameDurationFromFps.
//
// Threads: the gradient and ellipse handlers take no lock. Evaluation runs
// under the clip lock held shared and changes nothing; records are added and
// cleared under the clip lock held exclusively.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "handlers/EffectHandlerBase.h"
#include "kel/KelKeyframes.h"
#include "kel/KelMaskInfo.h"
#include "platform/KelTypes.h"

namespace KEL {

// ---- host mask records -------------------------------------------------------------

// Head of every host mask record. The host builds the record (with the heap and
// the standard library it shares with the library) and hands it over with
// ownership; the record is destroyed through its own slot 0, never with delete.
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

// Host kind 16. The record owns its keys. A host may derive its own record
// type; slot 0 destroys the record it is called on.
class RgnGradientMask : public RgnMaskHead {
 public:
  RgnGradientMask() = default;
  void DeletingDestructor(uint32_t flags) override;

  std::vector<GMPoint*> vGMPoints;
  uint8_t bEndAtLastKey = 0;  // with more than one key, the mask ends at its last key

 protected:
  ~RgnGradientMask();  // through slot 0 only
};

// Host kind 64. The record owns its keys; its destructor frees the vValue keys.
class RgnEllipseMask : public RgnMaskHead {
 public:
  RgnEllipseMask() = default;
  void DeletingDestructor(uint32_t flags) override;

  std::vector<EMPoint*> vEMPoints;
  uint8_t reserved30[24] = {};  // not read
  KeyframeList<int32_t> vValue;
  uint8_t reserved60[24] = {};  // not read
  uint8_t bFlag = 0;            // copied into the record
  uint8_t bEndAtLastKey = 0;

 protected:
  ~RgnEllipseMask();  // through slot 0 only
};

struct KeyframeInfo;  // regional/MaskHandler.h

// Host kind 32. The record owns its key frames and value keys; its destructor
// frees every one it still lists.
class RgnSelectionMask : public RgnMaskHead {
 public:
  RgnSelectionMask() = default;
  void DeletingDestructor(uint32_t flags) override;
  // Frees every key frame (with its outlines and spans) and every value key,
  // each once, and empties the three lists.
  void ReleaseLists() noexcept;

  std::vector<KeyframeInfo*> vKeyframeInfo;  // in the host's order, expected ascending in time
  KeyframeList<int32_t> vValue1;             // goes to nValue1 of the record
  KeyframeList<int32_t> vValue2;             // goes to nValue2
  uint8_t bInvert = 0;                       // the mask is everything outside the outline
  uint8_t bEndAtLastKey = 0;                 // with more than one key frame, the mask ends at its last

 protected:
  ~RgnSelectionMask();  // through slot 0 only
};

// The head's words as the clip reads them (offsets 8, 12, 16 of a record).
inline constexpr uint32_t kMaskKindGradient = 16;
inline constexpr uint32_t kMaskKindSelection = 32;
inline constexpr uint32_t kMaskKindMotionTrack = 48;
inline constexpr uint32_t kMaskKindEllipse = 64;

// ---- handlers -------------------------------------------------------------------------

class RegionalMaskHandler {
 public:
  // Copies the head's id, group and kind from the record (0 with a null record)
  // and takes ownership of it.
  explicit RegionalMaskHandler(RgnMaskHead* mask) noexcept;
  virtual ~RegionalMaskHandler() = default;  // slot 0
  RegionalMaskHandler(const RegionalMaskHandler&) = delete;
  RegionalMaskHandler& operator=(const RegionalMaskHandler&) = delete;

  // Slot 1: evaluates the mask at ctx's time and attaches a new data record to
  // *info (count 1). E_POINTER without mask data, E_FAIL when the mask is not
  // active at that time; nothing stays attached on failure. frameSize is
  // {width, height}, rect {x, y, width, height} of the video in the frame;
  // mergedMask (width x height bytes, 1 = taken by a lower group) may be null.
  virtual HRESULT ConfigMaskInfoByTime(BaseMaskInfo** info, const EffectTaskContext* ctx, const uint32_t frameSize[2],
                                       const int32_t rect[4], const uint8_t* mergedMask) = 0;
  // Slot 2: first key time and end time (-1: no end).
  virtual HRESULT GetKeyFrameRange(int64_t* start, int64_t* end) = 0;
  // Slot 3: frees the held mask data.
  virtual HRESULT ClearMaskInfo() = 0;
  // Slot 4: prints the mask data when logging is on.
  virtual void Dump() = 0;

  uint32_t m_nMaskId = 0;
  int32_t m_nGroup = 0;
  uint32_t m_nFuncId = 0;

  // The host record this handler owns (null when none).
  const RgnMaskHead* HeldMask() const noexcept { return m_mask; }

 protected:
  // Destroys the host record through its slot 0 and forgets it.
  void m_fnDestroyMask() noexcept;
  // Null pointers among slot 1's arguments (frameSize only when readsSize):
  // logged as "KEL::<className>::ConfigMaskInfoByTime Null Pointer : <name>",
  // E_POINTER; S_OK when none.
  static HRESULT m_fnCheckArguments(const char* className, BaseMaskInfo** info, const EffectTaskContext* ctx,
                                    const uint32_t frameSize[2], bool readsSize, const int32_t rect[4]);
  // The id block that opens every mask dump.
  static void m_fnDumpIdBlock(const RgnMaskHead& mask);

  RgnMaskHead* m_mask = nullptr;
};

class RgnGradientMaskHandler : public RegionalMaskHandler {
 public:
  explicit RgnGradientMaskHandler(RgnGradientMask* mask) noexcept : RegionalMaskHandler(mask) {}
  ~RgnGradientMaskHandler() override;

  HRESULT ConfigMaskInfoByTime(BaseMaskInfo** info, const EffectTaskContext* ctx, const uint32_t frameSize[2],
                               const int32_t rect[4], const uint8_t* mergedMask) override;
  HRESULT GetKeyFrameRange(int64_t* start, int64_t* end) override;
  HRESULT ClearMaskInfo() override;
  void Dump() override;

  // Frees the GradientMaskData of a kind-38 record.
  static HRESULT ReleaseMaskInfo(BaseMaskInfo** info);

  const RgnGradientMask* Mask() const { return static_cast<const RgnGradientMask*>(m_mask); }
};

class RgnEllipseMaskHandler : public RegionalMaskHandler {
 public:
  explicit RgnEllipseMaskHandler(RgnEllipseMask* mask) noexcept : RegionalMaskHandler(mask) {}
  ~RgnEllipseMaskHandler() override;

  HRESULT ConfigMaskInfoByTime(BaseMaskInfo** info, const EffectTaskContext* ctx, const uint32_t frameSize[2],
                               const int32_t rect[4], const uint8_t* mergedMask) override;
  HRESULT GetKeyFrameRange(int64_t* start, int64_t* end) override;
  HRESULT ClearMaskInfo() override;
  void Dump() override;

  // Frees the EllipseMaskData of a kind-118 record.
  static HRESULT ReleaseMaskInfo(BaseMaskInfo** info);

  const RgnEllipseMask* Mask() const { return static_cast<const RgnEllipseMask*>(m_mask); }
};

// The kind-54 release serves the selection and the motion-track masks alike.
class RgnMotionTrackMaskHandler {
 public:
  // Frees each CompressMaskData's runs, then the records.
  static HRESULT ReleaseMaskInfo(BaseMaskInfo** info);
};

// Kind-54 data: an array of count records allocated with new[] (zeroed); the
// kind-54 release frees it with delete[]. Throws std::bad_alloc.
CompressMaskData* NewCompressMaskData(size_t count);

// Group order: a's m_nGroup < b's, compared signed (a null handler first).
bool CompareMaskHandlerGroup(const RegionalMaskHandler* const& a, const RegionalMaskHandler* const& b);

// Frame duration in 100-ns units: 333,667 for fps 0, else 10,000,000 / fps
// truncated toward zero. Always at least 1: a rate that would give 0, a
// negative or a non-finite duration gives 333,667; huge ones saturate.
int64_t FrameDurationFromFps(double fps);

// ---- layout pins -----------------------------------------------------------------------

static_assert(sizeof(GMPoint) == 32 && offsetof(GMPoint, llPos) == 8 && offsetof(GMPoint, fX) == 16 &&
              offsetof(GMPoint, fY) == 20 && offsetof(GMPoint, fDistance) == 24 && offsetof(GMPoint, fAngle) == 28);
static_assert(sizeof(EMPoint) == 48 && offsetof(EMPoint, fX) == 16 && offsetof(EMPoint, fY) == 20 &&
              offsetof(EMPoint, dAngle) == 24 && offsetof(EMPoint, fWidthRatio) == 36 &&
              offsetof(EMPoint, fHeightRatio) == 40);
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
#pragma GCC diagnostic pop

}  // namespace KEL
