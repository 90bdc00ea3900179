// The test image-retouch engine: what the agent's tests rely on.
#include <gtest/gtest.h>

#include <functional>
#include <latch>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "testhost/TestImageRetouch.h"
#include "tests/testhost/EngineTestKit.h"

namespace {

using namespace KelTestHost;
using namespace engine_kit;
namespace L = EffectTaskLayout;

// ---------------------------------------------------------------------------
// Protocol: a step language, one table of call sequences.

enum Step {
  kSource,
  kLayer,
  // Passes layer 6 on channel 5; the other steps use 5 for both.
  kLayerOtherChannel,
  // Appears as 0x27 in the violation texts.
  kFrameTime,
  kEffect,          // 0x21
  kEngineEffect,    // 0x350001
  kDehazeTask,      // 0x301
  kMask,
  kHistogram,       // 0x23
  kOutput,
  kRun,
  kFinish,
  kClear,
  kReleaseLayer,
  kReleaseImage,
};

// Owns everything the steps point to, so a sequence can be split over several Play calls on one
// engine, even from different threads if they take turns.
struct ProtocolFixture {
  Image source{4, 3, false};
  Image output{4, 3, false};
  HistogramRecord histogram;
  CompressMask mask{7, {{0, 0, 2}}};

  // Turns each step into one engine call with fixed arguments. Nothing checks the order here; that
  // is left to the engine under test.
  void Play(CTestImageRetouch& e, const std::vector<Step>& steps) {
    // The expected violation texts contain this number.
    const uint32_t c = 5;
    const ImageDesc desc = source.Desc();
    const SourceImageParams params;
    for (Step s : steps) {
      switch (s) {
        case kSource: e.SetSourceImage(c, &desc, &params); break;
        case kLayer: e.SetSourceLayer(c, c, 1.0f, &desc); break;
        case kLayerOtherChannel: e.SetSourceLayer(c, c + 1, 1.0f, &desc); break;
        // The temporary block lives until the end of this statement, so it is gone once AddTask
        // has returned. The other task steps work the same way, and the engine therefore has to
        // copy what it needs during the call.
        case kFrameTime: e.AddTask(c, c, FrameTimeTask(40).get()); break;
        case kEffect: e.AddTask(c, c, MakeTask(FUNCTION_SET_WB).get()); break;
        case kEngineEffect: e.AddTask(c, c, MakeTask(FUNCTION_SET_PRESET_STRENGTH).get()); break;
        case kDehazeTask: e.AddTask(c, c, MakeTask(FUNCTION_SET_DEHAZE).get()); break;
        case kMask: e.AddMaskInfo(c, c, &mask.info); break;
        case kHistogram: e.AddTask(c, c, HistogramTask(FUNCTION_GET_HISTOGRAM, &histogram, 0, 0).get()); break;
        case kOutput: e.AddTask(c, c, output.OutputTask().get()); break;
        // An empty region stands for the whole source.
        case kRun: e.RunTask(c, c, TaskRoi{}); break;
        case kFinish: e.FinishRun(c, c); break;
        case kClear: e.ClearRun(c, c); break;
        case kReleaseLayer: e.ReleaseSourceLayer(c, c); break;
        case kReleaseImage: e.ReleaseSourceImage(c); break;
      }
    }
  }
};

// One row of the protocol table: a call sequence and a piece of the text that the engine must
// record for it.
struct ProtocolCase {
  const char* name;
  std::vector<Step> steps;
  const char* violation;  // nullptr: the sequence keeps the protocol
};

TEST(TestImageRetouchProtocol, DeparturesFromTheDocumentedOrderAreRecorded) {
  // The first two rows are the accepted sequences, a rendering run and an analysis run. Most of
  // the others change one thing in the rendering sequence, so a failing row points at the rule
  // concerned.
  const std::vector<ProtocolCase> cases = {
      {"documented rendering run",
       {kSource, kLayer, kFrameTime, kEffect, kMask, kHistogram, kOutput, kRun, kFinish, kClear, kReleaseLayer,
        kReleaseImage},
       nullptr},
      {"documented analysis run", {kSource, kLayer, kHistogram, kRun, kFinish, kReleaseLayer, kReleaseImage}, nullptr},
      {"effect task after a mask",
       {kSource, kLayer, kFrameTime, kMask, kEffect, kOutput, kRun, kFinish, kClear, kReleaseLayer, kReleaseImage},
       "AddTask of 0x21 out of order"},
      {"frame time after an effect task",
       {kSource, kLayer, kEffect, kFrameTime, kOutput, kRun, kFinish, kClear, kReleaseLayer, kReleaseImage},
       "AddTask of 0x27 out of order"},
      {"mask after the output block",
       {kSource, kLayer, kFrameTime, kOutput, kMask, kRun, kFinish, kClear, kReleaseLayer, kReleaseImage},
       "AddMaskInfo out of order"},
      {"no output block",
       {kSource, kLayer, kFrameTime, kEffect, kRun, kFinish, kClear, kReleaseLayer, kReleaseImage},
       "RunTask without an output block"},
      {"two output blocks",
       {kSource, kLayer, kFrameTime, kOutput, kOutput, kRun, kFinish, kClear, kReleaseLayer, kReleaseImage},
       "a second output block"},
      {"no frame-time task",
       {kSource, kLayer, kEffect, kOutput, kRun, kFinish, kClear, kReleaseLayer, kReleaseImage},
       "without a frame-time task"},
      {"task before the layer",
       {kSource, kFrameTime, kLayer, kOutput, kRun, kFinish, kClear, kReleaseLayer, kReleaseImage},
       "AddTask of 0x27 out of order"},
      {"layer on another layer number",
       {kSource, kLayerOtherChannel, kFrameTime, kOutput, kRun, kFinish, kClear, kReleaseLayer, kReleaseImage},
       "SetSourceLayer with layer 6 on channel 5"},
      {"engine-effect task submitted",
       {kSource, kLayer, kFrameTime, kEngineEffect, kOutput, kRun, kFinish, kClear, kReleaseLayer, kReleaseImage},
       "AddTask of 0x350001, a function the engine does not take"},
      {"dehaze task submitted",
       {kSource, kLayer, kFrameTime, kDehazeTask, kOutput, kRun, kFinish, kClear, kReleaseLayer, kReleaseImage},
       "AddTask of 0x301, a function the engine does not take"},
      {"rendering run without ClearRun",
       {kSource, kLayer, kFrameTime, kOutput, kRun, kFinish, kReleaseLayer, kReleaseImage},
       "ReleaseSourceLayer out of order"},
      {"analysis run with ClearRun",
       {kSource, kLayer, kHistogram, kRun, kFinish, kClear, kReleaseLayer, kReleaseImage},
       "ClearRun in an analysis run"},
      {"FinishRun before RunTask",
       {kSource, kLayer, kFrameTime, kOutput, kFinish, kRun, kFinish, kClear, kReleaseLayer, kReleaseImage},
       "FinishRun out of order"},
      {"run ended before its releases", {kSource, kLayer, kFrameTime, kOutput, kRun, kReleaseImage},
       "ReleaseSourceImage out of order"},
      {"call without a run", {kRun}, "RunTask without SetSourceImage on channel 5"},
      {"second source while a run is open",
       {kSource, kLayer, kSource, kLayer, kFrameTime, kOutput, kRun, kFinish, kClear, kReleaseLayer, kReleaseImage},
       "SetSourceImage while a run is open on channel 5"},
  };
  // A new engine for each row keeps an unfinished run or a violation of one row out of the next.
  for (const ProtocolCase& c : cases) {
    SCOPED_TRACE(c.name);
    CTestImageRetouch engine;
    ProtocolFixture f;
    f.Play(engine, c.steps);
    const std::vector<std::string> v = engine.Violations();
    if (!c.violation) {
      // The streamed front() is evaluated only when the check fails, and then the list has an
      // element.
      EXPECT_TRUE(v.empty()) << v.front();
      EXPECT_EQ(engine.CompletedRunCount(), 1u);
      EXPECT_EQ(engine.OpenRunCount(), 0u);
      EXPECT_TRUE(engine.LastRun().ended);
      continue;
    }
    bool found = false;
    // Searches the whole list rather than its first entry, since one misplaced step can put later
    // steps out of order as well.
    for (const std::string& s : v) found = found || s.find(c.violation) != std::string::npos;
    EXPECT_TRUE(found) << "expected \"" << c.violation << "\", got " << (v.empty() ? "none" : v.front());
  }
}

TEST(TestImageRetouchProtocol, ChannelAndParameterChecks) {
  CTestImageRetouch engine;
  // The fixture plays on channel 5, so its very first call already departs from the expected 9.
  // Only the first violation is compared, because later calls may add their own.
  engine.ExpectChannel(9);
  ProtocolFixture f;
  f.Play(engine, {kSource, kLayer, kFrameTime, kOutput, kRun, kFinish, kClear, kReleaseLayer, kReleaseImage});
  const std::vector<std::string> v = engine.Violations();
  ASSERT_FALSE(v.empty());
  EXPECT_EQ(v.front(), "SetSourceImage on channel 5, expected 9");

  // A layer with another opacity, source parameters that differ.
  CTestImageRetouch e2;
  const ImageDesc desc = f.source.Desc();
  SourceImageParams params;
  // The accepted parameters are 1 followed by zeros, so a 1 at index 2 is enough to differ.
  params.nParam[2] = 1;
  e2.SetSourceImage(1, &desc, &params);
  // The run stops here on purpose: two calls with one departure each give exactly two violations,
  // in call order.
  e2.SetSourceLayer(1, 1, 0.5f, &desc);
  const std::vector<std::string> v2 = e2.Violations();
  ASSERT_EQ(v2.size(), 2u);
  EXPECT_EQ(v2[0], "SetSourceImage: parameters are not {1, 0, ...}");
  EXPECT_EQ(v2[1], "SetSourceLayer with opacity 0.5");
}

// Drives one run with something of every sort in it and then compares the record with what was
// handed over: calls, ids, descriptors, region, histograms and masks.
TEST(TestImageRetouchRecords, ARunRecordsItsCallsTasksImagesAndRegion) {
  CTestImageRetouch engine;
  Image src(6, 4, true);
  Image out(3, 2, true);
  auto wb = MakeTask(FUNCTION_SET_WB);
  auto tone = MakeTask(FUNCTION_SET_TONE);
  // Id 0 is accepted without a violation and stays visible among the effect tasks.
  auto none = MakeTask(0);  // a handler without data
  HistogramRecord queued;
  HistogramRecord fixed;
  CompressMask mask(4, {{1, 1, 2}});
  auto outTask = out.OutputTask();
  RenderRun run;
  run.source = src.Desc();
  run.effects = {wb.get(), none.get(), tone.get()};
  run.masks = {&mask.info};
  run.histograms = {{FUNCTION_GET_HISTOGRAM, &queued}, {FUNCTION_GET_LEVEL_HISTOGRAM, &fixed}};
  run.output = outTask.get();
  // Columns 2 to 4 and rows 1 to 2 of the 6 x 4 source, which fill the 3 x 2 output exactly. The
  // last word has no part in the geometry and must come through unchanged.
  run.region = {2, 1, 3, 2, 77};
  run.frameTime = 333667;
  run.Drive(engine);

  EXPECT_TRUE(engine.Violations().empty());
  // One number for each call: 43 and 44 set the source and layer, 65 is AddTask, 70 AddMaskInfo,
  // 63 RunTask, 68 FinishRun, 72 ClearRun, and 45 and 46 the two releases. Of the seven 65s, four
  // come before the mask: the frame time and three effects.
  EXPECT_EQ(engine.CallSlots(), (std::vector<uint32_t>{43, 44, 65, 65, 65, 65, 70, 65, 65, 65, 63, 68, 72, 45, 46}));
  const RunRecord r = engine.LastRun();
  EXPECT_EQ(r.channel, 3u);
  EXPECT_EQ(r.taskIds, (std::vector<FunctionId>{0x27, 0x21, 0, 0x41, 0x23, 0x33, 0x13}));
  // The frame time, the two histogram tasks and the output block are left out of this list.
  EXPECT_EQ(r.EffectTaskIds(), (std::vector<FunctionId>{0x21, 0, 0x41}));
  EXPECT_TRUE(r.hasFrameTime);
  EXPECT_EQ(r.frameTime, 333667);
  EXPECT_FALSE(r.newSegment);
  EXPECT_EQ(r.source.nWidth, 6u);
  EXPECT_EQ(r.source.nHeight, 4u);
  EXPECT_EQ(r.source.b16Bit, 1u);
  EXPECT_EQ(r.output.nWidth, 3u);
  // 3 pixels of 8 bytes, with no padding.
  EXPECT_EQ(r.output.nRowLength, 24u);
  EXPECT_EQ(r.region.x, 2);
  EXPECT_EQ(r.region.extra, 77u);
  ASSERT_EQ(r.histograms.size(), 2u);
  // The caller's own address is kept here, since the engine writes its counts into the caller's
  // record.
  EXPECT_EQ(r.histograms[0].pRecord, &queued);
  // Words 3 and 4 carry the region's width and height, which Drive put into the histogram task.
  EXPECT_EQ(r.histograms[1].regionWords[3], 3u);
  EXPECT_EQ(r.histograms[1].regionWords[4], 2u);
  ASSERT_EQ(r.masks.size(), 1u);
  EXPECT_EQ(r.masks[0]->MaskIds(), std::vector<uint32_t>{4});
  EXPECT_FALSE(r.analysis);
  EXPECT_TRUE(r.cleared);
}

// ---------------------------------------------------------------------------
// Deep copies: the caller frees its blocks and records right after handing
// them over; the engine's copies keep what was given (asan would catch a read
// of the freed memory).

TEST(TestImageRetouchCopies, CopiesSurviveTheCallersFrees) {
  CTestImageRetouch engine;
  Image src(4, 2, false);
  Image out(4, 2, false);
  const ImageDesc desc = src.Desc();
  const SourceImageParams params;
  engine.SetSourceImage(1, &desc, &params);
  engine.SetSourceLayer(1, 1, 1.0f, &desc);
  engine.AddTask(1, 1, FrameTimeTask(7).get());

  // Global tone curve with its table.
  {
    auto task = MakeTask(FUNCTION_SET_TONECURVE);
    auto* table = new int32_t[ToneCurveLayout::kCurveEntries];
    // Entry i holds 3i, so any entry can be checked by its index: the last one, 65535, must be
    // 196605.
    for (uint32_t i = 0; i < ToneCurveLayout::kCurveEntries; ++i) table[i] = static_cast<int32_t>(i * 3);
    task->toneCurve.pValues = table;
    task->toneCurve.nCount = ToneCurveLayout::kCurveEntries;
    task->toneCurve.bValid = 1;
    Put<uint32_t>(*task, L::kToneCurve + 0x40, 0xABCD);  // some byte of the region
    engine.AddTask(1, 1, task.get());
    // Overwrites the table before freeing it, so an engine that kept the pointer could not find
    // the right values there by luck.
    std::fill(table, table + ToneCurveLayout::kCurveEntries, -1);
    delete[] table;
  }
  // Regional tone curve: two filled sections, a third pointer past the count.
  {
    auto task = MakeTask(FUNCTION_SET_TONECURVE_MASK);
    std::vector<int32_t*> tables;
    for (int i = 0; i < 3; ++i) {
      // Table i counts up from i, so entry 3 of table 1 is 4.
      tables.push_back(new int32_t[4]{i, i + 1, i + 2, i + 3});
      task->toneCurveMask.block[i].pValues = tables.back();
      task->toneCurveMask.block[i].nCount = 4;
      task->toneCurveMask.nMaskId[i] = 10u + static_cast<uint32_t>(i);
    }
    // Two sections count although three are filled. The third has a valid pointer and the id 12,
    // and neither may appear in the copy.
    task->toneCurveMask.nCount = 2;
    engine.AddTask(1, 1, task.get());
    for (int32_t* t : tables) delete[] t;
  }
  // A kind-54 record with heap data and runs, and the two shape kinds.
  {
    // Each run is x, y and length: columns 1 to 2 of row 0 and columns 0 to 2 of row 1.
    auto* runs = new MaskRun[2]{{1, 0, 2}, {0, 1, 3}};
    auto* data = new CompressMaskData[1];
    data[0].nMaskId = 21;
    data[0].nRunCount = 2;
    data[0].pRuns = runs;
    auto* info = new CompressMaskInfo;
    info->data = data;
    info->count = 1;
    engine.AddMaskInfo(1, 1, info);
    // All three levels are freed, so the engine must have copied the runs and the data records as
    // well as the info.
    delete[] runs;
    delete[] data;
    delete info;
    auto* g = new GradientMask(22, 3, 1, 90.0f);
    engine.AddMaskInfo(1, 1, &g->info);
    delete g;
    auto* el = new EllipseMask(23, 2, 1, 4, 2);
    engine.AddMaskInfo(1, 1, &el->info);
    delete el;
  }
  engine.AddTask(1, 1, out.OutputTask().get());
  engine.RunTask(1, 1, TaskRoi{});
  engine.FinishRun(1, 1);
  engine.ClearRun(1, 1);
  engine.ReleaseSourceLayer(1, 1);
  engine.ReleaseSourceImage(1);
  ASSERT_TRUE(engine.Violations().empty()) << engine.Violations().front();

  const RunRecord r = engine.LastRun();
  // The frame time, the two tone curves and the output; masks are kept in a list of their own, so
  // the curves are at 1 and 2.
  ASSERT_EQ(r.tasks.size(), 4u);
  const CTaskCopy& curve = *r.tasks[1];
  EXPECT_EQ(curve.Id(), FUNCTION_SET_TONECURVE);
  EXPECT_EQ(curve.Read<uint32_t>(L::kToneCurve + 0x40), 0xABCDu);
  const int32_t* copied = curve.Task().toneCurve.pValues;
  ASSERT_NE(copied, nullptr);
  EXPECT_EQ(copied[0], 0);
  EXPECT_EQ(copied[1], 3);
  EXPECT_EQ(copied[65535], 196605);

  const CTaskCopy& rgn = *r.tasks[2];
  // The ids follow the count of 2, so 12 is missing.
  EXPECT_EQ(rgn.LinkedMaskIds(), (std::vector<uint32_t>{10, 11}));
  ASSERT_NE(rgn.Task().toneCurveMask.block[1].pValues, nullptr);
  EXPECT_EQ(rgn.Task().toneCurveMask.block[1].pValues[3], 4);
  EXPECT_EQ(rgn.Task().toneCurveMask.block[2].pValues, nullptr);  // past the count: not carried

  ASSERT_EQ(r.masks.size(), 3u);
  const CMaskCopy& m = *r.masks[0];
  EXPECT_EQ(m.InfoType(), FUNCTION_EFFECTINFO_COMPMASK);
  ASSERT_EQ(m.Compress().size(), 1u);
  EXPECT_EQ(m.Compress()[0].nMaskId, 21u);
  ASSERT_EQ(m.Compress()[0].nRunCount, 2);
  EXPECT_EQ(m.Compress()[0].pRuns[1].x, 0);
  EXPECT_EQ(m.Compress()[0].pRuns[1].length, 3);
  // The run on row 1 covers columns 0 to 2, so column 2 is its last and column 3 lies outside.
  EXPECT_TRUE(m.Covers(2, 1));
  EXPECT_FALSE(m.Covers(3, 1));
  EXPECT_EQ(r.masks[1]->Gradient().nX, 3);
  EXPECT_EQ(r.masks[1]->Gradient().fAngle, 90.0f);
  EXPECT_EQ(r.masks[2]->Ellipse().nWidth, 4);
  EXPECT_EQ(r.masks[2]->MaskIds(), std::vector<uint32_t>{23});
}

// ---------------------------------------------------------------------------
// Identity rendering.

TEST(TestImageRetouchRender, IdentityCopiesTheRegionExactlyAndNothingElse) {
  struct Case {
    const char* name;
    bool src16;
    TaskRoi region;
    uint32_t outW, outH;
  };
  // Covers both ways to ask for the whole frame, a zero region and its full size written out, and
  // one true part at each depth.
  const Case cases[] = {
      {"8-bit whole frame", false, {0, 0, 0, 0, 0}, 5, 4},
      {"8-bit region", false, {1, 2, 3, 2, 0}, 3, 2},
      {"16-bit whole frame", true, {0, 0, 5, 4, 0}, 5, 4},
      {"16-bit region", true, {2, 1, 2, 3, 0}, 2, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CTestImageRetouch engine;
    // Source and output have different padding, 8 and 4 bytes, so a copy that ignored either row
    // length would shift from the second row on.
    Image src(5, 4, c.src16, 8);
    // The factor 7 is odd and the larger buffer has 192 bytes, so no two bytes are equal and a
    // shifted copy cannot pass.
    for (size_t i = 0; i < src.bytes.size(); ++i) src.bytes[i] = static_cast<uint8_t>(i * 7 + 3);
    Image out(c.outW, c.outH, c.src16, 4, 0xEE);
    auto outTask = out.OutputTask();
    RenderRun run;
    run.source = src.Desc();
    run.output = outTask.get();
    run.region = c.region;
    run.Drive(engine);
    ASSERT_TRUE(engine.Violations().empty()) << engine.Violations().front();
    const uint32_t bpp = c.src16 ? 8 : 4;
    // Repeats the engine's reading of a zero size as the full 5 x 4 source.
    const uint32_t rw = c.region.width ? static_cast<uint32_t>(c.region.width) : 5;
    const uint32_t rh = c.region.height ? static_cast<uint32_t>(c.region.height) : 4;
    for (uint32_t y = 0; y < rh; ++y) {
      const uint8_t* s = src.bytes.data() + size_t(c.region.y + y) * src.rowLength + size_t(c.region.x) * bpp;
      const uint8_t* d = out.bytes.data() + size_t{y} * out.rowLength;
      EXPECT_EQ(std::memcmp(s, d, size_t{rw} * bpp), 0) << "row " << y;
      // The bytes behind the copied pixels must keep the fill, which catches a copy by full row
      // length.
      for (uint32_t p = rw * bpp; p < out.rowLength; ++p) EXPECT_EQ(d[p], 0xEE) << "padding of row " << y;
    }
  }
}

// One engine renders both directions, so the violation check at the end covers both runs.
TEST(TestImageRetouchRender, MixedDepthsConvertByTheDocumentedRule) {
  // 16 to 8 bits: (v + 128) / 257; 8 to 16 bits: v x 257.
  CTestImageRetouch engine;
  Image src16(1, 1, true);
  // 4660 gives (4660 + 128) / 257 = 18 after the division drops its remainder, and 65535 gives
  // 255, the top of the 8-bit range.
  const uint16_t values[4] = {0, 257, 4660, 65535};
  for (uint32_t c = 0; c < 4; ++c) src16.Set16(0, 0, c, values[c]);
  Image out8(1, 1, false);
  auto t8 = out8.OutputTask();
  RenderRun a;
  a.source = src16.Desc();
  a.output = t8.get();
  a.Drive(engine);
  EXPECT_EQ(std::vector<uint8_t>(out8.bytes.begin(), out8.bytes.end()), (std::vector<uint8_t>{0, 1, 18, 255}));

  Image src8(1, 1, false);
  const uint8_t bytes[4] = {0, 1, 18, 255};
  std::memcpy(src8.Data(), bytes, 4);
  Image out16(1, 1, true);
  auto t16 = out16.OutputTask();
  RenderRun b;
  b.source = src8.Desc();
  b.output = t16.get();
  b.Drive(engine);
  EXPECT_EQ(out16.Get16(0, 0, 0), 0);
  EXPECT_EQ(out16.Get16(0, 0, 1), 257);
  // 18 x 257 = 4626, not the 4660 it came from above: going to 8 bits and back loses the low part.
  EXPECT_EQ(out16.Get16(0, 0, 2), 4626);
  EXPECT_EQ(out16.Get16(0, 0, 3), 65535);
  EXPECT_TRUE(engine.Violations().empty());
}

TEST(TestImageRetouchRender, RegionOutsideTheSourceOrOutputTooSmallRendersNothing) {
  struct Case {
    TaskRoi region;
    uint32_t outW, outH;
    const char* violation;
  };
  // One limit is broken in each row. Columns 2 to 4 pass the 4-wide source; 3 rows pass its height
  // of 2 although the output has room; -1 starts outside; and the last region fits the source but
  // not the 3-wide output.
  const Case cases[] = {
      {{2, 0, 3, 2, 0}, 4, 2, "outside the 4x2 source"},
      {{0, 0, 4, 3, 0}, 4, 3, "outside the 4x2 source"},
      {{-1, 0, 2, 2, 0}, 4, 2, "RunTask region {-1, 0, 2, 2}"},
      {{0, 0, 4, 2, 0}, 3, 2, "output 3x2 smaller than the 4x2 region"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.violation);
    CTestImageRetouch engine;
    Image src(4, 2, false, 0, 0x11);
    Image out(c.outW, c.outH, false, 0, 0xEE);
    auto t = out.OutputTask();
    RenderRun run;
    run.source = src.Desc();
    run.output = t.get();
    run.region = c.region;
    run.Drive(engine);
    const std::vector<std::string> v = engine.Violations();
    // The run goes on to its releases after the refused rendering, and those calls must add no
    // violation of their own.
    ASSERT_EQ(v.size(), 1u);
    EXPECT_NE(v[0].find(c.violation), std::string::npos) << v[0];
    // An untouched fill proves that nothing was rendered, not even the part of the region that
    // would have fitted.
    for (uint8_t b : out.bytes) ASSERT_EQ(b, 0xEE);
  }
}

// ---------------------------------------------------------------------------
// The paint lands only under the chosen function's mask coverage.

struct PaintCase {
  const char* name;
  FunctionId taskId;
  std::vector<uint32_t> linkedIds;  // filled sections of a regional task
  TaskRoi region;
  // Counted from the region's corner, while the masks are given in source coordinates.
  std::vector<std::pair<int, int>> painted;  // output pixels (x, y)
};

TEST(TestImageRetouchPaint, PaintLandsOnlyUnderTheMaskCoverage) {
  // Masks of the run on a 6 x 4 source: id 7 runs (1..3, 1); id 9 runs (0..1, 2)
  // and (5.., 3) cut at the edge.
  const uint8_t paint[4] = {0x01, 0x02, 0x03, 0xFF};
  // A global task takes the coverage of all masks in the run, a regional one just that of its
  // linked ids. In the last row the region starts at (1, 1), so mask 7 gives output (0..2, 0). Of
  // mask 9's row 2, columns 0 and 1, only column 1 lies inside, as output (0, 1).
  const std::vector<PaintCase> cases = {
      {"global task, all masks", FUNCTION_SET_WB, {}, {0, 0, 0, 0, 0}, {{1, 1}, {2, 1}, {3, 1}, {0, 2}, {1, 2}, {5, 3}}},
      {"regional task linked to mask 9", FUNCTION_SET_TONE_MASK, {9}, {0, 0, 0, 0, 0}, {{0, 2}, {1, 2}, {5, 3}}},
      {"regional task linked to mask 7", FUNCTION_SET_HSLCOLOR_MASK, {7}, {0, 0, 0, 0, 0}, {{1, 1}, {2, 1}, {3, 1}}},
      {"regional task with in-block ids", FUNCTION_SET_TINT_MASK, {7}, {0, 0, 0, 0, 0}, {{1, 1}, {2, 1}, {3, 1}}},
      {"regional task linked to no mask of the run", FUNCTION_SET_TONE_MASK, {5}, {0, 0, 0, 0, 0}, {}},
      {"region offset: source coordinates", FUNCTION_SET_TONE_MASK, {7, 9}, {1, 1, 3, 2, 0}, {{0, 0}, {1, 0}, {2, 0}, {0, 1}}},
  };
  for (const PaintCase& c : cases) {
    SCOPED_TRACE(c.name);
    CTestImageRetouch engine;
    engine.SetPaint(c.taskId, paint);
    Image src(6, 4, false, 0, 0x40);
    Image out(6, 4, false, 0, 0);
    auto outTask = out.OutputTask();
    CompressMask m7(7, {{1, 1, 3}});
    // The second run would reach columns 5 to 8, but the source ends at 5, so one pixel is left of
    // it.
    CompressMask m9(9, {{0, 2, 2}, {5, 3, 4}});
    auto task = MakeTask(c.taskId);
    // Null for a global task, which has no linked ids; such a row must therefore leave linkedIds
    // empty.
    const MaskAreaDesc* area = L::FindMaskArea(c.taskId);
    for (size_t i = 0; i < c.linkedIds.size(); ++i) {
      ASSERT_NE(area, nullptr);
      // Regional tasks keep their ids in one of two ways. Either there is an id array, where entry
      // i is 4i bytes after its start, or each section holds its own id, found by stepping i
      // strides from the base.
      const uint32_t at = area->ids != L::kNone ? area->ids + 4 * static_cast<uint32_t>(i)
                                                : area->base + area->stride * static_cast<uint32_t>(i) + area->blockId;
      Put<uint32_t>(*task, at, c.linkedIds[i]);
    }
    // The count is written last and also when it is 0, so the task links exactly the ids placed
    // above.
    if (area) Put<uint32_t>(*task, area->count, static_cast<uint32_t>(c.linkedIds.size()));
    RenderRun run;
    run.source = src.Desc();
    run.effects = {task.get()};
    run.masks = {&m7.info, &m9.info};
    run.output = outTask.get();
    run.region = c.region;
    run.Drive(engine);
    ASSERT_TRUE(engine.Violations().empty()) << engine.Violations().front();
    // True even for the row that paints no pixel: the flag follows the chosen task being in the
    // run, not the coverage it found.
    EXPECT_TRUE(engine.LastRun().painted);
    const uint32_t rw = c.region.width ? static_cast<uint32_t>(c.region.width) : 6;
    const uint32_t rh = c.region.height ? static_cast<uint32_t>(c.region.height) : 4;
    const std::set<std::pair<int, int>> expected(c.painted.begin(), c.painted.end());
    for (uint32_t y = 0; y < rh; ++y)
      for (uint32_t x = 0; x < rw; ++x) {
        // Each pixel of the region is tested both ways, so paint outside the mask fails just like
        // paint that is absent.
        const bool want = expected.count({static_cast<int>(x), static_cast<int>(y)}) != 0;
        const uint8_t* p = out.Px8(x, y);
        if (want) EXPECT_EQ(std::memcmp(p, paint, 4), 0) << x << "," << y;
        else EXPECT_EQ(p[0], 0x40) << x << "," << y;
      }
  }
}

// Uses one regional task linked to id 9 and swaps the mask behind that id, so the coverage alone
// changes between cases.
TEST(TestImageRetouchPaint, ShapeAndInvertedCoverage) {
  struct Case {
    const char* name;
    // The masks have different info types; returning the base pointer lets one table hold them
    // all.
    std::function<BaseMaskInfo*()> mask;
    std::vector<std::pair<int, int>> painted;
  };
  GradientMask right(9, 4, 0, 0.0f);   // x >= 4
  GradientMask lower(9, 0, 2, 90.0f);  // y >= 2
  // Width and height are full extents around the centre (2, 1), so the radii are 2 and 1. At (1,
  // 0) the sum is 0.25 + 1, above 1 and outside, which leaves rows 0 and 2 with column 2 alone.
  EllipseMask ellipse(9, 2, 1, 4, 2);  // row 1: x 0..4; rows 0, 2: x 2
  // The runs fill rows 0 to 2, so their inverse is row 3.
  CompressMask inverted(9, {{0, 0, 6}, {0, 1, 6}, {0, 2, 6}}, true);
  // Built from the same conditions as the gradient notes above, because listing 8 and 12 pixels by
  // hand would hide the rule.
  std::vector<std::pair<int, int>> rightPx, lowerPx, lastRow;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) {
      if (x >= 4) rightPx.push_back({x, y});
      if (y >= 2) lowerPx.push_back({x, y});
      if (y == 3) lastRow.push_back({x, y});
    }
  const std::vector<Case> cases = {
      {"gradient at 0 degrees", [&] { return &right.info; }, rightPx},
      {"gradient at 90 degrees", [&] { return &lower.info; }, lowerPx},
      {"ellipse", [&] { return &ellipse.info; }, {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {2, 0}, {2, 2}}},
      {"inverted runs", [&] { return &inverted.info; }, lastRow},
  };
  const uint8_t paint[4] = {0xAA, 0xBB, 0xCC, 0xDD};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CTestImageRetouch engine;
    engine.SetPaint(FUNCTION_SET_SATURATION_MASK, paint);
    Image src(6, 4, false, 0, 0x40);
    Image out(6, 4, false);
    auto outTask = out.OutputTask();
    auto task = MakeTask(FUNCTION_SET_SATURATION_MASK);
    // Id and count belong together: the section is linked only because the count includes it.
    task->saturationMask.nMaskId[0] = 9;
    task->saturationMask.nCount = 1;
    RenderRun run;
    run.source = src.Desc();
    run.effects = {task.get()};
    run.masks = {c.mask()};
    run.output = outTask.get();
    run.Drive(engine);
    const std::set<std::pair<int, int>> expected(c.painted.begin(), c.painted.end());
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 6; ++x) {
        const uint8_t* p = out.Px8(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
        EXPECT_EQ(p[0], expected.count({x, y}) ? 0xAA : 0x40) << x << "," << y;
      }
  }
}

// With no mask in the run, a global task covers the whole region.
TEST(TestImageRetouchPaint, GlobalTaskWithoutMasksPaintsTheRegionIn16Bit) {
  CTestImageRetouch engine;
  // A PaintSpec is used here because it can carry 16-bit values.
  PaintSpec spec;
  spec.functionId = FUNCTION_SET_TONE;
  const uint16_t v16[4] = {1000, 2000, 3000, 65535};
  std::memcpy(spec.bgra16, v16, sizeof v16);
  engine.SetPaint(spec);
  Image src(3, 2, true);
  Image out(3, 2, true);
  auto outTask = out.OutputTask();
  auto tone = MakeTask(FUNCTION_SET_TONE);
  auto wb = MakeTask(FUNCTION_SET_WB);
  RenderRun run;
  run.source = src.Desc();
  run.effects = {wb.get(), tone.get()};
  run.output = outTask.get();
  run.Drive(engine);
  for (uint32_t y = 0; y < 2; ++y)
    for (uint32_t x = 0; x < 3; ++x)
      for (uint32_t c = 0; c < 4; ++c) EXPECT_EQ(out.Get16(x, y, c), v16[c]);

  // Without the chosen id among the tasks nothing is painted.
  Image out2(3, 2, true);
  auto outTask2 = out2.OutputTask();
  // The same RenderRun is driven again with another effect list and output. The chosen tone id is
  // now absent, so the output is the plain copy of an all-zero source.
  run.effects = {wb.get()};
  run.output = outTask2.get();
  run.Drive(engine);
  EXPECT_FALSE(engine.LastRun().painted);
  for (uint8_t b : out2.bytes) EXPECT_EQ(b, 0);
}

// ---------------------------------------------------------------------------
// Histograms and the overlay marker.

TEST(TestImageRetouchHistogram, RecordsAreFilledByTheDocumentedLayout) {
  CTestImageRetouch engine;
  Image src(2, 2, false);
  // The first two pixels differ in red alone. They share a bin in tables 0 and 1 and part in
  // tables 2 and 3.
  const uint8_t px[4][4] = {{10, 20, 30, 255}, {10, 20, 40, 255}, {0, 0, 0, 255}, {255, 255, 255, 255}};
  std::memcpy(src.Data(), px, sizeof px);
  Image out(2, 2, false);
  auto outTask = out.OutputTask();
  HistogramRecord whole;
  HistogramRecord level;
  RenderRun run;
  run.source = src.Desc();
  run.histograms = {{FUNCTION_GET_HISTOGRAM, &whole}, {FUNCTION_GET_LEVEL_HISTOGRAM, &level}};
  run.output = outTask.get();
  run.Drive(engine);
  ASSERT_TRUE(engine.Violations().empty()) << engine.Violations().front();

  // Bins are 32-bit counts inside a byte table, so bin v starts at byte 4v and is read with
  // memcpy.
  auto count = [](const HistogramRecord& r, int table, int value) {
    uint32_t n;
    std::memcpy(&n, r.table[table] + value * 4, 4);
    return n;
  };
  struct Bin {
    int table, value;
    uint32_t n;
  };
  // Each entry is table, value and expected count. Tables 0 to 2 are blue, green and red; table 3
  // counts one combined value per pixel, 21 and 24 for the first two. The non-zero counts of each
  // table add up to the 4 pixels. The zero entries look for values in the wrong table, which would
  // reveal swapped channels.
  const Bin bins[] = {{0, 10, 2}, {0, 0, 1},  {0, 255, 1}, {1, 20, 2}, {1, 0, 1},  {1, 255, 1}, {2, 30, 1},
                      {2, 40, 1}, {2, 0, 1},  {2, 255, 1}, {3, 21, 1}, {3, 24, 1}, {3, 0, 1},   {3, 255, 1},
                      {0, 20, 0}, {2, 10, 0}, {3, 30, 0}};
  for (const Bin& b : bins) EXPECT_EQ(count(whole, b.table, b.value), b.n) << b.table << ":" << b.value;
  // The function id, the pixel count 4 and the 2 x 2 size, then zeros, as this run sets no region.
  const uint32_t words[9] = {0x23, 4, 2, 2, 0, 0, 0, 0, 0};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(whole.nResult[i], words[i]) << i;
  EXPECT_EQ(whole.bFlag, 0);
  // Both records are filled in one run, and each one carries the id of the task that asked for it.
  EXPECT_EQ(level.nResult[0], 0x33u);
  EXPECT_EQ(count(level, 3, 255), 1u);
}

// An analysis run has no frame time, output block or ClearRun, so the calls are written out here
// instead of going through RenderRun.
TEST(TestImageRetouchHistogram, AnalysisRunCountsTheRegionOnly) {
  CTestImageRetouch engine;
  Image src(4, 3, false, 0, 0);
  *src.Px8(3, 2) = 200;  // inside the region {2, 1, 2, 2}
  *src.Px8(0, 0) = 100;  // outside
  HistogramRecord rec;
  const ImageDesc desc = src.Desc();
  const SourceImageParams params;
  engine.SetSourceImage(0, &desc, &params);
  engine.SetSourceLayer(0, 0, 1.0f, &desc);
  engine.AddTask(0, 0, HistogramTask(FUNCTION_GET_HISTOGRAM, &rec, 2, 2).get());
  // Columns 2 to 3 and rows 1 to 2: four pixels, one of value 200 and three of 0. The 100 at (0,
  // 0) must not be counted.
  engine.RunTask(0, 0, TaskRoi{2, 1, 2, 2, 0});
  engine.FinishRun(0, 0);
  engine.ReleaseSourceLayer(0, 0);
  engine.ReleaseSourceImage(0);
  EXPECT_TRUE(engine.Violations().empty());
  // Nobody sets this directly; it comes from running without an output block.
  EXPECT_TRUE(engine.LastRun().analysis);
  uint32_t b200, b100, b0;
  std::memcpy(&b200, rec.table[0] + 200 * 4, 4);
  std::memcpy(&b100, rec.table[0] + 100 * 4, 4);
  std::memcpy(&b0, rec.table[0], 4);
  EXPECT_EQ(b200, 1u);
  EXPECT_EQ(b100, 0u);
  EXPECT_EQ(b0, 3u);
  EXPECT_EQ(rec.nResult[1], 4u);
  EXPECT_EQ(rec.nResult[7], 2u);
}

TEST(TestImageRetouchOverlay, MarkerAtTheRegionCornerClippedToTheImage) {
  CTestImageRetouch engine;
  Image dst(10, 10, false, 0, 0x22);
  ImageDesc desc = dst.Desc();
  desc.nLeft = 3;
  desc.nTop = 4;
  // Right and bottom are exclusive: columns 3 to 9 and rows 4 to 9 make 7 x 6 = 42 marked pixels.
  desc.nRight = 10;
  desc.nBottom = 10;
  OverlayParams params;
  params.SetForOverlay();
  // The same descriptor is passed twice, since the overlay is drawn onto the image it reads; the
  // engine records this as sameImage.
  EXPECT_EQ(engine.DrawMaskOverlay(&desc, &desc, &params), S_OK);
  int marked = 0;
  for (uint32_t y = 0; y < 10; ++y)
    for (uint32_t x = 0; x < 10; ++x) {
      const bool inside = x >= 3 && y >= 4;  // 3..9 x 4..9 after clipping
      const uint8_t* p = dst.Px8(x, y);
      if (inside) {
        EXPECT_EQ(std::memcmp(p, kOverlayMarkerBGRA, 4), 0) << x << "," << y;
        ++marked;
      } else {
        EXPECT_EQ(p[0], 0x22) << x << "," << y;
      }
    }
  EXPECT_EQ(marked, 42);
  EXPECT_TRUE(engine.Violations().empty());
  ASSERT_EQ(engine.Overlays().size(), 1u);
  EXPECT_TRUE(engine.Overlays()[0].sameImage);

  // Constructed parameters (not set for the overlay) and two images differ
  // from the documented call.
  OverlayParams constructed;
  ImageDesc other = desc;
  // Both departures are in one call and give two entries, the images first. The empty violation
  // list above was checked before this call.
  engine.DrawMaskOverlay(&desc, &other, &constructed);
  EXPECT_EQ(engine.Violations(), (std::vector<std::string>{"DrawMaskOverlay with two different images",
                                                           "DrawMaskOverlay with unexpected parameters"}));
}

// ---------------------------------------------------------------------------
// Threads.

TEST(TestImageRetouchMT, OneEngineRendersRunsOfSeveralChannelsAtOnce) {
  CTestImageRetouch engine;
  const uint8_t paint[4] = {9, 9, 9, 9};
  // Set once before the threads start, because the paint belongs to the engine that they share.
  engine.SetPaint(FUNCTION_SET_TONE_MASK, paint);
  constexpr int kThreads = 4;
  constexpr int kRuns = 20;
  // Holds each thread until all four have built their data, so that their runs really overlap.
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  // One counter for each thread, sized in advance, so they need no lock. They are read after the
  // joins.
  std::vector<int> bad(kThreads, 0);
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      // Odd threads use 16 bits. The fill t + 1 lies between 1 and 4, so a byte from another
      // thread's image differs from both this thread's fill and the paint value 9.
      Image src(16, 8, t % 2 == 1, 0, static_cast<uint8_t>(t + 1));
      // Covers the full width of row t, so each thread also has a mask of its own under the same
      // id 3.
      CompressMask mask(3, {{0, static_cast<int16_t>(t), 16}});
      auto task = MakeTask(FUNCTION_SET_TONE_MASK);
      task->toneMask.nMaskId[0] = 3;
      task->toneMask.nCount = 1;
      start.arrive_and_wait();
      for (int i = 0; i < kRuns; ++i) {
        Image out(16, 8, t % 2 == 1);
        auto outTask = out.OutputTask();
        RenderRun run;
        // A channel for each thread is what keeps the open runs apart inside the engine.
        run.channel = static_cast<uint32_t>(t);
        run.source = src.Desc();
        run.effects = {task.get()};
        run.masks = {&mask.info};
        run.output = outTask.get();
        run.Drive(engine);
        // Row t is painted, every other row is the source.
        const uint32_t bpp = out.is16 ? 8 : 4;
        for (uint32_t y = 0; y < 8; ++y) {
          // Comparing bytes works at both depths: the fill repeats in both halves of a 16-bit
          // value, and 9 x 257 is 0x0909.
          const uint8_t want = y == static_cast<uint32_t>(t) ? 9 : static_cast<uint8_t>(t + 1);
          const uint8_t* row = out.bytes.data() + size_t{y} * out.rowLength;
          for (uint32_t b = 0; b < 16 * bpp; ++b)
            if (row[b] != want) ++bad[t];
        }
      }
    });
  for (std::thread& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(bad[t], 0) << "thread " << t;
  EXPECT_TRUE(engine.Violations().empty()) << engine.Violations().front();
  // 4 threads with 20 runs each make 80.
  EXPECT_EQ(engine.CompletedRunCount(), size_t{kThreads * kRuns});
  EXPECT_EQ(engine.OpenRunCount(), 0u);
}

// The run is opened and closed on the test's thread, and only RunTask comes from another one.
TEST(TestImageRetouchMT, ACallFromAnotherThreadThanTheRunsIsAViolation) {
  CTestImageRetouch engine;
  ProtocolFixture f;
  f.Play(engine, {kSource, kLayer, kFrameTime, kOutput});
  std::thread other([&] { f.Play(engine, {kRun}); });
  // Joined before the next Play, so the calls stay in order and the thread is the one thing that
  // differs.
  other.join();
  f.Play(engine, {kFinish, kClear, kReleaseLayer, kReleaseImage});
  const std::vector<std::string> v = engine.Violations();
  // Exactly one: the call is recorded but still moves the run forward, otherwise FinishRun would
  // be out of order as well.
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0], "RunTask on channel 5 from another thread than the run's");
}

TEST(TestImageRetouchMT, SelfDeletingEngineIsReleasedFromAnyThread) {
  // Starts with one reference, and the query below adds the second.
  CTestImageRetouch* engine = CTestImageRetouch::Create();
  void* unknown = nullptr;
  ASSERT_EQ(engine->QueryInterface(IID_IUnknown, &unknown), S_OK);
  EXPECT_EQ(unknown, static_cast<IQoImageRetouch*>(engine));
  EXPECT_EQ(engine->QueryInterface(GUID{1, 2, 3, {4}}, &unknown), E_NOINTERFACE);
  // The failed query clears the pointer but not the reference taken before, which is why two
  // releases still follow through engine.
  EXPECT_EQ(unknown, nullptr);
  std::thread other([&] { EXPECT_EQ(engine->Release(), 1u); });
  // The join puts the other thread's release before the last one, so the results 1 and 0 are
  // certain.
  other.join();
  EXPECT_EQ(engine->Release(), 0u);  // deleted (lsan reports it otherwise)
}

}  // namespace
