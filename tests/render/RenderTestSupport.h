// Shared by the rendering tests: a light agent with one clip, frames with
// their own buffers, frame requests, the captured log and recording stages.
#pragma once
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "agent/EffectTaskRelease.h"
#include "agent/FramePipeline.h"
#include "agent/QoKelDspAgentImpl.h"
#include "agent/RenderRoad.h"
#include "agent/VideoInfo.h"
#include "platform/Debug.h"
#include "platform/Registry.h"
#include "runtime/DumpMsg.h"
#include "support/LogCapture.h"
#include "runtime/ReadWriteLock.h"

namespace RenderTest {

inline constexpr uint32_t kVideoId = 7;
inline constexpr int64_t kFrame = 333667;  // one frame at 29.97 fps

using Pixel = std::array<uint8_t, 4>;  // B, G, R, A

// A BGRA frame; rows of `stride` bytes, every byte starts at `fill`.
struct Frame {
  Frame(uint32_t w, uint32_t h, uint32_t rowPadding = 0, uint8_t fill = 0x11)
      : width(w), height(h), stride(w * 4 + rowPadding), bytes(size_t(stride) * h, fill) {}
  uint8_t* Data() { return bytes.data(); }
  Pixel At(uint32_t x, uint32_t y) const {
    const uint8_t* p = bytes.data() + size_t(y) * stride + size_t(x) * 4;
    return {p[0], p[1], p[2], p[3]};
  }
  void Set(uint32_t x, uint32_t y, Pixel v) { std::memcpy(bytes.data() + size_t(y) * stride + size_t(x) * 4, v.data(), 4); }
  // A pattern that tells every pixel apart within the frame sizes used here.
  static Pixel Pattern(uint32_t x, uint32_t y) {
    return {uint8_t(x * 3 + 1), uint8_t(y * 5 + 2), uint8_t((x + y) % 200 + 20), 255};
  }
  void FillPattern() {
    for (uint32_t y = 0; y < height; ++y)
      for (uint32_t x = 0; x < width; ++x) Set(x, y, Pattern(x, y));
  }
  void FillUniform(Pixel v) {
    for (uint32_t y = 0; y < height; ++y)
      for (uint32_t x = 0; x < width; ++x) Set(x, y, v);
  }

  uint32_t width;
  uint32_t height;
  uint32_t stride;
  std::vector<uint8_t> bytes;
};

using LogCapture = kel_test::LogCapture;

// A request for src into dst with the given roi, mode and flags; the
// position is source time (nTimeMode 1).
inline DspFrameTask MakeTask(Frame& src, Frame& dst, TaskRoi roi = {}, uint32_t roiMode = 0, uint32_t flags = 0,
                             int64_t position = 10 * kFrame) {
  DspFrameTask t{};
  t.nVideoId = kVideoId;
  t.nRetouchChannel = 3;
  t.llPosition = position;
  t.srcBuffer = src.Data();
  t.destBuffer = dst.Data();
  t.nSrcWidth = src.width;
  t.nSrcHeight = src.height;
  t.nSrcStride = src.stride;
  t.nDestWidth = dst.width;
  t.nDestHeight = dst.height;
  t.nDestStride = dst.stride;
  t.roi = roi;
  t.nRoiMode = roiMode;
  t.nFlags = flags;
  t.nTimeMode = 1;
  return t;
}

// Tasks the test owns (released with their curve tables).
class OwnedTasks {
 public:
  OwnedTasks() = default;
  explicit OwnedTasks(std::initializer_list<FunctionId> ids) {
    for (FunctionId id : ids) Add(id);
  }
  ~OwnedTasks() { KEL::ReleaseEffectTasks(&m_tasks); }
  OwnedTasks(const OwnedTasks&) = delete;
  OwnedTasks& operator=(const OwnedTasks&) = delete;
  EffectTask* Add(FunctionId id) {
    auto* t = new EffectTask;
    t->nFunctionId = id;
    m_tasks.push_back(t);
    return t;
  }
  const std::vector<EffectTask*>& Tasks() const { return m_tasks; }

 private:
  std::vector<EffectTask*> m_tasks;
};

// A light agent (no Kestrane, lens-flare, light-hit or Mirrane manager) with
// its IPP binding, and a clip added straight into its clip map.
class RenderFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    KelPlatform::RegistryClear();
    m_agent = KEL::QoKelDspAgentImpl::Create("render", nullptr, nullptr, true);
    ASSERT_NE(m_agent, nullptr);
  }
  void TearDown() override {
    if (m_agent != nullptr) m_agent->Release();
    KelPlatform::RegistryClear();
  }

  KEL::VideoInfo* AddClip(uint32_t id = kVideoId, double ratio = 16.0 / 9.0) {
    CAutoWriteLock lock(m_agent->m_videoLock);
    auto& slot = m_agent->m_videos[id];
    slot = std::make_unique<KEL::VideoInfo>(&id, 0, 1000 * kFrame, ratio);
    return slot.get();
  }

  // A rendering context for tasks the test owns, with no mask and no dehaze.
  KEL::RunTaskContext Context(DspFrameTask* task, IQoImageRetouch* engine, const std::vector<EffectTask*>& tasks,
                              const KEL::RenderPreStages* stages = nullptr) {
    KEL::RunTaskContext ctx;
    ctx.task = task;
    ctx.tasks = tasks;
    ctx.agent = m_agent;
    ctx.nStretchWidth = static_cast<int32_t>(task->nSrcWidth);
    ctx.nStretchHeight = static_cast<int32_t>(task->nSrcHeight);
    ctx.enhance.agent = m_agent;
    ctx.dehaze.agent = m_agent;
    ctx.dehaze.task = task;
    ctx.submission.agent = m_agent;
    ctx.submission.engine = engine;
    ctx.submission.tasks = tasks;
    ctx.submission.task = task;
    // The frame call's time: the request's position (source or clip time), aligned.
    const int64_t t = task->nTimeMode == 1 ? task->llPosition : m_agent->ToSourceTime(task->nVideoId, task->llPosition);
    ctx.dehaze.llFrameTime = ctx.submission.llFrameTime = m_agent->AlignTimeToFrame(t);
    ctx.engine = engine;
    ctx.preStages = stages;
    return ctx;
  }

  KEL::QoKelDspAgentImpl* m_agent = nullptr;
};

// Pre-stages that record their order and change pixels in ways that do not
// commute with each other or with the test dehaze filter: AI enhancement
// doubles B, G and R (saturated), colour match adds 20 (saturated).
struct StageRecorder {
  std::mutex mutex;
  std::vector<std::string> events;
  bool refuseInput16 = false;
  bool refuseOutput16 = false;
  std::vector<std::pair<uint32_t, size_t>> requests16;

  KEL::RenderPreStages Stages() {
    KEL::RenderPreStages s;
    s.pfnEnhance = &Enhance;
    s.pfnColorMatch = &ColorMatch;
    s.pfnAllow16Bit = &Allow16Bit;
    s.user = this;
    return s;
  }
  static void Apply(const KEL::RoadImage& image, int (*f)(int)) {
    for (uint32_t y = 0; y < image.height; ++y) {
      uint8_t* row = image.pixels + size_t(y) * image.rowLength;
      for (uint32_t x = 0; x < image.width; ++x)
        for (int c = 0; c < 3; ++c) row[x * 4 + c] = static_cast<uint8_t>(f(row[x * 4 + c]));
    }
  }
  static int Doubled(int v) { return v * 2 > 255 ? 255 : v * 2; }
  static int Plus20(int v) { return v + 20 > 255 ? 255 : v + 20; }
  static void Enhance(const KEL::EnhanceStageRecord&, const KEL::RoadImage& image, void* user) {
    auto* self = static_cast<StageRecorder*>(user);
    {
      std::lock_guard<std::mutex> lock(self->mutex);
      self->events.push_back("AI");
    }
    Apply(image, &Doubled);
  }
  static void ColorMatch(const KEL::ColorMatchStageRecord&, const KEL::RoadImage& image, void* user) {
    auto* self = static_cast<StageRecorder*>(user);
    {
      std::lock_guard<std::mutex> lock(self->mutex);
      self->events.push_back("CM");
    }
    Apply(image, &Plus20);
  }
  static bool Allow16Bit(uint32_t request, size_t bytes, void* user) {
    auto* self = static_cast<StageRecorder*>(user);
    std::lock_guard<std::mutex> lock(self->mutex);
    self->requests16.emplace_back(request, bytes);
    return request == 0 ? !self->refuseInput16 : !self->refuseOutput16;
  }
};

}  // namespace RenderTest
