// Slot 1 of one selection mask (30 anchors, two key frames) at 1920x1080 and
// 3840x2160: at a stored key frame whose pixel outline is cached, after a
// rectangle change (the cache rewritten on every call), and between the key
// frames (interpolated). Then 8 threads evaluating one handler against 8
// threads each evaluating a handler of its own: close results show that the
// handler's lock is held only briefly.
#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <string>

#include "OutlineBlob.h"
#include "kel/KelFunctionIds.h"
#include "regional/RgnMotionTrackMaskHandler.h"
#include "regional/RgnSelectionMaskHandler.h"

namespace {

using bench_outline::Blob;

struct FrameSize {
  const char* name;
  uint32_t width, height;
};
const FrameSize kSizes[] = {{"1080p", 1920, 1080}, {"2160p", 3840, 2160}};
constexpr int kAnchors = 30;
constexpr int64_t kSecondKey = 1000000;
constexpr double kFps = static_cast<double>(29.97f);

std::unique_ptr<KEL::RgnSelectionMaskHandler> NewHandler(const FrameSize& size) {
  auto* m = new KEL::RgnSelectionMask;
  m->nMaskId = 1;
  m->nGroup = 1;
  m->nFuncId = FUNCTION_EFFECTINFO_COMPMASK;
  for (const auto& [time, scale] : {std::pair<int64_t, double>{0, 1.0}, {kSecondKey, 0.8}}) {
    auto* k = new KEL::KeyframeInfo{};
    k->Time = time;
    k->vPoints = Blob(static_cast<int>(size.width), static_cast<int>(size.height), kAnchors, true, scale);
    m->vKeyframeInfo.push_back(k);
  }
  return std::make_unique<KEL::RgnSelectionMaskHandler>(m);
}

// One evaluation and its release; the run count.
int32_t EvaluateOnce(KEL::RgnSelectionMaskHandler& h, const FrameSize& size, int64_t time, const int32_t rect[4]) {
  CompressMaskInfo info;
  BaseMaskInfo* p = &info;
  const EffectTaskContext ctx{nullptr, time, kFps};
  const uint32_t frame[2] = {size.width, size.height};
  int32_t runs = -1;
  if (h.ConfigMaskInfoByTime(&p, &ctx, frame, rect, nullptr) == S_OK)
    runs = static_cast<const CompressMaskData*>(info.data)->nRunCount;
  (void)KEL::RgnMotionTrackMaskHandler::ReleaseMaskInfo(&p);
  return runs;
}

std::array<int32_t, 4> FullRect(const FrameSize& size) {
  return {0, 0, static_cast<int32_t>(size.width), static_cast<int32_t>(size.height)};
}
// The picture area of a 4:3 clip pillarboxed in the frame.
std::array<int32_t, 4> PillarRect(const FrameSize& size) {
  const int32_t w = static_cast<int32_t>(size.height * 4 / 3);
  return {static_cast<int32_t>((size.width - w) / 2), 0, w, static_cast<int32_t>(size.height)};
}

enum class Case { CachedKeyFrame, RectangleChange, Interpolated };

void BM_SelectionSlot1(benchmark::State& state, FrameSize size, Case c) {
  auto h = NewHandler(size);
  const std::array<int32_t, 4> rects[2] = {FullRect(size), PillarRect(size)};
  const int64_t time = c == Case::Interpolated ? kSecondKey / 2 : 0;
  int32_t runs = EvaluateOnce(*h, size, time, rects[0].data());  // the cache is filled for rects[0]
  size_t i = 0;
  for (auto _ : state) {
    const int32_t* rect = rects[c == Case::RectangleChange ? (++i & 1) : 0].data();
    runs = EvaluateOnce(*h, size, time, rect);
    benchmark::DoNotOptimize(runs);
  }
  if (runs <= 0) state.SkipWithError("no runs");
  state.counters["runs"] = runs;
}

// 8 threads on one shared handler, or each on its own; half the evaluations
// at the cached key frame, half interpolated.
constexpr int kThreads = 8;
void BM_SelectionThreads(benchmark::State& state, bool shared) {
  static const FrameSize size = kSizes[0];
  static std::unique_ptr<KEL::RgnSelectionMaskHandler> handlers[kThreads] = {};
  static const bool made = [] {
    for (auto& h : handlers) h = NewHandler(size);
    return true;
  }();
  benchmark::DoNotOptimize(made);
  KEL::RgnSelectionMaskHandler& h = *handlers[shared ? 0 : state.thread_index()];
  const std::array<int32_t, 4> rect = FullRect(size);
  int64_t n = 0;
  for (auto _ : state) {
    const int32_t runs = EvaluateOnce(h, size, (n++ & 1) != 0 ? kSecondKey / 2 : 0, rect.data());
    benchmark::DoNotOptimize(runs);
  }
  state.SetItemsProcessed(state.iterations());
}

const int kRegistered = [] {
  for (const FrameSize& size : kSizes) {
    const std::string s = std::string("SelectionSlot1/") + size.name;
    benchmark::RegisterBenchmark((s + "/cached_key_frame").c_str(), BM_SelectionSlot1, size, Case::CachedKeyFrame);
    benchmark::RegisterBenchmark((s + "/rectangle_change").c_str(), BM_SelectionSlot1, size, Case::RectangleChange);
    benchmark::RegisterBenchmark((s + "/interpolated").c_str(), BM_SelectionSlot1, size, Case::Interpolated);
  }
  benchmark::RegisterBenchmark("SelectionThreads/1080p/one_shared_handler", BM_SelectionThreads, true)
      ->Threads(kThreads)
      ->UseRealTime();
  benchmark::RegisterBenchmark("SelectionThreads/1080p/own_handler_each", BM_SelectionThreads, false)
      ->Threads(kThreads)
      ->UseRealTime();
  return 0;
}();

}  // namespace
