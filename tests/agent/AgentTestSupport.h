// Shared by the agent tests: the engine fixture (module trace, captured log,
// clean registry), registry seeding and agent creation.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "agent/QoKelDspAgentImpl.h"
#include "engines/EngineTestSupport.h"

namespace AgentTest {

using Lines = std::vector<std::string>;

// A ".reg" string value: backslashes and quotes escaped.
inline std::string RegString(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

// ".reg" text of one key with the given value lines ("\"Name\"=dword:1").
inline std::string RegKey(const std::string& key, const Lines& values) {
  std::string text = "Windows Registry Editor Version 5.00\n\n[" + key + "]\n";
  for (const std::string& v : values) text += v + "\n";
  return text + "\n";
}

inline constexpr const char* kSettingsKey = "HKEY_LOCAL_MACHINE\\SoftWare\\Tessary\\Velloq12";
inline constexpr const char* kDefaultLogKey = "HKEY_LOCAL_MACHINE\\SoftWare\\Tessary\\Velloq";

// The modules' unload events of a trace, in order.
inline Lines Unloads(const Lines& trace) {
  Lines out;
  for (const std::string& line : trace)
    if (line.find(" unload ") != std::string::npos) out.push_back(line);
  return out;
}

// Captured log lines that end with text (whatever module prefix they carry).
inline size_t CountEndingWith(const Lines& lines, const std::string& text) {
  size_t n = 0;
  for (const std::string& l : lines)
    n += l.size() >= text.size() && l.compare(l.size() - text.size(), text.size(), text) == 0;
  return n;
}

inline Lines Loads(const Lines& trace) {
  Lines out;
  for (const std::string& line : trace)
    if (line.size() > 5 && line.compare(line.size() - 5, 5, " load") == 0) out.push_back(line);
  return out;
}

class AgentFixture : public EngineTest::EngineFixture {
 protected:
  static void Seed(const std::string& regText) { ASSERT_TRUE(KelPlatform::RegistryLoadText(regText)); }

  // The AI model folder of the test Orvel module.
  static void SeedOrvelFolder() {
    Seed(RegKey("HKEY_CURRENT_USER\\SoftWare\\Tessary\\Velloq12",
                {"\"DownloadModel_x64Path\"=" + RegString(EngineTest::ExeFolder().string() + "\\OrvelModel")}));
  }

  static KEL::QoKelDspAgentImpl* NewAgent(const char* name = nullptr, bool light = false) {
    KEL::QoKelDspAgentImpl* agent = KEL::QoKelDspAgentImpl::Create(name, nullptr, nullptr, light);
    EXPECT_NE(agent, nullptr);
    return agent;
  }

  // True when the test modules stand beside the running executable.
  static bool ModulesPresent() {
    return std::filesystem::exists(EngineTest::ExeFolder() / "Kernel" / "Photo" / "Kestrane.so");
  }
};

}  // namespace AgentTest
