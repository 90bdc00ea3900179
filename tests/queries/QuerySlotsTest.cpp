// Slots 37-47 (the per-time queries of a clip and the release of their
// results), 59 (dump), 60 (dump folder), 70/71 (frame queue).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>

#include "QueryTestSupport.h"
#include "kel/KelFunctionIds.h"
#include "regional/RegionalEffectData.h"

namespace {

// Each test starts with a fresh light-mode agent without clips and a log cleared after
// construction, so an expected count of 1 covers only what the test itself caused.
class QuerySlots : public QueryTest::AgentQueryFixture {};

TEST_F(QuerySlots, TaskCountCoversEveryCaseOfTheClipMap) {
  const std::string nullLine = "QoKelDspAgentImpl::GetActivateEffectTaskCount, Error. taskCount is NULL";
  const std::string emptyLine = "QoKelDspAgentImpl::GetActivateEffectTaskCount, Error. m_videos is empty";
  // 77 marks the variable as untouched: a 0 read back later must have been written by the call,
  // even by one that failed.
  uint32_t count = 77;
  // No clip at all: the count says 0 and the call fails.
  EXPECT_EQ(Host()->GetActivateEffectTaskCount(1, nullptr), E_FAIL);
  EXPECT_EQ(Host()->GetActivateEffectTaskCount(1, &count), E_FAIL);
  EXPECT_EQ(count, 0u);
  // One line of each kind after two calls shows that the null check comes first: the call with
  // nullptr on an empty map reports the pointer, not the map.
  EXPECT_EQ(LogLinesWith(nullLine).size(), 1u);
  EXPECT_EQ(LogLinesWith(emptyLine).size(), 1u);

  AddClip(1);
  count = 77;
  EXPECT_EQ(Host()->GetActivateEffectTaskCount(1, &count), S_OK);
  EXPECT_EQ(count, 52u);  // 36 global and 16 regional handlers
  count = 77;
  // Once the map holds any clip, an unknown id succeeds with 0. The return value therefore tells
  // an empty map from a filled one, but not a known id from an unknown one.
  EXPECT_EQ(Host()->GetActivateEffectTaskCount(2, &count), S_OK);  // not registered
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(Host()->GetActivateEffectTaskCount(1, nullptr), E_FAIL);
  // The log isn't cleared in between, so the null line from the start of the test is counted again
  // here.
  EXPECT_EQ(LogLinesWith(nullLine).size(), 2u);
}

TEST_F(QuerySlots, HasEffectHandlerLooksAtTheClipsTable) {
  // With no clip in the map the answer is a plain false, the same as for an unknown id below.
  EXPECT_FALSE(Host()->HasEffectHandler(1, FUNCTION_SET_WB));
  AddClip(1);
  // AddClip only constructs the clip and sets no effect data, so true means that a handler exists,
  // not that an effect is configured.
  EXPECT_TRUE(Host()->HasEffectHandler(1, FUNCTION_SET_WB));
  EXPECT_TRUE(Host()->HasEffectHandler(1, FUNCTION_SET_TONECURVE_MASK));
  EXPECT_FALSE(Host()->HasEffectHandler(1, 0x12345678));
  EXPECT_FALSE(Host()->HasEffectHandler(2, FUNCTION_SET_WB));
}

TEST_F(QuerySlots, NewSegmentPositionIsStoredAndLogged) {
  EXPECT_EQ(m_agent->m_newSegmentPos, -1);
  Host()->SetNewSegment(333667);
  EXPECT_EQ(m_agent->m_newSegmentPos, 333667);
  EXPECT_EQ(LogLinesWith("KEL::QoKelDspAgentImpl::SetNewSegment position=333667").size(), 1u);
  // Negative positions are stored unchanged, so -1 read from the field doesn't prove that no
  // position was ever set.
  Host()->SetNewSegment(-5);
  EXPECT_EQ(m_agent->m_newSegmentPos, -5);
}

TEST_F(QuerySlots, FrameQueueIsStoredAsGiven) {
  EXPECT_EQ(Host()->GetFrameQueue(), nullptr);
  // An invented address works here because the agent only keeps the pointer and hands it back;
  // dereferencing it would crash.
  auto* queue = reinterpret_cast<HostFrameQueue*>(0x4000);
  Host()->SetFrameQueue(queue);
  EXPECT_EQ(Host()->GetFrameQueue(), queue);
  Host()->SetFrameQueue(nullptr);
  EXPECT_EQ(Host()->GetFrameQueue(), nullptr);
}

TEST_F(QuerySlots, SettingsReadAtConstructionAreHandedOut) {
  EXPECT_EQ(Host()->GetDumpImagePath(), nullptr);  // no settings key
  EXPECT_EQ(Host()->GetApplyEffectTracking(), 0);
  // The key must be seeded before NewAgent, because the settings are read at construction and the
  // fixture's agent has already missed them. The doubled backslashes are escaped once for C++ and
  // once for the registry text, which leaves D:\Dumps.
  Seed(AgentTest::RegKey(AgentTest::kSettingsKey,
                         {"\"DumpImagePath\"=\"D:\\\\Dumps\"", "\"ApplyEffectTracking\"=dword:00000001"}));
  KEL::QoKelDspAgentImpl* agent = NewAgent("settings", true);
  ASSERT_NE(agent, nullptr);
  ASSERT_NE(agent->GetDumpImagePath(), nullptr);
  EXPECT_EQ(std::u16string(agent->GetDumpImagePath()), u"D:\\Dumps");
  // Callers borrow this pointer: it belongs to the agent, so they must neither free it nor keep it
  // past the agent's release.
  EXPECT_EQ(agent->GetDumpImagePath(), agent->m_pDumpImagePath.get());  // the agent's own buffer
  EXPECT_EQ(agent->GetApplyEffectTracking(), 1);
  // TearDown releases only m_agent, so this second agent has to be released here.
  agent->Release();
}

TEST_F(QuerySlots, DumpPrintsTheBannersAndEveryClipInIdOrder) {
  // Added in descending order, so that output in insertion order would fail the comparison below.
  AddClip(9);
  AddClip(3);
  g_bDumpMsg = false;
  Host()->Dump();
  EXPECT_TRUE(LogLinesWith("Dump QoDspAgent").empty());
  EXPECT_TRUE(LogLinesWith("m_video_id=").empty());

  g_bDumpMsg = true;
  Host()->Dump();
  std::vector<std::string> lines;
  // An empty search text matches every line, which keeps banners and clip lines in their logged
  // order; separate searches would lose the order between them.
  for (const std::string& l : LogLinesWith("")) {
    if (l.find("Dump QoDspAgent") != std::string::npos || l.find("m_video_id=") != std::string::npos ||
        l.find("===== (E)") != std::string::npos)
      lines.push_back(l.substr(0, l.find('\n')));
  }
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "========================== Dump QoDspAgent(queries) ============================ (S)",
                       "KEL::VideoInfo::DumpVideoInfoData m_video_id=3",
                       "KEL::VideoInfo::DumpVideoInfoData m_video_id=9",
                       "============================================================================= (E)",
                   }));
}

// A clip's regional and mask handlers print their lines right after their
// own heading lines.
TEST_F(QuerySlots, DumpPrintsEachHandlersLinesAfterItsHeading) {
  AddClip(4);
  auto* entry = new KEL::MaskSaturationEffect{};
  entry->nMaskId = 8;
  entry->nMaskType = 1;
  entry->vSaturation = {new KeyValueI32{333667, -40, 2}};
  // The map key repeats the entry's nMaskId, 8.
  ASSERT_EQ(Host()->AddEffectData(4, FUNCTION_SET_SATURATION_MASK,
                                  new KEL::MaskEffectMap<KEL::MaskSaturationEffect>{{8, entry}}),
            S_OK);
  ASSERT_EQ(Host()->AddEffectData(4, FUNCTION_SET_SHOW_MASK, new KEL::ShowMaskColor{0, 1, 8, {0, 255, 0}, 0, 0}), S_OK);
  auto* gradient = new KEL::RgnGradientMask;
  gradient->nMaskId = 8;
  gradient->nFuncId = FUNCTION_EFFECTINFO_GMASK;
  gradient->vGMPoints = {new KEL::GMPoint{0, 0, 0.5f, 0.5f, 0.25f, 90.0f}};
  // The static_cast must come first: it moves the pointer to the RgnMaskHead base, while
  // reinterpret_cast adjusts nothing and would be wrong if that base were not at offset 0.
  HostMask* host = reinterpret_cast<HostMask*>(static_cast<KEL::RgnMaskHead*>(gradient));
  ASSERT_EQ(Host()->AddMaskInfo(4, KEL::kMaskKindGradient, 8, &host), S_OK);
  // Drops whatever the Add calls logged, so that the sections below hold only dump output.
  ClearLog();

  Host()->Dump();
  std::vector<std::string> lines;
  for (const std::string& l : LogLinesWith("")) lines.push_back(l.substr(0, l.find('\n')));
  // The lines from a heading to the next line of the clip's own dump.
  auto after = [&lines](const std::string& heading) {
    // Collects the lines after a heading up to the next one with the clip's own prefix. A missing
    // heading gives a marker line instead of an empty list; otherwise the empty() check for the
    // tone mask would also pass when its heading was never printed.
    std::vector<std::string> out;
    auto it = std::find(lines.begin(), lines.end(), "KEL::VideoInfo::DumpVideoInfoData " + heading);
    if (it == lines.end()) return std::vector<std::string>{"(no heading)"};
    // rfind with position 0 tests for a prefix only, so the same text further inside a line
    // doesn't end the section.
    for (++it; it != lines.end() && it->rfind("KEL::VideoInfo::DumpVideoInfoData ", 0) != 0; ++it) out.push_back(*it);
    return out;
  };
  EXPECT_EQ(after("### func_id=FUNCTION_SET_SATURATION_MASK(273) ###"),
            (std::vector<std::string>{"###m_meffect###", "###nMaskId###", "nMaskId=8", "###nMaskType###",
                                      "nMaskType=1", "###vSaturation###", "key=333667, value=-40, lineStyle=2"}));
  EXPECT_EQ(after("### func_id=FUNCTION_SET_SHOW_MASK(305) ###"),
            (std::vector<std::string>{"###ShowMaskColor###", "###nMaskType###", "nMaskType=1", "###nMaskID###",
                                      "nMaskId=8", "###cMaskColor###",
                                      "cMaskColor.nR=0, cMaskColor.nG=255, cMaskColor.nB=0,"}));
  EXPECT_TRUE(after("### func_id=FUNCTION_SET_TONE_MASK(81) ###").empty());  // no data: the heading alone
  // The floats print with six decimals, so 0.25f becomes 0.250000. The misspelt GMPont is part of
  // the expected text and must match the logged line exactly.
  EXPECT_EQ(after("### mask_id=8 ###"),
            (std::vector<std::string>{"###nMaskId###", "nMaskId=8", "###nFuncId###", "nFuncId=38", "###vGMPoints###",
                                      "## key(Pos)=0 ##", "GMPoint.llPos = 0", "GMPoint.fX = 0.500000",
                                      "GMPoint.fY = 0.500000", "GMPont.fDistance = 0.250000",
                                      "GMPoint.fAngle=90.000000"}));
}

// Slots 114-119: each accessor but 118 logs the pointer it returns, under its
// own text; light mode leaves four of the managers out.
TEST_F(QuerySlots, EngineAccessorsLogWhatTheyReturn) {
  KEL::IQoKelDspAgent* h = Host();
  struct Case {
    const char* text;
    const void* returned;
  };
  // The accessors run while this array is initialised, once each. Another call to one of them in
  // this test would add a log line and break the counts of 1.
  const Case cases[] = {
      {"KEL::QoKelDspAgentImpl::GetColorMatchInst [Kestrane] return Pointer = ", h->GetColorMatchInst()},
      {"KEL::QoKelDspAgentImpl::GetKestraneMgrInst [Kestrane] return Pointer = ", h->GetKestraneMgrInst()},
      {"KEL::QoKelDspAgentImpl::GetLensFlareInst [Lens Flare] return Pointer = ", h->GetLensFlareInst()},
      {"KEL::QoKelDspAgentImpl::GetLightHitInst [Light Hit] return Pointer = ", h->GetLightHitInst()},
      {"KEL::QoKelDspAgentImpl::GetMirraneMgrInst [Mirrane] return Pointer = ", h->GetMirraneMgrInst()},
  };
  EXPECT_NE(cases[0].returned, nullptr);
  // Only the first entry has an instance in light mode; the other four return null and must still
  // log it.
  for (size_t i = 1; i < std::size(cases); ++i) EXPECT_EQ(cases[i].returned, nullptr) << cases[i].text;
  for (const Case& c : cases) {
    char pointer[32];
    // The log shows pointers as 16 upper-case hex digits, so null appears as sixteen zeros.
    std::snprintf(pointer, sizeof pointer, "%016llX",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(c.returned)));
    EXPECT_EQ(LogLinesWith(std::string(c.text) + pointer).size(), 1u) << c.text;
  }
  // The total rules out additional pointer lines that the searches by exact text would miss.
  EXPECT_EQ(LogLinesWith("return Pointer").size(), std::size(cases));
  ASSERT_NE(h->GetOrvelMgrInst(), nullptr);
  EXPECT_EQ(LogLinesWith("return Pointer").size(), std::size(cases));  // slot 118 logs nothing
}

}  // namespace
