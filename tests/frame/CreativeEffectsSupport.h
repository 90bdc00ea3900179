// A frame in which every creative effect has its parameters and passes its
// own gate, with the Kestrane textures as files, and the pixels the test
// modules and the preset blend make of it.
#pragma once
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "kel/KelEngineParams.h"
#include "kel/KelImage.h"
#include "platform/Text.h"
#include "support/BlockFields.h"
#include "support/ImageFiles.h"
#include "support/TempPath.h"

namespace FrameTest {

inline constexpr uint8_t kSparkleColour[4] = {10, 20, 30, 255};
inline constexpr uint8_t kBokehColour[4] = {40, 50, 60, 255};

// The sparkle (200 x 200) and bokeh (400 x 400) textures in a folder of their own.
struct EffectTextures {
  std::filesystem::path folder = kel_test::UniqueTempPath("kel_effect_textures");
  std::filesystem::path sparkle = folder / "sparkle.png";
  std::filesystem::path bokeh = folder / "bokeh.png";
  EffectTextures() {
    std::filesystem::create_directories(folder);
    kel_test::WriteSolidPng(sparkle, 200, 200, kSparkleColour);
    kel_test::WriteSolidPng(bokeh, 400, 400, kBokehColour);
  }
  ~EffectTextures() {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  EffectTextures(const EffectTextures&) = delete;
  EffectTextures& operator=(const EffectTextures&) = delete;
};

using kel_test::SetPath;
using kel_test::SetRegion;

// A 64 x 32 frame: source B, G, R 200 (alpha 0x80), working image 100 (alpha
// 0xFF), rows padded by 16 bytes of 0xCD; the roi is {32, 0, 32, 16}.
struct EffectFrame {
  static constexpr uint32_t kWidth = 64, kHeight = 32, kStride = kWidth * 4 + 16;
  std::vector<uint8_t> src = std::vector<uint8_t>(size_t{kStride} * kHeight, 0xCD);
  std::vector<uint8_t> dst = std::vector<uint8_t>(size_t{kStride} * kHeight, 0xCD);
  DspFrameTask task{};
  EffectFrame() {
    for (uint32_t y = 0; y < kHeight; ++y)
      for (uint32_t x = 0; x < kWidth; ++x)
        for (uint32_t c = 0; c < 4; ++c) {
          src[y * kStride + x * 4 + c] = c == 3 ? 0x80 : 200;
          dst[y * kStride + x * 4 + c] = c == 3 ? 0xFF : 100;
        }
    task.nVideoId = 7;
    task.srcBuffer = src.data();
    task.destBuffer = dst.data();
    task.nSrcWidth = task.nDestWidth = kWidth;
    task.nSrcHeight = task.nDestHeight = kHeight;
    task.nSrcStride = task.nDestStride = kStride;
    task.roi = {32, 0, 32, 16, 0};
  }
  EffectFrame(const EffectFrame&) = delete;
  EffectFrame& operator=(const EffectFrame&) = delete;
};

// Every result slot S_OK and every effect's gate open: preset strength 0.5;
// glitch id 3 at strength 0; glow over x 0..15, y 16..31; sparkle over the
// roi; directional rays (intensity 1.0) over x 16..31, y 16..31;
// single-source rays (2.0, no marker) over x 48..63, y 16..31; bokeh 8 x 8
// at the roi's corner.
inline EngineEffectParams ActiveParams(const EffectTextures& textures) {
  EngineEffectParams p;
  for (HRESULT* hr : {&p.hrPresetStrengthGetParam, &p.hrColorMatchGetParam, &p.hrSSLightRaysGetParam,
                      &p.hrDLightRaysGetParam, &p.hrLensFlareGetParam, &p.hrSparkleGetParam, &p.hrBokehGetParam,
                      &p.hrGlitchGetParam, &p.hrLightHitGetParam, &p.hrGlowGetParam, &p.hrEnhanceParam,
                      &p.hrBlackMistGetParam, &p.hrHalationGetParam})
    *hr = S_OK;
  p.fPresetStrength = 0.5f;
  p.glitch.nGlitchId = 3;
  p.glitch.fStrength = 0.0f;
  SetRegion(p.glow.nRegion, 0, 16, 16, 32);
  p.sparkle.nSparkleId = 1;
  SetPath(p.sparkle.szImagePath, textures.sparkle);
  p.dLightRays.fIntensity = 1.0f;
  p.dLightRays.nKind = 1;
  SetRegion(p.dLightRays.nRegion, 16, 16, 32, 32);
  p.ssLightRays.fIntensity = 2.0f;
  SetRegion(p.ssLightRays.nRegion, 48, 16, 64, 32);
  p.bLightSourceMarker = 0;
  p.bokeh.nBokehId = 2;
  SetPath(p.bokeh.szImagePath, textures.bokeh);
  SetRegion(p.bokeh.nRegion, 0, 0, 8, 8);
  return p;
}

// B, G, R of pixel (x, y) after the blend and the Kestrane effects of
// ActiveParams: the blend gives 150, the glitch inverts it to 105, and each
// region shows its effect.
inline uint8_t ExpectedKestraneByte(uint32_t x, uint32_t y, uint32_t c) {
  if (y < 16 && x >= 32) return x < 40 && y < 8 ? kBokehColour[c] : kSparkleColour[c];
  if (y >= 16 && x < 16) return 150;      // glow inverts back
  if (y >= 16 && x < 32) return 105 + 10;  // directional rays
  if (y >= 16 && x >= 48) return 105 + 20;  // single-source rays
  return 105;
}

}  // namespace FrameTest
