// The pools' cost per frame: the filter pool's and the image-retouch pool's get
// and recycle pair in normal mode (two hand-offs to the pool's worker) and the
// image-retouch pool's share-mode get (one hand-off), with 1 and with 16
// calling threads, against the bare hand-off round trip of one task through
// CObservableThreadQueue and CObservorThread. Goal: a pair within 2.5 bare
// round trips with one caller; with 16 callers at least the pairs per second
// of one.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "HandOffTask.h"
#include "engines/ImageRetouchMgr.h"
#include "engines/InstanceMgr.h"
#include "runtime/ThreadBase.h"
#include "testhost/PoolFilter.h"
#include "testhost/TestImageRetouchServer.h"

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

ImageRetouchMgr* g_retouchPool = nullptr;

// A pool of the registered test engine with 16 idle instances and two shared ones.
void MakeRetouchPool(const benchmark::State&) {
  KelTestHost::RegisterImageRetouchClass();
  g_retouchPool = new ImageRetouchMgr(true, false);
  std::vector<IQoImageRetouch*> warm(16, nullptr);
  for (IQoImageRetouch*& r : warm) g_retouchPool->GetImageRetouchFromQueue(&r);
  for (IQoImageRetouch* r : warm) g_retouchPool->RecycleImageRetouchToQueue(r);
  g_retouchPool->SetShareMode(true);
  IQoImageRetouch* shared = nullptr;
  g_retouchPool->GetImageRetouchFromQueue(&shared);
  g_retouchPool->SetShareMode(false);
}

void DropRetouchPool(const benchmark::State&) {
  g_retouchPool->ReleaseAllImageRetouchInQueue();
  g_retouchPool->SetShareMode(true);
  g_retouchPool->ReleaseAllImageRetouchInQueue();
  delete g_retouchPool;
  g_retouchPool = nullptr;
  KelTestHost::UnregisterImageRetouchClass();
}

void BM_RetouchPoolGetRecycle(benchmark::State& state) {
  for (auto _ : state) {
    IQoImageRetouch* retouch = nullptr;
    g_retouchPool->GetImageRetouchFromQueue(&retouch);
    g_retouchPool->RecycleImageRetouchToQueue(retouch);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RetouchPoolGetRecycle)
    ->Setup(MakeRetouchPool)
    ->Teardown(DropRetouchPool)
    ->Threads(1)
    ->Threads(16)
    ->UseRealTime();

void MakeSharingRetouchPool(const benchmark::State& state) {
  MakeRetouchPool(state);
  g_retouchPool->SetShareMode(true);
}

void BM_RetouchPoolShareGet(benchmark::State& state) {
  for (auto _ : state) {
    IQoImageRetouch* retouch = nullptr;
    g_retouchPool->GetImageRetouchFromQueue(&retouch);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RetouchPoolShareGet)
    ->Setup(MakeSharingRetouchPool)
    ->Teardown(DropRetouchPool)
    ->Threads(1)
    ->Threads(16)
    ->UseRealTime();

}  // namespace
