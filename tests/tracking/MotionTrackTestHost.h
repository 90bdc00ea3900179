// The motion-track mask tests' host: host-built kind-48 records, a handler on
// the tracking host's store, evaluations read back as plain runs, and the IPP
// module held for the tests that re-render.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "TrackingTestHost.h"
#include "kel/KelMaskInfo.h"
#include "kel/KelMaskRecords.h"
#include "regional/RgnMotionTrackMaskHandler.h"
#include "runtime/IppBinding.h"

inline bool operator==(const MaskRun& a, const MaskRun& b) {
  return a.x == b.x && a.y == b.y && a.length == b.length;
}
inline std::ostream& operator<<(std::ostream& os, const MaskRun& r) {
  return os << "{" << r.x << "," << r.y << "," << r.length << "}";
}

namespace MotionTrackTest {

using Runs = std::vector<MaskRun>;

inline constexpr uint32_t kVideoId = 5;
inline constexpr uint32_t kMaskId = 9;
inline constexpr double kFps = 25.0;       // frames of 400,000 units
inline constexpr int64_t kFrame = 400000;

struct KeyFrame {
  int64_t time;
  int32_t selectionId;
};

// A host record of kind 48 (nFuncId 54) with its key frames and spans.
inline KEL::RgnMotionTrackMask* NewRecord(const std::vector<KeyFrame>& keys,
                                          const std::vector<KEL::TrackingIDInfo>& spans, uint32_t maskId = kMaskId,
                                          int32_t group = 1, uint8_t invert = 0) {
  auto* m = new KEL::RgnMotionTrackMask;
  m->nMaskId = maskId;
  m->nGroup = group;
  m->nFuncId = FUNCTION_EFFECTINFO_COMPMASK;
  m->nVideoId = kVideoId;
  m->bInvert = invert;
  for (const KeyFrame& k : keys) m->vMaskSelectionId.push_back(new KEL::MaskSelectionId{k.time, k.selectionId, 0});
  m->vTrackingIDInfo = spans;
  return m;
}

// One evaluation, its record read back and released.
struct Evaluation {
  HRESULT hr = E_FAIL;
  int32_t count = 0;
  bool attached = false;
  CompressMaskData data{};  // pRuns cleared; the runs are in runs
  Runs runs;
};

inline Evaluation Evaluate(KEL::RegionalMaskHandler& handler, int64_t time, uint32_t width, uint32_t height,
                           std::vector<int32_t> rect = {}, double fps = kFps) {
  if (rect.empty()) rect = {0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height)};
  CompressMaskInfo info;
  BaseMaskInfo* p = &info;
  const EffectTaskContext ctx{nullptr, time, fps};
  const uint32_t size[2] = {width, height};
  Evaluation e;
  e.hr = handler.ConfigMaskInfoByTime(&p, &ctx, size, rect.data(), nullptr);
  e.count = info.count;
  e.attached = info.data != nullptr;
  if (info.data != nullptr) {
    const auto* d = static_cast<const CompressMaskData*>(info.data);
    e.data = *d;
    if (d->pRuns != nullptr) e.runs.assign(d->pRuns, d->pRuns + d->nRunCount);
    e.data.pRuns = nullptr;
  }
  EXPECT_EQ(KEL::RgnMotionTrackMaskHandler::ReleaseMaskInfo(&p), S_OK);
  EXPECT_EQ(info.data, nullptr);
  return e;
}

// A mask's runs as floats (three per run).
inline std::vector<float> Floats(const SimpleCompressMask& m) {
  if (m.pRuns == nullptr) return {};
  return std::vector<float>(m.pRuns, m.pRuns + static_cast<size_t>(m.nCount) * 3);
}

// Binds the IPP module for one test and lets it go afterwards.
class IppHold {
 public:
  IppHold() : m_loaded(g_IppFunctionTable.Load(nullptr) != FALSE) {}
  ~IppHold() {
    if (m_loaded) g_IppFunctionTable.Unload();
  }
  IppHold(const IppHold&) = delete;
  IppHold& operator=(const IppHold&) = delete;
  bool Loaded() const { return m_loaded; }

 private:
  bool m_loaded;
};

// A connected tracking host with a handler over its store.
class MotionTrackFixture : public TrackingTest::TrackingFixture {
 protected:
  KEL::RgnMotionTrackMaskHandler& Make(KEL::RgnMotionTrackMask* record) {
    m_handler = std::make_unique<KEL::RgnMotionTrackMaskHandler>(record, &Store());
    return *m_handler;
  }
  // Statements seen since the last call whose text contains table.
  size_t StatementsOn(const std::string& table) {
    size_t n = 0;
    for (const std::string& s : m_host.Statements()) n += s.find(table) != std::string::npos;
    m_host.DB().ClearRecords();
    return n;
  }
  HRESULT Queue(int64_t time, const std::vector<float>& runs, uint32_t maskId = kMaskId) {
    return Add(TrackingTest::NewResult(kVideoId, maskId, time, 0.5f, 0.25f, runs));
  }

  std::unique_ptr<KEL::RgnMotionTrackMaskHandler> m_handler;
};

}  // namespace MotionTrackTest
