/*
 * Runs pushed tasks on one platform thread: PushTask queues a copy, and m_fnLoop takes it from the
 * front, runs its body, stores the result and signals its event. One mutex guards the queue, the
 * records and the flags. One condition variable carries the wake-ups for pushes, the gate, the
 * held state and the stop.
 */
#include "testhost/TestDBThreadMgr.h"

#include <chrono>
#include <cstring>

namespace KelTestHost {

TestDBThreadMgr::TestDBThreadMgr() { m_thread = CreateThread(nullptr, 0, &ThreadEntry, this, 0, &m_threadId); }

TestDBThreadMgr::~TestDBThreadMgr() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stop = true;
    // Without this a loop held at a closed gate would sleep on, and the wait for the thread below
    // would not end.
    m_gateClosed = false;
  }
  m_wake.notify_all();
  if (m_thread != nullptr) {
    WaitForSingleObject(m_thread, INFINITE);
    CloseHandle(m_thread);
  }
}

DWORD TestDBThreadMgr::ThreadEntry(void* self) {
  static_cast<TestDBThreadMgr*>(self)->m_fnLoop();
  return 0;
}

HRESULT TestDBThreadMgr::PushTask(DBTask* task) {
  if (task == nullptr) return E_POINTER;
  DBTask copy;
  std::memcpy(&copy, task, sizeof copy);
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pushed.push_back(copy);
    m_queue.push_back(copy);
  }
  // WaitUntilHeld sleeps on the same variable, so waking a single thread could miss the loop.
  m_wake.notify_all();
  return S_OK;
}

void TestDBThreadMgr::m_fnLoop() {
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    m_wake.wait(lock, [this] { return !m_queue.empty() || m_stop; });
    if (m_queue.empty()) return;  // stopping, nothing left
    if (m_gateClosed) {
      m_held = true;
      m_wake.notify_all();
      m_wake.wait(lock, [this] { return !m_gateClosed; });
      m_held = false;
    }
    const DBTask task = m_queue.front();
    m_queue.pop_front();
    // The body runs unlocked, so it can push further tasks itself.
    lock.unlock();
    const uint64_t result = task.pfnBody != nullptr ? task.pfnBody(task.pParam) : 0;
    lock.lock();
    // Stored before the event is set, so a caller woken by it already finds the result in
    // BodyResults.
    m_results.push_back(result);
    lock.unlock();
    // The record belongs to the caller again once signalled: only the copy is read.
    if (task.bWait != 0 && task.hEvent != nullptr) SetEvent(task.hEvent);
    lock.lock();
  }
}

void TestDBThreadMgr::CloseGate() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_gateClosed = true;
}

void TestDBThreadMgr::OpenGate() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_gateClosed = false;
  }
  m_wake.notify_all();
}

bool TestDBThreadMgr::WaitUntilHeld(DWORD timeoutMs) {
  std::unique_lock<std::mutex> lock(m_mutex);
  return m_wake.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_held; });
}

std::vector<DBTask> TestDBThreadMgr::Pushed() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_pushed;
}

size_t TestDBThreadMgr::BodiesRun() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_results.size();
}

std::vector<uint64_t> TestDBThreadMgr::BodyResults() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_results;
}

void TestDBThreadMgr::ClearRecords() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_pushed.clear();
  m_results.clear();
}

}  // namespace KelTestHost
