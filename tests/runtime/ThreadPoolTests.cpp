/*
 * Exercises a thread pool that takes a plain function and a context pointer, hands back an id and
 * gives up the result once through WaitTask. Job turns a closure into that pair, and BlockingJob
 * holds a worker inside a task until the test releases it, which makes the number of busy workers
 * predictable. ProcessorCount and the thread creation hook change process-wide state, so they are
 * put back before another test can see them. The pool keeps pointers to the jobs, so a job has to
 * outlive its task.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <functional>
#include <latch>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "runtime/ThreadCreate.h"
#include "runtime/ThreadPool.h"

namespace {

void SpinUntil(const std::function<bool()>& condition) {
  while (!condition()) std::this_thread::yield();
}

// A pool task as a closure; the pool calls Trampoline with it as the context.
struct Job {
  std::function<HRESULT()> work;
  // Static, so that its address fits the pool's plain function parameter; the context must point
  // to a Job that is still alive when a worker gets here.
  static HRESULT Trampoline(void* context) { return static_cast<Job*>(context)->work(); }
};

// Sets the processor count the pools see while alive.
class ProcessorCount {
 public:
  // Declared before the pool in the tests that use it, so the count is in force when the pool is
  // built and is lifted after the pool is gone.
  explicit ProcessorCount(DWORD count) { KelPlatform::SetProcessorCountOverride(count); }
  ~ProcessorCount() { KelPlatform::SetProcessorCountOverride(0); }
};

// A task that blocks until released and reports where it ran.
struct BlockingJob {
  // The closure captures this, so the object must stay at one address; a vector of these therefore
  // holds unique_ptr.
  explicit BlockingJob(HRESULT hr = S_OK)
      : job{[this, hr] {
          threadId = GetCurrentThreadId();
          // Set after threadId is stored, so whoever waits for started can read the thread id.
          started.Set();
          WaitForSingleObject(release, INFINITE);
          return hr;
        }} {}
  // The task waits on this handle, so it must have been released and collected before the job goes
  // out of scope.
  ~BlockingJob() {
    CloseHandle(release);
  }
  struct Event {
    // Manual reset and initially unset: once set it stays set, so several waits or a late one all
    // pass.
    HANDLE h = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ~Event() { CloseHandle(h); }
    void Set() { SetEvent(h); }
    // A limit of 0 polls the event and returns at once.
    bool IsSet() const { return WaitForSingleObject(h, 0) == WAIT_OBJECT_0; }
    void Wait() const { WaitForSingleObject(h, INFINITE); }
  };
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  Event started;
  std::atomic<DWORD> threadId{0};
  Job job;
  void Release() { SetEvent(release); }
};

TEST(ThreadPoolMT, ArgumentsIdsAndResults) {
  CThreadPool pool;
  EXPECT_EQ(pool.GetThreadCount(), 0u);  // no thread until the first task
  Job job{[] { return static_cast<HRESULT>(0x80000042u); }};
  // A marker value: the refused calls below must leave it untouched.
  UINT id = 99;
  EXPECT_EQ(pool.AddTask(nullptr, &job, &id, 0), E_INVALIDARG);
  EXPECT_EQ(pool.AddTask(&Job::Trampoline, &job, nullptr, 0), E_INVALIDARG);
  EXPECT_EQ(id, 99u);
  for (UINT expected = 0; expected < 3; ++expected) {
    ASSERT_EQ(pool.AddTask(&Job::Trampoline, &job, &id, 0), S_OK);
    EXPECT_EQ(id, expected);  // ids count up from 0
    HRESULT result = S_OK;
    // Two codes come back: the return value tells whether the wait worked, result holds what the
    // task returned. A failing task still gives S_OK here.
    EXPECT_EQ(pool.WaitTask(id, INFINITE, &result), S_OK);
    EXPECT_EQ(result, static_cast<HRESULT>(0x80000042u));
    EXPECT_EQ(pool.WaitTask(id, INFINITE, &result), E_FAIL);  // already collected
  }
  // Each task was collected before the next was added, so one worker served all three.
  EXPECT_EQ(pool.GetThreadCount(), 1u);
  HRESULT result = S_OK;
  EXPECT_EQ(pool.WaitTask(12345, INFINITE, &result), E_FAIL);
  EXPECT_EQ(pool.WaitTask(0, INFINITE, nullptr), E_POINTER);
}

TEST(ThreadPoolMT, ExceptionAndPriority) {
  CThreadPool pool;
  // An exception must not leave the worker thread. It becomes the task's result: E_OUTOFMEMORY for
  // std::bad_alloc, E_FAIL for the runtime_error.
  Job throwing{[]() -> HRESULT { throw std::runtime_error("job"); }};
  Job oom{[]() -> HRESULT { throw std::bad_alloc(); }};
  std::atomic<int> priority{-99};
  Job prio{[&] {
    priority = GetThreadPriority(GetCurrentThread());
    return S_OK;
  }};
  UINT a = 0, b = 0, c = 0;
  ASSERT_EQ(pool.AddTask(&Job::Trampoline, &throwing, &a, 0), S_OK);
  ASSERT_EQ(pool.AddTask(&Job::Trampoline, &oom, &b, 0), S_OK);
  ASSERT_EQ(pool.AddTask(&Job::Trampoline, &prio, &c, THREAD_PRIORITY_HIGHEST), S_OK);
  HRESULT result = S_OK;
  EXPECT_EQ(pool.WaitTask(a, INFINITE, &result), S_OK);
  EXPECT_EQ(result, E_FAIL);
  EXPECT_EQ(pool.WaitTask(b, INFINITE, &result), S_OK);
  EXPECT_EQ(result, E_OUTOFMEMORY);
  EXPECT_EQ(pool.WaitTask(c, INFINITE, &result), S_OK);
  EXPECT_EQ(priority.load(), THREAD_PRIORITY_HIGHEST);  // recorded on the worker
}

TEST(ThreadPoolMT, CapOfOneThreadPerProcessor) {
  ProcessorCount four(4);
  CThreadPool pool;
  EXPECT_EQ(pool.GetMaxThreads(), 4);
  std::vector<std::unique_ptr<BlockingJob>> jobs;
  std::vector<UINT> ids(5);
  for (int i = 0; i < 5; ++i) {
    // Each job returns its own index, so the results checked at the end also show that ids and
    // tasks were not mixed up.
    jobs.push_back(std::make_unique<BlockingJob>(static_cast<HRESULT>(i)));
    ASSERT_EQ(pool.AddTask(&Job::Trampoline, &jobs[i]->job, &ids[i], 0), S_OK);
  }
  std::set<DWORD> workers;
  for (int i = 0; i < 4; ++i) {
    // All four must have started before the count is checked; together they occupy every worker
    // that the cap allows.
    jobs[i]->started.Wait();
    workers.insert(jobs[i]->threadId.load());
  }
  EXPECT_EQ(workers.size(), 4u);
  EXPECT_EQ(pool.GetThreadCount(), 4u);
  EXPECT_FALSE(jobs[4]->started.IsSet());  // every worker is blocked in its task
  // Jobs 0, 1 and 3 stay blocked, so the fifth task can run on no thread but the one freed here.
  jobs[2]->Release();
  jobs[4]->started.Wait();
  EXPECT_EQ(jobs[4]->threadId.load(), jobs[2]->threadId.load());  // the freed worker took it
  // Job 2 is released a second time, which is harmless because its event is already set.
  for (auto& j : jobs) j->Release();
  for (int i = 0; i < 5; ++i) {
    HRESULT result = E_FAIL;
    EXPECT_EQ(pool.WaitTask(ids[i], INFINITE, &result), S_OK);
    EXPECT_EQ(result, i);
  }
  // Workers stay alive after their tasks have been collected; the count does not fall by itself.
  EXPECT_EQ(pool.GetThreadCount(), 4u);
}

TEST(ThreadPoolMT, WaitingTasksRunLastInFirstOut) {
  ProcessorCount one(1);
  CThreadPool pool;
  BlockingJob first;
  std::mutex lock;
  std::vector<int> order;
  std::vector<Job> jobs;
  jobs.reserve(3);
  for (int i = 0; i < 3; ++i)
    jobs.push_back(Job{[&, i] {
      std::lock_guard<std::mutex> guard(lock);
      order.push_back(i);
      return S_OK;
    }});
  UINT id = 0;
  std::vector<UINT> ids;
  ASSERT_EQ(pool.AddTask(&Job::Trampoline, &first.job, &id, 0), S_OK);
  ids.push_back(id);
  // The single worker is now held, so the three tasks added next pile up and the order they are
  // taken in becomes visible.
  first.started.Wait();
  // The addresses are taken after the vector is complete, so no later growth can move a Job that
  // the pool points to.
  for (auto& j : jobs) {
    ASSERT_EQ(pool.AddTask(&Job::Trampoline, &j, &id, 0), S_OK);
    ids.push_back(id);
  }
  first.Release();
  for (UINT i : ids) {
    HRESULT result = E_FAIL;
    EXPECT_EQ(pool.WaitTask(i, INFINITE, &result), S_OK);
  }
  // Added as 0, 1, 2 and taken newest first. The blocking job is not in the list because it
  // records nothing.
  EXPECT_EQ(order, (std::vector<int>{2, 1, 0}));
}

TEST(ThreadPoolMT, WaitTimesOutThenSucceeds) {
  CThreadPool pool;
  BlockingJob job(static_cast<HRESULT>(0x80000777u));
  UINT id = 0;
  ASSERT_EQ(pool.AddTask(&Job::Trampoline, &job.job, &id, 0), S_OK);
  HRESULT result = S_OK;
  // This wait may come before a worker has started the task; the one after started comes while it
  // is running. Both must time out in the same way.
  EXPECT_EQ(pool.WaitTask(id, 0, &result), static_cast<HRESULT>(0xE0000102u));
  job.started.Wait();
  EXPECT_EQ(pool.WaitTask(id, 0, &result), TASK_WAIT_TIMEOUT);
  job.Release();
  // The timed-out waits did not collect the task, so its id is still valid and the result can be
  // fetched once.
  EXPECT_EQ(pool.WaitTask(id, INFINITE, &result), S_OK);
  EXPECT_EQ(result, static_cast<HRESULT>(0x80000777u));
  EXPECT_EQ(pool.WaitTask(id, INFINITE, &result), E_FAIL);
}

TEST(ThreadPoolMT, StopIdleThreadsLeavesBusyWorkersAlone) {
  ProcessorCount two(2);
  CThreadPool pool;
  BlockingJob busy;
  Job quick{[] { return S_OK; }};
  UINT busyId = 0, quickId = 0;
  ASSERT_EQ(pool.AddTask(&Job::Trampoline, &busy.job, &busyId, 0), S_OK);
  // The first worker is certainly busy from here on, so the quick task needs a second one.
  busy.started.Wait();
  ASSERT_EQ(pool.AddTask(&Job::Trampoline, &quick, &quickId, 0), S_OK);
  HRESULT result = E_FAIL;
  ASSERT_EQ(pool.WaitTask(quickId, INFINITE, &result), S_OK);
  EXPECT_EQ(pool.GetThreadCount(), 2u);
  EXPECT_EQ(pool.StopIdleThreads(), S_OK);
  EXPECT_EQ(pool.GetThreadCount(), 1u);  // the idle worker went
  EXPECT_EQ(pool.WaitTask(busyId, 0, &result), TASK_WAIT_TIMEOUT);  // the busy one still works
  // Having no idle worker to stop is no error.
  EXPECT_EQ(pool.StopIdleThreads(), S_OK);
  busy.Release();
  EXPECT_EQ(pool.WaitTask(busyId, INFINITE, &result), S_OK);
  EXPECT_EQ(result, S_OK);
  // Workers come back on demand.
  ASSERT_EQ(pool.AddTask(&Job::Trampoline, &quick, &quickId, 0), S_OK);
  EXPECT_EQ(pool.WaitTask(quickId, INFINITE, &result), S_OK);
  EXPECT_EQ(pool.StopIdleThreads(), S_OK);
  // Both tasks have ended, so no worker is busy and all of them can go.
  EXPECT_EQ(pool.GetThreadCount(), 0u);
}

TEST(ThreadPoolMT, DestructionWithTasksPendingWakesEveryWaiter) {
  ProcessorCount one(1);
  auto* pool = new CThreadPool();
  BlockingJob busy(static_cast<HRESULT>(0x12));
  Job never{[] { return S_OK; }};
  UINT busyId = 0;
  ASSERT_EQ(pool->AddTask(&Job::Trampoline, &busy.job, &busyId, 0), S_OK);
  busy.started.Wait();
  constexpr int kWaiting = 3;
  std::vector<UINT> ids(kWaiting);
  for (auto& id : ids) ASSERT_EQ(pool->AddTask(&Job::Trampoline, &never, &id, 0), S_OK);

  // The start values are the opposite of what is expected, so a wait that never wrote its result
  // cannot pass the checks.
  std::vector<HRESULT> codes(kWaiting, S_OK), results(kWaiting, S_OK);
  HRESULT busyCode = E_FAIL, busyResult = E_FAIL;
  std::vector<std::thread> waiters;
  for (int i = 0; i < kWaiting; ++i)
    waiters.emplace_back([&, i] { codes[i] = pool->WaitTask(ids[i], INFINITE, &results[i]); });
  std::thread busyWaiter([&] { busyCode = pool->WaitTask(busyId, INFINITE, &busyResult); });
  // The pool may be deleted only when all four threads (3 + 1) are inside WaitTask; a thread
  // arriving later would call into a deleted pool.
  SpinUntil([&] { return pool->GetWaiterCount() == kWaiting + 1; });

  // The delete blocks until the busy task ends, and this thread has to release that task, so it
  // runs on a thread of its own.
  std::thread destroyer([&] { delete pool; });
  // The waiters of tasks that never started return while the busy task still runs.
  for (auto& w : waiters) w.join();
  for (int i = 0; i < kWaiting; ++i) {
    EXPECT_EQ(codes[i], E_ABORT);
    EXPECT_EQ(results[i], E_ABORT);
  }
  // Released after the joins above, which shows that the aborted waiters did not depend on the
  // busy task ending.
  busy.Release();
  destroyer.join();
  busyWaiter.join();
  EXPECT_EQ(busyCode, S_OK);  // it ran to its end
  EXPECT_EQ(busyResult, 0x12);
}

TEST(ThreadPoolMT, DestructionOfAnIdlePoolAndOfUncollectedTasks) {
  {
    CThreadPool pool;  // never used
  }
  CThreadPool* pool = new CThreadPool();
  // Workers may call through quick until the delete returns, so it must live longer than the pool.
  Job quick{[] { return S_OK; }};
  UINT id = 0;
  // Each id overwrites the one before, because nobody collects these tasks.
  for (int i = 0; i < 8; ++i) ASSERT_EQ(pool->AddTask(&Job::Trampoline, &quick, &id, 0), S_OK);
  delete pool;  // finished and unfinished tasks alike are freed; no waiter is left
}

TEST(ThreadPoolMT, FailedThreadCreationLosesNoTask) {
  ProcessorCount two(2);
  CThreadPool pool;
  auto failing = [](void*, size_t, LPTHREAD_START_ROUTINE, void*, DWORD, DWORD*) -> HANDLE { return nullptr; };
  Job quick{[] { return static_cast<HRESULT>(5); }};
  UINT id = 77;
  KelRuntime::SetCreateThreadHook(failing);
  // With no worker alive the task could never run, so AddTask refuses it and does not leave it
  // waiting.
  EXPECT_EQ(pool.AddTask(&Job::Trampoline, &quick, &id, 0), E_FAIL);  // no worker at all: refused
  KelRuntime::SetCreateThreadHook(nullptr);
  HRESULT result = S_OK;
  // The limit of 0 keeps the test from hanging should the refused task have been registered after
  // all.
  EXPECT_EQ(pool.WaitTask(id, 0, &result), E_FAIL);  // not registered

  BlockingJob busy;
  UINT busyId = 0, waitingId = 0;
  ASSERT_EQ(pool.AddTask(&Job::Trampoline, &busy.job, &busyId, 0), S_OK);
  busy.started.Wait();
  KelRuntime::SetCreateThreadHook(failing);
  // The same failure is tolerated when a worker exists: the task is accepted and runs once that
  // worker is free.
  EXPECT_EQ(pool.AddTask(&Job::Trampoline, &quick, &waitingId, 0), S_OK);  // waits for the busy worker
  KelRuntime::SetCreateThreadHook(nullptr);
  EXPECT_EQ(pool.GetThreadCount(), 1u);
  busy.Release();
  EXPECT_EQ(pool.WaitTask(waitingId, INFINITE, &result), S_OK);
  EXPECT_EQ(result, 5);
  EXPECT_EQ(pool.WaitTask(busyId, INFINITE, &result), S_OK);
}

TEST(ThreadPoolMT, SetMaxThreads) {
  CThreadPool pool;
  EXPECT_EQ(pool.SetMaxThreads(0), S_OK);
  // 0 means no cap and is stored as INT_MAX, so comparing a thread count with the cap needs no
  // special case.
  EXPECT_EQ(pool.GetMaxThreads(), INT_MAX);
  EXPECT_EQ(pool.SetMaxThreads(3), S_OK);
  EXPECT_EQ(pool.GetMaxThreads(), 3);
}

// Thousands of tasks from several threads: each runs exactly once and is
// collected only after it ran.
TEST(ThreadPoolMT, EveryTaskRunsOnceBeforeItIsCollected) {
  CThreadPool pool;
  constexpr int kProducers = 4;
  constexpr int kTasks = 1000;
  struct Counter {
    std::atomic<int> runs{0};
  };
  // Sized once and never grown: the workers hold pointers into it, and an atomic member could not
  // be moved anyway.
  std::vector<Counter> counters(kProducers * kTasks);
  std::latch start(kProducers);
  // The producers count their failures here, and the test thread checks the total after the join.
  std::atomic<int> failures{0};
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&, p] {
      start.arrive_and_wait();
      std::vector<UINT> ids;
      for (int i = 0; i < kTasks; ++i) {
        UINT id = 0;
        // A lambda without captures converts to the plain function pointer, so the counter has to
        // travel as the context.
        if (pool.AddTask([](void* c) -> HRESULT {
              static_cast<Counter*>(c)->runs.fetch_add(1);
              // Producer p owns the counters from p * 1000 to p * 1000 + 999; the last index is 3
              // * 1000 + 999 = 3999.
              return S_OK;
            }, &counters[p * kTasks + i], &id, 0) != S_OK)
          ++failures;
        ids.push_back(id);
      }
      for (int i = 0; i < kTasks; ++i) {
        HRESULT result = E_FAIL;
        if (pool.WaitTask(ids[i], INFINITE, &result) != S_OK || result != S_OK) ++failures;
        // Read straight after the wait: a count of 0 would mean that the task was collected before
        // it ran.
        if (counters[p * kTasks + i].runs.load() != 1) ++failures;
      }
    });
  }
  for (auto& t : producers) t.join();
  EXPECT_EQ(failures.load(), 0);
  // Checked again when all is done, to catch a second run that came after the task was collected.
  for (auto& c : counters) EXPECT_EQ(c.runs.load(), 1);
}

}  // namespace
