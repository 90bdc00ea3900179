// The preset-strength blend: Blend's bytes, strengths outside 0..1 and bad
// buffers, and ApplyPresetStrength on full and region-only frames.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "EngineTestSupport.h"
#include "engines/PresetMgr.h"
#include "kel/KelEngineParams.h"
#include "kel/KelImage.h"

using namespace ParamMgr;

namespace {

// Exercises the preset strength blend at two levels: Blend on raw buffers of four-byte pixels,
// then ApplyPresetStrength on a whole frame task. Both work in place, so each test inspects the
// destination after the call. Strength 1 keeps the destination and strength 0 gives the source's
// colours, while alpha stays the destination's. PresetFrame supplies the buffers, the task
// pointing into them and the parameters; a test changes only the fields it is about.
class PresetBlend : public EngineTest::EngineFixture {};

TEST_F(PresetBlend, BlendTable) {
  struct Case {
    uint8_t src, dst;
    float s;
    HRESULT hr;
    uint8_t expected;
  };
  // The expected colour is src + (dst - src) * s, so 200 - 100 x 0.25 = 175. The second row gives
  // 127.5 and expects 127, not 128.
  const Case cases[] = {
      {200, 100, 0.25f, S_OK, 175},
      {255, 0, 0.5f, S_OK, 127},
      {90, 30, 0.0f, S_OK, 90},        // the source
      {90, 30, 1.0f, S_OK, 30},        // the working image
      {90, 30, 1.5f, S_OK, 30},        // clamped to 1
      {90, 30, -1.0f, S_OK, 90},       // clamped to 0
      {90, 30, NAN, E_INVALIDARG, 30},  // nothing written
      {90, 30, INFINITY, E_INVALIDARG, 30},
  };
  PresetMgr preset;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.s);
    // Three pixels, alpha of its own in each buffer.
    std::vector<uint8_t> dst = {c.dst, c.dst, c.dst, 0x44, c.dst, c.dst, c.dst, 0x45, c.dst, c.dst, c.dst, 0x46};
    const std::vector<uint8_t> src = {c.src, c.src, c.src, 0x99, c.src, c.src, c.src, 0x98, c.src, c.src, c.src, 0x97};
    EXPECT_EQ(preset.Blend(dst.data(), 3, 1, 12, src.data(), 12, c.s), c.hr);
    // Every fourth byte is alpha: i = 3, 7 and 11 must still hold 0x44, 0x45 and 0x46.
    for (size_t i = 0; i < dst.size(); ++i) EXPECT_EQ(dst[i], i % 4 == 3 ? 0x44 + i / 4 : c.expected) << i;
  }
}

TEST_F(PresetBlend, BadBuffersAreRefusedAndNothingIsWritten) {
  PresetMgr preset;
  // The fills differ so that a stray write shows: blending 9 and 7 at 0.5 would leave 8.
  std::vector<uint8_t> dst(4 * 4 * 2, 7), src(4 * 4 * 2, 9);
  const std::vector<uint8_t> before = dst;
  EXPECT_EQ(preset.Blend(nullptr, 4, 2, 16, src.data(), 16, 0.5f), E_POINTER);
  EXPECT_EQ(preset.Blend(dst.data(), 4, 2, 16, nullptr, 16, 0.5f), E_POINTER);
  // A row of 4 pixels needs 16 bytes, and either stride falling short is refused.
  EXPECT_EQ(preset.Blend(dst.data(), 4, 2, 15, src.data(), 16, 0.5f), E_INVALIDARG);
  EXPECT_EQ(preset.Blend(dst.data(), 4, 2, 16, src.data(), 12, 0.5f), E_INVALIDARG);
  // An empty image is a success, and its zero stride does not count as too short.
  EXPECT_EQ(preset.Blend(dst.data(), 0, 2, 0, src.data(), 0, 0.5f), S_OK);
  EXPECT_EQ(preset.Blend(dst.data(), 4, 0, 16, src.data(), 16, 0.5f), S_OK);
  EXPECT_EQ(dst, before);
  EXPECT_EQ(LogLinesWith("ParamMgr::BufferBlendableMixin::Blend Null Pointer : dst").size(), 1u);
  EXPECT_EQ(LogLinesWith("ParamMgr::BufferBlendableMixin::Blend Error. Stride shorter than a row").size(), 2u);
}

// A 5 x 3 destination (rows padded by 8 bytes of 0xCD) over an 8 x 6 source.
struct PresetFrame {
  std::vector<uint8_t> src = std::vector<uint8_t>(40 * 6);
  std::vector<uint8_t> dst = std::vector<uint8_t>(28 * 3, 0xCD);
  // Holds raw pointers into src and dst, so a copied PresetFrame would still point at the
  // original's buffers.
  DspFrameTask task{};
  EngineEffectParams params;
  PresetFrame() {
    // One column changes a byte by 10 and one row by 60, so a wrong offset shows. Values wrap at
    // 256: x = 7, y = 5, c = 0 gives 370 - 256 = 114.
    for (uint32_t y = 0; y < 6; ++y)
      for (uint32_t x = 0; x < 8; ++x)
        for (uint32_t c = 0; c < 4; ++c) src[y * 40 + x * 4 + c] = static_cast<uint8_t>(10 * x + 60 * y + c);
    for (uint32_t y = 0; y < 3; ++y)
      for (uint32_t x = 0; x < 5; ++x)
        for (uint32_t c = 0; c < 4; ++c) dst[y * 28 + x * 4 + c] = c == 3 ? 0xA0 : 200;
    task.srcBuffer = src.data();
    task.destBuffer = dst.data();
    task.nSrcWidth = 8;
    task.nSrcHeight = 6;
    task.nSrcStride = 40;
    task.nDestWidth = 5;
    task.nDestHeight = 3;
    task.nDestStride = 28;
    params.hrPresetStrengthGetParam = S_OK;
  }
  uint8_t Src(uint32_t x, uint32_t y, uint32_t c) const { return src[y * 40 + x * 4 + c]; }
  uint8_t Dst(uint32_t x, uint32_t y, uint32_t c) const { return dst[y * 28 + x * 4 + c]; }
};

TEST_F(PresetBlend, FullGradeOrNoStrengthLeaveTheFrameByteForByte) {
  PresetMgr preset;
  PresetFrame full;
  full.params.fPresetStrength = 1.0f;
  const std::vector<uint8_t> before = full.dst;
  EXPECT_EQ(preset.ApplyPresetStrength(&full.task, &full.params), S_OK);
  EXPECT_EQ(full.dst, before);
  PresetFrame none;
  // A failed parameter read must skip the blend; strength 0 would otherwise replace the colours
  // with the source's.
  none.params.hrPresetStrengthGetParam = E_FAIL;
  none.params.fPresetStrength = 0.0f;
  EXPECT_EQ(preset.ApplyPresetStrength(&none.task, &none.params), S_OK);
  EXPECT_EQ(none.dst, before);
}

TEST_F(PresetBlend, StrengthZeroGivesTheSourceWithTheWorkingAlpha) {
  PresetMgr preset;
  PresetFrame frame;
  frame.params.fPresetStrength = 0.0f;
  EXPECT_EQ(preset.ApplyPresetStrength(&frame.task, &frame.params), S_OK);
  for (uint32_t y = 0; y < 3; ++y) {
    for (uint32_t x = 0; x < 5; ++x)
      for (uint32_t c = 0; c < 4; ++c) EXPECT_EQ(frame.Dst(x, y, c), c == 3 ? 0xA0 : frame.Src(x, y, c));
    // Bytes 20 to 27 of each row are padding and must keep their fill.
    for (uint32_t b = 20; b < 28; ++b) EXPECT_EQ(frame.dst[y * 28 + b], 0xCD);
  }
}

TEST_F(PresetBlend, RegionOnlyFramesBlendAgainstTheirRegionOfTheSource) {
  PresetMgr preset;
  struct Case {
    const char* name;
    TaskRoi roi;
    uint32_t roiMode;
    int32_t ox, oy;        // source pixel of destination (0, 0)
    uint32_t width, height;  // destination pixels blended from (0, 0)
  };
  // The first two rows share a roi, so only the mode moves the origin. At the source edge the size
  // is cut to 8 - 5 = 3 columns and 6 - 4 = 2 rows. Without a roi width the origin falls back to
  // (0, 0), not (3, 2).
  const Case cases[] = {
      {"full frame", {2, 1, 5, 3, 0}, 0, 0, 0, 5, 3},
      {"region only", {2, 1, 5, 3, 0}, 1, 2, 1, 5, 3},
      {"region only, source edge", {5, 4, 5, 3, 0}, 1, 5, 4, 3, 2},  // source columns 5..7, rows 4..5
      {"region only, no roi size", {3, 2, 0, 3, 0}, 1, 0, 0, 5, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PresetFrame frame;
    frame.task.roi = c.roi;
    frame.task.nRoiMode = c.roiMode;
    // Strength 0 copies source colours exactly, which reveals the source pixel each destination
    // pixel was paired with.
    frame.params.fPresetStrength = 0.0f;
    EXPECT_EQ(preset.ApplyPresetStrength(&frame.task, &frame.params), S_OK);
    for (uint32_t y = 0; y < 3; ++y)
      for (uint32_t x = 0; x < 5; ++x)
        for (uint32_t ch = 0; ch < 3; ++ch) {
          const bool blended = x < c.width && y < c.height;
          // Pixels beyond the cut region keep their 200.
          EXPECT_EQ(frame.Dst(x, y, ch), blended ? frame.Src(x + c.ox, y + c.oy, ch) : 200) << x << "," << y;
        }
  }
}

}  // namespace
