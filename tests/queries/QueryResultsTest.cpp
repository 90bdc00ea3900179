// Slots 37, 39-42, 44, 46, 47: the per-time queries of a clip through the
// agent, and the release of what they hand out: every curve table of every
// curve record of a task, every mask record and its array.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "QueryTestSupport.h"
#include "kel/KelEffectData.h"
#include "regional/RegionalEntries.h"
#include "kel/KelFunctionIds.h"
#include "regional/RegionalEffectData.h"

namespace {

constexpr uint32_t kClip = 7;
constexpr int64_t kTime = 5 * 333'667;

// The documented places of the curve table pointers in a task (byte offsets).
std::vector<size_t> CurveTableOffsets() {
  std::vector<size_t> at = {0x115D8, 0x11320, 0x11408, 0x114F0};
  for (size_t i = 0; i < 46; ++i) at.push_back(0x9760 + i * 232 + 208);
  for (size_t i = 0; i < 46; ++i)
    for (size_t r : {208u, 440u, 672u}) at.push_back(0x18C8 + i * 696 + r);
  return at;
}

// Puts a table of its own into every curve record of the task, as the curve
// handlers do.
void FillCurveTables(EffectTask* task) {
  for (size_t at : CurveTableOffsets()) {
    int32_t* table = new int32_t[17]{};
    std::memcpy(reinterpret_cast<uint8_t*>(task) + at, &table, sizeof table);
  }
}

int32_t* TableAt(const EffectTask* task, size_t at) {
  int32_t* table = nullptr;
  std::memcpy(&table, reinterpret_cast<const uint8_t*>(task) + at, sizeof table);
  return table;
}

class QueryResults : public QueryTest::AgentQueryFixture {
 protected:
  KEL::VideoInfo* Clip() {
    auto it = m_agent->m_videos.find(kClip);
    return it == m_agent->m_videos.end() ? AddClip(kClip) : it->second.get();
  }
  void AddMask(uint32_t id, uint32_t kind, QueryTest::FakeMask::Mode mode = QueryTest::FakeMask::Mode::Attach) {
    Clip()->m_maskHandlers[id] = new QueryTest::FakeMask(id, kind, mode);
  }
  // Regional tone curves (master and channels) for the mask.
  void AddRegionalCurves(uint32_t maskId) {
    auto* master = new KEL::MaskEffectMap<KEL::MaskToneCurveEffect>{{maskId, new KEL::MaskToneCurveEffect{}}};
    (*master)[maskId]->nMaskId = maskId;
    auto* channels =
        new KEL::MaskEffectMap<KEL::MaskToneCurveChannelEffect>{{maskId, new KEL::MaskToneCurveChannelEffect{}}};
    (*channels)[maskId]->nMaskId = maskId;
    ASSERT_EQ(Host()->AddEffectData(kClip, FUNCTION_SET_TONECURVE_MASK, master), S_OK);
    ASSERT_EQ(Host()->AddEffectData(kClip, FUNCTION_SET_TONECURVE_CHANNEL_MASK, channels), S_OK);
  }
  // Regional tone curves for the masks with real curve keys: every list a
  // linear pair from identity to inverse.
  void AddEvaluatedRegionalCurves(uint32_t firstMask, uint32_t masks) {
    ASSERT_EQ(Host()->AddEffectData(kClip, FUNCTION_SET_TONECURVE_MASK,
                                    rgn_test::NewFullMap<KEL::MaskToneCurveEffect>(masks, firstMask)),
              S_OK);
    ASSERT_EQ(Host()->AddEffectData(kClip, FUNCTION_SET_TONECURVE_CHANNEL_MASK,
                                    rgn_test::NewFullMap<KEL::MaskToneCurveChannelEffect>(masks, firstMask)),
              S_OK);
  }
  size_t Logged(const std::string& text) { return LogLinesWith(text).size(); }
};

// A curve key holding `value` in every entry (hold).
KeyValueArray* ConstantCurveKey(int32_t value) {
  int32_t* curve = new int32_t[65536];
  std::fill(curve, curve + 65536, value);
  return new KeyValueArray{0, curve, 0};
}

// ---- slot 37 ----------------------------------------------------------------------------------

TEST_F(QueryResults, EffectTimeRangeOfAClip) {
  int64_t start = 11, end = 22;
  EXPECT_EQ(Host()->GetEffectTimeRange(kClip, &start, &end), E_FAIL);  // missing clip
  EXPECT_EQ(start, 11);
  Clip();
  EXPECT_EQ(Host()->GetEffectTimeRange(kClip, &start, &end), S_OK);
  EXPECT_EQ(start, 0);
  EXPECT_EQ(end, -1);
  EXPECT_EQ(Host()->GetEffectTimeRange(kClip, nullptr, &end), E_FAIL);
  EXPECT_EQ(Host()->GetEffectTimeRange(kClip + 1, &start, &end), E_FAIL);
}

// ---- slots 39 and 40 ------------------------------------------------------------------------------

TEST_F(QueryResults, EffectTasksForEveryCaseOfTheClipMap) {
  std::vector<EffectTask*> tasks;
  EXPECT_EQ(Host()->GetActivateEffectTasks(kClip, &tasks, nullptr, kTime), E_FAIL);
  EXPECT_EQ(Logged("QoKelDspAgentImpl::GetActivateEffectTasks, Error. m_videos is empty"), 1u);
  EXPECT_TRUE(tasks.empty());

  Clip();
  EXPECT_EQ(Host()->GetActivateEffectTasks(kClip + 1, &tasks, nullptr, kTime), S_OK);  // not registered
  EXPECT_TRUE(tasks.empty());

  // One task per global handler, none for regional handlers without an active mask.
  EXPECT_EQ(Host()->GetActivateEffectTasks(kClip, &tasks, nullptr, kTime), S_OK);
  EXPECT_EQ(tasks.size(), 36u);
  ASSERT_EQ(Host()->ReleaseActivateEffectTasks(&tasks), S_OK);
  EXPECT_TRUE(tasks.empty());

  // The regional curve handlers add a task each while their mask is active.
  AddRegionalCurves(5);
  struct Case {
    const std::vector<uint32_t>* active;
    size_t count;
  };
  const std::vector<uint32_t> five = {5}, six = {6}, none = {};
  const Case cases[] = {{nullptr, 38}, {&five, 38}, {&six, 36}, {&none, 36}};
  for (const Case& c : cases) {
    ASSERT_EQ(Host()->GetActivateEffectTasks(kClip, &tasks, c.active, kTime), S_OK);
    EXPECT_EQ(tasks.size(), c.count);
    const size_t regional = std::count_if(tasks.begin(), tasks.end(), [](const EffectTask* t) {
      return t->nFunctionId == FUNCTION_SET_TONECURVE_MASK || t->nFunctionId == FUNCTION_SET_TONECURVE_CHANNEL_MASK;
    });
    EXPECT_EQ(regional, c.count - 36);
    ASSERT_EQ(Host()->ReleaseActivateEffectTasks(&tasks), S_OK);
  }
}

TEST_F(QueryResults, ReleaseEmptiesTheVectorAndKeepsItsCapacity) {
  std::vector<EffectTask*> tasks;
  EXPECT_EQ(Host()->ReleaseActivateEffectTasks(&tasks), S_OK);
  tasks.reserve(8);
  tasks.push_back(new EffectTask);
  tasks.push_back(nullptr);  // skipped
  tasks.push_back(new EffectTask);
  EXPECT_EQ(Host()->ReleaseActivateEffectTasks(&tasks), S_OK);
  EXPECT_TRUE(tasks.empty());
  EXPECT_GE(tasks.capacity(), 8u);
  EXPECT_EQ(Host()->ReleaseActivateEffectTasks(nullptr), E_POINTER);
}

TEST_F(QueryResults, ATaskHoldsItsTablesAtTheDocumentedPlaces) {
  // The places the release frees are those of the task's curve records.
  EffectTask task;
  FillCurveTables(&task);
  EXPECT_EQ(TableAt(&task, 0x115D8), task.toneCurve.pValues);
  EXPECT_EQ(TableAt(&task, 0x11320), task.toneCurveChannel[0].pValues);
  EXPECT_EQ(TableAt(&task, 0x114F0), task.toneCurveChannel[2].pValues);
  EXPECT_EQ(TableAt(&task, 0x9760 + 45 * 232 + 208), task.toneCurveMask.block[45].pValues);
  EXPECT_EQ(TableAt(&task, 0x18C8 + 45 * 696 + 672), task.toneCurveChannelMask.block[45].curve[2].pValues);
  std::vector<EffectTask*> tasks = {new EffectTask(task)};  // the copy holds the tables now
  ASSERT_EQ(Host()->ReleaseActivateEffectTasks(&tasks), S_OK);
}

// Frames of a clip with its regional tone curves active: every table that a
// task's curve records hold goes with the task, global and regional alike
// (leak checking reports any left).
TEST_F(QueryResults, ReleasingTheTasksOfEveryFrameFreesEveryCurveTable) {
  Clip();
  AddRegionalCurves(5);
  AddRegionalCurves(9);
  std::vector<EffectTask*> tasks;
  for (int frame = 0; frame < 12; ++frame) {
    ASSERT_EQ(Host()->GetActivateEffectTasks(kClip, &tasks, nullptr, frame * 333'667), S_OK);
    ASSERT_EQ(tasks.size(), 38u);
    for (EffectTask* t : tasks) FillCurveTables(t);
    ASSERT_EQ(Host()->ReleaseActivateEffectTasks(&tasks), S_OK);
    ASSERT_TRUE(tasks.empty());
  }
}

// The same with real curve keys: the regional curve tasks hold tables their
// handlers allocated, and each frame's release frees them.
TEST_F(QueryResults, ReleasingTheTasksOfEveryFrameFreesTheEvaluatedRegionalCurves) {
  Clip();
  AddEvaluatedRegionalCurves(5, 2);
  std::vector<EffectTask*> tasks;
  for (int frame = 0; frame < 12; ++frame) {
    ASSERT_EQ(Host()->GetActivateEffectTasks(kClip, &tasks, nullptr, frame * 333'667), S_OK);
    ASSERT_EQ(tasks.size(), 38u);
    size_t tables = 0;
    for (const EffectTask* t : tasks) {
      for (uint32_t b = 0; b < 2; ++b) {
        tables += t->toneCurveMask.block[b].pValues != nullptr;
        for (const ToneCurveRecord& r : t->toneCurveChannelMask.block[b].curve) tables += r.pValues != nullptr;
      }
    }
    EXPECT_EQ(tables, 8u);  // two masks: one master and three channel tables each
    ASSERT_EQ(Host()->ReleaseActivateEffectTasks(&tasks), S_OK);
    ASSERT_TRUE(tasks.empty());
  }
}

// ---- slots 41 and 42 ------------------------------------------------------------------------------

class MaskQueries : public QueryResults {
 protected:
  HRESULT Query(BaseMaskInfo*** out, uint32_t* count, const std::vector<uint32_t>* ids, uint32_t id = kClip,
                const uint32_t* size = kSize) {
    return Host()->GetActivateMaskInfo(id, out, count, ids, kTime, size, 0, 16, 9, 1);
  }
  static constexpr uint32_t kSize[2] = {64, 36};
};

TEST_F(MaskQueries, MaskRecordsForEveryCaseOfTheClipMap) {
  BaseMaskInfo** const untouched = reinterpret_cast<BaseMaskInfo**>(0x10);
  BaseMaskInfo** out = untouched;
  uint32_t count = 99;
  EXPECT_EQ(Query(&out, nullptr, nullptr), E_FAIL);
  EXPECT_EQ(Logged("QoKelDspAgentImpl::GetActivateMaskInfo, Error. size is NULL"), 1u);
  EXPECT_EQ(Query(&out, &count, nullptr), E_FAIL);
  EXPECT_EQ(Logged("QoKelDspAgentImpl::GetActivateMaskInfo, Error. m_videos is empty"), 1u);
  Clip();
  EXPECT_EQ(Query(&out, &count, nullptr, kClip + 1), S_OK);  // not registered: nothing written
  EXPECT_EQ(out, untouched);
  EXPECT_EQ(count, 99u);
  EXPECT_EQ(Query(&out, &count, nullptr), S_OK);  // no mask: no array
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(out, nullptr);
}

TEST_F(MaskQueries, ActiveMasksAreHandedOutAndReportedToTheHost) {
  AddMask(3, FUNCTION_EFFECTINFO_GMASK);
  AddMask(4, FUNCTION_EFFECTINFO_EMASK, QueryTest::FakeMask::Mode::Fail);  // not active at the time
  AddMask(5, FUNCTION_EFFECTINFO_COMPMASK);
  AddMask(8, FUNCTION_EFFECTINFO_EMASK);
  std::vector<uint32_t> active = {1};
  BaseMaskInfo** out = nullptr;
  uint32_t count = 0;
  ASSERT_EQ(Query(&out, &count, &active), S_OK);
  ASSERT_EQ(count, 3u);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out[0]->InfoType, FUNCTION_EFFECTINFO_GMASK);
  EXPECT_EQ(out[1]->InfoType, FUNCTION_EFFECTINFO_COMPMASK);
  EXPECT_EQ(out[2]->InfoType, FUNCTION_EFFECTINFO_EMASK);
  EXPECT_EQ(active, (std::vector<uint32_t>{1, 3, 5, 8}));  // appended to the host's list
  EXPECT_EQ(Host()->ReleaseActivateMaskInfo(out, static_cast<int32_t>(count)), S_OK);
}

TEST_F(MaskQueries, AFailedGatheringLeavesEmptyOutputsAndItsFailure) {
  AddMask(3, FUNCTION_EFFECTINFO_GMASK);
  BaseMaskInfo** out = reinterpret_cast<BaseMaskInfo**>(0x10);
  uint32_t count = 99;
  // No frame size: the clip refuses the request.
  EXPECT_EQ(Query(&out, &count, nullptr, kClip, nullptr), E_POINTER);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(Logged("QoKelDspAgentImpl::GetActivateMaskInfo, Error. Can't get activate maskInfo"), 1u);
  // A host that releases what it finds releases nothing twice.
  EXPECT_EQ(Host()->ReleaseActivateMaskInfo(out, static_cast<int32_t>(count)), E_FAIL);

  // Memory running out after a record was gathered: nothing is left behind.
  AddMask(6, FUNCTION_EFFECTINFO_EMASK, QueryTest::FakeMask::Mode::Throw);
  out = reinterpret_cast<BaseMaskInfo**>(0x10);
  count = 99;
  EXPECT_EQ(Query(&out, &count, nullptr), E_OUTOFMEMORY);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(Logged("QoKelDspAgentImpl::GetActivateMaskInfo, Error. Can't get activate maskInfo"), 2u);
}

TEST_F(MaskQueries, ReleaseFreesEveryRecordAndTheArray) {
  EXPECT_EQ(Host()->ReleaseActivateMaskInfo(nullptr, 3), E_FAIL);
  EXPECT_EQ(Logged("QoKelDspAgentImpl::ReleaseActivateMaskInfo, Error. maskInfo is NULL"), 1u);

  // Count 0 (or below): only the array goes.
  EXPECT_EQ(Host()->ReleaseActivateMaskInfo(new BaseMaskInfo*[2]{}, 0), S_OK);
  EXPECT_EQ(Host()->ReleaseActivateMaskInfo(new BaseMaskInfo*[1]{}, -4), S_OK);

  auto* gradient = new GradientMaskInfo;
  gradient->data = new GradientMaskData{};
  gradient->count = 1;
  auto* ellipse = new EllipseMaskInfo;
  ellipse->data = new EllipseMaskData{};
  ellipse->count = 1;
  auto* runs = new CompressMaskInfo;
  CompressMaskData* data = KEL::NewCompressMaskData(1);
  data[0].nRunCount = 1;
  data[0].pRuns = new MaskRun[1]{{1, 2, 3}};
  runs->data = data;
  runs->count = 1;
  auto* unknown = new GradientMaskInfo;
  unknown->InfoType = 7;  // logged, and deleted like the others
  BaseMaskInfo** array = new BaseMaskInfo*[6]{gradient, nullptr, unknown, runs, ellipse, nullptr};
  EXPECT_EQ(Host()->ReleaseActivateMaskInfo(array, 6), S_OK);
  EXPECT_EQ(Logged("QoKelDspAgentImpl::ReleaseActivateMaskInfo, Error. Unsupport type (7)"), 1u);
  EXPECT_EQ(Logged("QoKelDspAgentImpl::ReleaseActivateMaskInfo, Error. Unsupport type"), 1u);
}

// One task or record handed in twice is released once; the repeats are logged.
TEST_F(MaskQueries, ATaskOrRecordPassedTwiceIsReleasedOnce) {
  auto* task = new EffectTask;
  task->toneCurve.pValues = new int32_t[4]{};
  auto* other = new EffectTask;
  std::vector<EffectTask*> tasks = {task, other, task, nullptr, task, other};
  EXPECT_EQ(Host()->ReleaseActivateEffectTasks(&tasks), S_OK);
  EXPECT_TRUE(tasks.empty());
  EXPECT_EQ(Logged("QoKelDspAgentImpl::ReleaseActivateEffectTasks, Error. The same task is passed twice"), 3u);

  auto* gradient = new GradientMaskInfo;
  gradient->data = new GradientMaskData{};
  gradient->count = 1;
  auto* ellipse = new EllipseMaskInfo;
  BaseMaskInfo** array = new BaseMaskInfo*[5]{gradient, ellipse, gradient, nullptr, gradient};
  EXPECT_EQ(Host()->ReleaseActivateMaskInfo(array, 5), S_OK);
  EXPECT_EQ(Logged("QoKelDspAgentImpl::ReleaseActivateMaskInfo, Error. The same maskInfo is passed twice"), 2u);
}

// ---- slot 44 ----------------------------------------------------------------------------------------

TEST_F(QueryResults, ConfigTaskByFuncIdFillsTheHostsTask) {
  EffectTask task;
  EXPECT_EQ(Host()->ConfigTaskByFuncId(kClip, FUNCTION_SET_WB, kTime, nullptr, &task), E_FAIL);
  EXPECT_EQ(Logged("QoKelDspAgentImpl::GetActivateEffectTasks, Error. m_videos is empty"), 1u);
  Clip();
  EXPECT_EQ(Host()->ConfigTaskByFuncId(kClip + 1, FUNCTION_SET_WB, kTime, nullptr, &task), E_FAIL);
  EXPECT_EQ(Host()->ConfigTaskByFuncId(kClip, 0x12345678, kTime, nullptr, &task), E_FAIL);  // no such handler
  EXPECT_EQ(Logged("m_videos is empty"), 1u);  // only the first
  ASSERT_EQ(Host()->AddEffectData(kClip, FUNCTION_SET_WB, new WBEffectData{}), S_OK);
  EXPECT_EQ(Host()->ConfigTaskByFuncId(kClip, FUNCTION_SET_WB, kTime, nullptr, &task), S_OK);
  EXPECT_EQ(task.nFunctionId, FUNCTION_SET_WB);

  // A regional handler fills only the listed masks.
  AddRegionalCurves(5);
  const std::vector<uint32_t> five = {5}, six = {6};
  EffectTask other;
  EXPECT_NE(Host()->ConfigTaskByFuncId(kClip, FUNCTION_SET_TONECURVE_MASK, kTime, &six, &other), S_OK);
  EXPECT_EQ(other.toneCurveMask.nCount, 0u);
  EffectTask regional;
  EXPECT_EQ(Host()->ConfigTaskByFuncId(kClip, FUNCTION_SET_TONECURVE_MASK, kTime, &five, &regional), S_OK);
  EXPECT_EQ(regional.nFunctionId, FUNCTION_SET_TONECURVE_MASK);
  EXPECT_EQ(regional.toneCurveMask.nCount, 1u);
  EXPECT_EQ(regional.toneCurveMask.nMaskId[0], 5u);
}

// ---- slots 46 and 47 --------------------------------------------------------------------------------

TEST_F(QueryResults, ToneCurveMapsOfTheClipAndOfOneMask) {
  std::vector<void*> curves;
  const std::string empty = "QoKelDspAgentImpl::GetInterpolatedTCMapFromEffectTasks, Error. m_videos is empty";
  EXPECT_EQ(Host()->GetInterpolatedTCMapFromEffectTasks(kClip, kTime, &curves), E_FAIL);
  EXPECT_EQ(Host()->GetInterpolatedTCMapFromEffectTasks(kClip, kTime, &curves, 5), E_FAIL);
  EXPECT_EQ(Logged(empty), 2u);
  Clip();
  EXPECT_EQ(Host()->GetInterpolatedTCMapFromEffectTasks(kClip + 1, kTime, &curves), E_FAIL);
  EXPECT_EQ(Host()->GetInterpolatedTCMapFromEffectTasks(kClip + 1, kTime, &curves, 5), E_FAIL);
  EXPECT_EQ(Logged(empty), 2u);
  EXPECT_TRUE(curves.empty());

  // Global: master and three channels, null where no curve is held.
  EXPECT_EQ(Host()->GetInterpolatedTCMapFromEffectTasks(kClip, kTime, &curves), S_OK);
  EXPECT_EQ(curves, (std::vector<void*>{nullptr, nullptr, nullptr, nullptr}));

  // One mask: found only among the filled blocks of the regional curve tasks.
  curves.clear();
  EXPECT_EQ(Host()->GetInterpolatedTCMapFromEffectTasks(kClip, kTime, &curves, 5), E_FAIL);
  EXPECT_TRUE(curves.empty());
  AddRegionalCurves(5);
  struct Case {
    uint32_t maskId;
    HRESULT result;
    size_t pointers;
  };
  // Mask id 0 is what every unfilled block holds: it is not found there.
  const Case cases[] = {{5, S_OK, 4}, {0, E_FAIL, 0}, {6, E_FAIL, 0}, {0xFFFFFFFF, E_FAIL, 0}};
  for (const Case& c : cases) {
    curves.clear();
    EXPECT_EQ(Host()->GetInterpolatedTCMapFromEffectTasks(kClip, kTime, &curves, c.maskId), c.result) << c.maskId;
    EXPECT_EQ(curves.size(), c.pointers) << c.maskId;
  }
}

// Slot 47 for a mask whose regional master and channel curves hold keys:
// the four evaluated tables in the documented order, handed to the host.
TEST_F(QueryResults, RegionalToneCurveMapOfAMaskHandsOutTheEvaluatedTables) {
  Clip();
  auto* master = new KEL::MaskEffectMap<KEL::MaskToneCurveEffect>;
  auto* channels = new KEL::MaskEffectMap<KEL::MaskToneCurveChannelEffect>;
  for (uint32_t maskId : {5u, 9u}) {
    auto* m = new KEL::MaskToneCurveEffect{};
    m->nMaskId = maskId;
    m->vCurve.push_back(ConstantCurveKey(static_cast<int32_t>(100 * maskId)));
    (*master)[maskId] = m;
    auto* c = new KEL::MaskToneCurveChannelEffect{};
    c->nMaskId = maskId;
    for (int k = 0; k < 3; ++k) c->vChannelCurve[k].push_back(ConstantCurveKey(static_cast<int32_t>(100 * maskId + 1 + k)));
    (*channels)[maskId] = c;
  }
  // Mask 3 has a master curve only.
  auto* only = new KEL::MaskToneCurveEffect{};
  only->nMaskId = 3;
  only->vCurve.push_back(ConstantCurveKey(7));
  (*master)[3] = only;
  ASSERT_EQ(Host()->AddEffectData(kClip, FUNCTION_SET_TONECURVE_MASK, master), S_OK);
  ASSERT_EQ(Host()->AddEffectData(kClip, FUNCTION_SET_TONECURVE_CHANNEL_MASK, channels), S_OK);

  std::vector<void*> curves;
  ASSERT_EQ(Host()->GetInterpolatedTCMapFromEffectTasks(kClip, kTime, &curves, 9), S_OK);
  ASSERT_EQ(curves.size(), 4u);
  const int32_t expected[4] = {900, 901, 902, 903};  // master, channels 1 to 3
  for (int c = 0; c < 4; ++c) {
    const int32_t* table = static_cast<const int32_t*>(curves[c]);
    ASSERT_NE(table, nullptr) << c;
    EXPECT_EQ(table[0], expected[c]) << c;
    EXPECT_EQ(table[65535], expected[c]) << c;
    delete[] table;  // the host's now
  }
  // Unknown, and known to the master curves only: E_FAIL, nothing handed out
  // (leak checking reports a table left behind).
  for (uint32_t maskId : {6u, 3u}) {
    curves.clear();
    EXPECT_EQ(Host()->GetInterpolatedTCMapFromEffectTasks(kClip, kTime, &curves, maskId), E_FAIL) << maskId;
    EXPECT_TRUE(curves.empty()) << maskId;
  }
}

}  // namespace
