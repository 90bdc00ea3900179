// What one rendering run hands to the engine, and in which order: the source
// set-up, the new-segment and frame-time tasks, the gathered tasks the engine
// takes, the mask records, the histogram tasks and the output block; the
// new-segment task goes out once, also when two threads render that frame.
#include <gtest/gtest.h>

#include <latch>
#include <thread>
#include <vector>

#include "RenderTestSupport.h"
#include "agent/VideoInfoGather.h"
#include "testhost/TestImageRetouch.h"

namespace {

using namespace RenderTest;
using KelTestHost::CTestImageRetouch;

constexpr uint32_t kW = 16;
constexpr uint32_t kH = 12;

// Three mask slots: a gradient, a null entry and an ellipse.
struct MaskArray {
  MaskArray() {
    auto* g = new GradientMaskInfo;
    g->data = new GradientMaskData{11, 4, 4, 3.0f, 0.0f};
    g->count = 1;
    auto* e = new EllipseMaskInfo;
    e->data = new EllipseMaskData{12, 8, 6, 4, 4};
    e->count = 1;
    array = new BaseMaskInfo*[3]{g, nullptr, e};
  }
  ~MaskArray() { KEL::ReleaseMaskInfoArray(array, 3); }
  BaseMaskInfo** array;
};

class Submission : public RenderFixture {};

TEST_F(Submission, CallsAndTasksInTheirOrder) {
  Frame src(kW, kH);
  src.FillPattern();
  Frame dst(kW, kH);
  const uint32_t flags = DSP_FLAG_QUEUE_HISTOGRAM | DSP_FLAG_HISTOGRAM | DSP_FLAG_LEVEL_RGB_HISTOGRAM |
                         DSP_FLAG_LEVEL_HISTOGRAM;
  DspFrameTask task = MakeTask(src, dst, {0, 2, kW, 8, 0}, 0, flags, 10 * kFrame);
  m_agent->m_newSegmentPos = 10 * kFrame;
  CTestImageRetouch engine;
  engine.ExpectChannel(task.nRetouchChannel);
  // Ids the engine does not take: dehaze and the engine effects.
  OwnedTasks tasks{0, FUNCTION_SET_WB, FUNCTION_SET_DEHAZE, FUNCTION_SET_PRESET_STRENGTH, FUNCTION_SET_TONE,
                   FUNCTION_SET_HALATION, 0x80000000u};
  MaskArray masks;
  KEL::RunTaskContext ctx = Context(&task, &engine, tasks.Tasks());
  ctx.submission.nMaskCount = 3;
  ctx.submission.masks = masks.array;
  LogCapture log;
  KEL::RunImageRetouchTask(m_agent, &ctx, &task);

  EXPECT_TRUE(engine.Violations().empty()) << (engine.Violations().empty() ? "" : engine.Violations()[0]);
  const std::vector<uint32_t> slots = {43, 44, 65, 65, 65, 65, 65, 65, 70, 70, 65, 65, 65, 65, 65, 63, 68, 72, 45, 46};
  EXPECT_EQ(engine.CallSlots(), slots);
  const KelTestHost::RunRecord run = engine.LastRun();
  const std::vector<FunctionId> ids = {FUNCTION_SET_NEW_SEGMENT,  FUNCTION_SET_FRAME_TIME,
                                       0,
                                       FUNCTION_SET_WB,
                                       FUNCTION_SET_TONE,
                                       0x80000000u,
                                       FUNCTION_GET_HISTOGRAM,    FUNCTION_GET_HISTOGRAM,
                                       FUNCTION_GET_LEVEL_RGB_HISTOGRAM, FUNCTION_GET_LEVEL_HISTOGRAM,
                                       FUNCTION_GET_BUFFER};
  EXPECT_EQ(run.taskIds, ids);
  EXPECT_TRUE(run.newSegment);
  EXPECT_EQ(run.frameTime, 10 * kFrame);
  EXPECT_EQ(m_agent->m_newSegmentPos.load(), -1);
  ASSERT_EQ(run.masks.size(), 2u);
  EXPECT_EQ(run.masks[0]->OriginalRecord(), masks.array[0]);
  EXPECT_EQ(run.masks[1]->OriginalRecord(), masks.array[2]);
  EXPECT_EQ(log.CountContaining("[ApplyDspAgentEffect] dspProcessOutput, Error. maskInfoList[1]=NULL"), 1u);

  // The histogram tasks: a new queued record, then the three fixed ones, each
  // filled by the engine in a record of the frame's own and stored after the
  // run; the region words carry the roi's size.
  ASSERT_EQ(run.histograms.size(), 4u);
  for (const auto& h : run.histograms) {
    const uint32_t want[5] = {0, 0, 0, kW, 8};
    EXPECT_TRUE(std::equal(std::begin(want), std::end(want), std::begin(h.regionWords)));
    EXPECT_NE(h.pRecord, &m_agent->m_histogram);
  }
  ASSERT_EQ(m_agent->m_histogramQueue.size(), 1u);
  EXPECT_EQ(m_agent->m_histogramQueue.back()->nResult[0], FUNCTION_GET_HISTOGRAM);
  EXPECT_EQ(m_agent->m_histogram.nResult[0], FUNCTION_GET_HISTOGRAM);
  EXPECT_EQ(m_agent->m_levelRGBHistogram.nResult[0], FUNCTION_GET_LEVEL_RGB_HISTOGRAM);
  EXPECT_EQ(m_agent->m_levelHistogram.nResult[0], FUNCTION_GET_LEVEL_HISTOGRAM);
  EXPECT_EQ(m_agent->m_histogram.nResult[1], kW * 8u);  // pixels counted over the roi

  // The next frame at that time sends no new segment.
  engine.ResetRecords();
  KEL::RunImageRetouchTask(m_agent, &ctx, &task);
  EXPECT_FALSE(engine.LastRun().newSegment);
  EXPECT_EQ(engine.LastRun().taskIds.front(), FUNCTION_SET_FRAME_TIME);
  EXPECT_EQ(m_agent->m_histogramQueue.size(), 2u);
}

TEST_F(Submission, AFrameWithoutTasksButWithAFlagStillRuns) {
  Frame src(kW, kH);
  Frame dst(kW, kH);
  DspFrameTask task = MakeTask(src, dst, {}, 0, 0x1);
  CTestImageRetouch engine;
  OwnedTasks none;
  KEL::RunTaskContext ctx = Context(&task, &engine, none.Tasks());
  KEL::RunImageRetouchTask(m_agent, &ctx, &task);
  ASSERT_EQ(engine.CompletedRunCount(), 1u);
  EXPECT_EQ(engine.LastRun().taskIds, (std::vector<FunctionId>{FUNCTION_SET_FRAME_TIME, FUNCTION_GET_BUFFER}));
  EXPECT_TRUE(engine.LastRun().histograms.empty());
}

TEST_F(Submission, AnalysisRunsOneQueuedHistogramOfTheSource) {
  Frame src(kW, kH);
  src.FillPattern();
  Frame dst(kW, kH, 0, 0x11);
  DspFrameTask task = MakeTask(src, dst, {0, 0, 8, 6, 0}, 0, DSP_FLAG_ANALYSIS_ONLY | DSP_FLAG_HISTOGRAM);
  CTestImageRetouch engine;
  EngineSet engines{&engine, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  KEL::FrameWork work(*m_agent);
  KEL::RunAnalysisRoad(*m_agent, engines, &task, work);
  EXPECT_TRUE(engine.Violations().empty()) << (engine.Violations().empty() ? "" : engine.Violations()[0]);
  EXPECT_EQ(engine.CallSlots(), (std::vector<uint32_t>{43, 44, 65, 63, 68, 45, 46}));
  const KelTestHost::RunRecord run = engine.LastRun();
  EXPECT_TRUE(run.analysis);
  EXPECT_EQ(run.source.pPixels, src.Data());
  EXPECT_EQ(run.source.nBitsPerChannel, 8u);
  ASSERT_EQ(run.histograms.size(), 1u);
  EXPECT_EQ(run.histograms[0].functionId, FUNCTION_GET_HISTOGRAM);
  EXPECT_EQ(run.histograms[0].regionWords[3], 8u);
  EXPECT_EQ(run.histograms[0].regionWords[4], 6u);
  ASSERT_EQ(m_agent->m_histogramQueue.size(), 1u);
  EXPECT_EQ(m_agent->m_histogramQueue.front()->nResult[1], 8u * 6u);  // pixels counted over the roi
  for (uint8_t b : dst.bytes) ASSERT_EQ(b, 0x11);
}

// Two threads render frames of the new-segment time at once; exactly one of
// them sends the new-segment task.
TEST_F(Submission, NewSegmentSentOnceMT) {
  for (int round = 0; round < 20; ++round) {
    m_agent->m_newSegmentPos = 20 * kFrame;
    Frame src[2] = {Frame(kW, kH), Frame(kW, kH)};
    Frame dst[2] = {Frame(kW, kH), Frame(kW, kH)};
    CTestImageRetouch engines[2];
    OwnedTasks tasks{FUNCTION_SET_WB};
    std::latch start(2);
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i) {
      threads.emplace_back([&, i] {
        DspFrameTask task = MakeTask(src[i], dst[i], {}, 0, 0, 20 * kFrame);
        KEL::RunTaskContext ctx = Context(&task, &engines[i], tasks.Tasks());
        start.arrive_and_wait();
        KEL::RunImageRetouchTask(m_agent, &ctx, &task);
      });
    }
    for (std::thread& t : threads) t.join();
    const int sent = int(engines[0].LastRun().newSegment) + int(engines[1].LastRun().newSegment);
    ASSERT_EQ(sent, 1) << "round " << round;
    EXPECT_EQ(m_agent->m_newSegmentPos.load(), -1);
  }
}

}  // namespace
