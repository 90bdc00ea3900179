// Cost of building the per-frame blocks: an effect task (copied from its
// template) against a plain allocation and copy of the same size, and the
// engine parameter block.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "kel/KelEffectTask.h"
#include "kel/KelEngineParams.h"

static void BM_NewEffectTask(benchmark::State& state) {
  for (auto _ : state) {
    auto* t = new EffectTask;
    benchmark::DoNotOptimize(t);
    delete t;
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(sizeof(EffectTask)));
}
BENCHMARK(BM_NewEffectTask);

static void BM_MallocAndCopyBaseline(benchmark::State& state) {
  static const std::unique_ptr<uint8_t[]> source(new uint8_t[sizeof(EffectTask)]());
  for (auto _ : state) {
    void* p = std::malloc(sizeof(EffectTask));
    std::memcpy(p, source.get(), sizeof(EffectTask));
    benchmark::DoNotOptimize(p);
    std::free(p);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(sizeof(EffectTask)));
}
BENCHMARK(BM_MallocAndCopyBaseline);

static void BM_EngineEffectParams(benchmark::State& state) {
  for (auto _ : state) {
    EngineEffectParams p;
    benchmark::DoNotOptimize(&p);
  }
}
BENCHMARK(BM_EngineEffectParams);
