// Two host threads render frames through one Mirrane, one light-hit and one
// lens-flare manager at once, each with its own settings and template (the
// template cache changes hands between them); every frame comes out as its
// own settings make it.
#include <gtest/gtest.h>

#include <filesystem>
#include <latch>
#include <memory>
#include <thread>
#include <vector>

#include "EngineTestSupport.h"
#include "engines/LensFlareEffect.h"
#include "engines/LightHitEffect.h"
#include "engines/MirraneMgr.h"
#include "platform/Text.h"
#include "support/BlockFields.h"
#include "support/ImageFiles.h"
#include "support/TempPath.h"

using namespace ParamMgr;
using EngineTest::Frame;

namespace {

class EffectManagersMT : public EngineTest::EngineFixture {};

// What one thread renders: black mist over x 0..3, y 0..3; its template at
// (8, 0), opaque; halation over x 12..15, y 4..7; the lens flare inverts the
// frame and marks its light at (4, 6).
struct ThreadSettings {
  float mist;             // takes 100 x mist
  uint8_t colour[4];      // of the template
  int32_t halation;       // R raised to it
  std::filesystem::path path;
};

EngineEffectParams ParamsOf(const ThreadSettings& s) {
  EngineEffectParams p;
  p.hrBlackMistGetParam = p.hrHalationGetParam = p.hrLightHitGetParam = p.hrLensFlareGetParam = S_OK;
  kel_test::SetRegion(p.blackMist.nRegion, 0, 0, 4, 4);
  p.blackMist.fList2 = s.mist;
  p.lightHit.templatePaths.emplace_back(Utf8ToWide(s.path.string()));
  p.lightHit.nList1 = -1;
  p.lightHit.nList3 = 50;
  p.lightHit.nList4 = 25;
  p.lightHit.fPositionX = 0.5f;
  p.lightHit.fList9 = p.lightHit.fList10 = 1.0f;
  kel_test::SetRegion(p.halation.nRegion, 12, 4, 16, 8);
  p.halation.nList1 = s.halation;
  return p;
}

// B, G, R of (x, y) before the lens flare's inversion, on a frame of 100.
int Before(const ThreadSettings& s, uint32_t x, uint32_t y, uint32_t c) {
  if (x < 4 && y < 4) return 100 - static_cast<int>(s.mist * 100.0f + 0.5f);
  if (x >= 8 && x < 10 && y < 2) return s.colour[c];
  if (x >= 12 && y >= 4 && c == 2) return s.halation;
  return 100;
}

TEST_F(EffectManagersMT, TwoHostThreadsRenderThroughTheSameManagers) {
  const kel_test::TempFolder folder("kel_effects_mt");
  ThreadSettings settings[2] = {{0.2f, {10, 20, 30, 255}, 150, folder / "a.png"},
                                {0.4f, {40, 50, 60, 255}, 170, folder / "b.png"}};
  for (const ThreadSettings& s : settings) kel_test::WriteSolidPng(s.path, 2, 2, s.colour);

  MirraneMgr mirrane;
  ASSERT_EQ(mirrane.Init(false), S_OK);
  auto lightHit = std::make_unique<LightHitEffect>();
  ASSERT_EQ(lightHit->Init(false), S_OK);
  LensFlareEffect lensFlare;
  ASSERT_EQ(lensFlare.Init(false), S_OK);

  constexpr int kFrames = 6;
  std::latch start(2);
  int mismatches[2] = {0, 0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([&, t] {
      const ThreadSettings& s = settings[t];
      start.arrive_and_wait();
      for (int f = 0; f < kFrames; ++f) {
        Frame frame(16, 8, 8, 8);
        for (uint32_t y = 0; y < 8; ++y)
          for (uint32_t x = 0; x < 16; ++x)
            for (uint32_t c = 0; c < 3; ++c) frame.Px(x, y)[c] = 100;
        EngineEffectParams params = ParamsOf(s);
        mirrane.ApplyEffect(&frame.task, &params.blackMist);
        lightHit->ApplyLightHit(&frame.task, 30.0f, &params);
        mirrane.ApplyEffect(&frame.task, &params.halation);
        lensFlare.ApplyLensFlare(&frame.task, &params);
        for (uint32_t y = 0; y < 8; ++y)
          for (uint32_t x = 0; x < 16; ++x)
            for (uint32_t c = 0; c < 3; ++c) {
              const int expected = x == 4 && y == 6 ? (c == 2 ? 255 : 0) : 255 - Before(s, x, y, c);
              mismatches[t] += frame.Px(x, y)[c] != expected;
            }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(mismatches[0], 0);
  EXPECT_EQ(mismatches[1], 0);
}

}  // namespace
