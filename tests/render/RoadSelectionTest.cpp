// Which road a frame takes (flags x clip present x tasks the engine takes x
// stretch), what each road does through the frame's gathering, and the
// release of every curve table the frame's tasks hold.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ClipRecords.h"
#include "RenderTestSupport.h"
#include "testhost/TestImageRetouch.h"

namespace {

using namespace RenderTest;
using KEL::FrameRoad;
using KelTestHost::CTestImageRetouch;

TEST(ImageRetouchFunction, OnlyEngineIdsGoToTheEngine) {
  struct Case {
    uint32_t id;
    bool engine;
  };
  const Case cases[] = {
      {0, true},           {FUNCTION_SET_WB, true},        {FUNCTION_SET_DEHAZE, false},
      {0x34FFFF, true},    {0x350001, false},              {FUNCTION_SET_HALATION, false},
      {0x100017, true},    {0x80000000u, true},            {0xFFFFFFFFu, true},  // negative when read as signed
      {0x7FFFFFFF, false}, {FUNCTION_SET_GBSM_MASK, true},
  };
  for (const Case& c : cases) EXPECT_EQ(KEL::IsImageRetouchFunction(c.id), c.engine) << std::hex << c.id;
}

TEST(ChooseFrameRoad, FlagsTasksAndStretch) {
  enum Tasks { kNone, kIdZero, kNotForEngine, kMixed };
  struct Case {
    uint32_t flags;
    Tasks tasks;
    uint32_t stretch;
    FrameRoad road;
  };
  const Case cases[] = {
      {0, kNone, 0, FrameRoad::Copy},
      {0, kNone, 1, FrameRoad::Copy},
      {0, kIdZero, 0, FrameRoad::Normal},  // a clip's tasks without data still go to the engine
      {0, kIdZero, 1, FrameRoad::DoubleStretch},
      {0, kNotForEngine, 0, FrameRoad::Plain},
      {0, kNotForEngine, 1, FrameRoad::Plain},
      {0, kMixed, 0, FrameRoad::Normal},
      {0, kMixed, 1, FrameRoad::DoubleStretch},
      {0x1, kNone, 0, FrameRoad::Normal},  // any flag goes through the engine
      {0x1, kNotForEngine, 1, FrameRoad::DoubleStretch},
      {DSP_FLAG_HISTOGRAM, kNone, 0, FrameRoad::Normal},
      {DSP_FLAG_QUEUE_HISTOGRAM, kNotForEngine, 0, FrameRoad::Normal},
      {DSP_FLAG_ANALYSIS_ONLY, kNone, 0, FrameRoad::Analysis},
      {DSP_FLAG_ANALYSIS_ONLY, kMixed, 1, FrameRoad::Analysis},
      {DSP_FLAG_ANALYSIS_ONLY | DSP_FLAG_HISTOGRAM, kIdZero, 0, FrameRoad::Analysis},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("flags " + std::to_string(c.flags) + ", tasks " + std::to_string(c.tasks) + ", stretch " +
                 std::to_string(c.stretch));
    OwnedTasks tasks;
    if (c.tasks == kIdZero) tasks.Add(0);
    if (c.tasks == kNotForEngine || c.tasks == kMixed) {
      tasks.Add(FUNCTION_SET_DEHAZE);
      tasks.Add(FUNCTION_SET_GLOW);
    }
    if (c.tasks == kMixed) tasks.Add(FUNCTION_SET_TONE);
    EXPECT_EQ(KEL::ChooseFrameRoad(c.flags, tasks.Tasks(), c.stretch), c.road);
  }
}

class FrameRoads : public RenderFixture {};

// Through the frame's gathering: a missing clip gathers nothing, so a frame
// without flags is copied; a present clip yields its 36 tasks, so the engine
// renders.
TEST_F(FrameRoads, ClipPresentOrMissing) {
  AddClip();
  struct Case {
    bool clip;
    uint32_t flags;
    size_t runs;
    bool analysis;
  };
  const Case cases[] = {
      {false, 0, 0, false}, {true, 0, 1, false}, {false, 0x1, 1, false}, {true, 0x1, 1, false},
      {false, DSP_FLAG_ANALYSIS_ONLY, 1, true}, {true, DSP_FLAG_ANALYSIS_ONLY, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.clip ? "clip" : "no clip") + ", flags " + std::to_string(c.flags));
    Frame src(16, 8, 4);
    src.FillPattern();
    Frame dst(16, 8, 4, 0x11);
    DspFrameTask task = MakeTask(src, dst, {}, 0, c.flags);
    if (!c.clip) task.nVideoId = 99;
    CTestImageRetouch engine;
    EngineSet engines{&engine, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    KEL::FrameGather g;
    ASSERT_EQ(KEL::GatherFrame(m_agent, &task, task.llPosition, &g), S_OK);
    EXPECT_EQ(g.tasks.size(), c.clip ? 36u : 0u);
    KEL::RunFrameRoad(m_agent, &engines, &task, g);
    EXPECT_TRUE(engine.Violations().empty()) << (engine.Violations().empty() ? "" : engine.Violations()[0]);
    EXPECT_EQ(engine.CompletedRunCount(), c.runs);
    if (c.runs == 1) {
      EXPECT_EQ(engine.LastRun().analysis, c.analysis);
      if (!c.analysis) {
        EXPECT_EQ(engine.LastRun().EffectTaskIds().size(), g.tasks.size());
      }
    }
    // Copy and identity render the source; analysis leaves the destination alone.
    const Pixel untouched = {0x11, 0x11, 0x11, 0x11};
    for (uint32_t y = 0; y < 8; ++y)
      for (uint32_t x = 0; x < 16; ++x) ASSERT_EQ(dst.At(x, y), c.analysis ? untouched : Frame::Pattern(x, y));
  }
}

TEST_F(FrameRoads, CopyRoadRowsAndRegionMode) {
  struct Case {
    const char* name;
    uint32_t srcPad, dstW, dstH, dstPad;
    TaskRoi roi;
    uint32_t mode;
  };
  const Case cases[] = {
      {"equal strides", 4, 16, 8, 4, {}, 0},
      {"row by row", 0, 16, 8, 12, {}, 0},
      {"region mode, the roi only", 0, 8, 4, 0, {4, 2, 8, 4, 0}, 1},
      {"region mode, equal strides", 0, 16, 8, 0, {4, 2, 8, 4, 0}, 1},
      {"region mode without a roi", 8, 16, 8, 0, {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Frame src(16, 8, c.srcPad);
    src.FillPattern();
    Frame dst(c.dstW, c.dstH, c.dstPad, 0x11);
    DspFrameTask task = MakeTask(src, dst, c.roi, c.mode);
    KEL::RunCopyRoad(&task);
    const bool region = c.mode != 0 && c.roi.width != 0;
    for (uint32_t y = 0; y < 8; ++y) {
      for (uint32_t x = 0; x < 16; ++x) {
        if (x >= c.dstW || y >= c.dstH) continue;
        const Pixel untouched = {0x11, 0x11, 0x11, 0x11};
        Pixel want = Frame::Pattern(x, y);
        if (region) want = (x < 8 && y < 4) ? Frame::Pattern(x + 4, y + 2) : untouched;
        ASSERT_EQ(dst.At(x, y), want) << x << "," << y;
      }
    }
  }
}

// Every curve table a task holds, global or regional, goes with the task.
TEST(CurveTables, ReleasedWithTheirTask) {
  auto* task = new EffectTask;
  size_t tables = 0;
  KEL::ForEachToneCurveRecord(*task, [&](ToneCurveRecord& r) {
    r.pValues = new int32_t[4]{};
    ++tables;
  });
  EXPECT_EQ(tables, 1u + 3u + 46u + 138u);
  // A table two records share is freed once.
  delete[] task->toneCurveMask.block[7].pValues;
  task->toneCurveMask.block[7].pValues = task->toneCurve.pValues;
  EXPECT_EQ(KEL::FreeToneCurveTables(task), tables - 1);
  KEL::ForEachToneCurveRecord(*task, [](ToneCurveRecord& r) { EXPECT_EQ(r.pValues, nullptr); });
  KEL::ReleaseEffectTask(task);
}

// A loop of frames whose gathered tasks hold curve tables in every record (as
// the tone-curve handlers leave them): nothing stays allocated (lsan).
TEST_F(FrameRoads, NoCurveTableOutlivesItsFrame) {
  KEL::VideoInfo* clip = AddClip();
  for (uint32_t id : kGlobalVisitOrder) ASSERT_EQ(clip->AddEffectData(id, NewEmptyEffectRecord(id)), S_OK);
  CTestImageRetouch engine;
  engine.SetKeepHistory(false);
  EngineSet engines{&engine, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  Frame src(8, 8);
  Frame dst(8, 8);
  for (int frame = 0; frame < 12; ++frame) {
    DspFrameTask task = MakeTask(src, dst, {}, 0, 0, frame * kFrame);
    KEL::FrameGather g;
    ASSERT_EQ(KEL::GatherFrame(m_agent, &task, task.llPosition, &g), S_OK);
    ASSERT_EQ(g.tasks.size(), 36u);
    for (EffectTask* t : g.tasks)
      KEL::ForEachToneCurveRecord(*t, [](ToneCurveRecord& r) { r.pValues = new int32_t[16]{}; });
    KEL::RunFrameRoad(m_agent, &engines, &task, g);
  }
  EXPECT_EQ(engine.CompletedRunCount(), 12u);
}

}  // namespace
