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
#include "agent/QoKelDspAgentImpl.h"
#include "kel/KelFunctionIds.h"
#include "kel/KelImage.h"
#include "kel/KelMaskInfo.h"
#include "kel/KelMaskRecords.h"
#include "regional/RegionalEffectData.h"
#include "regional/RgnMotionTrackMaskHandler.h"
#include "runtime/IppBinding.h"
#include "support/MaskRuns.h"
#include "testhost/TestImageRetouch.h"

namespace MotionTrackTest {

using kel_test::Runs;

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
using Evaluation = kel_test::MaskEvaluation;
inline Evaluation Evaluate(KEL::RegionalMaskHandler& handler, int64_t time, uint32_t width, uint32_t height,
                           std::vector<int32_t> rect = {}, double fps = kFps) {
  if (rect.empty()) rect = {0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height)};
  const Evaluation e = kel_test::EvaluateKind54(handler, time, fps, width, height, rect.data());
  EXPECT_TRUE(e.released);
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

// A light agent on the tracking host's database with one 16:9 clip (mark-in
// 0, 25 fps) holding a motion-track mask (id kClipMask, key frame 0 with
// selection 11, tracked under id 2 up to 4,000,000) and a regional white
// balance on it, which the test engine paints white under the mask.
class MotionTrackClip : public ::testing::Test {
 protected:
  static constexpr uint32_t kClipMask = 3;
  static constexpr uint32_t kWidth = 64;
  static constexpr uint32_t kHeight = 36;
  static constexpr const uint8_t* kPaint = kel_test::PaintedFrame::kPaint;

  void SetUp() override {
    m_agent = KEL::QoKelDspAgentImpl::Create("motion", nullptr, nullptr, true);
    ASSERT_NE(m_agent, nullptr);
    ASSERT_TRUE(m_agent->SetDBMgr(&m_host.Mgr(), &m_host.DB()));
    ASSERT_EQ(m_agent->SetFrameRate(kFps), S_OK);
    ASSERT_EQ(m_agent->AddVideo(kVideoId, 0, 100 * kFrame, 16.0 / 9.0), S_OK);
    // {16, 9, 32} and {0, 18, 16} at 64 x 36.
    ASSERT_EQ(m_host.DB().AddTavikMask(kVideoId, 11, u"2,0.25,0.25,0.5,0,0.5,0.25,"), S_OK);
    KEL::RgnMotionTrackMask* record = NewRecord({{0, 11}}, {{0, 4000000, 2, 0}}, kClipMask);
    HostMask* host = reinterpret_cast<HostMask*>(static_cast<KEL::RgnMaskHead*>(record));
    ASSERT_EQ(m_agent->AddMaskInfo(kVideoId, KEL::kMaskKindMotionTrack, kClipMask, &host), S_OK);
    auto* wb = new KEL::MaskEffectMap<KEL::MaskWBEffect>;
    auto* entry = new KEL::MaskWBEffect{};
    entry->nMaskId = kClipMask;
    entry->nMaskType = 1;
    (*wb)[kClipMask] = entry;
    ASSERT_EQ(m_agent->AddEffectData(kVideoId, FUNCTION_SET_WB_MASK, wb), S_OK);
  }
  void TearDown() override {
    if (m_agent != nullptr) m_agent->Release();
  }

  // A queued result of the clip's mask.
  HRESULT Queue(int64_t time, const std::vector<float>& runs) {
    TrackResultInfo* r = TrackingTest::NewResult(kVideoId, kClipMask, time, 0.5f, 0.25f, runs);
    return m_agent->Add2Queue(2, &r);
  }

  struct Frame : kel_test::PaintedFrame {
    Frame() : PaintedFrame(kWidth, kHeight) {}
  };
  // Renders the frame at time on the given engine channel through slot 36.
  HRESULT Render(KelTestHost::CTestImageRetouch& engine, int64_t time, uint32_t channel, Frame* frame) {
    return frame->Render(*m_agent, engine, kVideoId, time, channel);
  }
  static Runs PaintedRuns(const Frame& frame) { return frame.Painted(); }

  kel_test::LogCapture m_log;
  TrackingTest::TrackingHost m_host{"kel_motion_clip"};
  KEL::QoKelDspAgentImpl* m_agent = nullptr;
};

}  // namespace MotionTrackTest
