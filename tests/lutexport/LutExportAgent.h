// Agent side of the LUT export tests: a light agent with the reference
// image-retouch engine, clips with a white-balance ramp and a 3D LUT, and the
// frames of an export.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "LutExportSupport.h"
#include "agent/AgentTestSupport.h"
#include "kel/KelEffectData.h"
#include "kel/KelFunctionIds.h"
#include "kel/KelImage.h"
#include "kel/KelLut.h"
#include "testhost/ReferenceImageRetouch.h"

namespace LutExportTest {

inline constexpr int64_t kSecond = 10'000'000;
inline constexpr int64_t kMarkIn = 2 * kSecond;

// White balance from 3,500 K to 9,000 K and a tint from 0 to 40 over four seconds.
inline WBEffectData* WhiteBalanceRamp(int32_t fromKelvin = 3500) {
  auto* wb = new WBEffectData{};
  wb->vTemperature.push_back(new KeyValueI32{0, fromKelvin, LINE_STYLE_LINEAR});
  wb->vTemperature.push_back(new KeyValueI32{4 * kSecond, 9000, LINE_STYLE_LINEAR});
  wb->vTint.push_back(new KeyValueI32{0, 0, LINE_STYLE_LINEAR});
  wb->vTint.push_back(new KeyValueI32{4 * kSecond, 40, LINE_STYLE_LINEAR});
  return wb;
}

// A 5-point 3D LUT that mixes the channels and lifts the shadows.
struct ClipLut {
  std::vector<float> values;
  LutDesc desc{};
  ClipLut() {
    constexpr int n = 5;
    values.resize(3 * n * n * n);
    for (int i2 = 0; i2 < n; ++i2)
      for (int i1 = 0; i1 < n; ++i1)
        for (int i0 = 0; i0 < n; ++i0) {
          const float b = i0 / 4.0f, g = i1 / 4.0f, r = i2 / 4.0f;
          float* e = &values[((i2 * n + i1) * n + i0) * 3];
          e[0] = 0.05f + 0.6f * b + 0.3f * g;
          e[1] = 0.1f + 0.8f * g * g + 0.1f * r;
          e[2] = 0.9f * r + 0.1f * b;
        }
    desc.nKind = LUT_KIND_3D;
    desc.nSize = n;
    desc.nCount = static_cast<int32_t>(values.size());
    for (int c = 0; c < 3; ++c) desc.fDomainMax[c] = 1.0f;
    desc.pValues = values.data();
  }
};

// The buffers of one export or render: N^2 x N pixels, stride 4 N^2.
struct LatticeFrame {
  std::vector<uint8_t> src;
  std::vector<uint8_t> dst;
  DspFrameTask task{};
  LatticeFrame(uint32_t clip, int N, int64_t position) {
    const uint32_t width = static_cast<uint32_t>(N * N);
    src.assign(static_cast<size_t>(width) * N * 4, 0xEE);
    dst.assign(src.size(), 0xCD);
    task.nVideoId = clip;
    task.llPosition = position;
    task.srcBuffer = src.data();
    task.destBuffer = dst.data();
    task.nSrcWidth = task.nDestWidth = width;
    task.nSrcHeight = task.nDestHeight = static_cast<uint32_t>(N);
    task.nSrcStride = task.nDestStride = width * 4;
    task.nAspectRatioX = 16;
    task.nAspectRatioY = 9;
    task.bApplyLUT = 1;
  }
  LatticeFrame(const LatticeFrame&) = delete;
  LatticeFrame& operator=(const LatticeFrame&) = delete;
};

class LutExportFixture : public AgentTest::AgentFixture {
 protected:
  void SetUp() override {
    AgentTest::AgentFixture::SetUp();
    agent = NewAgent("lutexport", /*light=*/true);
    ASSERT_NE(agent, nullptr);
    agent->SetFrameRate(25.0);
    engines.imageRetouch = &engine;
    engines.colorMatch = agent->GetColorMatchInst();
  }
  void TearDown() override {
    if (agent != nullptr) agent->Release();
    agent = nullptr;
    AgentTest::AgentFixture::TearDown();
  }

  // A clip with the white-balance ramp and the 3D LUT at 80 %.
  void AddGradedClip(uint32_t clip) {
    ASSERT_EQ(agent->AddVideo(clip, kMarkIn, kMarkIn + 10 * kSecond, 16.0 / 9.0), S_OK);
    ASSERT_EQ(agent->AddEffectData(clip, FUNCTION_SET_WB, WhiteBalanceRamp()), S_OK);
    ASSERT_EQ(agent->SetLUT(clip, &lut.desc), S_OK);
    ASSERT_EQ(agent->SetLUTStrength(clip, 80), S_OK);
  }

  // What the frame call renders for every node (r, g, b) of the typed levels,
  // at position: a frame in node order, rendered by slot 36.
  NodeBytes RenderNodes(uint32_t clip, int N, int64_t position, uint32_t channel = 0) {
    LatticeFrame frame(clip, N, position);
    frame.task.nRetouchChannel = channel;
    const NodeBytes levels = IdentityNodes(N);
    for (size_t k = 0; k < levels.size(); ++k) {
      frame.src[k * 4] = levels[k][2];
      frame.src[k * 4 + 1] = levels[k][1];
      frame.src[k * 4 + 2] = levels[k][0];
      frame.src[k * 4 + 3] = 255;
    }
    EXPECT_EQ(agent->ApplyDspAgentEffect(&engines, &frame.task), S_OK);
    NodeBytes out(levels.size());
    for (size_t k = 0; k < out.size(); ++k) out[k] = {frame.dst[k * 4 + 2], frame.dst[k * 4 + 1], frame.dst[k * 4]};
    return out;
  }

  HRESULT Export(LatticeFrame& frame, uint32_t format, int N, const std::u16string& folder, LPCWSTR name = u"grade",
                 LPCWSTR copyright = u"", LPCWSTR created = u"") {
    return agent->OutputLutByLutImage(engines.imageRetouch, engines.colorMatch, &frame.task, format, 0,
                                      static_cast<uint32_t>(N), name, folder.c_str(), copyright, created);
  }

  KEL::QoKelDspAgentImpl* agent = nullptr;
  KelTestHost::CReferenceImageRetouch engine;
  EngineSet engines{};
  ClipLut lut;
};

}  // namespace LutExportTest
