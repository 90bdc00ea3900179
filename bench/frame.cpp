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
//   BM_EngineParams/<keys>   GetEngineEffectParams for a clip whose six engine
//                            handlers of the first part (preset strength, colour
//                            match, both light rays, lens flare, light hit) hold
//                            lists of <keys> keys each, against the same lists
//                            evaluated bare in the same run: counter x_bare
//   BM_LightHitCopy          the light-hit getter copying 90 template paths of
//                            60 characters (counter ns_per_path)
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <map>
#include <string>
#include <type_traits>
#include <memory>
#include <utility>
#include <vector>

#include "agent/FramePipeline.h"
#include "agent/QoKelDspAgentImpl.h"
#include "agent/RenderRoad.h"
#include "agent/VideoInfo.h"
#include "handlers/EngineEffectHandlers.h"
#include "handlers/KeyframeEval.h"
#include "engines/PresetMgr.h"
#include "runtime/ReadWriteLock.h"
#include "kel/KelEffectData.h"
#include "kel/KelFunctionIds.h"
#include "kel/KelLut.h"
#include "testhost/TestImageRetouch.h"

namespace {

// Measures a frame's trip through the agent, whole and step by step, and separately the cost of
// reading engine parameters from keyframe lists. The frame benchmarks share one agent and one
// engine, built on first use and kept for the process, and each makes its own buffers and task.
// Their results are divided by a memcpy time measured once per frame size. The parameter and
// template-path benchmarks need no agent: they fill effect records themselves and hand them to a
// clip or a handler.
constexpr uint32_t kClip = 1;
// Times are in 100-ns units, so a frame at 25 fps lasts 400,000 of them.
constexpr int64_t kSecond = 10'000'000;

// The static's initialiser runs once, so clip, ramp and LUT are set up before the first timed
// frame and are the same for every later benchmark.
KEL::QoKelDspAgentImpl* Agent() {
  static KEL::QoKelDspAgentImpl* agent = [] {
    KEL::QoKelDspAgentImpl* a = KEL::QoKelDspAgentImpl::Create("bench", nullptr, nullptr, /*light=*/true);
    a->SetFrameRate(25.0);
    a->AddVideo(kClip, 0, 100 * kSecond, 16.0 / 9.0);
    auto* wb = new WBEffectData{};
    // The frames are taken at 4 s, between these two keys, so the temperature has to be
    // interpolated rather than read from one key.
    wb->vTemperature.push_back(new KeyValueI32{0, 3500, LINE_STYLE_LINEAR});
    wb->vTemperature.push_back(new KeyValueI32{10 * kSecond, 9000, LINE_STYLE_LINEAR});
    wb->vTint.push_back(new KeyValueI32{0, 10, LINE_STYLE_LINEAR});
    a->AddEffectData(kClip, FUNCTION_SET_WB, wb);
    constexpr uint32_t n = 33;
    std::vector<float> values(size_t{3} * n * n * n);
    for (size_t i = 0; i < values.size(); ++i) {
      // Splits the flat index into table entry and channel. The first channel's axis moves
      // fastest: with n = 33, entry 1 steps the first axis, entry 33 the second and entry 1089 the
      // third.
      const size_t entry = i / 3, c = i % 3;
      const size_t axis = c == 0 ? entry % n : c == 1 ? (entry / n) % n : entry / (n * n);
      // Maps each axis to 0.05 up to 0.95: position 0 gives 0.05, 16 gives 0.5 and 32 gives 0.95.
      // The table therefore changes the pixels instead of being an identity.
      values[i] = 0.9f * static_cast<float>(axis) / (n - 1) + 0.05f;
    }
    LutDesc desc{};
    desc.nKind = LUT_KIND_3D;
    desc.nSize = n;
    // Counts floats, not entries: 3 x 35,937 = 107,811.
    desc.nCount = static_cast<int32_t>(values.size());
    // The domain minimum keeps the zeros of the initialiser, so each channel spans 0 to 1.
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

// Tightly packed source and destination of equal size, with a task holding raw pointers into them.
// Don't copy a Frame: the copy's task would still point at the original's buffers.
struct Frame {
  std::vector<uint8_t> src, dst;
  DspFrameTask task{};
  Frame(uint32_t w, uint32_t h) : src(size_t{w} * h * 4), dst(src.size()) {
    // Bits 24 to 31 of a multiplicative hash scatter the byte values: the first three are 0, 158
    // and 60.
    for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>((i * 2654435761u) >> 24);
    task.nVideoId = kClip;
    // Exactly frame 100 at the agent's 25 fps.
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

// Takes the fastest of 20 copies, which discards runs slowed by other load. The result is kept per
// size because the library may enter a benchmark function several times while it settles the
// iteration count.
double SecondsPerMemcpy(size_t bytes) {
  static std::map<size_t, double> cache;
  if (auto it = cache.find(bytes); it != cache.end()) return it->second;
  std::vector<uint8_t> a(bytes, 1), b(bytes);
  double best = 1e9;
  for (int r = 0; r < 20; ++r) {
    const auto t0 = std::chrono::steady_clock::now();
    std::memcpy(b.data(), a.data(), bytes);
    // Makes the copy observable, so the compiler cannot drop it before the clock is read.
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
  // A separate clock around the loop supplies the wall time for the ratio; setup above it is not
  // counted.
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    if (agent->ApplyDspAgentEffect(&engines, &frame.task) != S_OK) state.SkipWithError("frame call failed");
    benchmark::DoNotOptimize(frame.dst.data());
  }
  const double perCall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / double(state.iterations());
  // Evaluated after perCall is fixed, so the reference copies do not enter the measured time. A 10
  // ms call against a 2 ms copy gives 5.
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
  // Returns the seconds since t and moves t to now, so successive calls leave no gap between
  // steps: marks at 3 ms and 5 ms yield 3 and then 2.
  auto since = [](Clock::time_point& t) {
    const Clock::time_point now = Clock::now();
    const double s = std::chrono::duration<double>(now - t).count();
    t = now;
    return s;
  };
  for (auto _ : state) {
    Clock::time_point t = Clock::now();
    // The time mapping is charged to the lut share, as the first mark comes after ApplyLUT.
    const int64_t time = agent->AlignTimeToFrame(agent->ToSourceTime(task->nVideoId, task->llPosition));
    ImageDesc desc;
    // Describes the source buffer itself, not a copy. The later steps and the next iteration read
    // whatever the LUT step leaves there.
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
      // Whole-number percentages: 1920 x 100 / 1080 and 16 x 100 / 9 both truncate to 177, so
      // frame and display shapes compare equal here.
      work.srcPercent = task->nSrcWidth * 100u / task->nSrcHeight;
      work.dstPercent = task->nAspectRatioX * 100u / task->nAspectRatioY;
      // The agent lock is taken before the video lock and released after it. Both cover the
      // gathering only; rendering and finishing run unlocked on what work holds.
      agent->ReadLock();
      agent->m_videoLock.ReadLock();
      // The rate must match the one set in Agent(). at() throws if the clip is absent.
      KEL::GatherFrame(*agent, *agent->m_videos.at(kClip), *task, 25.0, work);
      agent->m_videoLock.ReadUnlock();
      agent->ReadUnlock();
      gather += since(t);
      KEL::RunRenderingRoad(*agent, engines, task, work);
      road += since(t);
      // Made afresh for each frame, so its construction counts towards finish.
      ParamMgr::PresetMgr preset;
      KEL::FinishFrame(*agent, engines, task, preset, work.params, 25.0f);
      finish += since(t);
    }
    // The closing brace above has destroyed preset and then work, so this last interval is their
    // teardown.
    gather += since(t);  // the release of the gathered blocks
  }
  // Dividing by the sum makes the five shares add up to 1.
  const double total = lut + hooks + gather + road + finish;
  state.counters["lut"] = lut / total;
  state.counters["hooks"] = hooks / total;
  state.counters["gather"] = gather / total;
  state.counters["road"] = road / total;
  state.counters["finish"] = finish / total;
  // The same ratio as in BM_FrameCall, so the sum of the steps can be checked against the whole
  // call.
  state.counters["x_memcpy"] = total / double(state.iterations()) / SecondsPerMemcpy(frame.src.size());
}

// ---- engine parameters ---------------------------------------------------------

constexpr int64_t kKeyStep = 400'000;  // one frame at 25 fps: every key in its own frame

// A clip holding the six records, every list with n linear keys.
struct EngineClip {
  std::unique_ptr<KEL::VideoInfo> clip;
  // Addresses of lists inside the records given to the clip, not copies. Bare() thus reads the
  // same memory as the getters and depends on those records staying in place.
  std::vector<const F32List*> f32;
  std::vector<const I32List*> i32;
  const KeyList<ColorMatchKey>* settings = nullptr;
  int64_t time;

  // Half a step past key n / 2: for n = 100 that is 20,200,000, between keys 50 and 51. For n = 2
  // it is 600,000, past the last key at 400,000.
  explicit EngineClip(int64_t n) : time((n / 2) * kKeyStep + kKeyStep / 2) {
    const uint32_t id = kClip;
    clip = std::make_unique<KEL::VideoInfo>(&id, 0, 100'000 * kSecond, 16.0 / 9.0);
    // Fills one list and files it by key type, which is deduced from the list's pointers. A list
    // whose keys are neither F32 nor I32 would fail to compile in the else branch.
    auto fill = [&](auto& list) {
      using K = std::remove_pointer_t<typename std::remove_reference_t<decltype(list)>::value_type>;
      for (int64_t i = 0; i < n; ++i) list.push_back(new K{i * kKeyStep, decltype(K::value)(i % 7), LINE_STYLE_LINEAR});
      if constexpr (std::is_same_v<K, KeyValueF32>) f32.push_back(&list);
      else i32.push_back(&list);
    };
    // The lists filled below number 1 + 4 + 11 + 7 + 10 + 11 = 44. A list added without fill would
    // be missing from the bare side and skew the ratio.
    auto* preset = new PresetStrengthEffectData{};
    fill(preset->vStrength);
    auto* cm = new ColorMatchEffectData{};
    // These keys carry a payload instead of a number, so they bypass fill and Bare() looks them up
    // separately.
    for (int64_t i = 0; i < n; ++i) cm->vSettings.push_back(new ColorMatchKey{i * kKeyStep, {}});
    settings = &cm->vSettings;
    fill(cm->vList2), fill(cm->vList3), fill(cm->vBrightness), fill(cm->vColor);
    auto* ss = new SingleSourceLightRaysEffectData{};
    fill(ss->vX), fill(ss->vY), fill(ss->vIntensity), fill(ss->vLightLength), fill(ss->vSoftness);
    fill(ss->vThreshold), fill(ss->vDirection), fill(ss->vExpandness), fill(ss->vMaskLength);
    fill(ss->vColorSat), fill(ss->vColorHue);
    auto* dl = new DirectionalLightRaysEffectData{};
    fill(dl->vDirection), fill(dl->vIntensity), fill(dl->vLightLength), fill(dl->vSoftness);
    fill(dl->vThreshold), fill(dl->vColorSat), fill(dl->vColorHue);
    auto* lf = new LensFlareEffectData{};
    fill(lf->vList1), fill(lf->vLightPosX), fill(lf->vLightPosY), fill(lf->vList2), fill(lf->vOpacity);
    fill(lf->vCenterPosX), fill(lf->vCenterPosY), fill(lf->vList4), fill(lf->vList5), fill(lf->vList6);
    auto* lh = new LightHitEffectData{};
    fill(lh->vList1), fill(lh->vList2), fill(lh->vList3), fill(lh->vList4), fill(lh->vOpacity), fill(lh->vList6);
    fill(lh->vList7), fill(lh->vList8), fill(lh->vList9), fill(lh->vList10), fill(lh->vList11);
    clip->AddEffectData(FUNCTION_SET_PRESET_STRENGTH, preset);
    clip->AddEffectData(FUNCTION_SET_COLORMATCH, cm);
    clip->AddEffectData(FUNCTION_SET_SINGLESOURCE_LIGHTRAYS, ss);
    clip->AddEffectData(FUNCTION_SET_DIRECTIONAL_LIGHTRAYS, dl);
    clip->AddEffectData(FUNCTION_SET_LENSFLARE, lf);
    clip->AddEffectData(FUNCTION_SET_LIGHTHIT, lh);
  }

  // The same 44 lists and the settings pick, without the getters.
  double Bare(double fps) const {
    // Everything is added up and returned so that the caller can keep the evaluations from being
    // optimised away.
    double sum = 0.0;
    for (const F32List* l : f32) {
      double v = 0.0;
      (void)CalculateCurrentValue(*l, time, fps, &v);
      sum += v;
    }
    for (const I32List* l : i32) {
      double v = 0.0;
      (void)CalculateCurrentValue(*l, time, fps, &v);
      sum += v;
    }
    // Dereferenced unchecked: this relies on n being at least 1, since the first key is at 0 and
    // time is never before it.
    sum += static_cast<double>(FindClosestKeyAtOrBefore(*settings, time)->key);
    return sum;
  }
};

void BM_EngineParams(benchmark::State& state) {
  const int64_t n = state.range(0);
  EngineClip ec(n);
  DspFrameTask request{};  // the getters read the destination size and roi only
  request.nDestWidth = 1920;
  request.nDestHeight = 1080;
  EngineEffectParams params;
  volatile float rate = 25.0f;
  const float fps = rate;  // a run-time rate for both sides, as the frame call has
  // Blocks of calls long enough for the clock, the two kinds interleaved.
  const int reps = n <= 2 ? 256 : n <= 100 ? 16 : 1;
  using Clock = std::chrono::steady_clock;
  // The library's own time covers both kinds of call together; only the counters built from these
  // two sums separate them.
  double getters = 0.0, bare = 0.0;
  for (auto _ : state) {
    const Clock::time_point t0 = Clock::now();
    for (int r = 0; r < reps; ++r) benchmark::DoNotOptimize(ec.Bare(static_cast<double>(fps)));
    const Clock::time_point t1 = Clock::now();
    for (int r = 0; r < reps; ++r) {
      ec.clip->GetEngineEffectParams(ec.time, fps, &request, &params);
      benchmark::DoNotOptimize(&params);
    }
    const Clock::time_point t2 = Clock::now();
    bare += std::chrono::duration<double>(t1 - t0).count();
    getters += std::chrono::duration<double>(t2 - t1).count();
  }
  // Looks at the results of the last call, outside the timed blocks.
  if (params.hrSSLightRaysGetParam != S_OK || params.hrLightHitGetParam != S_OK) state.SkipWithError("no values");
  const double calls = double(state.iterations()) * reps;
  state.counters["ns_getters"] = getters / calls * 1e9;
  state.counters["ns_bare"] = bare / calls * 1e9;
  // Both sums cover the same number of calls, so the totals divide directly.
  state.counters["x_bare"] = getters / bare;
}

void BM_LightHitCopy(benchmark::State& state) {
  KEL::LightHitEffectHandler h;
  auto* r = new LightHitEffectData{};
  for (int i = 0; i < 90; ++i) {
    // The prefix has 28 characters; zeros extend it to 56, then two digits and the ending make 60.
    // Index 37 ends in "37.p". Two digits are enough only below 100 paths.
    std::u16string path = u"C:\\Templates\\LightHit\\Frame_";
    while (path.size() < 56) path += u'0';
    path += static_cast<char16_t>(u'0' + i / 10);
    path += static_cast<char16_t>(u'0' + i % 10);
    path += u".p";
    r->vTemplates.emplace_back(path);
  }
  // The evaluation at half a second falls between these two keys. The other numeric lists stay
  // empty, leaving the path copies as the bulk of the data.
  r->vOpacity.push_back(new KeyValueI32{0, 0, LINE_STYLE_LINEAR});
  r->vOpacity.push_back(new KeyValueI32{kSecond, 100, 0});
  // SetEffectData takes the address of a void pointer, hence the extra variable.
  void* p = r;
  h.SetEffectData(&p);
  for (auto _ : state) {
    EngineEffectParams params;  // one frame's block, its copies released with it
    if (h.ConfigParamsByTime(kSecond / 2, 25.0, &params.lightHit) != S_OK) state.SkipWithError("copy failed");
    benchmark::DoNotOptimize(params.lightHit.templatePaths.data());
  }
  // Inverting the rate gives seconds per path, which the console scales with a suffix: 90 million
  // paths in 0.9 s print as 10n.
  state.counters["ns_per_path"] =
      benchmark::Counter(double(state.iterations()) * 90, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Wall time is used for these, so work done on other threads would still be reflected in the
// result.
void Sizes(benchmark::internal::Benchmark* b) {
  b->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_MemcpyFrame)->Apply(Sizes);
BENCHMARK(BM_FrameCall)->Apply(Sizes);
BENCHMARK(BM_FrameSteps)->Apply(Sizes);
// These counts pair with the block lengths in the benchmark: 256 calls for 2 keys, 16 for 100 and
// 1 for 10,000.
BENCHMARK(BM_EngineParams)->Arg(2)->Arg(100)->Arg(10000);
BENCHMARK(BM_LightHitCopy);

}  // namespace
