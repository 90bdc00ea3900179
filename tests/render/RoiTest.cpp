// The region of interest on the rendering road: crop and composition in both
// region modes, through 16 bits and both 8-bit fallbacks and on the plain
// branch; regions outside the source are refused before anything is written.
#include <gtest/gtest.h>

#include <string>

#include "RenderTestSupport.h"
#include "testhost/TestImageRetouch.h"

namespace {

using namespace RenderTest;
using KelTestHost::CTestImageRetouch;

// The region table and Differs spell this size out as 64 and 48, so a change here has to be made
// there too.
constexpr uint32_t kW = 64;
constexpr uint32_t kH = 48;
constexpr Pixel kPaint = {255, 255, 255, 255};  // 65535 in 16 bits: exact both ways
// Differs from every expected pixel in the alpha byte: pattern and paint both carry 255 there, so
// an untouched pixel cannot pass for a rendered one.
constexpr uint8_t kCanary = 0x11;

struct RoiCase {
  const char* name;
  TaskRoi roi;
  bool refused;
  // The region rendered (x, y, width, height) when not refused.
  int32_t x, y, w, h;
};

// A zero width or height stands for the rest of the row or column: x 3 with width 0 renders 64 - 3
// = 61 columns. The refused sizes overshoot by a little or a lot: 40 + 30 = 70 against 64, 40 + 9
// = 49 against 48.
const RoiCase kRoiCases[] = {
    {"none", {0, 0, 0, 0, 0}, false, 0, 0, 64, 48},
    {"equal", {0, 0, 64, 48, 9}, false, 0, 0, 64, 48},
    {"letterbox", {0, 8, 64, 32, 0}, false, 0, 8, 64, 32},
    {"pillarbox", {8, 0, 48, 48, 0}, false, 8, 0, 48, 48},
    {"general", {5, 7, 30, 20, 0}, false, 5, 7, 30, 20},
    {"zero height band", {6, 0, 20, 0, 0}, false, 6, 0, 20, 48},
    {"past the right edge", {40, 0, 30, 48, 0}, true, 0, 0, 0, 0},
    {"past the bottom", {0, 40, 64, 9, 0}, true, 0, 0, 0, 0},
    {"negative x", {-1, 0, 10, 10, 0}, true, 0, 0, 0, 0},
    {"negative width", {0, 0, -4, 10, 0}, true, 0, 0, 0, 0},
    {"zero width: the rest of the row", {3, 0, 0, 48, 0}, false, 3, 0, 61, 48},
};

enum class Road { Bits16, Fallback8In, Fallback8Out, Plain };
const char* RoadName(Road r) {
  switch (r) {
    case Road::Bits16: return "16-bit";
    case Road::Fallback8In: return "8-bit (no 16-bit input)";
    case Road::Fallback8Out: return "8-bit (no 16-bit output)";
    case Road::Plain: return "plain";
  }
  return "";
}

bool Differs(const RoiCase& c) { return !(c.x == 0 && c.y == 0 && c.w == 64 && c.h == 48); }
// Half-open on both axes, so the pillarbox covers columns 8 to 55. The casts keep the comparison
// with the signed region signed.
bool Inside(const RoiCase& c, uint32_t x, uint32_t y) {
  return int32_t(x) >= c.x && int32_t(x) < c.x + c.w && int32_t(y) >= c.y && int32_t(y) < c.y + c.h;
}
// Mirrors the recorder's enhancement stage: alpha stays, and the product is an int, so a blue of
// 190 gives 380 and saturates to 255 instead of wrapping.
Pixel Doubled(Pixel p) {
  for (int i = 0; i < 3; ++i) p[i] = uint8_t(p[i] * 2 > 255 ? 255 : p[i] * 2);
  return p;
}

class RoiRoad : public RenderFixture {};

TEST_F(RoiRoad, CropAndCompositionInBothModesAndEveryDepth) {
  for (const RoiCase& c : kRoiCases) {
    for (uint32_t mode : {0u, 1u}) {
      for (Road road : {Road::Bits16, Road::Fallback8In, Road::Fallback8Out, Road::Plain}) {
        SCOPED_TRACE(std::string(c.name) + ", mode " + std::to_string(mode) + ", " + RoadName(road));
        // Source and destination get different paddings (strides 272 and 288), so a mixed-up
        // stride shifts rows and shows in the pixel check.
        Frame src(kW, kH, 16);
        src.FillPattern();
        Frame dst(kW, kH, 32, kCanary);
        DspFrameTask task = MakeTask(src, dst, c.roi, mode);
        CTestImageRetouch engine;
        engine.SetPaint(FUNCTION_SET_WB, kPaint.data());
        StageRecorder recorder;
        recorder.refuseInput16 = road == Road::Fallback8In;
        recorder.refuseOutput16 = road == Road::Fallback8Out;
        KEL::RenderPreStages stages = recorder.Stages();
        stages.pfnColorMatch = nullptr;  // the engine set has no colour match
        // On the plain branch no engine paints, so the doubling is what marks the rendered region
        // there.
        if (road != Road::Plain) stages.pfnEnhance = nullptr;  // the agent's (idle) enhancement
        OwnedTasks tasks;
        if (road != Road::Plain) tasks.Add(FUNCTION_SET_WB);
        LogCapture log;
        KEL::RunTaskContext ctx = Context(&task, &engine, tasks.Tasks(), &stages);
        // The return value is 0 for refused regions too; only the log line and the untouched
        // destination tell them apart.
        EXPECT_EQ(KEL::RunImageRetouchTask(m_agent, &ctx, &task), 0);

        if (c.refused) {
          EXPECT_EQ(engine.CallSlots().size(), 0u);
          EXPECT_EQ(log.CountContaining("[ApplyDspAgentEffect][Err] parameter wrong!"), 1u);
          // Walks the raw bytes, so the row padding is covered as well.
          for (uint8_t b : dst.bytes) ASSERT_EQ(b, kCanary);
          continue;
        }
        EXPECT_TRUE(engine.Violations().empty()) << (engine.Violations().empty() ? "" : engine.Violations()[0]);
        const bool differs = Differs(c);
        if (road == Road::Plain) {
          EXPECT_EQ(engine.CallSlots().size(), 0u);
        } else {
          ASSERT_EQ(engine.CompletedRunCount(), 1u);
          const KelTestHost::RunRecord run = engine.LastRun();
          // Refusing 16 bits on either side drops both source and output to 8 bits.
          const bool sixteen = road == Road::Bits16;
          EXPECT_EQ(run.source.nBitsPerChannel, sixteen ? 16u : 8u);
          EXPECT_EQ(run.output.nPixelType, sixteen ? IMAGE_PIXEL_TYPE_BGRA16 : IMAGE_PIXEL_TYPE_BGRA8);
          EXPECT_EQ(run.output.nWidth, differs ? uint32_t(c.w) : kW);
          EXPECT_EQ(run.output.nHeight, differs ? uint32_t(c.h) : kH);
          if (differs) {
            // Mode 0 hands over a source already cropped, so its region starts at 0,0; mode 1
            // hands over the whole source and the region's offset. For "general" that is a 30 wide
            // source against a 64 wide one with region 5,7.
            EXPECT_EQ(run.source.nWidth, mode == 0 ? uint32_t(c.w) : kW);
            EXPECT_EQ(run.region.x, mode == 0 ? 0 : c.x);
            EXPECT_EQ(run.region.y, mode == 0 ? 0 : c.y);
            EXPECT_EQ(run.region.width, c.w);
            EXPECT_EQ(run.region.height, c.h);
          } else {
            // A region covering the whole frame arrives as requested: "none" keeps its width of 0,
            // "equal" its extra word 9.
            EXPECT_EQ(run.region.x, c.roi.x);
            EXPECT_EQ(run.region.width, c.roi.width);
            EXPECT_EQ(run.region.extra, c.roi.extra);
          }
        }
        // Expected pixels: the rendered region (painted, or the source doubled
        // by the plain branch's enhancement), the source or the untouched
        // destination elsewhere.
        for (uint32_t y = 0; y < kH; ++y) {
          for (uint32_t x = 0; x < kW; ++x) {
            Pixel want;
            if (mode == 0 || !differs) {
              if (Inside(c, x, y))
                want = road == Road::Plain ? Doubled(Frame::Pattern(x, y)) : kPaint;
              else
                want = Frame::Pattern(x, y);
            } else if (x < uint32_t(c.w) && y < uint32_t(c.h)) {
              // Mode 1 writes the region at the destination's top left corner: for "general",
              // pixel 0,0 comes from source pixel 5,7.
              want = road == Road::Plain ? Doubled(Frame::Pattern(x + c.x, y + c.y)) : kPaint;
            } else {
              want = {kCanary, kCanary, kCanary, kCanary};
            }
            ASSERT_EQ(dst.At(x, y), want) << "at (" << x << "," << y << ")";
          }
        }
      }
    }
  }
}

}  // namespace
