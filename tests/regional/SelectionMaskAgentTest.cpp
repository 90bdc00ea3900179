// Selection masks through the agent: slot 13 creates and replaces their
// handlers, slot 41 reports them with their runs (lower groups excluded),
// slot 36 has the test engine paint under them, slot 14 and the agent's
// destruction free them.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "RegionalTestUtil.h"
#include "SelectionTestUtil.h"
#include "agent/QoKelDspAgentImpl.h"
#include "agent/VideoInfo.h"
#include "regional/RegionalEffectData.h"
#include "testhost/TestImageRetouch.h"

namespace {

using namespace selection_test;

constexpr uint32_t kVideoId = 5;
constexpr uint32_t kWidth = 64;
constexpr uint32_t kHeight = 36;

// Mask 3 (group 1) covers columns 16..47 of rows 9..26; mask 4 (group 2)
// columns 32..63 of rows 18..35.
Runs Three() { return Rows(9, 26, {{16, 32}}); }

// Builds a record with one outline key frame and one value key, both at time 0. Once AddMaskInfo
// accepts it, the agent owns all of it, and the static counter tells when it is freed.
CountedSelection* NewCounted(uint32_t maskId, int32_t group, std::vector<OutlinePoint> outline, uint8_t invert = 0) {
  auto* m = new CountedSelection;
  m->nMaskId = maskId;
  m->nGroup = group;
  m->nFuncId = FUNCTION_EFFECTINFO_COMPMASK;
  m->bInvert = invert;
  m->vKeyframeInfo = {NewKeyframe(0, std::move(outline))};
  m->vValue1 = {rgn_test::NewKey<KeyValueI32>(0, 12)};
  return m;
}

class SelectionClip : public ::testing::Test {
 protected:
  void SetUp() override {
    // The counter is static and carries over between tests, so each one starts it again from 0.
    CountedSelection::destroyed = 0;
    m_agent = KEL::QoKelDspAgentImpl::Create("selection", nullptr, nullptr, true);
    ASSERT_NE(m_agent, nullptr);
    ASSERT_EQ(m_agent->AddVideo(kVideoId, 0, 100 * 333667, 16.0 / 9.0), S_OK);
  }
  void TearDown() override {
    // A test that releases the agent itself sets the pointer to null, which keeps this from
    // releasing it twice.
    if (m_agent != nullptr) m_agent->Release();
  }

  HRESULT Add(uint32_t maskId, KEL::RgnSelectionMask* record) {
    // The cast to RgnMaskHead comes first because it may adjust the address to the head subobject;
    // the reinterpret_cast then only relabels that pointer for the interface.
    HostMask* host = reinterpret_cast<HostMask*>(static_cast<KEL::RgnMaskHead*>(record));
    return m_agent->AddMaskInfo(kVideoId, KEL::kMaskKindSelection, maskId, &host);
  }
  void AddThree(uint8_t invert = 0) { ASSERT_EQ(Add(3, NewCounted(3, 1, Box(0.25f, 0.25f, 0.75f, 0.75f), invert)), S_OK); }
  void AddFour() { ASSERT_EQ(Add(4, NewCounted(4, 2, Box(0.5f, 0.5f, 1.0f, 1.0f))), S_OK); }

  // A regional white balance on the masks, painted by the test engine.
  void AddWhiteBalanceOn(std::vector<uint32_t> maskIds) {
    // The map and its entries are handed over to the agent, so nothing is freed here. The entries
    // carry no keys, only the mask they refer to.
    auto* wb = new KEL::MaskEffectMap<KEL::MaskWBEffect>;
    for (uint32_t id : maskIds) {
      auto* entry = new KEL::MaskWBEffect{};
      entry->nMaskId = id;
      entry->nMaskType = 1;
      (*wb)[id] = entry;
    }
    ASSERT_EQ(m_agent->AddEffectData(kVideoId, FUNCTION_SET_WB_MASK, wb), S_OK);
  }

  // Holds copies, so the comparison can run after the agent's array has been released.
  struct Reported {
    uint32_t maskId;
    int32_t value1;
    Runs runs;
    bool operator==(const Reported&) const = default;
  };
  // Slot 41 at time: the active ids and each record's runs.
  std::vector<Reported> Query(int64_t time, std::vector<uint32_t>* active) {
    BaseMaskInfo** out = nullptr;
    uint32_t count = 0;
    const uint32_t size[2] = {kWidth, kHeight};
    // S_OK is expected even when no mask is active; the count is then 0.
    EXPECT_EQ(m_agent->GetActivateMaskInfo(kVideoId, &out, &count, active, time, size, 0, 16, 9, 1), S_OK);
    std::vector<Reported> reported;
    for (uint32_t i = 0; i < count; ++i) {
      EXPECT_EQ(out[i]->InfoType, FUNCTION_EFFECTINFO_COMPMASK);
      EXPECT_EQ(out[i]->count, 1);
      const auto* d = static_cast<const CompressMaskData*>(out[i]->data);
      // Inversion is already worked into the runs, so the flag is 0 even for a mask that was added
      // inverted.
      EXPECT_EQ(d->bInvert, 0);
      reported.push_back({d->nMaskId, d->nValue1, Runs(d->pRuns, d->pRuns + d->nRunCount)});
    }
    if (out != nullptr) {
      EXPECT_EQ(m_agent->ReleaseActivateMaskInfo(out, static_cast<int32_t>(count)), S_OK);
    }
    return reported;
  }

  // Renders the frame at time through slot 36; the painted pixels as runs.
  Runs RenderPainted(KelTestHost::CTestImageRetouch& engine, int64_t time) {
    // The frame has the same size as the one Query passes, so painted pixels and reported runs can
    // be compared directly.
    kel_test::PaintedFrame frame(kWidth, kHeight);
    EXPECT_EQ(frame.Render(*m_agent, engine, kVideoId, time, 1), S_OK);
    return frame.Painted();
  }

  KEL::VideoInfo& Clip() { return *m_agent->m_videos.at(kVideoId); }

  KEL::QoKelDspAgentImpl* m_agent = nullptr;
};

TEST_F(SelectionClip, Kind32IsAcceptedAndReplacedByMaskId) {
  AddThree();
  const KEL::RegionalMaskHandler* first = Clip().MaskHandlers().at(3);
  ASSERT_NE(dynamic_cast<const KEL::RgnSelectionMaskHandler*>(first), nullptr);
  EXPECT_EQ(first->m_nMaskId, 3u);
  EXPECT_EQ(first->m_nGroup, 1);
  EXPECT_EQ(first->m_nFuncId, FUNCTION_EFFECTINFO_COMPMASK);
  // From here on the pointer taken above is dangling, because the second Add with id 3 destroys
  // the old handler. The new box covers columns 0..31 of rows 0..17, which the query below
  // confirms.
  ASSERT_EQ(Add(3, NewCounted(3, 1, Box(0.0f, 0.0f, 0.5f, 0.5f))), S_OK);
  EXPECT_EQ(CountedSelection::destroyed, 1);  // the replaced handler's record
  EXPECT_EQ(Clip().GetMaskCount(), 1u);
  std::vector<uint32_t> active;
  const std::vector<Reported> expected = {{3, 12, Rows(0, 17, {{0, 32}})}};
  EXPECT_EQ(Query(0, &active), expected);
}

TEST_F(SelectionClip, Slot41ReportsTheMaskWithItsRuns) {
  AddThree();
  std::vector<uint32_t> active;
  const std::vector<Reported> expected = {{3, 12, Three()}};
  EXPECT_EQ(Query(0, &active), expected);
  EXPECT_EQ(active, (std::vector<uint32_t>{3}));
  // Emptied so that the id from the first query cannot hide what the second one adds.
  active.clear();
  EXPECT_TRUE(Query(-1000000, &active).empty());  // before its key frame
  EXPECT_TRUE(active.empty());
}

TEST_F(SelectionClip, AHigherGroupLeavesOutTheLowerGroupsPixels) {
  struct Case {
    const char* name;
    uint8_t invertThree;
    std::vector<Reported> expected;
  };
  // Mask 4 loses columns 32..47 in rows 18..26, where mask 3 lies, and keeps its full width in
  // rows 27..35.
  Runs fourAfterThree = Rows(18, 26, {{48, 16}});
  for (const MaskRun& r : Rows(27, 35, {{32, 32}})) fourAfterThree.push_back(r);
  // Inverted, mask 3 covers everything but its box: full rows above and below, and columns 0..15
  // and 48..63 beside it.
  Runs threeInverted = Rows(0, 8, {{0, 64}});
  for (const MaskRun& r : Rows(9, 26, {{0, 16}, {48, 16}})) threeInverted.push_back(r);
  for (const MaskRun& r : Rows(27, 35, {{0, 64}})) threeInverted.push_back(r);
  const Case cases[] = {
      {"outside the lower mask", 0, {{3, 12, Three()}, {4, 12, fourAfterThree}}},
      // Only the part of mask 4 inside box 3 is left.
      {"the lower mask inverted", 1, {{3, 12, threeInverted}, {4, 12, Rows(18, 26, {{32, 16}})}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Mask 4 is added first although its group is higher, so the exclusion and the reported order
    // cannot come from the order of adding.
    AddFour();
    AddThree(c.invertThree);
    std::vector<uint32_t> active;
    EXPECT_EQ(Query(0, &active), c.expected);
    EXPECT_EQ(active, (std::vector<uint32_t>{3, 4}));
    EXPECT_EQ(m_agent->ClearMaskInfo(kVideoId), S_OK);
  }
}

TEST_F(SelectionClip, TheEngineIsPaintedExactlyUnderTheRuns) {
  AddThree();
  AddWhiteBalanceOn({3});
  struct Case {
    const char* name;
    int64_t time;
    Runs runs;
  };
  const Case cases[] = {
      {"the key frame", 0, Three()},
      {"after it: the outline holds", 3 * 333667, Three()},
      {"before it: not active", -1000000, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh engine for each case keeps the run count at 1 and makes LastRun the run of this
    // case.
    KelTestHost::CTestImageRetouch engine;
    engine.SetPaint(FUNCTION_SET_WB_MASK, kel_test::PaintedFrame::kPaint);
    EXPECT_EQ(RenderPainted(engine, c.time), c.runs);
    EXPECT_FALSE(engine.HasViolations()) << (engine.HasViolations() ? engine.Violations()[0] : "");
    // The engine runs once even when the mask is not active; that run just carries no masks and
    // paints nothing.
    ASSERT_EQ(engine.CompletedRunCount(), 1u);
    const KelTestHost::RunRecord run = engine.LastRun();
    if (c.runs.empty()) {
      EXPECT_TRUE(run.masks.empty());
      continue;
    }
    ASSERT_EQ(run.masks.size(), 1u);
    ASSERT_EQ(run.masks[0]->Compress().size(), 1u);
    const CompressMaskData& data = run.masks[0]->Compress()[0];
    EXPECT_EQ(data.nMaskId, 3u);
    EXPECT_EQ(Runs(data.pRuns, data.pRuns + data.nRunCount), c.runs);
  }
}

TEST_F(SelectionClip, Slot14AndTheAgentsDestructionFreeEverything) {
  AddThree();
  AddFour();
  EXPECT_EQ(m_agent->ClearMaskInfo(kVideoId), S_OK);
  EXPECT_EQ(CountedSelection::destroyed, 2);
  EXPECT_EQ(Clip().GetMaskCount(), 0u);
  // The same ids can be added again after a clear. The counter goes on from 2, so 4 at the end
  // means each record was freed exactly once.
  AddThree();
  AddFour();
  m_agent->Release();  // asan/lsan: the records, key frames and value keys go with it
  // Stops TearDown from releasing the agent a second time.
  m_agent = nullptr;
  EXPECT_EQ(CountedSelection::destroyed, 4);
}

}  // namespace
