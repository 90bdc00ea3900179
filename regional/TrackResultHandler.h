// The agent's tracking-result store: a short write-behind queue of motion
// tracking results in front of the host's tracking database, which is reached
// through the host's database thread.
//
// Threads: every public operation takes m_cs (recursive) for its whole run,
// also while it waits for a task on the database thread. Lock order: the agent's clip lock, a mask handler's lock,
// then m_cs.
#pragma once
#include <cstddef>
#include <cstdint>
#include <list>
#include <type_traits>

#include "kel/KelTracking.h"
#include "platform/Win32.h"
#include "regional/SimpleCompressMask.h"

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
  // E_FAIL. A statement that fails gives its own HRESULT.
  HRESULT CopyMTMaskInfoDB(uint32_t videoId, uint32_t srcMaskId, uint32_t dstMaskId);
  HRESULT GetMaxTrackingID(uint32_t* trackingId);
  HRESULT QueryMotionTrackingMaskInfoDB(uint32_t trackingId, uint32_t videoId, uint32_t maskId,
                                        SimpleCompressMask** mask, int64_t time, float (*center)[2]);
  HRESULT DeleteMotionTrackingMaskInfoDBRange(uint32_t videoId, uint32_t maskId, int64_t time);
  HRESULT DeleteMotionTrackingMaskInfoDBInterval(uint32_t videoId, uint32_t maskId, int64_t start, int64_t end);
  HRESULT GetTavikMask(uint32_t videoId, uint32_t selectionId, SimpleCompressMask** mask);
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

  // Task mechanics: a zeroed task record (null when it cannot be allocated)
  // with its completion event when wait is set; one task run on the host's
  // database thread and waited for without a limit (E_OUTOFMEMORY, nothing
  // handed over, when the record or its event cannot be created); the wait.
  static DBTask* CreateDBTask(const char* name, uint32_t timeout, uint8_t wait, PFN_DBTaskBody body, void* param);
  HRESULT RunDBTask(const char* name, uint32_t timeout, PFN_DBTaskBody body, void* param);
  static void WaitEvent(DBTask* task);

  // Runs one task over the argument record; *result (when asked for) gets
  // what the body left. The task's failure, else the body's statement outcome.
  HRESULT m_fnRunTask(const char* name, PFN_DBTaskBody body, const void* args, void** result);
  // The insert and the update: checked, refused when not writable, then run.
  HRESULT m_fnWriteEntry(const char* who, const char* taskName, PFN_DBTaskBody body, uint32_t trackingId,
                         TrackResultInfo** entry);

  bool m_fnConnected() const { return m_pIQoTinyDB != nullptr && m_CDBAccessThreadMgr != nullptr; }
  void m_fnDestroyQueue() noexcept;
};

}  // namespace KEL
