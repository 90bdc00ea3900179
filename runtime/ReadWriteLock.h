// Writer-preferring reader/writer lock built from two manual-reset events and
// two critical sections. Not re-entrant in any combination: a thread that holds
// it and asks again (for either mode) blocks for ever.
#pragma once
#include "platform/Win32.h"

class CReadWriteLock {
 public:
  CReadWriteLock();
  virtual ~CReadWriteLock();  // the lock must be free
  CReadWriteLock(const CReadWriteLock&) = delete;
  CReadWriteLock& operator=(const CReadWriteLock&) = delete;

  void ReadLock();
  void ReadUnlock();
  void WriteLock();
  void WriteUnlock();

 protected:
  void AddReader();
  void RemoveReader();

  HANDLE m_hNoWriter;   // reset while a writer holds the lock or has passed the gate
  HANDLE m_hNoReaders;  // reset while a reader holds the lock or is entering
  LONG m_nReaders;      // guarded by m_csReaderCount
  CRITICAL_SECTION m_csWriterGate;
  CRITICAL_SECTION m_csReaderCount;
};

// Scoped shared hold.
class CAutoReadLock {
 public:
  explicit CAutoReadLock(CReadWriteLock* lock) : m_pLock(lock) {
    if (m_pLock) m_pLock->ReadLock();
  }
  explicit CAutoReadLock(CReadWriteLock& lock) : CAutoReadLock(&lock) {}
  ~CAutoReadLock() {
    if (m_pLock) m_pLock->ReadUnlock();
  }
  CAutoReadLock(const CAutoReadLock&) = delete;
  CAutoReadLock& operator=(const CAutoReadLock&) = delete;

 private:
  CReadWriteLock* m_pLock;
};

// Scoped exclusive hold.
class CAutoWriteLock {
 public:
  explicit CAutoWriteLock(CReadWriteLock* lock) : m_pLock(lock) {
    if (m_pLock) m_pLock->WriteLock();
  }
  explicit CAutoWriteLock(CReadWriteLock& lock) : CAutoWriteLock(&lock) {}
  ~CAutoWriteLock() {
    if (m_pLock) m_pLock->WriteUnlock();
  }
  CAutoWriteLock(const CAutoWriteLock&) = delete;
  CAutoWriteLock& operator=(const CAutoWriteLock&) = delete;

 private:
  CReadWriteLock* m_pLock;
};
