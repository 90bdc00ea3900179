/*
 * Runs UTF-16 SQL against one SQLite connection and records each statement and how it ended.
 * Execute and a query object's Run meet in m_fnStep, which prepares, steps and then hands over all
 * rows at once; the query object answers its getters from that copy without going back to the
 * database. One mutex guards the connection, the records and the counts. It is not recursive, so
 * code holding it must not call a method that locks. Query objects keep a plain pointer to the
 * database, which must outlive them.
 */
#include "testhost/TestTinyDB.h"

#include <sqlite3.h>

#include <cmath>
#include <limits>

namespace KelTestHost {
namespace {

// IF NOT EXISTS lets Reopen run the same script on a file that already has the tables, leaving
// their rows in place.
constexpr const char* kCreateTables =
    "CREATE TABLE IF NOT EXISTS TrackResult(id_local INTEGER PRIMARY KEY, TrackingID INTEGER, ImageID INTEGER, "
    "MaskID INTEGER, KeyFramePos INTEGER, Mask TEXT, CenterX REAL, CenterY REAL);"
    "CREATE TABLE IF NOT EXISTS TavikMask(ImageID INTEGER, SelectionID INTEGER, SelectionMask TEXT);";

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }

// Walks b to its terminating zero and needs a to end at the same place. Only A to Z are folded.
// With a = "ImageID", b = "imageid" ends at i = 7, the size of a, and matches; b = "image" ends at
// 5 and does not.
bool SameNameAscii(const std::u16string& a, const WCHAR* b) {
  size_t i = 0;
  for (; b[i] != 0; ++i) {
    if (i >= a.size()) return false;
    char16_t x = a[i], y = b[i];
    if (x >= u'A' && x <= u'Z') x = static_cast<char16_t>(x - u'A' + u'a');
    if (y >= u'A' && y <= u'Z') y = static_cast<char16_t>(y - u'A' + u'a');
    if (x != y) return false;
  }
  return i == a.size();
}

}  // namespace

// A failed open does not throw: m_db stays null, IsOpen returns false and Reopen may try again.
TestTinyDB::TestTinyDB(const std::string& path) : m_path(path) { m_fnOpen(); }

TestTinyDB::~TestTinyDB() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_db != nullptr) sqlite3_close_v2(m_db);
}

// Takes no lock: the constructor runs before the object is shared, and Reopen already holds the
// mutex. m_db is set last, so a non-null m_db means the tables are there too.
bool TestTinyDB::m_fnOpen() {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(m_path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                      nullptr) != SQLITE_OK) {
    // SQLite may hand out a handle even when opening fails, so it is closed here as well; closing
    // null does nothing.
    sqlite3_close_v2(db);
    return false;
  }
  sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DML, 1, nullptr);
  // Waits up to 10 seconds for a lock held by another connection, such as one from ExecDirect,
  // before a statement fails as busy.
  sqlite3_busy_timeout(db, 10000);
  if (sqlite3_exec(db, kCreateTables, nullptr, nullptr, nullptr) != SQLITE_OK) {
    sqlite3_close_v2(db);
    return false;
  }
  m_db = db;
  return true;
}

bool TestTinyDB::IsOpen() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_db != nullptr;
}

bool TestTinyDB::Reopen() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_db != nullptr) return true;
  return m_fnOpen();
}

ULONG TestTinyDB::AddRef() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_calls.push_back({0, {}});
  return ++m_refs;
}

ULONG TestTinyDB::Release() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_calls.push_back({1, {}});
  // An extra Release stays at zero instead of wrapping the unsigned count.
  if (m_refs > 0) --m_refs;
  return m_refs;
}

HRESULT TestTinyDB::CloseDatabase() {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Recorded before the state is checked, so closing a closed database still shows among the slot
  // calls.
  m_calls.push_back({4, {}});
  if (m_db == nullptr) return S_FALSE;
  // SQLite rolls back a transaction still open at the close, so CommitTransaction has to come
  // first to keep its changes.
  sqlite3_close_v2(m_db);
  m_db = nullptr;
  return S_OK;
}

HRESULT TestTinyDB::CommitTransaction() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_calls.push_back({9, {}});
  if (m_db == nullptr) return E_FAIL;
  if (sqlite3_get_autocommit(m_db) != 0) return S_FALSE;  // no transaction open
  return sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK ? S_OK : E_FAIL;
}

HRESULT TestTinyDB::Execute(const WCHAR* sql) {
  {
    // The lock covers this block only, because m_fnStep takes the same mutex and would deadlock.
    // Calls from other threads may therefore fall between the slot record and the statement
    // record.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.push_back({12, sql != nullptr ? std::u16string(sql) : std::u16string()});
  }
  return m_fnStep(sql, false, nullptr);
}

IQoTinyDBQuery* TestTinyDB::CreateQuery() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_calls.push_back({18, {}});
  ++m_liveQueries;
  return new TestTinyDBQuery(this);
}

HRESULT TestTinyDB::RunQuery(const WCHAR* sql, Rows* out) { return m_fnStep(sql, true, out); }

void TestTinyDB::QueryEnded(int slot) {
  std::lock_guard<std::mutex> lock(m_mutex);
  --m_liveQueries;
  m_queryEnds.push_back(slot);
}

// Every path adds exactly one record, through refuse or at the successful end. out is written only
// on success.
HRESULT TestTinyDB::m_fnStep(const WCHAR* sql, bool query, Rows* out) {
  std::lock_guard<std::mutex> lock(m_mutex);
  DBStatement record;
  record.sql = sql != nullptr ? std::u16string(sql) : std::u16string();
  record.threadId = GetCurrentThreadId();
  record.query = query;
  auto refuse = [&](const std::string& why) {
    record.hr = E_FAIL;
    record.error = why;
    m_statements.push_back(record);
    return E_FAIL;
  };
  if (sql == nullptr) return refuse("null statement");
  if (m_db == nullptr) return refuse("database closed");

  sqlite3_stmt* stmt = nullptr;
  const void* tail = nullptr;
  // Text that is empty or only a comment prepares without an error but yields no statement, hence
  // the second test.
  if (sqlite3_prepare16_v2(m_db, sql, -1, &stmt, &tail) != SQLITE_OK || stmt == nullptr) {
    sqlite3_finalize(stmt);
    return refuse(sqlite3_errmsg(m_db));
  }
  // tail points just past the first statement. "SELECT 1; " passes, while "SELECT 1; SELECT 2" is
  // refused before anything has been stepped, so its first statement has no effect either. A
  // trailing comment is refused too.
  for (const WCHAR* t = static_cast<const WCHAR*>(tail); t != nullptr && *t != 0; ++t) {
    if (!IsBlank(*t)) {
      sqlite3_finalize(stmt);
      return refuse("text after the first statement");
    }
  }

  Rows rows;
  const int columns = sqlite3_column_count(stmt);
  // Names are gathered before stepping, so a result without rows still has its columns.
  for (int c = 0; c < columns; ++c) {
    const void* name = sqlite3_column_name16(stmt, c);
    rows.columns.emplace_back(name != nullptr ? static_cast<const char16_t*>(name) : u"");
  }
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    std::vector<Cell> row(static_cast<size_t>(columns));
    for (int c = 0; c < columns; ++c) {
      Cell& cell = row[static_cast<size_t>(c)];
      // The type is read before the value, since a converting accessor may change what SQLite
      // reports for it.
      cell.type = sqlite3_column_type(stmt, c);
      if (cell.type == SQLITE_INTEGER) {
        cell.i = sqlite3_column_int64(stmt, c);
      } else if (cell.type == SQLITE_FLOAT) {
        cell.d = sqlite3_column_double(stmt, c);
      } else if (cell.type == SQLITE_TEXT) {
        const void* text = sqlite3_column_text16(stmt, c);
        // Counts bytes of the UTF-16 form fetched just above, without the terminator: "abc" gives
        // 6, halved to 3 characters.
        const int bytes = sqlite3_column_bytes16(stmt, c);
        if (text != nullptr) cell.text.assign(static_cast<const char16_t*>(text), static_cast<size_t>(bytes) / 2);
      }
    }
    rows.rows.push_back(std::move(row));
  }
  if (rc != SQLITE_DONE) {
    // Copied before the finalize, as a later SQLite call may overwrite the message.
    const std::string why = sqlite3_errmsg(m_db);
    sqlite3_finalize(stmt);
    return refuse(why);
  }
  sqlite3_finalize(stmt);
  if (out != nullptr) *out = std::move(rows);
  m_statements.push_back(record);
  return S_OK;
}

HRESULT TestTinyDB::AddTavikMask(uint32_t imageId, uint32_t selectionId, const std::u16string& text) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_db == nullptr) return E_FAIL;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(m_db, "INSERT INTO TavikMask(ImageID, SelectionID, SelectionMask) VALUES (?1, ?2, ?3)", -1,
                         &stmt, nullptr) != SQLITE_OK)
    return E_FAIL;
  // Ids are stored as signed 32-bit values: 0xFFFFFFFF becomes -1, and a statement looking for
  // that row has to use -1.
  sqlite3_bind_int64(stmt, 1, static_cast<int32_t>(imageId));
  sqlite3_bind_int64(stmt, 2, static_cast<int32_t>(selectionId));
  // The length is in bytes, two per character. SQLITE_TRANSIENT makes SQLite take its own copy of
  // the text.
  sqlite3_bind_text16(stmt, 3, text.data(), static_cast<int>(text.size() * 2), SQLITE_TRANSIENT);
  const int rc = sqlite3_step(stmt);
  sqlite3_finalize(stmt);
  return rc == SQLITE_DONE ? S_OK : E_FAIL;
}

// Unlike m_fnStep, sqlite3_exec accepts several statements in one text.
HRESULT TestTinyDB::HostExec(const char* sql) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_db == nullptr) return E_FAIL;
  return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK ? S_OK : E_FAIL;
}

ULONG TestTinyDB::RefCount() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_refs;
}

std::vector<DBStatement> TestTinyDB::Statements() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_statements;
}

std::vector<DBStatement> TestTinyDB::Refused() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::vector<DBStatement> refused;
  for (const DBStatement& s : m_statements)
    if (FAILED(s.hr)) refused.push_back(s);
  return refused;
}

std::vector<DBSlotCall> TestTinyDB::SlotCalls() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_calls;
}

std::vector<int> TestTinyDB::QueryEnds() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_queryEnds;
}

int TestTinyDB::LiveQueries() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_liveQueries;
}

void TestTinyDB::ClearRecords() {
  // The reference and live query counts stay, as they describe objects still in use.
  std::lock_guard<std::mutex> lock(m_mutex);
  m_statements.clear();
  m_calls.clear();
  m_queryEnds.clear();
}

// ---- query objects ----------------------------------------------------------------

void TestTinyDBQuery::DeletingDestructor(uint32_t flags) {
  m_db->QueryEnded(0);
  if ((flags & 1) != 0) delete this;
}

ULONG TestTinyDBQuery::Release() {
  // No count stands behind this: the first Release ends the object, together with the texts
  // GetString has handed out.
  m_db->QueryEnded(10);
  delete this;
  return 0;
}

HRESULT TestTinyDBQuery::Run(const WCHAR* sql) {
  // Emptied first, so after a failed Run the row count is 0 and not that of the earlier result.
  // Pointers from GetString end here as well.
  m_rows = {};
  return m_db->RunQuery(sql, &m_rows);
}

HRESULT TestTinyDBQuery::GetRowCount(int32_t* count) {
  if (count == nullptr) return E_POINTER;
  *count = static_cast<int32_t>(m_rows.rows.size());
  return S_OK;
}

const TestTinyDB::Cell* TestTinyDBQuery::m_fnCell(int32_t row, const WCHAR* column) const {
  // Valid rows are 0 to count - 1. Each row has one cell per column name, so the index found below
  // fits the row; of two columns with the same name, the first wins.
  if (column == nullptr || row < 0 || static_cast<size_t>(row) >= m_rows.rows.size()) return nullptr;
  for (size_t c = 0; c < m_rows.columns.size(); ++c)
    if (SameNameAscii(m_rows.columns[c], column)) return &m_rows.rows[static_cast<size_t>(row)][c];
  return nullptr;
}

HRESULT TestTinyDBQuery::GetInt64(int32_t row, const WCHAR* column, int64_t* value) {
  const TestTinyDB::Cell* cell = m_fnCell(row, column);
  if (cell == nullptr || value == nullptr) return E_INVALIDARG;
  if (cell->type != SQLITE_INTEGER) return E_FAIL;
  *value = cell->i;
  return S_OK;
}

HRESULT TestTinyDBQuery::GetInt32(int32_t row, const WCHAR* column, int32_t* value) {
  const TestTinyDB::Cell* cell = m_fnCell(row, column);
  if (cell == nullptr || value == nullptr) return E_INVALIDARG;
  // A value outside 32 bits fails instead of being cut: 2147483648 would otherwise turn into
  // -2147483648.
  if (cell->type != SQLITE_INTEGER || cell->i < std::numeric_limits<int32_t>::min() ||
      cell->i > std::numeric_limits<int32_t>::max())
    return E_FAIL;
  *value = static_cast<int32_t>(cell->i);
  return S_OK;
}

HRESULT TestTinyDBQuery::GetFloat(int32_t row, const WCHAR* column, float* value) {
  const TestTinyDB::Cell* cell = m_fnCell(row, column);
  if (cell == nullptr || value == nullptr) return E_INVALIDARG;
  // Integers are accepted too, so a result of 3 reads as 3.0f; text is not converted.
  if (cell->type == SQLITE_FLOAT)
    *value = static_cast<float>(cell->d);
  else if (cell->type == SQLITE_INTEGER)
    *value = static_cast<float>(cell->i);
  else
    return E_FAIL;
  return S_OK;
}

HRESULT TestTinyDBQuery::GetString(int32_t row, const WCHAR* column, const WCHAR** value) {
  if (value == nullptr) return E_POINTER;
  // Static, so the pointer stays valid after the call. It is set before the lookup, which leaves
  // the caller a readable text even when the cell is missing or of the wrong type.
  static const WCHAR kEmpty[1] = {0};
  *value = kEmpty;
  const TestTinyDB::Cell* cell = m_fnCell(row, column);
  if (cell == nullptr) return E_INVALIDARG;
  if (cell->type == SQLITE_TEXT) *value = cell->text.c_str();
  else if (cell->type != SQLITE_NULL) return E_FAIL;
  return S_OK;
}

// ---- direct connections -------------------------------------------------------------

std::vector<std::vector<std::string>> ReadRowsDirect(const std::string& path, const char* sql) {
  std::vector<std::vector<std::string>> rows;
  sqlite3* db = nullptr;
  // Opening read-only does not create a missing file. A failed open, a failed prepare and an empty
  // result all come back as no rows.
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close_v2(db);
    return rows;
  }
  sqlite3_busy_timeout(db, 10000);
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK) {
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      std::vector<std::string> row;
      for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
        const unsigned char* text = sqlite3_column_text(stmt, c);
        row.emplace_back(sqlite3_column_type(stmt, c) == SQLITE_NULL ? "NULL" : reinterpret_cast<const char*>(text));
      }
      rows.push_back(std::move(row));
    }
  }
  sqlite3_finalize(stmt);
  sqlite3_close_v2(db);
  return rows;
}

int ExecDirect(const std::string& path, const char* sql) {
  sqlite3* db = nullptr;
  // Without the create flag a missing file is an error; the caller gets the SQLite code of the
  // step that failed.
  int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  if (rc == SQLITE_OK) {
    sqlite3_busy_timeout(db, 10000);
    rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
  }
  sqlite3_close_v2(db);
  return rc;
}

}  // namespace KelTestHost
