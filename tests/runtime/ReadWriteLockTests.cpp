/*
 * Checks that a reader-writer lock keeps writers alone, holds new readers back once a writer has
 * begun, and gives everything back on release. ProbeLock derives from the lock to read its two
 * events and its reader count, which lets a test wait for a given state instead of sleeping. The
 * threaded tests keep their own counts of readers and writers inside the lock. Worker threads note
 * a breach in an atomic, and the main thread checks it after joining them.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <latch>
#include <stdexcept>
#include <thread>
#include <vector>

#include "runtime/ReadWriteLock.h"

namespace {

// Exposes the lock's state to the tests.
class ProbeLock : public CReadWriteLock {
 public:
  // A zero timeout polls the event without blocking. The event is unsignaled from the moment a
  // writer begins until it releases, so this is true for a writer that holds the lock as well as
  // for one that waits.
  bool WriterPending() const { return WaitForSingleObject(m_hNoWriter, 0) == WAIT_TIMEOUT; }
  bool NoReaders() const { return WaitForSingleObject(m_hNoReaders, 0) == WAIT_OBJECT_0; }
  // Readers blocked at the writer gate (step 1 of ReadLock).
  size_t ReadersAtGate() const { return KelPlatform::WaitingThreadCount(m_hNoWriter); }
  // The count is read under the critical section that guards it, so the result is a consistent
  // value even while other threads enter or leave.
  LONG Readers() {
    EnterCriticalSection(&m_csReaderCount);
    const LONG n = m_nReaders;
    LeaveCriticalSection(&m_csReaderCount);
    return n;
  }
};

// There is no timeout, so a condition passed in must be one that is sure to come true.
void SpinUntil(const std::function<bool()>& condition) {
  while (!condition()) std::this_thread::yield();
}

// A reader arriving after a writer has begun waits until the writer has released,
// and the writer waits for the readers already inside.
TEST(RwLockMT, WaitingWriterKeepsNewReadersOut) {
  ProbeLock lock;
  std::atomic<int> readersInside{0};
  std::atomic<int> sequence{0};
  std::atomic<int> writerAt{-1}, lateReaderAt{-1};
  std::atomic<bool> writerSawReaders{false};
  // Manual reset and initially unsignaled: a single SetEvent lets both early readers go.
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::latch holding(2);

  std::vector<std::thread> early;
  for (int i = 0; i < 2; ++i) {
    early.emplace_back([&] {
      CAutoReadLock hold(lock);
      // Counted before the latch is released, so both readers are known to be inside when
      // holding.wait() returns.
      ++readersInside;
      holding.count_down();
      WaitForSingleObject(release, INFINITE);
      // Lowered while the lock is still held. A writer that sees a nonzero count has therefore
      // really been let in beside a reader.
      --readersInside;
    });
  }
  holding.wait();
  EXPECT_EQ(lock.Readers(), 2);

  std::thread writer([&] {
    CAutoWriteLock hold(lock);
    writerSawReaders = readersInside.load() != 0;
    writerAt = sequence++;
  });
  // The late reader may start only after the writer has closed the gate; if it came earlier it
  // would be entitled to enter, and the order checked below would not hold.
  SpinUntil([&] { return lock.WriterPending(); });

  std::thread late([&] {
    CAutoReadLock hold(lock);
    lateReaderAt = sequence++;
  });
  // The late reader is held at the gate while the two readers are still inside.
  SpinUntil([&] { return lock.ReadersAtGate() == 1 || lateReaderAt.load() != -1; });
  // The wait above also ends when the late reader gets in, so a lock that lets it pass fails here
  // instead of hanging the test.
  EXPECT_EQ(lateReaderAt.load(), -1) << "a reader passed a waiting writer";
  EXPECT_EQ(writerAt.load(), -1);  // the two readers still hold the lock
  SetEvent(release);
  for (auto& t : early) t.join();
  writer.join();
  late.join();
  CloseHandle(release);

  EXPECT_FALSE(writerSawReaders.load());
  // The shared sequence number gives the order of entry: writer 0, late reader 1.
  EXPECT_EQ(writerAt.load(), 0);
  EXPECT_EQ(lateReaderAt.load(), 1);
  EXPECT_EQ(lock.Readers(), 0);
}

// The count goes 2, 1, 0, and the no-readers event must be set at the last step, not at the first
// unlock. Everything runs on one thread, so WriteLock would block for good if that event stayed
// unset.
TEST(RwLockMT, CountReturnsToZeroAndWriterAcquiresAtOnce) {
  ProbeLock lock;
  lock.ReadLock();
  lock.ReadLock();
  EXPECT_EQ(lock.Readers(), 2);
  EXPECT_FALSE(lock.NoReaders());
  lock.ReadUnlock();
  EXPECT_FALSE(lock.NoReaders());
  lock.ReadUnlock();
  EXPECT_EQ(lock.Readers(), 0);
  EXPECT_TRUE(lock.NoReaders());
  lock.WriteLock();
  EXPECT_TRUE(lock.WriterPending());
  lock.WriteUnlock();
  EXPECT_FALSE(lock.WriterPending());
  EXPECT_EQ(lock.Readers(), 0);  // a write release leaves the count alone
}

// Unwinding destroys the holder before the catch block is entered, so the lock has to be free
// afterwards. The two holders are built from a reference and from a pointer, which covers both
// constructors.
TEST(RwLockMT, ScopedHoldersReleaseOnException) {
  ProbeLock lock;
  try {
    CAutoWriteLock hold(lock);
    throw std::runtime_error("x");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(lock.WriterPending());
  try {
    CAutoReadLock hold(&lock);
    throw std::runtime_error("x");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(lock.Readers(), 0);
}

// A writer's release while a writer and readers wait: whoever gets in, a writer
// is always alone.
TEST(RwLockMT, WriterReleaseWithWritersAndReadersWaiting) {
  ProbeLock lock;
  std::atomic<int> readers{0}, writers{0};
  std::atomic<bool> violation{false};
  // Held by the main thread so that one writer and four readers can queue up behind it.
  lock.WriteLock();
  constexpr int kReaders = 4;
  std::latch started(kReaders + 1);
  std::vector<std::thread> threads;
  threads.emplace_back([&] {
    // Counted down before the lock is requested, so a thread may reach the lock only after the
    // release below. The check does not depend on it, since a writer must be alone in whatever
    // order they enter.
    started.count_down();
    CAutoWriteLock hold(lock);
    if (++writers != 1 || readers.load() != 0) violation = true;
    --writers;
  });
  for (int i = 0; i < kReaders; ++i) {
    threads.emplace_back([&] {
      started.count_down();
      CAutoReadLock hold(lock);
      ++readers;
      if (writers.load() != 0) violation = true;
      --readers;
    });
  }
  started.wait();
  lock.WriteUnlock();
  for (auto& t : threads) t.join();
  EXPECT_FALSE(violation.load());
  EXPECT_EQ(lock.Readers(), 0);
  EXPECT_FALSE(lock.WriterPending());
}

TEST(RwLockMT, ReadersAndWritersUnderContention) {
  CReadWriteLock lock;
  std::atomic<int> readers{0}, writers{0};
  std::atomic<bool> violation{false};
  // A plain variable on purpose of the check: the lock alone must order the accesses to it.
  long long shared = 0;  // written by writers only, read by readers
  constexpr int kIterations = 2000;
  // Two writers and four readers; the main thread just joins them.
  std::latch start(6);
  std::vector<std::thread> threads;
  for (int w = 0; w < 2; ++w) {
    threads.emplace_back([&] {
      start.arrive_and_wait();
      for (int i = 0; i < kIterations; ++i) {
        CAutoWriteLock hold(lock);
        if (++writers != 1 || readers.load() != 0) violation = true;
        ++shared;
        --writers;
      }
    });
  }
  for (int r = 0; r < 4; ++r) {
    threads.emplace_back([&] {
      start.arrive_and_wait();
      long long last = 0;
      for (int i = 0; i < kIterations; ++i) {
        CAutoReadLock hold(lock);
        ++readers;
        // The value grows under the write lock, so a reader that finds it smaller than at its last
        // visit has seen stale data.
        if (writers.load() != 0 || shared < last) violation = true;
        last = shared;
        --readers;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_FALSE(violation.load());
  // 2 * 2,000 = 4,000; a smaller total would mean that two writers overlapped and an increment was
  // lost.
  EXPECT_EQ(shared, 2 * kIterations);
}

}  // namespace
