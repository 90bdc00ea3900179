// The whole per-frame call for a clip with a white-balance ramp and a 33-point
// 3D LUT, through the identity test engine, against a memcpy of the frame.
//
//   BM_MemcpyFrame/<w>/<h>   memcpy of the 8-bit frame
//   BM_FrameCall/<w>/<h>     ApplyDspAgentEffect; counter x_memcpy = call / memcpy
//   BM_FrameSteps/<w>/<h>    the call's steps run one after the other as the call
//                            runs them, each timed: counters lut, hooks (capture
//                            and cache with no request), gather, road (16-bit
//                            conversion, engine run, conversion back) and finish
//                            (blend, overlay, creative effects without engines),
//                            as shares of their sum
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "agent/FramePipeline.h"
#include "agent/QoKelDspAgentImpl.h"
#include "agent/RenderRoad.h"
#include "engines/PresetMgr.h"
#include "runtime/ReadWriteLock.h"
#include "kel/KelEffectData.h"
#include "kel/KelFunctionIds.h"
#include "kel/KelLut.h"
#include "testhost/TestImageRetouch.h"

namespace {

constexpr uint32_t kClip = 1;
constexpr int64_t kSecond = 10'000'000;

KEL::QoKelDspAgentImpl* Agent() {
  static KEL::QoKelDspAgentImpl* agent = [] {
    KEL::QoKelDspAgentImpl* a = KEL::QoKelDspAgentImpl::Create("bench", nullptr, nullptr, /*light=*/true);
    a->SetFrameRate(25.0);
    a->AddVideo(kClip, 0, 100 * kSecond, 16.0 / 9.0);
    auto* wb = new WBEffectData{};
    wb->vTemperature.push_back(new KeyValueI32{0, 3500, LINE_STYLE_LINEAR});
    wb->vTemperature.push_back(new KeyValueI32{10 * kSecond, 9000, LINE_STYLE_LINEAR});
    wb->vTint.push_back(new KeyValueI32{0, 10, LINE_STYLE_LINEAR});
    a->AddEffectData(kClip, FUNCTION_SET_WB, wb);
    constexpr uint32_t n = 33;
    std::vector<float> values(size_t{3} * n * n * n);
    for (size_t i = 0; i < values.size(); ++i) {
      const size_t entry = i / 3, c = i % 3;
      const size_t axis = c == 0 ? entry % n : c == 1 ? (entry / n) % n : entry / (n * n);
      values[i] = 0.9f * static_cast<float>(axis) / (n - 1) + 0.05f;
    }
    LutDesc desc{};
    desc.nKind = LUT_KIND_3D;
    desc.nSize = n;
    desc.nCount = static_cast<int32_t>(values.size());
    for (int c = 0; c < 3; ++c) desc.fDomainMax[c] = 1.0f;
    desc.pValues = values.data();
    a->SetLUT(kClip, &desc);
    return a;
  }();
  return agent;
}

KelTestHost::CTestImageRetouch* Engine() {
  static KelTestHost::CTestImageRetouch* engine = [] {
    auto* e = new KelTestHost::CTestImageRetouch();
    e->SetKeepHistory(false);
    return e;
  }();
  return engine;
}

struct Frame {
  std::vector<uint8_t> src, dst;
  DspFrameTask task{};
  Frame(uint32_t w, uint32_t h) : src(size_t{w} * h * 4), dst(src.size()) {
    for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>((i * 2654435761u) >> 24);
    task.nVideoId = kClip;
    task.llPosition = 4 * kSecond;
    task.srcBuffer = src.data();
    task.destBuffer = dst.data();
    task.nSrcWidth = task.nDestWidth = w;
    task.nSrcHeight = task.nDestHeight = h;
    task.nSrcStride = task.nDestStride = w * 4;
    task.nAspectRatioX = 16;
    task.nAspectRatioY = 9;
    task.bApplyLUT = 1;
  }
};

double SecondsPerMemcpy(size_t bytes) {
  static std::map<size_t, double> cache;
  if (auto it = cache.find(bytes); it != cache.end()) return it->second;
  std::vector<uint8_t> a(bytes, 1), b(bytes);
  double best = 1e9;
  for (int r = 0; r < 20; ++r) {
    const auto t0 = std::chrono::steady_clock::now();
    std::memcpy(b.data(), a.data(), bytes);
    benchmark::DoNotOptimize(b.data());
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  return cache[bytes] = best;
}

void BM_MemcpyFrame(benchmark::State& state) {
  const size_t bytes = size_t(state.range(0)) * size_t(state.range(1)) * 4;
  std::vector<uint8_t> a(bytes, 1), b(bytes);
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), bytes);
    benchmark::DoNotOptimize(b.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

void BM_FrameCall(benchmark::State& state) {
  Frame frame(uint32_t(state.range(0)), uint32_t(state.range(1)));
  EngineSet engines{};
  engines.imageRetouch = Engine();
  KEL::QoKelDspAgentImpl* agent = Agent();
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    if (agent->ApplyDspAgentEffect(&engines, &frame.task) != S_OK) state.SkipWithError("frame call failed");
    benchmark::DoNotOptimize(frame.dst.data());
  }
  const double perCall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / double(state.iterations());
  state.counters["x_memcpy"] = perCall / SecondsPerMemcpy(frame.src.size());
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(frame.src.size()));
}

void BM_FrameSteps(benchmark::State& state) {
  Frame frame(uint32_t(state.range(0)), uint32_t(state.range(1)));
  EngineSet engines{};
  engines.imageRetouch = Engine();
  KEL::QoKelDspAgentImpl* agent = Agent();
  DspFrameTask* task = &frame.task;
  double lut = 0, hooks = 0, gather = 0, road = 0, finish = 0;
  using Clock = std::chrono::steady_clock;
  auto since = [](Clock::time_point& t) {
    const Clock::time_point now = Clock::now();
    const double s = std::chrono::duration<double>(now - t).count();
    t = now;
    return s;
  };
  for (auto _ : state) {
    Clock::time_point t = Clock::now();
    const int64_t time = agent->AlignTimeToFrame(agent->ToSourceTime(task->nVideoId, task->llPosition));
    ImageDesc desc;
    desc.pPixels = task->srcBuffer;
    desc.nWidth = task->nSrcWidth;
    desc.nHeight = task->nSrcHeight;
    desc.nRowLength = task->nSrcStride;
    (void)agent->ApplyLUT(kClip, &desc);
    lut += since(t);
    (void)agent->CaptureFrameBeforeLut(kClip, time, task->srcBuffer, task->nSrcWidth, task->nSrcHeight,
                                       task->nSrcStride);
    (void)agent->CaptureRequestedFrame(kClip, time, task->srcBuffer, task->nSrcWidth, task->nSrcHeight,
                                       task->nSrcStride, FRAME_MESSAGE_CAPTURE, true);
    (void)agent->TryCacheFrameDuringPlayback(kClip, time, task->srcBuffer, task->nSrcWidth, task->nSrcHeight,
                                             task->nSrcStride);
    hooks += since(t);
    {
      // The frame call's working state and its gathering under the two locks.
      KEL::FrameWork work(*agent);
      work.time = time;
      work.stretch = KEL::StretchSize{int32_t(task->nSrcWidth), int32_t(task->nSrcHeight)};
      work.srcPercent = task->nSrcWidth * 100u / task->nSrcHeight;
      work.dstPercent = task->nAspectRatioX * 100u / task->nAspectRatioY;
      agent->ReadLock();
      agent->m_videoLock.ReadLock();
      KEL::GatherFrame(*agent, *agent->m_videos.at(kClip), *task, 25.0, work);
      agent->m_videoLock.ReadUnlock();
      agent->ReadUnlock();
      gather += since(t);
      KEL::RunRenderingRoad(*agent, engines, task, work);
      road += since(t);
      ParamMgr::PresetMgr preset;
      KEL::FinishFrame(*agent, engines, task, preset, work.params, 25.0f);
      finish += since(t);
    }
    gather += since(t);  // the release of the gathered blocks
  }
  const double total = lut + hooks + gather + road + finish;
  state.counters["lut"] = lut / total;
  state.counters["hooks"] = hooks / total;
  state.counters["gather"] = gather / total;
  state.counters["road"] = road / total;
  state.counters["finish"] = finish / total;
  state.counters["x_memcpy"] = total / double(state.iterations()) / SecondsPerMemcpy(frame.src.size());
}

void Sizes(benchmark::internal::Benchmark* b) {
  b->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_MemcpyFrame)->Apply(Sizes);
BENCHMARK(BM_FrameCall)->Apply(Sizes);
BENCHMARK(BM_FrameSteps)->Apply(Sizes);

}  // namespace
