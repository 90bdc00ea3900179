/*
 * Holds tasks for another thread to take in order, and tells observers when one arrives. Producers
 * call AddTask and consumers call TakeNext; a task reaches m_fnTaskComplete either through Run or,
 * when it is dropped, through Abort. CObservableThreadQueue joins the two halves: it appends under
 * the queue lock, releases it, then notifies under the separate subject lock. Observers are
 * therefore called with the subject lock held, while the queue aborts tasks only after letting go
 * of its own lock.
 */
#include "runtime/ThreadQueue.h"

#include <new>

#include "runtime/DumpMsg.h"

// ---- CThreadTask -----------------------------------------------------------

CThreadTask::CThreadTask() : m_hrResult(E_FAIL), m_nTaskId(0) {}
CThreadTask::CThreadTask(UINT taskId) : m_hrResult(E_FAIL), m_nTaskId(taskId) {}
CThreadTask::~CThreadTask() = default;

HRESULT CThreadTask::m_fnTaskExecute() { return S_FALSE; }
void CThreadTask::m_fnTaskComplete(UINT, HRESULT) {}

void CThreadTask::Run() {
  HRESULT hr = E_FAIL;
  try {
    hr = m_fnTaskExecute();
  } catch (const std::bad_alloc&) {
    DumpMsgA("CThreadTask::Run Error. task %u ran out of memory\n", m_nTaskId);
    hr = E_OUTOFMEMORY;
  } catch (...) {
    DumpMsgA("CThreadTask::Run Error. task %u threw an exception\n", m_nTaskId);
    hr = E_FAIL;
  }
  // Stored before the completion call so that an override can read it; an exception from the
  // completion is logged and leaves this result as it is.
  m_hrResult = hr;
  try {
    m_fnTaskComplete(m_nTaskId, m_hrResult);
  } catch (...) {
    DumpMsgA("CThreadTask::Run Error. completion of task %u threw an exception\n", m_nTaskId);
  }
}

void CThreadTask::Abort() {
  m_hrResult = E_ABORT;
  try {
    m_fnTaskComplete(m_nTaskId, m_hrResult);
  } catch (...) {
    DumpMsgA("CThreadTask::Abort Error. completion of task %u threw an exception\n", m_nTaskId);
  }
}

// ---- CThreadQueue ----------------------------------------------------------

CThreadQueue::CThreadQueue() { InitializeCriticalSection(&m_csQueue); }

CThreadQueue::~CThreadQueue() {
  Clear();
  DeleteCriticalSection(&m_csQueue);
}

HRESULT CThreadQueue::AddTask(const CThreadTaskPtr& task) {
  EnterCriticalSection(&m_csQueue);
  try {
    m_tasks.push_back(task);
  } catch (const std::bad_alloc&) {
    LeaveCriticalSection(&m_csQueue);
    DumpMsgA("CThreadQueue::AddTask Error. out of memory\n");
    if (task) task->Abort();  // not queued: its waiter is released at once
    return E_OUTOFMEMORY;
  }
  LeaveCriticalSection(&m_csQueue);
  return S_OK;
}

bool CThreadQueue::TakeNext(CThreadTaskPtr& out) {
  EnterCriticalSection(&m_csQueue);
  if (m_tasks.empty()) {
    LeaveCriticalSection(&m_csQueue);
    return false;
  }
  out = std::move(m_tasks.front());
  m_tasks.pop_front();
  LeaveCriticalSection(&m_csQueue);
  return true;
}

bool CThreadQueue::HasTask() {
  EnterCriticalSection(&m_csQueue);
  const bool has = !m_tasks.empty();
  LeaveCriticalSection(&m_csQueue);
  return has;
}

UINT CThreadQueue::GetCount() {
  EnterCriticalSection(&m_csQueue);
  const UINT count = static_cast<UINT>(m_tasks.size());
  LeaveCriticalSection(&m_csQueue);
  return count;
}

// Swapping empties the queue in one step, so the completions run without the lock and may use the
// queue themselves. A task they add stays queued, because the loop covers just the tasks taken
// here.
HRESULT CThreadQueue::Clear() {
  std::deque<CThreadTaskPtr> dropped;
  EnterCriticalSection(&m_csQueue);
  dropped.swap(m_tasks);
  LeaveCriticalSection(&m_csQueue);
  for (auto& task : dropped)
    if (task) task->Abort();
  return S_OK;
}

// ---- CObserver / CObservable -----------------------------------------------

UINT CObserver::Update(UINT, CObservable*, void*) { return 0; }

CObservable::CObservable() : m_pSender(this) { InitializeCriticalSection(&m_csSubject); }

CObservable::~CObservable() {
  // The derived parts are gone by now, so GetUpdateData resolves to this class's version and
  // observers receive null data.
  Notify(EVENT_SUBJECT_GONE);
  EnterCriticalSection(&m_csSubject);
  for (auto& entry : m_observers)
    for (auto& observer : entry.second) observer = nullptr;
  LeaveCriticalSection(&m_csSubject);
  DeleteCriticalSection(&m_csSubject);
}

void* CObservable::GetUpdateData() { return nullptr; }

// Observers are filed by exact event: one attached for EVENT_TASK_ADDED hears nothing of
// EVENT_SUBJECT_GONE unless attached for that too. Attached twice for one event, it is called
// twice and needs two Detach calls.
bool CObservable::Attach(UINT event, CObserver* observer) {
  EnterCriticalSection(&m_csSubject);
  bool ok = true;
  try {
    m_observers[event].push_back(observer);
  } catch (const std::bad_alloc&) {
    DumpMsgA("CObservable::Attach Error. out of memory\n");
    ok = false;
  }
  LeaveCriticalSection(&m_csSubject);
  return ok;
}

bool CObservable::Detach(UINT event, CObserver* observer) {
  EnterCriticalSection(&m_csSubject);
  bool found = false;
  auto it = m_observers.find(event);
  if (it != m_observers.end()) {
    auto& list = it->second;
    for (auto o = list.begin(); o != list.end(); ++o) {
      if (*o == observer) {
        list.erase(o);
        found = true;
        break;
      }
    }
  }
  LeaveCriticalSection(&m_csSubject);
  return found;
}

void CObservable::Notify(UINT event) {
  EnterCriticalSection(&m_csSubject);
  auto it = m_observers.find(event);
  if (it != m_observers.end()) {
    // Index walk: the list is not changed by observers (they must not attach or detach here).
    auto& list = it->second;
    for (size_t i = 0; i < list.size(); ++i)
      if (CObserver* observer = list[i]) observer->Update(event, m_pSender, GetUpdateData());
  }
  LeaveCriticalSection(&m_csSubject);
}

// ---- CObservableThreadQueue ------------------------------------------------

CObservableThreadQueue::~CObservableThreadQueue() { Notify(EVENT_SUBJECT_GONE); }

// The queue lock is free again before observers are told, so one may call TakeNext from Update.
// Another consumer may have been quicker, so the queue can be empty by then.
HRESULT CObservableThreadQueue::AddTask(const CThreadTaskPtr& task) {
  const HRESULT hr = CThreadQueue::AddTask(task);
  if (FAILED(hr)) return hr;
  Notify(EVENT_TASK_ADDED);
  return S_OK;
}
