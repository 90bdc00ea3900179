/*
 * Seeds registry values, lets InitDumpMsg read them, and checks the two switches g_bDumpMsg and
 * g_bDumpInETW together with the lines that DumpMsgA and DumpMsgW then write. Seeding has to come
 * before the init call, because that call reads the registry and sets the switches. The fixture's
 * LogCapture collects debugger output and trace events, and its reset gives a test a start with
 * both switches off, no provider and an empty registry. The threaded test at the end has no
 * fixture and builds its own LogCapture.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "RuntimeTestUtil.h"
#include "runtime/DumpMsg.h"

using kel_test::LogCapture;
using kel_test::SeedDword;

namespace {

// InitDumpMsg reads this key when both its subkey and its base key argument are null.
const std::u16string kKey = u"SoftWare\\Tessary\\Velloq";
constexpr DWORD kAbsent = 0xDEADBEEF;  // marker: the value is not written

class DumpMsgTest : public ::testing::Test {
 protected:
  // A failed ASSERT in here leaves this helper only; the test that called it runs on with the
  // failure recorded.
  void Seed(DWORD dumpDspMsg, DWORD dumpInEtw) {
    // The key exists even when both values are absent.
    ASSERT_EQ(SeedDword(HKEY_LOCAL_MACHINE, kKey, u"Other", 7), ERROR_SUCCESS);
    if (dumpDspMsg != kAbsent) {
      ASSERT_EQ(SeedDword(HKEY_LOCAL_MACHINE, kKey, u"DumpDspMsg", dumpDspMsg), ERROR_SUCCESS);
    }
    if (dumpInEtw != kAbsent) {
      ASSERT_EQ(SeedDword(HKEY_LOCAL_MACHINE, kKey, u"DumpInETW", dumpInEtw), ERROR_SUCCESS);
    }
  }
  // The arguments are name, subkey, value name and base key. With the two path arguments null,
  // DumpDspMsg is read directly under kKey.
  static void InitAgent() { InitDumpMsg("KelDspAgent", nullptr, u"DumpDspMsg", nullptr); }
  // Built before the test body and destroyed after it, so the logging state is restored even when
  // an ASSERT ends the test early.
  LogCapture log;
};

// Without the key the init call still has to leave both switches off and register no trace
// provider; the two messages must then reach neither output.
TEST_F(DumpMsgTest, NoKeyLogsNothingAndLoadsNoTracing) {
  InitAgent();
  EXPECT_FALSE(g_bDumpMsg.load());
  EXPECT_FALSE(g_bDumpInETW.load());
  DumpMsgA("KEL::QoKelDspAgentImpl::SetFrameRate FrameRate=%lf", 29.97);
  DumpMsgW(u"wide %d", 1);
  EXPECT_TRUE(log.Lines().empty());
  EXPECT_EQ(KelPlatform::RegisteredTraceProviderCount(), 0u);
}

// A nonzero DWORD turns its switch on, not just 1: 2, 0x80000000 and 0xFFFFFFFF count as on, which
// rules out a test for 1 or a signed comparison with 0. The switches are independent, so {0, 1}
// gives tracing on and messages off.
TEST_F(DumpMsgTest, SwitchTable) {
  struct Row {
    DWORD dumpDspMsg, dumpInEtw;
    bool msg, etw;
  };
  const Row rows[] = {
      {kAbsent, kAbsent, false, false}, {0, kAbsent, false, false}, {1, kAbsent, true, false},
      {0xFFFFFFFF, kAbsent, true, false}, {2, 0, true, false},       {0, 1, false, true},
      {1, 1, true, true},               {0x80000000, 0xFFFFFFFF, true, true},
  };
  for (const Row& r : rows) {
    // Empties the registry and clears both switches, so kAbsent really means absent and nothing
    // carries over from the row before.
    LogCapture::Reset();
    Seed(r.dumpDspMsg, r.dumpInEtw);
    InitAgent();
    EXPECT_EQ(g_bDumpMsg.load(), r.msg) << std::hex << r.dumpDspMsg << " " << r.dumpInEtw;
    EXPECT_EQ(g_bDumpInETW.load(), r.etw) << std::hex << r.dumpDspMsg << " " << r.dumpInEtw;
  }
}

// Eight bytes do not fit the DWORD being read, so the value counts as 0. The stored number is 1 so
// that a reader which took just the low four bytes would turn the switch on and fail here.
TEST_F(DumpMsgTest, ValueLongerThanFourBytesReadsAsZero) {
  const uint64_t wide = 1;
  ASSERT_EQ(kel_test::SeedValue(HKEY_LOCAL_MACHINE, kKey, u"DumpDspMsg", REG_QWORD, &wide, sizeof(wide)),
            ERROR_SUCCESS);
  InitAgent();
  EXPECT_FALSE(g_bDumpMsg.load());
}

TEST_F(DumpMsgTest, KeyThatCannotBeOpenedKeepsTheSwitches) {
  // Set by hand because the fixture starts with false, where a kept switch would look the same as
  // a cleared one.
  g_bDumpMsg = true;
  InitDumpMsg("KelDspAgent", u"Missing", u"DumpDspMsg", nullptr);
  EXPECT_TRUE(g_bDumpMsg.load());
  // An existing key with the switch at 0 turns it off again.
  Seed(0, kAbsent);
  InitAgent();
  EXPECT_FALSE(g_bDumpMsg.load());
}

TEST_F(DumpMsgTest, SubkeyBaseKeyAndDefaultValueName) {
  ASSERT_EQ(SeedDword(HKEY_LOCAL_MACHINE, u"SoftWare\\Other\\Sub", u"DumpMsg", 1), ERROR_SUCCESS);
  // The path is base key, backslash, subkey, here SoftWare\Other\Sub, and a null value name falls
  // back to DumpMsg.
  InitDumpMsg("M", u"Sub", nullptr, u"SoftWare\\Other");
  EXPECT_TRUE(g_bDumpMsg.load());
  // Without this reset the switch would still be on from the first half, and the check of
  // InitDumpMsgDefault would prove nothing.
  LogCapture::Reset();
  ASSERT_EQ(SeedDword(HKEY_LOCAL_MACHINE, kKey, u"DumpMsg", 1), ERROR_SUCCESS);
  EXPECT_EQ(InitDumpMsgDefault("M"), TRUE);
  EXPECT_TRUE(g_bDumpMsg.load());
}

TEST_F(DumpMsgTest, LineIsPrefixTextAndLineFeed) {
  Seed(1, kAbsent);
  InitAgent();
  DumpMsgA("KEL::QoKelDspAgentImpl::SetFrameRate FrameRate=%lf", 29.97);
  // -5000000000 needs more than 32 bits. If %I64d took a narrower argument, the number and
  // possibly the arguments after it would come out wrong.
  DumpMsgA("pos=%I64d id=%u %s", static_cast<int64_t>(-5000000000LL), 7u, "x");
  // In the wide form %s takes a wide string and %S a narrow one.
  DumpMsgW(u"ParamMgr::X %s=%d %S", u"wide", 3, "narrow");
  const auto lines = log.Lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].text, "[KelDspAgent] KEL::QoKelDspAgentImpl::SetFrameRate FrameRate=29.970000\n");
  EXPECT_FALSE(lines[0].wide);
  EXPECT_EQ(lines[1].text, "[KelDspAgent] pos=-5000000000 id=7 x\n");
  EXPECT_EQ(lines[2].text, "[KelDspAgent] ParamMgr::X wide=3 narrow\n");
  EXPECT_TRUE(lines[2].wide);
  EXPECT_STREQ(KelLog::PrefixA(), "[KelDspAgent] ");
}

// The limit applies to the formatted text alone; prefix and line feed are added afterwards. A full
// line is therefore 14 + 1,023 + 1 = 1,038 characters.
TEST_F(DumpMsgTest, LongTextIsCutAt1023Characters) {
  Seed(1, kAbsent);
  InitAgent();
  const std::string text(5000, 'x');
  const std::u16string wtext(5000, u'y');
  DumpMsgA("%s", text.c_str());
  DumpMsgW(u"%s", wtext.c_str());
  const auto lines = log.Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].text, "[KelDspAgent] " + std::string(1023, 'x') + "\n");
  EXPECT_EQ(lines[1].text, "[KelDspAgent] " + std::string(1023, 'y') + "\n");
}

TEST_F(DumpMsgTest, PrefixRules) {
  Seed(1, kAbsent);
  // 60 characters: "[name] " takes 63 and fits the 64-character buffer; 61 does not fit
  // and leaves the prefix empty.
  InitDumpMsg(std::string(60, 'a').c_str(), nullptr, u"DumpDspMsg", nullptr);
  EXPECT_EQ(std::string(KelLog::PrefixA()), "[" + std::string(60, 'a') + "] ");
  InitDumpMsg(std::string(61, 'b').c_str(), nullptr, u"DumpDspMsg", nullptr);
  EXPECT_STREQ(KelLog::PrefixA(), "");
  // The narrow and the wide prefix are cleared together.
  EXPECT_EQ(KelLog::PrefixW()[0], 0);
  // No name, or one of 64 characters or more: the prefix stays as it was.
  InitAgent();
  // The prefix was set to a known name just before, so a kept prefix can be told from a cleared
  // one. Names of 61 to 63 characters clear it, while 64 or more leave it alone.
  InitDumpMsg(nullptr, nullptr, u"DumpDspMsg", nullptr);
  EXPECT_STREQ(KelLog::PrefixA(), "[KelDspAgent] ");
  InitDumpMsg(std::string(64, 'c').c_str(), nullptr, u"DumpDspMsg", nullptr);
  EXPECT_STREQ(KelLog::PrefixA(), "[KelDspAgent] ");
}

// No value is seeded, so the switch is off and the output comes from the Always forms themselves.
// They add a line feed even when the text ends in one, hence two after a1. Just the line ends are
// compared, which keeps the prefix out of this test.
TEST_F(DumpMsgTest, AlwaysFormsIgnoreTheSwitch) {
  InitAgent();
  ASSERT_FALSE(g_bDumpMsg.load());
  DumpMsgAlwaysA("a%d\n", 1);
  DumpMsgAlwaysW(u"w%s", u"2");
  const auto lines = log.Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].text.substr(lines[0].text.size() - 4), "a1\n\n");
  EXPECT_EQ(lines[1].text.substr(lines[1].text.size() - 3), "w2\n");
}

// With both switches on, a line goes to the trace provider instead of the debugger. Trace text is
// wide, so the narrow message arrives converted.
TEST_F(DumpMsgTest, EventTracingCarriesTheLineAtLevelFive) {
  Seed(1, 1);
  InitAgent();
  ASSERT_TRUE(g_bDumpInETW.load());
  EXPECT_EQ(KelPlatform::RegisteredTraceProviderCount(), 1u);
  DumpMsgA("hello %d", 7);
  DumpMsgW(u"wide %s", u"text");
  EXPECT_TRUE(log.Lines().empty());  // not on the debugger output
  const auto events = log.Events();
  ASSERT_EQ(events.size(), 2u);
  for (const auto& e : events) {
    EXPECT_TRUE(e.provider == KEL_DUMPMSG_PROVIDER_ID);
    EXPECT_EQ(e.level, 5);
    EXPECT_EQ(e.keyword, 0u);
  }
  EXPECT_EQ(events[0].text, u"[KelDspAgent] hello 7\n");
  EXPECT_EQ(events[1].text, u"[KelDspAgent] wide text\n");
}

// The narrow line is cut twice: the text to 1,023 characters as for the debugger, then the
// assembled line of 1,038 to 1,023. That leaves the 14-character prefix and 1,009 characters of
// text.
TEST_F(DumpMsgTest, NarrowTraceLineIsCutAt1023WideCharacters) {
  Seed(1, 1);
  InitAgent();
  DumpMsgA("%s", std::string(5000, 'z').c_str());
  DumpMsgW(u"%s", std::u16string(5000, u'q').c_str());
  const auto events = log.Events();
  ASSERT_EQ(events.size(), 2u);
  // Prefix (14) + 1,023 + line feed cut to 1,023: the line feed and the last text characters go.
  EXPECT_EQ(events[0].text, u"[KelDspAgent] " + std::u16string(1023 - 14, u'z'));
  // The wide line is written unchanged.
  EXPECT_EQ(events[1].text, u"[KelDspAgent] " + std::u16string(1023, u'q') + u"\n");
}

// g_bDumpMsg decides whether a line is written at all, g_bDumpInETW just where it goes. The
// provider is registered from the tracing value alone.
TEST_F(DumpMsgTest, TracingWithLoggingOffRegistersButWritesNothing) {
  Seed(0, 1);
  InitAgent();
  EXPECT_EQ(KelPlatform::RegisteredTraceProviderCount(), 1u);
  DumpMsgA("never");
  DumpMsgW(u"never");
  EXPECT_TRUE(log.Events().empty());
  EXPECT_TRUE(log.Lines().empty());
}

// Repeated init calls must not pile up registrations: the count stays at 1 after three of them,
// and one message gives one event. Shutdown then removes the provider and turns the tracing switch
// off.
TEST_F(DumpMsgTest, SecondRegistrationReplacesTheFirst) {
  Seed(1, 1);
  InitAgent();
  InitAgent();
  InitAgent();
  EXPECT_EQ(KelPlatform::RegisteredTraceProviderCount(), 1u);
  DumpMsgA("once");
  ASSERT_EQ(log.Events().size(), 1u);
  KelLog::Shutdown();
  EXPECT_EQ(KelPlatform::RegisteredTraceProviderCount(), 0u);
  EXPECT_FALSE(g_bDumpInETW.load());
}

TEST_F(DumpMsgTest, ScopeEndTracePrintsBothNames) {
  Seed(1, kAbsent);
  InitAgent();
  // ScopeEndTrace prints to standard output rather than the debugger sink, so LogCapture would not
  // see its lines.
  testing::internal::CaptureStdout();
  {
    ScopeEndTrace trace("Narrow::Scope", u"Wide::Scope");
    ScopeEndTrace empty;  // no names: prints nothing
  }
  g_bDumpMsg = false;
  { ScopeEndTrace silent("Off", u"Off"); }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Narrow::Scope end\nWide::Scope end\n");
}

// Lines from concurrent threads never mix, while agents re-read the switches.
TEST(DumpMsgMT, ConcurrentLinesStayWholeWhileSwitchesAreRewritten) {
  LogCapture log;
  ASSERT_EQ(SeedDword(HKEY_LOCAL_MACHINE, u"SoftWare\\Tessary\\Velloq", u"DumpDspMsg", 1), ERROR_SUCCESS);
  InitDumpMsg("KelDspAgent", nullptr, u"DumpDspMsg", nullptr);
  constexpr int kThreads = 4;
  constexpr int kLines = 200;
  // The extra count is for the main thread, which makes the init loop below start together with
  // the writers.
  std::latch start(kThreads + 1);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      for (int i = 0; i < kLines; ++i) {
        if (i % 2) DumpMsgA("thread %d line %d %s", t, i, "abcdefghijklmnopqrstuvwxyz");
        else DumpMsgW(u"thread %d line %d %s", t, i, u"abcdefghijklmnopqrstuvwxyz");
      }
    });
  }
  start.arrive_and_wait();
  // The registry value stays 1 throughout. An init call that cleared the switch for a moment
  // before setting it again could lose lines, and the total of 4 * 200 = 800 would not be reached.
  for (int i = 0; i < 50; ++i) InitDumpMsg("KelDspAgent", nullptr, u"DumpDspMsg", nullptr);
  for (auto& th : threads) th.join();
  const auto lines = log.Lines();
  ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kLines));
  for (const auto& l : lines) {
    ASSERT_EQ(l.text.rfind("[KelDspAgent] thread ", 0), 0u) << l.text;
    // 28 characters are the space, the 26 letters and the line feed. Together with the check of
    // the line's start this catches lines that were mixed or cut.
    ASSERT_EQ(l.text.substr(l.text.size() - 28), " abcdefghijklmnopqrstuvwxyz\n") << l.text;
  }
}

}  // namespace
