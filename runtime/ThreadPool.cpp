/*
 * Runs plain functions on worker threads and lets callers collect each result by task id. AddTask
 * registers a task in m_tasks, then hands it to a worker or puts it on the waiting list;
 * WorkerProc runs it outside the lock, OnTaskDone completes it and decides the worker's next step,
 * and WaitTask sleeps on the task's event and removes the record. The lock m_cs guards the lists,
 * counters and hand-over fields, and no thread is joined while it is held. A worker goes idle only
 * when nothing waits, and a task waits only when no worker is idle.
 */
#include "runtime/ThreadPool.h"

#include <climits>
#include <new>

#include "runtime/DumpMsg.h"
#include "runtime/ThreadCreate.h"

namespace {
constexpr LONG kWorkerEnded = 0;
constexpr LONG kWorkerWaiting = 1;
constexpr LONG kWorkerWorking = 2;
}  // namespace

// Shared by m_tasks, the waiting list, the worker running it and each caller inside WaitTask, so
// hDone is closed only after the last of them lets go. bAborted is kept apart from hrResult
// because a function may itself return TASK_RESULT_ABORTED.
struct CThreadPool::PoolTask {
  UINT nTaskId = 0;
  HANDLE hDone = nullptr;  // manual reset: every waiter of the task sees its completion
  HRESULT hrResult = E_FAIL;
  TaskFunction pfnFunction = nullptr;
  void* pContext = nullptr;
  INT nPriority = 0;
  bool bDone = false;
  bool bAborted = false;
  TaskPtr pNextWaiting;  // the waiting list
  ~PoolTask() {
    if (hDone) CloseHandle(hDone);
  }
};

// Sits on at most one list at a time, since pNext is its only link. hWake holds a signal set
// before the worker waits, so an early wake-up is not lost.
struct CThreadPool::PoolThread {
  CThreadPool* pPool = nullptr;
  HANDLE hThread = nullptr;
  DWORD dwThreadId = 0;
  HANDLE hWake = nullptr;  // auto reset
  std::atomic<LONG> nState{kWorkerWaiting};
  TaskPtr task;          // under the pool lock
  bool bExit = false;    // under the pool lock
  bool bRetired = false; // on the retired list
  PoolThread* pNext = nullptr;
};

void CThreadPool::ThreadList::PushFront(PoolThread* thread) {
  thread->pNext = pHead;
  pHead = thread;
}

CThreadPool::PoolThread* CThreadPool::ThreadList::PopFront() {
  PoolThread* thread = pHead;
  if (thread) {
    pHead = thread->pNext;
    thread->pNext = nullptr;
  }
  return thread;
}

bool CThreadPool::ThreadList::Remove(PoolThread* thread) {
  for (PoolThread** link = &pHead; *link; link = &(*link)->pNext) {
    if (*link == thread) {
      *link = thread->pNext;
      thread->pNext = nullptr;
      return true;
    }
  }
  return false;
}

CThreadPool::CThreadPool()
    : m_bStopping(0),
      m_nNextTaskId(0),
      m_nThreadCount(0),
      m_nMaxThreads(1),
      m_nWaiters(0),
      m_hNoWaiters(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {
  InitializeCriticalSection(&m_cs);
  SYSTEM_INFO info{};
  GetSystemInfo(&info);
  m_nMaxThreads = info.dwNumberOfProcessors ? info.dwNumberOfProcessors : 1;
}

// Must not run on one of the pool's own workers, which would then wait for its own thread to end.
CThreadPool::~CThreadPool() {
  EnterCriticalSection(&m_cs);
  m_bStopping = 1;
  // Tasks not started never run: their waiters are released now.
  while (TaskPtr task = m_pWaitingHead) {
    m_pWaitingHead = std::move(task->pNextWaiting);
    CompleteLocked(task.get(), TASK_RESULT_ABORTED, true);
  }
  for (PoolThread* t = m_idle.pHead; t; t = t->pNext) SetEvent(t->hWake);
  LeaveCriticalSection(&m_cs);

  // Every worker sees the stop: idle ones at once, busy ones after their current
  // task. A worker only moves between the lists, so the three lists hold them all;
  // they are walked again after each join, under the lock.
  for (;;) {
    HANDLE next = nullptr;
    EnterCriticalSection(&m_cs);
    for (ThreadList* list : {&m_idle, &m_busy, &m_retired}) {
      for (PoolThread* t = list->pHead; t && !next; t = t->pNext)
        if (t->hThread && t->nState.load() != kWorkerEnded) next = t->hThread;
      if (next) break;
    }
    LeaveCriticalSection(&m_cs);
    if (!next) break;
    // Joined without the lock, because a worker finishing its task needs the lock in OnTaskDone to
    // retire.
    WaitForSingleObject(next, INFINITE);
    EnterCriticalSection(&m_cs);
    for (ThreadList* list : {&m_idle, &m_busy, &m_retired})
      for (PoolThread* t = list->pHead; t; t = t->pNext)
        if (t->hThread == next) t->nState = kWorkerEnded;
    LeaveCriticalSection(&m_cs);
  }

  EnterCriticalSection(&m_cs);
  // A task handed to a worker that saw the stop before running it.
  for (auto& entry : m_tasks)
    if (!entry.second->bDone) CompleteLocked(entry.second.get(), TASK_RESULT_ABORTED, true);
  // WaitTask turns callers away once m_bStopping is set, so m_nWaiters can only fall from here.
  // The count is tested again under the lock after each wake-up, as the records and the lock
  // itself must outlast the last caller.
  while (m_nWaiters > 0) {
    LeaveCriticalSection(&m_cs);
    WaitForSingleObject(m_hNoWaiters, INFINITE);
    EnterCriticalSection(&m_cs);
  }
  m_tasks.clear();
  for (ThreadList* list : {&m_idle, &m_busy, &m_retired})
    while (PoolThread* t = list->PopFront()) FreeThread(t);
  LeaveCriticalSection(&m_cs);

  DeleteCriticalSection(&m_cs);
  if (m_hNoWaiters) CloseHandle(m_hNoWaiters);
}

void CThreadPool::FreeThread(PoolThread* thread) {
  if (thread->hThread) CloseHandle(thread->hThread);
  if (thread->hWake) CloseHandle(thread->hWake);
  delete thread;
}

void CThreadPool::CompleteLocked(PoolTask* task, HRESULT result, bool aborted) {
  task->hrResult = result;
  task->bAborted = aborted;
  task->bDone = true;
  SetEvent(task->hDone);
}

HRESULT CThreadPool::AddTask(TaskFunction function, void* context, UINT* taskId, INT priority) {
  if (!function || !taskId) {
    DumpMsgA("CThreadPool::AddTask Error. invalid argument function=%p taskId=%p\n", reinterpret_cast<void*>(function),
             static_cast<void*>(taskId));
    return E_INVALIDARG;
  }
  TaskPtr task;
  try {
    task = std::make_shared<PoolTask>();
  } catch (const std::bad_alloc&) {
    DumpMsgA("CThreadPool::AddTask Error. out of memory\n");
    return E_OUTOFMEMORY;
  }
  task->hDone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!task->hDone) {
    DumpMsgA("CThreadPool::AddTask Error. CreateEvent failed\n");
    return E_FAIL;
  }
  task->pfnFunction = function;
  task->pContext = context;
  task->nPriority = priority;

  EnterCriticalSection(&m_cs);
  if (m_bStopping.load()) {
    LeaveCriticalSection(&m_cs);
    DumpMsgA("CThreadPool::AddTask Warning. the pool is stopping\n");
    return E_ABORT;
  }
  // Ids wrap from 0xFFFFFFFF to 0; if task 0 has not been collected by then and 1 is free, the new
  // task gets 1.
  UINT id = m_nNextTaskId++;
  while (m_tasks.count(id)) id = m_nNextTaskId++;  // after a wrap, skip ids still held
  task->nTaskId = id;
  try {
    m_tasks.emplace(id, task);
  } catch (const std::bad_alloc&) {
    LeaveCriticalSection(&m_cs);
    DumpMsgA("CThreadPool::AddTask Error. out of memory\n");
    return E_OUTOFMEMORY;
  }
  *taskId = id;

  // With a cap of 2 and four long tasks A, B, C and D, A and B each get a new worker while C and
  // then D go to the waiting list. The first worker to finish takes D, the next one C.
  PoolThread* worker = m_idle.PopFront();
  if (worker) {
    m_busy.PushFront(worker);
  } else if (m_nThreadCount >= m_nMaxThreads) {
    task->pNextWaiting = std::move(m_pWaitingHead);
    m_pWaitingHead = task;
    LeaveCriticalSection(&m_cs);
    return S_OK;
  } else {
    worker = new (std::nothrow) PoolThread();
    if (worker) {
      worker->pPool = this;
      worker->hWake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
      if (worker->hWake)
        worker->hThread =
            KelRuntime::CreateWorkerThread(&CThreadPool::WorkerProc, worker, CREATE_SUSPENDED, &worker->dwThreadId);
      if (!worker->hThread) {
        FreeThread(worker);
        worker = nullptr;
      }
    }
    if (!worker) {
      if (m_nThreadCount > 0) {
        // Every worker is busy; the first to finish takes the task.
        task->pNextWaiting = std::move(m_pWaitingHead);
        m_pWaitingHead = task;
        LeaveCriticalSection(&m_cs);
        DumpMsgA("CThreadPool::AddTask Warning. no new thread, task %u waits\n", id);
        return S_OK;
      }
      m_tasks.erase(id);
      LeaveCriticalSection(&m_cs);
      DumpMsgA("CThreadPool::AddTask Error. thread creation failed, task %u not added\n", id);
      return E_FAIL;
    }
    ++m_nThreadCount;
    m_busy.PushFront(worker);
    // The worker may start before its task is assigned below, as it first blocks on hWake, which
    // is signalled last.
    ResumeThread(worker->hThread);
  }
  worker->task = task;
  SetThreadPriority(worker->hThread, priority);
  SetEvent(worker->hWake);
  LeaveCriticalSection(&m_cs);
  return S_OK;
}

HRESULT CThreadPool::WaitTask(UINT taskId, DWORD timeoutMs, HRESULT* result) {
  if (!result) {
    DumpMsgA("CThreadPool::WaitTask Null Pointer : result\n");
    return E_POINTER;
  }
  EnterCriticalSection(&m_cs);
  if (m_bStopping.load()) {
    LeaveCriticalSection(&m_cs);
    *result = E_ABORT;
    return E_ABORT;
  }
  auto it = m_tasks.find(taskId);
  if (it == m_tasks.end()) {
    LeaveCriticalSection(&m_cs);
    DumpMsgA("CThreadPool::WaitTask Error. unknown task id %u\n", taskId);
    return E_FAIL;
  }
  TaskPtr task = it->second;  // keeps the record alive while this caller waits
  ++m_nWaiters;
  LeaveCriticalSection(&m_cs);

  const DWORD wait = WaitForSingleObject(task->hDone, timeoutMs);

  EnterCriticalSection(&m_cs);
  --m_nWaiters;
  if (m_bStopping.load() && m_nWaiters == 0) SetEvent(m_hNoWaiters);
  HRESULT hr = S_OK;
  // A time-out counts even if the task has finished since. The record stays and *result is
  // untouched, so the caller can wait for the same id again.
  if (wait == WAIT_TIMEOUT) {
    hr = TASK_WAIT_TIMEOUT;
  } else if (wait != WAIT_OBJECT_0) {
    hr = E_FAIL;
  } else if (task->bAborted) {
    *result = E_ABORT;
    hr = E_ABORT;
  } else {
    // hDone wakes every waiter, but the first to get the lock erases the record and the others
    // find nothing. The pointer is compared as well because, after ids wrap, the same number may
    // already name a newer task.
    auto found = m_tasks.find(taskId);
    if (found == m_tasks.end() || found->second != task) {
      hr = E_FAIL;  // collected by another caller meanwhile
    } else {
      *result = task->hrResult;
      m_tasks.erase(found);
    }
  }
  LeaveCriticalSection(&m_cs);
  if (wait != WAIT_TIMEOUT && wait != WAIT_OBJECT_0)
    DumpMsgA("CThreadPool::WaitTask Error. wait failed for task %u\n", taskId);
  return hr;
}

INT CThreadPool::GetMaxThreads() {
  EnterCriticalSection(&m_cs);
  const UINT cap = m_nMaxThreads;
  LeaveCriticalSection(&m_cs);
  // An uncapped pool holds 0xFFFFFFFF, which would turn into -1 as an INT, so it is reported as
  // INT_MAX.
  return cap > static_cast<UINT>(INT_MAX) ? INT_MAX : static_cast<INT>(cap);
}

UINT CThreadPool::GetThreadCount() {
  EnterCriticalSection(&m_cs);
  const UINT n = m_nThreadCount;
  LeaveCriticalSection(&m_cs);
  return n;
}

UINT CThreadPool::GetWaiterCount() {
  EnterCriticalSection(&m_cs);
  const UINT n = m_nWaiters;
  LeaveCriticalSection(&m_cs);
  return n;
}

// A worker woken by StopIdleThreads or SetMaxThreads is already retired when it gets here. Pushing
// it again would overwrite pNext while StopIdleThreads may be walking its private list, and would
// leave the pool a pointer to a freed record.
void CThreadPool::RetireLocked(PoolThread* thread) {
  if (thread->bRetired) return;
  if (!m_busy.Remove(thread)) m_idle.Remove(thread);
  m_retired.PushFront(thread);
  thread->bRetired = true;
}

HRESULT CThreadPool::StopIdleThreads() {
  EnterCriticalSection(&m_cs);
  while (PoolThread* t = m_idle.PopFront()) {
    t->task.reset();
    t->bExit = true;
    // An idle worker still has its last task's priority; a low one could hold up the join below.
    SetThreadPriority(t->hThread, THREAD_PRIORITY_NORMAL);
    SetEvent(t->hWake);
    --m_nThreadCount;
    m_retired.PushFront(t);
    t->bRetired = true;
  }
  // Taking the whole retired list under the lock gives this call sole ownership of those records,
  // so a concurrent call cannot free them twice. It includes workers retired earlier by
  // SetMaxThreads or OnTaskDone.
  ThreadList retired;
  retired.pHead = m_retired.pHead;
  m_retired.pHead = nullptr;
  LeaveCriticalSection(&m_cs);
  // Every retired worker is on its way out without a task; none is cut short.
  while (PoolThread* t = retired.PopFront()) {
    if (t->hThread) WaitForSingleObject(t->hThread, INFINITE);
    FreeThread(t);
  }
  return S_OK;
}

// The count drops when a worker is told to leave, not when its thread ends. With one idle and
// three busy workers and a new cap of 2, the idle one retires (3 left) and one busy worker is
// marked (2 left). The cap is at least 1, so this call never removes the last worker while tasks
// wait. Nothing is joined here; StopIdleThreads or the destructor does that and frees the records.
HRESULT CThreadPool::SetMaxThreads(UINT count) {
  EnterCriticalSection(&m_cs);
  const UINT cap = count ? count : 0xFFFFFFFFu;
  while (m_nThreadCount > cap) {
    PoolThread* t = m_idle.PopFront();
    if (!t) break;
    t->task.reset();
    t->bExit = true;
    SetThreadPriority(t->hThread, THREAD_PRIORITY_NORMAL);
    SetEvent(t->hWake);
    --m_nThreadCount;
    m_retired.PushFront(t);
    t->bRetired = true;
  }
  for (PoolThread* t = m_busy.pHead; t && m_nThreadCount > cap; t = t->pNext) {
    if (!t->bExit) {
      t->bExit = true;  // leaves after its current task
      --m_nThreadCount;
    }
  }
  m_nMaxThreads = cap;
  LeaveCriticalSection(&m_cs);
  return S_OK;
}

bool CThreadPool::OnTaskDone(PoolThread* thread, const TaskPtr& task, HRESULT result) {
  EnterCriticalSection(&m_cs);
  thread->task.reset();
  bool keep = true;
  if (thread->bExit || m_bStopping.load()) {
    RetireLocked(thread);
    keep = false;
  } else if (m_pWaitingHead) {
    thread->task = m_pWaitingHead;
    m_pWaitingHead = std::move(thread->task->pNextWaiting);
    SetThreadPriority(thread->hThread, thread->task->nPriority);
    // The worker stays on the busy list and signals its own hWake, so its next wait in WorkerProc
    // returns at once with the new task in place.
    SetEvent(thread->hWake);
  } else {
    m_busy.Remove(thread);
    m_idle.PushFront(thread);
  }
  // Done in the same lock section as the move, so once WaitTask has returned the result, the
  // worker is already idle, retired or holding its next task.
  if (task) CompleteLocked(task.get(), result, false);
  LeaveCriticalSection(&m_cs);
  return keep;
}

DWORD CThreadPool::WorkerProc(void* param) {
  if (!param) {
    DumpMsgA("CThreadPool::WorkerProc Null Pointer : param\n");
    return static_cast<DWORD>(E_POINTER);
  }
  auto* thread = static_cast<PoolThread*>(param);
  CThreadPool* pool = thread->pPool;
  for (;;) {
    thread->nState = kWorkerWaiting;
    WaitForSingleObject(thread->hWake, INFINITE);
    if (pool->m_bStopping.load()) break;  // the pool completes whatever it had handed over
    thread->nState = kWorkerWorking;
    EnterCriticalSection(&pool->m_cs);
    TaskPtr task = thread->task;
    LeaveCriticalSection(&pool->m_cs);
    HRESULT result = E_FAIL;
    if (task && task->pfnFunction) {
      // An exception leaving a thread's start function would end the process, so it becomes the
      // task's result instead.
      try {
        result = task->pfnFunction(task->pContext);
      } catch (const std::bad_alloc&) {
        DumpMsgA("CThreadPool::WorkerProc Error. task %u ran out of memory\n", task->nTaskId);
        result = E_OUTOFMEMORY;
      } catch (...) {
        DumpMsgA("CThreadPool::WorkerProc Error. task %u threw an exception\n", task->nTaskId);
        result = E_FAIL;
      }
    }
    if (!pool->OnTaskDone(thread, task, result)) break;
  }
  return 0;
}
