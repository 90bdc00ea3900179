// Fixture of the engine-manager tests: the test modules' event trace, the
// captured debug log and a clean registry.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <vector>
#include "platform/Win32.h"
#include "runtime/DumpMsg.h"

namespace EngineTest {

// Folder of the running test executable, found independently of the code under test.
inline std::filesystem::path ExeFolder() { return std::filesystem::read_symlink("/proc/self/exe").parent_path(); }

inline std::u16string Wide(const std::string& text) { return Utf8ToWide(text); }

class EngineFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    m_tracePath = std::filesystem::temp_directory_path() /
                  ("kel_engines_" + std::to_string(rd()) + "_" + std::to_string(rd()) + ".log");
    std::filesystem::remove(m_tracePath);
    setenv("KEL_TEST_MODULE_LOG", m_tracePath.c_str(), 1);
    unsetenv("KEL_TEST_MODULE_FLAGS");
    KelPlatform::RegistryClear();
    KelPlatform::SetDebugOutputSink([this](std::string_view text, bool) {
      std::lock_guard<std::mutex> lock(m_logMutex);
      m_log.emplace_back(text);
    });
    m_savedDumpMsg = g_bDumpMsg;
    g_bDumpMsg = true;
  }

  void TearDown() override {
    g_bDumpMsg = m_savedDumpMsg;
    KelPlatform::SetDebugOutputSink({});
    KelPlatform::RegistryClear();
    unsetenv("KEL_TEST_MODULE_LOG");
    unsetenv("KEL_TEST_MODULE_FLAGS");
    std::filesystem::remove(m_tracePath);
  }

  static void SetFlags(const char* flags) { setenv("KEL_TEST_MODULE_FLAGS", flags, 1); }

  // The modules' events since the last call, in order.
  std::vector<std::string> TakeTrace() {
    std::vector<std::string> lines;
    std::ifstream in(m_tracePath);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    in.close();
    std::filesystem::remove(m_tracePath);
    return lines;
  }

  // Debug log lines that contain text.
  std::vector<std::string> LogLinesWith(const std::string& text) {
    std::lock_guard<std::mutex> lock(m_logMutex);
    std::vector<std::string> found;
    for (const std::string& line : m_log)
      if (line.find(text) != std::string::npos) found.push_back(line);
    return found;
  }

  void ClearLog() {
    std::lock_guard<std::mutex> lock(m_logMutex);
    m_log.clear();
  }

  // Exact log line (the logger appends a line feed).
  bool HasLogLine(const std::string& text) {
    std::lock_guard<std::mutex> lock(m_logMutex);
    for (const std::string& line : m_log)
      if (line == text + "\n" || line == text) return true;
    return false;
  }

  std::filesystem::path m_tracePath;
  std::mutex m_logMutex;
  std::vector<std::string> m_log;
  bool m_savedDumpMsg = false;
};

}  // namespace EngineTest
