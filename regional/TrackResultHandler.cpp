/*
 * Keeps recent tracking results in a short queue and moves them to and from the tracking database.
 * A database request packs its arguments into a record on the stack, hands a task body to the
 * database thread, waits for the task's event and then adopts whatever the body left in pResult.
 * The body's HRESULT travels back in the same parameter block. The queue owns its entries and
 * holds at most five, so adding to a full one writes out or drops the oldest. SetDBMgr must supply
 * the thread manager and database before any request can succeed; CloseDB gives both up again.
 */
#include "regional/TrackResultHandler.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "regional/TrackStatements.h"
#include "runtime/DumpMsg.h"

namespace KEL {
namespace {

// Holds a critical section for one scope. The owning thread may enter it again, which nested calls
// rely on: CopyMTMaskInfoDB holds m_cs while it calls GetMaxTrackingID, which takes it too.
class CsHold {
 public:
  explicit CsHold(CRITICAL_SECTION* cs) : m_cs(cs) { EnterCriticalSection(m_cs); }
  ~CsHold() { LeaveCriticalSection(m_cs); }
  // A copy would leave the section a second time for a single entry.
  CsHold(const CsHold&) = delete;
  CsHold& operator=(const CsHold&) = delete;

 private:
  CRITICAL_SECTION* m_cs;
};

// Time is left to the callers, since lookups want an exact time and flushing wants an upper limit.
// The null test is needed because Add2Queue accepts a null result and queues it.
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
      // A source mask with a count but no array, or with no runs, is copied as a new record
      // without runs, not as a null mask.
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

// A result with a NaN or an infinite centre or run is never written: its text
// would name a column. Logs and returns true for such a result.
bool RefuseUnwritable(const TrackResultInfo& entry, const char* who) {
  if (TrackStatements::IsWritable(entry)) return false;
  DumpMsgA("%s, Error. Non-finite centre or run, not written (video_id=%d, mask_id=%d, time=%I64d)", who,
           entry.m_video_id, entry.m_mask_id, entry.m_time);
  return true;
}

// ---- task bodies: run on the host's database thread, never take m_cs ------------------

// Parameter block of a task. hr carries the outcome of the body's statements
// back to the waiting caller.
struct DBTaskParam {
  IQoTinyDB* pDB = nullptr;
  // Points to an argument record on the waiting caller's stack. The type is not recorded, so the
  // body and the function that starts it must agree on it.
  const void* pArgs = nullptr;
  void* pResult = nullptr;  // taken over by the caller
  // S_OK together with a null pResult means that the statements ran but gave nothing usable; the
  // querying callers turn that into E_FAIL.
  HRESULT hr = S_OK;
};

// Argument records.
struct TrackKeyArgs {  // IsTrackResultExist, QueryTrackResult
  uint32_t nTrackingId;
  uint32_t nVideoId;
  uint32_t nMaskId;
  int64_t llTime;
};
struct TrackWriteArgs {  // InsertTrackResult, UpdateTrackResult
  uint32_t nTrackingId;
  // Borrowed, not copied: the entry must stay alive and unchanged until the wait for the task has
  // ended.
  const TrackResultInfo* pEntry;
};
struct MaskArgs {  // QueryAllTrackResult (mask), QueryTavikMask (selection)
  uint32_t nVideoId;
  uint32_t nId;
};
struct LatestArgs {  // QueryLatestTrackResult
  uint32_t nVideoId;
  uint32_t nMaskId;
  uint32_t nTrackingId;
};
struct DeleteArgs {  // the three deletes; llEnd only for the interval
  uint32_t nVideoId;
  uint32_t nMaskId;
  int64_t llStart;
  int64_t llEnd;
};

using MaskPtr = std::unique_ptr<SimpleCompressMask>;

// Result records.
struct MaxTrackingIDResult {
  uint32_t nTrackingId;
};
struct TrackResultRecord {  // QueryTrackResult: the chosen row, its mask when it parsed
  float fCenterX = 0.0f;
  float fCenterY = 0.0f;
  // Holds one mask or none. None means that the row was found but its mask or centre could not be
  // used, which the caller reports as a failure after passing on the centre.
  std::vector<MaskPtr> masks;
};
struct TrackRow {  // one row of QueryAllTrackResult
  uint32_t nTrackingId = 0;
  int64_t llTime = 0;
  float fCenterX = 0.0f;
  float fCenterY = 0.0f;
  MaskPtr mask;
};
using TrackRowList = std::vector<TrackRow>;
struct LatestTrackResult {
  int64_t llTime = 0;
  float fCenterX = 0.0f;
  float fCenterY = 0.0f;
  MaskPtr mask;  // null when the text does not parse
};
struct TavikMaskResult {
  MaskPtr mask;  // null when the text does not parse
};

DBTaskParam& ParamOf(void* p) { return *static_cast<DBTaskParam*>(p); }
template <class Args>
const Args& ArgsOf(const DBTaskParam& param) {
  // The cast is unchecked: a body that names another record type than its caller filled in would
  // read unrelated bytes.
  return *static_cast<const Args*>(param.pArgs);
}

// A query object, ended on every path by the slot its body documents.
class QueryHold {
 public:
  enum EndSlot { kEndByRelease, kEndByDestructor };
  // A null database gives a null query, so a body must test the object before it uses the arrow or
  // asks for rows.
  QueryHold(IQoTinyDB* db, EndSlot end) : m_q(db != nullptr ? db->CreateQuery() : nullptr), m_end(end) {}
  ~QueryHold() {
    if (m_q == nullptr) return;
    if (m_end == kEndByDestructor)
      m_q->DeletingDestructor(1);
    else
      m_q->Release();
  }
  QueryHold(const QueryHold&) = delete;
  QueryHold& operator=(const QueryHold&) = delete;
  explicit operator bool() const { return m_q != nullptr; }
  IQoTinyDBQuery* operator->() const { return m_q; }

  // Row count of the last statement; a failed count or a negative one is 0.
  int32_t RowCount() const {
    // Callers take 0 as "no rows", so a count that cannot be read behaves like an empty result and
    // not like an error.
    int32_t count = 0;
    if (FAILED(m_q->GetRowCount(&count)) || count < 0) return 0;
    return count;
  }
  // The column's text parsed as a mask; null when the getter fails or the
  // text does not parse.
  MaskPtr Mask(int32_t row, const WCHAR* column) const {
    const WCHAR* value = nullptr;
    if (FAILED(m_q->GetString(row, column, &value)) || value == nullptr) return nullptr;
    // The parser empties the text it is given, so it gets a copy of the column's value. An empty
    // value parses and gives a mask without runs, which is not the same as the null returned on
    // failure.
    std::u16string text(value);
    auto mask = std::make_unique<SimpleCompressMask>();
    if (!WStringToSimpleCompressMask(mask.get(), &text)) return nullptr;
    return mask;
  }
  // Both centre getters; false when either fails.
  bool Centre(int32_t row, float* x, float* y) const {
    // Both getters run before the results are combined, so one coordinate may already be written
    // when the other fails.
    const bool okX = SUCCEEDED(m_q->GetFloat(row, TrackStatements::kColCenterX, x));
    const bool okY = SUCCEEDED(m_q->GetFloat(row, TrackStatements::kColCenterY, y));
    return okX && okY;
  }

 private:
  IQoTinyDBQuery* m_q;
  EndSlot m_end;
};

// Runs a body's work; an allocation that fails ends the body without a result.
template <class Work>
uint64_t RunBody(void* p, Work&& work) noexcept {
  DBTaskParam& param = ParamOf(p);
  // Nothing may escape: the function is noexcept, so an exception passing this point would end the
  // process. The bodies set pResult as their last step, which leaves it null here.
  try {
    return work(param);
  } catch (...) {
    param.hr = E_OUTOFMEMORY;
    return DB_TASK_NO_RESULT;
  }
}

// CreateQuery gave no object.
uint64_t NoQueryObject(DBTaskParam& param) {
  // The failure has to be put in hr, because RunDBTask does not pass the body's return code on to
  // its caller.
  param.hr = E_FAIL;
  return DB_TASK_NO_RESULT;
}

uint64_t GetMaxTrackingIDTask(void* p) noexcept {
  return RunBody(p, [](DBTaskParam& param) -> uint64_t {
    const std::u16string sql = TrackStatements::SelectMaxTrackingID();
    DumpMsgW(u"TrackResultHandler::GetMaxTrackingID, Info. wstrCommand=%s", sql.c_str());
    QueryHold q(param.pDB, QueryHold::kEndByRelease);
    if (!q) return NoQueryObject(param);
    param.hr = q->Run(sql.c_str());
    // A failed statement still counts as a finished task; the caller learns of the failure from
    // hr.
    if (FAILED(param.hr)) return DB_TASK_DONE;
    const int32_t count = q.RowCount();
    DumpMsgW(u"TrackResultHandler::GetMaxTrackingID, Info. nCount=%d", count);
    // MAX over no rows is one row of NULL: the getter fails and the value stays 0.
    int32_t value = 0;
    if (count != 0) (void)q->GetInt32(0, TrackStatements::kColMaxTrackingID, &value);
    // With nothing stored this is a record holding 0, so CopyMTMaskInfoDB starts its new ids at 1.
    // The caller frees the record.
    param.pResult = new MaxTrackingIDResult{static_cast<uint32_t>(value)};
    return DB_TASK_DONE;
  });
}

// Logs the entry written by InsertTrackResult or UpdateTrackResult.
void LogWrite(const char* enter, const char* values, uint32_t trackingId, const TrackResultInfo& e) {
  // The parameter values is the format string. Its placeholders must follow the order of the
  // arguments below: tracking id, video id, mask id, scm, time, center_x, center_y.
  DumpMsgA("%s", enter);
  DumpMsgA(values, trackingId, e.m_video_id, e.m_mask_id, static_cast<void*>(e.scm), e.m_time,
           static_cast<double>(e.center_x), static_cast<double>(e.center_y));
}

// Executes a write; text built from an unwritable entry is empty and refused.
void ExecuteWrite(DBTaskParam& param, const std::u16string& sql) {
  param.hr = sql.empty() ? E_INVALIDARG : param.pDB->Execute(sql.c_str());
}

// InsertTrackResult and UpdateTrackResult: the entry is logged, its statement executed.
template <std::u16string (*Build)(uint32_t, const TrackResultInfo&)>
uint64_t WriteBody(void* p, const char* enter, const char* values) noexcept {
  return RunBody(p, [enter, values](DBTaskParam& param) -> uint64_t {
    const auto& a = ArgsOf<TrackWriteArgs>(param);
    // The entry is read here on the database thread while the calling thread is blocked in
    // WaitEvent, so the two do not touch it at the same time.
    LogWrite(enter, values, a.nTrackingId, *a.pEntry);
    ExecuteWrite(param, Build(a.nTrackingId, *a.pEntry));
    return DB_TASK_DONE;
  });
}

// Joins the insert statement's builder and its log texts to the shared write body. The caller sees
// the result of Execute, or E_INVALIDARG when the builder returned empty text.
uint64_t InsertTrackResult(void* p) noexcept {
  return WriteBody<TrackStatements::InsertTrackResult>(
      p, "TrackResultHandler::InsertTrackResult, Info. enter",
      "TrackResultHandler::InsertTrackResult, Info. tracking_id=%d, video_id=%d, mask_id=%d, scm=%p, time=%I64d, "
      "center_x=%f, center_y=%f");
}

uint64_t UpdateTrackResult(void* p) noexcept {
  return WriteBody<TrackStatements::UpdateTrackResult>(
      p, "TrackResultHandler::UpdateTrackResult, Info. enter",
      "TrackResultHandler::UpdateTrackResult, Info. tracking_id=%d, video_id=%d, mask_id=%d, scm=%p, time=%I64d, "
      "center_x=%f, center_y=%f");
}

uint64_t IsTrackResultExist(void* p) noexcept {
  return RunBody(p, [](DBTaskParam& param) -> uint64_t {
    const auto& a = ArgsOf<TrackKeyArgs>(param);
    const std::u16string sql =
        TrackStatements::SelectTrackResultExists(a.nTrackingId, a.nVideoId, a.nMaskId, a.llTime);
    DumpMsgW(u"TrackResultHandler::IsTrackResultExist, Info. wstrCommand=%s", sql.c_str());
    QueryHold q(param.pDB, QueryHold::kEndByRelease);
    if (!q) return NoQueryObject(param);
    param.hr = q->Run(sql.c_str());
    if (FAILED(param.hr)) return DB_TASK_DONE;
    const int32_t count = q.RowCount();
    DumpMsgW(u"TrackResultHandler::IsTrackResultExist, Info. nCount=%d", count);
    // The flag is stored in the pointer itself, so there is nothing to allocate or free. The
    // receiver may only compare it with null, never dereference or delete it.
    param.pResult = reinterpret_cast<void*>(static_cast<uintptr_t>(count >= 1 ? 1 : 0));
    return DB_TASK_DONE;
  });
}

// Works in two statements on one query object: the first reads the least and greatest stored time
// and ends the search early when the wanted time lies outside them, the second fetches the
// candidate rows, from which the nearest is chosen.
uint64_t QueryTrackResult(void* p) noexcept {
  return RunBody(p, [](DBTaskParam& param) -> uint64_t {
    const auto& a = ArgsOf<TrackKeyArgs>(param);
    QueryHold q(param.pDB, QueryHold::kEndByRelease);
    if (!q) return NoQueryObject(param);
    std::u16string sql = TrackStatements::SelectTrackResultRange(a.nTrackingId, a.nVideoId, a.nMaskId);
    param.hr = q->Run(sql.c_str());
    if (FAILED(param.hr) || q.RowCount() == 0) return DB_TASK_DONE;
    // No rows of the run give one row of NULLs: both getters fail.
    int64_t maxPos = 0;
    int64_t minPos = 0;
    if (FAILED(q->GetInt64(0, TrackStatements::kColMaxKeyFramePos, &maxPos)) ||
        FAILED(q->GetInt64(0, TrackStatements::kColMinKeyFramePos, &minPos)))
      return DB_TASK_DONE;
    // Leaving here keeps hr at S_OK and pResult null, so the caller gets E_FAIL. With stored times
    // 100 to 300, a request for 350 stops here and is not answered with the row at 300.
    if (a.llTime < minPos || a.llTime > maxPos) {
      DumpMsgA("TrackResultHandler::QueryTrackResult the time out of range, skip query result. Max=%lld, Min=%lld, "
               "time=%lld",
               maxPos, minPos, a.llTime);
      return DB_TASK_DONE;
    }

    sql = TrackStatements::SelectTrackResultWindow(a.nTrackingId, a.nVideoId, a.nMaskId, a.llTime);
    DumpMsgW(u"TrackResultHandler::QueryTrackResult, Info. wstrCommand=%s", sql.c_str());
    param.hr = q->Run(sql.c_str());
    if (FAILED(param.hr)) return DB_TASK_DONE;
    const int32_t count = q.RowCount();
    if (count == 0) return DB_TASK_DONE;

    // The row closest at or before the time; the first on a tie. Rows whose
    // time cannot be read or lies outside the window are passed over.
    int32_t chosen = -1;
    int64_t chosenPos = 0;
    for (int32_t row = 0; row < count; ++row) {
      int64_t pos = 0;
      if (FAILED(q->GetInt64(row, TrackStatements::kColKeyFramePos, &pos))) continue;
      if (!TrackStatements::InWindow(a.llTime, pos)) continue;
      // With rows at 100 and 200 and a wanted time of 250, the distances are 150 and 50, so 200
      // replaces 100. The strict comparison keeps the earlier row when two distances are equal.
      if (chosen < 0 || a.llTime - pos < a.llTime - chosenPos) {
        chosen = row;
        chosenPos = pos;
      }
    }
    DumpMsgW(u"TrackResultHandler::QueryTrackResult, Info. nCount=%d, nClosedIdx=%d, Position=%lld", count, chosen,
             chosenPos);
    if (chosen < 0) return DB_TASK_DONE;

    auto result = std::make_unique<TrackResultRecord>();
    // The condition below reads the centre before it tests the mask, so the centre reaches the
    // record even when the mask did not parse.
    MaskPtr mask = q.Mask(chosen, TrackStatements::kColMask);
    // A centre that cannot be read makes the row unusable, like a mask that does not parse.
    if (q.Centre(chosen, &result->fCenterX, &result->fCenterY) && mask != nullptr)
      result->masks.push_back(std::move(mask));
    param.pResult = result.release();
    return DB_TASK_DONE;
  });
}

// Returns a complete list or none. A list that is handed over has at least one row, and each row
// has a mask that parsed; CopyMTMaskInfoDB relies on both.
uint64_t QueryAllTrackResult(void* p) noexcept {
  return RunBody(p, [](DBTaskParam& param) -> uint64_t {
    const auto& a = ArgsOf<MaskArgs>(param);
    QueryHold q(param.pDB, QueryHold::kEndByDestructor);
    if (!q) return NoQueryObject(param);
    const std::u16string sql = TrackStatements::SelectAllTrackResults(a.nVideoId, a.nId);
    DumpMsgW(u"TrackResultHandler::QueryAllTrackResult %s", sql.c_str());
    param.hr = q->Run(sql.c_str());
    if (FAILED(param.hr)) return DB_TASK_DONE;
    const int32_t count = q.RowCount();
    DumpMsgA("TrackResultHandler::QueryAllTrackResult TotalCount=%d", count);
    if (count == 0) return DB_TASK_DONE;

    auto rows = std::make_unique<TrackRowList>();
    rows->reserve(static_cast<size_t>(count));
    for (int32_t row = 0; row < count; ++row) {
      TrackRow r;
      r.mask = q.Mask(row, TrackStatements::kColMask);
      int32_t trackingId = 0;
      // The tests stop at the first failure. hr is still S_OK then, so the null pResult is what
      // tells the caller, and the rows gathered so far are freed with the list.
      const bool ok = r.mask != nullptr && SUCCEEDED(q->GetInt64(row, TrackStatements::kColKeyFramePos, &r.llTime)) &&
                      q.Centre(row, &r.fCenterX, &r.fCenterY) &&
                      SUCCEEDED(q->GetInt32(row, TrackStatements::kColTrackingID, &trackingId));
      // One unusable row fails the whole list.
      if (!ok) return DB_TASK_NO_RESULT;
      r.nTrackingId = static_cast<uint32_t>(trackingId);
      rows->push_back(std::move(r));
    }
    DumpMsgA("TrackResultHandler::QueryAllTrackResult result Count=%d", static_cast<int>(rows->size()));
    // Ownership passes to the caller only after the last row has been read, so an earlier return
    // or an exception cannot leak the list.
    param.pResult = rows.release();
    return DB_TASK_DONE;
  });
}

uint64_t QueryLatestTrackResult(void* p) noexcept {
  return RunBody(p, [](DBTaskParam& param) -> uint64_t {
    const auto& a = ArgsOf<LatestArgs>(param);
    const std::u16string sql = TrackStatements::SelectLatestTrackResult(a.nVideoId, a.nTrackingId);
    DumpMsgW(u"TrackResultHandler::QueryLatestTrackResult, Info. wstrCommand=%s", sql.c_str());
    QueryHold q(param.pDB, QueryHold::kEndByRelease);
    if (!q) return NoQueryObject(param);
    param.hr = q->Run(sql.c_str());
    if (FAILED(param.hr)) return DB_TASK_DONE;
    const int32_t count = q.RowCount();
    DumpMsgW(u"TrackResultHandler::QueryLatestTrackResult, Info. nCount=%d", count);
    if (count == 0) return DB_TASK_DONE;
    auto result = std::make_unique<LatestTrackResult>();
    // Only row 0 is read, so which result counts as the latest is decided by the statement's own
    // ordering.
    MaskPtr mask = q.Mask(0, TrackStatements::kColMask);
    const bool ok = SUCCEEDED(q->GetInt64(0, TrackStatements::kColKeyFramePos, &result->llTime)) &&
                    q.Centre(0, &result->fCenterX, &result->fCenterY);
    // A time or centre that cannot be read drops the mask, but the record is still returned. The
    // caller then reports success and leaves its mask as it was.
    if (ok) result->mask = std::move(mask);
    param.pResult = result.release();
    return DB_TASK_DONE;
  });
}

// The three deletes: the statement is logged, then executed.
template <std::u16string (*Build)(const DeleteArgs&)>
uint64_t DeleteBody(void* p, const WCHAR* line) noexcept {
  return RunBody(p, [line](DBTaskParam& param) -> uint64_t {
    // The builder is a template argument with one fixed signature, which is why each delete has a
    // small adapter below that picks the fields it needs.
    const std::u16string sql = Build(ArgsOf<DeleteArgs>(param));
    DumpMsgW(line, sql.c_str());
    param.hr = param.pDB->Execute(sql.c_str());
    return DB_TASK_DONE;
  });
}

std::u16string BuildDeleteOne(const DeleteArgs& a) {
  return TrackStatements::DeleteTrackResult(a.nVideoId, a.nMaskId, a.llStart);
}
std::u16string BuildDeleteRange(const DeleteArgs& a) {
  return TrackStatements::DeleteTrackResultRange(a.nVideoId, a.nMaskId, a.llStart);
}
// The only adapter that reads llEnd; the callers of the other two fill that field with 0.
std::u16string BuildDeleteInterval(const DeleteArgs& a) {
  return TrackStatements::DeleteTrackResultInterval(a.nVideoId, a.nMaskId, a.llStart, a.llEnd);
}

uint64_t DeleteTrackResult(void* p) noexcept {
  return DeleteBody<BuildDeleteOne>(p, u"TrackResultHandler::DeleteTrackResult, Info. wstrCommand=%s");
}
uint64_t DeleteTrackResultRange(void* p) noexcept {
  return DeleteBody<BuildDeleteRange>(p, u"TrackResultHandler::DeleteTrackResultRange, Info. wstrCommand=%s");
}
uint64_t DeleteTrackResultInterval(void* p) noexcept {
  return DeleteBody<BuildDeleteInterval>(p, u"TrackResultHandler::DeleteTrackResultInterval, Info. wstrCommand=%s");
}

// Keeps two cases apart: no row leaves pResult null, while a row whose text does not parse gives a
// record with a null mask.
uint64_t QueryTavikMask(void* p) noexcept {
  return RunBody(p, [](DBTaskParam& param) -> uint64_t {
    const auto& a = ArgsOf<MaskArgs>(param);
    QueryHold q(param.pDB, QueryHold::kEndByDestructor);
    if (!q) return NoQueryObject(param);
    const std::u16string sql = TrackStatements::SelectTavikMask(a.nVideoId, a.nId);
    param.hr = q->Run(sql.c_str());
    if (FAILED(param.hr) || q.RowCount() == 0) return DB_TASK_DONE;
    auto result = std::make_unique<TavikMaskResult>();
    result->mask = q.Mask(0, TrackStatements::kColSelectionMask);
    param.pResult = result.release();
    return DB_TASK_DONE;
  });
}

// The order matters: the commit comes before the vacuum, and closing comes last because the vacuum
// still needs the open database. The results are discarded so that a failed commit or vacuum does
// not stop the database from being closed.
uint64_t CloseDBTask(void* p) noexcept {
  return RunBody(p, [](DBTaskParam& param) -> uint64_t {
    if (param.pDB == nullptr) return DB_TASK_DONE;
    (void)param.pDB->CommitTransaction();
    (void)param.pDB->Execute(TrackStatements::Vacuum().c_str());
    (void)param.pDB->CloseDatabase();
    return DB_TASK_DONE;
  });
}

// Moves the runs of from into the caller's record, freeing what it held.
void MoveRuns(SimpleCompressMask* to, SimpleCompressMask* from) {
  // The two records must be different ones, since clearing the target would otherwise free the
  // runs about to be moved. Emptying the source afterwards keeps the array from having two owners.
  to->Clear();
  to->nCount = from->nCount;
  to->pRuns = from->pRuns;
  from->pRuns = nullptr;
  from->nCount = 0;
}

}  // namespace

TrackResultHandler::TrackResultHandler() { InitializeCriticalSection(&m_cs); }

// Results still in the queue are deleted, not written. No lock is taken, so no other thread may
// still be using the handler. The database reference taken in SetDBMgr is released, but the thread
// manager is not owned and its pointer is only dropped.
TrackResultHandler::~TrackResultHandler() {
  m_fnDestroyQueue();
  if (m_pIQoTinyDB != nullptr) {
    m_pIQoTinyDB->Release();
    m_pIQoTinyDB = nullptr;
  }
  m_CDBAccessThreadMgr = nullptr;
  DeleteCriticalSection(&m_cs);
}

// Takes no lock itself: ClearQueue calls it with m_cs held, and the destructor calls it when the
// object is going away.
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
  // On this error, and when the item is already queued, the call does not take over the item.
  // After those two checks it belongs to the handler, which deletes it sooner or later.
  if (item == nullptr) {
    DumpMsgA("TrackResultHandler::Add2Queue, Error. item is NULL");
    return E_POINTER;
  }
  // The lock stays held while the oldest entry is written on the database thread. This is why the
  // task bodies must not take m_cs: each thread would wait for the other.
  CsHold hold(&m_cs);
  // A result already queued stays queued once (queued twice it would be deleted twice).
  if (*item != nullptr && std::find(m_queue.begin(), m_queue.end(), *item) != m_queue.end()) {
    DumpMsgA("TrackResultHandler::Add2Queue, Error. The item is already queued (%p)", static_cast<void*>(*item));
    return E_INVALIDARG;
  }
  // Reports how the oldest entry fared, not the new one: the new item is queued even when writing
  // the old one fails, so a failure code does not by itself mean that the item was turned away.
  HRESULT result = S_OK;
  // With five entries queued, one pass brings the size to 4 and the new item makes it 5 again.
  while (m_queue.size() >= 5) {
    TrackResultInfo* oldest = m_queue.front();
    // An entry in an unstored state matches neither branch and is deleted below without being
    // written. One that cannot be written is logged and dropped in the same way, but with an error
    // code.
    if (oldest != nullptr && !IsUnstoredTrackResultState(oldest->m_state) &&
        RefuseUnwritable(*oldest, "TrackResultHandler::Add2Queue")) {
      result = E_INVALIDARG;
    } else if (oldest != nullptr && !IsUnstoredTrackResultState(oldest->m_state)) {
      // Stays 0 when the lookup fails, so the entry is then inserted. The lookup and the write
      // both use the tracking id passed with this call.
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
    // The entry goes whether or not its write succeeded. Nobody can see the dangling pointer
    // before pop_front, because the lock is held.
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

// Needs all three values to match exactly, and looks at the queue only: a result already written
// out is not found here.
bool TrackResultHandler::IsExistInQueue(uint32_t videoId, uint32_t maskId, int64_t time) {
  CsHold hold(&m_cs);
  DumpMsgA("TrackResultHandler::IsExistInQueue, Info. (video_id=%d, mask_id=%d, time=%I64d)", videoId, maskId, time);
  for (const TrackResultInfo* e : m_queue)
    if (Matches(e, videoId, maskId) && e->m_time == time) return true;
  return false;
}

// Gives the caller a deep copy to own, so it stays valid when the queue later deletes its entry.
// When nothing matches, *out is left alone and E_FAIL is returned.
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

// Searches from the back, so "latest" means the one queued last, not the one with the greatest
// time. *mask receives the queue's own mask, not a copy: the caller must not free it and may use
// it only while that entry stays queued.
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

// Writes out the matching entries at the front of the queue up to the given time. With times 10,
// 20, 30 and a limit of 20, the first two are written and 30 stays. The first entry that does not
// qualify ends the run, so matching entries behind it stay as well.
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
    // Splicing moves the list node without allocating, so it cannot fail and the entry is in
    // exactly one list at a time.
    flushed.splice(flushed.end(), m_queue, m_queue.begin());
  }
  for (TrackResultInfo* e : flushed) {
    // Always inserts, without the existence check that Add2Queue makes. A failure does not stop
    // the remaining entries; the last failing code is the one returned.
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

// Takes no lock, so the caller must hold m_cs, as Add2Queue does.
void TrackResultHandler::DumpQueue() {
  // Avoids walking the queue when logging is off. Relaxed order is enough because no other data
  // depends on the flag.
  if (!g_bDumpMsg.load(std::memory_order_relaxed)) return;
  DumpMsgA("KEL::TrackResultHandler::DumpQueue Start to DumpQueue() QueueSize=%d", static_cast<int>(m_queue.size()));
  for (const TrackResultInfo* e : m_queue)
    if (e != nullptr)
      DumpMsgA("TrackResultHandler::DumpQueue, Info. (m_video_id=%d, m_mask_id=%d, m_time=%I64d)", e->m_video_id,
               e->m_mask_id, e->m_time);
}

// ---- task mechanics ---------------------------------------------------------------------

DBTask* TrackResultHandler::CreateDBTask(const char* name, uint32_t timeout, uint8_t wait, PFN_DBTaskBody body,
                                         void* param) {
  // The braces zero the whole task. The name below is copied up to one character short of its
  // array, so the last byte stays zero and a long name is cut but still terminated.
  auto* task = new (std::nothrow) DBTask{};
  if (task == nullptr) return nullptr;
  if (name != nullptr) std::strncpy(task->szTaskName, name, DB_TASK_NAME_CHARS - 1);
  task->bWait = wait;
  task->dwTimeout = timeout;
  task->pfnBody = body;
  task->pParam = param;
  // Manual reset and initially unsignalled: once set it stays set, so a task that finishes before
  // the wait begins is still noticed.
  if (wait != 0) task->hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  return task;
}

void TrackResultHandler::WaitEvent(DBTask* task) {
  if (task == nullptr || task->hEvent == nullptr) {
    DumpMsgA("[TrackResultHandler] WaitEvent, Error. invalid event");
    return;
  }
  // Without a limit: the body reads the caller's records until it signals.
  (void)WaitForSingleObject(task->hEvent, INFINITE);
  // The handle is closed here and set to null, so a second wait on the same task only logs an
  // error. Deleting the task is left to the caller.
  CloseHandle(task->hEvent);
  task->hEvent = nullptr;
}

// Blocks until the body is done, which is what lets callers pass records from their own stack. The
// S_OK at the end says only that the wait is over; the outcome of the SQL is in the parameter
// block.
HRESULT TrackResultHandler::RunDBTask(const char* name, uint32_t timeout, PFN_DBTaskBody body, void* param) {
  DBTask* task = CreateDBTask(name, timeout, 1, body, param);
  if (task == nullptr) {
    DumpMsgA("[TrackResultHandler] RunDBTask, Error. Out of memory (%s)", name);
    return E_OUTOFMEMORY;
  }
  if (task->hEvent == nullptr) {
    // A task nobody could wait for is not handed over.
    WaitEvent(task);
    delete task;
    return E_OUTOFMEMORY;
  }
  (void)m_CDBAccessThreadMgr->PushTask(task);
  WaitEvent(task);
  // The task can go only after the wait, since the database thread uses it until the event is
  // signalled.
  delete task;
  return S_OK;
}

// ---- database ----------------------------------------------------------------------

HRESULT TrackResultHandler::IsTrackingMaskInfoExist(uint32_t trackingId, uint32_t videoId, uint32_t maskId,
                                                    int64_t time, uint32_t* exists) {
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
  const TrackKeyArgs args{trackingId, videoId, maskId, time};
  void* flag = nullptr;  // the result is the flag itself
  const HRESULT hr = m_fnRunTask("IsTrackResultExist Task", &IsTrackResultExist, &args, &flag);
  *exists = flag != nullptr ? 1 : 0;
  return FAILED(hr) ? hr : S_OK;
}

// Inserts without looking for an existing row. The entry is only read and stays the caller's,
// which is why the calling loops delete it afterwards.
HRESULT TrackResultHandler::AddMotionTrackingMaskInfo2DB(uint32_t trackingId, TrackResultInfo** entry) {
  return m_fnWriteEntry("[TrackResultHandler] AddMotionTrackingMaskInfo2DB", "InsertTrackResult Task",
                        &InsertTrackResult, trackingId, entry);
}

// Expects the row to be stored already; Add2Queue checks that before it chooses this over the
// insert.
HRESULT TrackResultHandler::UpdateMotionTrackingMaskInfoDB(uint32_t trackingId, TrackResultInfo** entry) {
  return m_fnWriteEntry("[TrackResultHandler] UpdateMotionTrackingMaskInfoDB", "UpdateTrackResult Task",
                        &UpdateTrackResult, trackingId, entry);
}

HRESULT TrackResultHandler::m_fnWriteEntry(const char* who, const char* taskName, PFN_DBTaskBody body,
                                           uint32_t trackingId, TrackResultInfo** entry) {
  if (!m_fnConnected()) {
    DumpMsgA("%s, Error. m_pIQoTinyDB or m_CDBAccessThreadMgr is NULL", who);
    return E_FAIL;
  }
  if (entry == nullptr || *entry == nullptr) {
    DumpMsgA("%s, Error. entry is NULL", who);
    return E_POINTER;
  }
  // Checked on the calling thread, so an entry that cannot be written costs no task. The
  // empty-statement test in ExecuteWrite backs this up on the database side.
  if (RefuseUnwritable(**entry, who)) return E_INVALIDARG;
  const TrackWriteArgs args{trackingId, *entry};
  return m_fnRunTask(taskName, body, &args, nullptr);
}

HRESULT TrackResultHandler::m_fnRunTask(const char* name, PFN_DBTaskBody body, const void* args, void** result) {
  // The members not listed keep their defaults, so pResult starts as null and hr as S_OK.
  DBTaskParam param{m_pIQoTinyDB, args};
  const HRESULT hr = RunDBTask(name, DB_TASK_TIMEOUT, body, &param);
  // Handed over even when the body failed. Callers therefore wrap the pointer in its owner before
  // they test the code, so that no record leaks.
  if (result != nullptr) *result = param.pResult;
  // A failure to start the task comes first, because the body has not run then and param.hr still
  // holds its initial S_OK.
  return FAILED(hr) ? hr : param.hr;
}

// Reads all results of one mask and stores them again under another mask of the same video with
// fresh tracking ids. With a stored maximum of 40, rows with ids 7, 7, 9 are written as 41, 41,
// 42, while 7, 9, 7 would become 41, 42, 43.
HRESULT TrackResultHandler::CopyMTMaskInfoDB(uint32_t videoId, uint32_t srcMaskId, uint32_t dstMaskId) {
  // Held from reading the largest id to the last insert, so another call that takes this lock
  // cannot store results in between.
  CsHold hold(&m_cs);
  if (!m_fnConnected()) {
    DumpMsgA("TrackResultHandler::CopyMTMaskInfoDB, Error. m_pIQoTinyDB or m_CDBAccessThreadMgr is NULL");
    return E_FAIL;
  }
  DumpMsgA("TrackResultHandler::CopyMTMaskInfoDB, Info. video_id=%d, mask_id=%d", videoId, srcMaskId);
  uint32_t base = 0;
  HRESULT hr = GetMaxTrackingID(&base);
  // Without the largest id the new ids could collide with stored ones.
  if (FAILED(hr)) return hr;

  const MaskArgs args{videoId, srcMaskId};
  void* raw = nullptr;
  hr = m_fnRunTask("QueryAllTrackResult Task", &QueryAllTrackResult, &args, &raw);
  std::unique_ptr<TrackRowList> rows(static_cast<TrackRowList*>(raw));
  if (FAILED(hr)) return hr;
  // Null means that the source mask has no rows or that one of them was unusable. Past this point
  // the list has at least one row, which makes the access to row 0 below valid.
  if (rows == nullptr) return E_FAIL;

  // Each run of equal tracking ids, in the order returned, gets the next id.
  // Ids are stored signed: the last one must stay at or below 2^31 - 1.
  uint64_t runs = 1;
  for (size_t i = 1; i < rows->size(); ++i) runs += (*rows)[i].nTrackingId != (*rows)[i - 1].nTrackingId;
  // Added in 64 bits and tested before the first insert, so a range that does not fit is refused
  // with nothing written. A maximum of 2147483647 leaves no room even for one run.
  if (uint64_t{base} + runs > 0x7FFFFFFFu) {
    DumpMsgA("TrackResultHandler::CopyMTMaskInfoDB, Error. New tracking ids pass 2147483647 (max=%u, runs=%I64u)",
             base, runs);
    return E_FAIL;
  }

  HRESULT result = S_OK;
  // Starts at 1 because the first new id is base + 1.
  uint64_t n = 1;
  uint32_t previous = (*rows)[0].nTrackingId;
  for (TrackRow& row : *rows) {
    if (row.nTrackingId != previous) {
      ++n;
      previous = row.nTrackingId;
    }
    auto* temp = new (std::nothrow) TrackResultInfo;
    if (temp == nullptr) {
      DumpMsgA("TrackResultHandler::CopyMTMaskInfoDB, Out of memory!!");
      result = E_OUTOFMEMORY;
      break;
    }
    temp->m_video_id = videoId;
    temp->m_mask_id = dstMaskId;
    temp->scm = row.mask.release();  // the temporary owns it from here
    temp->m_time = row.llTime;
    temp->center_x = row.fCenterX;
    temp->center_y = row.fCenterY;
    temp->m_state = 0;
    hr = AddMotionTrackingMaskInfo2DB(static_cast<uint32_t>(uint64_t{base} + n), &temp);
    // Frees the mask taken from the row as well, whether or not the insert succeeded.
    delete temp;
    if (FAILED(hr)) {
      DumpMsgA("TrackResultHandler::AddMotionTrackingMaskInfo2DB, Error");
      // The copy stops at the first failing row; the rows inserted before it remain stored under
      // dstMaskId.
      result = hr;
      break;
    }
  }
  DumpMsgA("TrackResultHandler::CopyMTMaskInfoDB, Info. return list size = %d ", static_cast<int>(rows->size()));
  return result;
}

// Gives 0 when nothing is stored yet. *trackingId is written only on success.
HRESULT TrackResultHandler::GetMaxTrackingID(uint32_t* trackingId) {
  CsHold hold(&m_cs);
  if (!m_fnConnected()) {
    DumpMsgA("TrackResultHandler::GetMaxTrackingID, Error. m_pIQoTinyDB or m_CDBAccessThreadMgr is NULL");
    return E_FAIL;
  }
  if (trackingId == nullptr) {
    DumpMsgA("TrackResultHandler::GetMaxTrackingID, Error. trackingId is NULL");
    return E_POINTER;
  }
  void* raw = nullptr;
  const HRESULT hr = m_fnRunTask("GetMaxTrackingID Task", &GetMaxTrackingIDTask, nullptr, &raw);
  std::unique_ptr<MaxTrackingIDResult> result(static_cast<MaxTrackingIDResult*>(raw));
  if (FAILED(hr)) return hr;
  if (result == nullptr) return E_FAIL;
  *trackingId = result->nTrackingId;
  return S_OK;
}

// Fills a mask record that the caller already has, unlike GetTavikMask, which hands out a new one.
// The record keeps its old runs unless a usable mask is found.
HRESULT TrackResultHandler::QueryMotionTrackingMaskInfoDB(uint32_t trackingId, uint32_t videoId, uint32_t maskId,
                                                          SimpleCompressMask** mask, int64_t time,
                                                          float (*center)[2]) {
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
  const TrackKeyArgs args{trackingId, videoId, maskId, time};
  void* raw = nullptr;
  const HRESULT hr = m_fnRunTask("QueryTrackResult Task", &QueryTrackResult, &args, &raw);
  std::unique_ptr<TrackResultRecord> result(static_cast<TrackResultRecord*>(raw));
  if (FAILED(hr)) return hr;
  if (result == nullptr) return E_FAIL;
  // The centre is optional and is passed on before the mask is tested, so it may be set even
  // though the call then returns E_FAIL.
  if (center != nullptr) {
    (*center)[0] = result->fCenterX;
    (*center)[1] = result->fCenterY;
  }
  if (result->masks.empty()) return E_FAIL;
  MoveRuns(*mask, result->masks.front().get());
  return S_OK;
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
  // The last field is the interval's end, which this statement does not use.
  const DeleteArgs args{videoId, maskId, time, 0};
  return m_fnRunTask("DeleteTrackResultRange Task", &DeleteTrackResultRange, &args, nullptr);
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
  // The only delete that fills both time fields; which rows on the edges are included is decided
  // by TrackStatements.
  const DeleteArgs args{videoId, maskId, start, end};
  return m_fnRunTask("DeleteTrackResultInterval Task", &DeleteTrackResultInterval, &args, nullptr);
}

// Has three outcomes: an error code, E_FAIL when no row was found, and S_OK with a new mask or
// with null. Callers must test *mask even on success. The old value of *mask is overwritten
// without being freed.
HRESULT TrackResultHandler::GetTavikMask(uint32_t videoId, uint32_t selectionId, SimpleCompressMask** mask) {
  CsHold hold(&m_cs);
  if (!m_fnConnected()) {
    DumpMsgA("KEL::TrackResultHandler::GetTavikMask Error. m_pIQoTinyDB or m_CDBAccessThreadMgr is NULL");
    return E_FAIL;
  }
  if (mask == nullptr) {
    DumpMsgA("KEL::TrackResultHandler::GetTavikMask Error. mask is NULL");
    return E_FAIL;
  }
  const MaskArgs args{videoId, selectionId};
  void* raw = nullptr;
  const HRESULT hr = m_fnRunTask("QueryTavikMask Task", &QueryTavikMask, &args, &raw);
  std::unique_ptr<TavikMaskResult> result(static_cast<TavikMaskResult*>(raw));
  DumpMsgA("KEL::TrackResultHandler::GetTavikMask VideoID=%d, SelectionID=%d, Result=%d", videoId, selectionId,
           result != nullptr ? 1 : 0);
  if (FAILED(hr)) return hr;
  if (result == nullptr) return E_FAIL;
  *mask = result->mask.release();  // the caller owns it; null when the text does not parse
  return S_OK;
}

// The mask must be an existing record, while time and center may be null when they are not wanted.
HRESULT TrackResultHandler::QueryLatestMotionTrackingMaskInfoDB(uint32_t videoId, uint32_t maskId,
                                                                uint32_t trackingId, SimpleCompressMask** mask,
                                                                int64_t* time, float (*center)[2]) {
  CsHold hold(&m_cs);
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
  const LatestArgs args{videoId, maskId, trackingId};
  void* raw = nullptr;
  const HRESULT hr = m_fnRunTask("QueryLatestTrackResult Task", &QueryLatestTrackResult, &args, &raw);
  std::unique_ptr<LatestTrackResult> result(static_cast<LatestTrackResult*>(raw));
  if (FAILED(hr)) return hr;
  if (result == nullptr) return E_FAIL;
  if (time != nullptr) *time = result->llTime;
  if (center != nullptr) {
    (*center)[0] = result->fCenterX;
    (*center)[1] = result->fCenterY;
  }
  // A mask that could not be used leaves the caller's record unchanged and the call still
  // succeeds, whereas QueryMotionTrackingMaskInfoDB returns E_FAIL in that case.
  if (result->mask != nullptr) MoveRuns(*mask, result->mask.get());
  return S_OK;
}

// Works on the database only; a matching result still in the queue is not removed and may be
// written later.
HRESULT TrackResultHandler::DeleteMotionTrackingMaskInfoDB(uint32_t videoId, uint32_t maskId, int64_t time) {
  CsHold hold(&m_cs);
  if (!m_fnConnected()) {
    DumpMsgA("TrackResultHandler::DeleteMotionTrackingMaskInfoDB, Error. m_pIQoTinyDB or m_CDBAccessThreadMgr is "
             "NULL");
    return E_FAIL;
  }
  DumpMsgA("TrackResultHandler::DeleteMotionTrackingMaskInfoDB, Info. video_id=%d, mask_id=%d, time=%I64d", videoId,
           maskId, time);
  const DeleteArgs args{videoId, maskId, time, 0};
  return m_fnRunTask("DeleteTrackResult Task", &DeleteTrackResult, &args, nullptr);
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
  // The new reference is taken before the old one is dropped, so passing the same database again
  // cannot bring its count to zero in between. The old database is released here, but not
  // committed or closed.
  IQoTinyDB* previous = m_pIQoTinyDB;
  m_CDBAccessThreadMgr = threadMgr;
  m_pIQoTinyDB = db;
  if (previous != nullptr) previous->Release();
  return true;
}

// Does not write out the queue: results still waiting stay there, so a caller that wants them
// stored must flush first.
void TrackResultHandler::CloseDB() {
  CsHold hold(&m_cs);
  if (m_CDBAccessThreadMgr != nullptr) {
    (void)m_fnRunTask("CloseDB Task", &CloseDBTask, nullptr, nullptr);
    // With the manager forgotten, a second call skips the closing task.
    m_CDBAccessThreadMgr = nullptr;
  }
  // Released only after the task has ended, since the task uses the pointer without taking a
  // reference of its own.
  if (m_pIQoTinyDB != nullptr) {
    m_pIQoTinyDB->Release();
    m_pIQoTinyDB = nullptr;
  }
}

}  // namespace KEL
