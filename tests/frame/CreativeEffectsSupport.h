// A frame in which every creative effect has its parameters and passes its
// own gate, with the Kestrane textures and the light-hit template as files,
// and the pixels the test modules and the preset blend make of it.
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
inline constexpr uint8_t kLightHitColour[4] = {60, 60, 60, 255};

// The sparkle (200 x 200) and bokeh (400 x 400) textures and a 4 x 4
// light-hit template in a folder of their own.
struct EffectTextures {
  kel_test::TempFolder folder{"kel_effect_textures"};
  std::filesystem::path sparkle = folder / "sparkle.png";
  std::filesystem::path bokeh = folder / "bokeh.png";
  std::filesystem::path lightHit = folder / "lighthit.png";
  EffectTextures() {
    kel_test::WriteSolidPng(sparkle, 200, 200, kSparkleColour);
    kel_test::WriteSolidPng(bokeh, 400, 400, kBokehColour);
    kel_test::WriteSolidPng(lightHit, 4, 4, kLightHitColour);
  }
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
// at the roi's corner; black mist (20) over x 0..7, y 0..7; the light-hit
// template at (8, 0), its adjustments neutral, layer alpha 254; halation (R up
// to 200) over x 32..47, y 16..31; the lens flare's light at (0.25, 0.25) of
// the roi, pixel (40, 12).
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
  SetRegion(p.blackMist.nRegion, 0, 0, 8, 8);
  p.blackMist.fList2 = 0.2f;
  p.lightHit.templatePaths.emplace_back(Utf8ToWide(textures.lightHit.string()));
  p.lightHit.nList1 = 0;   // alpha 254
  p.lightHit.nList3 = 50;  // the slot-4 adjustment (C - 50) x 0.04 = 0
  p.lightHit.nList4 = 25;  // and D x 2 - 50 = 0
  p.lightHit.fPositionX = 8.0f / 64.0f;
  p.lightHit.fList9 = p.lightHit.fList10 = 1.0f;
  SetRegion(p.halation.nRegion, 32, 16, 48, 32);
  p.halation.nList1 = 200;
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

// B, G, R of pixel (x, y) after every effect of ActiveParams: black mist takes
// 20 from the blend's 150 before the glitch, the light hit composites 60 (60 x
// 254 + 150 + 127) / 255 before it; halation raises R to 200 after the
// Kestrane effects, and the lens flare inverts the frame and marks its light.
inline uint8_t ExpectedFrameByte(uint32_t x, uint32_t y, uint32_t c) {
  if (x == 40 && y == 12) return c == 2 ? 255 : 0;
  uint8_t before = ExpectedKestraneByte(x, y, c);
  if (x < 8 && y < 8) before = 255 - 130;
  if (x >= 8 && x < 12 && y < 4) before = 255 - 60;
  if (x >= 32 && x < 48 && y >= 16 && c == 2) before = 200;
  return static_cast<uint8_t>(255 - before);
}

}  // namespace FrameTest
