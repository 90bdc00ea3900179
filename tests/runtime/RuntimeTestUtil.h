// Shared helpers of the runtime tests: registry seeding and log capture.
#pragma once
#include <mutex>
#include <string>
#include <vector>

#include "platform/Win32.h"
#include "runtime/DumpMsg.h"

namespace kel_test {

// Writes one value under root\path, creating the key.
inline LONG SeedValue(HKEY root, const std::u16string& path, const char16_t* name, DWORD type, const void* data,
                      DWORD size) {
  // RegCreateKeyExW opens the key if it already exists, so several values can be seeded under one
  // path by repeated calls.
  HKEY key = nullptr;
  LONG rc = RegCreateKeyExW(root, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
                            nullptr);
  // No key was opened in this case, so there is nothing to close.
  if (rc != ERROR_SUCCESS) return rc;
  rc = RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size);
  RegCloseKey(key);
  // The result of the write, kept across the close so that a failed write reaches the caller.
  return rc;
}
inline LONG SeedDword(HKEY root, const std::u16string& path, const char16_t* name, DWORD value) {
  return SeedValue(root, path, name, REG_DWORD, &value, sizeof(value));
}
inline LONG SeedString(HKEY root, const std::u16string& path, const char16_t* name, const std::u16string& text) {
  // The size is in bytes and counts the terminator: "abc" gives (3 + 1) * 2 = 8.
  return SeedValue(root, path, name, REG_SZ, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(char16_t)));
}

// Collects debugger output and trace events while alive; restores the logging
// state (switches off, provider unregistered, empty registry) on both ends.
class LogCapture {
 public:
  struct Line {
    std::string text;
    bool wide;
  };
  LogCapture() {
    Reset();
    // The sink may be called from several threads, hence the lock. The text is copied because a
    // string_view does not own its characters.
    KelPlatform::SetDebugOutputSink([this](std::string_view text, bool wide) {
      std::lock_guard<std::mutex> guard(m_lock);
      m_lines.push_back({std::string(text), wide});
    });
    KelPlatform::SetEventTraceConsumer([this](const KelPlatform::TraceEvent& e) {
      std::lock_guard<std::mutex> guard(m_lock);
      m_events.push_back(e);
    });
  }
  ~LogCapture() {
    // Both callbacks hold this pointer, so they are detached before the members they write to are
    // destroyed.
    KelPlatform::SetDebugOutputSink({});
    KelPlatform::SetEventTraceConsumer({});
    Reset();
  }
  // Static, so a test can restore the logging state between table rows. Lines and events already
  // collected stay; Clear drops those.
  static void Reset() {
    KelLog::Shutdown();
    g_bDumpMsg = false;
    g_bDumpInETW = false;
    KelPlatform::RegistryClear();
  }
  // Returns a copy made under the lock, which the caller can walk while other threads go on
  // logging.
  std::vector<Line> Lines() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_lines;
  }
  std::vector<KelPlatform::TraceEvent> Events() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_events;
  }
  void Clear() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_lines.clear();
    m_events.clear();
  }

 private:
  std::mutex m_lock;
  std::vector<Line> m_lines;
  std::vector<KelPlatform::TraceEvent> m_events;
};

}  // namespace kel_test
