// QueryMotionTrackingMaskInfoDB on 10,000 stored rows (10 masks x 1,000
// frames) through the test host's database thread, against the same two
// SELECTs prepared and stepped directly through sqlite3 on the calling thread.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

#include "regional/TrackResultHandler.h"
#include "regional/TrackStatements.h"
#include "testhost/TestDBThreadMgr.h"
#include "testhost/TestTinyDB.h"

namespace {

constexpr int kMasks = 10;
constexpr int kFrames = 1000;
constexpr int64_t kFrameTime = 333667;
constexpr uint32_t kTrackingId = 1;
constexpr uint32_t kVideoId = 1;

// One database file for the whole run, filled once.
const std::string& DatabasePath() {
  static const std::string path = [] {
    const std::string p =
        (std::filesystem::temp_directory_path() / ("kel_bench_tracking_" + std::to_string(::getpid()) + ".sqlite"))
            .string();
    KelTestHost::TestTinyDB db(p);
    db.HostExec("BEGIN");
    for (int m = 0; m < kMasks; ++m)
      for (int f = 0; f < kFrames; ++f) {
        const std::string sql =
            "INSERT INTO TrackResult(TrackingID, ImageID, MaskID, KeyFramePos, Mask, CenterX, CenterY) VALUES (1,1," +
            std::to_string(m) + "," + std::to_string(f * kFrameTime) +
            ",'3,0.1,0.2,0.3,0.1,0.21,0.3,0.1,0.22,0.3,',0.5,0.25)";
        db.HostExec(sql.c_str());
      }
    db.HostExec("COMMIT");
    std::atexit([] { std::filesystem::remove(DatabasePath()); });
    return p;
  }();
  return path;
}

// The time of the i-th call: frames spread over the run, between stored frames.
int64_t TimeOf(uint64_t i) { return static_cast<int64_t>((i * 37) % (kFrames - 1)) * kFrameTime + 1000; }

void BM_QueryThroughDatabaseThread(benchmark::State& state) {
  KelTestHost::TestTinyDB db(DatabasePath());
  KelTestHost::TestDBThreadMgr mgr;
  KEL::TrackResultHandler store;
  store.SetDBMgr(&mgr, &db);
  uint64_t i = 0;
  for (auto _ : state) {
    SimpleCompressMask mask;
    SimpleCompressMask* out = &mask;
    float centre[2] = {};
    const HRESULT hr = store.QueryMotionTrackingMaskInfoDB(kTrackingId, kVideoId, static_cast<uint32_t>(i % kMasks),
                                                           &out, TimeOf(i), &centre);
    if (hr != S_OK) state.SkipWithError("query failed");
    benchmark::DoNotOptimize(mask.pRuns);
    ++i;
    db.ClearRecords();  // keep the statement log from growing
  }
}
BENCHMARK(BM_QueryThroughDatabaseThread)->UseRealTime();

// The same statements on the calling thread, each prepared and stepped, the
// values of the chosen row read.
void BM_QueryDirect(benchmark::State& state) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(DatabasePath().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  uint64_t i = 0;
  for (auto _ : state) {
    const uint32_t mask = static_cast<uint32_t>(i % kMasks);
    const int64_t time = TimeOf(i);
    const std::u16string range = KEL::TrackStatements::SelectTrackResultRange(kTrackingId, kVideoId, mask);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare16_v2(db, range.c_str(), -1, &stmt, nullptr);
    int64_t maxPos = 0, minPos = 0;
    if (sqlite3_step(stmt) == SQLITE_ROW) {
      maxPos = sqlite3_column_int64(stmt, 0);
      minPos = sqlite3_column_int64(stmt, 1);
    }
    sqlite3_finalize(stmt);
    if (time < minPos || time > maxPos) state.SkipWithError("out of range");
    const std::u16string window = KEL::TrackStatements::SelectTrackResultWindow(kTrackingId, kVideoId, mask, time);
    sqlite3_prepare16_v2(db, window.c_str(), -1, &stmt, nullptr);
    std::u16string text;
    float cx = 0, cy = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      benchmark::DoNotOptimize(sqlite3_column_int64(stmt, 0));
      text.assign(static_cast<const char16_t*>(sqlite3_column_text16(stmt, 1)),
                  static_cast<size_t>(sqlite3_column_bytes16(stmt, 1)) / 2);
      cx = static_cast<float>(sqlite3_column_double(stmt, 2));
      cy = static_cast<float>(sqlite3_column_double(stmt, 3));
    }
    sqlite3_finalize(stmt);
    benchmark::DoNotOptimize(text.data());
    benchmark::DoNotOptimize(cx + cy);
    ++i;
  }
  sqlite3_close_v2(db);
}
BENCHMARK(BM_QueryDirect)->UseRealTime();

}  // namespace
