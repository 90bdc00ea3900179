// The thread framework's costs: the hand-off round trip of one task through a
// worker thread, and a 3840x2160 BGRA frame cut into N row slices spread over the
// pool, against an OpenMP static loop over the same slices.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "HandOffTask.h"
#include "runtime/ThreadBase.h"
#include "runtime/ThreadPool.h"

namespace {

// Measures what it costs to pass work to other threads, first one task at a time and then as a
// batch of slices. MakeSlices cuts a frame into contiguous row ranges, RunOnPool queues one task
// per slice and waits for them all, and the OpenMP versions loop over the same ranges with the
// pool's thread count. The no-op versions show the dispatch cost alone; the invert versions add
// real memory traffic. Slices only point into the Frame, which must outlive them.
constexpr int kWidth = 3840;
constexpr int kHeight = 2160;
constexpr size_t kStride = static_cast<size_t>(kWidth) * 4;

// One task made per call, as the instance pools do.
void BM_WorkerHandOff(benchmark::State& state) { RunBareHandOff(state); }
// Wall time is reported because the work happens on another thread, which the calling thread's CPU
// time would miss.
BENCHMARK(BM_WorkerHandOff)->UseRealTime();

// The same task object handed over again: the hand-off alone.
void BM_WorkerHandOffReused(benchmark::State& state) {
  // Declared before the worker, so it is destroyed after the worker that holds a pointer to it.
  CObservableThreadQueue queue;
  CObservorThread worker(&queue, TRUE);
  worker.Control(0);
  auto task = std::make_shared<HandOffTask>();
  for (auto _ : state) {
    queue.AddTask(task);
    task->m_done.Wait(0);
    // Reset comes after the wait and before the next AddTask, so a signal left from this round
    // cannot end the next round's wait.
    task->m_done.Reset();
  }
}
BENCHMARK(BM_WorkerHandOffReused)->UseRealTime();

HRESULT NoOp(void*) { return S_OK; }

void BM_PoolRoundTrip(benchmark::State& state) {
  CThreadPool pool;
  for (auto _ : state) {
    UINT id = 0;
    HRESULT result = E_FAIL;
    pool.AddTask(&NoOp, nullptr, &id, 0);
    // Waiting inside the loop keeps one task in flight at a time, so this measures latency, not
    // throughput.
    pool.WaitTask(id, INFINITE, &result);
  }
}
BENCHMARK(BM_PoolRoundTrip)->UseRealTime();

struct Frame {
  // Filling both buffers (15,360 x 2160 = 33,177,600 bytes each) touches their pages before timing
  // starts.
  std::vector<uint8_t> src = std::vector<uint8_t>(kStride * kHeight, 0x5A);
  std::vector<uint8_t> dst = std::vector<uint8_t>(kStride * kHeight, 0);
};

struct Slice {
  const uint8_t* src;
  uint8_t* dst;
  int rows;
};

// Memory-bound: reads and writes every byte of the slice once.
void InvertRows(const Slice& s) {
  // Writes through a uint8_t pointer may alias the Slice itself; local copies spare the loop from
  // reloading its pointers.
  const uint8_t* src = s.src;
  uint8_t* dst = s.dst;
  const size_t n = kStride * static_cast<size_t>(s.rows);
  for (size_t i = 0; i < n; ++i) dst[i] = static_cast<uint8_t>(~src[i]);
}

// Adapts InvertRows to the pool's void* signature; the context must point to a Slice that lives
// until the task has been waited for.
HRESULT InvertTask(void* context) {
  InvertRows(*static_cast<const Slice*>(context));
  return S_OK;
}

std::vector<Slice> MakeSlices(Frame& f, int n) {
  std::vector<Slice> slices;
  int row = 0;
  for (int i = 0; i < n; ++i) {
    // The first kHeight % n slices take one extra row, so the rows add up exactly. For n = 64: 48
    // slices of 34 and 16 of 33 make 2160. n must not be zero.
    const int rows = kHeight / n + (i < kHeight % n ? 1 : 0);
    slices.push_back({f.src.data() + row * kStride, f.dst.data() + row * kStride, rows});
    row += rows;
  }
  return slices;
}

void RunOnPool(CThreadPool& pool, CThreadPool::TaskFunction fn, std::vector<Slice>& slices, std::vector<UINT>& ids) {
  // Tasks keep addresses of the vector's elements, so it must not be resized before the waits
  // below finish; ids needs an entry for each slice.
  for (size_t i = 0; i < slices.size(); ++i) pool.AddTask(fn, &slices[i], &ids[i], 0);
  for (UINT id : ids) {
    HRESULT result = E_FAIL;
    pool.WaitTask(id, INFINITE, &result);
  }
}

int SliceCount(const benchmark::State& state, CThreadPool& pool) {
  return state.range(0) > 0 ? static_cast<int>(state.range(0)) : pool.GetMaxThreads();
}

void BM_PoolNoOpSlices(benchmark::State& state) {
  CThreadPool pool;
  Frame f;
  auto slices = MakeSlices(f, SliceCount(state, pool));
  std::vector<UINT> ids(slices.size());
  for (auto _ : state) RunOnPool(pool, &NoOp, slices, ids);
  state.counters["slices"] = static_cast<double>(slices.size());
}

void BM_OmpNoOpSlices(benchmark::State& state) {
  // No task is queued here: the pool only supplies the thread count, so both versions use the same
  // number.
  CThreadPool pool;
  Frame f;
  auto slices = MakeSlices(f, SliceCount(state, pool));
  const int n = static_cast<int>(slices.size());
  for (auto _ : state) {
#pragma omp parallel for schedule(static) num_threads(pool.GetMaxThreads())
    for (int i = 0; i < n; ++i) benchmark::DoNotOptimize(slices[i].rows);
  }
  state.counters["slices"] = n;
}

void BM_PoolInvertSlices(benchmark::State& state) {
  CThreadPool pool;
  Frame f;
  auto slices = MakeSlices(f, SliceCount(state, pool));
  std::vector<UINT> ids(slices.size());
  for (auto _ : state) {
    RunOnPool(pool, &InvertTask, slices, ids);
    benchmark::ClobberMemory();
  }
  // Each byte is read once and written once, hence the factor 2: 66,355,200 bytes per iteration.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 2 * kStride * kHeight);
  state.counters["slices"] = static_cast<double>(slices.size());
}

void BM_OmpInvertSlices(benchmark::State& state) {
  CThreadPool pool;
  Frame f;
  auto slices = MakeSlices(f, SliceCount(state, pool));
  const int n = static_cast<int>(slices.size());
  for (auto _ : state) {
#pragma omp parallel for schedule(static) num_threads(pool.GetMaxThreads())
    // The loop's implicit barrier finishes every slice before the iteration ends, matching the
    // waits in RunOnPool.
    for (int i = 0; i < n; ++i) InvertRows(slices[i]);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 2 * kStride * kHeight);
  state.counters["slices"] = n;
}

// 0: one slice per processor (what the colour-depth converter does).
#define KEL_SLICE_ARGS ->Arg(0)->Arg(4)->Arg(64)->UseRealTime()
BENCHMARK(BM_PoolNoOpSlices) KEL_SLICE_ARGS;
BENCHMARK(BM_OmpNoOpSlices) KEL_SLICE_ARGS;
BENCHMARK(BM_PoolInvertSlices) KEL_SLICE_ARGS;
BENCHMARK(BM_OmpInvertSlices) KEL_SLICE_ARGS;

}  // namespace
