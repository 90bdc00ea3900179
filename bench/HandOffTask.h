// The bare hand-off of the benchmarks: a pool-style task whose caller waits on
// its completion event.
#pragma once
#include "runtime/ThreadBase.h"

class HandOffTask : public CThreadTask {
 public:
  HRESULT m_fnTaskExecute() override { return S_OK; }
  void m_fnTaskComplete(UINT, HRESULT) override { m_done.Set(); }
  CSyncEvent m_done{FALSE};
};
