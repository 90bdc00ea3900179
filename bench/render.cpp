// The frame's gathering and the normal rendering road through the identity
// test engine, split into gather, conversion and engine time, against a
// memcpy of the frame.
//
//   BM_GatherFrame/<masks>          a clip with every global handler holding
//                                   data and 0, 5 or 46 active masks
//   BM_GatherFrameRegional/<masks>  the same with all 16 regional handlers
//                                   holding an entry for each of 1, 5 or 46 masks
//   BM_RenderNormal/<w>/<h>         the rendering road (pre-stages idle,
//                                   16-bit conversion, engine, conversion back)
//   BM_ConvertRoundTrip/<w>/<h>     the two conversions of the road
//   BM_EngineRun/<w>/<h>            one engine run on 16-bit buffers
//   BM_Road16BitBuffers/<w>/<h>     the two 16-bit buffers' allocation and first touch
//   BM_MemcpyFrame/<w>/<h>          memcpy of the 8-bit frame
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "agent/EffectTaskRelease.h"
#include "agent/FramePipeline.h"
#include "agent/QoKelDspAgentImpl.h"
#include "agent/RenderRoad.h"
#include "kel/IQoImageRetouch.h"
#include "regional/RegionalEffectData.h"
#include "regional/RegionalMaskHandler.h"
#include "runtime/ReadWriteLock.h"
#include "testhost/TestImageRetouch.h"
#include "tests/regional/RegionalEntries.h"
#include "tests/render/ClipRecords.h"

namespace {

constexpr uint32_t kVideoId = 3;
constexpr int64_t kFrame = 333667;

// One light agent for the whole run, with one clip per mask count.
KEL::QoKelDspAgentImpl* Agent() {
  static KEL::QoKelDspAgentImpl* agent = KEL::QoKelDspAgentImpl::Create("bench", nullptr, nullptr, true);
  return agent;
}

template <class Entry>
void AddFullMap(KEL::VideoInfo& clip, uint32_t functionId, uint32_t masks) {
  (void)clip.AddEffectData(functionId, rgn_test::NewFullMap<Entry>(masks));
}

void AddEveryRegionalAdjustment(KEL::VideoInfo& clip, uint32_t masks) {
  AddFullMap<KEL::MaskWBEffect>(clip, FUNCTION_SET_WB_MASK, masks);
  AddFullMap<KEL::MaskToneEffect>(clip, FUNCTION_SET_TONE_MASK, masks);
  AddFullMap<KEL::MaskClarityEffect>(clip, FUNCTION_SET_CLARITY_MASK, masks);
  AddFullMap<KEL::MaskSaturationEffect>(clip, FUNCTION_SET_SATURATION_MASK, masks);
  AddFullMap<KEL::MaskHSLEffect>(clip, FUNCTION_SET_HSLCOLOR_MASK, masks);
  AddFullMap<KEL::MaskCREffect>(clip, FUNCTION_SET_COLORREPLACEMENT_MASK, masks);
  AddFullMap<KEL::MaskCSEffect>(clip, FUNCTION_SET_COLORSPLASH_MASK, masks);
  AddFullMap<KEL::MaskTintEffect>(clip, FUNCTION_SET_TINT_MASK, masks);
  AddFullMap<KEL::MaskBlurEffect>(clip, FUNCTION_SET_RGN_BLUR_MASK, masks);
  AddFullMap<KEL::MaskToneCurveChannelEffect>(clip, FUNCTION_SET_TONECURVE_CHANNEL_MASK, masks);
  AddFullMap<KEL::MaskToneCurveEffect>(clip, FUNCTION_SET_TONECURVE_MASK, masks);
  AddFullMap<KEL::MaskLevelChannelEffect>(clip, FUNCTION_SET_LEVEL_MASK, masks);
  AddFullMap<KEL::MaskLevelRGBEffect>(clip, FUNCTION_SET_LEVEL_RGB_MASK, masks);
  AddFullMap<KEL::MaskHDREffect>(clip, FUNCTION_SET_HDR_MASK, masks);
  (void)clip.AddEffectData(FUNCTION_SET_SHOW_MASK, new KEL::ShowMaskColor{0, 1, 1, {255, 0, 0}, 65535, 1});
  (void)clip.AddEffectData(FUNCTION_SET_GBSM_MASK, new KEL::MaskGBSMEffect{0, 1, 1, {0, 0, 255}, 65535, 1});
}

// A clip whose 36 global handlers hold data, with `masks` gradient and
// ellipse masks active at every time and a regional white balance for each;
// with allRegional, all 16 regional handlers hold an entry for every mask
// (every list a linear pair, curves identity to inverse).
uint32_t ClipWithMasks(uint32_t masks, bool allRegional = false) {
  const uint32_t id = kVideoId + masks + (allRegional ? 100 : 0);
  KEL::QoKelDspAgentImpl* agent = Agent();
  CAutoWriteLock lock(agent->m_videoLock);
  auto& slot = agent->m_videos[id];
  if (slot) return id;
  uint32_t vid = id;
  slot = std::make_unique<KEL::VideoInfo>(&vid, 0, 10000 * kFrame, 16.0 / 9.0);
  KEL::VideoInfo& clip = *slot;
  for (uint32_t f : RenderTest::kGlobalVisitOrder) (void)clip.AddEffectData(f, RenderTest::NewEmptyEffectRecord(f));
  auto* wb = new KEL::MaskEffectMap<KEL::MaskWBEffect>;
  for (uint32_t m = 1; m <= masks; ++m) {
    KEL::RgnMaskHead* head;
    if (m % 2 == 1) {
      auto* g = new KEL::RgnGradientMask;
      g->vGMPoints.push_back(new KEL::GMPoint{0, 0, 0.2f + 0.01f * m, 0.5f, 0.1f, 30.0f});
      head = g;
      head->nFuncId = FUNCTION_EFFECTINFO_GMASK;
    } else {
      auto* e = new KEL::RgnEllipseMask;
      e->vEMPoints.push_back(new KEL::EMPoint{0, 0, 0.5f, 0.4f, 10.0, 0.0f, 0.3f, 0.2f});
      head = e;
      head->nFuncId = FUNCTION_EFFECTINFO_EMASK;
    }
    head->nMaskId = m;
    head->nGroup = int32_t(m % 3);
    HostMask* host = reinterpret_cast<HostMask*>(head);
    (void)clip.AddMaskInfo(m % 2 == 1 ? 16 : 64, m, &host, nullptr);
    auto* entry = new KEL::MaskWBEffect{};
    entry->nMaskId = m;
    entry->nMaskType = 1;
    (*wb)[m] = entry;
  }
  (void)clip.AddEffectData(FUNCTION_SET_WB_MASK, wb);
  if (allRegional) AddEveryRegionalAdjustment(clip, masks);
  return id;
}

DspFrameTask FrameTask(uint32_t vid, uint8_t* src, uint8_t* dst, uint32_t w, uint32_t h) {
  DspFrameTask t{};
  t.nVideoId = vid;
  t.llPosition = 30 * kFrame;
  t.srcBuffer = src;
  t.destBuffer = dst;
  t.nSrcWidth = t.nDestWidth = w;
  t.nSrcHeight = t.nDestHeight = h;
  t.nSrcStride = t.nDestStride = w * 4;
  t.nTimeMode = 1;
  return t;
}

// The frame's gathering as the frame call runs it: under the external and the
// clip lock, then the release of what it gathered.
struct Gathered {
  explicit Gathered(const DspFrameTask& task) : work(*Agent()) {
    work.time = task.llPosition;
    work.stretch = {int32_t(task.nSrcWidth), int32_t(task.nSrcHeight)};
    KEL::QoKelDspAgentImpl* agent = Agent();
    agent->ReadLock();
    {
      CAutoReadLock clipLock(agent->m_videoLock);
      KEL::GatherFrame(*agent, *agent->m_videos.at(task.nVideoId), task, agent->m_frameRate, work);
    }
    agent->ReadUnlock();
  }
  KEL::FrameWork work;
};

void BM_GatherFrame(benchmark::State& state) {
  const uint32_t masks = uint32_t(state.range(0));
  const uint32_t vid = ClipWithMasks(masks);
  std::vector<uint8_t> pixels(1920 * 1080 * 4);
  DspFrameTask task = FrameTask(vid, pixels.data(), pixels.data(), 1920, 1080);
  size_t tasks = 0, records = 0;
  for (auto _ : state) {
    Gathered g(task);
    tasks = g.work.tasks.size();
    records = g.work.maskCount;
    benchmark::DoNotOptimize(g.work.tasks.data());
  }
  state.counters["tasks"] = double(tasks);
  state.counters["maskRecords"] = double(records);
}
BENCHMARK(BM_GatherFrame)->Arg(0)->Arg(5)->Arg(46)->Unit(benchmark::kMicrosecond);

// The same with all 16 regional handlers holding an entry for each mask;
// the release of the gathered tasks (their curve tables) is included.
void BM_GatherFrameRegional(benchmark::State& state) {
  const uint32_t masks = uint32_t(state.range(0));
  const uint32_t vid = ClipWithMasks(masks, true);
  std::vector<uint8_t> pixels(1920 * 1080 * 4);
  DspFrameTask task = FrameTask(vid, pixels.data(), pixels.data(), 1920, 1080);
  size_t tasks = 0;
  for (auto _ : state) {
    Gathered g(task);
    tasks = g.work.tasks.size();
    benchmark::DoNotOptimize(g.work.tasks.data());
  }
  state.counters["tasks"] = double(tasks);
}
BENCHMARK(BM_GatherFrameRegional)->Arg(1)->Arg(5)->Arg(46)->Unit(benchmark::kMicrosecond);

struct FrameBuffers {
  FrameBuffers(uint32_t w, uint32_t h) : src(size_t(w) * h * 4), dst(size_t(w) * h * 4) {
    for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t(i * 7 + (i >> 10));
  }
  std::vector<uint8_t> src;
  std::vector<uint8_t> dst;
};

void BM_RenderNormal(benchmark::State& state) {
  const uint32_t w = uint32_t(state.range(0)), h = uint32_t(state.range(1));
  const uint32_t vid = ClipWithMasks(0);
  FrameBuffers f(w, h);
  DspFrameTask task = FrameTask(vid, f.src.data(), f.dst.data(), w, h);
  KelTestHost::CTestImageRetouch engine;
  engine.SetKeepHistory(false);
  EngineSet engines{&engine, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  Gathered g(task);
  const KEL::RunTaskContext ctx = KEL::MakeRunTaskContext(Agent(), engines, &task, g.work);
  for (auto _ : state) {
    KEL::RunImageRetouchTask(Agent(), &ctx, &task);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.src.size()));
}
BENCHMARK(BM_RenderNormal)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ConvertRoundTrip(benchmark::State& state) {
  const uint32_t w = uint32_t(state.range(0)), h = uint32_t(state.range(1));
  FrameBuffers f(w, h);
  std::unique_ptr<uint16_t[]> wide(new uint16_t[size_t(w) * h * 4]);
  for (auto _ : state) {
    KEL::ConvertTo16Bit(Agent(), f.src.data(), w, h, w * 4, wide.get(), w * 8);
    KEL::ConvertFrom16Bit(Agent(), wide.get(), w, h, w * 8, f.dst.data(), w * 4);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.src.size()));
}
BENCHMARK(BM_ConvertRoundTrip)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond)->UseRealTime();

// The engine's part of one frame: the run's calls with the clip's 36 tasks,
// on 16-bit buffers.
void BM_EngineRun(benchmark::State& state) {
  const uint32_t w = uint32_t(state.range(0)), h = uint32_t(state.range(1));
  const uint32_t vid = ClipWithMasks(0);
  std::unique_ptr<uint16_t[]> in(new uint16_t[size_t(w) * h * 4]());
  std::unique_ptr<uint16_t[]> out(new uint16_t[size_t(w) * h * 4]());
  std::vector<uint8_t> pixels(size_t(w) * h * 4);
  DspFrameTask task = FrameTask(vid, pixels.data(), pixels.data(), w, h);
  Gathered g(task);
  KelTestHost::CTestImageRetouch engine;
  engine.SetKeepHistory(false);
  ImageDesc desc;
  desc.Describe16Bit(reinterpret_cast<uint8_t*>(in.get()), w, h);
  EffectTask getBuffer;
  getBuffer.nFunctionId = FUNCTION_GET_BUFFER;
  getBuffer.outputImage.pPixels = reinterpret_cast<uint8_t*>(out.get());
  getBuffer.outputImage.nWidth = w;
  getBuffer.outputImage.nHeight = h;
  getBuffer.outputImage.nRowLength = w * 8;
  getBuffer.outputImage.nPixelType = IMAGE_PIXEL_TYPE_BGRA16;
  getBuffer.outputImage.b16Bit = 1;
  const TaskRoi region{};
  for (auto _ : state) {
    (void)KEL::SubmitImageRetouchTasks(Agent(), &region, &desc, &engine, 0, nullptr, g.work.tasks, &task, nullptr, 0);
    (void)engine.AddTask(0, 0, &getBuffer);
    (void)engine.RunTask(0, 0, region);
    (void)engine.FinishRun(0, 0);
    (void)engine.ClearRun(0, 0);
    (void)engine.ReleaseSourceLayer(0, 0);
    (void)engine.ReleaseSourceImage(0);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pixels.size()));
}
BENCHMARK(BM_EngineRun)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond)->UseRealTime();

// What the road pays for its two 16-bit buffers each frame: allocation, the
// first write of every page and the release.
void BM_Road16BitBuffers(benchmark::State& state) {
  const size_t values = size_t(state.range(0)) * size_t(state.range(1)) * 4;
  for (auto _ : state) {
    std::unique_ptr<uint16_t[]> in(new (std::nothrow) uint16_t[values]);
    std::unique_ptr<uint16_t[]> out(new (std::nothrow) uint16_t[values]);
    for (size_t i = 0; i < values; i += 2048) {
      in[i] = 1;
      out[i] = 1;
    }
    benchmark::DoNotOptimize(in.get());
    benchmark::DoNotOptimize(out.get());
  }
}
BENCHMARK(BM_Road16BitBuffers)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MemcpyFrame(benchmark::State& state) {
  const uint32_t w = uint32_t(state.range(0)), h = uint32_t(state.range(1));
  FrameBuffers f(w, h);
  for (auto _ : state) {
    std::memcpy(f.dst.data(), f.src.data(), f.src.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.src.size()));
}
BENCHMARK(BM_MemcpyFrame)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
