/*
 * Readers raise a counter and then test the writer event again, while a writer resets that event
 * and then waits for the counter to drain. Whichever side moves first, the other sees it, so the
 * two never hold the lock together.
 */
#include "runtime/ReadWriteLock.h"

CReadWriteLock::CReadWriteLock()
    : m_hNoWriter(CreateEventW(nullptr, TRUE, TRUE, nullptr)),
      m_hNoReaders(CreateEventW(nullptr, TRUE, TRUE, nullptr)),
      m_nReaders(0) {
  InitializeCriticalSection(&m_csWriterGate);
  InitializeCriticalSection(&m_csReaderCount);
}

CReadWriteLock::~CReadWriteLock() {
  DeleteCriticalSection(&m_csWriterGate);
  DeleteCriticalSection(&m_csReaderCount);
  CloseHandle(m_hNoWriter);
  CloseHandle(m_hNoReaders);
}

void CReadWriteLock::AddReader() {
  EnterCriticalSection(&m_csReaderCount);
  ++m_nReaders;
  ResetEvent(m_hNoReaders);
  LeaveCriticalSection(&m_csReaderCount);
}

void CReadWriteLock::RemoveReader() {
  EnterCriticalSection(&m_csReaderCount);
  --m_nReaders;
  if (m_nReaders < 1) SetEvent(m_hNoReaders);
  LeaveCriticalSection(&m_csReaderCount);
}

void CReadWriteLock::ReadLock() {
  for (;;) {
    WaitForSingleObject(m_hNoWriter, INFINITE);
    AddReader();
    if (WaitForSingleObject(m_hNoWriter, 0) == WAIT_OBJECT_0) return;
    // A writer passed the gate between the two tests: back out and wait for it.
    RemoveReader();
  }
}

void CReadWriteLock::ReadUnlock() { RemoveReader(); }

void CReadWriteLock::WriteLock() {
  EnterCriticalSection(&m_csWriterGate);
  WaitForSingleObject(m_hNoWriter, INFINITE);
  ResetEvent(m_hNoWriter);
  // This wait must follow the reset: in the reverse order a reader could enter between the two
  // steps.
  WaitForSingleObject(m_hNoReaders, INFINITE);
  LeaveCriticalSection(&m_csWriterGate);
}

// Doesn't take the writer gate, because a waiting writer holds the gate while it waits for this
// very event.
void CReadWriteLock::WriteUnlock() { SetEvent(m_hNoWriter); }
