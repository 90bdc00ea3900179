// The worker thread that drains a task queue, and its self-waking form that
// observes an observable queue.
#pragma once
#include <atomic>

#include "platform/Win32.h"
#include "runtime/ThreadQueue.h"

// A manual-reset event.
class CSyncEvent {
 public:
  explicit CSyncEvent(UINT initialState = FALSE);
  ~CSyncEvent();
  CSyncEvent(const CSyncEvent&) = delete;
  CSyncEvent& operator=(const CSyncEvent&) = delete;

  BOOL Set();
  BOOL Reset();
  // Waits on the event; 0 means no time limit. The Windows wait result.
  DWORD Wait(DWORD timeoutMs);
  HANDLE GetHandle() const { return m_hEvent; }

  UINT m_bInitialState;
  CRITICAL_SECTION m_cs;  // taken by no operation
  HANDLE m_hEvent;
};

// Thread states.
inline constexpr LONG THREAD_STATE_CREATED = -1;
inline constexpr LONG THREAD_STATE_RUNNING = 0;
inline constexpr LONG THREAD_STATE_PAUSED = 1;
inline constexpr LONG THREAD_STATE_STOPPING = -2;

// One worker thread running the tasks of a queue one after another; it pauses
// when the queue is empty. Stopping is terminal: once the state is stopping no
// start or pause leaves it, the thread ends after its current task and every task
// left in the queue completes with E_ABORT. COM is initialised on the thread.
class CThreadBase {
 public:
  explicit CThreadBase(CThreadQueue* queue);
  virtual ~CThreadBase();  // stops and joins the thread
  CThreadBase(const CThreadBase&) = delete;
  CThreadBase& operator=(const CThreadBase&) = delete;

  // 0 start (the first start creates the thread), 1 pause; anything else E_FAIL.
  HRESULT Control(LONG command);
  // 0 start, 1 pause, -2 stop; anything else E_FAIL.
  HRESULT SetState(LONG state);
  void Pause();
  void Stop();

  DWORD GetWorkerThreadId() const { return m_dwThreadId.load(); }
  LONG GetState() const { return m_nState.load(); }

 protected:
  virtual DWORD ThreadProc();
  virtual HRESULT ExecuteNext();
  HRESULT m_fnStartThread();
  HRESULT m_fnInitialize();
  HRESULT m_fnCheckNext();
  void JoinThread();
  // Completes every task still queued with E_ABORT (the worker has stopped).
  void m_fnAbortQueued();
  static DWORD ProcEntry(void* param);

  std::atomic<CThreadQueue*> m_pThreadQueue;
  std::atomic<DWORD> m_dwThreadId;
  std::atomic<LONG> m_nState;  // written under m_csState
  CRITICAL_SECTION m_csState;
  CRITICAL_SECTION m_csCheckNext;
  HANDLE m_hThread;  // under m_csState
  CSyncEvent m_wakeEvent;
  CRITICAL_SECTION m_csJoin;  // one joiner at a time
};

// A worker that observes its queue: with autoStart set, each added task resumes it.
class CObservorThread : public CThreadBase, public CObserver {
 public:
  CObservorThread(CObservableThreadQueue* queue, UINT autoStart);
  ~CObservorThread() override;  // detaches from the queue, then stops the thread

  UINT Update(UINT event, CObservable* sender, void* data) override;

 protected:
  UINT m_bAutoStart;
  std::atomic<CObservableThreadQueue*> m_pObservedQueue;
};
