// The INSERT of a tracking result whose mask was read from arbitrary stored
// text: it holds only the fixed pieces around numbers, the mask text between
// its quotes holds only digits, '-', '.' and ',', and SQLite prepares it as
// one statement that names no column it should not.
#include <sqlite3.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "regional/SimpleCompressMask.h"
#include "regional/TrackStatements.h"

namespace {

const std::u16string kHead =
    u"INSERT INTO TrackResult(TrackingID, ImageID,MaskID,KeyFramePos, Mask, CenterX, CenterY) values (";

bool IsNumberChar(char16_t c) { return (c >= u'0' && c <= u'9') || c == u'-' || c == u'.'; }

sqlite3* Database() {
  static sqlite3* db = [] {
    sqlite3* d = nullptr;
    if (sqlite3_open(":memory:", &d) != SQLITE_OK) std::abort();
    sqlite3_db_config(d, SQLITE_DBCONFIG_DQS_DML, 1, nullptr);
    if (sqlite3_exec(d,
                     "CREATE TABLE TrackResult(id_local INTEGER PRIMARY KEY, TrackingID INTEGER, ImageID INTEGER, "
                     "MaskID INTEGER, KeyFramePos INTEGER, Mask TEXT, CenterX REAL, CenterY REAL)",
                     nullptr, nullptr, nullptr) != SQLITE_OK)
      std::abort();
    return d;
  }();
  return db;
}

template <class T>
T Take(const uint8_t*& data, size_t& size) {
  T value{};
  const size_t n = size < sizeof value ? size : sizeof value;
  std::memcpy(&value, data, n);
  data += n;
  size -= n;
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TrackResultInfo entry;
  const uint32_t trackingId = Take<uint32_t>(data, size);
  entry.m_video_id = Take<uint32_t>(data, size);
  entry.m_mask_id = Take<uint32_t>(data, size);
  entry.m_time = Take<int64_t>(data, size);
  entry.center_x = Take<float>(data, size);
  entry.center_y = Take<float>(data, size);

  // The rest is the stored text, one byte a character.
  std::u16string text(data, data + size);
  entry.scm = new SimpleCompressMask;
  if (!WStringToSimpleCompressMask(entry.scm, &text)) {
    delete entry.scm;
    entry.scm = nullptr;
  }

  const std::u16string sql = KEL::TrackStatements::InsertTrackResult(trackingId, entry);
  if (!KEL::TrackStatements::IsWritable(entry)) {
    if (!sql.empty()) std::abort();
    return 0;
  }

  // Head, then: number "," number "," number "," number "," "mask" "," number "," number ")".
  if (sql.compare(0, kHead.size(), kHead) != 0 || sql.back() != u')') std::abort();
  const std::u16string body = sql.substr(kHead.size(), sql.size() - kHead.size() - 1);
  const size_t open = body.find(u'"');
  const size_t close = body.rfind(u'"');
  if (open == std::u16string::npos || close == open) std::abort();
  for (size_t i = 0; i < body.size(); ++i) {
    const char16_t c = body[i];
    if (i == open || i == close) continue;
    if (!IsNumberChar(c) && c != u',') std::abort();
  }
  const std::u16string before = body.substr(0, open);
  const std::u16string after = body.substr(close + 1);
  auto commas = [](const std::u16string& s) {
    size_t n = 0;
    for (char16_t c : s) n += c == u',';
    return n;
  };
  if (commas(before) != 4 || commas(after) != 2 || before.back() != u',' || after.front() != u',') std::abort();

  sqlite3_stmt* stmt = nullptr;
  const void* tail = nullptr;
  if (sqlite3_prepare16_v2(Database(), sql.c_str(), -1, &stmt, &tail) != SQLITE_OK || stmt == nullptr) std::abort();
  if (tail != nullptr && *static_cast<const char16_t*>(tail) != 0) std::abort();
  // The quoted mask is a text value, never a column.
  if (sqlite3_step(stmt) != SQLITE_DONE) std::abort();
  sqlite3_finalize(stmt);
  sqlite3_exec(Database(), "DELETE FROM TrackResult", nullptr, nullptr, nullptr);
  return 0;
}
