// Shared by the frame tests: an agent with the test engine modules, the
// host's test image-retouch engine and frame queue, and frames with known
// pixels.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "agent/AgentTestSupport.h"
#include "agent/QoKelDspAgentImpl.h"
#include "kel/KelImage.h"
#include "testhost/TestFrameQueue.h"
#include "testhost/TestImageRetouch.h"

namespace FrameTest {

inline constexpr uint32_t kClip = 7;
inline constexpr int64_t kMarkIn = 10'000'000;  // one second
inline constexpr int64_t kDuration2997 = 333'667;

// Source and destination buffers of one frame and the request describing them.
struct TestFrame {
  std::vector<uint8_t> src;
  std::vector<uint8_t> dst;
  DspFrameTask task{};

  // A width x height frame; stride 0 means width x 4. Source pixel (x, y) is
  // Pixel(x, y); the destination starts as 0xCD.
  TestFrame(uint32_t width, uint32_t height, uint32_t srcStride = 0, uint32_t dstStride = 0) {
    srcStride = srcStride ? srcStride : width * 4;
    dstStride = dstStride ? dstStride : width * 4;
    src.assign(static_cast<size_t>(srcStride) * height, 0xEE);
    dst.assign(static_cast<size_t>(dstStride) * height, 0xCD);
    for (uint32_t y = 0; y < height; ++y)
      for (uint32_t x = 0; x < width; ++x)
        for (uint32_t c = 0; c < 4; ++c) src[y * srcStride + x * 4 + c] = Pixel(x, y, c);
    task.nVideoId = kClip;
    task.srcBuffer = src.data();
    task.destBuffer = dst.data();
    task.nSrcWidth = task.nDestWidth = width;
    task.nSrcHeight = task.nDestHeight = height;
    task.nSrcStride = srcStride;
    task.nDestStride = dstStride;
  }
  TestFrame(const TestFrame&) = delete;
  TestFrame& operator=(const TestFrame&) = delete;

  static uint8_t Pixel(uint32_t x, uint32_t y, uint32_t c) {
    return static_cast<uint8_t>((x * 7 + y * 13 + c * 61 + 5) & 0xFF);
  }
  // The source's pixel bytes, row after row without padding.
  std::vector<uint8_t> PackedSource() const {
    std::vector<uint8_t> out;
    for (uint32_t y = 0; y < task.nSrcHeight; ++y)
      out.insert(out.end(), src.begin() + y * task.nSrcStride, src.begin() + y * task.nSrcStride + task.nSrcWidth * 4);
    return out;
  }
};

class FrameFixture : public AgentTest::AgentFixture {
 protected:
  void SetUp() override {
    AgentTest::AgentFixture::SetUp();
    agent = NewAgent("frame");
    ASSERT_NE(agent, nullptr);
    engines.imageRetouch = &engine;
  }
  void TearDown() override {
    if (agent != nullptr) {
      agent->SetFrameQueue(nullptr);
      agent->Release();
    }
    agent = nullptr;
    AgentTest::AgentFixture::TearDown();
  }

  void AddClip(uint32_t id = kClip, int64_t markIn = kMarkIn) {
    ASSERT_EQ(agent->AddVideo(id, markIn, markIn + 100'000'000, 16.0 / 9.0), S_OK);
  }
  HRESULT Render(TestFrame& frame) { return agent->ApplyDspAgentEffect(&engines, &frame.task); }
  // The frame's engine set with the agent's creative-effect managers.
  EngineSet WithManagers(IQoImageRetouch* imageRetouch) {
    EngineSet set = engines;
    set.imageRetouch = imageRetouch;
    set.kestrane = agent->GetKestraneMgrInst();
    set.lensFlare = agent->GetLensFlareInst();
    set.lightHit = agent->GetLightHitInst();
    set.mirrane = agent->GetMirraneMgrInst();
    return set;
  }

  KEL::QoKelDspAgentImpl* agent = nullptr;
  KelTestHost::CTestImageRetouch engine;
  EngineSet engines{};
};

}  // namespace FrameTest
