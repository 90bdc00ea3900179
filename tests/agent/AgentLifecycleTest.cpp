// Creation, the engine-manager accessors, reference counting and teardown of
// the agent, observed through its members, its log and the test engine
// modules' trace.
#include <gtest/gtest.h>

#include <cstring>
#include <latch>
#include <thread>

#include "AgentTestSupport.h"
#include "engines/ColorMatcEffect.h"
#include "engines/KestraneMgr.h"
#include "engines/OrvelMgr.h"
#include "kel/KelEffectData.h"
#include "regional/RegionalMaskHandler.h"
#include "runtime/IppBinding.h"
#include "testhost/modules/common/ModuleTrace.h"

using AgentTest::Lines;
using AgentTest::Loads;
using AgentTest::RegKey;
using AgentTest::Unloads;
using KEL::QoKelDspAgentImpl;

namespace {

// The load events of a full agent's construction, in the documented manager
// order (colour match, Kestrane, lens flare, light hit, Mirrane).
const Lines kFullLoads = {
    "QUV_ColorMatch load", "ImageUtility load", "Kestrane load", "QUV_PlugInHost load",
    "Optrel load",         "QUV_Picture load",  "Mirrane load",
};

// Adds nothing to the shared fixture; the tests below lean on its helpers, where TakeTrace returns
// the module events since its last call, so each call marks off one phase of a test.
class AgentLifecycle : public AgentTest::AgentFixture {};

TEST_F(AgentLifecycle, NullArgumentsGiveAnEmptyNameTheDefaultKeyIppAndAllManagers) {
  // The key has to exist before NewAgent, because the switch is read while the agent is created.
  Seed(RegKey(AgentTest::kDefaultLogKey, {"\"DumpDspMsg\"=dword:00000001"}));
  // Cleared first, so that finding it true after creation proves the registry value was read.
  g_bDumpMsg = false;
  KEL::IQoKelDspAgent* agent = NewAgent();
  ASSERT_NE(agent, nullptr);
  auto* impl = static_cast<QoKelDspAgentImpl*>(agent);
  EXPECT_TRUE(g_bDumpMsg);  // switched on from the default key's "DumpDspMsg"
  EXPECT_EQ(impl->m_agentName, "");
  EXPECT_EQ(impl->m_agentNameW, u"");
  EXPECT_TRUE(impl->m_bIppBound);
  EXPECT_TRUE(g_IppFunctionTable.IsLoaded());  // the default module beside the executable
  // Creation hands its caller one reference. The AddRef and two Releases further down take the
  // count 1, 2, 1, 0, and teardown belongs to the last step.
  EXPECT_EQ(impl->m_refCount.load(), 1);

  EXPECT_NE(agent->GetColorMatchInst(), nullptr);
  EXPECT_NE(agent->GetKestraneMgrInst(), nullptr);
  EXPECT_NE(agent->GetLensFlareInst(), nullptr);
  EXPECT_NE(agent->GetLightHitInst(), nullptr);
  EXPECT_NE(agent->GetOrvelMgrInst(), nullptr);
  EXPECT_NE(agent->GetMirraneMgrInst(), nullptr);
  // Compares order as well as content. GetOrvelMgrInst has already been called, yet no "Orvel
  // load" is expected: this test never calls SeedOrvelFolder, so that manager exists without its
  // module.
  EXPECT_EQ(Loads(TakeTrace()), kFullLoads);
  EXPECT_EQ(LogLinesWith("[KelDspAgent] KEL::QoKelDspAgentImpl::GetKestraneMgrInst [Kestrane] return Pointer = ").size(),
            1u);

  agent->AddRef();
  EXPECT_EQ(LogLinesWith("KEL::QoKelDspAgentImpl::AddRef Addr=0x").size(), 1u);
  // The log is not cleared between these checks, so each count covers the whole test. Exactly one
  // line per value means that no other step logged that count.
  EXPECT_EQ(LogLinesWith(" RefCount=2").size(), 1u);
  agent->Release();
  EXPECT_EQ(LogLinesWith("KEL::QoKelDspAgentImpl::Release Addr=0x").size(), 1u);
  EXPECT_EQ(LogLinesWith(" RefCount=1").size(), 1u);
  // One reference is left, so no module may have been unloaded yet.
  EXPECT_TRUE(Unloads(TakeTrace()).empty());
  agent->Release();
  EXPECT_EQ(LogLinesWith(" RefCount=0").size(), 1u);
  EXPECT_FALSE(g_IppFunctionTable.IsLoaded());
  // Compares just the number of unloads, seven; their order is checked by the teardown test.
  EXPECT_EQ(Unloads(TakeTrace()).size(), kFullLoads.size());
}

// Runs creation with a named key against different registry contents and switch states, to show
// which key and value decide the switch.
TEST_F(AgentLifecycle, LogRegistryKeyNamesWhereTheSwitchIsRead) {
  struct Case {
    const char* regKey;
    const char* value;
    bool before;  // the switch before creation
    bool after;
  };
  // In the first three rows the switch starts opposite to the expected result, so creation must
  // write it; the third shows that a key that opens but lacks the value turns it off. In the last
  // two rows the default key holds the opposite of the starting state, so reading it by mistake
  // would flip the switch and fail the row.
  const Case cases[] = {
      {"HKEY_LOCAL_MACHINE\\SoftWare\\KelTest\\Logs", "\"DumpDspMsg\"=dword:00000001", false, true},
      {"HKEY_LOCAL_MACHINE\\SoftWare\\KelTest\\Logs", "\"DumpDspMsg\"=dword:00000000", true, false},
      // The switch value is "DumpDspMsg", not the default name.
      {"HKEY_LOCAL_MACHINE\\SoftWare\\KelTest\\Logs", "\"DumpMsg\"=dword:00000001", true, false},
      // The default key is not read when another is named; a key that does not
      // open leaves the switch as it was.
      {AgentTest::kDefaultLogKey, "\"DumpDspMsg\"=dword:00000001", false, false},
      {AgentTest::kDefaultLogKey, "\"DumpDspMsg\"=dword:00000000", true, true},
  };
  for (const Case& c : cases) {
    // Rows must not see each other's keys: without this, the key seeded by the third row would
    // still open in the fourth, which needs it absent.
    KelPlatform::RegistryClear();
    Seed(RegKey(c.regKey, {c.value}));
    g_bDumpMsg = c.before;
    // The key is passed without its root, while the seeded keys spell out HKEY_LOCAL_MACHINE.
    QoKelDspAgentImpl* agent = QoKelDspAgentImpl::Create("log", u"SoftWare\\KelTest\\Logs", nullptr, true);
    ASSERT_NE(agent, nullptr);
    EXPECT_EQ(g_bDumpMsg.load(), c.after) << c.regKey << " " << c.value;
    agent->Release();
  }
}

TEST_F(AgentLifecycle, LightModeLeavesOutFourManagers) {
  // Makes the Orvel module available from the start, so its absence from the construction trace
  // below shows that loading is deferred, not that the module could not be found.
  SeedOrvelFolder();
  KEL::IQoKelDspAgent* agent = NewAgent("light", true);
  ASSERT_NE(agent, nullptr);
  EXPECT_NE(agent->GetColorMatchInst(), nullptr);
  EXPECT_EQ(agent->GetKestraneMgrInst(), nullptr);
  EXPECT_EQ(agent->GetLensFlareInst(), nullptr);
  EXPECT_EQ(agent->GetLightHitInst(), nullptr);
  EXPECT_EQ(agent->GetMirraneMgrInst(), nullptr);
  EXPECT_EQ(Loads(TakeTrace()), (Lines{"QUV_ColorMatch load", "ImageUtility load"}));

  // Slot 118 completes the AI-enhancement manager on first use, then finds it complete.
  ParamMgr::OrvelMgr* orvel = agent->GetOrvelMgrInst();
  ASSERT_NE(orvel, nullptr);
  EXPECT_NE(orvel->m_hOrvelModule, nullptr);
  EXPECT_EQ(Loads(TakeTrace()), (Lines{"Orvel load"}));
  // The same pointer and, below, an empty trace show that the second call neither rebuilds the
  // manager nor loads the module again.
  EXPECT_EQ(agent->GetOrvelMgrInst(), orvel);
  EXPECT_TRUE(TakeTrace().empty());
  agent->Release();
  // The module loaded last goes first here: the AI manager is torn down before colour match, whose
  // two modules unload in the order they were loaded.
  EXPECT_EQ(Unloads(TakeTrace()),
            (Lines{"Orvel unload live=0", "QUV_ColorMatch unload live=0", "ImageUtility unload live=0"}));
}

TEST_F(AgentLifecycle, NameIsKeptNarrowAndWide) {
  // Longer than the 260-character wide buffer, so that the cut is exercised.
  const std::string longName(300, 'n');
  struct Case {
    std::string name;
    std::u16string wide;
  };
  // The narrow name is kept whole, even at 300 characters, while the wide one holds at most 259
  // units plus the terminator. The second name is 7 bytes in UTF-8 and 5 units in UTF-16. Its
  // literal is split before the last letter because "e" is a hexadecimal digit and would otherwise
  // be read as part of the \x9F escape.
  const Case cases[] = {
      {"Agent", u"Agent"},
      {"Gr\xC3\xBC\xC3\x9F" "e", u"Gr\u00FC\u00DFe"},  // UTF-8 is the ANSI code page here
      {longName, std::u16string(259, u'n')},         // cut to the 260-character buffer
  };
  for (const Case& c : cases) {
    QoKelDspAgentImpl* agent = QoKelDspAgentImpl::Create(c.name.c_str(), nullptr, nullptr, true);
    ASSERT_NE(agent, nullptr);
    EXPECT_EQ(agent->m_agentName, c.name);
    EXPECT_EQ(agent->m_agentNameW, c.wide);
    agent->Release();
  }
}

// Pins the state that operations find on a fresh agent. The starting values that are not zero need
// the most care, such as -1 in the position and time fields, the flags that start at 1 and the
// dehaze option 4.
TEST_F(AgentLifecycle, MembersStartWithTheirDocumentedValues) {
  QoKelDspAgentImpl* a = NewAgent("init", true);
  ASSERT_NE(a, nullptr);
  EXPECT_TRUE(a->m_videos.empty());
  EXPECT_EQ(a->m_hObjectTrackModule, nullptr);
  EXPECT_EQ(a->m_pObjectTrack, nullptr);
  // The lowest 32-bit value held in a 64-bit comparison, unlike m_trackingValue5 below, which
  // starts at the highest 64-bit value.
  EXPECT_EQ(a->m_trackingValue1, -2147483648LL);
  EXPECT_EQ(a->m_pFrameQueue, nullptr);
  // An exact comparison: the member must hold the double nearest 29.97, and 30000/1001
  // (29.97002997...) would fail.
  EXPECT_EQ(a->m_frameRate, 29.97);
  EXPECT_EQ(a->m_newSegmentPos, -1);
  EXPECT_EQ(a->m_seqNumber, 0u);
  EXPECT_EQ(a->m_trackingValue2, 0u);
  EXPECT_EQ(a->m_trackResults.QueueSize(), 0u);
  EXPECT_EQ(a->m_trackResults.m_pIQoTinyDB, nullptr);
  EXPECT_EQ(a->m_trackingValue3, -1);
  EXPECT_EQ(a->m_pMaskRecord1, nullptr);
  EXPECT_EQ(a->m_pMaskRecord2, nullptr);
  EXPECT_EQ(a->m_maskRecordSize[0], 0u);
  EXPECT_EQ(a->m_maskRecordSize[1], 0u);
  EXPECT_EQ(a->m_mt_init_stream, nullptr);
  EXPECT_EQ(a->m_mt_init_stream_size, 0);
  EXPECT_EQ(a->m_userFlag2, 0);
  EXPECT_EQ(a->m_bLutMultiThread, 1);
  EXPECT_EQ(a->m_trackingFlag1, 1);
  EXPECT_EQ(a->m_trackingFlag2, 0);
  EXPECT_EQ(a->m_trackingValue4, 0u);
  EXPECT_EQ(a->m_trackingValue5, 0x7FFFFFFFFFFFFFFFLL);
  EXPECT_EQ(a->m_bApplyEffectTracking, 0);
  EXPECT_EQ(a->m_pDumpImagePath, nullptr);
  EXPECT_EQ(a->m_captureTime, -1);
  EXPECT_EQ(a->m_captureVideoId, 0u);
  EXPECT_EQ(a->m_captureMode, 0u);
  EXPECT_EQ(a->m_cacheEnable, 0u);
  EXPECT_EQ(a->m_cacheInterval, -1);
  EXPECT_EQ(a->m_bMaskOverlay, 0);
  EXPECT_EQ(a->m_userFlag, 0);
  EXPECT_EQ(a->m_pCurHistogram, nullptr);
  EXPECT_TRUE(a->m_histogramQueue.empty());
  // Checks the three records byte by byte, padding included, so they must be zero-filled as a
  // whole and not just member by member. The single exception is the byte at offset 4132, which is
  // 1. The assertion stops at the first wrong byte and prints its offset.
  for (const HistogramRecord* r : {&a->m_histogram, &a->m_levelHistogram, &a->m_levelRGBHistogram}) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(r);
    for (size_t i = 0; i < sizeof(HistogramRecord); ++i) ASSERT_EQ(bytes[i], i == 4132 ? 1 : 0) << i;
  }
  EXPECT_EQ(a->m_pImageRetouchMgr, nullptr);
  EXPECT_EQ(a->m_defaultVideoId, 0u);
  EXPECT_TRUE(a->m_segments.empty());
  EXPECT_EQ(a->m_pInstanceMgr, nullptr);
  EXPECT_EQ(a->m_dehazeOption, 4u);
  a->Release();
}

// A tracker that records its release in the module trace.
struct TraceTracker final : IObjectTrack {
  HRESULT DeleteKeyFrame(const int64_t*) override { return S_OK; }
  HRESULT GetHistoryStream(void*, void*) override { return S_OK; }
  HRESULT ClearHistoryStream(void*, void*) override { return S_OK; }
  HRESULT SetHistoryStream(void*) override { return S_OK; }
  // Deletes itself, so the object must come from new, and its owner must call this once and not
  // touch the pointer afterwards.
  ULONG Release() override {
    // Appended to the same log file the modules write to, which lets the teardown test place this
    // event among their unload lines.
    KelTestModule::Trace("Tracker Release");
    delete this;
    return 0;
  }
};

// Builds a heap mask with three zeroed floats per run, so 4 runs give 12 floats. The caller, or
// whatever owner it is handed to, has to free it.
SimpleCompressMask* NewRunMask(uint32_t runs) {
  auto* m = new SimpleCompressMask;
  m->nCount = runs;
  m->pRuns = new float[runs * 3]();
  return m;
}

// Fills the agent's owned members by hand, drops its one reference and compares the order of the
// resulting trace events with a fixed list.
TEST_F(AgentLifecycle, TeardownFreesEverythingInTheDocumentedOrder) {
  SeedOrvelFolder();
  QoKelDspAgentImpl* agent = NewAgent("teardown");
  ASSERT_NE(agent, nullptr);
  ASSERT_NE(agent->GetOrvelMgrInst(), nullptr);  // loads the AI module
  // Drops the events of creation, so that the lines collected after Release belong to teardown
  // alone.
  TakeTrace();

  // Everything the agent owns, filled the way the operations fill it.
  for (uint32_t vid : {3u, 1u, 2u}) {
    auto clip = std::make_unique<KEL::VideoInfo>(&vid, 0, 1000, 16.0 / 9.0);
    // The effect data and its key are raw allocations that the test does not delete after handing
    // them to the clip.
    auto* wb = new WBEffectData{};
    wb->vTemperature.push_back(new KeyValueI32{0, 4000, 2});
    EXPECT_EQ(clip->AddEffectData(FUNCTION_SET_WB, wb), S_OK);
    // Two table points of three channels make the six floats: (0, 0, 0) and then (1, 1, 1), a
    // straight ramp over the range 0 to 1.
    const float values[6] = {0, 0, 0, 1, 1, 1};
    LutDesc desc{nullptr, LUT_KIND_1D, 2, 6, {0, 0, 0}, {1, 1, 1}, 0, values};
    EXPECT_EQ(clip->SetLut(&desc), S_OK);
    auto* gradient = new KEL::RgnGradientMask;
    gradient->vGMPoints.push_back(new KEL::GMPoint{0, 0, 0.5f, 0.5f, 0.1f, 0.0f});
    // The static_cast comes first because it adjusts the pointer if the head is not at the start
    // of the gradient mask; a direct reinterpret_cast would skip that adjustment.
    HostMask* host = reinterpret_cast<HostMask*>(static_cast<KEL::RgnMaskHead*>(gradient));
    EXPECT_EQ(clip->AddMaskInfo(16, 1, &host, &agent->m_trackResults), S_OK);
    // Must stay the last use of the clip in the loop, as the move leaves the local pointer null.
    agent->m_videos.emplace(vid, std::move(clip));
  }
  agent->m_pMaskRecord1 = NewRunMask(4);
  agent->m_pMaskRecord2 = NewRunMask(1);
  agent->m_mt_init_stream = std::make_unique<uint8_t[]>(64);
  agent->m_mt_init_stream_size = 64;
  agent->m_pDumpImagePath = std::make_unique<WCHAR[]>(KEL::kAgentPathChars);
  agent->m_pCurHistogram = std::make_unique<HistogramRecord>();
  agent->m_histogramQueue.push_back(std::make_unique<HistogramRecord>());
  agent->m_histogramQueue.push_back(std::make_unique<HistogramRecord>());
  agent->m_pObjectTrack = new TraceTracker;
  // A second handle on the AI module stands in for the tracker module: the
  // module goes when the later of the two handles is freed.
  agent->m_hObjectTrackModule = LoadLibraryW(EngineTest::Wide(EngineTest::ExeFolder().string() + "/OrvelModel/Orvel.dll").c_str());
  // Stops here if the second handle is missing, since the expected order depends on two handles to
  // Orvel being open.
  ASSERT_NE(agent->m_hObjectTrackModule, nullptr);
  auto* tracks = new TrackResultInfo;
  tracks->scm = NewRunMask(2);
  ASSERT_EQ(agent->m_trackResults.Add2Queue(1, &tracks), S_OK);

  agent->Release();
  Lines observed;
  // Keeps the tracker's line, the lines of the Orvel objects and the module unloads; rfind with
  // position 0 is a prefix test. Other module events are ignored, so they can change without
  // touching this test.
  for (const std::string& line : TakeTrace())
    if (line.rfind("Tracker", 0) == 0 || line.rfind("Orvel I", 0) == 0 || line.find(" unload ") != std::string::npos)
      observed.push_back(line);
  // live=0 means that the objects a module counts were deleted before it unloaded; a forgotten
  // picture host would show as live=1. QUV_PlugInHost counts its DSPs but not its host, which
  // stays until unload. From colour match on, the modules go in the order they were loaded.
  EXPECT_EQ(observed, (Lines{
                          "Tracker Release",            // the object tracker
                          "Orvel I1 Release",           // the AI-enhancement manager
                          "Orvel I2 Release",           //
                          "Orvel unload live=0",        // the tracker module (the later handle)
                          "QUV_ColorMatch unload live=0",  // colour match
                          "ImageUtility unload live=0",    //
                          "Kestrane unload live=0",        // Kestrane
                          "QUV_PlugInHost unload live=0",  // lens flare
                          "Optrel unload live=0",          // light hit
                          "QUV_Picture unload live=0",     //
                          "Mirrane unload live=0",         // Mirrane
                      }));
  EXPECT_FALSE(g_IppFunctionTable.IsLoaded());
}

TEST_F(AgentLifecycle, TwoAgentsKeepTheirOwnIppBindingAndManagers) {
  QoKelDspAgentImpl* first = NewAgent("first");
  QoKelDspAgentImpl* second = NewAgent("second");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first->GetKestraneMgrInst(), second->GetKestraneMgrInst());
  // Each agent adds its own binding to the shared table, which is why the first Release below must
  // not unbind it.
  EXPECT_EQ(g_IppFunctionTable.m_nBindCount, 2);
  TakeTrace();

  first->Release();
  EXPECT_TRUE(Unloads(TakeTrace()).empty());  // the second agent still holds every module
  ASSERT_TRUE(g_IppFunctionTable.IsLoaded());
  // The second agent's resizes still work.
  uint8_t src[4 * 4 * 4] = {};
  uint8_t dst[2 * 2 * 4] = {};
  // Scales 4 x 4 pixels to 2 x 2 with four bytes each, hence strides of 16 and 8. A result of 0
  // shows that the table still works after the first agent has gone.
  EXPECT_EQ(ResizeBuffer_8u(1, 4, src, IppiSize{4, 4}, 16, dst, IppiSize{2, 2}, IppiPoint{0, 0}, 8), 0);

  second->Release();
  // Seven again, not fourteen: the agents shared one loaded copy of each module, which unloads
  // when its last handle is freed.
  EXPECT_EQ(Unloads(TakeTrace()).size(), kFullLoads.size());
  EXPECT_FALSE(g_IppFunctionTable.IsLoaded());
}

TEST_F(AgentLifecycle, LutExportWithoutAFrameIsRefusedWithALogLine) {
  KEL::IQoKelDspAgent* agent = NewAgent("stub", true);
  ASSERT_NE(agent, nullptr);
  // Leaves out the lines written during creation, so the count below belongs to the refused call.
  ClearLog();
  EXPECT_EQ(agent->OutputLutByLutImage(nullptr, nullptr, nullptr, 0, 0, 2, u"lut", u"/tmp", u"", u""),
            E_INVALIDARG);
  EXPECT_EQ(LogLinesWith("KEL::QoKelDspAgentImpl::OutputLutByLutImage, Null Pointer : task").size(), 1u);
  agent->Release();
}

// ---- reference counting from many threads ---------------------------------------------

class AgentRefCountMT : public AgentTest::AgentFixture {};

// Nine holders, the eight threads and the creator, let go at about the same time; whichever comes
// last must destroy the agent, exactly once.
TEST_F(AgentRefCountMT, OnlyTheLastReleaseDestroys) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 200;
  QoKelDspAgentImpl* agent = NewAgent("mt", true);
  ASSERT_NE(agent, nullptr);
  // Taken before any thread starts. If the threads took their own, the main thread's Release could
  // destroy the agent before a late thread reached AddRef.
  for (int i = 0; i < kThreads; ++i) agent->AddRef();  // one reference per thread
  TakeTrace();
  // Removes the eight AddRef lines just logged, which the totals below do not include.
  ClearLog();
  // Counts the main thread too, so all nine start together and the releases overlap as much as
  // possible.
  std::latch start(kThreads + 1);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&] {
      start.arrive_and_wait();
      for (int r = 0; r < kRounds; ++r) {
        // The thread's own reference keeps the count above zero throughout these pairs, so none of
        // them can trigger destruction.
        agent->AddRef();
        agent->Release();
      }
      agent->Release();  // the thread's own reference
    });
  }
  start.arrive_and_wait();
  agent->Release();  // the creation reference
  // The last release may happen on any thread, so the log and trace are complete only after every
  // join.
  for (std::thread& t : threads) t.join();

  EXPECT_EQ(LogLinesWith(" RefCount=0").size(), 1u);
  EXPECT_EQ(LogLinesWith(" RefCount=-").size(), 0u);
  // 8 threads x 200 rounds = 1600 AddRef lines; the releases below come to 1600 + 8 + 1 = 1609. A
  // lost or doubled log line would change these totals.
  EXPECT_EQ(LogLinesWith("KEL::QoKelDspAgentImpl::AddRef Addr=0x").size(), static_cast<size_t>(kThreads * kRounds));
  EXPECT_EQ(LogLinesWith("KEL::QoKelDspAgentImpl::Release Addr=0x").size(),
            static_cast<size_t>(kThreads * kRounds + kThreads + 1));
  EXPECT_EQ(Unloads(TakeTrace()), (Lines{"QUV_ColorMatch unload live=0", "ImageUtility unload live=0"}));
}

// ---- the external lock (slots 2-5) -------------------------------------------------------

class AgentExternalLockMT : public AgentTest::AgentFixture {};

TEST_F(AgentExternalLockMT, ReadersShareAndAWriterExcludesThem) {
  KEL::IQoKelDspAgent* agent = NewAgent("lock", true);
  ASSERT_NE(agent, nullptr);
  {
    // Two readers hold the lock at once.
    std::latch bothIn(2);
    auto reader = [&] {
      agent->ReadLock();
      // Each reader waits here while holding the lock. If readers excluded each other, the second
      // would never arrive and the test would hang instead of reporting a failure.
      bothIn.arrive_and_wait();
      agent->ReadUnlock();
    };
    std::thread a(reader), b(reader);
    a.join();
    b.join();
  }
  {
    // A reader that arrives while the host writes gets in only after WriteUnlock.
    std::atomic<bool> readerIn{false};
    // Taken before the thread is created, so the reader cannot get in first.
    agent->WriteLock();
    std::latch started(1);
    std::thread r([&] {
      // Signalled before ReadLock on purpose: the main thread waits for this signal while holding
      // the write lock, so signalling afterwards would deadlock.
      started.count_down();
      agent->ReadLock();
      readerIn = true;
      agent->ReadUnlock();
    });
    started.wait();
    EXPECT_FALSE(readerIn.load());
    // Has to come before the join, because the reader cannot finish while the write lock is held.
    agent->WriteUnlock();
    r.join();
    EXPECT_TRUE(readerIn.load());
  }
  agent->Release();
}

}  // namespace
