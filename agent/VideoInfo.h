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

#include "handlers/EffectHandlerBase.h"
#include "handlers/HandlerTable.h"
#include "kel/KelLut.h"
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

  // Creates the mask handler of the host's mask kind (16 gradient, 64
  // ellipse) for *data, which the handler owns from then on, and stores it
  // under maskId, replacing and deleting the handler held there; S_OK.
  // E_INVALIDARG for an unknown kind, E_NOTIMPL for the selection (32) and
  // motion-track (48) kinds, which are not built yet, E_POINTER for a null
  // data pointer, E_OUTOFMEMORY: the clip and the record stay as they were.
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
