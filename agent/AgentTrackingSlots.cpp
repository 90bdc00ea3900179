// Slots 48-58, 84, 85: forwarders to the tracking result store (arguments and
// results unchanged; the store takes its own lock). Slots 62, 63, 72-83, 86-93:
// values, flags and run-length mask records the agent keeps for the host,
// under the tracking lock, and the AI model folder.
#include <new>

#include "agent/AgentWord.h"
#include "agent/QoKelDspAgentImpl.h"
#include "engines/OrvelMgr.h"
#include "runtime/DumpMsg.h"

namespace KEL {

// ---- slots 48-58: the tracking store ------------------------------------------------------------

HRESULT QoKelDspAgentImpl::Add2Queue(uint32_t trackingId, TrackResultInfo** item) {
  // The forwarders down to the database slots leave the tracking lock alone, so a call into the
  // store never nests the store's lock inside the agent's.
  return m_trackResults.Add2Queue(trackingId, item);
}

bool QoKelDspAgentImpl::IsExistInQueue(uint32_t videoId, uint32_t maskId, int64_t time) {
  return m_trackResults.IsExistInQueue(videoId, maskId, time);
}

HRESULT QoKelDspAgentImpl::GetTrackResultInfoFromQueue(uint32_t videoId, uint32_t maskId, int64_t time,
                                                       TrackResultInfo** out) {
  return m_trackResults.GetTrackResultInfoFromQueue(videoId, maskId, time, out);
}

HRESULT QoKelDspAgentImpl::CopyMTMaskInfoDB(uint32_t videoId, uint32_t srcMaskId, uint32_t dstMaskId) {
  return m_trackResults.CopyMTMaskInfoDB(videoId, srcMaskId, dstMaskId);
}

// The three leading ids share one type, so a swapped pair still compiles; keep the order tracking,
// video, mask in step with the store's signature.
HRESULT QoKelDspAgentImpl::FlushQueue2DBUntilPos(uint32_t trackingId, uint32_t videoId, uint32_t maskId,
                                                 int64_t time) {
  return m_trackResults.FlushQueue2DBUntilPos(trackingId, videoId, maskId, time);
}

void QoKelDspAgentImpl::ClearQueue() { m_trackResults.ClearQueue(); }

HRESULT QoKelDspAgentImpl::GetMaxTrackingID(uint32_t* trackingId) { return m_trackResults.GetMaxTrackingID(trackingId); }

// Time goes in by value here, as the moment asked for; GetLatestTrackResultInfoFromQueue passes it
// by pointer instead.
HRESULT QoKelDspAgentImpl::QueryMotionTrackingMaskInfoDB(uint32_t trackingId, uint32_t videoId, uint32_t maskId,
                                                         SimpleCompressMask** mask, int64_t time,
                                                         float (*center)[2]) {
  return m_trackResults.QueryMotionTrackingMaskInfoDB(trackingId, videoId, maskId, mask, time, center);
}

HRESULT QoKelDspAgentImpl::GetLatestTrackResultInfoFromQueue(uint32_t videoId, uint32_t maskId, uint32_t reserved,
                                                             SimpleCompressMask** mask, int64_t* time,
                                                             float (*center)[2]) {
  return m_trackResults.GetLatestTrackResultInfoFromQueue(videoId, maskId, reserved, mask, time, center);
}

HRESULT QoKelDspAgentImpl::DeleteMotionTrackingMaskInfoDBRange(uint32_t videoId, uint32_t maskId, int64_t time) {
  return m_trackResults.DeleteMotionTrackingMaskInfoDBRange(videoId, maskId, time);
}

HRESULT QoKelDspAgentImpl::DeleteMotionTrackingMaskInfoDBInterval(uint32_t videoId, uint32_t maskId, int64_t start,
                                                                  int64_t end) {
  return m_trackResults.DeleteMotionTrackingMaskInfoDBInterval(videoId, maskId, start, end);
}

// ---- slots 84, 85: the tracking database ------------------------------------------------------

bool QoKelDspAgentImpl::SetDBMgr(CDBAccessThreadMgr* threadMgr, IQoTinyDB* db) {
  // Both pointers are checked before the store sees either, so an incomplete pair leaves the
  // store's present database connection as it was.
  if (threadMgr == nullptr || db == nullptr) {
    DumpMsgA("QoKelDspAgentImpl::SetDBMgr, Error. threadMgr or pIQoTinyDB is NULL");
    return false;
  }
  return m_trackResults.SetDBMgr(threadMgr, db);
}

// Only the store is told; the values, flags and mask records the agent keeps stay as they are.
void QoKelDspAgentImpl::CloseDB() { m_trackResults.CloseDB(); }

// ---- slots 62, 63, 72-81, 86, 87: host values and flags -----------------------------------------

int64_t QoKelDspAgentImpl::GetTrackingValue1() { return LoadAgentWord(m_trackingValue1); }

// GetTrackingValue1 reads without the lock, so the store must be atomic even while the lock is
// held. A plain 64-bit write could reach that reader half done on a 32-bit build.
void QoKelDspAgentImpl::SetTrackingValue1(int64_t value) {
  CAgentAutoLock hold(m_trackingLock);
  StoreAgentWord(m_trackingValue1, value);
}

// A plain assignment is enough because the setter and the getter both hold the tracking lock.
// Dropping the lock on one side would make the access a data race; the same holds for the values
// and flags that follow.
void QoKelDspAgentImpl::SetTrackingValue2(uint32_t value) {
  CAgentAutoLock hold(m_trackingLock);
  m_trackingValue2 = value;
}

uint32_t QoKelDspAgentImpl::GetTrackingValue2() {
  CAgentAutoLock hold(m_trackingLock);
  return m_trackingValue2;
}

void QoKelDspAgentImpl::SetTrackingFlag1(uint8_t value) {
  CAgentAutoLock hold(m_trackingLock);
  m_trackingFlag1 = value;
}

uint8_t QoKelDspAgentImpl::GetTrackingFlag1() {
  CAgentAutoLock hold(m_trackingLock);
  return m_trackingFlag1;
}

void QoKelDspAgentImpl::SetTrackingValue3(int64_t value) {
  CAgentAutoLock hold(m_trackingLock);
  m_trackingValue3 = value;
}

int64_t QoKelDspAgentImpl::GetTrackingValue3() {
  CAgentAutoLock hold(m_trackingLock);
  return m_trackingValue3;
}

void QoKelDspAgentImpl::SetTrackingFlag2(uint8_t value) {
  CAgentAutoLock hold(m_trackingLock);
  m_trackingFlag2 = value;
}

uint8_t QoKelDspAgentImpl::GetTrackingFlag2() {
  CAgentAutoLock hold(m_trackingLock);
  return m_trackingFlag2;
}

// The result is 1 for every value, zero included; it does not say whether the stored value
// changed.
uint32_t QoKelDspAgentImpl::SetTrackingValue4(uint32_t value) {
  CAgentAutoLock hold(m_trackingLock);
  m_trackingValue4 = value;
  return 1;
}

uint32_t QoKelDspAgentImpl::GetTrackingValue4() {
  CAgentAutoLock hold(m_trackingLock);
  return m_trackingValue4;
}

int64_t QoKelDspAgentImpl::GetTrackingValue5() {
  CAgentAutoLock hold(m_trackingLock);
  return m_trackingValue5;
}

void QoKelDspAgentImpl::SetTrackingValue5(int64_t value) {
  CAgentAutoLock hold(m_trackingLock);
  m_trackingValue5 = value;
}

// ---- slots 82, 83: the two run-length mask records ----------------------------------------------

void QoKelDspAgentImpl::SetMaskRecords(SimpleCompressMask** first, SimpleCompressMask** second,
                                       uint32_t (*size)[2]) {
  // All three are dereferenced below, so one null refuses the whole call. The held records and
  // sizes then stay, and the caller keeps what it passed.
  if (first == nullptr || second == nullptr || size == nullptr) {
    DumpMsgA("QoKelDspAgentImpl::SetMaskRecords, Error. first, second or size is NULL");
    return;
  }
  SimpleCompressMask* newFirst = *first;
  SimpleCompressMask* newSecond = *second;
  // Two nulls pass this test on purpose of the first condition: passing null in both places drops
  // both held records.
  if (newFirst != nullptr && newFirst == newSecond) {
    // One record cannot be owned twice: it would be freed twice.
    DumpMsgA("QoKelDspAgentImpl::SetMaskRecords, Error. The same record is passed twice (%p)",
             static_cast<void*>(newFirst));
    return;
  }
  // The lock is taken after the checks, so no refusal is logged under it. Records and sizes change
  // within one hold, which keeps GetMaskRecords from seeing new records with old sizes.
  CAgentAutoLock hold(m_trackingLock);
  // A held record that comes back (in either place) stays; the others go.
  for (SimpleCompressMask** held : {&m_pMaskRecord1, &m_pMaskRecord2}) {
    // With A and B held, a call with (B, C) frees A, keeps B, which moves to the first place, and
    // takes C as the second. Passing (A, B) again frees nothing.
    if (*held != nullptr && *held != newFirst && *held != newSecond) m_fnFreeMaskRecord(*held);
  }
  // The members are overwritten only after the loop, which still compares the old pointers. From
  // here on the agent owns both records and the caller must not free them.
  m_pMaskRecord1 = newFirst;
  m_pMaskRecord2 = newSecond;
  m_maskRecordSize[0] = (*size)[0];
  m_maskRecordSize[1] = (*size)[1];
}

// The records are lent, not given: SetMaskRecords frees one that it replaces, so the caller must
// be done with them before that call. The size result points at the agent's own two-element array
// and follows later changes.
void QoKelDspAgentImpl::GetMaskRecords(SimpleCompressMask** first, SimpleCompressMask** second, uint32_t** size) {
  // Unlike in SetMaskRecords, a null argument is only logged; the places that are present still
  // get filled.
  if (first == nullptr || second == nullptr || size == nullptr)
    DumpMsgA("QoKelDspAgentImpl::GetMaskRecords, Error. first, second or size is NULL");
  CAgentAutoLock hold(m_trackingLock);
  if (first != nullptr) *first = m_pMaskRecord1;
  if (second != nullptr) *second = m_pMaskRecord2;
  if (size != nullptr) *size = m_maskRecordSize;
}

// ---- slots 88-93 --------------------------------------------------------------------------------------

uint8_t QoKelDspAgentImpl::GetApplyEffectTracking() { return m_bApplyEffectTracking; }  // fixed at construction

void QoKelDspAgentImpl::SetUserFlag2(uint8_t flag) { StoreAgentWord(m_userFlag2, flag); }

uint8_t QoKelDspAgentImpl::GetUserFlag2() { return LoadAgentWord(m_userFlag2); }

HostWString QoKelDspAgentImpl::GetOrvelModelFolder() {
  // Without a manager the folder is an empty string, and nothing is logged.
  if (m_pOrvelMgr == nullptr) return HostWString();
  try {
    // Both the path and its copy into the host's string type may allocate. Catching the failure
    // here keeps the exception from reaching the host, which gets an empty folder instead.
    const std::u16string folder = m_pOrvelMgr->GetModelPath();
    return HostWString(folder);
  } catch (const std::bad_alloc&) {
    DumpMsgA("KEL::QoKelDspAgentImpl::GetOrvelModelFolder, Error. Out of memory");
    return HostWString();
  }
}

void QoKelDspAgentImpl::SetMaskOverlay(uint8_t enable) {
  CAgentAutoLock hold(m_trackingLock);
  // The atomic store would also serve a reader that does not hold the lock; GetMaskOverlay does
  // hold it and can read the flag plainly.
  StoreAgentWord(m_bMaskOverlay, enable);
}

uint8_t QoKelDspAgentImpl::GetMaskOverlay() {
  CAgentAutoLock hold(m_trackingLock);
  return m_bMaskOverlay;
}

}  // namespace KEL
