// The lens flare through the plug-in host's test DSP: the flipped positions,
// the nine parameters by index, the format and buffer calls, destinations of
// packed, padded and doubled rows, and frames that cannot be written.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "EngineTestSupport.h"
#include "engines/LensFlareEffect.h"
#include "support/ModuleTrace.h"
#include "testhost/modules/common/ModuleRecords.h"

using namespace ParamMgr;
using EngineTest::Frame;
using kel_test::ModuleCall;

namespace {

using KelTestModule::BufferCopy;
using KelTestModule::FormatCopy;
using KelTestModule::ParameterCopy;

// Renders frames through the manager and checks what reached the DSP by decoding the records in
// its trace. A successful call leaves 13 entries in a fixed order: nine parameters at positions 0
// to 8, then the format at 9, the input at 10, the output at 11 and the process call at 12. The
// tests index by these positions, so they check the count first and take the trace after each
// frame whose calls they read. The pixel tests then compare the frame with the DSP's known
// inversion, in the frame's own row layout.
class LensFlareApply : public EngineTest::EngineFixture {
 protected:
  void SetUp() override {
    EngineTest::EngineFixture::SetUp();
    m_mgr = std::make_unique<LensFlareEffect>();
    ASSERT_EQ(m_mgr->Init(false), S_OK);
    ASSERT_NE(m_mgr->m_pLensFlareDsp, nullptr) << "the test module must stand under QUVdlls";
    // Drops what Init left in the trace and the log, since the tests count calls and lines from
    // zero.
    TakeTrace();
    ClearLog();
  }
  void TearDown() override {
    // The manager goes first, while the base fixture's environment still stands.
    m_mgr.reset();
    EngineTest::EngineFixture::TearDown();
  }
  std::vector<ModuleCall> Calls() { return kel_test::ModuleCalls(TakeTrace(), "QUV_PlugInHost", 'D'); }
  std::vector<std::string> ManagerLines() { return LinesWith("ParamMgr::LensFlareEffect::ApplyLensFlare"); }

  static EngineEffectParams Params() {
    EngineEffectParams p;
    p.hrLensFlareGetParam = S_OK;
    return p;
  }

  std::unique_ptr<LensFlareEffect> m_mgr;
};

// The two floats of parameter 2 (light) or 5 (centre).
std::pair<float, float> Position(const ModuleCall& call) {
  const ParameterCopy p = call.Record<ParameterCopy>(0);
  // Two 4-byte floats, x then y. The size is checked because both are copied out below whatever
  // was sent.
  EXPECT_EQ(p.size, 8u);
  float xy[2];
  std::memcpy(xy, p.value, sizeof xy);
  return {xy[0], xy[1]};
}

TEST_F(LensFlareApply, PositionsAreFlippedAndPlacedInTheRoi) {
  struct Case {
    const char* name;
    TaskRoi roi;
    float lightX, lightY, centreX, centreY;   // the block's
    float lx, ly, cx, cy;                     // handed to the DSP
  };
  // Without a roi, y becomes 1 - y: 0.1 gives 0.9. With one, the point is placed in the roi and
  // divided by the frame: x = (100 + 0.5 x 800) / 1920 = 0.2604167 and y = (50 + 0.75 x 600) /
  // 1080 = 0.4629630. A roi with a width but no height still counts: y = 20 / 1080 = 0.01851852.
  const Case cases[] = {
      {"no roi", {0, 0, 0, 0, 0}, 0.25f, 0.25f, 0.5f, 0.5f, 0.25f, 0.75f, 0.5f, 0.5f},
      {"no roi, centre low", {0, 0, 0, 0, 0}, 0.8f, 0.1f, 0.3f, 0.2f, 0.8f, 0.9f, 0.3f, 0.8f},
      {"roi", {100, 50, 800, 600, 0}, 0.5f, 0.25f, 0.5f, 0.5f, 0.2604167f, 0.4629630f, 0.2604167f, 0.3240741f},
      {"roi of width only", {10, 20, 100, 0, 0}, 0.5f, 0.25f, 0.0f, 0.0f, 0.03125f, 0.01851852f, 0.005208333f, 0.01851852f},
  };
  // One large frame serves all cases. The DSP changes its pixels each time, which does no harm
  // because only the recorded positions are read.
  Frame frame(1920, 1080, 0, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    frame.task.roi = c.roi;
    EngineEffectParams params = Params();
    params.lensFlare.fLightPosX = c.lightX;
    params.lensFlare.fLightPosY = c.lightY;
    params.lensFlare.fCenterPosX = c.centreX;
    params.lensFlare.fCenterPosY = c.centreY;
    EXPECT_EQ(m_mgr->ApplyLensFlare(&frame.task, &params), S_OK);
    const std::vector<ModuleCall> calls = Calls();
    // Stops here on a short trace, because entries 2 and 5 are read next.
    ASSERT_GE(calls.size(), 9u);
    const auto [lx, ly] = Position(calls[2]);
    const auto [cx, cy] = Position(calls[5]);
    EXPECT_FLOAT_EQ(lx, c.lx);
    EXPECT_FLOAT_EQ(ly, c.ly);
    EXPECT_FLOAT_EQ(cx, c.cx);
    EXPECT_FLOAT_EQ(cy, c.cy);
  }
}

TEST_F(LensFlareApply, NineParametersByIndexThenFormatBuffersAndProcess) {
  Frame frame(16, 8, 0, 0);  // packed: processed in place
  EngineEffectParams params = Params();
  LensFlareParam& b = params.lensFlare;
  // Seven different values, so that two swapped parameters cannot pass unnoticed.
  b.nSetting = 11, b.nList1 = 12, b.nList2 = 13, b.nOpacity = 14, b.nList4 = 15, b.nList5 = 16, b.nList6 = 17;
  EXPECT_EQ(m_mgr->ApplyLensFlare(&frame.task, &params), S_OK);
  const std::vector<ModuleCall> calls = Calls();
  std::vector<std::string> names(9, "LensFlare SetParameter");
  for (const char* n : {"LensFlare SetFormat", "LensFlare SetInput", "LensFlare SetOutput", "LensFlare Process"})
    names.push_back(n);
  ASSERT_EQ(kel_test::CallNames(calls), names);
  // index -> the 4-byte value (the positions are tested above)
  const std::pair<UINT, int32_t> scalars[] = {{0, 11}, {1, 12}, {3, 13}, {4, 14}, {6, 15}, {7, 16}, {8, 17}};
  for (UINT i = 0; i < 9; ++i) EXPECT_EQ(calls[i].Record<ParameterCopy>(0).index, i);
  for (const auto& [index, value] : scalars) {
    const ParameterCopy p = calls[index].Record<ParameterCopy>(0);
    EXPECT_EQ(p.size, 4u) << index;
    int32_t v;
    std::memcpy(&v, p.value, 4);
    EXPECT_EQ(v, value) << index;
  }
  // The format starts with the frame's width and height, 16 and 8.
  const FormatCopy format = calls[9].Record<FormatCopy>(0);
  EXPECT_EQ(std::vector<UINT>(std::begin(format.values), std::end(format.values)),
            (std::vector<UINT>{16, 8, 2, 0, 0, 0}));
  const BufferCopy in = calls[10].Record<BufferCopy>(0);
  const BufferCopy out = calls[11].Record<BufferCopy>(0);
  EXPECT_EQ((std::vector<UINT>{in.index, in.a, in.b, out.index}), (std::vector<UINT>{0, 0, 0, 0}));
  // Input and output are both the frame's own buffer: with packed rows no other buffer comes
  // between.
  EXPECT_EQ(in.pixels, frame.dst.data());
  EXPECT_EQ(out.pixels, frame.dst.data());
  EXPECT_EQ(ManagerLines(),
            (std::vector<std::string>{
                "ParamMgr::LensFlareEffect::ApplyLensFlare m_fnApplyLensFlareEffect dspProcess Begin",
                "ParamMgr::LensFlareEffect::ApplyLensFlare m_fnApplyLensFlareEffect dspProcess End"}));
}

// The DSP's work: B, G, R inverted, alpha kept, the light (0.25, 0.25 from
// the bottom) marked at (markX, markY); the row padding untouched.
void ExpectFlared(const Frame& frame, uint32_t markX, uint32_t markY) {
  // An ASSERT here ends this helper, not the test that called it, so the caller's remaining cases
  // still run.
  for (uint32_t y = 0; y < frame.height; ++y)
    for (uint32_t x = 0; x < frame.width; ++x)
      for (uint32_t b = 0; b < 4; ++b) {
        const uint8_t original = Frame::Dst(x, y, b);
        // Alpha wins over the mark, so the marked pixel keeps its original alpha while its B, G, R
        // become 0, 0, 255. Elsewhere a byte of 3 becomes 252.
        const uint8_t expected =
            b == 3 ? original : (x == markX && y == markY ? (b == 2 ? 255 : 0) : static_cast<uint8_t>(255 - original));
        ASSERT_EQ(frame.At(x, y, b), expected) << x << "," << y << " byte " << b;
      }
  for (uint32_t y = 0; y < frame.height; ++y)
    for (uint32_t i = frame.width * 4; i < frame.dstStride; ++i)
      ASSERT_EQ(frame.dst[size_t{y} * frame.dstStride + i], 0xCD) << "padding of row " << y;
}

TEST_F(LensFlareApply, PackedPaddedAndDoubledRowsGiveTheResultInTheirRows) {
  struct Case {
    const char* name;
    uint32_t width, dstPad, srcPad;
    bool inPlace;
    uint32_t markX, markY;
  };
  // The mark is the light's place in pixels: 0.25 x 16 = 4 or 0.25 x 24 = 6 across, and 0.75 x 8 =
  // 6 down. Any padding in the destination takes the DSP off the frame's own buffer, and the
  // result must still end up in the frame's rows.
  const Case cases[] = {
      {"packed", 16, 0, 0, true, 4, 6},
      {"padded by 64", 24, 64, 0, false, 6, 6},
      {"twice a packed source row", 16, 64, 0, false, 4, 6},  // 16 x 4 + 64 = 2 x 64
      {"padded, source padded too", 16, 8, 16, false, 4, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Frame frame(c.width, 8, c.dstPad, c.srcPad);
    EngineEffectParams params = Params();
    EXPECT_EQ(m_mgr->ApplyLensFlare(&frame.task, &params), S_OK);
    const std::vector<ModuleCall> calls = Calls();
    // Nine parameters, the format, two buffers and the process call.
    ASSERT_EQ(calls.size(), 13u);
    const BufferCopy in = calls[10].Record<BufferCopy>(0);
    EXPECT_EQ(in.pixels == frame.dst.data(), c.inPlace);
    // The DSP works in place in each case, whether on the frame or on a buffer apart from it.
    EXPECT_EQ(calls[11].Record<BufferCopy>(0).pixels, in.pixels);
    ExpectFlared(frame, c.markX, c.markY);
  }
}

TEST_F(LensFlareApply, AFailingDspLeavesTheFrameAndIsNotTested) {
  SetFlags("QUV_PlugInHost.FailApply");
  // Pad 0 runs on the frame itself and pad 64 on a separate buffer. The frame must be unchanged on
  // both ways, although the call still reports S_OK.
  for (const uint32_t pad : {0u, 64u}) {
    Frame frame(16, 8, pad, 0);
    EngineEffectParams params = Params();
    EXPECT_EQ(m_mgr->ApplyLensFlare(&frame.task, &params), S_OK);
    EXPECT_EQ(frame.dst, frame.Original()) << pad;
    TakeTrace();
  }
}

TEST_F(LensFlareApply, FramesThatCannotBeWrittenAreRefusedBeforeTheDsp) {
  for (const EngineTest::BadFrame& b : EngineTest::kBadFrames) {
    SCOPED_TRACE(b.name);
    Frame frame;
    // Only the task is altered, not the frame's buffer, so the comparison with the original below
    // stays valid.
    b.change(frame.task);
    EngineEffectParams params = Params();
    ClearLog();
    EXPECT_EQ(m_mgr->ApplyLensFlare(&frame.task, &params), E_INVALIDARG);
    const std::vector<std::string> lines = ManagerLines();
    ASSERT_EQ(lines.size(), 1u);
    // The one line is the refusal; the Begin and End lines around the DSP's work must not appear.
    EXPECT_EQ(lines[0].find("dspProcess"), std::string::npos);
    EXPECT_TRUE(Calls().empty());
    EXPECT_EQ(frame.dst, frame.Original());
  }
}

}  // namespace
