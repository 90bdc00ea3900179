/*
 * Runs the tasks of a queue on one worker thread that sleeps on a manual-reset event when there is
 * nothing to do. The first start creates the thread, and later starts only set the event. Each
 * turn of the loop waits, checks the queue, then runs one task or pauses itself. A stop sets the
 * final state, wakes and joins the thread, and then clears the queue. The observing worker turns
 * queue notifications into starts, which m_csCheckNext keeps apart from the worker's own pause on
 * an empty queue.
 */
#include "runtime/ThreadBase.h"

#include "runtime/DumpMsg.h"
#include "runtime/ThreadCreate.h"

namespace KelRuntime {
namespace {
std::atomic<CreateThreadFn> g_createThreadHook{nullptr};
}
void SetCreateThreadHook(CreateThreadFn fn) { g_createThreadHook = fn; }
HANDLE CreateWorkerThread(LPTHREAD_START_ROUTINE start, void* parameter, DWORD creationFlags, DWORD* threadId) {
  // The hook is read once into a local, so a change to null between the test and the call can't
  // cause a call through null.
  if (CreateThreadFn hook = g_createThreadHook.load()) return hook(nullptr, 0, start, parameter, creationFlags, threadId);
  return CreateThread(nullptr, 0, start, parameter, creationFlags, threadId);
}
}  // namespace KelRuntime

// ---- CSyncEvent --------------------------------------------------------------

CSyncEvent::CSyncEvent(UINT initialState)
    : m_bInitialState(initialState), m_hEvent(CreateEventW(nullptr, TRUE, initialState ? TRUE : FALSE, nullptr)) {
  InitializeCriticalSection(&m_cs);
}

CSyncEvent::~CSyncEvent() {
  if (m_hEvent) CloseHandle(m_hEvent);
  DeleteCriticalSection(&m_cs);
}

BOOL CSyncEvent::Set() { return SetEvent(m_hEvent); }
BOOL CSyncEvent::Reset() { return ResetEvent(m_hEvent); }
// WaitForSingleObject would take 0 as a poll that returns at once; ThreadProc passes 0 to sleep
// until woken.
DWORD CSyncEvent::Wait(DWORD timeoutMs) { return WaitForSingleObject(m_hEvent, timeoutMs == 0 ? INFINITE : timeoutMs); }

// ---- CThreadBase -------------------------------------------------------------

CThreadBase::CThreadBase(CThreadQueue* queue)
    : m_pThreadQueue(queue), m_dwThreadId(0), m_nState(THREAD_STATE_CREATED), m_hThread(nullptr), m_wakeEvent(FALSE) {
  InitializeCriticalSection(&m_csState);
  InitializeCriticalSection(&m_csCheckNext);
  InitializeCriticalSection(&m_csJoin);
}

CThreadBase::~CThreadBase() {
  // Must come before the critical sections are deleted, since stopping and the worker both use
  // them. A derived class with its own overrides or members has to stop in its own destructor,
  // because that part is already gone here.
  SetState(THREAD_STATE_STOPPING);
  m_pThreadQueue = nullptr;
  DeleteCriticalSection(&m_csJoin);
  DeleteCriticalSection(&m_csCheckNext);
  DeleteCriticalSection(&m_csState);
}

HRESULT CThreadBase::Control(LONG command) {
  switch (command) {
    case THREAD_STATE_RUNNING:
    case THREAD_STATE_PAUSED:
      return SetState(command);
    default:
      return E_FAIL;
  }
}

HRESULT CThreadBase::SetState(LONG state) {
  switch (state) {
    case THREAD_STATE_RUNNING:
      return m_fnStartThread();
    case THREAD_STATE_PAUSED:
      Pause();
      return S_OK;
    case THREAD_STATE_STOPPING:
      Stop();
      return S_OK;
    default:
      return E_FAIL;
  }
}

HRESULT CThreadBase::m_fnStartThread() {
  EnterCriticalSection(&m_csState);
  if (m_nState.load() == THREAD_STATE_STOPPING) {
    LeaveCriticalSection(&m_csState);
    DumpMsgA("CThreadBase::m_fnStartThread Warning. the thread is stopping\n");
    return E_FAIL;
  }
  const LONG previous = m_nState.load();
  m_nState = THREAD_STATE_RUNNING;
  if (!m_hThread) {
    const HRESULT hr = m_fnInitialize();
    if (FAILED(hr)) {
      m_nState = previous;  // no thread: a later start tries again, and the queue keeps its tasks
      LeaveCriticalSection(&m_csState);
      DumpMsgA("CThreadBase::m_fnStartThread m_fnInitialize() , failed hr=0x%08X\n", static_cast<UINT>(hr));
      return hr;
    }
  }
  // Set last, while m_csState is still held, so a new thread leaves its first wait only after its
  // handle and id are stored.
  m_wakeEvent.Set();
  LeaveCriticalSection(&m_csState);
  return S_OK;
}

HRESULT CThreadBase::m_fnInitialize() {
  DWORD id = 0;
  HANDLE thread = KelRuntime::CreateWorkerThread(&CThreadBase::ProcEntry, this, 0, &id);
  if (!thread) return E_FAIL;
  m_hThread = thread;
  m_dwThreadId = id;
  return S_OK;
}

void CThreadBase::Pause() {
  // The state and the wake event change together, so a stop is never undone by a
  // pause that was already on its way.
  EnterCriticalSection(&m_csState);
  if (m_nState.load() != THREAD_STATE_STOPPING) {
    m_nState = THREAD_STATE_PAUSED;
    m_wakeEvent.Reset();
  }
  LeaveCriticalSection(&m_csState);
}

// The state changes before the event is set, so the woken worker sees the stop. From outside, the
// queue is cleared after the join, when this worker can't take another task.
void CThreadBase::Stop() {
  EnterCriticalSection(&m_csState);
  m_nState = THREAD_STATE_STOPPING;
  m_wakeEvent.Set();
  LeaveCriticalSection(&m_csState);
  JoinThread();
  m_fnAbortQueued();
}

void CThreadBase::JoinThread() {
  // Held through the wait and the close, so a second outside caller finds a null handle instead of
  // closing it twice. m_csState is not held during the wait, because the worker may need it to
  // finish its turn.
  EnterCriticalSection(&m_csJoin);
  EnterCriticalSection(&m_csState);
  HANDLE thread = m_hThread;
  LeaveCriticalSection(&m_csState);
  if (thread) {
    if (GetCurrentThreadId() == m_dwThreadId.load()) {
      // A task stopping its own worker: the loop ends after this task; the thread
      // is joined by whoever stops or destroys the worker from outside.
      LeaveCriticalSection(&m_csJoin);
      DumpMsgA("CThreadBase::JoinThread Warning. called on the worker thread\n");
      return;
    }
    DWORD exitCode = 0;
    if (GetExitCodeThread(thread, &exitCode) && exitCode == STILL_ACTIVE) {
      m_wakeEvent.Set();
      WaitForSingleObject(thread, INFINITE);
    }
    CloseHandle(thread);
    EnterCriticalSection(&m_csState);
    m_hThread = nullptr;
    LeaveCriticalSection(&m_csState);
  }
  LeaveCriticalSection(&m_csJoin);
}

void CThreadBase::m_fnAbortQueued() {
  if (CThreadQueue* queue = m_pThreadQueue.load()) queue->Clear();
}

DWORD CThreadBase::ProcEntry(void* param) {
  if (!param) {
    DumpMsgA("CThreadBase::ProcEntry Null Pointer : pParam\n");
    return static_cast<DWORD>(E_POINTER);
  }
  const HRESULT hrCom = CoInitialize(nullptr);
  const DWORD code = static_cast<CThreadBase*>(param)->ThreadProc();
  // S_FALSE from CoInitialize also counts as success and needs its matching CoUninitialize; a
  // failed call must not be balanced.
  if (SUCCEEDED(hrCom)) CoUninitialize();
  return code;
}

DWORD CThreadBase::ThreadProc() {
  do {
    m_wakeEvent.Wait(0);
    // Every state but stopping (-2) passes, even paused (1), so a pause that lands just after the
    // wait lets one more task run. With two tasks queued, turns one and two run them, turn three
    // finds the queue empty and pauses, and turn four sleeps.
    if (m_nState.load() > THREAD_STATE_STOPPING) {
      if (SUCCEEDED(m_fnCheckNext())) ExecuteNext();
    }
  } while (m_nState.load() != THREAD_STATE_STOPPING);
  return 0;
}

HRESULT CThreadBase::m_fnCheckNext() {
  CThreadQueue* queue = m_pThreadQueue.load();
  if (!queue) {
    DumpMsgA("CThreadBase::m_fnCheckNext Null Pointer : m_pThreadQueue\n");
    Control(THREAD_STATE_PAUSED);  // nothing to serve: sleep instead of spinning
    return E_POINTER;
  }
  // Test and pause form one step against Update. Otherwise a start arriving between them would be
  // overwritten by the pause, and the new task would wait with the worker asleep.
  EnterCriticalSection(&m_csCheckNext);
  HRESULT hr = S_OK;
  if (!queue->HasTask()) {
    Control(THREAD_STATE_PAUSED);
    hr = E_FAIL;
  }
  LeaveCriticalSection(&m_csCheckNext);
  return hr;
}

HRESULT CThreadBase::ExecuteNext() {
  CThreadQueue* queue = m_pThreadQueue.load();
  if (!queue) {
    DumpMsgA("CThreadBase::ExecuteNext Null Pointer : m_pThreadQueue\n");
    return E_POINTER;
  }
  CThreadTaskPtr task;
  // The earlier check and this take are separate steps, so the queue may have been emptied in
  // between; the loop then simply tests again.
  if (!queue->TakeNext(task) || !task) return E_FAIL;
  task->Run();
  task.reset();
  return S_OK;
}

// ---- CObservorThread ---------------------------------------------------------

CObservorThread::CObservorThread(CObservableThreadQueue* queue, UINT autoStart)
    : CThreadBase(queue), m_bAutoStart(autoStart), m_pObservedQueue(queue) {
  if (queue) {
    queue->Attach(EVENT_SUBJECT_GONE, this);
    queue->Attach(EVENT_TASK_ADDED, this);
  }
}

CObservorThread::~CObservorThread() {
  // Detached first, so no notification reaches a half-destroyed worker; stopped
  // here, so the thread has ended before the base part goes.
  if (CObservableThreadQueue* queue = m_pObservedQueue.exchange(nullptr)) {
    queue->Detach(EVENT_SUBJECT_GONE, this);
    queue->Detach(EVENT_TASK_ADDED, this);
  }
  Stop();
}

UINT CObservorThread::Update(UINT event, CObservable*, void*) {
  switch (event) {
    case EVENT_TASK_ADDED: {
      // Lock order is m_csCheckNext, then m_csState inside Control, the same as in m_fnCheckNext;
      // reversing it in one place could deadlock.
      EnterCriticalSection(&m_csCheckNext);
      const LONG state = m_nState.load();
      if (state >= THREAD_STATE_CREATED && m_bAutoStart) Control(THREAD_STATE_RUNNING);
      LeaveCriticalSection(&m_csCheckNext);
      // A stopped worker never runs the task: it completes with E_ABORT at once.
      if (state == THREAD_STATE_STOPPING) m_fnAbortQueued();
      return 1;
    }
    case EVENT_SUBJECT_GONE: {
      // The queue is going away: forget it (the worker must not use it any more).
      CObservableThreadQueue* queue = m_pObservedQueue.exchange(nullptr);
      if (queue) {
        CThreadQueue* served = queue;
        // Needs an expected value of the exact type CThreadQueue*, hence the converted local. Once
        // the pointer is null, m_fnCheckNext pauses the worker instead of touching the queue.
        m_pThreadQueue.compare_exchange_strong(served, nullptr);
      }
      return 1;
    }
    default:
      return 0;
  }
}
