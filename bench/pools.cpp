// The filter pool's cost per frame: one get and recycle pair (two hand-offs to
// the pool's worker) with 1 and with 16 calling threads, against the bare
// hand-off round trip of one task through CObservableThreadQueue and
// CObservorThread. Goal: a pair within 2.5 bare round trips with one caller;
// with 16 callers at least the pairs per second of one.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "HandOffTask.h"
#include "engines/InstanceMgr.h"
#include "runtime/ThreadBase.h"
#include "testhost/PoolFilter.h"

namespace {

// The bare hand-off, one task made per call as the pool does.
void BM_BareHandOff(benchmark::State& state) { RunBareHandOff(state); }
BENCHMARK(BM_BareHandOff)->UseRealTime();

InstanceMgr<IBaseFilter>* g_pool = nullptr;

// A configured pool with 16 idle filters of the registered test class.
void MakePool(const benchmark::State&) {
  KelTestHost::RegisterPoolFilterClass();
  g_pool = new InstanceMgr<IBaseFilter>();
  IBaseFilter* made = nullptr;
  g_pool->CreateInstance(&made, u"", KelTestHost::CLSID_KelPoolFilter, IID_IBaseFilter);
  g_pool->ReleaseInstance(made);
  std::vector<IBaseFilter*> warm(16, nullptr);
  for (IBaseFilter*& f : warm) g_pool->GetInstanceFromQueue(&f);
  for (IBaseFilter* f : warm) g_pool->RecycleInstanceToQueue(f);
}

void DropPool(const benchmark::State&) {
  g_pool->ReleaseAllInstanceInQueue();
  delete g_pool;
  g_pool = nullptr;
  KelTestHost::UnregisterPoolFilterClass();
}

void BM_FilterPoolGetRecycle(benchmark::State& state) {
  for (auto _ : state) {
    IBaseFilter* filter = nullptr;
    g_pool->GetInstanceFromQueue(&filter);
    g_pool->RecycleInstanceToQueue(filter);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FilterPoolGetRecycle)->Setup(MakePool)->Teardown(DropPool)->Threads(1)->Threads(16)->UseRealTime();

}  // namespace
