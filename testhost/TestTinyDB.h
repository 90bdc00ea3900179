// The host's tracking database as tests see it: IQoTinyDB and its query
// objects over a real SQLite database file. Host side only: not part of the
// product.
//
// The file gets the tables TrackResult (id_local INTEGER PRIMARY KEY,
// TrackingID, ImageID, MaskID, KeyFramePos INTEGER, Mask TEXT, CenterX,
// CenterY REAL) and TavikMask (ImageID, SelectionID INTEGER, SelectionMask
// TEXT), without indexes, so rows come back in insertion order. Double-quoted
// string literals are switched on explicitly (SQLITE_DBCONFIG_DQS_DML), as the
// library's statements quote the mask text that way.
//
// Execute and Run prepare with sqlite3_prepare16_v2 and refuse any text after
// the first statement. Every statement is recorded with its thread and
// outcome, every slot call in order, and how each query object ended (slot 0
// or slot 10). Slot 9 commits an open transaction, slot 4 closes the
// connection (statements fail afterwards until Reopen). The reference count
// is kept for checks; the owner destroys the object.
#pragma once
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "kel/KelTracking.h"
#include "platform/Win32.h"

struct sqlite3;

namespace KelTestHost {

struct DBStatement {
  std::u16string sql;
  DWORD threadId = 0;
  HRESULT hr = S_OK;
  bool query = false;  // Run of a query object, else Execute
  std::string error;   // SQLite's message when refused
};

// Slot numbers of IQoTinyDB as called, in order (0, 1, 4, 9, 12, 18).
struct DBSlotCall {
  int slot = 0;
  std::u16string sql;  // Execute's statement
};

class TestTinyDB final : public IQoTinyDB {
 public:
  // Opens (creating when missing) the database file and its tables.
  explicit TestTinyDB(const std::string& path);
  ~TestTinyDB();
  TestTinyDB(const TestTinyDB&) = delete;
  TestTinyDB& operator=(const TestTinyDB&) = delete;

  ULONG AddRef() override;                      // 0
  ULONG Release() override;                     // 1
  HRESULT CloseDatabase() override;             // 4
  HRESULT CommitTransaction() override;         // 9
  HRESULT Execute(const WCHAR* sql) override;   // 12
  IQoTinyDBQuery* CreateQuery() override;       // 18

  // ---- the host's side ----
  const std::string& Path() const { return m_path; }
  bool IsOpen() const;
  // Opens the file again after slot 4.
  bool Reopen();
  // A selection saved by the host, written with bound parameters.
  HRESULT AddTavikMask(uint32_t imageId, uint32_t selectionId, const std::u16string& text);
  // A statement of the host's own (setup such as triggers or transactions); not recorded.
  HRESULT HostExec(const char* sql);

  ULONG RefCount() const;
  std::vector<DBStatement> Statements() const;
  std::vector<DBStatement> Refused() const;  // statements that failed
  std::vector<DBSlotCall> SlotCalls() const;
  std::vector<int> QueryEnds() const;        // 0 or 10, one per query object ended
  int LiveQueries() const;
  void ClearRecords();

  // ---- used by the query objects ----
  struct Cell {
    int type = 5;  // SQLITE_INTEGER 1, SQLITE_FLOAT 2, SQLITE_TEXT 3, SQLITE_BLOB 4, SQLITE_NULL 5
    int64_t i = 0;
    double d = 0.0;
    std::u16string text;
  };
  struct Rows {
    std::vector<std::u16string> columns;
    std::vector<std::vector<Cell>> rows;
  };
  HRESULT RunQuery(const WCHAR* sql, Rows* out);
  void QueryEnded(int slot);

 private:
  // Prepares one statement and steps it to the end; rows go to out when set.
  HRESULT m_fnStep(const WCHAR* sql, bool query, Rows* out);
  bool m_fnOpen();

  std::string m_path;
  mutable std::mutex m_mutex;
  sqlite3* m_db = nullptr;
  ULONG m_refs = 0;
  int m_liveQueries = 0;
  std::vector<DBStatement> m_statements;
  std::vector<DBSlotCall> m_calls;
  std::vector<int> m_queryEnds;
};

// A query object of TestTinyDB. Columns match without regard to ASCII case.
// The numeric getters fail on NULL, on an unknown column or row, and on a
// value of another kind, and then leave the value untouched; GetString gives
// an empty text for NULL and never a null pointer.
class TestTinyDBQuery final : public IQoTinyDBQuery {
 public:
  explicit TestTinyDBQuery(TestTinyDB* db) : m_db(db) {}

  void DeletingDestructor(uint32_t flags) override;  // 0
  HRESULT Run(const WCHAR* sql) override;             // 1
  HRESULT GetRowCount(int32_t* count) override;       // 2
  HRESULT GetInt64(int32_t row, const WCHAR* column, int64_t* value) override;    // 3
  HRESULT GetFloat(int32_t row, const WCHAR* column, float* value) override;      // 4
  HRESULT GetString(int32_t row, const WCHAR* column, const WCHAR** value) override;  // 5
  HRESULT GetInt32(int32_t row, const WCHAR* column, int32_t* value) override;    // 6
  ULONG Release() override;                           // 10

 private:
  ~TestTinyDBQuery() = default;
  const TestTinyDB::Cell* m_fnCell(int32_t row, const WCHAR* column) const;

  TestTinyDB* m_db;
  TestTinyDB::Rows m_rows;
};

// Rows of a statement read through a connection of its own (not the one the
// library writes through): each value as SQLite's text, NULL as "NULL".
std::vector<std::vector<std::string>> ReadRowsDirect(const std::string& path, const char* sql);
// Runs a statement on a connection of its own; SQLITE_OK is 0.
int ExecDirect(const std::string& path, const char* sql);

}  // namespace KelTestHost
