// Event wake-up rules, waits on several handles, semaphores and critical sections.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/Win32.h"

namespace {

// Blocks until n waits are parked on the handle and not yet released.
void AwaitWaiters(HANDLE h, size_t n) {
  while (KelPlatform::WaitingThreadCount(h) != n) std::this_thread::yield();
}

// Owns the events it creates and closes them when the test function ends, including when a failed
// ASSERT returns early.
struct Handles {
  std::vector<HANDLE> list;
  ~Handles() {
    for (HANDLE h : list) CloseHandle(h);
  }
  // With manual TRUE the event stays set until ResetEvent; with FALSE one successful wait consumes
  // the signal.
  HANDLE Event(BOOL manual, BOOL initial) {
    list.push_back(CreateEventW(nullptr, manual, initial, nullptr));
    return list.back();
  }
};

// SetEvent itself has to release the parked waiters. If they only woke and looked at the event
// again, the reset that follows at once could leave them blocked and the joins would hang.
TEST(SyncMT, ManualResetSetThenResetReleasesEveryWaiter) {
  Handles h;
  HANDLE ev = h.Event(TRUE, FALSE);
  constexpr int kThreads = 4;
  // The start value differs from WAIT_OBJECT_0, which is 0, so an element that was not written
  // fails the check. Each thread writes its own element and the test reads them after the joins,
  // so no lock is needed.
  std::vector<DWORD> results(kThreads, 12345);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] { results[i] = WaitForSingleObject(ev, INFINITE); });
  // All four must be parked before the set. A thread arriving after ResetEvent would find the
  // event off and wait forever.
  AwaitWaiters(ev, kThreads);
  ASSERT_TRUE(SetEvent(ev));
  ASSERT_TRUE(ResetEvent(ev));
  for (auto& t : threads) t.join();
  for (DWORD r : results) EXPECT_EQ(WAIT_OBJECT_0, r);
  EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(ev, 0));  // the reset held
}

TEST(SyncMT, AutoResetReleasesOneWaiterPerSet) {
  Handles h;
  HANDLE ev = h.Event(FALSE, FALSE);
  std::atomic<int> released{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 3; ++i)
    threads.emplace_back([&] {
      if (WaitForSingleObject(ev, INFINITE) == WAIT_OBJECT_0) ++released;
    });
  AwaitWaiters(ev, 3);
  ASSERT_TRUE(SetEvent(ev));
  // The count can be read straight after the set because a taken waiter leaves it during SetEvent,
  // not when its thread next runs.
  EXPECT_EQ(2u, KelPlatform::WaitingThreadCount(ev));  // exactly one taken
  EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(ev, 0));  // and the event was consumed
  // Two sets in a row release two threads here because each is handed to a parked waiter. With
  // nobody waiting they would merge into one signal.
  SetEvent(ev);
  SetEvent(ev);
  for (auto& t : threads) t.join();
  EXPECT_EQ(3, released.load());
}

TEST(Sync, EventStatesAndTimeouts) {
  Handles h;
  HANDLE manualOn = h.Event(TRUE, TRUE);
  HANDLE autoOn = h.Event(FALSE, TRUE);
  HANDLE off = h.Event(FALSE, FALSE);
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(manualOn, 0));
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(manualOn, 5));  // stays set
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(autoOn, 0));
  EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(autoOn, 0));     // taken by the first wait
  EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(off, 0));
  EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(off, 1));
  SetEvent(off);
  SetEvent(off);  // an auto-reset event holds one signal, not a count
  // An infinite wait returns at once here, since the merged signal is still pending.
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(off, INFINITE));
  EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(off, 0));
}

TEST(Sync, BadHandles) {
  EXPECT_EQ(WAIT_FAILED, WaitForSingleObject(nullptr, 0));
  HANDLE ev = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  ASSERT_TRUE(CloseHandle(ev));
  // The test creates no new handle after the close, so it does not itself cause the old value to
  // be issued again before these calls.
  EXPECT_EQ(WAIT_FAILED, WaitForSingleObject(ev, 0));
  EXPECT_FALSE(SetEvent(ev));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());
  EXPECT_FALSE(CloseHandle(ev));
  HANDLE list[2] = {nullptr, nullptr};
  // Both counts are out of range while the array holds two entries, so the count has to be refused
  // before the array is walked.
  EXPECT_EQ(WAIT_FAILED, WaitForMultipleObjects(0, list, FALSE, 0));
  EXPECT_EQ(WAIT_FAILED, WaitForMultipleObjects(MAXIMUM_WAIT_OBJECTS + 1, list, FALSE, 0));
}

TEST(Sync, WaitAnyGivesLowestSignalledIndex) {
  Handles h;
  HANDLE list[3] = {h.Event(FALSE, FALSE), h.Event(FALSE, FALSE), h.Event(TRUE, FALSE)};
  EXPECT_EQ(WAIT_TIMEOUT, WaitForMultipleObjects(3, list, FALSE, 0));
  // The higher index is signalled first, so a result of 1 shows that position in the array
  // decides, not the order of the sets. Only the reported handle is consumed.
  SetEvent(list[2]);
  SetEvent(list[1]);
  EXPECT_EQ(WAIT_OBJECT_0 + 1, WaitForMultipleObjects(3, list, FALSE, 0));
  EXPECT_EQ(WAIT_OBJECT_0 + 2, WaitForMultipleObjects(3, list, FALSE, 0));  // [1] was consumed
  EXPECT_EQ(WAIT_OBJECT_0 + 2, WaitForMultipleObjects(3, list, FALSE, 0));  // [2] is manual
}

// list[0] is auto-reset and starts set; list[1] is manual and starts off. If the wait that times
// out took list[0], nothing would set it again and the second wait-all would time out too.
TEST(Sync, WaitAllTakesNothingUntilEveryHandleIsSignalled) {
  Handles h;
  HANDLE list[2] = {h.Event(FALSE, TRUE), h.Event(TRUE, FALSE)};
  EXPECT_EQ(WAIT_TIMEOUT, WaitForMultipleObjects(2, list, TRUE, 0));
  SetEvent(list[1]);
  EXPECT_EQ(WAIT_OBJECT_0, WaitForMultipleObjects(2, list, TRUE, 0));  // [0] was left untaken
  EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(list[0], 0));            // and now it is taken
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(list[1], 0));
}

TEST(SyncMT, BlockedWaitAllAndWaitAny) {
  Handles h;
  HANDLE all[2] = {h.Event(FALSE, FALSE), h.Event(FALSE, FALSE)};
  DWORD allResult = 0;
  std::thread waiterAll([&] { allResult = WaitForMultipleObjects(2, all, TRUE, INFINITE); });
  // One wait on two handles is counted on both of them, so seeing it on all[0] is enough to know
  // that it is parked.
  AwaitWaiters(all[0], 1);
  SetEvent(all[0]);
  EXPECT_EQ(1u, KelPlatform::WaitingThreadCount(all[1]));  // one of two is not enough
  SetEvent(all[1]);
  waiterAll.join();
  EXPECT_EQ(WAIT_OBJECT_0, allResult);
  // A wait-any with zero timeout polls both events at once: a timeout means that neither kept its
  // signal.
  EXPECT_EQ(WAIT_TIMEOUT, WaitForMultipleObjects(2, all, FALSE, 0));  // both were taken

  HANDLE any[2] = {h.Event(FALSE, FALSE), h.Event(FALSE, FALSE)};
  DWORD anyResult = 0;
  std::thread waiterAny([&] { anyResult = WaitForMultipleObjects(2, any, FALSE, INFINITE); });
  AwaitWaiters(any[1], 1);
  // Index 1 is signalled so that the expected result differs from the initial 0 of anyResult.
  SetEvent(any[1]);
  waiterAny.join();
  EXPECT_EQ(WAIT_OBJECT_0 + 1, anyResult);
}

TEST(Sync, SemaphoreCounts) {
  HANDLE s = CreateSemaphoreW(nullptr, 2, 2, nullptr);
  ASSERT_NE(nullptr, s);
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(s, 0));
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(s, 0));
  EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(s, 0));
  LONG previous = -1;
  // The count is 0 and the maximum 2, so releasing 3 is refused as a whole rather than cut to 2.
  // The next two releases prove it by reporting previous counts of 0 and 1.
  EXPECT_FALSE(ReleaseSemaphore(s, 3, &previous));
  EXPECT_EQ(static_cast<DWORD>(ERROR_TOO_MANY_POSTS), GetLastError());
  EXPECT_TRUE(ReleaseSemaphore(s, 1, &previous));
  EXPECT_EQ(0, previous);
  EXPECT_TRUE(ReleaseSemaphore(s, 1, &previous));
  EXPECT_EQ(1, previous);
  // An initial count above the maximum gives no semaphore.
  EXPECT_EQ(nullptr, CreateSemaphoreW(nullptr, 3, 2, nullptr));
  CloseHandle(s);
}

TEST(SyncMT, SemaphoreReleaseWakesThatManyWaiters) {
  HANDLE s = CreateSemaphoreW(nullptr, 0, 10, nullptr);
  std::vector<std::thread> threads;
  for (int i = 0; i < 3; ++i) threads.emplace_back([&] { WaitForSingleObject(s, INFINITE); });
  AwaitWaiters(s, 3);
  ReleaseSemaphore(s, 2, nullptr);
  // Both units go to parked waiters inside ReleaseSemaphore, so one waiter is left at once. Three
  // units for three waiters leave the count at 0 at the end.
  EXPECT_EQ(1u, KelPlatform::WaitingThreadCount(s));
  ReleaseSemaphore(s, 1, nullptr);
  for (auto& t : threads) t.join();
  EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(s, 0));
  CloseHandle(s);
}

// Ownership belongs to a thread, so whether the section is free can only be asked from another
// thread. The helper thread tries to enter once per question, with ask and answered keeping the
// two in step.
TEST(SyncMT, CriticalSectionIsRecursive) {
  CRITICAL_SECTION cs;
  InitializeCriticalSection(&cs);
  HANDLE ask = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HANDLE answered = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  std::atomic<bool> stop{false};
  std::atomic<int> lastTry{-1};
  std::thread other([&] {
    for (;;) {
      WaitForSingleObject(ask, INFINITE);
      if (stop) return;
      const BOOL got = TryEnterCriticalSection(&cs);
      // The helper gives the section back before it answers, so a successful try does not block a
      // later entry by the test thread.
      if (got) LeaveCriticalSection(&cs);
      // Stored before answered is set, so otherCanEnter reads the result of its own question and
      // not of the one before.
      lastTry = got;
      SetEvent(answered);
    }
  });
  auto otherCanEnter = [&] {
    SetEvent(ask);
    WaitForSingleObject(answered, INFINITE);
    return lastTry.load() == TRUE;
  };
  // Three entries need three leaves: after two of them the section is still held, and the third
  // frees it.
  EnterCriticalSection(&cs);
  EXPECT_TRUE(TryEnterCriticalSection(&cs));  // the owner enters again
  EnterCriticalSection(&cs);
  EXPECT_FALSE(otherCanEnter());
  LeaveCriticalSection(&cs);
  LeaveCriticalSection(&cs);
  EXPECT_FALSE(otherCanEnter());  // still held once
  LeaveCriticalSection(&cs);
  EXPECT_TRUE(otherCanEnter());
  // stop must be set before ask, because the helper looks at it only after waking. The join must
  // come before the section and events are destroyed, as the helper uses them.
  stop = true;
  SetEvent(ask);
  other.join();
  DeleteCriticalSection(&cs);
  CloseHandle(ask);
  CloseHandle(answered);
}

TEST(SyncMT, CriticalSectionExcludes) {
  CRITICAL_SECTION cs;
  InitializeCriticalSection(&cs);
  int counter = 0;  // plain int: the section is the only guard
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 1000; ++i) {
        EnterCriticalSection(&cs);
        // The section is entered twice so that the inner leave must keep it held. Four threads
        // adding 1000 each give 4000 only if no increment is lost.
        EnterCriticalSection(&cs);
        ++counter;
        LeaveCriticalSection(&cs);
        LeaveCriticalSection(&cs);
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(4000, counter);
  DeleteCriticalSection(&cs);
}

TEST(SyncMT, LastErrorIsPerThread) {
  SetLastError(5);
  // 99 is neither the expected 0 nor either of the codes set here, so a 0 shows that the new
  // thread really read its own fresh value.
  DWORD seen = 99;
  std::thread other([&] {
    seen = GetLastError();
    SetLastError(7);
  });
  other.join();
  EXPECT_EQ(0u, seen);
  EXPECT_EQ(5u, GetLastError());
}

}  // namespace
