// The agent's tracking-result store: a short write-behind queue of motion
// tracking results in front of the host's tracking database, which is reached
// through the host's database thread.
//
// Threads: every public operation except GetTavikMask takes m_cs (recursive)
// for its whole run. Lock order: the agent's clip lock, a mask handler's lock,
// then m_cs.
#pragma once
#include <cstddef>
#include <cstdint>
#include <list>
#include <type_traits>

#include "platform/Win32.h"
#include "regional/SimpleCompressMask.h"

// One tracking result (40 bytes, the host's layout). Built by the host and
// handed over with ownership, or built by the store; destroying it destroys
// its mask.
struct TrackResultInfo {
  uint32_t m_video_id = 0;
  uint32_t m_mask_id = 0;
  SimpleCompressMask* scm = nullptr;  // owned; may be null
  int64_t m_time = 0;                 // 100-ns units
  float center_x = 0.0f;
  float center_y = 0.0f;
  uint32_t m_state = 0;  // TRACK_RESULT_STATE_* or an ordinary result
  uint32_t nPadding24 = 0;

  TrackResultInfo() = default;
  ~TrackResultInfo() { delete scm; }
  TrackResultInfo(const TrackResultInfo&) = delete;
  TrackResultInfo& operator=(const TrackResultInfo&) = delete;
};
static_assert(std::is_standard_layout_v<TrackResultInfo>);
static_assert(sizeof(TrackResultInfo) == 40);
static_assert(offsetof(TrackResultInfo, m_video_id) == 0);
static_assert(offsetof(TrackResultInfo, m_mask_id) == 4);
static_assert(offsetof(TrackResultInfo, scm) == 8);
static_assert(offsetof(TrackResultInfo, m_time) == 16);
static_assert(offsetof(TrackResultInfo, center_x) == 24);
static_assert(offsetof(TrackResultInfo, center_y) == 28);
static_assert(offsetof(TrackResultInfo, m_state) == 32);

// Results in these states are never written to the database.
inline constexpr uint32_t TRACK_RESULT_STATE_SKIP2 = 2;
inline constexpr uint32_t TRACK_RESULT_STATE_SKIP3 = 3;
inline constexpr bool IsUnstoredTrackResultState(uint32_t state) {
  return state == TRACK_RESULT_STATE_SKIP2 || state == TRACK_RESULT_STATE_SKIP3;
}

// The host's tracking database, called by slot. The store holds one reference
// while it keeps the database. (The statement and query slots follow with the
// database operations.)
struct IQoTinyDB {
  virtual ULONG AddRef() = 0;   // 0
  virtual ULONG Release() = 0;  // 1
};

// The host's database thread; only its address is kept here.
class CDBAccessThreadMgr;

namespace KEL {

class TrackResultHandler {
 public:
  TrackResultHandler();
  // Destroys every queued result and drops the database reference; the
  // manager is not called.
  ~TrackResultHandler();
  TrackResultHandler(const TrackResultHandler&) = delete;
  TrackResultHandler& operator=(const TrackResultHandler&) = delete;

  // Queue (agent slots 48-50, 52, 53, 56).
  HRESULT Add2Queue(uint32_t trackingId, TrackResultInfo** item);
  bool IsExistInQueue(uint32_t videoId, uint32_t maskId, int64_t time);
  HRESULT GetTrackResultInfoFromQueue(uint32_t videoId, uint32_t maskId, int64_t time, TrackResultInfo** out);
  HRESULT FlushQueue2DBUntilPos(uint32_t trackingId, uint32_t videoId, uint32_t maskId, int64_t time);
  void ClearQueue();
  HRESULT GetLatestTrackResultInfoFromQueue(uint32_t videoId, uint32_t maskId, uint32_t reserved,
                                            SimpleCompressMask** mask, int64_t* time, float (*center)[2]);

  // Database (agent slots 51, 54, 55, 57, 58; GetTavikMask for the motion-track
  // masks). Without a database and a manager each logs its line and fails with
  // E_FAIL.
  HRESULT CopyMTMaskInfoDB(uint32_t videoId, uint32_t srcMaskId, uint32_t dstMaskId);
  HRESULT GetMaxTrackingID(uint32_t* trackingId);
  HRESULT QueryMotionTrackingMaskInfoDB(uint32_t trackingId, uint32_t videoId, uint32_t maskId,
                                        SimpleCompressMask** mask, int64_t time, float (*center)[2]);
  HRESULT DeleteMotionTrackingMaskInfoDBRange(uint32_t videoId, uint32_t maskId, int64_t time);
  HRESULT DeleteMotionTrackingMaskInfoDBInterval(uint32_t videoId, uint32_t maskId, int64_t start, int64_t end);
  HRESULT GetTavikMask(uint32_t videoId, uint32_t selectionId, SimpleCompressMask** mask);  // takes no lock
  HRESULT QueryLatestMotionTrackingMaskInfoDB(uint32_t videoId, uint32_t maskId, uint32_t trackingId,
                                              SimpleCompressMask** mask, int64_t* time, float (*center)[2]);
  HRESULT DeleteMotionTrackingMaskInfoDB(uint32_t videoId, uint32_t maskId, int64_t time);

  // Connection (agent slots 84, 85).
  bool SetDBMgr(CDBAccessThreadMgr* threadMgr, IQoTinyDB* db);
  void CloseDB();

  // Prints the queue when logging is on (the caller holds m_cs).
  void DumpQueue();

  // Queue length, for tests and dumps.
  size_t QueueSize();

  CRITICAL_SECTION m_cs;
  CDBAccessThreadMgr* m_CDBAccessThreadMgr = nullptr;  // not owned
  IQoTinyDB* m_pIQoTinyDB = nullptr;                   // one reference held
  std::list<TrackResultInfo*> m_queue;                 // oldest first; owned; entries may be null

 private:
  // Database operations called with m_cs held.
  HRESULT IsTrackingMaskInfoExist(uint32_t trackingId, uint32_t videoId, uint32_t maskId, int64_t time,
                                  uint32_t* exists);
  HRESULT AddMotionTrackingMaskInfo2DB(uint32_t trackingId, TrackResultInfo** entry);
  HRESULT UpdateMotionTrackingMaskInfoDB(uint32_t trackingId, TrackResultInfo** entry);

  bool m_fnConnected() const { return m_pIQoTinyDB != nullptr && m_CDBAccessThreadMgr != nullptr; }
  void m_fnDestroyQueue() noexcept;
};

}  // namespace KEL
