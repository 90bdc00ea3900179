// The double stretch of a post-vignette clip: the stretch size, what the
// engine sees, the centre half kept in region mode, the fallback when the
// resize fails.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "RenderTestSupport.h"
#include "runtime/IppBinding.h"
#include "testhost/TestImageRetouch.h"

namespace {

using namespace RenderTest;
using KelTestHost::CTestImageRetouch;

TEST(StretchSize, FromTheFrameOrTheRoiAndTheClipRatio) {
  struct Case {
    uint32_t w, h;
    TaskRoi roi;
    double ratio;
    int32_t sw, sh;
  };
  const Case cases[] = {
      {1920, 1080, {}, 2.0, 2160, 1080},  // q = 1: a ratio above 1 recomputes the width
      {1920, 1080, {}, 1.5, 1620, 1080},
      {1920, 1080, {}, 1.0, 1920, 1920},  // up to 1: the height
      {1920, 1080, {}, 0.5, 1920, 3840},
      {1920, 1080, {0, 0, 960, 540, 0}, 2.0, 1080, 540},  // the roi's size
      {1920, 1080, {0, 0, 1920, 1080, 0}, 2.0, 2160, 1080},
      {1920, 1080, {0, 0, 400, 100, 0}, 3.0, 400, 133},  // q = 4
      {1920, 1080, {0, 0, 400, 100, 0}, 4.5, 450, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ratio);
    Frame src(4, 4);
    Frame dst(4, 4);
    DspFrameTask task = MakeTask(src, dst, c.roi);
    // The buffers stay 4 by 4 while the task claims the case's size, which works as long as only
    // the sizes are read and no pixels.
    task.nSrcWidth = c.w;
    task.nSrcHeight = c.h;
    const KEL::StretchSize s = KEL::ComputeStretchSize(task, c.ratio);
    EXPECT_EQ(s.width, c.sw);
    EXPECT_EQ(s.height, c.sh);
  }
}

class DoubleStretch : public RenderFixture {
 protected:
  // A source of three vertical bands: 4 columns of A, 24 of B, 4 of C.
  static constexpr Pixel kA = {10, 10, 10, 255};
  // B runs from column 4 to 27, wide enough that the centre half, source columns 8 to 23, lies
  // inside it.
  static constexpr Pixel kB = {120, 120, 120, 255};
  static constexpr Pixel kC = {230, 230, 230, 255};
  static void FillBands(Frame& f) {
    for (uint32_t y = 0; y < f.height; ++y)
      for (uint32_t x = 0; x < f.width; ++x) f.Set(x, y, x < 4 ? kA : (x < 28 ? kB : kC));
  }
};

TEST_F(DoubleStretch, TheEngineSeesTheStretchSize) {
  for (bool sixteen : {true, false}) {
    for (uint32_t mode : {0u, 1u}) {
      SCOPED_TRACE(std::string(sixteen ? "16-bit" : "8-bit") + ", mode " + std::to_string(mode));
      Frame src(32, 18, 8);
      FillBands(src);
      Frame dst(32, 18, 8, 0x11);
      DspFrameTask task = MakeTask(src, dst, {}, mode, 0x1);
      CTestImageRetouch engine;
      StageRecorder recorder;
      // Refusing the 16-bit input sends the run down the 8-bit path, seen below in the bits per
      // channel and the pixel type.
      recorder.refuseInput16 = !sixteen;
      KEL::RenderPreStages stages = recorder.Stages();
      // Without these two stages nothing but the stretch and the engine lies between the bands and
      // the colours compared at the end.
      stages.pfnEnhance = nullptr;
      stages.pfnColorMatch = nullptr;
      OwnedTasks tasks{FUNCTION_SET_POST_VIGNETTE};
      KEL::RunTaskContext ctx = Context(&task, &engine, tasks.Tasks(), &stages);
      // The stretch fields are set by hand, without ComputeStretchSize: 18 rows x 2.0 = 36
      // columns.
      ctx.nDoubleStretch = 1;
      ctx.nStretchWidth = 36;  // 32 x 18 at a clip ratio of 2.0
      ctx.nStretchHeight = 18;
      KEL::RunImageRetouchTask(m_agent, &ctx, &task);

      EXPECT_TRUE(engine.Violations().empty()) << (engine.Violations().empty() ? "" : engine.Violations()[0]);
      ASSERT_EQ(engine.CompletedRunCount(), 1u);
      const KelTestHost::RunRecord run = engine.LastRun();
      EXPECT_EQ(run.source.nWidth, 36u);
      EXPECT_EQ(run.source.nHeight, 18u);
      EXPECT_EQ(run.source.nBitsPerChannel, sixteen ? 16u : 8u);
      EXPECT_EQ(run.region.x, 0);
      EXPECT_EQ(run.region.y, 0);
      EXPECT_EQ(run.region.width, 36);
      EXPECT_EQ(run.region.height, 18);
      EXPECT_EQ(run.output.nWidth, 36u);
      EXPECT_EQ(run.output.nHeight, 18u);
      EXPECT_EQ(run.output.nPixelType, sixteen ? IMAGE_PIXEL_TYPE_BGRA16 : IMAGE_PIXEL_TYPE_BGRA8);
      // Resized back to the frame: all of it in mode 0, the centre half
      // (columns 9 to 26 of 36, within band B) in region mode.
      if (mode == 0) {
        // Columns 1, 16 and 30 sample one band each.
        EXPECT_EQ(dst.At(1, 5), kA);
        EXPECT_EQ(dst.At(16, 5), kB);
        EXPECT_EQ(dst.At(30, 5), kC);
      } else {
        // The 18 centre columns are spread over all 32, so even the edge columns show band B.
        EXPECT_EQ(dst.At(1, 5), kB);
        EXPECT_EQ(dst.At(16, 5), kB);
        EXPECT_EQ(dst.At(30, 5), kB);
      }
    }
  }
}

TEST_F(DoubleStretch, AFailedResizeRendersAtTheUnstretchedSize) {
  Frame src(32, 18);
  FillBands(src);
  Frame dst(32, 18, 0, 0x11);
  DspFrameTask task = MakeTask(src, dst, {}, 0, 0x1);
  CTestImageRetouch engine;
  OwnedTasks tasks{FUNCTION_SET_POST_VIGNETTE};
  KEL::RunTaskContext ctx = Context(&task, &engine, tasks.Tasks());
  ctx.nDoubleStretch = 1;
  ctx.nStretchWidth = 36;
  ctx.nStretchHeight = 18;
  // The table is global and must be loaded to begin with, or the unload below would prove nothing.
  ASSERT_TRUE(g_IppFunctionTable.IsLoaded());
  g_IppFunctionTable.Unload();  // the agent's binding: ResizeBuffer_8u answers -118
  LogCapture log;
  KEL::RunImageRetouchTask(m_agent, &ctx, &task);
  // Loaded again before the next ASSERT that could end the test early, so that later tests find
  // the table in place.
  EXPECT_TRUE(g_IppFunctionTable.Load(nullptr));
  EXPECT_EQ(log.CountContaining(
                "KEL::QoKelDspAgentImpl::ApplyImageRetouchEffect_WantDoubleStretch [Err] ResizeBuffer_8u()=-118"),
            1u);
  ASSERT_EQ(engine.CompletedRunCount(), 1u);
  const KelTestHost::RunRecord run = engine.LastRun();
  EXPECT_EQ(run.source.nWidth, 32u);
  EXPECT_EQ(run.source.nBitsPerChannel, 8u);
  // With the stretch given up, the engine writes straight into the destination frame.
  EXPECT_EQ(run.output.pPixels, dst.Data());
  EXPECT_EQ(dst.At(1, 5), kA);  // identity at the frame's size
  EXPECT_EQ(dst.At(30, 5), kC);
}

TEST_F(DoubleStretch, AStretchSizeThatCannotBeHadRendersAtTheFrameSize) {
  // Zero and negative widths are no size at all, and the largest int32 asks for rows of over two
  // billion pixels; all three end in the same message and fallback.
  for (int32_t width : {0, -5, std::numeric_limits<int32_t>::max()}) {
    SCOPED_TRACE(width);
    Frame src(32, 18);
    FillBands(src);
    Frame dst(32, 18, 0, 0x11);
    DspFrameTask task = MakeTask(src, dst, {}, 0, 0x1);
    CTestImageRetouch engine;
    OwnedTasks tasks{FUNCTION_SET_POST_VIGNETTE};
    KEL::RunTaskContext ctx = Context(&task, &engine, tasks.Tasks());
    ctx.nDoubleStretch = 1;
    ctx.nStretchWidth = width;
    ctx.nStretchHeight = 18;
    LogCapture log;
    KEL::RunImageRetouchTask(m_agent, &ctx, &task);
    EXPECT_EQ(log.CountContaining("ApplyImageRetouchEffect_WantDoubleStretch [Err] no stretch buffer"), 1u);
    ASSERT_EQ(engine.CompletedRunCount(), 1u);
    // The frame is still rendered, at its own 32 columns: losing the stretch must not lose the
    // picture.
    EXPECT_EQ(engine.LastRun().source.nWidth, 32u);
    EXPECT_EQ(dst.At(30, 5), kC);
  }
}

}  // namespace
