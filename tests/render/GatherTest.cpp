// A clip's gathering at a frame time: the effect tasks in the visiting order,
// the mask records in group order with the merge of lower groups, exclusion
// and the display rectangle, the run-length merge, the single values, the
// tone-curve queries and the single-task fill; and the frame's gathering
// under the agent's locks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "ClipRecords.h"
#include "RenderTestSupport.h"
#include "agent/VideoInfoGather.h"
#include "regional/RegionalEffectData.h"
#include "regional/RegionalMaskHandler.h"

namespace {

using namespace RenderTest;

// What a mask handler was called with.
struct MaskCall {
  uint32_t maskId;
  int64_t time;
  double fps;
  bool taskNull;
  uint32_t frameSize[2];
  int32_t rect[4];
  std::vector<uint8_t> merged;  // empty when none was given
};

// A mask handler that attaches a record of its kind (kind 54 with the given
// runs) and journals its calls.
class FakeMaskHandler : public KEL::RegionalMaskHandler {
 public:
  FakeMaskHandler(std::vector<MaskCall>* journal, uint32_t id, int32_t group, uint32_t kind,
                  std::vector<MaskRun> runs = {}, HRESULT result = S_OK)
      : RegionalMaskHandler(nullptr), m_journal(journal), m_runs(std::move(runs)), m_result(result) {
    m_nMaskId = id;
    m_nGroup = group;
    m_nFuncId = kind;
  }
  HRESULT ConfigMaskInfoByTime(BaseMaskInfo** info, const EffectTaskContext* ctx, const uint32_t frameSize[2],
                               const int32_t rect[4], const uint8_t* merged) override {
    MaskCall call{m_nMaskId, ctx->time, ctx->fps, ctx->task == nullptr, {frameSize[0], frameSize[1]},
                  {rect[0], rect[1], rect[2], rect[3]}, {}};
    if (merged != nullptr) call.merged.assign(merged, merged + size_t(frameSize[0]) * frameSize[1]);
    m_journal->push_back(std::move(call));
    if (FAILED(m_result)) return m_result;
    BaseMaskInfo* record = *info;
    if (record->InfoType == FUNCTION_EFFECTINFO_COMPMASK) {
      CompressMaskData* data = KEL::NewCompressMaskData(1);
      data[0].nMaskId = m_nMaskId;
      data[0].nRunCount = int32_t(m_runs.size());
      data[0].pRuns = new MaskRun[m_runs.size() + 1];
      std::copy(m_runs.begin(), m_runs.end(), data[0].pRuns);
      record->data = data;
    } else if (record->InfoType == FUNCTION_EFFECTINFO_GMASK) {
      record->data = new GradientMaskData{int32_t(m_nMaskId)};
    } else {
      record->data = new EllipseMaskData{int32_t(m_nMaskId)};
    }
    record->count = 1;
    return S_OK;
  }
  HRESULT GetKeyFrameRange(int64_t*, int64_t*) override { return E_FAIL; }
  HRESULT ClearMaskInfo() override { return S_OK; }
  void Dump() override {}

 private:
  std::vector<MaskCall>* m_journal;
  std::vector<MaskRun> m_runs;
  HRESULT m_result;
};

// An 8 x 3 byte raster from rows of '0' and '1'.
std::vector<uint8_t> Raster(std::initializer_list<const char*> rows) {
  std::vector<uint8_t> out;
  for (const char* r : rows)
    for (const char* c = r; *c; ++c) out.push_back(*c == '1');
  return out;
}

class Gather : public RenderFixture {
 protected:
  void SetUp() override {
    RenderFixture::SetUp();
    m_clip = AddClip(kVideoId, 2.0);
  }
  void AddMask(uint32_t id, int32_t group, uint32_t kind, std::vector<MaskRun> runs = {}, HRESULT result = S_OK) {
    m_clip->m_maskHandlers[id] = new FakeMaskHandler(&m_journal, id, group, kind, std::move(runs), result);
  }
  std::vector<uint32_t> Journal() const {
    std::vector<uint32_t> ids;
    for (const MaskCall& c : m_journal) ids.push_back(c.maskId);
    return ids;
  }
  const MaskCall& CallOf(uint32_t id) const {
    return *std::find_if(m_journal.begin(), m_journal.end(), [id](const MaskCall& c) { return c.maskId == id; });
  }
  // Gathers at 5 frames into an 8 x 3 frame; the records are released.
  HRESULT GatherMasks(std::vector<uint32_t>* ids, std::vector<uint32_t>* kinds, uint32_t exclude = 0) {
    BaseMaskInfo** out = nullptr;
    uint32_t count = 99;
    const int64_t time = 5 * kFrame;
    const uint32_t size[2] = {8, 3};
    const HRESULT hr = m_clip->GetActivateMaskInfo(&out, &count, ids, &time, size, exclude, 29.97f, 0, 0, 1);
    for (uint32_t i = 0; i < count; ++i) kinds->push_back(out[i]->InfoType);
    KEL::ReleaseMaskInfoArray(out, int32_t(count));
    return hr;
  }

  KEL::VideoInfo* m_clip = nullptr;
  std::vector<MaskCall> m_journal;
};

// Mask ids 1 to 5 with groups 2, 1, 1, 3, 1: processed 2, 3, 5 (group 1), 1
// (group 2), 4 (group 3). Group 2 sees the run-length masks of group 1, group
// 3 those of groups 1 and 2; gradient and ellipse masks are never merged.
TEST_F(Gather, GroupOrderAndTheMergeOfLowerGroups) {
  AddMask(1, 2, FUNCTION_EFFECTINFO_COMPMASK, {{0, 2, 3}});
  AddMask(2, 1, FUNCTION_EFFECTINFO_COMPMASK, {{2, 0, 4}});
  AddMask(3, 1, FUNCTION_EFFECTINFO_COMPMASK, {{6, 1, 2}});
  AddMask(4, 3, FUNCTION_EFFECTINFO_GMASK);
  AddMask(5, 1, FUNCTION_EFFECTINFO_EMASK);
  std::vector<uint32_t> ids, kinds;
  ASSERT_EQ(GatherMasks(&ids, &kinds), S_OK);
  EXPECT_EQ(Journal(), (std::vector<uint32_t>{2, 3, 5, 1, 4}));
  EXPECT_EQ(ids, (std::vector<uint32_t>{2, 3, 5, 1, 4}));
  EXPECT_EQ(kinds, (std::vector<uint32_t>{54, 54, 118, 54, 38}));
  EXPECT_TRUE(CallOf(2).merged.empty());
  EXPECT_TRUE(CallOf(5).merged.empty());
  EXPECT_EQ(CallOf(1).merged, Raster({"00111100", "00000011", "00000000"}));
  EXPECT_EQ(CallOf(4).merged, Raster({"00111100", "00000011", "11100000"}));
  // Every handler is evaluated at the time with the fps widened from f32, without a task.
  for (const MaskCall& c : m_journal) {
    EXPECT_EQ(c.time, 5 * kFrame);
    EXPECT_EQ(c.fps, double(29.97f));
    EXPECT_TRUE(c.taskNull);
  }
}

TEST_F(Gather, ExclusionFailuresAndAnUnsupportedKind) {
  AddMask(1, 2, FUNCTION_EFFECTINFO_COMPMASK, {{0, 2, 3}});
  AddMask(2, 1, FUNCTION_EFFECTINFO_COMPMASK, {{2, 0, 4}});
  AddMask(3, 1, FUNCTION_EFFECTINFO_COMPMASK, {{6, 1, 2}});
  AddMask(4, 3, FUNCTION_EFFECTINFO_GMASK);
  {
    SCOPED_TRACE("mask 3 excluded");
    std::vector<uint32_t> ids, kinds;
    ASSERT_EQ(GatherMasks(&ids, &kinds, 3), S_OK);
    EXPECT_EQ(ids, (std::vector<uint32_t>{2, 1, 4}));
    EXPECT_EQ(CallOf(1).merged, Raster({"00111100", "00000000", "00000000"}));
  }
  m_journal.clear();
  {
    SCOPED_TRACE("excluding 0 excludes nothing");
    std::vector<uint32_t> ids, kinds;
    ASSERT_EQ(GatherMasks(&ids, &kinds, 0), S_OK);
    EXPECT_EQ(ids, (std::vector<uint32_t>{2, 3, 1, 4}));
  }
  m_journal.clear();
  {
    SCOPED_TRACE("a failing handler drops its record and its merge");
    delete m_clip->m_maskHandlers[2];
    AddMask(2, 1, FUNCTION_EFFECTINFO_COMPMASK, {{2, 0, 4}}, E_FAIL);
    std::vector<uint32_t> ids, kinds;
    ASSERT_EQ(GatherMasks(&ids, &kinds), S_OK);
    EXPECT_EQ(Journal(), (std::vector<uint32_t>{2, 3, 1, 4}));
    EXPECT_EQ(ids, (std::vector<uint32_t>{3, 1, 4}));
    EXPECT_EQ(kinds.size(), 3u);
    EXPECT_EQ(CallOf(1).merged, Raster({"00000000", "00000011", "00000000"}));
  }
  m_journal.clear();
  {
    SCOPED_TRACE("an unsupported kind ends the walk");
    delete m_clip->m_maskHandlers[1];
    AddMask(1, 2, 77);
    LogCapture log;
    std::vector<uint32_t> ids, kinds;
    ASSERT_EQ(GatherMasks(&ids, &kinds), S_OK);
    EXPECT_EQ(ids, (std::vector<uint32_t>{3}));  // 2 fails, 3 is kept, 1 stops the walk before 4
    EXPECT_EQ(log.CountContaining("KEL::VideoInfo::GetActivateMaskInfo Error. Unsupported type (77)"), 1u);
  }
}

TEST_F(Gather, DisplayRectangleHandedToTheMasks) {
  AddMask(9, 0, FUNCTION_EFFECTINFO_GMASK);
  struct Case {
    uint32_t aspectX, aspectY;
    int32_t noDisplayRect;
    double ratio;
    int32_t rect[4];
  };
  const Case cases[] = {
      {0, 0, 0, 2.0, {0, 0, 1920, 960}},   // letterbox: y 60, h 960; x and y then cleared
      {0, 0, 0, 1.0, {0, 0, 1080, 1080}},  // pillarbox: x 420, w 1080
      {2, 1, 0, 2.0, {0, 0, 1920, 1080}},  // the clip fills a 2:1 display
      {0, 0, 1, 2.0, {0, 0, 1920, 1080}},  // no display rectangle
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ratio);
    m_clip->SetVideoRatio(c.ratio);
    m_journal.clear();
    BaseMaskInfo** out = nullptr;
    uint32_t count = 0;
    const int64_t time = 0;
    const uint32_t size[2] = {1920, 1080};
    ASSERT_EQ(m_clip->GetActivateMaskInfo(&out, &count, nullptr, &time, size, 0, 25.0f, c.aspectX, c.aspectY,
                                          c.noDisplayRect),
              S_OK);
    KEL::ReleaseMaskInfoArray(out, int32_t(count));
    ASSERT_EQ(m_journal.size(), 1u);
    EXPECT_TRUE(std::equal(std::begin(c.rect), std::end(c.rect), m_journal[0].rect));
    EXPECT_EQ(m_journal[0].frameSize[0], 1920u);
  }
}

TEST_F(Gather, NullCountFailsAndNoMaskWritesNoArray) {
  LogCapture log;
  BaseMaskInfo** out = reinterpret_cast<BaseMaskInfo**>(0x1);
  const int64_t time = 0;
  const uint32_t size[2] = {8, 3};
  EXPECT_EQ(m_clip->GetActivateMaskInfo(&out, nullptr, nullptr, &time, size, 0, 25.0f, 0, 0, 0), E_FAIL);
  EXPECT_EQ(log.CountContaining("KEL::VideoInfo::GetActivateMaskInfo Error. size is NULL"), 1u);
  uint32_t count = 5;
  EXPECT_EQ(m_clip->GetActivateMaskInfo(&out, &count, nullptr, &time, size, 0, 25.0f, 0, 0, 0), S_OK);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(out, reinterpret_cast<BaseMaskInfo**>(0x1));
  EXPECT_EQ(m_clip->GetActivateMaskInfo(nullptr, &count, nullptr, &time, size, 0, 25.0f, 0, 0, 0), E_POINTER);
  EXPECT_EQ(m_clip->GetActivateMaskInfo(&out, &count, nullptr, nullptr, size, 0, 25.0f, 0, 0, 0), E_POINTER);
  EXPECT_EQ(m_clip->GetActivateMaskInfo(&out, &count, nullptr, &time, nullptr, 0, 25.0f, 0, 0, 0), E_POINTER);
}

TEST_F(Gather, CalcVideoRect) {
  struct Case {
    int32_t w, h;
    double aspect, ratio;
    int32_t rect[4];
  };
  const Case cases[] = {
      {1920, 1080, 0.0, 2.0, {0, 60, 1920, 960}},
      {1920, 1080, 0.0, 1.0, {420, 0, 1080, 1080}},
      {1920, 1080, 0.0, 16.0 / 9.0, {0, 0, 1920, 1080}},  // the frame's own aspect
      {1920, 1080, 2.0, 2.0, {0, 0, 1920, 1080}},
      {1920, 1080, 0.0, 0.0, {0, 0, 1920, 1080}},          // no ratio
      {0, 1080, 0.0, 2.0, {0, 0, 0, 1080}},                // no width
      {1000, 1000, 0.0, 0.494, {252, 0, 496, 1000}},       // x 253 has bit 0 cleared
      {1000, 1000, 1.0, 1.25, {0, 100, 1000, 800}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ratio);
    m_clip->SetVideoRatio(c.ratio);
    int32_t rect[4] = {0, 0, c.w, c.h};
    m_clip->CalcVideoRect(c.w, c.h, c.aspect, rect);
    EXPECT_TRUE(std::equal(std::begin(c.rect), std::end(c.rect), rect))
        << rect[0] << "," << rect[1] << "," << rect[2] << "," << rect[3];
  }
}

// A 6 x 3 mask between canaries: runs are clipped to their row, a record with
// the invert flag adds everything outside its runs, a count of 0 adds nothing.
TEST(OrMergeCompressMasks, ClipsRunsAndInverts) {
  auto record = [](std::vector<MaskRun> runs, bool invert, int32_t count = 1) {
    auto* r = new CompressMaskInfo;
    CompressMaskData* d = KEL::NewCompressMaskData(1);
    d[0].nRunCount = int32_t(runs.size());
    d[0].pRuns = new MaskRun[runs.size()];
    std::copy(runs.begin(), runs.end(), d[0].pRuns);
    d[0].bInvert = invert ? 1 : 0;
    r->data = d;
    r->count = count;
    return r;
  };
  std::vector<CompressMaskInfo*> list = {
      record({{-2, 0, 4}, {4, 1, 10}, {1, 3, 2}, {1, -1, 2}, {3, 2, -1}, {0, 2, 1}}, false),
      record({{0, 0, 6}, {0, 1, 6}}, false, 0),  // count 0: not read
  };
  std::vector<uint8_t> buffer(8 + 18 + 8, 0xCD);
  const uint32_t size[2] = {6, 3};
  KEL::OrMergeCompressMasks(list, buffer.data() + 8, size);
  const std::vector<uint8_t> want1 = {1, 1, 0, 0, 0, 0,  //
                                      0, 0, 0, 0, 1, 1,  //
                                      1, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::vector<uint8_t>(buffer.begin() + 8, buffer.begin() + 26), want1);
  list.push_back(record({{0, 0, 6}, {2, 2, 3}}, true));  // row 1 and the ends of row 2
  KEL::OrMergeCompressMasks(list, buffer.data() + 8, size);
  const std::vector<uint8_t> want2 = {1, 1, 0, 0, 0, 0,  //
                                      1, 1, 1, 1, 1, 1,  //
                                      1, 1, 0, 0, 0, 1};
  EXPECT_EQ(std::vector<uint8_t>(buffer.begin() + 8, buffer.begin() + 26), want2);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(buffer[i], 0xCD);
    EXPECT_EQ(buffer[26 + i], 0xCD);
  }
  KEL::OrMergeCompressMasks(list, nullptr, size);  // nothing to do
  list[1]->count = 1;  // the release frees the runs of counted records only
  for (CompressMaskInfo* r : list) KEL::ReleaseMaskInfoRecord(r);
}

TEST_F(Gather, EffectTasksInTheVisitingOrder) {
  const int64_t time = 3 * kFrame;
  {
    SCOPED_TRACE("no data: the 36 global tasks at their defaults");
    std::vector<EffectTask*> tasks;
    ASSERT_EQ(m_clip->GetActivateEffectTasks(&tasks, nullptr, &time, 29.97f), S_OK);
    ASSERT_EQ(tasks.size(), 36u);
    for (EffectTask* t : tasks) EXPECT_EQ(t->nFunctionId, 0u);
    KEL::ReleaseEffectTasks(&tasks);
  }
  for (uint32_t id : kGlobalVisitOrder) ASSERT_EQ(m_clip->AddEffectData(id, NewEmptyEffectRecord(id)), S_OK);
  auto* fill = new KEL::MaskGBSMEffect{1, 5, 3, {}, 65535, 1};
  ASSERT_EQ(m_clip->AddEffectData(FUNCTION_SET_GBSM_MASK, fill), S_OK);
  struct Case {
    const char* name;
    std::vector<uint32_t> ids;
    bool nullIds;
    bool regional;
  };
  const Case cases[] = {
      {"mask 5 active", {5}, false, true},
      {"another mask active", {6}, false, false},
      {"no mask active", {}, false, false},
      {"every mask", {}, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<EffectTask*> tasks;
    ASSERT_EQ(m_clip->GetActivateEffectTasks(&tasks, c.nullIds ? nullptr : &c.ids, &time, 29.97f), S_OK);
    std::vector<uint32_t> want(std::begin(kGlobalVisitOrder), std::end(kGlobalVisitOrder));
    if (c.regional) want.insert(want.begin() + 22, FUNCTION_SET_GBSM_MASK);  // after 0x251 in the visiting order
    std::vector<uint32_t> got;
    for (EffectTask* t : tasks) got.push_back(t->nFunctionId);
    EXPECT_EQ(got, want);
    KEL::ReleaseEffectTasks(&tasks);
  }
  EXPECT_EQ(m_clip->GetActivateEffectTasks(nullptr, nullptr, &time, 29.97f), E_POINTER);
}

TEST_F(Gather, SingleValuesAndEngineParameters) {
  uint32_t enabled = 7;
  const int64_t time = 0;
  m_clip->IsPostVignetteActive(&time, 29.97, &enabled);
  EXPECT_EQ(enabled, 0u);  // the constructed amount is 0
  enabled = 7;
  m_clip->IsPostVignetteActive(nullptr, 29.97, &enabled);
  EXPECT_EQ(enabled, 7u);

  float amount = 5.0f;
  EXPECT_EQ(m_clip->GetDehazeValue(0, 29.97f, &amount), E_POINTER);  // the handler holds no data
  EXPECT_EQ(amount, 0.0f);

  int64_t start = 9, end = 9;
  EXPECT_EQ(m_clip->GetEffectTimeRange(&start, &end), S_OK);
  EXPECT_EQ(start, 0);
  EXPECT_EQ(end, -1);
  EXPECT_FALSE(m_clip->m_bRangeDirty);
  EXPECT_EQ(m_clip->GetEffectTimeRange(nullptr, &end), E_FAIL);

  float strength = 3.0f;
  EXPECT_EQ(m_clip->GetPresetStrengthParam(0, 29.97f, &strength), E_FAIL);
  EXPECT_EQ(strength, -1.0f);

  ASSERT_EQ(m_clip->AddEffectData(FUNCTION_SET_GLOW, NewEmptyEffectRecord(FUNCTION_SET_GLOW)), S_OK);
  EngineEffectParams p;
  Frame src(8, 8);
  Frame dst(8, 8);
  DspFrameTask task = MakeTask(src, dst);
  m_clip->GetEngineEffectParams(0, 29.97f, &task, &p);
  EXPECT_EQ(p.hrPresetStrengthGetParam, E_FAIL);
  EXPECT_EQ(p.fPresetStrength, -1.0f);
  EXPECT_EQ(p.hrColorMatchGetParam, E_FAIL);
  for (HRESULT hr : {p.hrSSLightRaysGetParam, p.hrDLightRaysGetParam, p.hrLensFlareGetParam, p.hrSparkleGetParam,
                     p.hrBokehGetParam, p.hrGlitchGetParam, p.hrLightHitGetParam, p.hrEnhanceParam,
                     p.hrBlackMistGetParam, p.hrHalationGetParam})
    EXPECT_EQ(hr, E_POINTER);  // handlers without data
  EXPECT_LT(p.hrGlowGetParam, 0);  // data held, parameters not evaluated yet
}

// ---- engine parameter getters ----------------------------------------------------------------

constexpr int64_t kSecond = 10'000'000;

KeyValueF32* F32Key(int64_t t, float v, int32_t lineStyle = 0) { return new KeyValueF32{t, v, lineStyle}; }
KeyValueI32* I32Key(int64_t t, int32_t v, int32_t lineStyle = 0) { return new KeyValueI32{t, v, lineStyle}; }

TEST_F(Gather, PresetStrengthGetter) {
  struct Case {
    const char* name;
    std::vector<float> keys;  // at 0 s
    HRESULT hr;
    float strength;
  };
  const Case cases[] = {
      {"a value", {0.5f}, S_OK, 0.5f},
      {"a key holding -1.0 is no value", {-1.0f}, E_FAIL, -1.0f},
      {"an empty list", {}, E_FAIL, -1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* r = new PresetStrengthEffectData{};
    for (float v : c.keys) r->vStrength.push_back(F32Key(0, v));
    ASSERT_EQ(m_clip->AddEffectData(FUNCTION_SET_PRESET_STRENGTH, r), S_OK);
    float strength = 3.0f;
    EXPECT_EQ(m_clip->GetPresetStrengthParam(kSecond, 29.97f, &strength), c.hr);
    EXPECT_EQ(strength, c.strength);
  }
}

// The settings first, then the four floats in list order, each stored; the
// first -1.0 ends the getter with E_FAIL and the places after it keep 0.
TEST_F(Gather, ColorMatchGetter) {
  using CM = ColorMatchEffectData;
  struct Case {
    const char* name;
    bool settingsKey;
    std::vector<F32List CM::*> filled;  // lists holding a key (value: 10 + index)
    HRESULT hr;
    float floats[4];
  };
  const Case cases[] = {
      {"list 2 empty", true, {&CM::vList3, &CM::vBrightness, &CM::vColor}, E_FAIL, {-1.0f, 0, 0, 0}},
      {"list 3 empty", true, {&CM::vList2, &CM::vBrightness, &CM::vColor}, E_FAIL, {10, -1.0f, 0, 0}},
      {"settings empty, four values", false, {&CM::vList2, &CM::vList3, &CM::vBrightness, &CM::vColor}, S_OK,
       {10, 11, 12, 13}},
  };
  F32List CM::*const order[] = {&CM::vList2, &CM::vList3, &CM::vBrightness, &CM::vColor};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* r = new CM{};
    if (c.settingsKey) {
      auto* key = new ColorMatchKey{};
      key->key = 0;
      key->payload.fSetting00 = 0.25f;
      key->payload.nReserved04 = 0x5A5A5A5Au;
      key->payload.llSetting08 = 7;
      key->payload.fTargetColor[1] = 3.0f;
      key->payload.nSetting1C[2] = 9;
      r->vSettings.push_back(key);
    }
    for (int i = 0; i < 4; ++i)
      if (std::find(c.filled.begin(), c.filled.end(), order[i]) != c.filled.end())
        (r->*order[i]).push_back(F32Key(0, 10.0f + float(i)));
    ASSERT_EQ(m_clip->AddEffectData(FUNCTION_SET_COLORMATCH, r), S_OK);
    ColorMatchParam param;
    EXPECT_EQ(m_clip->GetColorMatchParam(kSecond, 29.97f, &param), c.hr);
    ColorMatchSettings want;  // the defaults
    if (c.settingsKey) {
      want.fSetting00 = 0.25f;
      want.nReserved04 = 0x5A5A5A5Au;
      want.llSetting08 = 7;
      want.fTargetColor[1] = 3.0f;
      want.nSetting1C[2] = 9;
    }
    EXPECT_EQ(std::memcmp(&param.settings, &want, sizeof(want)), 0);
    const float got[4] = {param.fTarget1, param.fTarget2, param.fBrightness, param.fColor};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(got[i], c.floats[i]) << i;
  }
}

// The frame's gathering fills the light-rays, lens-flare and light-hit blocks
// through their handlers, at the rate narrowed to f32: 166,833 is frame 0
// there (frame 1 with the +1 of 29.97 exactly).
TEST_F(Gather, EngineBlocksThroughTheGetters) {
  auto* ss = new SingleSourceLightRaysEffectData{};
  ss->vX.push_back(F32Key(0, 0.25f));
  ss->vY.push_back(F32Key(0, 0.25f));
  ss->bMarkerSwitch = 0;
  ASSERT_EQ(m_clip->AddEffectData(FUNCTION_SET_SINGLESOURCE_LIGHTRAYS, ss), S_OK);
  auto* dl = new DirectionalLightRaysEffectData{};
  ASSERT_EQ(m_clip->AddEffectData(FUNCTION_SET_DIRECTIONAL_LIGHTRAYS, dl), S_OK);
  auto* lf = new LensFlareEffectData{};
  lf->nFlareSetting = 4;
  lf->vOpacity.push_back(I32Key(0, 0, LINE_STYLE_NEXT));
  lf->vOpacity.push_back(I32Key(kFrame, 100));
  ASSERT_EQ(m_clip->AddEffectData(FUNCTION_SET_LENSFLARE, lf), S_OK);
  auto* lh = new LightHitEffectData{};
  lh->vTemplates.emplace_back(std::u16string(u"C:\\templates\\hit_0000000001.png"));
  lh->vList7.push_back(F32Key(0, 0.75f));
  ASSERT_EQ(m_clip->AddEffectData(FUNCTION_SET_LIGHTHIT, lh), S_OK);

  Frame src(1920, 1080);
  Frame dst(1920, 1080);
  DspFrameTask task = MakeTask(src, dst);
  EngineEffectParams p;
  m_clip->GetEngineEffectParams(166'833, 29.97f, &task, &p);
  EXPECT_EQ(p.hrSSLightRaysGetParam, S_OK);
  EXPECT_EQ(p.ssLightRays.nLightX, 480);
  EXPECT_EQ(p.ssLightRays.nLightY, 810);
  EXPECT_EQ(p.ssLightRays.nRegion[2], 1920);
  EXPECT_EQ(p.bLightSourceMarker, 0);
  EXPECT_EQ(p.hrDLightRaysGetParam, E_FAIL);  // a record without keys
  EXPECT_EQ(p.dLightRays.nKind, 1u);
  EXPECT_EQ(p.dLightRays.fOne, 1.0f);
  EXPECT_EQ(p.hrLensFlareGetParam, S_OK);
  EXPECT_EQ(p.lensFlare.nSetting, 4);
  EXPECT_EQ(p.lensFlare.nOpacity, 0);
  EXPECT_EQ(p.hrLightHitGetParam, S_OK);
  EXPECT_EQ(p.lightHit.fPositionX, 0.75f);
  EXPECT_EQ(p.lightHit.llTime, 166'833);
  ASSERT_EQ(p.lightHit.templatePaths.size(), 1u);
  EXPECT_EQ(p.lightHit.templatePaths[0].view(), u"C:\\templates\\hit_0000000001.png");
  EXPECT_EQ(p.hrPresetStrengthGetParam, E_FAIL);  // no record
  EXPECT_EQ(p.hrColorMatchGetParam, E_FAIL);
}

TEST_F(Gather, ToneCurveQueriesAndTheSingleTask) {
  const int64_t time = 0;
  std::vector<void*> curves = {reinterpret_cast<void*>(0x10)};
  EXPECT_EQ(m_clip->GetInterpolatedTCMap(&time, 29.97f, &curves), S_OK);
  EXPECT_EQ(curves, (std::vector<void*>{reinterpret_cast<void*>(0x10), nullptr, nullptr, nullptr, nullptr}));

  // Per mask: the regional curve handlers without data have no block for it.
  curves.clear();
  EXPECT_EQ(m_clip->GetInterpolatedTCMap(&time, 29.97f, &curves, 5), E_FAIL);
  EXPECT_TRUE(curves.empty());
  auto* master = new KEL::MaskEffectMap<KEL::MaskToneCurveEffect>{{5, new KEL::MaskToneCurveEffect{}}};
  (*master)[5]->nMaskId = 5;
  auto* channels = new KEL::MaskEffectMap<KEL::MaskToneCurveChannelEffect>{{5, new KEL::MaskToneCurveChannelEffect{}}};
  (*channels)[5]->nMaskId = 5;
  ASSERT_EQ(m_clip->AddEffectData(FUNCTION_SET_TONECURVE_MASK, master), S_OK);
  ASSERT_EQ(m_clip->AddEffectData(FUNCTION_SET_TONECURVE_CHANNEL_MASK, channels), S_OK);
  EXPECT_EQ(m_clip->GetInterpolatedTCMap(&time, 29.97f, &curves, 5), S_OK);
  EXPECT_EQ(curves.size(), 4u);
  curves.clear();
  EXPECT_EQ(m_clip->GetInterpolatedTCMap(&time, 29.97f, &curves, 0), E_FAIL);  // unfilled blocks do not count
  EXPECT_TRUE(curves.empty());

  EffectTask task;
  EXPECT_EQ(m_clip->ConfigTaskByFuncId(int32_t(FUNCTION_GET_BUFFER), 0, 29.97f, nullptr, &task), E_FAIL);
  EXPECT_EQ(m_clip->ConfigTaskByFuncId(int32_t(FUNCTION_SET_WB), 0, 29.97f, nullptr, nullptr), E_POINTER);
  ASSERT_EQ(m_clip->AddEffectData(FUNCTION_SET_WB, NewEmptyEffectRecord(FUNCTION_SET_WB)), S_OK);
  EXPECT_EQ(m_clip->ConfigTaskByFuncId(int32_t(FUNCTION_SET_WB), 0, 29.97f, nullptr, &task), S_OK);
  EXPECT_EQ(task.nFunctionId, FUNCTION_SET_WB);
  ASSERT_EQ(m_clip->AddEffectData(FUNCTION_SET_GBSM_MASK, new KEL::MaskGBSMEffect{1, 5, 3, {}, 65535, 1}), S_OK);
  const std::vector<uint32_t> other = {6};
  EffectTask regional;
  EXPECT_NE(m_clip->ConfigTaskByFuncId(int32_t(FUNCTION_SET_GBSM_MASK), 0, 29.97f, &other, &regional), S_OK);
  EXPECT_EQ(regional.nFunctionId, 0u);
  const std::vector<uint32_t> five = {5};
  EXPECT_EQ(m_clip->ConfigTaskByFuncId(int32_t(FUNCTION_SET_GBSM_MASK), 0, 29.97f, &five, &regional), S_OK);
  EXPECT_EQ(regional.nFunctionId, FUNCTION_SET_GBSM_MASK);
}

// The frame call's gathering step: the clip's masks and the regional tasks
// of the masks gathered, the dehaze amount and the engine parameters.
TEST_F(Gather, FrameGatheringStep) {
  AddMask(5, 1, FUNCTION_EFFECTINFO_GMASK);
  ASSERT_EQ(m_clip->AddEffectData(FUNCTION_SET_GBSM_MASK, new KEL::MaskGBSMEffect{1, 5, 3, {}, 65535, 1}), S_OK);
  Frame src(16, 9);
  Frame dst(16, 9);
  for (uint32_t exclude : {0u, 5u}) {
    SCOPED_TRACE(exclude);
    m_journal.clear();
    DspFrameTask task = MakeTask(src, dst);
    task.nExcludeMaskId = exclude;
    task.nAspectRatioX = 2;
    task.nAspectRatioY = 1;
    KEL::FrameWork work(*m_agent);
    work.time = 4 * kFrame;
    work.stretch = {16, 9};
    work.srcPercent = 177;
    work.dstPercent = 200;
    KEL::GatherFrame(*m_agent, *m_clip, task, 29.97, work);
    EXPECT_EQ(work.maskCount, exclude == 0 ? 1u : 0u);
    EXPECT_EQ(work.activeMaskIds, exclude == 0 ? std::vector<uint32_t>{5} : std::vector<uint32_t>{});
    EXPECT_EQ(work.tasks.size(), exclude == 0 ? 37u : 36u);
    EXPECT_EQ(work.doubleStretch, 0u);  // no post-vignette amount
    EXPECT_EQ(work.dehazeResult, E_POINTER);
    EXPECT_EQ(work.params.hrHalationGetParam, E_POINTER);
    if (exclude == 0) {
      ASSERT_EQ(m_journal.size(), 1u);
      EXPECT_EQ(m_journal[0].time, 4 * kFrame);
      EXPECT_EQ(m_journal[0].fps, double(29.97f));
      EXPECT_EQ(m_journal[0].frameSize[0], 16u);
      EXPECT_EQ(m_journal[0].rect[2], 16);  // the display rectangle of a 2.0 clip in a 2:1 display
    }
  }
}

}  // namespace
