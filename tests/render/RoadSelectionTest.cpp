// Which road a frame takes (flags x clip present x tasks the engine takes x
// stretch), what each road does through the frame call, and the release of
// every curve table the frame's tasks hold.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ClipRecords.h"
#include "RenderTestSupport.h"
#include "testhost/TestImageRetouch.h"

namespace {

using namespace RenderTest;
using KEL::RenderBranch;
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

TEST(ChooseRenderBranch, FlagsTasksAndStretch) {
  enum Tasks { kNone, kIdZero, kNotForEngine, kMixed };
  struct Case {
    uint32_t flags;
    Tasks tasks;
    uint32_t stretch;
    RenderBranch branch;
  };
  const Case cases[] = {
      {0, kIdZero, 0, RenderBranch::Normal},  // a clip's tasks without data still go to the engine
      {0, kIdZero, 1, RenderBranch::DoubleStretch},
      {0, kNotForEngine, 0, RenderBranch::Plain},
      {0, kNotForEngine, 1, RenderBranch::Plain},
      {0, kMixed, 0, RenderBranch::Normal},
      {0, kMixed, 1, RenderBranch::DoubleStretch},
      {0x1, kNone, 0, RenderBranch::Normal},  // any flag goes through the engine
      {0x1, kNotForEngine, 1, RenderBranch::DoubleStretch},
      {DSP_FLAG_HISTOGRAM, kNone, 0, RenderBranch::Normal},
      {DSP_FLAG_QUEUE_HISTOGRAM, kNotForEngine, 0, RenderBranch::Normal},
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
    EXPECT_EQ(KEL::ChooseRenderBranch(c.flags, tasks.Tasks(), c.stretch), c.branch);
  }
}

class FrameRoads : public RenderFixture {};

// Through the frame call: a missing clip gathers nothing, so a frame without
// flags is copied; a present clip yields its 36 tasks, so the engine renders;
// an analysis frame runs one histogram and leaves the destination alone.
TEST_F(FrameRoads, ClipPresentOrMissingAndTheFlags) {
  AddClip();
  struct Case {
    bool clip;
    uint32_t flags;
    size_t runs;
    size_t effectTasks;
    bool analysis;
  };
  const Case cases[] = {
      {false, 0, 0, 0, false},   {true, 0, 1, 36, false},
      {false, 0x1, 1, 0, false}, {true, 0x1, 1, 36, false},
      {false, DSP_FLAG_ANALYSIS_ONLY, 1, 0, true}, {true, DSP_FLAG_ANALYSIS_ONLY | 0x2, 1, 0, true},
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
    ASSERT_EQ(m_agent->ApplyDspAgentEffect(&engines, &task), S_OK);
    EXPECT_TRUE(engine.Violations().empty()) << (engine.Violations().empty() ? "" : engine.Violations()[0]);
    EXPECT_EQ(engine.CompletedRunCount(), c.runs);
    if (c.runs == 1) {
      EXPECT_EQ(engine.LastRun().analysis, c.analysis);
      EXPECT_EQ(engine.LastRun().EffectTaskIds().size(), c.effectTasks);
    }
    // Copy and identity render the source; analysis leaves the destination alone.
    const Pixel untouched = {0x11, 0x11, 0x11, 0x11};
    for (uint32_t y = 0; y < 8; ++y)
      for (uint32_t x = 0; x < 16; ++x) ASSERT_EQ(dst.At(x, y), c.analysis ? untouched : Frame::Pattern(x, y));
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
// the tone-curve handlers leave them): the frame's release frees them all
// (lsan).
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
    KEL::FrameWork work(*m_agent);
    work.time = frame * kFrame;
    work.stretch = {8, 8};
    KEL::GatherFrame(*m_agent, *clip, task, 29.97, work);
    ASSERT_EQ(work.tasks.size(), 36u);
    for (EffectTask* t : work.tasks)
      KEL::ForEachToneCurveRecord(*t, [](ToneCurveRecord& r) { r.pValues = new int32_t[16]{}; });
    KEL::RunRenderingRoad(*m_agent, engines, &task, work);
  }  // each frame's work releases its tasks through slot 40
  EXPECT_EQ(engine.CompletedRunCount(), 12u);
}

}  // namespace
