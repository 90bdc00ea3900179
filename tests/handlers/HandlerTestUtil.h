// Shared helpers of the handler tests: a captured debug log and key builders.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kel/KelKeyframes.h"
#include "platform/Debug.h"
#include "runtime/DumpMsg.h"

namespace kel_test {

// Turns logging on and collects every debugger line (without its line end).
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

// Keys owned by the test (for lists the test evaluates but never hands over).
template <typename K>
class KeyPool {
 public:
  template <typename V>
  K* Make(int64_t time, V value, int32_t lineStyle = 0) {
    auto k = std::make_unique<K>();
    k->key = time;
    k->value = value;
    k->lineStyle = lineStyle;
    m_keys.push_back(std::move(k));
    return m_keys.back().get();
  }

 private:
  std::vector<std::unique_ptr<K>> m_keys;
};

// A key built the way the host builds one (new), for lists handed to a handler.
template <typename K, typename V>
K* NewKey(int64_t time, V value, int32_t lineStyle = 0) {
  K* k = new K();
  k->key = time;
  k->value = value;
  k->lineStyle = lineStyle;
  return k;
}

}  // namespace kel_test
