#include "engines/TaskPool.h"

#include "engines/EngineMgr.h"

using ParamMgr::CAutoCriticalSection;

// ---- CPoolTask -----------------------------------------------------------------

void CPoolTask::m_fnTaskComplete(UINT taskId, HRESULT hr) {
  if (CTaskPool* pool = m_fnResultPool()) pool->m_fnStoreResult(taskId, hr);
  m_event.Set();
}

// ---- CTaskPool -----------------------------------------------------------------

CTaskPool::CTaskPool(const TaskPoolTexts& texts)
    : m_pThreadTaskQueue(nullptr),
      m_pThread(nullptr),
      m_nTaskId(0),
      m_texts(texts),
      m_nCallers(0),
      m_bClosing(false),
      m_bShutDown(false),
      m_drained(FALSE) {
  InitializeCriticalSection(&m_csResult);
  InitializeCriticalSection(&m_csCallers);
}

CTaskPool::~CTaskPool() {
  m_fnShutdown();
  DeleteCriticalSection(&m_csResult);
  DeleteCriticalSection(&m_csCallers);
}

void CTaskPool::m_fnStartWorker() {
  m_pThreadTaskQueue = new (std::nothrow) CObservableThreadQueue();
  if (m_pThreadTaskQueue) m_pThread = new (std::nothrow) CObservorThread(m_pThreadTaskQueue, TRUE);
  if (!m_pThread || FAILED(m_pThread->Control(THREAD_STATE_RUNNING))) {
    DumpMsgA(m_texts.noWorker);
    delete m_pThread;
    m_pThread = nullptr;
  }
}

void CTaskPool::m_fnShutdown() {
  EnterCriticalSection(&m_csCallers);
  const bool done = m_bShutDown;
  m_bShutDown = true;
  m_bClosing = true;
  LeaveCriticalSection(&m_csCallers);
  if (done) return;
  // The running task finishes; queued tasks, and any added from now on, complete
  // with E_ABORT, so every caller inside wakes.
  if (m_pThread) m_pThread->Stop();
  EnterCriticalSection(&m_csCallers);
  while (m_nCallers != 0) {
    LeaveCriticalSection(&m_csCallers);
    m_drained.Wait(0);
    EnterCriticalSection(&m_csCallers);
  }
  LeaveCriticalSection(&m_csCallers);  // the last caller has left the section too
  delete m_pThread;
  m_pThread = nullptr;
  delete m_pThreadTaskQueue;
  m_pThreadTaskQueue = nullptr;
}

bool CTaskPool::m_fnEnterCall() {
  EnterCriticalSection(&m_csCallers);
  const bool open = !m_bClosing;
  if (open)
    ++m_nCallers;
  else
    DumpMsgA(m_texts.closing);  // inside: a refused caller touches the pool no more
  LeaveCriticalSection(&m_csCallers);
  return open;
}

void CTaskPool::m_fnLeaveCall() {
  EnterCriticalSection(&m_csCallers);
  if (--m_nCallers == 0 && m_bClosing) m_drained.Set();
  LeaveCriticalSection(&m_csCallers);
}

UINT CTaskPool::m_fnNextTaskId() {
  CAutoCriticalSection hold(&m_csResult);
  return ++m_nTaskId;
}

void CTaskPool::m_fnStoreResult(UINT taskId, HRESULT hr) {
  CAutoCriticalSection hold(&m_csResult);
  try {
    m_mapTaskResult[taskId] = hr;
  } catch (const std::bad_alloc&) {
    DumpMsgA(m_texts.noMemory);  // the caller finds no result: E_FAIL
  }
}

HRESULT CTaskPool::m_fnSendTask(const std::shared_ptr<CPoolTask>& task) {
  if (!m_pThreadTaskQueue) {
    DumpMsgA(m_texts.noQueue);
    return E_POINTER;
  }
  if (!m_pThread) {
    DumpMsgA(m_texts.noThread);
    return E_POINTER;
  }
  const DWORD self = GetCurrentThreadId();
  if (self == m_pThread->GetWorkerThreadId()) {  // it would wait for itself
    DumpMsgA(m_texts.onWorker);
    return E_FAIL;
  }
  DumpMsgW(m_texts.sendFrom, static_cast<int>(self));
  // A task that cannot be queued is completed with E_ABORT at once: the wait
  // below returns and the entry is collected.
  const HRESULT hrQueue = m_pThreadTaskQueue->AddTask(task);
  task->m_event.Wait(0);
  task->m_event.Reset();
  DumpMsgW(m_texts.completeFor, static_cast<int>(self));
  HRESULT hr = E_FAIL;
  {
    CAutoCriticalSection hold(&m_csResult);
    auto it = m_mapTaskResult.find(task->m_nTaskId);
    if (it != m_mapTaskResult.end()) {
      hr = it->second;
      m_mapTaskResult.erase(it);
    }
  }
  return FAILED(hrQueue) ? hrQueue : hr;
}
