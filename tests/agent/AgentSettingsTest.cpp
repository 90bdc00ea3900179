// The three settings read once from HKEY_LOCAL_MACHINE at construction.
#include <gtest/gtest.h>

#include "AgentTestSupport.h"

using AgentTest::Lines;
using AgentTest::RegKey;
using KEL::QoKelDspAgentImpl;

namespace {

// Checks how the agent turns registry values into its members. Each case goes through CreateWith,
// which empties the registry, seeds the settings key and creates an agent; the test then reads the
// members directly and releases the agent. Because values are taken up during creation, seeding
// has to come before Create.
class AgentSettings : public AgentTest::AgentFixture {
 protected:
  // A light agent created with the settings key holding the given value lines
  // (none: the key does not exist).
  QoKelDspAgentImpl* CreateWith(const Lines& values, bool keyExists = true) {
    // Several tests create more than one agent, so values seeded for the previous one must go
    // first; otherwise a case for an absent value could still find it.
    KelPlatform::RegistryClear();
    // Only keyExists decides whether the key is seeded. An empty list with the default true still
    // loads the key's header line, just without values.
    if (keyExists) Seed(RegKey(AgentTest::kSettingsKey, values));
    return QoKelDspAgentImpl::Create("settings", nullptr, nullptr, true);
  }
};

TEST_F(AgentSettings, ApplyEffectTrackingIsTestedAsASignedValue) {
  struct Case {
    const char* line;  // null: the value is absent
    uint8_t expected;
  };
  // The rule is "greater than zero", not "nonzero": 2 gives 1, while 80000000 and ffffffff are
  // negative as 32-bit signed numbers (ffffffff is -1) and give 0.
  const Case cases[] = {
      {nullptr, 0},
      {"\"ApplyEffectTracking\"=dword:00000000", 0},
      {"\"ApplyEffectTracking\"=dword:00000001", 1},
      {"\"ApplyEffectTracking\"=dword:00000002", 1},
      {"\"ApplyEffectTracking\"=dword:80000000", 0},
      {"\"ApplyEffectTracking\"=dword:ffffffff", 0},
  };
  for (const Case& c : cases) {
    // The absent case seeds an unrelated value, so the key exists and only the value looked for is
    // missing.
    QoKelDspAgentImpl* agent = CreateWith(c.line ? Lines{c.line} : Lines{"\"Other\"=dword:00000001"});
    ASSERT_NE(agent, nullptr);
    EXPECT_EQ(agent->m_bApplyEffectTracking, c.expected) << (c.line ? c.line : "absent");
    agent->Release();
  }
}

TEST_F(AgentSettings, PlugInMultiThreadTurnsTheLutThreadsOff) {
  struct Case {
    const char* line;
    uint8_t expected;
  };
  // The sense is inverted: a positive value such as 7 clears the member, while zero, a negative or
  // an absent value leaves it at 1.
  const Case cases[] = {
      {nullptr, 1},
      {"\"EnableQUVPlugInMultiThread\"=dword:00000000", 1},
      {"\"EnableQUVPlugInMultiThread\"=dword:00000001", 0},
      {"\"EnableQUVPlugInMultiThread\"=dword:00000007", 0},
      {"\"EnableQUVPlugInMultiThread\"=dword:ffffffff", 1},  // -1
      {"\"EnableQUVPlugInMultiThread\"=dword:80000000", 1},
  };
  for (const Case& c : cases) {
    QoKelDspAgentImpl* agent = CreateWith(c.line ? Lines{c.line} : Lines{"\"Other\"=dword:00000001"});
    ASSERT_NE(agent, nullptr);
    EXPECT_EQ(agent->m_bLutMultiThread, c.expected) << (c.line ? c.line : "absent");
    agent->Release();
  }
}

TEST_F(AgentSettings, DumpImagePathIsCopiedIntoItsOwnBuffer) {
  // The path is escaped twice: the C++ literal yields doubled backslashes in the .reg text, and
  // loading that text reduces them to single ones.
  QoKelDspAgentImpl* agent = CreateWith({"\"DumpImagePath\"=\"D:\\\\Dumps\\\\Kel\""});
  ASSERT_NE(agent, nullptr);
  ASSERT_NE(agent->m_pDumpImagePath, nullptr);
  EXPECT_EQ(std::u16string(agent->m_pDumpImagePath.get()), u"D:\\Dumps\\Kel");
  agent->Release();

  agent = CreateWith({"\"Other\"=dword:00000001"});
  ASSERT_NE(agent, nullptr);
  EXPECT_EQ(agent->m_pDumpImagePath, nullptr);
  agent->Release();
}

TEST_F(AgentSettings, AMissingKeyKeepsTheInitialValues) {
  QoKelDspAgentImpl* agent = CreateWith({}, false);
  ASSERT_NE(agent, nullptr);
  EXPECT_EQ(agent->m_bApplyEffectTracking, 0);
  EXPECT_EQ(agent->m_pDumpImagePath, nullptr);
  EXPECT_EQ(agent->m_bLutMultiThread, 1);
  agent->Release();
}

TEST_F(AgentSettings, SettingsAreReadOnceAtConstruction) {
  QoKelDspAgentImpl* agent = CreateWith({"\"ApplyEffectTracking\"=dword:00000001",
                                         "\"EnableQUVPlugInMultiThread\"=dword:00000001",
                                         "\"DumpImagePath\"=\"C:\\\\first\""});
  ASSERT_NE(agent, nullptr);
  // The new values are the opposite of the first ones, so a second read would show up as tracking
  // 0, LUT threads 1 or the path C:\second.
  KelPlatform::RegistryClear();
  Seed(RegKey(AgentTest::kSettingsKey, {"\"ApplyEffectTracking\"=dword:00000000",
                                        "\"EnableQUVPlugInMultiThread\"=dword:00000000",
                                        "\"DumpImagePath\"=\"C:\\\\second\""}));
  // Using the agent reads nothing again.
  EXPECT_NE(agent->GetColorMatchInst(), nullptr);
  EXPECT_NE(agent->GetOrvelMgrInst(), nullptr);
  EXPECT_EQ(agent->m_bApplyEffectTracking, 1);
  EXPECT_EQ(agent->m_bLutMultiThread, 0);
  EXPECT_EQ(std::u16string(agent->m_pDumpImagePath.get()), u"C:\\first");
  agent->Release();
}

}  // namespace
