// The host-side image-retouch engines on whole frames: one rendering run of
// the identity test engine and of the reference engine's white balance at
// 1920x1080 and 3840x2160 in 16 bits per channel, against memcpy of the
// 16-bit frame.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "kel/KelEffectTask.h"
#include "testhost/ReferenceImageRetouch.h"
#include "testhost/TestImageRetouch.h"

namespace {

using namespace KelTestHost;

// Measures complete engine runs, from setting the source image to releasing it, on one frame held
// in memory. Each benchmark builds its buffers, engine and effect task once, then passes them to
// DriveRun on every iteration, so the timing covers the run's calls and the small descriptors made
// for them. The memcpy benchmark moves the same number of bytes and gives the baseline.
struct Frame16 {
  uint32_t w, h;
  std::vector<uint8_t> src, dst;
  // w and h are declared before the vectors, so they are already set when the sizes are computed.
  // A pixel takes 8 bytes (four 16-bit channels): 1920 x 1080 x 8 = 16,588,800 bytes per buffer.
  Frame16(uint32_t width, uint32_t height) : w(width), h(height), src(size_t{w} * h * 8), dst(size_t{w} * h * 8) {
    for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i * 31);
  }
};

void DriveRun(IQoImageRetouch& e, Frame16& f, EffectTask* effect) {
  ImageDesc desc;
  desc.Describe16Bit(f.src.data(), f.w, f.h);
  const SourceImageParams params;
  EffectTask frameTime;
  frameTime.nFunctionId = FUNCTION_SET_FRAME_TIME;
  EffectTask output;
  output.nFunctionId = FUNCTION_GET_BUFFER;
  output.outputImage.pPixels = f.dst.data();
  output.outputImage.nWidth = f.w;
  output.outputImage.nHeight = f.h;
  // Row length is in bytes with no padding: 1920 x 8 = 15,360.
  output.outputImage.nRowLength = f.w * 8;
  output.outputImage.nPixelType = IMAGE_PIXEL_TYPE_BGRA16;
  output.outputImage.b16Bit = 1;
  e.SetSourceImage(0, &desc, &params);
  e.SetSourceLayer(0, 0, 1.0f, &desc);
  // The engine is handed pointers to tasks on this stack frame; they stay alive through RunTask
  // and ClearRun, until the function returns.
  e.AddTask(0, 0, &frameTime);
  e.AddTask(0, 0, effect);
  e.AddTask(0, 0, &output);
  e.RunTask(0, 0, TaskRoi{});
  e.FinishRun(0, 0);
  e.ClearRun(0, 0);
  // Teardown mirrors the setup, layer before image, so the next iteration can set index 0 again.
  e.ReleaseSourceLayer(0, 0);
  e.ReleaseSourceImage(0);
}

void BM_IdentityTestEngine(benchmark::State& state) {
  Frame16 f(static_cast<uint32_t>(state.range(0)), static_cast<uint32_t>(state.range(1)));
  CTestImageRetouch engine;
  engine.SetKeepHistory(false);
  EffectTask tone;
  tone.nFunctionId = FUNCTION_SET_TONE;
  for (auto _ : state) DriveRun(engine, f, &tone);
  // Counts the source bytes once per run, as the memcpy benchmark does, so the rates compare
  // directly.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(f.src.size()));
}

void BM_ReferenceWhiteBalance(benchmark::State& state) {
  Frame16 f(static_cast<uint32_t>(state.range(0)), static_cast<uint32_t>(state.range(1)));
  CReferenceImageRetouch engine;
  EffectTask wb;
  wb.nFunctionId = FUNCTION_SET_WB;
  wb.wb.nTemperature = 6500;
  wb.wb.nTint = 10;
  for (auto _ : state) DriveRun(engine, f, &wb);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(f.src.size()));
}

void BM_MemcpyFrame16(benchmark::State& state) {
  Frame16 f(static_cast<uint32_t>(state.range(0)), static_cast<uint32_t>(state.range(1)));
  for (auto _ : state) {
    std::memcpy(f.dst.data(), f.src.data(), f.src.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(f.src.size()));
}

}  // namespace

BENCHMARK(BM_IdentityTestEngine)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReferenceWhiteBalance)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyFrame16)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond);
