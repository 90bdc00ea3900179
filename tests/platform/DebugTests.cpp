// Debugger output sinks, the performance counter and the built-in event tracing.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/Win32.h"

namespace {

// Installs itself as the debug output sink for its lifetime and records each call with its wide
// flag.
struct SinkCapture {
  std::mutex lock;
  std::vector<std::pair<std::string, bool>> calls;
  SinkCapture() {
    // The lambda holds this, so the object has to stay at its address until the destructor has
    // removed the sink.
    KelPlatform::SetDebugOutputSink([this](std::string_view text, bool wide) {
      std::lock_guard<std::mutex> g(lock);
      // The view is copied into a string because its text need not outlive the call.
      calls.emplace_back(std::string(text), wide);
    });
  }
  ~SinkCapture() { KelPlatform::SetDebugOutputSink(nullptr); }
};

TEST(DebugOutput, SinkReceivesEachCallAsUtf8) {
  SinkCapture sink;
  OutputDebugStringA("narrow line\n");
  OutputDebugStringW(u"wide \u00E9\n");
  ASSERT_EQ(2u, sink.calls.size());
  EXPECT_EQ("narrow line\n", sink.calls[0].first);
  EXPECT_FALSE(sink.calls[0].second);
  // U+00E9 arrives as its two UTF-8 bytes, C3 A9.
  EXPECT_EQ("wide \xC3\xA9\n", sink.calls[1].first);
  EXPECT_TRUE(sink.calls[1].second);
}

TEST(DebugOutput, WithoutSinkGoesToStandardError) {
  testing::internal::CaptureStderr();
  OutputDebugStringA("to stderr 1\n");
  OutputDebugStringW(u"to stderr 2\n");
  EXPECT_EQ("to stderr 1\nto stderr 2\n", testing::internal::GetCapturedStderr());
}

// Lines of different threads may interleave, but each must arrive in one piece and in the order
// its thread wrote it.
TEST(DebugOutputMT, ConcurrentCallsArriveWhole) {
  SinkCapture sink;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 100; ++i) OutputDebugStringA(KelStringFormatA("thread %d line %d\n", t, i).c_str());
    });
  // Once all threads are joined, the calls can be read without taking the lock.
  for (auto& th : threads) th.join();
  ASSERT_EQ(400u, sink.calls.size());
  // The line number expected next from each thread; a lost, repeated or reordered line breaks the
  // sequence.
  std::vector<int> next(4, 0);
  for (const auto& [text, wide] : sink.calls) {
    int t = -1, i = -1;
    ASSERT_EQ(2, sscanf(text.c_str(), "thread %d line %d\n", &t, &i)) << text;
    EXPECT_EQ(next[t]++, i);  // each thread's lines in its own order
  }
}

TEST(PerformanceCounter, SteadyAndNanosecondFrequency) {
  LONGLONG frequency = 0, a = 0, b = 0;
  ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
  // 10^9 ticks per second, so one tick is one nanosecond.
  EXPECT_EQ(1000000000, frequency);
  ASSERT_TRUE(QueryPerformanceCounter(&a));
  ASSERT_TRUE(QueryPerformanceCounter(&b));
  // Equal readings are allowed, as two calls may fall into the same tick.
  EXPECT_LE(a, b);
  EXPECT_FALSE(QueryPerformanceCounter(nullptr));
  const ULONGLONG t0 = GetTickCount64();
  EXPECT_LE(t0, GetTickCount64());
}

constexpr GUID kProvider = {0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};

// Looks up the tracing functions by name. Members are initialised in the order they are declared,
// so module has to stay ahead of the three pointers that use it.
struct Tracing {
  HMODULE module = LoadLibraryW(u"advapi32.dll");
  PFN_EventRegister reg = reinterpret_cast<PFN_EventRegister>(GetProcAddress(module, "EventRegister"));
  PFN_EventWriteString write = reinterpret_cast<PFN_EventWriteString>(GetProcAddress(module, "EventWriteString"));
  PFN_EventUnregister unreg = reinterpret_cast<PFN_EventUnregister>(GetProcAddress(module, "EventUnregister"));
  ~Tracing() { FreeLibrary(module); }
};

TEST(EventTracing, BuiltinProviderDeliversToConsumer) {
  Tracing t;
  ASSERT_NE(nullptr, t.module);
  ASSERT_NE(nullptr, t.reg);
  ASSERT_NE(nullptr, t.write);
  ASSERT_NE(nullptr, t.unreg);
  // A name the module does not offer gives null rather than a stub.
  EXPECT_EQ(nullptr, GetProcAddress(t.module, "EventWriteTransfer"));
  // The module is found again regardless of case and with the same handle.
  EXPECT_EQ(t.module, GetModuleHandleW(u"ADVAPI32.DLL"));

  std::vector<KelPlatform::TraceEvent> events;
  // The consumer refers to the local events vector, so it has to be removed before this test ends.
  KelPlatform::SetEventTraceConsumer([&](const KelPlatform::TraceEvent& e) { events.push_back(e); });
  // The count is compared with its earlier value, so providers registered elsewhere do not disturb
  // the test.
  const size_t before = KelPlatform::RegisteredTraceProviderCount();
  REGHANDLE handle = 0;
  ASSERT_EQ(static_cast<ULONG>(ERROR_SUCCESS), t.reg(&kProvider, nullptr, nullptr, &handle));
  EXPECT_NE(0u, handle);
  EXPECT_EQ(before + 1, KelPlatform::RegisteredTraceProviderCount());
  EXPECT_EQ(static_cast<ULONG>(ERROR_SUCCESS), t.write(handle, 5, 0, u"[Kel] line\n"));
  EXPECT_EQ(static_cast<ULONG>(ERROR_SUCCESS), t.write(handle, 2, 0x10, u"second"));
  EXPECT_EQ(static_cast<ULONG>(ERROR_SUCCESS), t.unreg(handle));
  EXPECT_EQ(before, KelPlatform::RegisteredTraceProviderCount());
  // The handle is dead after unregistering: the write reports an error and must not reach the
  // consumer, which is still installed. That is why only two events are expected below.
  EXPECT_EQ(static_cast<ULONG>(ERROR_INVALID_HANDLE), t.write(handle, 5, 0, u"dropped"));
  KelPlatform::SetEventTraceConsumer(nullptr);

  ASSERT_EQ(2u, events.size());
  EXPECT_TRUE(events[0].provider == kProvider);
  EXPECT_EQ(5, events[0].level);
  EXPECT_EQ(0u, events[0].keyword);
  EXPECT_EQ(std::u16string(u"[Kel] line\n"), events[0].text);
  EXPECT_EQ(2, events[1].level);
  EXPECT_EQ(0x10u, events[1].keyword);
}

TEST(EventTracing, WithoutConsumerGoesToStandardError) {
  Tracing t;
  REGHANDLE handle = 0;
  ASSERT_EQ(static_cast<ULONG>(ERROR_SUCCESS), t.reg(&kProvider, nullptr, nullptr, &handle));
  // Capturing starts after registration, so only the output of the write is examined.
  testing::internal::CaptureStderr();
  t.write(handle, 5, 0, u"traced text \u00E9");
  const std::string err = testing::internal::GetCapturedStderr();
  t.unreg(handle);
  EXPECT_NE(std::string::npos, err.find("traced text \xC3\xA9")) << err;
  // The provider is printed as a GUID: the first two of its eight trailing bytes form the group
  // 0102, the other six the last group.
  EXPECT_NE(std::string::npos, err.find("12345678-9ABC-DEF0-0102-030405060708")) << err;
}

}  // namespace
