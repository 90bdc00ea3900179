// The state of one registered clip: identity and timing, one effect handler
// per function id, the mask handlers of its regional adjustments, its LUT and
// LUT strength, and the start of its playback cache.
//
// Threads: none of its own. The agent calls every operation under its clip
// lock: shared for the const queries, exclusive for everything that changes
// the clip.
#pragma once
#include <cstdint>
#include <map>
#include <vector>

#include "handlers/EffectHandlerBase.h"
#include "handlers/HandlerTable.h"
#include "kel/KelEngineParams.h"
#include "kel/KelImage.h"
#include "kel/KelLut.h"
#include "kel/KelMaskInfo.h"
#include "platform/KelTypes.h"

struct HostMask;

namespace KEL {

class RegionalMaskHandler;
class TrackResultHandler;

class VideoInfo {
 public:
  // Creates the clip's handlers in their creation order, each with its
  // function id and no data. A null id pointer gives id 0. Throws
  // std::bad_alloc.
  VideoInfo(const uint32_t* videoId, int64_t markIn, int64_t markOut, double ratio);
  // ClearLut, ClearEffectHandlers, ClearMaskInfo.
  ~VideoInfo();
  VideoInfo(const VideoInfo&) = delete;
  VideoInfo& operator=(const VideoInfo&) = delete;

  // Gives a host-built effect data record to the handler of funcId, which
  // releases the record it held and owns the new one. E_INVALIDARG (the record
  // stays the caller's) when no handler has that id; S_OK otherwise.
  HRESULT AddEffectData(uint32_t funcId, void* data);
  // Releases every handler's record; S_OK.
  HRESULT ClearEffectData();
  // Releases every record and deletes every handler; the table ends empty.
  void ClearEffectHandlers();

  // Creates the mask handler of the host's mask kind (16 gradient, 32
  // selection, 48 motion track with the agent's tracking store tracks, 64
  // ellipse) for *data, which the handler owns from then on, and stores it
  // under maskId, replacing and deleting the handler held there; S_OK.
  // E_INVALIDARG for an unknown kind, E_POINTER for a null data pointer,
  // E_OUTOFMEMORY: the clip and the record stay as they were.
  HRESULT AddMaskInfo(int32_t kind, uint32_t maskId, HostMask** data, TrackResultHandler* tracks);
  // Deletes every mask handler (in mask id order); S_OK.
  HRESULT ClearMaskInfo();

  // Copies the descriptor into a new record of its own (3D for a nonzero
  // kind, 1D otherwise) that replaces the clip's LUT; S_OK. A null descriptor,
  // or values missing for a positive count, give E_POINTER and keep the LUT
  // held; E_OUTOFMEMORY keeps it too.
  HRESULT SetLut(const LutDesc* desc);
  void GetLut(tagLutBase** out) const;
  bool HasLut() const { return m_pLut != nullptr; }
  void ClearLut();
  void SetLutStrength(uint32_t percent) { m_nLutStrength = percent; }
  int32_t GetLutStrength() const { return static_cast<int32_t>(m_nLutStrength); }

  void SetVideoRatio(double ratio) { v_ratio = ratio; }
  double GetVideoRatio() const { return v_ratio; }
  void SetMarkInOut(const int64_t* in, const int64_t* out);
  void GetMarkInOut(int64_t* in, int64_t* out) const;
  uint32_t GetVideoId() const { return m_video_id; }
  uint32_t GetEffectHandlerCount() const { return static_cast<uint32_t>(m_effectHandlers.Size()); }
  uint32_t GetMaskCount() const { return static_cast<uint32_t>(m_maskHandlers.size()); }
  bool HasEffectHandler(uint32_t funcId) const { return m_effectHandlers.Find(funcId) != nullptr; }
  int64_t GetCacheBeginTime() const { return m_llCacheBeginTime; }
  void SetCacheBeginTime(int64_t time) { m_llCacheBeginTime = time; }

  // The handler table (visiting order) and the mask handlers (by mask id).
  const EffectHandlerTable& EffectHandlers() const { return m_effectHandlers; }
  const std::map<uint32_t, RegionalMaskHandler*>& MaskHandlers() const { return m_maskHandlers; }

  // Prints the clip, its LUT, every handler and every mask when logging is on.
  void DumpVideoInfoData() const;

  // ---- the per-time queries (VideoInfoGather.cpp) ----
  // Every query evaluates its handlers through a context {task, time, fps}
  // whose fps is the caller's rate widened to f64. Allocation failures
  // propagate as std::bad_alloc, with nothing left allocated.

  // Appends one new task per global handler (whatever its result: a handler
  // without data leaves its block at the defaults, function id 0) and one per
  // regional handler whose slot 5 returns 0 for the masks in activeMaskIds
  // (null: all masks), in the visiting order; the caller owns the tasks.
  // E_POINTER for a null tasks or time pointer, else S_OK.
  HRESULT GetActivateEffectTasks(std::vector<EffectTask*>* tasks, const std::vector<uint32_t>* activeMaskIds,
                                 const int64_t* time, float fps) const;
  // One mask record per active mask, in group order (lower groups' selection
  // and track masks merged for the higher groups), the excluded mask left
  // out; the ids of the kept masks are appended to activeMaskIds (may be
  // null). *out receives a new array (released with ReleaseMaskInfoArray)
  // only when *count is above 0. E_FAIL for a null count, E_POINTER for a
  // null out, time or frameSize; else S_OK.
  HRESULT GetActivateMaskInfo(BaseMaskInfo*** out, uint32_t* count, std::vector<uint32_t>* activeMaskIds,
                              const int64_t* time, const uint32_t frameSize[2], uint32_t excludeMaskId, float fps,
                              uint32_t aspectX, uint32_t aspectY, int32_t noDisplayRect) const;
  // The clip's display rectangle {x, y, w, h} inside a width x height frame
  // of display aspect `aspect` (0: the frame's own); the caller presets rect.
  void CalcVideoRect(int32_t width, int32_t height, double aspect, int32_t rect[4]) const;
  // *enabled = 1 when the post-vignette amount at the time is nonzero, 0
  // otherwise; left alone without a post-vignette handler or a time.
  void IsPostVignetteActive(const int64_t* time, double fps, uint32_t* enabled) const;
  // start 0, end -1 (the whole clip); E_FAIL for a null pointer.
  HRESULT GetEffectTimeRange(int64_t* start, int64_t* end);
  // The dehaze amount at the time; E_FAIL without a dehaze handler (amount
  // untouched), E_POINTER for a null amount, else the handler's result.
  HRESULT GetDehazeValue(int64_t time, float fps, float* amount) const;

  // The engine parameter getters: E_FAIL without the effect's handler (the
  // sub-block untouched), else the handler's result (E_POINTER without data).
  HRESULT GetPresetStrengthParam(int64_t time, float fps, float* strength) const;
  HRESULT GetColorMatchParam(int64_t time, float fps, ColorMatchParam* param) const;
  HRESULT GetSingleSourceLightRaysParam(int64_t time, float fps, const DspFrameTask* task, LightRaysParam* param,
                                        uint8_t* markerSwitch) const;
  HRESULT GetDirectionalLightRaysParam(int64_t time, float fps, const DspFrameTask* task,
                                       LightRaysParam* param) const;
  HRESULT GetLensFlareParam(int64_t time, float fps, LensFlareParam* param) const;
  HRESULT GetLightHitParam(int64_t time, float fps, LightHitParam* param) const;
  HRESULT GetSparkleParam(int64_t time, float fps, const DspFrameTask* task, SparkleParam* param) const;
  HRESULT GetBokehParam(int64_t time, float fps, const DspFrameTask* task, BokehParam* param) const;
  HRESULT GetGlitchParam(int64_t time, float fps, const DspFrameTask* task, GlitchParam* param) const;
  HRESULT GetGlowParam(int64_t time, float fps, const DspFrameTask* task, GlowParam* param) const;
  HRESULT GetEnhanceParam(int64_t time, float fps, const DspFrameTask* task, EnhanceParam* param) const;
  HRESULT GetBlackMistParam(int64_t time, float fps, const DspFrameTask* task, BlackMistParam* param) const;
  HRESULT GetHalationParam(int64_t time, float fps, const DspFrameTask* task, HalationParam* param) const;
  // The thirteen getters in the frame's order, each result in its slot.
  void GetEngineEffectParams(int64_t time, float fps, const DspFrameTask* task, EngineEffectParams* params) const;

  // Appends the interpolated curve tables at the time: master, channel 1, 2,
  // 3 (null where a handler is missing or holds no curve). The tables belong
  // to the caller. E_POINTER for a null time or curves, else S_OK.
  HRESULT GetInterpolatedTCMap(const int64_t* time, float fps, std::vector<void*>* curves) const;
  // The same for one mask of the regional curve handlers (searched among the
  // filled blocks); E_FAIL, with nothing appended and nothing left allocated,
  // when the mask has no block in either.
  HRESULT GetInterpolatedTCMap(const int64_t* time, float fps, std::vector<void*>* curves, uint32_t maskId) const;
  // Fills the caller's task with the handler of funcId (regional: slot 5 with
  // activeMaskIds; global: slot 1); E_FAIL without a handler, E_POINTER for a
  // null task, else the handler's result.
  HRESULT ConfigTaskByFuncId(int32_t funcId, int64_t time, float fps, const std::vector<uint32_t>* activeMaskIds,
                             EffectTask* task) const;

  uint32_t m_video_id;
  double v_ratio;
  int64_t mark_in_time;
  int64_t mark_out_time;
  int64_t m_llRangeStart = -1;
  int64_t m_llRangeEnd = -1;
  bool m_bRangeDirty = true;
  EffectHandlerTable m_effectHandlers;
  std::map<uint32_t, RegionalMaskHandler*> m_maskHandlers;  // owned
  tagLutBase* m_pLut = nullptr;                             // owned
  uint32_t m_nLutStrength = 70;
  int64_t m_llCacheBeginTime = -1;

 private:
  void m_fnDump() const;
};

}  // namespace KEL
