// Shared helpers of the regional tests: a captured debug log, host-style key
// builders and byte access to a task.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "kel/KelEffectTask.h"
#include "kel/KelKeyframes.h"
#include "platform/Debug.h"
#include "runtime/DumpMsg.h"

namespace rgn_test {

// Turns logging on and collects every debugger line without its line end.
class LogCapture {
 public:
  LogCapture() {
    m_wasOn = g_bDumpMsg;
    KelPlatform::SetDebugOutputSink([this](std::string_view text, bool) {
      std::lock_guard<std::mutex> lock(m_mutex);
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
    return m_lines;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lines.clear();
  }
  size_t Count(const std::string& line) {
    std::lock_guard<std::mutex> lock(m_mutex);
    size_t n = 0;
    for (const auto& l : m_lines) n += (l == line);
    return n;
  }

 private:
  bool m_wasOn = false;
  std::mutex m_mutex;
  std::vector<std::string> m_lines;
};

// A key built the way the host builds one (new), for lists handed over.
template <typename K, typename V>
K* NewKey(int64_t time, V value, int32_t lineStyle = 0) {
  K* k = new K();
  k->key = time;
  k->value = value;
  k->lineStyle = lineStyle;
  return k;
}

template <class T>
T Read(const EffectTask& task, uint32_t offset) {
  T v;
  std::memcpy(&v, reinterpret_cast<const unsigned char*>(&task) + offset, sizeof v);
  return v;
}
template <class T>
void Write(EffectTask& task, uint32_t offset, T v) {
  std::memcpy(reinterpret_cast<unsigned char*>(&task) + offset, &v, sizeof v);
}

// The rate every caller passes: the agent's rate narrowed to f32.
inline constexpr double kFps2997 = static_cast<double>(29.97f);
inline constexpr int64_t kSecond = 10000000;

}  // namespace rgn_test
