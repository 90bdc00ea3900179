// The regional handlers' slot 5 and the regional tone curves.
//
//   BM_RegionalSlot5/<class>/<entries>  slot 5 of one class with 1, 5 or 46
//                                       active entries, every list a linear
//                                       pair (curve classes: the task's new
//                                       tables freed in the loop)
//   BM_RegionalCurve/<linear>           one tone-curve mask: a new table filled
//                                       from a hold key (0) or a linear pair (1),
//                                       then freed; items are table entries
//   BM_MemcpyCurve                      memcpy of 262,144 bytes into a fresh
//                                       allocation, then freed
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <new>

#include "agent/EffectTaskRelease.h"
#include "regional/RegionalEffectHandler.h"
#include "tests/regional/RegionalEntries.h"

namespace {

constexpr double kFps = static_cast<double>(29.97f);
constexpr int64_t kTime = rgn_test::kPairSpan / 3;

template <class H>
std::unique_ptr<KEL::RegionalEffectHandler> Full(uint32_t entries) {
  auto h = std::make_unique<H>();
  void* p = rgn_test::NewFullMap<typename H::EntryType>(entries);
  h->SetEffectData(&p);
  return h;
}

struct ClassEntry {
  const char* name;
  std::unique_ptr<KEL::RegionalEffectHandler> (*make)(uint32_t);
};
const ClassEntry kClasses[] = {
    {"WB", &Full<KEL::RgnWBEffectHandler>},
    {"Tone", &Full<KEL::RgnToneEffectHandler>},
    {"Clarity", &Full<KEL::RgnClarityEffectHandler>},
    {"Saturation", &Full<KEL::RgnSaturationEffectHandler>},
    {"HSL", &Full<KEL::RgnHSLEffectHandler>},
    {"CR", &Full<KEL::RgnCREffectHandler>},
    {"CS", &Full<KEL::RgnCSEffectHandler>},
    {"Tint", &Full<KEL::RgnTintEffectHandler>},
    {"Blur", &Full<KEL::RgnBlurEffectHandler>},
    {"ToneCurveChannel", &Full<KEL::RgnToneCurveChannelEffectHandler>},
    {"ToneCurve", &Full<KEL::RgnToneCurveEffectHandler>},
    {"LevelChannel", &Full<KEL::RgnLevelChannelEffectHandler>},
    {"LevelRGB", &Full<KEL::RgnLevelRGBEffectHandler>},
    {"HDR", &Full<KEL::RgnHDREffectHandler>},
};

void BM_RegionalSlot5(benchmark::State& state) {
  const ClassEntry& c = kClasses[state.range(0)];
  const auto entries = static_cast<uint32_t>(state.range(1));
  state.SetLabel(c.name);
  std::unique_ptr<KEL::RegionalEffectHandler> h = c.make(entries);
  auto task = std::make_unique<EffectTask>();
  EffectTaskContext ctx{task.get(), kTime, kFps};
  for (auto _ : state) {
    benchmark::DoNotOptimize(h->ConfigTaskByTimeFilterNonActivate(&ctx, nullptr));
    (void)KEL::FreeToneCurveTables(task.get());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * entries);
}
void Slot5Args(benchmark::internal::Benchmark* b) {
  for (int64_t c = 0; c < int64_t(std::size(kClasses)); ++c)
    for (int64_t n : {1, 5, 46}) b->Args({c, n});
}
BENCHMARK(BM_RegionalSlot5)->Apply(Slot5Args);

void BM_RegionalCurve(benchmark::State& state) {
  const bool linear = state.range(0) != 0;
  KEL::RgnToneCurveEffectHandler h;
  auto* map = rgn_test::NewFullMap<KEL::MaskToneCurveEffect>(1);
  if (!linear) {  // hold: keep the first key alone
    KEL::MaskToneCurveEffect* e = map->begin()->second;
    KeyValueArray* second = e->vCurve.back();
    e->vCurve.pop_back();
    e->vCurve.front()->lineStyle = 0;
    delete[] second->value;
    delete second;
  }
  void* p = map;
  h.SetEffectData(&p);
  const KEL::MaskToneCurveEffect* entry = map->begin()->second;
  auto task = std::make_unique<EffectTask>();
  EffectTaskContext ctx{task.get(), kTime, kFps};
  uint8_t* block = reinterpret_cast<uint8_t*>(task.get()) + EffectTaskLayout::kToneCurveMask;
  intptr_t distance = 0;
  for (auto _ : state) {
    (void)h.ConfigTaskByTime_OneMask(&ctx, entry, block);
    benchmark::DoNotOptimize(task->toneCurveMask.block[0].pValues);
    distance = reinterpret_cast<intptr_t>(task->toneCurveMask.block[0].pValues) -
               reinterpret_cast<intptr_t>(entry->vCurve.front()->value);
    (void)KEL::FreeToneCurveTables(task.get());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * ToneCurveLayout::kCurveEntries);
  state.counters["dstMinusSrcMod4096"] = double(((distance % 4096) + 4096) % 4096);
  state.SetLabel(linear ? "linear" : "hold");
}
BENCHMARK(BM_RegionalCurve)->Arg(0)->Arg(1);

void BM_MemcpyCurve(benchmark::State& state) {
  // The source allocated as a host key's curve is (the copy's speed depends
  // on where the two buffers lie relative to each other: see the counter).
  const rgn_test::SharedArrays a = rgn_test::NewSharedArrays(ToneCurveLayout::kCurveEntries);
  std::unique_ptr<int32_t[]> source(a.low), unused(a.high), colour(reinterpret_cast<int32_t*>(a.colour));
  intptr_t distance = 0;
  for (auto _ : state) {
    int32_t* table = new (std::nothrow) int32_t[ToneCurveLayout::kCurveEntries];
    std::memcpy(table, source.get(), ToneCurveLayout::kCurveEntries * sizeof(int32_t));
    benchmark::DoNotOptimize(table);
    distance = reinterpret_cast<intptr_t>(table) - reinterpret_cast<intptr_t>(source.get());
    delete[] table;
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * ToneCurveLayout::kCurveEntries);
  state.counters["dstMinusSrcMod4096"] = double(((distance % 4096) + 4096) % 4096);
}
BENCHMARK(BM_MemcpyCurve);

}  // namespace
