// Tasks, the locked task queue and the subject/observer pair that lets a worker
// thread wake up when a task is added.
#pragma once
#include <deque>
#include <map>
#include <memory>
#include <vector>

#include "platform/Win32.h"

// Base of every queued task. Tasks are shared: the queue and the submitter each
// hold a std::shared_ptr, and the task goes when the last holder lets go.
class CThreadTask {
 public:
  CThreadTask();
  explicit CThreadTask(UINT taskId);
  virtual ~CThreadTask();
  // The task's work; the base does nothing and returns S_FALSE.
  virtual HRESULT m_fnTaskExecute();
  // Called after the work (or instead of it, with E_ABORT, when the task is dropped).
  virtual void m_fnTaskComplete(UINT taskId, HRESULT result);

  // m_hrResult = m_fnTaskExecute(), then m_fnTaskComplete(m_nTaskId, m_hrResult).
  // An exception from the work gives E_OUTOFMEMORY (std::bad_alloc) or E_FAIL.
  void Run();
  // A task that will never run: m_hrResult = E_ABORT, then m_fnTaskComplete with it.
  void Abort();

  HRESULT m_hrResult;  // E_FAIL until the task has run
  UINT m_nTaskId;
};

using CThreadTaskPtr = std::shared_ptr<CThreadTask>;

// First-in first-out queue of tasks under one lock.
class CThreadQueue {
 public:
  CThreadQueue();
  virtual ~CThreadQueue();  // Clear, then the lock goes
  CThreadQueue(const CThreadQueue&) = delete;
  CThreadQueue& operator=(const CThreadQueue&) = delete;

  // Appends at the back; S_OK (a null pointer is appended like any other).
  virtual HRESULT AddTask(const CThreadTaskPtr& task);
  // False when empty (out unchanged); else out = the front task, removed.
  bool TakeNext(CThreadTaskPtr& out);
  bool HasTask();
  UINT GetCount();
  // Removes every task. A dropped task never runs: each completes with E_ABORT
  // (outside the queue lock), so whoever waits for it is woken. S_OK.
  HRESULT Clear();

 protected:
  std::deque<CThreadTaskPtr> m_tasks;
  CRITICAL_SECTION m_csQueue;
};

inline constexpr UINT EVENT_TASK_ADDED = 1;
inline constexpr UINT EVENT_SUBJECT_GONE = 0xFFFFFF;

class CObservable;

class CObserver {
 public:
  virtual ~CObserver() = default;
  // Called with the subject lock held: must not attach, detach or notify on the sender.
  virtual UINT Update(UINT event, CObservable* sender, void* data);
};

class CObservable {
 public:
  CObservable();
  virtual ~CObservable();  // notifies EVENT_SUBJECT_GONE, then forgets every observer
  CObservable(const CObservable&) = delete;
  CObservable& operator=(const CObservable&) = delete;

  virtual void* GetUpdateData();  // null in the base

  bool Attach(UINT event, CObserver* observer);  // appends; no duplicate test
  bool Detach(UINT event, CObserver* observer);  // removes the first equal entry
  void Notify(UINT event);

 protected:
  std::map<UINT, std::vector<CObserver*>> m_observers;
  CObservable* m_pSender;
  CRITICAL_SECTION m_csSubject;
};

// A task queue that notifies EVENT_TASK_ADDED to its observers after each append.
class CObservableThreadQueue : public CThreadQueue, public CObservable {
 public:
  CObservableThreadQueue() = default;
  ~CObservableThreadQueue() override;
  HRESULT AddTask(const CThreadTaskPtr& task) override;
};
