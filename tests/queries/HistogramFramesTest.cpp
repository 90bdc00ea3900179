// Histogram records made by real frames (through the host's test
// image-retouch engine, which fills them from the source pixels) and read by
// slots 94-97 on another thread; and the frames of a clip with regional tone
// curves active releasing what they gathered.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <latch>
#include <thread>
#include <vector>

#include "QueryTestSupport.h"
#include "frame/FrameTestSupport.h"
#include "kel/KelFunctionIds.h"
#include "regional/RegionalEffectData.h"
#include "regional/RegionalEntries.h"

namespace {

using FrameTest::TestFrame;

constexpr uint32_t kWidth = 8, kHeight = 4;
constexpr uint32_t kPixels = kWidth * kHeight;

// The blue-channel count of bin `level` in a record the test engine filled.
uint32_t BlueCount(const HistogramRecord& r, uint32_t level) {
  uint32_t n = 0;
  std::memcpy(&n, &r.table[0][level * 4], sizeof n);
  return n;
}

// The one bin that holds every pixel of a frame whose pixels are all alike
// (the engine counts the converted source, so a level lands in the bin of its
// linear value: brighter levels in higher bins), 0 for an empty record, -1 for
// a record that is not one whole frame's of the given task.
int BinOf(const HistogramRecord& r, FunctionId id = FUNCTION_GET_HISTOGRAM) {
  if (QueryTest::IsEmptyRecord(r)) return 0;
  int bin = -1;
  for (uint32_t v = 0; v < 256; ++v) {
    const uint32_t n = BlueCount(r, v);
    if (n == 0) continue;
    if (n != kPixels || bin >= 0) return -1;
    bin = static_cast<int>(v);
  }
  return r.nResult[0] == id && r.nResult[1] == kPixels ? bin : -1;
}

class HistogramFrames : public FrameTest::FrameFixture {
 protected:
  // Renders one frame whose every source byte is `level`.
  HRESULT RenderLevel(KelTestHost::CTestImageRetouch& engine, uint8_t level, uint32_t flags) {
    TestFrame frame(kWidth, kHeight);
    std::fill(frame.src.begin(), frame.src.end(), level);
    frame.task.nTimeMode = 1;
    frame.task.llPosition = FrameTest::kMarkIn;
    frame.task.nFlags = flags;
    EngineSet set{};
    set.imageRetouch = &engine;
    return agent->ApplyDspAgentEffect(&set, &frame.task);
  }
  // Hands over the regional curve maps, makes the two masks active at every
  // time and renders `frames` frames; each frame hands the engine both
  // regional curve tasks and both masks.
  void RenderWithCurveMasks(KEL::MaskEffectMap<KEL::MaskToneCurveEffect>* master,
                            KEL::MaskEffectMap<KEL::MaskToneCurveChannelEffect>* channels, uint32_t maskA,
                            uint32_t maskB, int frames) {
    ASSERT_EQ(agent->AddEffectData(FrameTest::kClip, FUNCTION_SET_TONECURVE_MASK, master), S_OK);
    ASSERT_EQ(agent->AddEffectData(FrameTest::kClip, FUNCTION_SET_TONECURVE_CHANNEL_MASK, channels), S_OK);
    {
      CAutoWriteLock hold(agent->m_videoLock);
      KEL::VideoInfo* clip = agent->m_videos.at(FrameTest::kClip).get();
      clip->m_maskHandlers[maskA] = new QueryTest::FakeMask(maskA, FUNCTION_EFFECTINFO_COMPMASK);
      clip->m_maskHandlers[maskB] = new QueryTest::FakeMask(maskB, FUNCTION_EFFECTINFO_GMASK);
    }
    for (int frame = 0; frame < frames; ++frame)
      ASSERT_EQ(RenderLevel(engine, static_cast<uint8_t>(frame), 0), S_OK);
    EXPECT_TRUE(engine.Violations().empty());
    const std::vector<KelTestHost::RunRecord> runs = engine.Runs();
    ASSERT_EQ(runs.size(), static_cast<size_t>(frames));
    for (const KelTestHost::RunRecord& run : runs) {
      EXPECT_EQ(std::count(run.taskIds.begin(), run.taskIds.end(), FUNCTION_SET_TONECURVE_MASK), 1);
      EXPECT_EQ(std::count(run.taskIds.begin(), run.taskIds.end(), FUNCTION_SET_TONECURVE_CHANNEL_MASK), 1);
      EXPECT_EQ(run.masks.size(), 2u);
    }
  }
};

TEST_F(HistogramFrames, EachFrameQueuesOneRecordAndRefillsTheFixedOnes) {
  AddClip();
  ASSERT_EQ(RenderLevel(engine, 150, DSP_FLAG_QUEUE_HISTOGRAM | DSP_FLAG_HISTOGRAM), S_OK);
  ASSERT_EQ(RenderLevel(engine, 200, DSP_FLAG_QUEUE_HISTOGRAM | DSP_FLAG_LEVEL_HISTOGRAM), S_OK);
  ASSERT_EQ(RenderLevel(engine, 250, DSP_FLAG_ANALYSIS_ONLY), S_OK);
  int bins[3] = {};
  HistogramRecord r;
  for (int& bin : bins) {
    ASSERT_EQ(agent->PopHistogram(&r), S_OK);
    bin = BinOf(r);
  }
  EXPECT_GT(bins[0], 0);
  EXPECT_GT(bins[1], bins[0]);
  EXPECT_GT(bins[2], bins[1]);
  ASSERT_EQ(agent->PopHistogram(&r), S_OK);  // the queue is empty: the last again
  EXPECT_EQ(BinOf(r), bins[2]);
  // The fixed records hold the frame that asked for each.
  EXPECT_EQ(BinOf(agent->GetHistogram()), bins[0]);
  EXPECT_EQ(BinOf(agent->GetLevelHistogram(), FUNCTION_GET_LEVEL_HISTOGRAM), bins[1]);
  EXPECT_TRUE(QueryTest::IsEmptyRecord(agent->GetLevelRGBHistogram()));  // never asked for
}

class HistogramFramesMT : public HistogramFrames {};

// A host thread renders frames (each brighter than the one before) that queue
// a record and refill m_histogram while another pops and reads: each record
// handed out is one frame's whole record, in frame order, and none is lost.
TEST_F(HistogramFramesMT, PopsInterleavedWithFramesThatPushThem) {
  AddClip();
  constexpr int kFrames = 40;
  std::latch start(2);
  std::atomic<bool> done{false};
  std::atomic<int> failures{0};
  std::thread renderer([&] {
    KelTestHost::CTestImageRetouch own;  // one engine per rendering thread
    start.arrive_and_wait();
    for (int i = 1; i <= kFrames; ++i)
      if (RenderLevel(own, static_cast<uint8_t>(100 + 3 * i), DSP_FLAG_QUEUE_HISTOGRAM | DSP_FLAG_HISTOGRAM) != S_OK)
        ++failures;
    done = true;
  });
  start.arrive_and_wait();
  int last = 0;
  int popped = 0;
  while (popped < kFrames) {
    const bool allRendered = done;  // read before the pop
    HistogramRecord r;
    ASSERT_EQ(agent->PopHistogram(&r), S_OK);
    const int bin = BinOf(r);
    ASSERT_GE(bin, 0) << "a record that is not one frame's";
    ASSERT_GE(BinOf(agent->GetHistogram()), 0) << "the fixed record is not one frame's";
    if (bin != last) {
      ASSERT_GT(bin, last) << "records out of frame order";
      last = bin;
      ++popped;
    } else {
      ASSERT_FALSE(allRendered) << "a record was lost after " << popped;
    }
  }
  renderer.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(BinOf(agent->GetHistogram()), last);  // the last frame's
}

// Frames of a clip whose regional tone curves are active for two masks: what
// each frame gathers is released with it (leak checking reports the rest).
TEST_F(HistogramFrames, FramesWithRegionalToneCurvesReleaseWhatTheyGather) {
  AddClip();
  auto* master = new KEL::MaskEffectMap<KEL::MaskToneCurveEffect>;
  auto* channels = new KEL::MaskEffectMap<KEL::MaskToneCurveChannelEffect>;
  for (uint32_t maskId : {5u, 9u}) {
    (*master)[maskId] = new KEL::MaskToneCurveEffect{};
    (*master)[maskId]->nMaskId = maskId;
    (*channels)[maskId] = new KEL::MaskToneCurveChannelEffect{};
    (*channels)[maskId]->nMaskId = maskId;
  }
  RenderWithCurveMasks(master, channels, 5, 9, 10);
}

// The same with real curve keys: each frame's regional curve tasks hold the
// tables their handlers allocated, and the frame frees them.
TEST_F(HistogramFrames, FramesWithEvaluatedRegionalToneCurvesReleaseTheirTables) {
  AddClip();
  RenderWithCurveMasks(rgn_test::NewFullMap<KEL::MaskToneCurveEffect>(2, 5),
                       rgn_test::NewFullMap<KEL::MaskToneCurveChannelEffect>(2, 5), 5, 6, 6);
}

}  // namespace
