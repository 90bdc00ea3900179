// Keyframe evaluation cost: one list evaluated near its end (the walk visits
// every key, computing one frame number per key), the white-balance fill, the
// fourteen global adjustment fills against the bare evaluation of the same
// lists (goal: at most 1.2x), and one tone curve evaluation against an
// allocation and a 256 KiB copy (goals: copy at most 1.5x, linear at most 20x).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "handlers/CurveLevelEffectHandlers.h"
#include "handlers/HandlerDescriptors.h"
#include "handlers/HandlerTable.h"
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

// ---- the fourteen global adjustments -------------------------------------------------

template <class R>
void* NewRecord() {
  return new R{};
}

struct Adjustment {
  uint32_t id;
  void* (*make)();
};
constexpr Adjustment kAdjustments[] = {
    {FUNCTION_SET_TONE, &NewRecord<ToneEffectData>},
    {FUNCTION_SET_CLARITY, &NewRecord<ClarityEffectData>},
    {FUNCTION_SET_SATURATION, &NewRecord<SaturationEffectData>},
    {FUNCTION_SET_HSLCOLOR, &NewRecord<HSLColorEffectData>},
    {FUNCTION_SET_BLACKWHITE, &NewRecord<BlackWhiteEffectData>},
    {FUNCTION_SET_COLORREPLACEMENT, &NewRecord<ColorReplacementEffectData>},
    {FUNCTION_SET_COLORSPLASH, &NewRecord<ColorSplashEffectData>},
    {FUNCTION_SET_COLORSHIFT, &NewRecord<ColorShiftEffectData>},
    {FUNCTION_SET_BWTINT, &NewRecord<PETintEffectData>},
    {FUNCTION_SET_BLUR_MASK, &NewRecord<PEBlurEffectData>},
    {FUNCTION_SET_GRAIN, &NewRecord<GrainEffectData>},
    {FUNCTION_SET_POST_VIGNETTE, &NewRecord<VignetteCropEffectData>},
    {FUNCTION_SET_NOISE, &NewRecord<NoiseReductionEffectData>},
    {FUNCTION_SET_HDR, &NewRecord<HDREffectData>},
};

template <class K>
KeyList<K>& ListAt(void* record, uint16_t offset) {
  return *reinterpret_cast<KeyList<K>*>(static_cast<unsigned char*>(record) + offset);
}

// A handler of the adjustment holding a record whose every list has n linear
// keys two frames apart, and the same lists by key form for the bare loop.
struct FilledAdjustment {
  std::unique_ptr<KEL::EffectHandlerBase> handler;
  std::vector<const KeyList<KeyValueI32>*> i32;
  std::vector<const KeyList<KeyValueF32>*> f32;
  std::vector<const KeyList<KeyValueF64>*> f64;
  std::vector<const KeyList<ColorReplacementKey>*> colors;
  std::vector<const KeyList<ColorSplashKey>*> splashes;

  FilledAdjustment(const Adjustment& a, int64_t n) : handler(KEL::CreateGlobalEffectHandler(a.id)) {
    void* record = a.make();
    for (const KEL::RecordList& l : KEL::GlobalHandlerDescOf(a.id).lists) {
      for (int64_t i = 0; i < n; ++i) {
        const int64_t t = i * 2 * kFrame;
        const int32_t v = static_cast<int32_t>(i % 100);
        switch (l.form) {
          case KEL::KeyForm::I32: ListAt<KeyValueI32>(record, l.offset).push_back(new KeyValueI32{t, v, 2}); break;
          case KEL::KeyForm::F32:
            ListAt<KeyValueF32>(record, l.offset).push_back(new KeyValueF32{t, v * 0.5f, 2});
            break;
          case KEL::KeyForm::F64:
            ListAt<KeyValueF64>(record, l.offset).push_back(new KeyValueF64{t, v * 0.01, 2});
            break;
          case KEL::KeyForm::ColorArray:
            ListAt<ColorReplacementKey>(record, l.offset)
                .push_back(new ColorReplacementKey{t, new float[3]{1.0f, 2.0f, 3.0f}, 0});
            break;
          case KEL::KeyForm::Splash: ListAt<ColorSplashKey>(record, l.offset).push_back(new ColorSplashKey{t, {}, 0}); break;
          default: break;
        }
      }
      switch (l.form) {
        case KEL::KeyForm::I32: i32.push_back(&ListAt<KeyValueI32>(record, l.offset)); break;
        case KEL::KeyForm::F32: f32.push_back(&ListAt<KeyValueF32>(record, l.offset)); break;
        case KEL::KeyForm::F64: f64.push_back(&ListAt<KeyValueF64>(record, l.offset)); break;
        case KEL::KeyForm::ColorArray: colors.push_back(&ListAt<ColorReplacementKey>(record, l.offset)); break;
        case KEL::KeyForm::Splash: splashes.push_back(&ListAt<ColorSplashKey>(record, l.offset)); break;
        default: break;
      }
    }
    handler->SetEffectData(&record);
  }
};

// Between the last two keys: every evaluation walks the whole list.
int64_t TimeNearTheEnd(int64_t n) { return (n - 2) * 2 * kFrame + kFrame; }
const double kRoadFps = static_cast<double>(29.97f);

void AdjustmentArgs(benchmark::internal::Benchmark* b) {
  for (int64_t i = 0; i < static_cast<int64_t>(std::size(kAdjustments)); ++i) {
    for (int64_t n : {2, 100}) b->Args({i, n});
  }
}

// The same lists evaluated bare (payload lists through the closest-key pick).
void EvaluateBare(const FilledAdjustment& f, int64_t time) {
  double value = 0.0;
  for (const auto* l : f.i32) benchmark::DoNotOptimize(CalculateCurrentValue(*l, time, kRoadFps, &value));
  for (const auto* l : f.f32) benchmark::DoNotOptimize(CalculateCurrentValue(*l, time, kRoadFps, &value));
  for (const auto* l : f.f64) benchmark::DoNotOptimize(CalculateCurrentValue(*l, time, kRoadFps, &value));
  for (const auto* l : f.colors) benchmark::DoNotOptimize(FindClosestKeyAtOrBefore(*l, time));
  for (const auto* l : f.splashes) benchmark::DoNotOptimize(FindClosestKeyAtOrBefore(*l, time));
  benchmark::DoNotOptimize(value);
}

// The fill and the bare evaluation in alternating batches of one run, so that
// both see the same machine load; the counters give each one's time per call
// and their ratio (the goal: fill / bare at most 1.2).
void BM_AdjustmentFillVsBare(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  constexpr int kBatch = 64;
  const Adjustment& a = kAdjustments[state.range(0)];
  FilledAdjustment filled(a, state.range(1));
  auto task = std::make_unique<EffectTask>();
  const int64_t time = TimeNearTheEnd(state.range(1));
  EffectTaskContext ctx{task.get(), time, kRoadFps};
  Clock::duration fill{};
  Clock::duration bare{};
  for (auto _ : state) {
    const auto t0 = Clock::now();
    for (int i = 0; i < kBatch; ++i) {
      benchmark::DoNotOptimize(filled.handler->ConfigTaskByTime(&ctx));
      benchmark::ClobberMemory();
    }
    const auto t1 = Clock::now();
    for (int i = 0; i < kBatch; ++i) {
      EvaluateBare(filled, time);
      benchmark::ClobberMemory();
    }
    bare += Clock::now() - t1;
    fill += t1 - t0;
  }
  const double calls = static_cast<double>(state.iterations()) * kBatch;
  const double fillNs = std::chrono::duration<double, std::nano>(fill).count() / calls;
  const double bareNs = std::chrono::duration<double, std::nano>(bare).count() / calls;
  state.counters["fill_ns"] = fillNs;
  state.counters["bare_ns"] = bareNs;
  state.counters["ratio"] = bareNs > 0 ? fillNs / bareNs : 0.0;
  state.SetLabel(KEL::GlobalHandlerDescOf(a.id).className);
}
BENCHMARK(BM_AdjustmentFillVsBare)->Apply(AdjustmentArgs);

// ---- tone curves ----------------------------------------------------------------------

// One curve evaluation (a new table of 65,536 entries, filled) against the
// same allocation with a 256 KiB memcpy, and against a plain loop of the
// linear formula into the same allocation, in alternating batches of one run.
// Argument 0: the copy case (one key); 1: the linear case (two keys, halfway).
void BM_ToneCurveVsCopy(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  constexpr int kBatch = 16;
  constexpr int32_t kEntries = 65536;
  const bool linear = state.range(0) == 1;
  std::vector<int32_t> low(kEntries), high(kEntries);
  for (int32_t i = 0; i < kEntries; ++i) {
    low[i] = i;
    high[i] = 65535 - i;
  }
  KeyValueArray first{0, low.data(), 2};
  KeyValueArray second{10 * kFrame, high.data(), 0};
  ArrayList list{&first};
  if (linear) list.push_back(&second);
  const int64_t time = 5 * kFrame + 1234;
  ToneCurveRecord record;
  Clock::duration curve{};
  Clock::duration copy{};
  Clock::duration loop{};
  for (auto _ : state) {
    const auto t0 = Clock::now();
    for (int i = 0; i < kBatch; ++i) {
      benchmark::DoNotOptimize(KEL::EvaluateToneCurveList(list, time, kRoadFps, &record));
      benchmark::ClobberMemory();
      delete[] record.pValues;
    }
    const auto t1 = Clock::now();
    for (int i = 0; i < kBatch; ++i) {
      int32_t* table = new (std::nothrow) int32_t[kEntries];
      std::memcpy(table, low.data(), sizeof(int32_t) * kEntries);
      benchmark::DoNotOptimize(table);
      benchmark::ClobberMemory();
      delete[] table;
    }
    const auto t2 = Clock::now();
    for (int i = 0; i < kBatch; ++i) {
      int32_t* table = new (std::nothrow) int32_t[kEntries];
      const double dxKeys = static_cast<double>(second.key - first.key);
      const double dxTime = static_cast<double>(time) - static_cast<double>(first.key);
      for (int32_t e = 0; e < kEntries; ++e) {
        const double a = low[e];
        table[e] = static_cast<int32_t>(a + (high[e] - a) / dxKeys * dxTime);
      }
      benchmark::DoNotOptimize(table);
      benchmark::ClobberMemory();
      delete[] table;
    }
    loop += Clock::now() - t2;
    copy += t2 - t1;
    curve += t1 - t0;
  }
  const double calls = static_cast<double>(state.iterations()) * kBatch;
  const double curveNs = std::chrono::duration<double, std::nano>(curve).count() / calls;
  const double copyNs = std::chrono::duration<double, std::nano>(copy).count() / calls;
  const double loopNs = std::chrono::duration<double, std::nano>(loop).count() / calls;
  state.counters["curve_ns"] = curveNs;
  state.counters["copy_ns"] = copyNs;
  state.counters["ratio"] = copyNs > 0 ? curveNs / copyNs : 0.0;
  state.counters["ns_per_entry"] = curveNs / kEntries;
  state.counters["loop_ratio"] = copyNs > 0 ? loopNs / copyNs : 0.0;  // the plain formula loop
  state.SetLabel(linear ? "linear" : "copy");
}
BENCHMARK(BM_ToneCurveVsCopy)->Arg(0)->Arg(1);

}  // namespace
