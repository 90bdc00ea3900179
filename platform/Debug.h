// Debugger output, event tracing consumers and the performance counter.
#pragma once
#include <functional>
#include <string>
#include <string_view>
#include "platform/KelTypes.h"

// To standard error unless a sink is installed.
void OutputDebugStringA(LPCSTR text);
void OutputDebugStringW(LPCWSTR text);

// The event-tracing functions of the built-in "advapi32.dll", for GetProcAddress.
// The enable callback is accepted and never called.
using PFN_EventRegister = ULONG (*)(const GUID* provider, void* enableCallback, void* context, REGHANDLE* handle);
using PFN_EventWriteString = ULONG (*)(REGHANDLE handle, uint8_t level, uint64_t keyword, LPCWSTR text);
using PFN_EventUnregister = ULONG (*)(REGHANDLE handle);

BOOL QueryPerformanceCounter(LONGLONG* counter);
BOOL QueryPerformanceFrequency(LONGLONG* frequency);
ULONGLONG GetTickCount64();

namespace KelPlatform {
// Receives each OutputDebugString call as UTF-8 (wide = it came from the W form).
// Calls reach the sink one at a time; after SetDebugOutputSink returns the old
// sink is not called again.
using DebugSink = std::function<void(std::string_view utf8Text, bool wide)>;
void SetDebugOutputSink(DebugSink sink);  // empty: back to standard error

// Event tracing of the built-in "advapi32.dll" (EventRegister, EventWriteString,
// EventUnregister). Events of registered providers reach the consumer, else
// standard error.
struct TraceEvent {
  GUID provider;
  uint8_t level;
  uint64_t keyword;
  std::u16string text;
};
using TraceConsumer = std::function<void(const TraceEvent&)>;
void SetEventTraceConsumer(TraceConsumer consumer);  // empty: back to standard error
// Providers currently registered (test seam).
size_t RegisteredTraceProviderCount();
}  // namespace KelPlatform
