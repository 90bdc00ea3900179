// Debug logging: printf-style narrow and wide log lines under a registry switch,
// to the debugger output or to an event-tracing provider.
//
// Formats follow the Windows printf rules of platform/Text.h (%I64d, %S narrow in
// the wide form). A line is the module prefix ("[name] "), the text cut at 1,023
// characters, and a line feed. With logging off a call costs one test of
// g_bDumpMsg and the arguments are not formatted.
#pragma once
#include <atomic>
#include <cstdarg>
#include <string>

#include "platform/Win32.h"

// Logging switch; read directly by every debug dump.
extern std::atomic<bool> g_bDumpMsg;
// Lines go to the event-tracing provider instead of the debugger output.
extern std::atomic<bool> g_bDumpInETW;
// Default key of the switches under HKEY_LOCAL_MACHINE.
extern const std::u16string g_strDumpMsgKey;
// The event-tracing provider of the debug log.
inline constexpr GUID KEL_DUMPMSG_PROVIDER_ID = {
    0x6b3f0c2a, 0x91d4, 0x4e57, {0xa8, 0x2c, 0x5e, 0x1b, 0x7d, 0x40, 0xc3, 0x9f}};
// Level of every debug-log event.
inline constexpr uint8_t KEL_DUMPMSG_ETW_LEVEL = 5;

// Reads the switches from HKEY_LOCAL_MACHINE\baseKey[\subkey] (valueName null:
// "DumpMsg"; baseKey null: g_strDumpMsgKey) and the value "DumpInETW", sets the
// line prefixes from moduleName and prepares event tracing. A key that cannot be
// opened leaves the switches as they were.
void InitDumpMsg(const char* moduleName, const WCHAR* subkey, const WCHAR* valueName, const WCHAR* baseKey);
// Older form: default key and value name "DumpMsg"; nonzero when a switch is on.
BOOL InitDumpMsgDefault(const char* moduleName);

namespace KelLog {
// The out-of-line bodies of DumpMsgA and DumpMsgW (they test the switch again).
void WriteA(const char* format, ...);
void WriteW(const WCHAR* format, ...);
void WriteVA(const char* format, va_list args);
void WriteVW(const WCHAR* format, va_list args);
// Lines of DumpMsgAlwaysA/W: debugger output, no switch, no event tracing.
void AlwaysVA(const char* format, va_list args);
void AlwaysVW(const WCHAR* format, va_list args);
// The current prefixes (for tests and the dumps that build their own lines).
const char* PrefixA();
const WCHAR* PrefixW();
// Library unload: unregisters the provider and frees the event-tracing module.
void Shutdown();
}  // namespace KelLog

// Narrow log line when g_bDumpMsg is set.
template <typename... Args>
inline void DumpMsgA(const char* format, Args... args) {
  if (g_bDumpMsg.load(std::memory_order_relaxed)) [[unlikely]]
    KelLog::WriteA(format, args...);
}
// Wide log line when g_bDumpMsg is set; %s takes a wide string.
template <typename... Args>
inline void DumpMsgW(const WCHAR* format, Args... args) {
  if (g_bDumpMsg.load(std::memory_order_relaxed)) [[unlikely]]
    KelLog::WriteW(format, args...);
}
// Always to the debugger output, without the switch and without event tracing.
void DumpMsgAlwaysA(const char* format, ...);
void DumpMsgAlwaysW(const WCHAR* format, ...);

// On destruction, when logging is on, prints "<name> end" for its narrow and its
// wide name to the standard output. Both names are owned copies (null when not set).
class ScopeEndTrace {
 public:
  ScopeEndTrace() = default;
  ScopeEndTrace(const char* name, const WCHAR* wideName);
  ~ScopeEndTrace();
  ScopeEndTrace(const ScopeEndTrace&) = delete;
  ScopeEndTrace& operator=(const ScopeEndTrace&) = delete;

  char* m_pszName = nullptr;
  WCHAR* m_pwszName = nullptr;
};
