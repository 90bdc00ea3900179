// A small pool of worker threads, at most one per processor, running plain
// functions; each task is waited for by its id.
#pragma once
#include <atomic>
#include <memory>
#include <unordered_map>

#include "platform/Win32.h"

// WaitTask's time-out result.
inline constexpr HRESULT TASK_WAIT_TIMEOUT = KEL_E_TASK_TIMEOUT;
// Stored in a task that the pool dropped without running it; its waiter gets E_ABORT.
inline constexpr HRESULT TASK_RESULT_ABORTED = static_cast<HRESULT>(0x8FFFFFFFu);

class CThreadPool {
 public:
  using TaskFunction = HRESULT (*)(void* context);

  CThreadPool();  // no thread yet; the cap is the processor count
  // Waiting tasks complete with E_ABORT and their waiters are woken at once; busy
  // workers are asked to stop and joined after their current task; returns once
  // every caller still inside WaitTask has left it.
  ~CThreadPool();
  CThreadPool(const CThreadPool&) = delete;
  CThreadPool& operator=(const CThreadPool&) = delete;

  // Gives the task to an idle worker, to a new worker while fewer than the cap
  // exist, or else queues it (the most recently queued runs first). The worker's
  // priority is recorded as the task's. E_INVALIDARG for a null function or id
  // pointer; E_FAIL when no worker could be created and none exists; E_ABORT
  // while the pool is being destroyed.
  HRESULT AddTask(TaskFunction function, void* context, UINT* taskId, INT priority);
  // Waits up to timeoutMs (INFINITE allowed). TASK_WAIT_TIMEOUT: the task stays
  // registered. E_ABORT (also in *result) for a task the pool dropped. S_OK with
  // *result = the function's result, and the task is collected. E_FAIL for an id
  // the pool does not hold (never given, or already collected); E_POINTER for a
  // null result.
  HRESULT WaitTask(UINT taskId, DWORD timeoutMs, HRESULT* result);
  INT GetMaxThreads();
  // Every idle worker is told to exit and joined; busy workers are not touched.
  // The records of retired workers are freed. S_OK.
  HRESULT StopIdleThreads();
  // 0 means no cap. Idle workers above the cap exit first, then busy ones after
  // their current task. S_OK.
  HRESULT SetMaxThreads(UINT count);

  // Diagnostics: workers counted against the cap; callers inside WaitTask.
  UINT GetThreadCount();
  UINT GetWaiterCount();

 private:
  struct PoolTask;
  struct PoolThread;
  using TaskPtr = std::shared_ptr<PoolTask>;

  static DWORD WorkerProc(void* param);
  // Under the lock: completes the worker's task and gives it the next one. False
  // when the worker is to leave (it is then on the retired list).
  bool OnTaskDone(PoolThread* thread, const TaskPtr& task, HRESULT result);
  void RetireLocked(PoolThread* thread);
  static void CompleteLocked(PoolTask* task, HRESULT result, bool aborted);
  static void FreeThread(PoolThread* thread);

  // Intrusive lists (no allocation under the lock); new entries go to the front.
  struct ThreadList {
    PoolThread* pHead = nullptr;
    void PushFront(PoolThread* thread);
    PoolThread* PopFront();
    bool Remove(PoolThread* thread);
  };

  CRITICAL_SECTION m_cs;
  std::atomic<UINT> m_bStopping;
  ThreadList m_idle;
  ThreadList m_busy;
  ThreadList m_retired;
  std::unordered_map<UINT, TaskPtr> m_tasks;  // every task not collected yet
  TaskPtr m_pWaitingHead;                     // not started: served last in, first out
  UINT m_nNextTaskId;
  UINT m_nThreadCount;
  UINT m_nMaxThreads;
  UINT m_nWaiters;
  HANDLE m_hNoWaiters;  // set when the last caller leaves WaitTask during destruction
};
