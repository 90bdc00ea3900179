// The preset-strength blend on full frames (1920x1080 and 3840x2160 BGRA,
// strength 0.37) at each kernel level, against OpenCV's cv::addWeighted on
// the same buffers in place (one thread; when found at build time) and a
// memcpy of the frame; and the glitch stage of the Kestrane manager (copy,
// engine calls on the test module in its no-op mode, blend back). Frames
// cycle through a ring larger than the last-level cache.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "engines/KestraneMgr.h"
#include "engines/PresetMgr.h"
#include "kel/KelEngineParams.h"
#include "kel/KelImage.h"
#include "pixel/CpuSimdLevel.h"

#if defined(KEL_BENCH_OPENCV)
#include <opencv2/core.hpp>
#endif

namespace {

constexpr size_t kRingBytes = size_t{192} << 20;
constexpr float kStrength = 0.37f;

struct FrameSize {
  const char* name;
  int width, height;
};
const FrameSize kSizes[] = {{"1080p", 1920, 1080}, {"2160p", 3840, 2160}};

// Pairs of source and working frames.
struct FramePairs {
  uint32_t width, height;
  size_t bytes;
  std::vector<std::unique_ptr<uint8_t[]>> src, dst;
  size_t next = 0;
  FramePairs(int w, int h) : width(w), height(h), bytes(size_t(w) * h * 4) {
    const size_t count = std::max<size_t>(2, kRingBytes / (2 * bytes));
    for (size_t i = 0; i < count; ++i) {
      src.emplace_back(new uint8_t[bytes]);
      dst.emplace_back(new uint8_t[bytes]);
      for (size_t b = 0; b < bytes; ++b) {
        src.back()[b] = static_cast<uint8_t>(b * 7 + i);
        dst.back()[b] = static_cast<uint8_t>(b * 13 + 3 * i);
      }
    }
  }
  size_t Next() { return next = (next + 1) % src.size(); }
};

void SetCounters(benchmark::State& state, const FramePairs& f) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(f.bytes));
  state.counters["Mpx/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * f.width * f.height / 1e6,
                                               benchmark::Counter::kIsRate);
}

// level 0: the kernel the processor gets.
void BM_Blend(benchmark::State& state, FrameSize size, int level) {
  if (level > KelPixel::KernelSimdLevel()) {
    state.SkipWithError("level not available on this processor");
    return;
  }
  KelPixel::ForceCpuSimdLevelLimit(level);
  FramePairs f(size.width, size.height);
  ParamMgr::PresetMgr preset;
  for (auto _ : state) {
    const size_t i = f.Next();
    preset.Blend(f.dst[i].get(), f.width, f.height, f.width * 4, f.src[i].get(), f.width * 4, kStrength);
    benchmark::ClobberMemory();
  }
  KelPixel::ForceCpuSimdLevelLimit(0);
  SetCounters(state, f);
}

void BM_Memcpy(benchmark::State& state, FrameSize size) {
  FramePairs f(size.width, size.height);
  for (auto _ : state) {
    const size_t i = f.Next();
    std::memcpy(f.dst[i].get(), f.src[i].get(), f.bytes);
    benchmark::ClobberMemory();
  }
  SetCounters(state, f);
}

#if defined(KEL_BENCH_OPENCV)
void BM_OpenCvAddWeighted(benchmark::State& state, FrameSize size) {
  cv::setNumThreads(1);
  FramePairs f(size.width, size.height);
  for (auto _ : state) {
    const size_t i = f.Next();
    cv::Mat src(size.height, size.width, CV_8UC4, f.src[i].get());
    cv::Mat dst(size.height, size.width, CV_8UC4, f.dst[i].get());
    cv::addWeighted(src, 1.0 - kStrength, dst, kStrength, 0.0, dst);
    benchmark::ClobberMemory();
  }
  SetCounters(state, f);
}
#endif

// The library's part of the glitch: the copy of the frame, the engine calls
// (doing nothing) and the blend back at strength 37.
void BM_GlitchStage(benchmark::State& state, FrameSize size) {
  setenv("KEL_TEST_MODULE_FLAGS", "Kestrane.NoOp", 1);
  ParamMgr::KestraneMgr mgr(false);
  if (mgr.m_pGlitch == nullptr) {
    state.SkipWithError("the Kestrane test module is missing");
    return;
  }
  FramePairs f(size.width, size.height);
  EngineEffectParams params;
  params.hrGlitchGetParam = S_OK;
  params.glitch.nGlitchId = 1;
  params.glitch.fStrength = 37.0f;
  DspFrameTask task{};
  task.nSrcWidth = task.nDestWidth = f.width;
  task.nSrcHeight = task.nDestHeight = f.height;
  task.nSrcStride = task.nDestStride = f.width * 4;
  for (auto _ : state) {
    const size_t i = f.Next();
    task.srcBuffer = f.src[i].get();
    task.destBuffer = f.dst[i].get();
    mgr.ApplyGlitchEffect(&task, &params);
    benchmark::ClobberMemory();
  }
  unsetenv("KEL_TEST_MODULE_FLAGS");
  SetCounters(state, f);
}

struct Level {
  const char* name;
  int level;
};
const Level kLevels[] = {{"chosen", 0}, {"plain", CPU_SIMD_NONE}, {"sse41", CPU_SIMD_SSE41},
                         {"avx2", KelPixel::CPU_SIMD_AVX2}};

const bool kRegistered = [] {
  for (const FrameSize& s : kSizes) {
    for (const Level& l : kLevels)
      benchmark::RegisterBenchmark((std::string("Blend/") + l.name + "/" + s.name).c_str(), BM_Blend, s, l.level)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
#if defined(KEL_BENCH_OPENCV)
    benchmark::RegisterBenchmark((std::string("OpenCvAddWeighted/") + s.name).c_str(), BM_OpenCvAddWeighted, s)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
#endif
    benchmark::RegisterBenchmark((std::string("Memcpy/") + s.name).c_str(), BM_Memcpy, s)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark((std::string("GlitchStage/") + s.name).c_str(), BM_GlitchStage, s)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  return true;
}();

}  // namespace
