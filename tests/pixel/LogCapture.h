// Turns the debug log on and collects its lines for one test.
#pragma once
#include <mutex>
#include <string>
#include <vector>

#include "platform/Win32.h"
#include "runtime/DumpMsg.h"

namespace PixelTest {

class LogCapture {
 public:
  LogCapture() : m_wasOn(g_bDumpMsg.load()) {
    KelPlatform::SetDebugOutputSink([this](std::string_view text, bool) {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_lines.emplace_back(text);
    });
    g_bDumpMsg = true;
  }
  ~LogCapture() {
    g_bDumpMsg = m_wasOn;
    KelPlatform::SetDebugOutputSink({});
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lines;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lines.clear();
  }
  // Lines containing `text`.
  int Count(const std::string& text) {
    std::lock_guard<std::mutex> lock(m_mutex);
    int n = 0;
    for (const std::string& line : m_lines) n += line.find(text) != std::string::npos ? 1 : 0;
    return n;
  }

 private:
  bool m_wasOn;
  std::mutex m_mutex;
  std::vector<std::string> m_lines;
};

}  // namespace PixelTest
