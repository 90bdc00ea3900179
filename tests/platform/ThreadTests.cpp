// Threads: exit codes, joins, suspended start, ids, priorities, processor count.
#include <gtest/gtest.h>

#include <atomic>

#include "platform/Win32.h"

namespace {

// Starts small routines with CreateThread and checks what their handles report: exit code,
// signalled state, suspend count, id and priority. Most routines get a pointer to an object on the
// test's stack, so the test has to wait for the thread before that object goes away. Gate holds
// its thread at an event until the test sets it, which lets the test look at a thread that cannot
// have finished.
struct Gate {
  HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  DWORD result = 42;
  ~Gate() { CloseHandle(go); }
};

DWORD WaitThenReturn(void* p) {
  auto* g = static_cast<Gate*>(p);
  WaitForSingleObject(g->go, INFINITE);
  return g->result;
}

TEST(ThreadMT, ExitCodeIsStillActiveUntilTheRoutineReturns) {
  Gate gate;
  HANDLE t = CreateThread(nullptr, 0, WaitThenReturn, &gate, 0, nullptr);
  ASSERT_NE(nullptr, t);
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeThread(t, &code));
  EXPECT_EQ(STILL_ACTIVE, code);
  // STILL_ACTIVE is an ordinary number, so a routine that returned 259 would look as if it were
  // running. The zero wait on the handle tells the two apart.
  EXPECT_EQ(259u, code);
  EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(t, 0));
  // Must come before the infinite wait, as the routine is blocked on this event.
  SetEvent(gate.go);
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(t, INFINITE));
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(t, 0));  // stays signalled
  ASSERT_TRUE(GetExitCodeThread(t, &code));
  EXPECT_EQ(42u, code);
  EXPECT_TRUE(CloseHandle(t));
}

// Calls ExitThread one level below the thread routine, so the thread must end from inside a nested
// call.
void Leave(DWORD code) { ExitThread(code); }

DWORD ExitsEarly(void* p) {
  Leave(7);
  *static_cast<int*>(p) = 1;  // never reached
  return 0;
}

TEST(ThreadMT, ExitThreadEndsWithItsCode) {
  int reached = 0;
  HANDLE t = CreateThread(nullptr, 0, ExitsEarly, &reached, 0, nullptr);
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(t, INFINITE));
  DWORD code = 0;
  GetExitCodeThread(t, &code);
  EXPECT_EQ(7u, code);
  EXPECT_EQ(0, reached);
  CloseHandle(t);
}

struct Start {
  int written = 0;  // plain: ordered only by ResumeThread
  // Tells the outcomes apart: -1 if the routine did not run, 0 if it ran before the test wrote, 5
  // if it ran after.
  int seen = -1;
  DWORD id = 0;
};

DWORD RecordStart(void* p) {
  auto* s = static_cast<Start*>(p);
  s->seen = s->written;
  s->id = GetCurrentThreadId();
  return 0;
}

// Both calls return the count from before the change. Creation leaves it at 1, SuspendThread
// returns 1 and makes it 2, and the two resumes return 2 and then 1, the last one reaching 0 and
// starting the thread.
TEST(ThreadMT, SuspendedThreadStartsAtTheLastResume) {
  Start s;
  DWORD id = 0;
  HANDLE t = CreateThread(nullptr, 0, RecordStart, &s, CREATE_SUSPENDED, &id);
  ASSERT_NE(nullptr, t);
  EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(t, 0));
  EXPECT_EQ(1u, SuspendThread(t));  // once more while still suspended
  s.written = 5;
  EXPECT_EQ(2u, ResumeThread(t));
  EXPECT_EQ(1u, ResumeThread(t));  // this one starts it
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(t, INFINITE));
  EXPECT_EQ(5, s.seen);
  EXPECT_EQ(0u, ResumeThread(t));
  EXPECT_EQ(static_cast<DWORD>(-1), SuspendThread(t));  // no suspension of a started thread
  // The id given at creation, the one the thread sees itself and the one looked up from the handle
  // must agree.
  EXPECT_EQ(id, s.id);
  EXPECT_EQ(id, GetThreadId(t));
  EXPECT_NE(id, GetCurrentThreadId());
  CloseHandle(t);
}

// The number travels inside the pointer value, so there is no object to keep alive.
DWORD ReturnParameter(void* p) { return static_cast<DWORD>(reinterpret_cast<uintptr_t>(p)); }

TEST(ThreadMT, WaitAllJoinsSeveralThreads) {
  HANDLE t[3];
  // Exit codes 10, 11 and 12 tell the threads apart and differ from the initial 0 of code.
  for (uintptr_t i = 0; i < 3; ++i) t[i] = CreateThread(nullptr, 64 * 1024, ReturnParameter, reinterpret_cast<void*>(i + 10), 0, nullptr);
  ASSERT_EQ(WAIT_OBJECT_0, WaitForMultipleObjects(3, t, TRUE, INFINITE));
  for (DWORD i = 0; i < 3; ++i) {
    DWORD code = 0;
    GetExitCodeThread(t[i], &code);
    EXPECT_EQ(10 + i, code);
    CloseHandle(t[i]);
  }
}

TEST(ThreadMT, PrioritiesAreRecorded) {
  Gate gate;
  // Created suspended, so the priority is set and read before the routine starts.
  HANDLE t = CreateThread(nullptr, 0, WaitThenReturn, &gate, CREATE_SUSPENDED, nullptr);
  EXPECT_EQ(THREAD_PRIORITY_NORMAL, GetThreadPriority(t));
  EXPECT_TRUE(SetThreadPriority(t, THREAD_PRIORITY_ABOVE_NORMAL));
  EXPECT_EQ(THREAD_PRIORITY_ABOVE_NORMAL, GetThreadPriority(t));
  // A refused value leaves the earlier priority in place, as the next check shows.
  EXPECT_FALSE(SetThreadPriority(t, 5));
  EXPECT_EQ(THREAD_PRIORITY_ABOVE_NORMAL, GetThreadPriority(t));
  EXPECT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_LOWEST));
  EXPECT_EQ(THREAD_PRIORITY_LOWEST, GetThreadPriority(GetCurrentThread()));
  // The test runs on the runner's own thread, so the priority is put back for the tests that
  // follow.
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL);
  SetEvent(gate.go);
  ResumeThread(t);
  WaitForSingleObject(t, INFINITE);
  CloseHandle(t);
  // The handle is closed by now, so the error value comes back instead of the last priority.
  EXPECT_EQ(THREAD_PRIORITY_ERROR_RETURN, GetThreadPriority(t));
}

TEST(Thread, ProcessorCountOverride) {
  SYSTEM_INFO info{};
  GetSystemInfo(&info);
  EXPECT_GE(info.dwNumberOfProcessors, 1u);
  EXPECT_GT(info.dwPageSize, 0u);
  KelPlatform::SetProcessorCountOverride(3);
  GetSystemInfo(&info);
  EXPECT_EQ(3u, info.dwNumberOfProcessors);
  // Zero removes the override. Without this call later tests in the process would go on seeing 3
  // processors.
  KelPlatform::SetProcessorCountOverride(0);
  GetSystemInfo(&info);
  EXPECT_GE(info.dwNumberOfProcessors, 1u);
}

// A null routine is refused at creation, with a null handle and an error code, so no thread
// starts.
TEST(Thread, NullRoutineIsRefused) {
  EXPECT_EQ(nullptr, CreateThread(nullptr, 0, nullptr, nullptr, 0, nullptr));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
}

}  // namespace
