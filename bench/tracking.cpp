// QueryMotionTrackingMaskInfoDB on 10,000 stored rows (10 masks x 1,000
// frames) through the test host's database thread, against the same two
// SELECTs prepared and stepped directly through sqlite3 on the calling thread.
//
// The motion-track mask handler: one evaluation at 1920x1080 from each source
// (the cached key frame, the queue, the database), one at 3840x2160 with the
// re-rendering, the re-rendering alone, and OpenCV's cv::resize (linear, one
// channel, one thread) of the same 1080-line raster to 3840x2160 when found.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "kel/KelMaskRecords.h"
#include "regional/RgnMotionTrackMaskHandler.h"
#include "regional/SimpleCompressMask.h"
#include "regional/TrackResultHandler.h"
#include "regional/TrackStatements.h"
#include "runtime/IppBinding.h"
#include "testhost/TestDBThreadMgr.h"
#include "testhost/TestTinyDB.h"

#ifdef KEL_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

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

// ---- motion-track masks ------------------------------------------------------------

constexpr uint32_t kMotionVideo = 2;
constexpr uint32_t kMotionMask = 1;
constexpr int64_t kBetween = 800000;  // between the key frames at 0 and 4,000,000 (25 fps)
constexpr double kMotionFps = 25.0;

// The 1920 x 1080 raster of the benchmark's selection: a centred ellipse
// (about 760 runs, one per row it crosses).
std::vector<uint8_t> SelectionRaster() {
  std::vector<uint8_t> r(1920 * 1080, 0);
  for (int y = 0; y < 1080; ++y)
    for (int x = 0; x < 1920; ++x) {
      const double dx = (x - 960.0) / 600.0, dy = (y - 540.0) / 380.0;
      if (dx * dx + dy * dy <= 1.0) r[static_cast<size_t>(y) * 1920 + x] = 255;
    }
  return r;
}

SimpleCompressMask* SelectionMask() {
  const std::vector<uint8_t> raster = SelectionRaster();
  auto* m = new SimpleCompressMask;
  const int32_t rect[4] = {0, 0, 1920, 1080};
  EncodeSimpleCompressMask(1920, 1080, &m->pRuns, &m->nCount, raster.data(), rect);
  return m;
}

// A database with the selection saved for key frame 0 and stored for the time
// between key frames, a store on it and a handler over the store.
class MotionTrackBench {
 public:
  MotionTrackBench()
      : m_path((std::filesystem::temp_directory_path() /
                ("kel_bench_motion_" + std::to_string(::getpid()) + ".sqlite"))
                   .string()),
        m_db(std::make_unique<KelTestHost::TestTinyDB>(m_path)),
        m_mgr(std::make_unique<KelTestHost::TestDBThreadMgr>()),
        m_store(std::make_unique<KEL::TrackResultHandler>()) {
    m_store->SetDBMgr(m_mgr.get(), m_db.get());
    std::unique_ptr<SimpleCompressMask> mask(SelectionMask());
    const std::u16string quoted = SimpleCompressMaskToWString(mask.get());
    const std::u16string text = quoted.substr(1, quoted.size() - 2);
    m_db->AddTavikMask(kMotionVideo, 11, text);
    std::string narrow(text.begin(), text.end());
    const std::string sql = "INSERT INTO TrackResult(TrackingID, ImageID, MaskID, KeyFramePos, Mask, CenterX, "
                            "CenterY) VALUES (1," + std::to_string(kMotionVideo) + "," + std::to_string(kMotionMask) +
                            "," + std::to_string(kBetween) + ",'" + narrow + "',0.5,0.5)";
    m_db->HostExec(sql.c_str());
    auto* record = new KEL::RgnMotionTrackMask;
    record->nMaskId = kMotionMask;
    record->nFuncId = FUNCTION_EFFECTINFO_COMPMASK;
    record->nVideoId = kMotionVideo;
    record->vMaskSelectionId = {new KEL::MaskSelectionId{0, 11, 0}, new KEL::MaskSelectionId{4000000, 12, 0}};
    record->vTrackingIDInfo = {{0, 4000000, 1, 0}};
    m_handler = std::make_unique<KEL::RgnMotionTrackMaskHandler>(record, m_store.get());
  }
  ~MotionTrackBench() {
    m_handler.reset();
    m_store.reset();
    m_mgr.reset();
    m_db.reset();
    std::filesystem::remove(m_path);
  }
  void QueueBetween() {
    auto* r = new TrackResultInfo;
    r->m_video_id = kMotionVideo;
    r->m_mask_id = kMotionMask;
    r->m_time = kBetween;
    r->scm = SelectionMask();
    m_store->Add2Queue(1, &r);
  }
  // One evaluation and the release of its record; false when it failed.
  bool Evaluate(int64_t time, uint32_t width, uint32_t height) {
    CompressMaskInfo info;
    BaseMaskInfo* p = &info;
    const EffectTaskContext ctx{nullptr, time, kMotionFps};
    const uint32_t size[2] = {width, height};
    const int32_t rect[4] = {0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height)};
    const HRESULT hr = m_handler->ConfigMaskInfoByTime(&p, &ctx, size, rect, nullptr);
    const bool ok = hr == S_OK && info.data != nullptr;
    KEL::RgnMotionTrackMaskHandler::ReleaseMaskInfo(&p);
    m_db->ClearRecords();  // keep the statement log from growing
    return ok;
  }

 private:
  std::string m_path;
  std::unique_ptr<KelTestHost::TestTinyDB> m_db;
  std::unique_ptr<KelTestHost::TestDBThreadMgr> m_mgr;
  std::unique_ptr<KEL::TrackResultHandler> m_store;
  std::unique_ptr<KEL::RgnMotionTrackMaskHandler> m_handler;
};

enum class Source { KeyFrame, Queue, Database };

void BM_MotionTrackEvaluate(benchmark::State& state, Source source, uint32_t width, uint32_t height) {
  const bool bound = g_IppFunctionTable.Load(nullptr) != FALSE;
  if (height > 1080 && !bound) {
    state.SkipWithError("the resize module did not load");
    return;
  }
  {
    MotionTrackBench bench;
    if (source == Source::Queue) bench.QueueBetween();
    const int64_t time = source == Source::KeyFrame ? 0 : kBetween;
    if (!bench.Evaluate(time, width, height)) state.SkipWithError("evaluation failed");  // loads a key frame
    for (auto _ : state)
      if (!bench.Evaluate(time, width, height)) {
        state.SkipWithError("evaluation failed");
        break;
      }
  }
  if (bound) g_IppFunctionTable.Unload();
}
BENCHMARK_CAPTURE(BM_MotionTrackEvaluate, KeyFrame_1920x1080, Source::KeyFrame, 1920, 1080)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_MotionTrackEvaluate, Queue_1920x1080, Source::Queue, 1920, 1080)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_MotionTrackEvaluate, Database_1920x1080, Source::Database, 1920, 1080)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_MotionTrackEvaluate, KeyFrame_3840x2160, Source::KeyFrame, 3840, 2160)
    ->Unit(benchmark::kMicrosecond);

// The re-rendering alone: decode at 1920 x 1080, resize, encode at 3840 x 2160.
void BM_ResizeSelectionLine(benchmark::State& state) {
  if (!g_IppFunctionTable.Load(nullptr)) {
    state.SkipWithError("the resize module did not load");
    return;
  }
  std::unique_ptr<SimpleCompressMask> stored(SelectionMask());
  const uint32_t size[2] = {3840, 2160};
  for (auto _ : state) {
    // A fresh copy of the stored runs each time (about 9 KB, next to nothing).
    SimpleCompressMask m;
    m.nCount = stored->nCount;
    m.pRuns = new float[static_cast<size_t>(stored->nCount) * 3];
    std::copy(stored->pRuns, stored->pRuns + static_cast<size_t>(stored->nCount) * 3, m.pRuns);
    if (KEL::ResizeSelectionLine(&m, size) != S_OK) state.SkipWithError("re-rendering failed");
    benchmark::DoNotOptimize(m.pRuns);
  }
  g_IppFunctionTable.Unload();
}
BENCHMARK(BM_ResizeSelectionLine)->Unit(benchmark::kMicrosecond);

#ifdef KEL_BENCH_OPENCV
// OpenCV's resize of the same 1080-line raster, alone.
void BM_OpenCvResize1080To2160(benchmark::State& state) {
  cv::setNumThreads(1);
  std::vector<uint8_t> src = SelectionRaster();
  std::vector<uint8_t> dst(3840 * 2160);
  cv::Mat s(1080, 1920, CV_8UC1, src.data());
  cv::Mat d(2160, 3840, CV_8UC1, dst.data());
  for (auto _ : state) {
    cv::resize(s, d, d.size(), 0, 0, cv::INTER_LINEAR);
    benchmark::DoNotOptimize(d.data);
  }
}
BENCHMARK(BM_OpenCvResize1080To2160)->Unit(benchmark::kMicrosecond);
#endif

}  // namespace
