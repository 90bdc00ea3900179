// The hand-off shared by the host's instance pools: every pool operation is a
// task run on the pool's own worker thread (COM initialised there) while the
// calling thread waits on the task's completion event; the task's HRESULT is
// collected from a result table keyed by task id.
//
// Teardown: the owner's destructor calls m_fnShutdown, which marks the pool
// closing, stops the worker (the running task finishes, every queued task
// completes with E_ABORT, so each waiting caller wakes), joins it, and waits
// until every caller inside a task-backed operation has collected its result;
// only then are the worker, the queue, the result table and the locks freed. A
// call arriving while the pool closes answers E_ABORT without queueing.
//
// Two copies of this code: a host that links the project and loads
// libKelDspAgent.so builds its pools with its own copy, while the agent's
// forwarders are compiled into the library, whose platform layer has its own COM
// class table, per-thread COM counts and module handles. Every operation the
// agent forwards to a pool is therefore a virtual function of the pool, so the
// code that runs (the tasks built, the worker's functions) is that of the copy
// that built the pool; both copies are compiled from the same headers.
#pragma once
#include <map>
#include <memory>
#include <new>

#include "platform/Win32.h"
#include "runtime/DumpMsg.h"
#include "runtime/ThreadBase.h"
#include "runtime/ThreadQueue.h"

class CTaskPool;

// The log texts of one pool; each carries the pool's class name.
struct TaskPoolTexts {
  const char* noQueue;       // m_fnSendTask without a queue
  const char* noThread;      // m_fnSendTask without a worker
  const WCHAR* sendFrom;     // wide, %d = the calling thread's id
  const WCHAR* completeFor;  // wide, %d = the calling thread's id
  const char* closing;       // a call while the pool closes
  const char* onWorker;      // a call made on the pool's own worker thread
  const char* noMemory;      // a task that could not be built
  const char* noWorker;      // the worker thread could not be started
};

// Base of a pool's tasks: the completion event; the result goes into the result
// table of the pool that sent the task.
class CPoolTask : public CThreadTask {
 public:
  explicit CPoolTask(UINT taskId) : CThreadTask(taskId), m_event(FALSE) {}
  HRESULT m_fnTaskExecute() override { return S_OK; }
  // With a pool: the id's entry is set to hr under its m_csResult (inserted or
  // overwritten). In every case the completion event is signalled.
  void m_fnTaskComplete(UINT taskId, HRESULT hr) override;

  CSyncEvent m_event;  // manual reset, created non-signalled

 protected:
  // The pool whose table receives the result (null: none).
  virtual CTaskPool* m_fnResultPool() const = 0;
};

class CTaskPool {
 public:
  CTaskPool(const CTaskPool&) = delete;
  CTaskPool& operator=(const CTaskPool&) = delete;

  // Called by a finished task on the worker.
  void m_fnStoreResult(UINT taskId, HRESULT hr);
  // Id of the pool's worker thread; 0 without one.
  DWORD GetWorkerThreadId() const { return m_pThread ? m_pThread->GetWorkerThreadId() : 0; }

  CRITICAL_SECTION m_csResult;                  // guards m_nTaskId and m_mapTaskResult
  CObservableThreadQueue* m_pThreadTaskQueue;   // owned
  CObservorThread* m_pThread;                   // owned; null when it could not be started
  UINT m_nTaskId;                               // last id issued; the first task gets 1
  std::map<UINT, HRESULT> m_mapTaskResult;      // results not yet collected

 protected:
  explicit CTaskPool(const TaskPoolTexts& texts);
  virtual ~CTaskPool();  // shuts down when the owner has not

  // Creates the queue and the worker (auto-start) and starts it at once. A worker
  // that cannot be started is deleted and m_pThread stays null.
  void m_fnStartWorker();
  // The teardown described above; the owner calls it first in its destructor,
  // while its own members still live. Idempotent.
  void m_fnShutdown();

  // One task-backed operation: the closing gate, the id drawn under m_csResult,
  // build(id) -> std::shared_ptr<CPoolTask>, m_fnSendTask. E_ABORT while the pool
  // closes, E_OUTOFMEMORY when the task cannot be built.
  template <class Build>
  HRESULT m_fnRunTask(Build&& build) {
    if (!m_fnEnterCall()) return E_ABORT;
    HRESULT hr = E_FAIL;
    try {
      const UINT taskId = m_fnNextTaskId();
      const std::shared_ptr<CPoolTask> task = build(taskId);
      hr = m_fnSendTask(task);
    } catch (const std::bad_alloc&) {
      DumpMsgA(m_texts.noMemory);
      hr = E_OUTOFMEMORY;
    }
    m_fnLeaveCall();
    return hr;
  }

  UINT m_fnNextTaskId();
  // Queues the task, waits for it and collects its result (E_FAIL when none was stored).
  HRESULT m_fnSendTask(const std::shared_ptr<CPoolTask>& task);

 private:
  bool m_fnEnterCall();  // false (logged) while the pool closes
  void m_fnLeaveCall();

  const TaskPoolTexts& m_texts;
  CRITICAL_SECTION m_csCallers;  // guards m_nCallers and m_bClosing
  UINT m_nCallers;               // callers inside a task-backed operation
  bool m_bClosing;
  bool m_bShutDown;
  CSyncEvent m_drained;          // set by the last caller to leave once closing
};
