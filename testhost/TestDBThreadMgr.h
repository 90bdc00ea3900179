// The host's database thread as tests see it: a CDBAccessThreadMgr whose one
// platform thread runs every pushed task's body once, in order, and then
// signals the task's event. Host side only: not part of the product.
//
// PushTask copies the task's 120 bytes (the caller frees the record once the
// event is signalled, so only the copy is read afterwards). A closed gate
// holds the next task before its body runs; tests wait until a task is held
// and open the gate again (no sleeps). Destruction opens the gate, runs every
// task still queued and then ends the thread.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "kel/KelTracking.h"
#include "platform/Win32.h"

namespace KelTestHost {

class TestDBThreadMgr final : public CDBAccessThreadMgr {
 public:
  TestDBThreadMgr();
  ~TestDBThreadMgr();
  TestDBThreadMgr(const TestDBThreadMgr&) = delete;
  TestDBThreadMgr& operator=(const TestDBThreadMgr&) = delete;

  HRESULT PushTask(DBTask* task) override;  // 3

  // The database thread.
  DWORD ThreadId() const { return m_threadId; }
  // Closes the gate: the next task waits before its body runs.
  void CloseGate();
  // Opens it: held and later tasks run.
  void OpenGate();
  // Waits until a task is held at the closed gate; false after timeoutMs (a
  // guard against a hang, not a measurement).
  bool WaitUntilHeld(DWORD timeoutMs = 30000);

  // The bytes of every task pushed, in order.
  std::vector<DBTask> Pushed() const;
  // Bodies run so far, and the results they returned.
  size_t BodiesRun() const;
  std::vector<uint64_t> BodyResults() const;
  void ClearRecords();

 private:
  static DWORD ThreadEntry(void* self);
  void m_fnLoop();

  mutable std::mutex m_mutex;
  std::condition_variable m_wake;
  std::deque<DBTask> m_queue;
  std::vector<DBTask> m_pushed;
  std::vector<uint64_t> m_results;
  bool m_gateClosed = false;
  bool m_held = false;
  bool m_stop = false;
  HANDLE m_thread = nullptr;
  DWORD m_threadId = 0;
};

}  // namespace KelTestHost
