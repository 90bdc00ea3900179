/*
 * Runs a worker thread against an observable task queue and checks starting, pausing, stopping,
 * destruction and failed thread creation. The path is the same throughout: AddTask puts a task in
 * the queue, the worker executes it, and the task's completion step sets an event that the test
 * thread waits on. SyncTask is the probe that records what happened on the way, so its fields are
 * read after that event, or after a call that has already completed or refused the task. Events,
 * latches and state polling fix the order between threads, with no timed sleeps.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <latch>
#include <memory>
#include <thread>
#include <vector>

#include "runtime/ThreadBase.h"
#include "runtime/ThreadCreate.h"

namespace {

void SpinUntil(const std::function<bool()>& condition) {
  while (!condition()) std::this_thread::yield();
}

// A pool-style task: a completion event that the caller waits on.
class SyncTask : public CThreadTask {
 public:
  // With no closure the task succeeds: the empty std::function is tested before the call and S_OK
  // is returned instead.
  explicit SyncTask(UINT id, std::function<HRESULT()> work = {}) : CThreadTask(id), m_work(std::move(work)) {}
  HRESULT m_fnTaskExecute() override {
    threadId = GetCurrentThreadId();
    comCount = KelPlatform::CoInitializeCount();
    executed.fetch_add(1);
    return m_work ? m_work() : S_OK;
  }
  void m_fnTaskComplete(UINT, HRESULT result) override {
    // Snapshot of the run count at completion time: 1 means the task ran first, 0 that it was
    // dropped unrun, and the initial -1 that no completion came.
    executedAtCompletion = executed.load();
    completed.fetch_add(1);
    completedWith = result;
    // Set comes last, so a thread that returns from Wait finds the result and counts above already
    // written.
    done.Set();
  }
  // A wait of 0 means no limit for CSyncEvent, as SyncEventWaits checks, so this blocks until the
  // completion and does not poll.
  bool Wait() { return done.Wait(0) == WAIT_OBJECT_0; }

  std::function<HRESULT()> m_work;
  std::atomic<int> executed{0}, completed{0}, executedAtCompletion{-1};
  std::atomic<HRESULT> completedWith{E_FAIL};
  std::atomic<DWORD> threadId{0};
  std::atomic<int> comCount{0};
  CSyncEvent done{FALSE};
};

TEST(ThreadMT, FirstQueuedTaskStartsTheWorkerWithComInitialised) {
  // The queue is declared before the worker, so the worker is destroyed first, while its queue
  // still exists.
  CObservableThreadQueue queue;
  CObservorThread worker(&queue, TRUE);
  // Auto start creates no thread by itself: the id stays 0 and the state CREATED until a task
  // arrives.
  EXPECT_EQ(worker.GetWorkerThreadId(), 0u);
  EXPECT_EQ(worker.GetState(), THREAD_STATE_CREATED);

  auto first = std::make_shared<SyncTask>(1);
  EXPECT_EQ(queue.AddTask(first), S_OK);
  ASSERT_TRUE(first->Wait());
  EXPECT_NE(worker.GetWorkerThreadId(), 0u);
  EXPECT_EQ(first->threadId.load(), worker.GetWorkerThreadId());
  EXPECT_NE(first->threadId.load(), GetCurrentThreadId());
  // The count is read inside the task, so a positive value shows that COM was initialised before
  // the worker ran it.
  EXPECT_GT(first->comCount.load(), 0);
  EXPECT_EQ(first->completedWith.load(), S_OK);
  EXPECT_EQ(first->m_hrResult, S_OK);

  // The empty queue pauses the worker; the next task resumes the same thread.
  SpinUntil([&] { return worker.GetState() == THREAD_STATE_PAUSED; });
  // A failure code as result shows that the task's own value reaches the completion unchanged.
  auto second = std::make_shared<SyncTask>(2, [] { return static_cast<HRESULT>(0x80000123u); });
  queue.AddTask(second);
  ASSERT_TRUE(second->Wait());
  EXPECT_EQ(second->threadId.load(), first->threadId.load());
  EXPECT_EQ(second->completedWith.load(), static_cast<HRESULT>(0x80000123u));
}

TEST(ThreadMT, WithoutAutoStartATaskWaitsForControl) {
  CObservableThreadQueue queue;
  CObservorThread worker(&queue, FALSE);
  auto task = std::make_shared<SyncTask>(1);
  queue.AddTask(task);
  EXPECT_EQ(worker.GetWorkerThreadId(), 0u);  // no thread was made
  EXPECT_EQ(task->executed.load(), 0);
  // An unknown command is refused and leaves the state as it was, so the worker can still be
  // started below.
  EXPECT_EQ(worker.Control(5), E_FAIL);
  EXPECT_EQ(worker.GetState(), THREAD_STATE_CREATED);
  // Command 0 starts the worker, which must find the task that was queued before any thread
  // existed.
  EXPECT_EQ(worker.Control(0), S_OK);
  ASSERT_TRUE(task->Wait());
  EXPECT_EQ(task->executed.load(), 1);
}

TEST(ThreadMT, StopIsTerminal) {
  CObservableThreadQueue queue;
  CObservorThread worker(&queue, TRUE);
  auto task = std::make_shared<SyncTask>(1);
  queue.AddTask(task);
  ASSERT_TRUE(task->Wait());
  EXPECT_EQ(worker.SetState(THREAD_STATE_STOPPING), S_OK);
  EXPECT_EQ(worker.GetState(), THREAD_STATE_STOPPING);
  EXPECT_EQ(worker.Control(0), E_FAIL);
  // The pause command answers S_OK after a stop but changes nothing, so its return code is no
  // proof that the worker is paused.
  EXPECT_EQ(worker.Control(1), S_OK);
  EXPECT_EQ(worker.GetState(), THREAD_STATE_STOPPING);
  // A task added now never runs: it completes with E_ABORT at once.
  auto late = std::make_shared<SyncTask>(2);
  queue.AddTask(late);
  // Checked without a wait: the completion has to be done by the time AddTask returns.
  EXPECT_EQ(late->completed.load(), 1);
  EXPECT_EQ(late->executed.load(), 0);
  EXPECT_EQ(late->completedWith.load(), E_ABORT);
  EXPECT_FALSE(queue.HasTask());
}

// A pause racing with a stop never leaves the worker asleep: the join ends.
TEST(ThreadMT, PauseDuringStopDoesNotHang) {
  for (int round = 0; round < 50; ++round) {
    CObservableThreadQueue queue;
    auto worker = std::make_unique<CObservorThread>(&queue, TRUE);
    worker->Control(0);
    // Both threads must arrive before either goes on, so the commands and the stop start together
    // in each round.
    std::latch go(2);
    std::thread pauser([&] {
      go.arrive_and_wait();
      // The commands alternate between start (0) and pause (1); the last, with i = 19, is a pause.
      for (int i = 0; i < 20; ++i) worker->Control(i % 2);
    });
    go.arrive_and_wait();
    worker->Stop();
    // The pauser uses the worker through a reference, so it has to end before the round destroys
    // the worker.
    pauser.join();
    EXPECT_EQ(worker->GetState(), THREAD_STATE_STOPPING);
  }
}

TEST(ThreadMT, DestroyingTheWorkerAbortsQueuedTasks) {
  CObservableThreadQueue queue;
  auto* worker = new CObservorThread(&queue, TRUE);
  // Holds the busy task on the worker thread until the test sets it, which keeps the two later
  // tasks in the queue.
  CSyncEvent release(FALSE);
  std::latch running(1);
  auto busy = std::make_shared<SyncTask>(1, [&] {
    running.count_down();
    release.Wait(0);
    return S_OK;
  });
  queue.AddTask(busy);
  // Once the latch opens, busy is executing, so b and c cannot be taken before it returns.
  running.wait();
  auto b = std::make_shared<SyncTask>(2);
  auto c = std::make_shared<SyncTask>(3);
  queue.AddTask(b);
  queue.AddTask(c);
  // The destructor has to wait for the busy task, which this thread releases later, so deleting
  // the worker here would deadlock.
  std::thread destroyer([&] { delete worker; });
  // This reads the worker while its destructor is under way. It depends on the destructor being
  // held up by busy, so release must not be set before the poll ends.
  SpinUntil([&] { return worker->GetState() == THREAD_STATE_STOPPING; });
  release.Set();
  destroyer.join();
  // A task already running is not aborted: it ends normally and keeps its own result, unlike b and
  // c.
  EXPECT_EQ(busy->completedWith.load(), S_OK);
  for (auto* t : {b.get(), c.get()}) {
    EXPECT_TRUE(t->Wait());
    EXPECT_EQ(t->executed.load(), 0);
    EXPECT_EQ(t->completedWith.load(), E_ABORT);
  }
  EXPECT_FALSE(queue.HasTask());
}

TEST(ThreadMT, QueueDestroyedFirstIsForgotten) {
  auto queue = std::make_unique<CObservableThreadQueue>();
  // Two workers share the queue, one that never gets a thread and one that has run and gone to
  // sleep, so both kinds of destructor meet the missing queue.
  CObservorThread unstarted(queue.get(), FALSE);
  CObservorThread paused(queue.get(), TRUE);
  auto task = std::make_shared<SyncTask>(1);
  queue->AddTask(task);
  ASSERT_TRUE(task->Wait());
  // The queue may go only once the worker sleeps; before that its thread could still be using it.
  SpinUntil([&] { return paused.GetState() == THREAD_STATE_PAUSED; });
  queue.reset();
  // Both destructors run after the queue is gone and touch nothing of it.
}

TEST(ThreadMT, FailedThreadCreationKeepsTheTask) {
  CObservableThreadQueue queue;
  CObservorThread worker(&queue, TRUE);
  // Replaces thread creation with a function that returns no handle. The hook is global, so it is
  // removed again before the start that should succeed.
  KelRuntime::SetCreateThreadHook([](void*, size_t, LPTHREAD_START_ROUTINE, void*, DWORD, DWORD*) -> HANDLE {
    return nullptr;
  });
  auto task = std::make_shared<SyncTask>(1);
  queue.AddTask(task);
  // The automatic start in AddTask has already failed by now; an explicit start reports the same
  // failure to its caller.
  EXPECT_EQ(worker.Control(0), E_FAIL);
  KelRuntime::SetCreateThreadHook(nullptr);
  EXPECT_EQ(worker.GetState(), THREAD_STATE_CREATED);
  EXPECT_TRUE(queue.HasTask());
  // The state is still CREATED, not a failed or stopped one, so a second start is allowed and
  // picks up the kept task.
  EXPECT_EQ(worker.Control(0), S_OK);
  ASSERT_TRUE(task->Wait());
  EXPECT_EQ(task->executed.load(), 1);
}

// Thousands of tasks from several threads: each runs exactly once, one at a time,
// and its completion follows its execution.
TEST(ThreadMT, EveryTaskRunsOnceBeforeItCompletes) {
  CObservableThreadQueue queue;
  CObservorThread worker(&queue, TRUE);
  constexpr int kProducers = 4;
  constexpr int kTasks = 1000;
  std::atomic<int> inside{0};
  std::atomic<bool> overlap{false};
  std::latch start(kProducers);
  // The outer vector has its full size before the threads start, and each producer touches just
  // its own list, so no lock is needed.
  std::vector<std::vector<std::shared_ptr<SyncTask>>> tasks(kProducers);
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&, p] {
      start.arrive_and_wait();
      for (int i = 0; i < kTasks; ++i) {
        // Ids do not collide between producers: producer 2 with i = 5 gives 2 * 1000 + 5 = 2005.
        auto t = std::make_shared<SyncTask>(static_cast<UINT>(p * kTasks + i), [&] {
          // fetch_add returns the count before the add, so anything but 0 means another task was
          // inside at the same moment.
          if (inside.fetch_add(1) != 0) overlap = true;
          inside.fetch_sub(1);
          return S_OK;
        });
        tasks[p].push_back(t);
        queue.AddTask(t);
      }
      for (auto& t : tasks[p]) t->Wait();
    });
  }
  for (auto& t : producers) t.join();
  EXPECT_FALSE(overlap.load());
  for (auto& list : tasks) {
    for (auto& t : list) {
      EXPECT_EQ(t->executed.load(), 1);
      EXPECT_EQ(t->completed.load(), 1);
      EXPECT_EQ(t->executedAtCompletion.load(), 1);
      EXPECT_EQ(t->threadId.load(), worker.GetWorkerThreadId());
    }
  }
}

TEST(ThreadMT, SyncEventWaits) {
  CSyncEvent signalled(TRUE);
  EXPECT_EQ(signalled.m_bInitialState, 1u);
  EXPECT_EQ(signalled.Wait(0), WAIT_OBJECT_0);  // 0: no limit, and it is set
  EXPECT_EQ(signalled.Wait(0), WAIT_OBJECT_0);  // manual reset: stays set
  signalled.Reset();
  // The limit is in milliseconds, and 1 is the smallest that can time out, since 0 waits without
  // limit.
  EXPECT_EQ(signalled.Wait(1), WAIT_TIMEOUT);
  signalled.Set();
  EXPECT_EQ(signalled.Wait(1), WAIT_OBJECT_0);
}

}  // namespace
