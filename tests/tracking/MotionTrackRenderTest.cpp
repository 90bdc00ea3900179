// A clip with a motion-track mask through the frame road (slot 36) and the
// clip's gathering: the engine receives kind-54 records in frame pixels and
// paints under them.
#include <gtest/gtest.h>

#include <cstring>

#include "MotionTrackTestHost.h"
#include "agent/VideoInfo.h"
#include "agent/VideoInfoGather.h"

namespace {

using namespace MotionTrackTest;

// Each case renders one frame through a fresh engine, then checks both ends: the mask record the
// engine was handed and the pixels it painted. Both must give the same runs, where a run is {x, y,
// length} in frame pixels. For example, 0.5, 0.75, 0.25 on a 64 x 36 frame gives 0.5 * 64 = 32,
// 0.75 * 36 = 27 and 0.25 * 64 = 16.
TEST_F(MotionTrackClip, FramesArePaintedUnderTheTrackedMask) {
  ASSERT_EQ(Queue(800000, {0.5f, 0.75f, 0.25f}), S_OK);  // {32, 27, 16}
  struct Case {
    const char* name;
    int64_t time;
    Runs runs;  // empty: the mask is not active, nothing is painted
  };
  const Case cases[] = {
      {"the key frame: its saved selection", 0, {{16, 9, 32}, {0, 18, 16}}},
      {"between key frames: the queued result", 800000, {{32, 27, 16}}},
      {"no result for the time: not active", 1600000, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Built anew for each case, so the count of one completed run below cannot include an earlier
    // case.
    KelTestHost::CTestImageRetouch engine;
    engine.SetPaint(FUNCTION_SET_WB_MASK, kPaint);
    Frame frame;
    ASSERT_EQ(Render(engine, c.time, 1, &frame), S_OK);
    EXPECT_FALSE(engine.HasViolations()) << (engine.HasViolations() ? engine.Violations()[0] : "");
    ASSERT_EQ(engine.CompletedRunCount(), 1u);
    const KelTestHost::RunRecord run = engine.LastRun();
    // An inactive mask still lets the engine run once; it just receives no mask and must leave the
    // frame unpainted.
    if (c.runs.empty()) {
      EXPECT_TRUE(run.masks.empty());
    } else {
      ASSERT_EQ(run.masks.size(), 1u);
      const KelTestHost::CMaskCopy& mask = *run.masks[0];
      EXPECT_EQ(mask.InfoType(), FUNCTION_EFFECTINFO_COMPMASK);
      ASSERT_EQ(mask.Compress().size(), 1u);
      const CompressMaskData& data = mask.Compress()[0];
      EXPECT_EQ(data.nMaskId, kClipMask);
      EXPECT_EQ(Runs(data.pRuns, data.pRuns + data.nRunCount), c.runs);
    }
    EXPECT_EQ(PaintedRuns(frame), c.runs);
  }
}

TEST_F(MotionTrackClip, TheGatheringSortsExcludesMergesAndReleasesRealRecords) {
  // A second motion-track mask in group 2 with its own queued result, and a
  // group-3 probe that keeps the merged mask it is given.
  struct Probe final : KEL::RegionalMaskHandler {
    explicit Probe(std::vector<uint8_t>* seen) : RegionalMaskHandler(nullptr), m_seen(seen) {
      m_nMaskId = 8;
      m_nGroup = 3;
      m_nFuncId = FUNCTION_EFFECTINFO_COMPMASK;
    }
    HRESULT ConfigMaskInfoByTime(BaseMaskInfo**, const EffectTaskContext*, const uint32_t size[2], const int32_t*,
                                 const uint8_t* merged) override {
      // The merged mask holds one byte per pixel, width times height. It is copied here because
      // the test reads it after the gathering has returned.
      if (merged != nullptr) m_seen->assign(merged, merged + size[0] * size[1]);
      // Failing keeps the probe out of the result, which is why id 8 is not among the expected
      // active masks.
      return E_FAIL;
    }
    HRESULT GetKeyFrameRange(int64_t*, int64_t*) override { return E_FAIL; }
    HRESULT ClearMaskInfo() override { return S_OK; }
    void Dump() override {}
    std::vector<uint8_t>* m_seen;
  };
  KEL::RgnMotionTrackMask* second = NewRecord({{0, 11}}, {}, 4, 2);
  // The static_cast comes first so that the pointer is adjusted to the RgnMaskHead base before its
  // type is reinterpreted.
  HostMask* host = reinterpret_cast<HostMask*>(static_cast<KEL::RgnMaskHead*>(second));
  ASSERT_EQ(m_agent->AddMaskInfo(kVideoId, KEL::kMaskKindMotionTrack, 4, &host), S_OK);
  TrackResultInfo* r = TrackingTest::NewResult(kVideoId, 4, 800000, 0.5f, 0.5f, {0.0f, 0.0f, 0.125f});  // {0, 0, 8}
  ASSERT_EQ(m_agent->Add2Queue(2, &r), S_OK);
  ASSERT_EQ(Queue(800000, {0.5f, 0.75f, 0.25f}), S_OK);  // mask 3: {32, 27, 16}
  std::vector<uint8_t> merged;
  KEL::VideoInfo& clip = *m_agent->m_videos.at(kVideoId);
  // The probe keeps a pointer to the local vector, so the clip must not be gathered again once
  // this body has returned.
  clip.m_maskHandlers[8] = new Probe(&merged);

  const uint32_t size[2] = {kWidth, kHeight};
  const int64_t t = 800000;
  for (uint32_t exclude : {0u, 3u}) {
    SCOPED_TRACE(exclude);
    BaseMaskInfo** out = nullptr;
    uint32_t count = 0;
    std::vector<uint32_t> active;
    // Emptied on each pass, so a probe that was not called fails the size check instead of showing
    // the previous pass's pixels.
    merged.clear();
    ASSERT_EQ(clip.GetActivateMaskInfo(&out, &count, &active, &t, size, exclude, static_cast<float>(kFps), 0, 0, 1),
              S_OK);
    const std::vector<uint32_t> ids = exclude == 0 ? std::vector<uint32_t>{3, 4} : std::vector<uint32_t>{4};
    EXPECT_EQ(active, ids);
    // Must hold before the loop, which indexes both out and ids by i.
    ASSERT_EQ(count, ids.size());
    for (uint32_t i = 0; i < count; ++i) {
      ASSERT_EQ(out[i]->InfoType, FUNCTION_EFFECTINFO_COMPMASK);
      EXPECT_EQ(static_cast<const CompressMaskData*>(out[i]->data)->nMaskId, ids[i]);
    }
    // The probe of group 3 sees the pixels of both lower groups' runs.
    ASSERT_EQ(merged.size(), size_t{kWidth} * kHeight);
    std::vector<uint8_t> expected(merged.size(), 0);
    std::memset(expected.data(), 1, 8);  // mask 4, row 0
    // Row 27, column 32 is byte 27 * 64 + 32 = 1760, so bytes 1760 to 1775 are set. With mask 3
    // excluded they must stay 0.
    if (exclude == 0) std::memset(expected.data() + 27 * kWidth + 32, 1, 16);  // mask 3, row 27
    EXPECT_EQ(merged, expected);
    KEL::ReleaseMaskInfoArray(out, static_cast<int32_t>(count));
  }
}

}  // namespace
