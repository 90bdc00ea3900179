// Resize speed: the module through ResizeBuffer_8u against OpenCV's cv::resize
// (one thread) on the frame sizes of the post-vignette stretch and the
// selection-mask lines.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "ResizeCore.h"
#include "runtime/IppBinding.h"

#ifdef KEL_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

// Times one image resize per iteration, through the module and, when KEL_BENCH_OPENCV is defined,
// through OpenCV as well. Registration runs at static initialization and hands each table entry by
// value to its runners. Both runners build the same source from a fixed seed and allocate packed
// buffers before the timed loop, and both count destination pixels as items, so their rates
// compare directly.
struct Case {
  const char* kind;  // "Linear" or "Super"
  int channels;
  IppiSize src;
  IppiSize dst;
};

// Super entries only shrink, by 1.1 (2112 / 1920) or by 2. The last entry scales its axes
// unequally: 3840 / 1080 = 3.56 across, 2160 / 1080 = 2 down.
const Case kCases[] = {
    {"Linear", 4, {1920, 1080}, {2112, 1188}}, {"Linear", 4, {2112, 1188}, {1920, 1080}},
    {"Linear", 4, {3840, 2160}, {4224, 2376}}, {"Linear", 4, {4224, 2376}, {3840, 2160}},
    {"Super", 4, {2112, 1188}, {1920, 1080}},  {"Super", 4, {4224, 2376}, {3840, 2160}},
    {"Super", 4, {3840, 2160}, {1920, 1080}},  {"Linear", 1, {1920, 1080}, {3840, 2160}},
    {"Linear", 1, {1080, 1080}, {3840, 2160}},
};

std::vector<uint8_t> RandomImage(const IppiSize& s, int channels) {
  std::vector<uint8_t> v(static_cast<size_t>(s.width) * s.height * channels);
  std::mt19937 rng(7);
  for (auto& b : v) b = static_cast<uint8_t>(rng());
  return v;
}

std::string Name(const Case& c, const char* who) {
  char buf[128];
  std::snprintf(buf, sizeof buf, "%s_C%d/%dx%d->%dx%d/%s", c.kind, c.channels, c.src.width, c.src.height,
                c.dst.width, c.dst.height, who);
  return buf;
}

void RunModule(benchmark::State& state, Case c) {
  if (!g_IppFunctionTable.Load(nullptr)) {
    state.SkipWithError("the resize module did not load");
    return;
  }
  const std::vector<uint8_t> src = RandomImage(c.src, c.channels);
  std::vector<uint8_t> dst(static_cast<size_t>(c.dst.width) * c.dst.height * c.channels);
  // Only the first letter decides: S selects ippSuper, and any other kind falls to ippLinear.
  const int32_t interpolation = c.kind[0] == 'S' ? ippSuper : ippLinear;
  for (auto _ : state) {
    const IppStatus st = ResizeBuffer_8u(interpolation, c.channels, src.data(), c.src, c.src.width * c.channels,
                                         dst.data(), c.dst, {0, 0}, c.dst.width * c.channels);
    // Leaving by break rather than return still reaches the Unload that pairs with the Load above.
    if (st != ippStsNoErr) {
      state.SkipWithError("resize failed");
      break;
    }
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetItemsProcessed(state.iterations() * c.dst.width * c.dst.height);
  state.SetLabel(KelIpp::ActiveSimdLevel() == KelIpp::kSimdAvx2 ? "avx2" : "sse4.1/scalar");
  g_IppFunctionTable.Unload();
}

#ifdef KEL_BENCH_OPENCV
void RunOpenCv(benchmark::State& state, Case c) {
  cv::setNumThreads(1);
  std::vector<uint8_t> src = RandomImage(c.src, c.channels);
  std::vector<uint8_t> dst(static_cast<size_t>(c.dst.width) * c.dst.height * c.channels);
  const int type = CV_8UC(c.channels);
  // A Mat takes rows before columns and wraps the vector's memory without owning it, so both
  // vectors must outlive the loop.
  cv::Mat s(c.src.height, c.src.width, type, src.data());
  cv::Mat d(c.dst.height, c.dst.width, type, dst.data());
  const int how = c.kind[0] == 'S' ? cv::INTER_AREA : cv::INTER_LINEAR;
  for (auto _ : state) {
    // d already has the requested size and type, so the result lands in dst with no allocation in
    // the timed loop; the zero factors make OpenCV derive the scale from the two sizes.
    cv::resize(s, d, d.size(), 0, 0, how);
    benchmark::DoNotOptimize(d.data);
  }
  state.SetItemsProcessed(state.iterations() * c.dst.width * c.dst.height);
}
#endif

const bool kRegistered = [] {
  for (const Case& c : kCases) {
    benchmark::RegisterBenchmark(Name(c, "kel").c_str(), RunModule, c)->Unit(benchmark::kMillisecond);
#ifdef KEL_BENCH_OPENCV
    benchmark::RegisterBenchmark(Name(c, "opencv").c_str(), RunOpenCv, c)->Unit(benchmark::kMillisecond);
#endif
  }
  return true;
}();

}  // namespace
