// The bare hand-off of the benchmarks: a pool-style task whose caller waits on
// its completion event.
#pragma once
#include <benchmark/benchmark.h>

#include <memory>

#include "runtime/ThreadBase.h"

class HandOffTask : public CThreadTask {
 public:
  HRESULT m_fnTaskExecute() override { return S_OK; }
  void m_fnTaskComplete(UINT, HRESULT) override { m_done.Set(); }
  CSyncEvent m_done{FALSE};
};

// The round trip of one task made per call, as the instance pools do.
inline void RunBareHandOff(benchmark::State& state) {
  CObservableThreadQueue queue;
  CObservorThread worker(&queue, TRUE);
  worker.Control(0);
  for (auto _ : state) {
    auto task = std::make_shared<HandOffTask>();
    queue.AddTask(task);
    task->m_done.Wait(0);
  }
  state.SetItemsProcessed(state.iterations());
}
