// Turns the debug log on for one test and keeps every debugger line, without
// its line end.
#pragma once
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Debug.h"
#include "runtime/DumpMsg.h"

namespace kel_test {

class LogCapture {
 public:
  // The earlier state of the flag is saved before the body turns the log on, so the destructor can
  // put it back.
  LogCapture() : m_wasOn(g_bDumpMsg.load()) {
    // The sink is in place before the flag goes on, so no line of this test is missed. It holds
    // this, so the object must stay where it is.
    KelPlatform::SetDebugOutputSink([this](std::string_view text, bool) {
      std::lock_guard<std::mutex> lock(m_mutex);
      // Works on a copy, from which trailing line ends of either kind are cut: "a\r\n" is kept as
      // "a".
      std::string line(text);
      while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
      m_lines.push_back(std::move(line));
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
    // Returns a copy made under the lock, so the caller can walk through it while other threads go
    // on logging.
    return m_lines;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lines.clear();
  }
  // Lines equal to line.
  size_t Count(const std::string& line) {
    std::lock_guard<std::mutex> lock(m_mutex);
    size_t n = 0;
    for (const std::string& l : m_lines) n += l == line;
    return n;
  }
  // Lines that contain text.
  size_t CountContaining(const std::string& text) {
    std::lock_guard<std::mutex> lock(m_mutex);
    size_t n = 0;
    for (const std::string& l : m_lines) n += l.find(text) != std::string::npos;
    return n;
  }

 private:
  bool m_wasOn;
  std::mutex m_mutex;
  std::vector<std::string> m_lines;
};

}  // namespace kel_test
