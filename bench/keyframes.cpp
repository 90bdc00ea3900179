// Keyframe evaluation cost: one list evaluated near its end (the walk visits
// every key, computing one frame number per key), and the white-balance fill.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "handlers/KeyframeEval.h"
#include "handlers/WBEffectHandler.h"
#include "kel/KelEffectData.h"

namespace {

constexpr double kFps = 25.0;
constexpr int64_t kFrame = 400000;  // 100-ns units per frame at 25 fps

// N linear keys, two frames apart; the time lies between the last two keys.
void BM_EvaluateListAtEnd(benchmark::State& state) {
  const int64_t n = state.range(0);
  std::vector<std::unique_ptr<KeyValueI32>> storage;
  std::vector<KeyValueI32*> list;
  for (int64_t i = 0; i < n; ++i) {
    storage.push_back(std::make_unique<KeyValueI32>(KeyValueI32{i * 2 * kFrame, static_cast<int32_t>(i % 100), 2}));
    list.push_back(storage.back().get());
  }
  const int64_t time = (n - 2) * 2 * kFrame + kFrame;
  double value = 0.0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(CalculateCurrentValue(list, time, kFps, &value));
    benchmark::DoNotOptimize(value);
  }
  state.SetItemsProcessed(state.iterations() * n);  // keys walked
}
BENCHMARK(BM_EvaluateListAtEnd)->Arg(10)->Arg(1000)->Arg(100000);

// The white-balance task: a linear temperature pair (slider interpolation) and
// a linear tint pair, at the frame rate the agent passes (f32 29.97).
void BM_WBConfigTask(benchmark::State& state) {
  auto* data = new WBEffectData{};
  data->vTemperature = {new KeyValueI32{0, 3000, 2}, new KeyValueI32{10000000, 8000, 0}};
  data->vTint = {new KeyValueI32{0, -10, 2}, new KeyValueI32{10000000, 25, 0}};
  KEL::WBEffectHandler handler;
  void* p = data;
  handler.SetEffectData(&p);
  auto task = std::make_unique<EffectTask>();
  EffectTaskContext ctx{task.get(), 4321000, static_cast<double>(29.97f)};
  for (auto _ : state) {
    benchmark::DoNotOptimize(handler.ConfigTaskByTime(&ctx));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_WBConfigTask);

}  // namespace
