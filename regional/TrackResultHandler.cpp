#include "regional/TrackResultHandler.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "runtime/DumpMsg.h"

namespace KEL {
namespace {

class CsHold {
 public:
  explicit CsHold(CRITICAL_SECTION* cs) : m_cs(cs) { EnterCriticalSection(m_cs); }
  ~CsHold() { LeaveCriticalSection(m_cs); }
  CsHold(const CsHold&) = delete;
  CsHold& operator=(const CsHold&) = delete;

 private:
  CRITICAL_SECTION* m_cs;
};

bool Matches(const TrackResultInfo* e, uint32_t videoId, uint32_t maskId) {
  return e != nullptr && e->m_video_id == videoId && e->m_mask_id == maskId;
}

// A deep copy (mask and runs included); throws std::bad_alloc.
TrackResultInfo* CopyResult(const TrackResultInfo& src) {
  auto* copy = new TrackResultInfo;
  copy->m_video_id = src.m_video_id;
  copy->m_mask_id = src.m_mask_id;
  copy->m_time = src.m_time;
  copy->center_x = src.center_x;
  copy->center_y = src.center_y;
  copy->m_state = src.m_state;
  if (src.scm != nullptr) {
    try {
      copy->scm = new SimpleCompressMask;
      const size_t floats = static_cast<size_t>(src.scm->nCount) * kSimpleCompressMaskRunFloats;
      if (src.scm->pRuns != nullptr && floats > 0) {
        copy->scm->pRuns = new float[floats];
        std::memcpy(copy->scm->pRuns, src.scm->pRuns, floats * sizeof(float));
        copy->scm->nCount = src.scm->nCount;
      }
    } catch (...) {
      delete copy;
      throw;
    }
  }
  return copy;
}

// The database hand-off is not part of this build: a connected store reports it.
HRESULT NotImplemented(const char* operation) {
  DumpMsgA("TrackResultHandler::%s, Error. Database tasks are not implemented", operation);
  return E_NOTIMPL;
}

}  // namespace

TrackResultHandler::TrackResultHandler() { InitializeCriticalSection(&m_cs); }

TrackResultHandler::~TrackResultHandler() {
  m_fnDestroyQueue();
  if (m_pIQoTinyDB != nullptr) {
    m_pIQoTinyDB->Release();
    m_pIQoTinyDB = nullptr;
  }
  m_CDBAccessThreadMgr = nullptr;
  DeleteCriticalSection(&m_cs);
}

void TrackResultHandler::m_fnDestroyQueue() noexcept {
  DumpMsgA("TrackResultHandler::ClearQueue, Info. Enter");
  for (TrackResultInfo* e : m_queue) delete e;
  m_queue.clear();
}

size_t TrackResultHandler::QueueSize() {
  CsHold hold(&m_cs);
  return m_queue.size();
}

// ---- queue -----------------------------------------------------------------------

HRESULT TrackResultHandler::Add2Queue(uint32_t trackingId, TrackResultInfo** item) {
  if (item == nullptr) {
    DumpMsgA("TrackResultHandler::Add2Queue, Error. item is NULL");
    return E_POINTER;
  }
  CsHold hold(&m_cs);
  // A result already queued stays queued once (queued twice it would be deleted twice).
  if (*item != nullptr && std::find(m_queue.begin(), m_queue.end(), *item) != m_queue.end()) {
    DumpMsgA("TrackResultHandler::Add2Queue, Error. The item is already queued (%p)", static_cast<void*>(*item));
    return E_INVALIDARG;
  }
  HRESULT result = S_OK;
  while (m_queue.size() >= 5) {
    TrackResultInfo* oldest = m_queue.front();
    if (oldest != nullptr && !IsUnstoredTrackResultState(oldest->m_state)) {
      uint32_t exists = 0;
      (void)IsTrackingMaskInfoExist(trackingId, oldest->m_video_id, oldest->m_mask_id, oldest->m_time, &exists);
      if (exists != 0) {
        DumpMsgA("TrackResultHandler::Add2Queue, Warning. Mask is already existent. -> update it");
        result = UpdateMotionTrackingMaskInfoDB(trackingId, &oldest);
        if (FAILED(result)) DumpMsgA("TrackResultHandler::Add2Queue, Error. UpdateMotionTrackingMaskInfoDB Fail");
      } else {
        result = AddMotionTrackingMaskInfo2DB(trackingId, &oldest);
      }
    }
    delete oldest;
    m_queue.pop_front();
  }
  try {
    m_queue.push_back(*item);
  } catch (const std::bad_alloc&) {
    // Ownership passed with the call: the result is dropped, not handed back.
    DumpMsgA("TrackResultHandler::Add2Queue, Error. Out of memory");
    delete *item;
    return E_OUTOFMEMORY;
  }
  DumpQueue();
  return result;
}

bool TrackResultHandler::IsExistInQueue(uint32_t videoId, uint32_t maskId, int64_t time) {
  CsHold hold(&m_cs);
  DumpMsgA("TrackResultHandler::IsExistInQueue, Info. (video_id=%d, mask_id=%d, time=%I64d)", videoId, maskId, time);
  for (const TrackResultInfo* e : m_queue)
    if (Matches(e, videoId, maskId) && e->m_time == time) return true;
  return false;
}

HRESULT TrackResultHandler::GetTrackResultInfoFromQueue(uint32_t videoId, uint32_t maskId, int64_t time,
                                                        TrackResultInfo** out) {
  if (out == nullptr) {
    DumpMsgA("TrackResultHandler::GetTrackResultInfoFromQueue, Error. out is NULL");
    return E_POINTER;
  }
  CsHold hold(&m_cs);
  for (const TrackResultInfo* e : m_queue) {
    if (!Matches(e, videoId, maskId) || e->m_time != time) continue;
    DumpMsgA("TrackResultHandler::GetTrackResultInfoFromQueue, Info. (m_video_id=%d, m_mask_id=%d, m_time=%I64d)",
             e->m_video_id, e->m_mask_id, e->m_time);
    try {
      *out = CopyResult(*e);
    } catch (const std::bad_alloc&) {
      DumpMsgA("TrackResultHandler::GetTrackResultInfoFromQueue, Error. Out of memory");
      return E_OUTOFMEMORY;
    }
    return S_OK;
  }
  return E_FAIL;
}

HRESULT TrackResultHandler::GetLatestTrackResultInfoFromQueue(uint32_t videoId, uint32_t maskId, uint32_t reserved,
                                                              SimpleCompressMask** mask, int64_t* time,
                                                              float (*center)[2]) {
  (void)reserved;
  if (mask == nullptr || time == nullptr || center == nullptr) {
    DumpMsgA("TrackResultHandler::GetLatestTrackResultInfoFromQueue, Error. output is NULL");
    return E_POINTER;
  }
  CsHold hold(&m_cs);
  for (auto it = m_queue.rbegin(); it != m_queue.rend(); ++it) {
    const TrackResultInfo* e = *it;
    if (!Matches(e, videoId, maskId) || IsUnstoredTrackResultState(e->m_state)) continue;
    *time = e->m_time;
    *mask = e->scm;
    (*center)[0] = e->center_x;
    (*center)[1] = e->center_y;
    return S_OK;
  }
  return E_FAIL;
}

HRESULT TrackResultHandler::FlushQueue2DBUntilPos(uint32_t trackingId, uint32_t videoId, uint32_t maskId,
                                                  int64_t time) {
  CsHold hold(&m_cs);
  HRESULT result = S_OK;
  // The leading run of matching entries, taken out in queue order.
  std::list<TrackResultInfo*> flushed;
  while (!m_queue.empty()) {
    TrackResultInfo* e = m_queue.front();
    if (!Matches(e, videoId, maskId) || e->m_time > time || IsUnstoredTrackResultState(e->m_state)) break;
    DumpMsgA("[TrackResultHandler] FlushQueue2DBUntilPos, Info. Item flush (m_video_id=%d, m_mask_id=%d, "
             "m_time=%I64d)",
             e->m_video_id, e->m_mask_id, e->m_time);
    flushed.splice(flushed.end(), m_queue, m_queue.begin());
  }
  for (TrackResultInfo* e : flushed) {
    const HRESULT hr = AddMotionTrackingMaskInfo2DB(trackingId, &e);
    if (FAILED(hr)) {
      DumpMsgA("[TrackResultHandler] FlushQueue2DBUntilPos, Error. AddMotionTrackingMaskInfo2DB Fail");
      result = hr;
    }
    delete e;
  }
  return result;
}

void TrackResultHandler::ClearQueue() {
  CsHold hold(&m_cs);
  m_fnDestroyQueue();
}

void TrackResultHandler::DumpQueue() {
  if (!g_bDumpMsg.load(std::memory_order_relaxed)) return;
  DumpMsgA("KEL::TrackResultHandler::DumpQueue Start to DumpQueue() QueueSize=%d", static_cast<int>(m_queue.size()));
  for (const TrackResultInfo* e : m_queue)
    if (e != nullptr)
      DumpMsgA("TrackResultHandler::DumpQueue, Info. (m_video_id=%d, m_mask_id=%d, m_time=%I64d)", e->m_video_id,
               e->m_mask_id, e->m_time);
}

// ---- database ----------------------------------------------------------------------

HRESULT TrackResultHandler::IsTrackingMaskInfoExist(uint32_t trackingId, uint32_t videoId, uint32_t maskId,
                                                    int64_t time, uint32_t* exists) {
  (void)trackingId;
  if (!m_fnConnected()) {
    DumpMsgA("TrackResultHandler::IsTrackingMaskInfoExist, Error. m_pIQoTinyDB or m_CDBAccessThreadMgr is NULL");
    return E_FAIL;
  }
  if (exists == nullptr) {
    DumpMsgA("TrackResultHandler::IsTrackingMaskInfoExist, Error. bExist is NULL");
    return E_FAIL;
  }
  DumpMsgA("TrackResultHandler::IsTrackingMaskInfoExist, Info. video_id=%d, mask_id=%d, time=%I64d", videoId, maskId,
           time);
  return NotImplemented("IsTrackingMaskInfoExist");
}

HRESULT TrackResultHandler::AddMotionTrackingMaskInfo2DB(uint32_t trackingId, TrackResultInfo** entry) {
  (void)trackingId, (void)entry;
  if (!m_fnConnected()) {
    DumpMsgA("[TrackResultHandler] AddMotionTrackingMaskInfo2DB, Error. m_pIQoTinyDB or m_CDBAccessThreadMgr is "
             "NULL");
    return E_FAIL;
  }
  return NotImplemented("AddMotionTrackingMaskInfo2DB");
}

HRESULT TrackResultHandler::UpdateMotionTrackingMaskInfoDB(uint32_t trackingId, TrackResultInfo** entry) {
  (void)trackingId, (void)entry;
  if (!m_fnConnected()) {
    DumpMsgA("[TrackResultHandler] UpdateMotionTrackingMaskInfoDB, Error. m_pIQoTinyDB or m_CDBAccessThreadMgr is "
             "NULL");
    return E_FAIL;
  }
  return NotImplemented("UpdateMotionTrackingMaskInfoDB");
}

HRESULT TrackResultHandler::CopyMTMaskInfoDB(uint32_t videoId, uint32_t srcMaskId, uint32_t dstMaskId) {
  (void)dstMaskId;
  CsHold hold(&m_cs);
  if (!m_fnConnected()) {
    DumpMsgA("TrackResultHandler::CopyMTMaskInfoDB, Error. m_pIQoTinyDB or m_CDBAccessThreadMgr is NULL");
    return E_FAIL;
  }
  DumpMsgA("TrackResultHandler::CopyMTMaskInfoDB, Info. video_id=%d, mask_id=%d", videoId, srcMaskId);
  return NotImplemented("CopyMTMaskInfoDB");
}

HRESULT TrackResultHandler::GetMaxTrackingID(uint32_t* trackingId) {
  (void)trackingId;
  CsHold hold(&m_cs);
  if (!m_fnConnected()) {
    DumpMsgA("TrackResultHandler::GetMaxTrackingID, Error. m_pIQoTinyDB or m_CDBAccessThreadMgr is NULL");
    return E_FAIL;
  }
  return NotImplemented("GetMaxTrackingID");
}

HRESULT TrackResultHandler::QueryMotionTrackingMaskInfoDB(uint32_t trackingId, uint32_t videoId, uint32_t maskId,
                                                          SimpleCompressMask** mask, int64_t time,
                                                          float (*center)[2]) {
  (void)trackingId, (void)center;
  CsHold hold(&m_cs);
  if (!m_fnConnected()) {
    DumpMsgA("TrackResultHandler::QueryMotionTrackingMaskInfoDB, Error. m_pIQoTinyDB or m_CDBAccessThreadMgr is NULL");
    return E_FAIL;
  }
  if (mask == nullptr || *mask == nullptr) {
    DumpMsgA("TrackResultHandler::QueryMotionTrackingMaskInfoDB, Error. mask is NULL");
    return E_FAIL;
  }
  DumpMsgA("TrackResultHandler::QueryMotionTrackingMaskInfoDB, Info. video_id=%d, mask_id=%d, time=%I64d", videoId,
           maskId, time);
  return NotImplemented("QueryMotionTrackingMaskInfoDB");
}

HRESULT TrackResultHandler::DeleteMotionTrackingMaskInfoDBRange(uint32_t videoId, uint32_t maskId, int64_t time) {
  CsHold hold(&m_cs);
  if (!m_fnConnected()) {
    DumpMsgA("TrackResultHandler::DeleteMotionTrackingMaskInfoDBRange, Error. m_pIQoTinyDB or m_CDBAccessThreadMgr "
             "is NULL");
    return E_FAIL;
  }
  DumpMsgA("TrackResultHandler::DeleteMotionTrackingMaskInfoDBRange, Info. video_id=%d, mask_id=%d, time=%I64d",
           videoId, maskId, time);
  return NotImplemented("DeleteMotionTrackingMaskInfoDBRange");
}

HRESULT TrackResultHandler::DeleteMotionTrackingMaskInfoDBInterval(uint32_t videoId, uint32_t maskId, int64_t start,
                                                                   int64_t end) {
  CsHold hold(&m_cs);
  if (!m_fnConnected()) {
    DumpMsgA("TrackResultHandler::DeleteMotionTrackingMaskInfoDBInterval, Error. m_pIQoTinyDB or "
             "m_CDBAccessThreadMgr is NULL");
    return E_FAIL;
  }
  DumpMsgA("TrackResultHandler::DeleteMotionTrackingMaskInfoDBInterval, Info. video_id=%d, mask_id=%d, "
           "startTime=%I64d, endTime=%I64d",
           videoId, maskId, start, end);
  return NotImplemented("DeleteMotionTrackingMaskInfoDBInterval");
}

HRESULT TrackResultHandler::GetTavikMask(uint32_t videoId, uint32_t selectionId, SimpleCompressMask** mask) {
  (void)videoId, (void)selectionId;
  if (!m_fnConnected()) {
    DumpMsgA("KEL::TrackResultHandler::GetTavikMask Error. m_pIQoTinyDB or m_CDBAccessThreadMgr is NULL");
    return E_FAIL;
  }
  if (mask == nullptr) {
    DumpMsgA("KEL::TrackResultHandler::GetTavikMask Error. mask is NULL");
    return E_FAIL;
  }
  return NotImplemented("GetTavikMask");
}

HRESULT TrackResultHandler::QueryLatestMotionTrackingMaskInfoDB(uint32_t videoId, uint32_t maskId,
                                                                uint32_t trackingId, SimpleCompressMask** mask,
                                                                int64_t* time, float (*center)[2]) {
  (void)time, (void)center;
  if (!m_fnConnected()) {
    DumpMsgA("TrackResultHandler::QueryLatestMotionTrackingMaskInfoDB, Error. m_pIQoTinyDB or m_CDBAccessThreadMgr "
             "is NULL");
    return E_FAIL;
  }
  if (mask == nullptr || *mask == nullptr) {
    DumpMsgA("TrackResultHandler::QueryLatestMotionTrackingMaskInfoDB, Error. mask is NULL");
    return E_FAIL;
  }
  DumpMsgA("TrackResultHandler::QueryLatestMotionTrackingMaskInfoDB, Info. video_id=%d, mask_id=%d, tracking_id=%d",
           videoId, maskId, trackingId);
  return NotImplemented("QueryLatestMotionTrackingMaskInfoDB");
}

HRESULT TrackResultHandler::DeleteMotionTrackingMaskInfoDB(uint32_t videoId, uint32_t maskId, int64_t time) {
  if (!m_fnConnected()) {
    DumpMsgA("TrackResultHandler::DeleteMotionTrackingMaskInfoDB, Error. m_pIQoTinyDB or m_CDBAccessThreadMgr is "
             "NULL");
    return E_FAIL;
  }
  DumpMsgA("TrackResultHandler::DeleteMotionTrackingMaskInfoDB, Info. video_id=%d, mask_id=%d, time=%I64d", videoId,
           maskId, time);
  return NotImplemented("DeleteMotionTrackingMaskInfoDB");
}

// ---- connection -----------------------------------------------------------------------

bool TrackResultHandler::SetDBMgr(CDBAccessThreadMgr* threadMgr, IQoTinyDB* db) {
  CsHold hold(&m_cs);
  if (threadMgr == nullptr || db == nullptr) {
    DumpMsgA("QoKelDspAgentImpl::SetDBMgr, Error. threadMgr or pIQoTinyDB is NULL");
    return false;
  }
  // A database given in place of another replaces it: the reference on the
  // old one is dropped, so no reference is left behind.
  db->AddRef();
  IQoTinyDB* previous = m_pIQoTinyDB;
  m_CDBAccessThreadMgr = threadMgr;
  m_pIQoTinyDB = db;
  if (previous != nullptr) previous->Release();
  return true;
}

void TrackResultHandler::CloseDB() {
  CsHold hold(&m_cs);
  if (m_CDBAccessThreadMgr != nullptr) {
    (void)NotImplemented("CloseDB");  // the close task runs on the database thread
    m_CDBAccessThreadMgr = nullptr;
  }
  if (m_pIQoTinyDB != nullptr) {
    m_pIQoTinyDB->Release();
    m_pIQoTinyDB = nullptr;
  }
}

}  // namespace KEL
