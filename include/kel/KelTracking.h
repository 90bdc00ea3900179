// Motion tracking: the records the host hands over (tracking results and their
// run-length masks), the task record run on the host's database thread, and
// the host's database interfaces, called by slot.
#pragma once
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "kel/KelBase.h"

// Resolution-independent run-length mask: nCount runs of three floats
// {x, y, length}, fractions of a reference rectangle. The record owns the
// array (new[] / delete[]).
struct SimpleCompressMask {
  uint32_t nCount = 0;     // number of runs
  float* pRuns = nullptr;  // nCount runs of three floats; null when no array is held

  SimpleCompressMask() = default;
  ~SimpleCompressMask() { Clear(); }
  SimpleCompressMask(const SimpleCompressMask&) = delete;
  SimpleCompressMask& operator=(const SimpleCompressMask&) = delete;

  // Frees the array, leaves the record empty; returns 0.
  int32_t Clear() {
    delete[] pRuns;
    pRuns = nullptr;
    nCount = 0;
    return 0;
  }
};
static_assert(offsetof(SimpleCompressMask, nCount) == 0);
static_assert(offsetof(SimpleCompressMask, pRuns) == 8);
static_assert(sizeof(SimpleCompressMask) == 16);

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

// Body of a database task: run once on the host's database thread with the
// task's parameter block. 0, or DB_TASK_NO_RESULT after a failure.
using PFN_DBTaskBody = uint64_t (*)(void* param);
inline constexpr uint64_t DB_TASK_DONE = 0;
inline constexpr uint64_t DB_TASK_NO_RESULT = 2;

inline constexpr size_t DB_TASK_NAME_CHARS = 64;  // NUL included
inline constexpr uint32_t DB_TASK_TIMEOUT = 1000;

// A named database task (120 bytes), allocated and freed by the library. Every
// byte is zero before the fields are set. The host runs the body once, then
// signals hEvent (manual reset) and no longer touches the record.
struct DBTask {
  char szTaskName[DB_TASK_NAME_CHARS];  // NUL-terminated, at most 63 characters
  uint8_t bWait;                        // always 1: the caller waits on hEvent
  uint8_t reserved65[3];
  uint32_t dwTimeout;     // always DB_TASK_TIMEOUT
  HANDLE hEvent;          // completion event, created when bWait is set
  PFN_DBTaskBody pfnBody;
  void* pParam;           // the parameter block handed to the body
  uint8_t reserved96[24];
};
static_assert(std::is_standard_layout_v<DBTask>);
static_assert(sizeof(DBTask) == 120);
static_assert(offsetof(DBTask, szTaskName) == 0);
static_assert(offsetof(DBTask, bWait) == 64);
static_assert(offsetof(DBTask, reserved65) == 65);
static_assert(offsetof(DBTask, dwTimeout) == 68);
static_assert(offsetof(DBTask, hEvent) == 72);
static_assert(offsetof(DBTask, pfnBody) == 80);
static_assert(offsetof(DBTask, pParam) == 88);
static_assert(offsetof(DBTask, reserved96) == 96);

// The host's database thread. Only PushTask is called.
class CDBAccessThreadMgr {
 public:
  virtual HRESULT Unused00() { return E_NOTIMPL; }  // 0
  virtual HRESULT Unused01() { return E_NOTIMPL; }  // 1
  virtual HRESULT Unused02() { return E_NOTIMPL; }  // 2
  virtual HRESULT PushTask(DBTask* task) = 0;       // 3: result not used
};

// A query object made by IQoTinyDB::CreateQuery: runs one statement that
// returns rows and hands out its values. Rows count from 0; columns are named
// as in the select list, without regard to case.
struct IQoTinyDBQuery {
  virtual void DeletingDestructor(uint32_t flags) = 0;  // 0: ends the object (flags 1)
  virtual HRESULT Run(const WCHAR* sql) = 0;            // 1: replaces the rows of an earlier Run
  virtual HRESULT GetRowCount(int32_t* count) = 0;      // 2
  virtual HRESULT GetInt64(int32_t row, const WCHAR* column, int64_t* value) = 0;  // 3
  virtual HRESULT GetFloat(int32_t row, const WCHAR* column, float* value) = 0;    // 4
  // 5: *value never null (an empty text for an empty column); owned by the
  // query object until it ends.
  virtual HRESULT GetString(int32_t row, const WCHAR* column, const WCHAR** value) = 0;
  virtual HRESULT GetInt32(int32_t row, const WCHAR* column, int32_t* value) = 0;  // 6
  virtual HRESULT Unused07() { return E_NOTIMPL; }  // 7
  virtual HRESULT Unused08() { return E_NOTIMPL; }  // 8
  virtual HRESULT Unused09() { return E_NOTIMPL; }  // 9
  virtual ULONG Release() = 0;                       // 10: ends the object
};

// The host's tracking database (tables TrackResult and TavikMask). The
// library holds one reference while it keeps the database.
struct IQoTinyDB {
  virtual ULONG AddRef() = 0;                        // 0
  virtual ULONG Release() = 0;                       // 1
  virtual HRESULT Unused02() { return E_NOTIMPL; }   // 2
  virtual HRESULT Unused03() { return E_NOTIMPL; }   // 3
  virtual HRESULT CloseDatabase() = 0;               // 4: after VACUUM when the library closes it
  virtual HRESULT Unused05() { return E_NOTIMPL; }   // 5
  virtual HRESULT Unused06() { return E_NOTIMPL; }   // 6
  virtual HRESULT Unused07() { return E_NOTIMPL; }   // 7
  virtual HRESULT Unused08() { return E_NOTIMPL; }   // 8
  virtual HRESULT CommitTransaction() = 0;           // 9: before VACUUM when the library closes it
  virtual HRESULT Unused10() { return E_NOTIMPL; }   // 10
  virtual HRESULT Unused11() { return E_NOTIMPL; }   // 11
  virtual HRESULT Execute(const WCHAR* sql) = 0;     // 12: one statement without rows
  virtual HRESULT Unused13() { return E_NOTIMPL; }   // 13
  virtual HRESULT Unused14() { return E_NOTIMPL; }   // 14
  virtual HRESULT Unused15() { return E_NOTIMPL; }   // 15
  virtual HRESULT Unused16() { return E_NOTIMPL; }   // 16
  virtual HRESULT Unused17() { return E_NOTIMPL; }   // 17
  virtual IQoTinyDBQuery* CreateQuery() = 0;         // 18: a new query object, owned by the caller
};
