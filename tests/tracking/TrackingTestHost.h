// The tracking tests' host: a SQLite database file with the test host's
// database and thread manager, a store connected to them, the captured log,
// and helpers that build results and read the file through a connection of
// their own.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "regional/SimpleCompressMask.h"
#include "regional/TrackResultHandler.h"
#include "support/LogCapture.h"
#include "support/TempPath.h"
#include "testhost/TestDBThreadMgr.h"
#include "testhost/TestTinyDB.h"

namespace TrackingTest {

using Rows = std::vector<std::vector<std::string>>;

// A mask holding the given floats, three per run.
inline SimpleCompressMask* NewMask(const std::vector<float>& runs) {
  auto* mask = new SimpleCompressMask;
  mask->nCount = static_cast<uint32_t>(runs.size() / 3);
  mask->pRuns = new float[runs.size()];
  size_t i = 0;
  for (float v : runs) mask->pRuns[i++] = v;
  return mask;
}

// A host-built result; runs: three floats per run, none for no mask.
inline TrackResultInfo* NewResult(uint32_t videoId, uint32_t maskId, int64_t time, float cx = 0.5f, float cy = 0.25f,
                                  const std::vector<float>& runs = {0.1f, 0.2f, 0.3f}, uint32_t state = 0) {
  auto* r = new TrackResultInfo;
  r->m_video_id = videoId;
  r->m_mask_id = maskId;
  r->m_time = time;
  r->center_x = cx;
  r->center_y = cy;
  r->m_state = state;
  if (runs.size() > 0) r->scm = NewMask(runs);
  return r;
}

// Centres and runs that no statement may carry.
struct ResultValues {
  const char* name;
  float cx, cy;
  std::vector<float> runs;
};
inline std::vector<ResultValues> NonFiniteResults() {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  return {
      {"NaN centre x", nan, 0.5f, {0.1f, 0.2f, 0.3f}},
      {"infinite centre y", 0.5f, -inf, {}},
      {"NaN run", 0.5f, 0.5f, {0.1f, nan, 0.3f}},
      {"infinite length", 0.5f, 0.5f, {0.1f, 0.2f, 0.3f, 0.0f, 0.0f, inf}},
  };
}

// Owns the database file, the database object, the database thread and a
// store. Members are destroyed in reverse order: the store first (it drops
// its reference), the thread manager (it runs what is queued), then the
// database and the file.
class TrackingHost {
 public:
  explicit TrackingHost(const std::string& stem = "kel_tracking")
      : m_path(kel_test::UniqueTempPath(stem + ".sqlite").string()),
        m_db(std::make_unique<KelTestHost::TestTinyDB>(m_path)),
        m_mgr(std::make_unique<KelTestHost::TestDBThreadMgr>()),
        m_store(std::make_unique<KEL::TrackResultHandler>()) {}
  ~TrackingHost() {
    m_store.reset();
    m_mgr.reset();
    m_db.reset();
    std::error_code ec;
    std::filesystem::remove(m_path, ec);
  }
  TrackingHost(const TrackingHost&) = delete;
  TrackingHost& operator=(const TrackingHost&) = delete;

  KelTestHost::TestTinyDB& DB() { return *m_db; }
  KelTestHost::TestDBThreadMgr& Mgr() { return *m_mgr; }
  KEL::TrackResultHandler& Store() { return *m_store; }
  const std::string& Path() const { return m_path; }

  bool Connect() { return m_store->SetDBMgr(m_mgr.get(), m_db.get()); }

  // A TrackResult row written directly (host side), in insertion order.
  void InsertRow(int64_t trackingId, int64_t videoId, int64_t maskId, int64_t time, const std::string& mask,
                 double cx = 0.5, double cy = 0.25) {
    const std::string sql = "INSERT INTO TrackResult(TrackingID, ImageID, MaskID, KeyFramePos, Mask, CenterX, "
                            "CenterY) VALUES (" +
                            std::to_string(trackingId) + "," + std::to_string(videoId) + "," +
                            std::to_string(maskId) + "," + std::to_string(time) + ",'" + mask + "'," +
                            std::to_string(cx) + "," + std::to_string(cy) + ")";
    ASSERT_EQ(m_db->HostExec(sql.c_str()), S_OK) << sql;
  }
  // Rows read through a connection of its own.
  Rows Read(const char* sql) { return KelTestHost::ReadRowsDirect(m_path, sql); }
  // TrackingID, ImageID, MaskID, KeyFramePos, Mask, CenterX, CenterY of every row, in insertion order.
  Rows TrackRows() {
    return Read("SELECT TrackingID, ImageID, MaskID, KeyFramePos, Mask, CenterX, CenterY FROM TrackResult ORDER BY "
                "id_local");
  }
  // A trigger that aborts every INSERT ("INSERT") or DELETE ("DELETE") on TrackResult.
  void RefuseOn(const char* what) {
    const std::string sql = std::string("CREATE TRIGGER refuse_") + what + " BEFORE " + what +
                            " ON TrackResult BEGIN SELECT RAISE(ABORT, 'refused by the test'); END";
    ASSERT_EQ(m_db->HostExec(sql.c_str()), S_OK);
  }

  // Statements the database refused, as UTF-8 text with SQLite's message.
  std::vector<std::string> Refused() const {
    std::vector<std::string> out;
    for (const KelTestHost::DBStatement& s : m_db->Refused()) out.push_back(Narrow(s.sql) + " -> " + s.error);
    return out;
  }
  // Statements seen by the database, as UTF-8 text, in order.
  std::vector<std::string> Statements() const {
    std::vector<std::string> out;
    for (const KelTestHost::DBStatement& s : m_db->Statements()) out.push_back(Narrow(s.sql));
    return out;
  }

  static std::string Narrow(const std::u16string& text) {
    std::string out;
    for (char16_t c : text) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    return out;
  }

 private:
  std::string m_path;
  std::unique_ptr<KelTestHost::TestTinyDB> m_db;
  std::unique_ptr<KelTestHost::TestDBThreadMgr> m_mgr;
  std::unique_ptr<KEL::TrackResultHandler> m_store;
};

// A test with a connected host and the log captured; TearDown checks that
// the database refused no statement unless the test expects refusals.
class TrackingFixture : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(m_host.Connect()); }
  void TearDown() override {
    if (!m_expectRefusals) {
      EXPECT_EQ(m_host.Refused(), std::vector<std::string>{});
    }
  }

  KEL::TrackResultHandler& Store() { return m_host.Store(); }
  HRESULT Add(TrackResultInfo* r, uint32_t trackingId = 1) { return Store().Add2Queue(trackingId, &r); }
  size_t LinesWith(const std::string& text) { return m_log.CountContaining(text); }

  kel_test::LogCapture m_log;
  TrackingHost m_host;
  bool m_expectRefusals = false;
};

}  // namespace TrackingTest
