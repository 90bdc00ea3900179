// The object tracker: loading the Damsk module beside the executable once,
// creating the tracker with the configured class id, the agent slots that
// pass requests to it (observed through the test module's trace), the
// initial history stream copy, and the module missing or without its entry
// (those two run from folders of their own, see queries.cmake).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "QueryTestSupport.h"

using AgentTest::Lines;

namespace {

// The class id each CreateDamskObject trace line must carry. Whole lines are compared, so it has
// to match what the agent passes character for character, dashes and case included.
const char* const kClassId = "4B454C44-414D-534B-8A310C4F626A5472";

// Uses %p because the expected trace lines are compared as text. How %p writes a null pointer
// depends on the C runtime, so expectations call PointerText(nullptr) instead of spelling it out.
std::string PointerText(const void* p) {
  char text[32];
  std::snprintf(text, sizeof text, "%p", p);
  return text;
}

// A pointer as the log writes it (the Windows form: 16 upper-case hex digits).
std::string LogPointerText(const void* p) {
  char text[32];
  // The cast matches %llX whatever the width of uintptr_t, and the zero padding keeps the length
  // fixed: 0x7F12 becomes 0000000000007F12. With the terminator that takes 17 of the 32 bytes.
  std::snprintf(text, sizeof text, "%016llX", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(p)));
  return text;
}

class ObjectTracker : public QueryTest::AgentQueryFixture {
 protected:
  static bool ModulePresent() {
    return std::filesystem::exists(EngineTest::ExeFolder() / "QUVdlls" / "Damsk.dll");
  }
  void SetUp() override {
    // Both conditions are needed: the variable marks a run whose module is present but lacks
    // CreateDamskObject, where these expectations cannot hold. GTEST_SKIP returns from SetUp, so
    // neither the base set-up nor the test body runs.
    if (!ModulePresent() || std::getenv("KEL_TEST_DAMSK_NOENTRY") != nullptr)
      GTEST_SKIP() << "runs beside the Damsk test module";
    QueryTest::AgentQueryFixture::SetUp();
  }
  // The tracker module's events since the last call.
  Lines DamskTrace() {
    Lines out;
    // TakeTrace empties the whole trace, so lines without the prefix are dropped here and cannot
    // be read afterwards. rfind with position 0 matches at the start of the line only.
    for (const std::string& line : TakeTrace())
      if (line.rfind("Damsk ", 0) == 0) out.push_back(line);
    return out;
  }
};

TEST_F(ObjectTracker, SlotsWithoutATrackerAnswerAsDocumentedAndLoadNothing) {
  KEL::IQoKelDspAgent* h = Host();
  // Only the address matters. Passing non-null arguments means E_POINTER below can come only from
  // the absent tracker.
  int token = 0;
  EXPECT_EQ(h->GetTrackHistoryStream(&token, &token), E_POINTER);
  h->SetTrackHistoryStream(&token);
  // Unlike its neighbours, clearing without a tracker counts as success, and the log is searched
  // only for its entry line.
  EXPECT_EQ(h->ClearCurTrackHistoryStream(), S_OK);
  EXPECT_EQ(h->DeleteTrackingKeyFrame(5), E_POINTER);
  EXPECT_TRUE(!LogLinesWith("KEL::QoKelDspAgentImpl::GetTrackHistoryStream Null Pointer : m_pObjectTrack").empty());
  EXPECT_TRUE(!LogLinesWith("KEL::QoKelDspAgentImpl::ClearCurTrackHistoryStream() enter").empty());
  EXPECT_TRUE(!LogLinesWith("KEL::QoKelDspAgentImpl::DeleteTrackingKeyFrame Null Pointer : m_pObjectTrack").empty());
  EXPECT_TRUE(DamskTrace().empty());  // only slot 61 loads the tracker
  EXPECT_EQ(m_agent->m_hObjectTrackModule, nullptr);
}

TEST_F(ObjectTracker, FirstUseLoadsTheModuleAndCreatesOneTracker) {
  IObjectTrack* tracker = Host()->GetObjectTrack();
  ASSERT_NE(tracker, nullptr);
  // Comparing the full list fixes the order, load before creation, and would also show a second
  // load or a second tracker. T1 is the module's number for the tracker.
  EXPECT_EQ(DamskTrace(), (Lines{"Damsk load", std::string("Damsk CreateDamskObject ") + kClassId + " T1"}));
  EXPECT_EQ(Host()->GetObjectTrack(), tracker);
  EXPECT_EQ(Host()->GetObjectTrack(), tracker);
  EXPECT_TRUE(DamskTrace().empty());
  EXPECT_TRUE(LogLinesWith("does not exist").empty());

  // Released inside the test so that the shutdown events can still be read from the trace.
  // Clearing m_agent keeps the fixture from using the released pointer.
  m_agent->Release();
  m_agent = nullptr;
  // The tracker is released through its own slot, then the module is freed.
  EXPECT_EQ(DamskTrace(), (Lines{"Damsk T1 Release", "Damsk unload live=0"}));
}

TEST_F(ObjectTracker, RequestsReachTheTrackerSlotsWithTheirArguments) {
  KEL::IQoKelDspAgent* h = Host();
  // The tracker is made up front and its load and creation lines are discarded, so the list
  // compared below starts at the first request.
  ASSERT_NE(h->GetObjectTrack(), nullptr);
  (void)DamskTrace();
  char a[4], b[4], stream[4];
  // The module answers with the low 16 bits of the first argument plus a base.
  const auto echo = [](const void* p, uint32_t base) {
    // A pointer ending in 0x1234 with base 0x100 gives 0x1334. Such a value is neither S_OK nor a
    // usual error code, so it shows that the agent passes the tracker's result through and keeps
    // the argument order.
    return static_cast<HRESULT>(base + (reinterpret_cast<uintptr_t>(p) & 0xFFFFu));
  };
  EXPECT_EQ(h->GetTrackHistoryStream(a, b), echo(a, 0x100));
  h->SetTrackHistoryStream(stream);
  // The agent passes null for both arguments, so the echo adds nothing to the base 0x200.
  EXPECT_EQ(h->ClearCurTrackHistoryStream(), 0x200);
  EXPECT_EQ(h->DeleteTrackingKeyFrame(1234567), S_OK);
  EXPECT_EQ(h->DeleteTrackingKeyFrame(-3), E_INVALIDARG);  // the tracker's result, unchanged
  // SetTrackHistoryStream returns nothing, so this trace is the only evidence that its pointer
  // arrived.
  EXPECT_EQ(DamskTrace(), (Lines{
                              "Damsk T1 GetHistoryStream " + PointerText(a) + " " + PointerText(b),
                              "Damsk T1 SetHistoryStream " + PointerText(stream),
                              "Damsk T1 ClearHistoryStream " + PointerText(nullptr) + " " + PointerText(nullptr),
                              "Damsk T1 DeleteKeyFrame 1234567",
                              "Damsk T1 DeleteKeyFrame -3",
                          }));
}

// Covers a failure without an object, a failure with one, and success with a null object. Each
// case expects a fresh load and numbering from T1, so the module must be fully unloaded between
// cases; for that reason the fixture's own agent never asks for a tracker here.
TEST_F(ObjectTracker, CreationResultIsTested) {
  struct Case {
    const char* flags;
    Lines createTrace;  // of each attempt
  };
  const Case cases[] = {
      {"Damsk.CreateFails", {std::string("Damsk CreateDamskObject ") + kClassId + " fails"}},
      // A tracker handed out with a failure is released, not kept.
      {"Damsk.CreateFailsWith", {std::string("Damsk CreateDamskObject ") + kClassId + " T1", "Damsk T1 Release"}},
      {"Damsk.CreateNull", {std::string("Damsk CreateDamskObject ") + kClassId + " none"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    // Set before the agent's first tracker request, since the module acts on the flag during
    // creation.
    SetFlags(c.flags);
    KEL::QoKelDspAgentImpl* agent = NewAgent("tracker", true);
    ASSERT_NE(agent, nullptr);
    (void)DamskTrace();
    EXPECT_EQ(agent->GetObjectTrack(), nullptr);
    Lines first = c.createTrace;
    first.insert(first.begin(), "Damsk load");
    EXPECT_EQ(DamskTrace(), first);
    // Each later use tries the creation again; the module stays loaded.
    EXPECT_EQ(agent->GetObjectTrack(), nullptr);
    Lines again = c.createTrace;
    // Only the case that hands out an object has two lines. Its first ends in "T1"; cutting two
    // characters and adding "T2" gives the second attempt's line, as the module that stayed loaded
    // keeps counting. The one-line cases repeat unchanged.
    if (again.size() > 1) again = {again[0].substr(0, again[0].size() - 2) + "T2", "Damsk T2 Release"};
    EXPECT_EQ(DamskTrace(), again);
    // These slots do not retry the creation: a retry would leave CreateDamskObject lines ahead of
    // the unload checked after the release.
    EXPECT_EQ(agent->DeleteTrackingKeyFrame(1), E_POINTER);
    EXPECT_EQ(agent->GetTrackHistoryStream(nullptr, nullptr), E_POINTER);
    EXPECT_EQ(agent->ClearCurTrackHistoryStream(), S_OK);
    agent->Release();
    EXPECT_EQ(DamskTrace(), (Lines{"Damsk unload live=0"}));
  }
  // 0x80004005 is E_FAIL. The total is four, not six, because a creation that succeeds with a null
  // object does not log this line.
  EXPECT_EQ(LogLinesWith("KEL::QoKelDspAgentImpl::LoadObjectTrack, Error. CreateDamskObject failed hr=0x80004005").size(),
            4u);  // two attempts each of the two failing cases
}

class ObjectTrackerMT : public ObjectTracker {};

TEST_F(ObjectTrackerMT, TwoFirstUsesAtOnceLoadAndCreateOnce) {
  constexpr int kThreads = 4;
  // Holds every thread until all have arrived, so that the first uses overlap as closely as
  // possible.
  std::latch start(kThreads);
  // Sized before the threads start and written at one index per thread, so it needs no lock; it is
  // read only after the joins.
  std::vector<IObjectTrack*> seen(kThreads, nullptr);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      seen[i] = Host()->GetObjectTrack();
    });
  for (std::thread& t : threads) t.join();
  ASSERT_NE(seen[0], nullptr);
  for (IObjectTrack* t : seen) EXPECT_EQ(t, seen[0]);
  EXPECT_EQ(DamskTrace(), (Lines{"Damsk load", std::string("Damsk CreateDamskObject ") + kClassId + " T1"}));
}

TEST_F(ObjectTrackerMT, RequestsFromManyThreadsReachTheTrackerOneAtATime) {
  ASSERT_NE(Host()->GetObjectTrack(), nullptr);
  (void)DamskTrace();
  constexpr int kThreads = 4, kCalls = 25;
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      for (int n = 0; n < kCalls; ++n) {
        // The values run from 0 to 3024 without repeats. They must not be negative, since the test
        // module answers -3 with E_INVALIDARG.
        EXPECT_EQ(Host()->DeleteTrackingKeyFrame(i * 1000 + n), S_OK);
        Host()->SetTrackHistoryStream(nullptr);
      }
    });
  for (std::thread& t : threads) t.join();
  // 4 threads x 25 rounds x 2 requests make 200 lines. Only the total is checked, because the
  // order between threads is not fixed.
  EXPECT_EQ(DamskTrace().size(), static_cast<size_t>(kThreads * kCalls * 2));
}

// ---- the initial history stream -----------------------------------------------------------------

TEST_F(ObjectTracker, InitStreamIsCopiedAndHandedOutUntilReplaced) {
  KEL::IQoKelDspAgent* h = Host();
  void* stream = nullptr;
  uint32_t size = 0;
  // Both outputs are valid here, so the failure comes from no stream having been set yet.
  EXPECT_EQ(h->GetInitTrackHistoryStream(&stream, &size), E_POINTER);
  EXPECT_TRUE(!LogLinesWith("KEL::QoKelDspAgentImpl::GetInitTrackHistoryStream Null Pointer : m_mt_init_stream").empty());

  const uint8_t first[5] = {1, 2, 3, 4, 5};
  EXPECT_EQ(h->SetInitTrackHistoryStream(first, 5), S_OK);
  EXPECT_EQ(LogLinesWith("KEL::QoKelDspAgentImpl::SetInitTrackHistoryStream stream_size=5, stream=" + LogPointerText(first))
                .size(),
            1u);
  ASSERT_EQ(h->GetInitTrackHistoryStream(&stream, &size), S_OK);
  EXPECT_NE(stream, first);  // the agent's own copy
  EXPECT_EQ(size, 5u);
  EXPECT_EQ(std::vector<uint8_t>(static_cast<uint8_t*>(stream), static_cast<uint8_t*>(stream) + 5),
            (std::vector<uint8_t>{1, 2, 3, 4, 5}));

  // The copy handed out may come back: the new copy is taken before the old goes.
  EXPECT_EQ(h->SetInitTrackHistoryStream(static_cast<uint8_t*>(stream) + 1, 3), S_OK);
  ASSERT_EQ(h->GetInitTrackHistoryStream(&stream, &size), S_OK);
  EXPECT_EQ(size, 3u);
  EXPECT_EQ(std::vector<uint8_t>(static_cast<uint8_t*>(stream), static_cast<uint8_t*>(stream) + 3),
            (std::vector<uint8_t>{2, 3, 4}));

  // The calls that leave no copy still store the size and succeed.
  struct Case {
    const void* stream;
    int32_t size;
  };
  // Null data with a positive size, then valid data with a zero and a negative size. Each must
  // also drop the previous copy, or the get would still succeed.
  const Case none[] = {{nullptr, 16}, {first, 0}, {first, -4}};
  for (const Case& c : none) {
    EXPECT_EQ(h->SetInitTrackHistoryStream(c.stream, c.size), S_OK);
    EXPECT_EQ(m_agent->m_mt_init_stream_size, c.size);
    EXPECT_EQ(h->GetInitTrackHistoryStream(&stream, &size), E_POINTER);
  }
  // Puts a real copy back, so that the two failures after it can be due only to the null output
  // argument.
  EXPECT_EQ(h->SetInitTrackHistoryStream(first, 2), S_OK);
  EXPECT_EQ(h->GetInitTrackHistoryStream(nullptr, &size), E_POINTER);
  EXPECT_EQ(h->GetInitTrackHistoryStream(&stream, nullptr), E_POINTER);
}

// ---- module missing or without its entry (folders of their own) ---------------------------------

class ObjectTrackerWithoutModule : public QueryTest::AgentQueryFixture {
 protected:
  void SetUp() override {
    if (std::filesystem::exists(EngineTest::ExeFolder() / "QUVdlls" / "Damsk.dll"))
      GTEST_SKIP() << "runs from a folder without the Damsk module";
    QueryTest::AgentQueryFixture::SetUp();
  }
};

TEST_F(ObjectTrackerWithoutModule, EveryUseLogsTheMissingPathAndFindsNoTracker) {
  KEL::IQoKelDspAgent* h = Host();
  // Joined with backslashes because the log line is compared as text.
  const std::string path = EngineTest::ExeFolder().string() + "\\QUVdlls\\Damsk.dll";
  const std::string line = "[QoKelDspAgent] QoKelDspAgentImpl() DLL (" + path + ") does not exist!!!\n";
  EXPECT_EQ(h->GetObjectTrack(), nullptr);
  EXPECT_EQ(h->GetObjectTrack(), nullptr);
  // Two uses give two lines: a failed load is not remembered, and each request looks for the file
  // again.
  EXPECT_EQ(LogLinesWith("does not exist!!!").size(), 2u);
  EXPECT_EQ(LogLinesWith(line).size(), 2u) << line;
  EXPECT_EQ(m_agent->m_hObjectTrackModule, nullptr);
  EXPECT_EQ(h->DeleteTrackingKeyFrame(10), E_POINTER);
  EXPECT_EQ(h->GetTrackHistoryStream(nullptr, nullptr), E_POINTER);
  h->SetTrackHistoryStream(nullptr);
  EXPECT_EQ(h->ClearCurTrackHistoryStream(), S_OK);
}

class ObjectTrackerWithoutEntry : public QueryTest::AgentQueryFixture {
 protected:
  void SetUp() override {
    if (std::getenv("KEL_TEST_DAMSK_NOENTRY") == nullptr)
      GTEST_SKIP() << "runs beside a Damsk module without CreateDamskObject";
    QueryTest::AgentQueryFixture::SetUp();
  }
};

TEST_F(ObjectTrackerWithoutEntry, TheModuleStaysLoadedAndNoTrackerIsMade) {
  KEL::IQoKelDspAgent* h = Host();
  EXPECT_EQ(h->GetObjectTrack(), nullptr);
  EXPECT_EQ(h->GetObjectTrack(), nullptr);
  // The load itself succeeded, so the handle is kept for later uses and freed with the agent.
  EXPECT_NE(m_agent->m_hObjectTrackModule, nullptr);
  EXPECT_TRUE(LogLinesWith("does not exist").empty());  // nothing is logged
  EXPECT_TRUE(LogLinesWith("CreateDamskObject").empty());
  EXPECT_EQ(h->DeleteTrackingKeyFrame(10), E_POINTER);
  Lines loads;
  // This must precede the release, so that load and unload lines land in separate lists.
  for (const std::string& l : TakeTrace())
    if (l.rfind("Damsk ", 0) == 0) loads.push_back(l);
  EXPECT_EQ(loads, (Lines{"Damsk load"}));  // once, for both uses
  m_agent->Release();
  m_agent = nullptr;
  Lines unloads;
  for (const std::string& l : TakeTrace())
    if (l.rfind("Damsk ", 0) == 0) unloads.push_back(l);
  EXPECT_EQ(unloads, (Lines{"Damsk unload live=0"}));
}

}  // namespace
