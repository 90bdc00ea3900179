// Mask handlers: one per mask of a clip, created from the host's mask data by
// the host's mask kind (16 gradient, 32 selection, 48 motion track, 64
// ellipse). At a frame time a handler evaluates its mask into a per-frame data
// record and attaches it to a mask-info record for the image-retouch engine.
//
// Also here: the release of mask-info data by kind, the group order of the
// handlers and FrameDurationFromFps. The host's mask records are public
// (kel/KelMaskRecords.h); the motion-track handler, with the kind-54 release,
// is in RgnMotionTrackMaskHandler.h.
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
#include "kel/KelMaskRecords.h"
#include "platform/KelTypes.h"

namespace KEL {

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

// Kind-54 data: an array of count records allocated with new[] (zeroed); the
// kind-54 release frees it with delete[]. Throws std::bad_alloc.
CompressMaskData* NewCompressMaskData(size_t count);

// Group order: a's m_nGroup < b's, compared signed (a null handler first).
bool CompareMaskHandlerGroup(const RegionalMaskHandler* const& a, const RegionalMaskHandler* const& b);

// Frame duration in 100-ns units: 333,667 for fps 0, else 10,000,000 / fps
// truncated toward zero. Always at least 1: a rate that would give 0, a
// negative or a non-finite duration gives 333,667; huge ones saturate.
int64_t FrameDurationFromFps(double fps);

// Null pointers among the arguments of slot 1 (info, *info, ctx, rect): the
// line "KEL::<className>::ConfigMaskInfoByTime Null Pointer : <name>" and
// E_POINTER; otherwise S_OK.
HRESULT CheckEvaluationArguments(const char* className, BaseMaskInfo** info, const EffectTaskContext* ctx,
                                 const int32_t rect[4]);
// The same for the handlers that read the frame size: info, *info, ctx,
// frameSize ("size"), rect.
HRESULT CheckEvaluationArguments(const char* className, BaseMaskInfo** info, const EffectTaskContext* ctx,
                                 const uint32_t frameSize[2], const int32_t rect[4]);

// The id block of a mask handler's dump: nMaskId and nFuncId of the record.
void DumpIdBlock(const RgnMaskHead& mask);

}  // namespace KEL
