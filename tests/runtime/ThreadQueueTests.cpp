/*
 * Checks tasks, the queue and the observer list on one thread, without a worker. The tests call
 * Run, TakeNext and Notify themselves, so each effect can be checked straight after the call.
 * RecordingTask notes how often it ran and what each completion reported; CountingObserver notes
 * each notification. Together they show that a task completes after it runs, or completes with
 * E_ABORT when the queue drops it.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

#include "runtime/ThreadQueue.h"

namespace {

// Records what happened to it.
class RecordingTask : public CThreadTask {
 public:
  explicit RecordingTask(UINT id, HRESULT hr = S_OK) : CThreadTask(id), m_hr(hr) {}
  HRESULT m_fnTaskExecute() override {
    // Counted before the throw, so a run that ends in an exception still counts as executed.
    ++executed;
    if (m_throw) throw std::runtime_error("task");
    return m_hr;
  }
  void m_fnTaskComplete(UINT taskId, HRESULT result) override {
    // The run count is stored with each completion: 1 shows that execution came first, 0 that the
    // task was dropped unrun.
    completions.push_back({taskId, result, executed});
  }
  struct Completion {
    UINT id;
    HRESULT hr;
    int executedBefore;
  };
  HRESULT m_hr;
  bool m_throw = false;
  int executed = 0;
  std::vector<Completion> completions;
};

class CountingObserver : public CObserver {
 public:
  UINT Update(UINT event, CObservable* sender, void* data) override {
    calls.push_back({event, sender, data});
    return 1;
  }
  struct Call {
    UINT event;
    CObservable* sender;
    void* data;
  };
  std::vector<Call> calls;
};

TEST(ThreadQueue, TaskRunsThenCompletesWithItsResult) {
  CThreadTask base;
  // E_FAIL is the result before any run; the base class's own execute step then leaves S_FALSE.
  EXPECT_EQ(base.m_hrResult, E_FAIL);
  EXPECT_EQ(base.m_nTaskId, 0u);
  base.Run();
  EXPECT_EQ(base.m_hrResult, S_FALSE);

  RecordingTask task(7, static_cast<HRESULT>(0x80001234u));
  task.Run();
  ASSERT_EQ(task.completions.size(), 1u);
  EXPECT_EQ(task.completions[0].id, 7u);
  EXPECT_EQ(task.completions[0].hr, static_cast<HRESULT>(0x80001234u));
  EXPECT_EQ(task.completions[0].executedBefore, 1);
  EXPECT_EQ(task.m_hrResult, static_cast<HRESULT>(0x80001234u));

  RecordingTask throwing(8);
  throwing.m_throw = true;
  throwing.Run();  // the exception stays inside
  // An exception does not skip the completion: it is still called once, with E_FAIL.
  ASSERT_EQ(throwing.completions.size(), 1u);
  EXPECT_EQ(throwing.completions[0].hr, E_FAIL);
}

TEST(ThreadQueue, FirstInFirstOutAndEmptyTake) {
  CThreadQueue queue;
  // Put into the out parameter first, to show that taking from an empty queue returns false and
  // does not clear it.
  auto sentinel = std::make_shared<RecordingTask>(99);
  CThreadTaskPtr out = sentinel;
  EXPECT_FALSE(queue.TakeNext(out));
  EXPECT_EQ(out, sentinel);  // unchanged
  EXPECT_FALSE(queue.HasTask());
  for (UINT id = 1; id <= 3; ++id) EXPECT_EQ(queue.AddTask(std::make_shared<RecordingTask>(id)), S_OK);
  // A null task is an ordinary entry: it is counted and taken in its turn. The return value of
  // TakeNext, not the pointer, tells whether the queue was empty.
  EXPECT_EQ(queue.AddTask(nullptr), S_OK);
  EXPECT_EQ(queue.GetCount(), 4u);
  for (UINT id = 1; id <= 3; ++id) {
    ASSERT_TRUE(queue.TakeNext(out));
    EXPECT_EQ(out->m_nTaskId, id);
  }
  ASSERT_TRUE(queue.TakeNext(out));
  EXPECT_EQ(out, nullptr);
  EXPECT_FALSE(queue.HasTask());
}

TEST(ThreadQueue, DroppedTasksCompleteWithAbortAndAreReleased) {
  auto kept = std::make_shared<RecordingTask>(1);
  // A weak pointer watches the task without keeping it alive, so it can tell when the queue lets
  // go.
  std::weak_ptr<RecordingTask> dropped;
  {
    CObservableThreadQueue queue;
    auto other = std::make_shared<RecordingTask>(2);
    dropped = other;
    queue.AddTask(kept);
    queue.AddTask(other);
    // Gives up the test's own reference, which leaves the queue as the last owner.
    other.reset();
    EXPECT_FALSE(dropped.expired());  // the queue holds it
  }
  EXPECT_TRUE(dropped.expired());
  ASSERT_EQ(kept->completions.size(), 1u);
  EXPECT_EQ(kept->completions[0].hr, E_ABORT);
  // Destroying the queue completes the waiting task without running it.
  EXPECT_EQ(kept->completions[0].executedBefore, 0);
  EXPECT_EQ(kept->m_hrResult, E_ABORT);

  CThreadQueue queue;
  auto cleared = std::make_shared<RecordingTask>(3);
  queue.AddTask(cleared);
  // Clear treats waiting tasks as the destructor does, but the queue itself lives on.
  EXPECT_EQ(queue.Clear(), S_OK);
  EXPECT_FALSE(queue.HasTask());
  ASSERT_EQ(cleared->completions.size(), 1u);
  EXPECT_EQ(cleared->completions[0].hr, E_ABORT);
}

TEST(ThreadQueue, AttachDetachNotify) {
  CObservable subject;
  CountingObserver a, b;
  EXPECT_TRUE(subject.Attach(EVENT_TASK_ADDED, &a));
  // A second attach of the same observer is not merged with the first, so one Notify calls a twice
  // and b once.
  EXPECT_TRUE(subject.Attach(EVENT_TASK_ADDED, &a));
  EXPECT_TRUE(subject.Attach(EVENT_TASK_ADDED, &b));
  subject.Notify(EVENT_TASK_ADDED);
  EXPECT_EQ(a.calls.size(), 2u);
  EXPECT_EQ(b.calls.size(), 1u);
  EXPECT_EQ(a.calls[0].sender, &subject);
  EXPECT_EQ(a.calls[0].data, nullptr);
  // One of the two entries goes.
  EXPECT_TRUE(subject.Detach(EVENT_TASK_ADDED, &a));
  subject.Notify(EVENT_TASK_ADDED);
  // One entry of a is left, so its count goes from 2 to 3, not to 4.
  EXPECT_EQ(a.calls.size(), 3u);
  EXPECT_TRUE(subject.Detach(EVENT_TASK_ADDED, &a));
  EXPECT_FALSE(subject.Detach(EVENT_TASK_ADDED, &a));
  EXPECT_FALSE(subject.Detach(42, &a));
  subject.Notify(42);  // no list: nothing
  // b is destroyed before subject, since locals go in reverse order, so it leaves the list first.
  subject.Detach(EVENT_TASK_ADDED, &b);
}

TEST(ThreadQueue, ObservableQueueNotifiesAddsAndItsEnd) {
  // Declared outside the block, so that they outlive the queue and can still be called from its
  // destructor.
  CountingObserver added, gone;
  {
    CObservableThreadQueue queue;
    queue.Attach(EVENT_TASK_ADDED, &added);
    queue.Attach(EVENT_SUBJECT_GONE, &gone);
    EXPECT_EQ(queue.AddTask(std::make_shared<CThreadTask>(1)), S_OK);
    ASSERT_EQ(added.calls.size(), 1u);
    EXPECT_EQ(added.calls[0].event, EVENT_TASK_ADDED);
    // The sender is the queue's CObservable part, so the queue's address is converted to that base
    // before comparing.
    EXPECT_EQ(added.calls[0].sender, static_cast<CObservable*>(&queue));
    EXPECT_TRUE(queue.HasTask());
  }
  // The queue's own destructor and its subject part each notify the end once;
  // the observer of event 1 only is not called.
  EXPECT_EQ(added.calls.size(), 1u);
  ASSERT_EQ(gone.calls.size(), 2u);
  EXPECT_EQ(gone.calls[0].event, EVENT_SUBJECT_GONE);
}

}  // namespace
