// Debugger output, the performance counter and the built-in event-tracing provider.
#include "platform/Debug.h"

#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>

#include "platform/PlatformInternal.h"
#include "platform/Sync.h"
#include "platform/Text.h"

namespace {

// Recursive so a sink or consumer may itself write debug output.
std::recursive_mutex& DebugLock() {
  // Not deleted, like the sink below, so debug output still works from static destructors.
  static std::recursive_mutex* lock = new std::recursive_mutex;
  return *lock;
}
KelPlatform::DebugSink& Sink() {
  static KelPlatform::DebugSink* sink = new KelPlatform::DebugSink;
  return *sink;
}

void WriteStderr(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

void DebugOut(std::string_view text, bool wide) {
  // The lock is held while the sink runs. That is what delivers the calls one at a time, and a
  // slow sink holds up other threads' output.
  std::lock_guard<std::recursive_mutex> guard(DebugLock());
  if (Sink()) {
    Sink()(text, wide);
  } else {
    WriteStderr(text);
  }
}

}  // namespace

void OutputDebugStringA(LPCSTR text) {
  if (text == nullptr) return;
  // The bytes are passed on as they are, without a conversion from any code page.
  DebugOut(text, false);
}

void OutputDebugStringW(LPCWSTR text) {
  if (text == nullptr) return;
  // Running out of memory during the conversion loses the message instead of throwing into the
  // caller.
  try {
    DebugOut(WideToUtf8(std::u16string_view(text, wcslen16(text))), true);
  } catch (const std::bad_alloc&) {
  }
}

// Counts nanoseconds of the steady clock, so changes of the system time do not affect it. The unit
// must match QueryPerformanceFrequency: a difference of 1500000 divided by 1000000000 is 1.5 ms.
BOOL QueryPerformanceCounter(LONGLONG* counter) {
  if (counter == nullptr) return FALSE;
  *counter = std::chrono::duration_cast<std::chrono::nanoseconds>(
                 std::chrono::steady_clock::now().time_since_epoch())
                 .count();
  return TRUE;
}

BOOL QueryPerformanceFrequency(LONGLONG* frequency) {
  if (frequency == nullptr) return FALSE;
  *frequency = 1000000000;
  return TRUE;
}

ULONGLONG GetTickCount64() {
  // Same clock as QueryPerformanceCounter, cut down to whole milliseconds.
  return static_cast<ULONGLONG>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::steady_clock::now().time_since_epoch())
                                    .count());
}

namespace KelPlatform {
void SetDebugOutputSink(DebugSink sink) {
  // Waits for a sink call in progress on another thread, so the old sink is finished with by the
  // time it is replaced.
  std::lock_guard<std::recursive_mutex> guard(DebugLock());
  Sink() = std::move(sink);
}
}  // namespace KelPlatform

// ---- event tracing -------------------------------------------------------------

namespace {

// The providers and the consumer share one lock, separate from the debug output lock. It is
// recursive so that a consumer may register, unregister or write events itself.
struct TraceState {
  std::recursive_mutex lock;
  std::map<REGHANDLE, GUID> providers;
  // Handles count up from 1 and are not reused, so 0 does not name a provider and a stale handle
  // does not reach a later one.
  REGHANDLE next = 1;
  KelPlatform::TraceConsumer consumer;
};

TraceState& Trace() {
  static TraceState* state = new TraceState;
  return *state;
}

ULONG KelEventRegister(const GUID* provider, void*, void*, REGHANDLE* handle) {
  if (provider == nullptr || handle == nullptr) return ERROR_INVALID_PARAMETER;
  TraceState& t = Trace();
  std::lock_guard<std::recursive_mutex> guard(t.lock);
  try {
    const REGHANDLE h = t.next++;
    t.providers.emplace(h, *provider);
    *handle = h;
  } catch (const std::bad_alloc&) {
    *handle = 0;
    // The handle has been set to 0 by now, which KelEventWriteString and KelEventUnregister reject
    // as invalid.
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  return ERROR_SUCCESS;
}

ULONG KelEventUnregister(REGHANDLE handle) {
  TraceState& t = Trace();
  std::lock_guard<std::recursive_mutex> guard(t.lock);
  // erase returns how many entries it removed, so unregistering a handle a second time reports an
  // invalid handle.
  return t.providers.erase(handle) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

ULONG KelEventWriteString(REGHANDLE handle, uint8_t level, uint64_t keyword, LPCWSTR text) {
  if (text == nullptr) return ERROR_INVALID_PARAMETER;
  TraceState& t = Trace();
  std::lock_guard<std::recursive_mutex> guard(t.lock);
  auto it = t.providers.find(handle);
  if (it == t.providers.end()) return ERROR_INVALID_HANDLE;
  try {
    // The event owns copies of the GUID and the text, so it stays valid even if the consumer
    // unregisters this provider while handling it.
    KelPlatform::TraceEvent event{it->second, level, keyword, std::u16string(text, wcslen16(text))};
    if (t.consumer) {
      t.consumer(event);
    } else {
      const GUID& g = event.provider;
      std::string line = KelStringFormatA("[trace %08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X level %u keyword 0x%I64x] ",
                                          g.Data1, g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3],
                                          g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7], level, keyword);
      line += WideToUtf8(event.text);
      // Ends the line with a newline just when the text did not bring its own.
      if (line.empty() || line.back() != '\n') line.push_back('\n');
      // Goes straight to standard error, so trace lines do not reach an installed debug sink.
      WriteStderr(line);
    }
  } catch (const std::bad_alloc&) {
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  return ERROR_SUCCESS;
}

// The exported forms must keep the documented signatures.
constexpr PFN_EventRegister kRegister = KelEventRegister;
// The typed assignments make a changed signature a compile error. The casts in Advapi32Lookup
// would hide it.
constexpr PFN_EventWriteString kWriteString = KelEventWriteString;
constexpr PFN_EventUnregister kUnregister = KelEventUnregister;

}  // namespace

namespace KelPlatformInternal {
// Names match exactly, including case, and an unknown one gives null. The name itself must not be
// null, since string_view reads it. Callers have to cast the result back to the matching PFN type
// before calling it.
FARPROC Advapi32Lookup(const char* name) {
  const std::string_view n(name);
  if (n == "EventRegister") return reinterpret_cast<FARPROC>(kRegister);
  if (n == "EventWriteString") return reinterpret_cast<FARPROC>(kWriteString);
  if (n == "EventUnregister") return reinterpret_cast<FARPROC>(kUnregister);
  return nullptr;
}
}  // namespace KelPlatformInternal

namespace KelPlatform {
void SetEventTraceConsumer(TraceConsumer consumer) {
  TraceState& t = Trace();
  // Also waits for an event being delivered on another thread, because KelEventWriteString holds
  // the lock while the consumer runs.
  std::lock_guard<std::recursive_mutex> guard(t.lock);
  t.consumer = std::move(consumer);
}

size_t RegisteredTraceProviderCount() {
  TraceState& t = Trace();
  std::lock_guard<std::recursive_mutex> guard(t.lock);
  return t.providers.size();
}
}  // namespace KelPlatform
