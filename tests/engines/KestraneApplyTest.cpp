// The six Kestrane apply operations: the checks and their logs, the records
// handed to the module, the order of its slots, its pixel work inside the
// rectangles it was given, a failing slot 2, frames that cannot be written and
// rectangles outside the frame.
#include <gtest/gtest.h>

#include <climits>
#include <functional>

#include "KestraneTestSupport.h"

using namespace ParamMgr;
using namespace KestraneTest;

namespace {

using Apply = std::function<HRESULT(KestraneMgr&, const DspFrameTask*, EngineEffectParams*)>;

// Drives the six apply operations of KestraneMgr against a test module that records its calls and
// does simple pixel work. A test takes a Frame and the block from Passing(), changes the fields it
// is about, applies, and compares the result with the manager's log lines, the recorded calls and
// the bytes of the frame. Effect pairs a name for the trace with a callable, so that one table can
// run the same check over several operations. Calls() hands out what was recorded since it was
// last read, so a test that applies twice reads it in between.
struct Effect {
  const char* name;
  Apply apply;
};

const Effect kSingleSource{"SingleSourceLightRays", [](KestraneMgr& m, const DspFrameTask* f, EngineEffectParams* p) {
                             return m.ApplySingleSourceLightRays(f, p);
                           }};
const Effect kDirectional{"DirectionalLightRays", [](KestraneMgr& m, const DspFrameTask* f, EngineEffectParams* p) {
                            return m.ApplyDirectionalLightRays(f, p);
                          }};
const Effect kSparkle{"Sparkle", [](KestraneMgr& m, const DspFrameTask* f, EngineEffectParams* p) {
                        return m.ApplySparkleEffect(f, p);
                      }};
const Effect kBokeh{"Bokeh", [](KestraneMgr& m, const DspFrameTask* f, EngineEffectParams* p) {
                      return m.ApplyBokehEffect(f, p);
                    }};
const Effect kGlitch{"Glitch", [](KestraneMgr& m, const DspFrameTask* f, EngineEffectParams* p) {
                       return m.ApplyGlitchEffect(f, p);
                     }};
const Effect kGlow{"Glow", [](KestraneMgr& m, const DspFrameTask* f, EngineEffectParams* p) {
                     return m.ApplyGlowEffect(f, p);
                   }};

class KestraneApply : public KestraneFixture {};

// ---- checks ------------------------------------------------------------------------------------

struct FailingChecks {
  Effect effect;
  std::function<void(EngineEffectParams&)> fail;  // the slot negative and the own gate failing
  std::string nullLog;
  std::vector<std::string> logs;  // after the null log, in order
};

// The stored result and the effect's own gates are broken together, which shows that the checks go
// on after the first failure. Bokeh breaks three at once, a negative result, id -1 and a path
// without a file, and so expects three lines in that order.
std::vector<FailingChecks> FailingCases() {
  const std::string m = "ParamMgr::KestraneMgr::";
  return {
      {kSingleSource,
       [](EngineEffectParams& p) {
         p.hrSSLightRaysGetParam = E_POINTER;
         // Just under 0.001, the smallest intensity that EachGateAlone shows to be accepted.
         p.ssLightRays.fIntensity = 0.0009f;
       },
       m + "ApplySingleSourceLightRays pLightRays is NULL",
       {m + "ApplySingleSourceLightRays hrSSLightRaysGetParam is fail",
        m + "ApplySingleSourceLightRays light_intensity is not effective"}},
      {kDirectional,
       [](EngineEffectParams& p) {
         p.hrDLightRaysGetParam = E_FAIL;
         p.dLightRays.fIntensity = -1.0f;
       },
       m + "ApplyDirectionalLightRays pLightRays is NULL",
       {m + "ApplyDirectionalLightRays hrDLightRaysGetParam is fail",
        m + "ApplyDirectionalLightRays light_intensity is not effective"}},
      {kSparkle,
       [](EngineEffectParams& p) {
         p.hrSparkleGetParam = E_FAIL;
         p.sparkle.nSparkleId = -1;
       },
       m + "ApplySparkleEffect pSparkle is NULL",
       {m + "ApplySparkleEffect hrSparkleGetParam is fail",
        m + "ApplySparkleEffect sparkle ID is empty(Not apply sparkle effect) "}},
      {kBokeh,
       [](EngineEffectParams& p) {
         p.hrBokehGetParam = E_FAIL;
         p.bokeh.nBokehId = -1;
         SetPath(p.bokeh.szImagePath, "/nonexistent/bokeh.png");
       },
       m + "ApplyBokehEffect pBokeh is NULL",
       {m + "ApplyBokehEffect hrBokehGetParam is fail", m + "ApplyBokehEffect bokeh ID is empty(Not apply bokeh effect) ",
        m + "ApplyBokehEffect Bokeh Image Path:/nonexistent/bokeh.png doesn't exist"}},
      {kGlitch,
       [](EngineEffectParams& p) {
         p.hrGlitchGetParam = E_FAIL;
         // The id is unsigned here; 0xFFFFFFFF is the 32-bit pattern of -1, the value that stands
         // for no effect.
         p.glitch.nGlitchId = 0xFFFFFFFFu;
         p.glitch.fStrength = 100.0f;
       },
       m + "ApplyGlitchEffect pGlitch is NULL",
       {m + "ApplyGlitchEffect hrGlitchGetParam fail", m + "ApplyGlitchEffect apply no effect",
        m + "ApplyGlitchEffect bypass apply effect"}},
      {kGlow, [](EngineEffectParams& p) { p.hrGlowGetParam = E_FAIL; }, m + "ApplyGlowEffect m_pGlow is NULL",
       {m + "ApplyGlowEffect hrGlowGetParam fail"}},
  };
}

// Each case runs on a manager with its module and on one without. The result is E_FAIL either way,
// even for the single source, whose stored result is E_POINTER: the stored code is not passed on.
TEST_F(KestraneApply, EveryFailingCheckIsLoggedInOrderAndTheFrameStays) {
  WriteSparkle();
  WriteBokeh();
  KestraneMgr missing(true);  // no module under "Lib"
  for (const FailingChecks& c : FailingCases()) {
    for (KestraneMgr* mgr : {m_mgr.get(), &missing}) {
      SCOPED_TRACE(std::string(c.effect.name) + (mgr == &missing ? " without module" : ""));
      Frame frame;
      EngineEffectParams params = Passing();
      c.fail(params);
      // Cleared right before the apply, so that the exact comparison of ManagerLines() sees the
      // lines of this run alone.
      ClearLog();
      EXPECT_EQ(c.effect.apply(*mgr, &frame.task, &params), E_FAIL);
      std::vector<std::string> expected = c.logs;
      // A missing module does not end the checks: its line comes first and the lines of the other
      // checks still follow.
      if (mgr == &missing) expected.insert(expected.begin(), c.nullLog);
      EXPECT_EQ(ManagerLines(), expected);
      EXPECT_EQ(frame.dst, frame.Original());
      EXPECT_TRUE(Calls().empty());
    }
  }
}

// One gate is broken at a time, with values on both sides of a limit: intensity 0.0009 fails and
// 0.001 passes, strength 100 fails and 99.99 passes. NaN has to fail as well. Comparisons with it
// are false, so a gate written as "intensity < 0.001" would let it through; the gate must demand
// that the value is large enough.
TEST_F(KestraneApply, EachGateAlone) {
  WriteSparkle();
  WriteBokeh();
  const std::string m = "ParamMgr::KestraneMgr::";
  struct Case {
    const char* name;
    Effect effect;
    std::function<void(EngineEffectParams&)> change;
    HRESULT result;
    std::vector<std::string> logs;
  };
  const Case cases[] = {
      {"intensity 0.0009", kSingleSource, [](EngineEffectParams& p) { p.ssLightRays.fIntensity = 0.0009f; }, E_FAIL,
       {m + "ApplySingleSourceLightRays light_intensity is not effective"}},
      {"intensity 0.001", kSingleSource, [](EngineEffectParams& p) { p.ssLightRays.fIntensity = 0.001f; }, S_OK, {}},
      {"intensity NaN", kDirectional, [](EngineEffectParams& p) { p.dLightRays.fIntensity = NAN; }, E_FAIL,
       {m + "ApplyDirectionalLightRays light_intensity is not effective"}},
      {"intensity 0.001", kDirectional, [](EngineEffectParams& p) { p.dLightRays.fIntensity = 0.001f; }, S_OK, {}},
      {"strength 100", kGlitch, [](EngineEffectParams& p) { p.glitch.fStrength = 100.0f; }, E_FAIL,
       {m + "ApplyGlitchEffect bypass apply effect"}},
      {"strength 99.99", kGlitch, [](EngineEffectParams& p) { p.glitch.fStrength = 99.99f; }, S_OK, {}},
      {"id -1", kGlitch, [](EngineEffectParams& p) { p.glitch.nGlitchId = 0xFFFFFFFFu; }, E_FAIL,
       {m + "ApplyGlitchEffect apply no effect"}},
      {"missing file", kBokeh,
       [this](EngineEffectParams& p) { SetPath(p.bokeh.szImagePath, File("none.png")); }, E_FAIL,
       {m + "ApplyBokehEffect Bokeh Image Path:" + File("none.png").string() + " doesn't exist"}},
      {"id -1", kSparkle, [](EngineEffectParams& p) { p.sparkle.nSparkleId = -1; }, E_FAIL,
       {m + "ApplySparkleEffect sparkle ID is empty(Not apply sparkle effect) "}},
      {"id 0", kSparkle, [](EngineEffectParams& p) { p.sparkle.nSparkleId = 0; }, S_OK, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.effect.name) + " " + c.name);
    Frame frame;
    EngineEffectParams params = Passing();
    c.change(params);
    ClearLog();
    EXPECT_EQ(c.effect.apply(*m_mgr, &frame.task, &params), c.result);
    EXPECT_EQ(ManagerLines(), c.logs);
    // A success must have reached the module and a failure must not, so "no calls" has to equal
    // FAILED of the expected result.
    EXPECT_EQ(Calls().empty(), FAILED(c.result));
  }
}

TEST_F(KestraneApply, FramesThatCannotBeWrittenAreRefusedBeforeTheModule) {
  WriteSparkle();
  WriteBokeh();
  struct Bad {
    const char* name;
    void (*change)(DspFrameTask&);
  };
  // For the default frame, 16 pixels wide, the last change gives a stride of 16 x 4 - 1 = 63, one
  // byte short of a row.
  const Bad bad[] = {
      {"no destination", [](DspFrameTask& t) { t.destBuffer = nullptr; }},
      {"width 0", [](DspFrameTask& t) { t.nDestWidth = 0; }},
      {"height 0", [](DspFrameTask& t) { t.nDestHeight = 0; }},
      {"stride below 4 x width", [](DspFrameTask& t) { t.nDestStride = t.nDestWidth * 4 - 1; }},
  };
  for (const Effect& e : {kSingleSource, kDirectional, kSparkle, kBokeh, kGlitch, kGlow}) {
    for (const Bad& b : bad) {
      SCOPED_TRACE(std::string(e.name) + " " + b.name);
      Frame frame;
      b.change(frame.task);
      EngineEffectParams params = Passing();
      ClearLog();
      EXPECT_EQ(e.apply(*m_mgr, &frame.task, &params), E_INVALIDARG);
      const std::vector<std::string> lines = ManagerLines();
      // One line and no more: the refusal is not followed by other messages. The ASSERT also
      // protects lines[0] below, which would read past the end of an empty vector.
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_TRUE(lines[0].find(b.name == std::string("no destination") ? "Null Pointer : pixels" : "Error. Bad image") !=
                  std::string::npos)
          << lines[0];
      EXPECT_TRUE(Calls().empty());
      EXPECT_EQ(frame.dst, frame.Original());
    }
  }
  // Glitch's copy keeps its rows nSrcStride apart, as the module is told.
  Frame frame;
  // 16 x 4 - 4 = 60 bytes, less than the 64 of a row of pixels. The destination is left valid, so
  // the refusal comes from the source stride alone.
  frame.task.nSrcStride = frame.width * 4 - 4;
  EngineEffectParams params = Passing();
  EXPECT_EQ(m_mgr->ApplyGlitchEffect(&frame.task, &params), E_INVALIDARG);
  EXPECT_TRUE(Calls().empty());
}

// ---- records ---------------------------------------------------------------------------------

TEST_F(KestraneApply, LightRaysGetACopyOfTheirBlockWithTheThreeImages) {
  // Both operations take a LightRaysParam and make the same three calls, so one body serves both;
  // the block and the method are what differs.
  for (const bool single : {true, false}) {
    SCOPED_TRACE(single ? "single source" : "directional");
    Frame frame;
    EngineEffectParams params = Passing();
    LightRaysParam& block = single ? params.ssLightRays : params.dLightRays;
    block.fIntensity = 2.5f;  // adds 25
    SetRegion(block.nRegion, 2, 1, 10, 5);
    block.fThreshold = 0.75f;
    block.nLightX = 7;
    block.image[2].nPadding1C = 0x77;  // the reserved word travels as it is
    // Taken after the last change to the block. It is compared with the record and then with the
    // block itself: the frame's pointers belong in the manager's copy, and written into the block
    // they would outlive the frame they point to.
    const LightRaysParam before = block;
    const HRESULT hr = single ? m_mgr->ApplySingleSourceLightRays(&frame.task, &params)
                              : m_mgr->ApplyDirectionalLightRays(&frame.task, &params);
    EXPECT_EQ(hr, S_OK);
    const std::vector<ModuleCall> calls = Calls();
    ASSERT_EQ(kel_test::CallNames(calls),
              (std::vector<std::string>{"LightRays Prepare", "LightRays Apply", "LightRays EndFrame"}));
    // Prepare is told the size of the whole frame, 16 x 8, not the 8 x 4 of the region.
    EXPECT_EQ(calls[0].words, (std::vector<std::string>{"16", "8"}));
    const LightRaysParam record = calls[1].Record<LightRaysParam>(0);
    // image[0] is the whole destination and image[1] comes without memory. image[2] is the region
    // inside the destination: it starts 2 x 4 + 1 x 72 = 80 bytes in and keeps the frame's stride
    // of 72, so stepping down a row passes over the pixels beside the region.
    EXPECT_EQ(Fields(record.image[0]), (Image{frame.dst.data(), 16, 8, 72, 4, 0}));
    EXPECT_EQ(Fields(record.image[1]), (Image{nullptr, 16, 8, 16, 1, 2}));
    EXPECT_EQ(Fields(record.image[2]), (Image{frame.dst.data() + 2 * 4 + 1 * 72, 8, 4, 72, 4, 0}));
    EXPECT_EQ(record.image[2].nPadding1C, 0x77u);
    // Everything after the images is the block's.
    EXPECT_EQ(std::memcmp(reinterpret_cast<const uint8_t*>(&record) + 96, reinterpret_cast<const uint8_t*>(&before) + 96,
                          sizeof(LightRaysParam) - 96),
              0);
    // The block itself is not written.
    EXPECT_EQ(std::memcmp(&block, &before, sizeof before), 0);
    // B, G and R go up by 25 and stop at 255, so 240 becomes 255 rather than wrapping to 9; alpha
    // stays.
    for (uint32_t y = 1; y < 5; ++y)
      for (uint32_t x = 2; x < 10; ++x)
        for (uint32_t b = 0; b < 4; ++b)
          ASSERT_EQ(frame.At(x, y, b), b == 3 ? Frame::Dst(x, y, b) : std::min(255, Frame::Dst(x, y, b) + 25));
    EXPECT_EQ(frame.ChangedOutside(2, 1, 10, 5), 0u);
  }
}

TEST_F(KestraneApply, GlowGetsItsRegionAsThreeImagesAndARegionOfItsOwn) {
  Frame frame;
  EngineEffectParams params = Passing();
  // Left, top, right, bottom, with right and bottom exclusive: 8 - 3 = 5 wide and 7 - 2 = 5 high.
  // The first pixel lies 3 x 4 + 2 x 72 = 156 bytes into the frame.
  SetRegion(params.glow.nRegion, 3, 2, 8, 7);
  params.glow.fList3 = 1.25f;
  params.glow.nPassThrough = 99;
  const GlowParam before = params.glow;
  EXPECT_EQ(m_mgr->ApplyGlowEffect(&frame.task, &params), S_OK);
  const std::vector<ModuleCall> calls = Calls();
  ASSERT_EQ(kel_test::CallNames(calls), (std::vector<std::string>{"Glow Prepare", "Glow Apply", "Glow EndFrame"}));
  // Unlike the light rays, glow is prepared with the size of its region, and its three images have
  // that size too.
  EXPECT_EQ(calls[0].words, (std::vector<std::string>{"5", "5"}));
  const GlowParam record = calls[1].Record<GlowParam>(0);
  uint8_t* p = frame.dst.data() + 3 * 4 + 2 * 72;
  EXPECT_EQ(Fields(record.image[0]), (Image{p, 5, 5, 72, 4, 0}));
  EXPECT_EQ(Fields(record.image[1]), (Image{nullptr, 5, 5, 72, 4, 0}));
  EXPECT_EQ(Fields(record.image[2]), (Image{p, 5, 5, 72, 4, 0}));
  EXPECT_EQ(std::memcmp(reinterpret_cast<const uint8_t*>(&record) + 96, reinterpret_cast<const uint8_t*>(&before) + 96,
                        40),
            0);  // the ten settings
  // The images already start at the region's first pixel, so the record's region counts from 0, 0.
  // Frame coordinates here would apply the offset twice.
  EXPECT_EQ(std::vector<int32_t>(record.nRegion, record.nRegion + 4), (std::vector<int32_t>{0, 0, 5, 5}));
  // The module's glow inverts B, G and R, so 200 becomes 55.
  for (uint32_t y = 2; y < 7; ++y)
    for (uint32_t x = 3; x < 8; ++x)
      for (uint32_t b = 0; b < 3; ++b) ASSERT_EQ(frame.At(x, y, b), 255 - Frame::Dst(x, y, b));
  EXPECT_EQ(frame.ChangedOutside(3, 2, 8, 7), 0u);
}

TEST_F(KestraneApply, BokehWritesItsSettingsAndHandsTheTexture) {
  WriteBokeh();
  Frame frame;
  // The roi gives bokeh its place and the region its size: 7 - 1 = 6 by 4 - 1 = 3 pixels from (4,
  // 2), which covers x 4 to 9 and y 2 to 4. The region's own corner (1, 1) does not move the
  // image.
  frame.task.roi = {4, 2, 8, 4, 0};
  EngineEffectParams params = Passing();
  SetRegion(params.bokeh.nRegion, 1, 1, 7, 4);  // 6 x 3, placed at the roi
  params.bokeh.fList7 = 0.5f;
  const BokehParam before = params.bokeh;
  EXPECT_EQ(m_mgr->ApplyBokehEffect(&frame.task, &params), S_OK);
  const std::vector<ModuleCall> calls = Calls();
  ASSERT_EQ(kel_test::CallNames(calls), (std::vector<std::string>{"Bokeh Prepare", "Bokeh Apply"}));
  uint8_t* p = frame.dst.data() + 4 * 4 + 2 * 72;
  EXPECT_EQ(Fields(calls[0].Record<EffectImage>(0)), (Image{p, 6, 3, 72, 4, 0}));
  // Slot 2: settings, texture, image, empty, image2, rect.
  const std::vector<uint8_t>& settings = calls[1].records[0];
  ASSERT_EQ(settings.size(), 160u);
  // The settings are raw bytes here, so the two words are copied out; reading them through a cast
  // pointer would break the aliasing rules.
  uint32_t u12 = 0, u16 = 0;
  std::memcpy(&u12, &settings[12], 4);
  std::memcpy(&u16, &settings[16], 4);
  EXPECT_EQ(u12, 1u);
  EXPECT_EQ(u16, 0u);
  EXPECT_EQ(settings[20], 1);  // the byte before 21 is the block's
  // Byte 21 is written as 0 while byte 20 keeps its 1. A wider write starting at 20 would have
  // cleared both.
  EXPECT_EQ(settings[21], 0);
  EXPECT_EQ(settings[136], 1);  // a new texture
  EffectImage texture{};
  // The settings hold the texture's image a second time, from byte 80 on. It has to name the same
  // memory and size as the separate texture record, which is compared next. The stride is 400 x 4
  // = 1600, rows without padding.
  std::memcpy(&texture, &settings[80], sizeof texture);
  EXPECT_EQ(Fields(texture), (Image{m_mgr->m_bokehTexture, 400, 400, 1600, 4, 0}));
  EXPECT_EQ(Fields(calls[1].Record<EffectImage>(1)), Fields(texture));
  EXPECT_EQ(Fields(calls[1].Record<EffectImage>(2)), (Image{p, 6, 3, 72, 4, 0}));
  EXPECT_EQ(Fields(calls[1].Record<EffectImage>(3)), (Image{nullptr, 0, 0, 0, 4, 0}));
  EXPECT_EQ(Fields(calls[1].Record<EffectImage>(4)), (Image{p, 6, 3, 72, 4, 0}));
  struct Rect {
    int32_t v[4];
  };
  const Rect rect = calls[1].Record<Rect>(5);
  // Relative to the image, as with glow: it starts at 0, 0 and ends at the image's size.
  EXPECT_EQ(std::vector<int32_t>(rect.v, rect.v + 4), (std::vector<int32_t>{0, 0, 6, 3}));
  // The writes went into the block; the rest of the settings is the block's.
  EXPECT_EQ(std::memcmp(reinterpret_cast<const uint8_t*>(&params.bokeh) + kBokehSettingsOffset, settings.data(), 160), 0);
  EXPECT_EQ(params.bokeh.fList7, before.fList7);
  // The region in the block is not replaced by the clipped or shifted one, so a second apply with
  // the same block starts from the same rectangle.
  EXPECT_EQ(std::vector<int32_t>(params.bokeh.nRegion, params.bokeh.nRegion + 4),
            (std::vector<int32_t>{1, 1, 7, 4}));
  // The texture, tiled over the image.
  for (uint32_t y = 2; y < 5; ++y)
    for (uint32_t x = 4; x < 10; ++x)
      for (uint32_t b = 0; b < 4; ++b) ASSERT_EQ(frame.At(x, y, b), b == 3 ? Frame::Dst(x, y, 3) : kBokehColour[b]);
  EXPECT_EQ(frame.ChangedOutside(4, 2, 10, 5), 0u);
}

TEST_F(KestraneApply, SparkleGetsTheRoiTheInstanceAndTheTextureOnce) {
  WriteSparkle();
  Frame frame;
  // Left, top, width, height: 5 x 4 pixels from (2, 3), so the exclusive right and bottom edges
  // are 2 + 5 = 7 and 3 + 4 = 7. The first pixel lies 2 x 4 + 3 x 72 = 224 bytes into the frame.
  frame.task.roi = {2, 3, 5, 4, 0};
  EngineEffectParams params = Passing();
  params.sparkle.fList1 = 0.5f;
  params.sparkle.nPassThrough = 0xABCD;
  params.sparkle.image.nBytesPerPixel = 4;
  params.sparkle.image.nReserved18 = 9;  // travels with the texture
  EXPECT_EQ(m_mgr->ApplySparkleEffect(&frame.task, &params), S_OK);
  std::vector<ModuleCall> calls = Calls();
  // The first apply hands the texture over between Prepare and ApplySparkle. The second apply
  // below uses the same manager and path and has no SetTexture: the module is not given the
  // texture again.
  ASSERT_EQ(kel_test::CallNames(calls),
            (std::vector<std::string>{"Sparkle Prepare", "Sparkle SetTexture", "Sparkle ApplySparkle"}));
  uint8_t* p = frame.dst.data() + 2 * 4 + 3 * 72;
  const Image image{p, 5, 4, 72, 4, 0};
  EXPECT_EQ(Fields(calls[0].Record<EffectImage>(0)), image);
  const auto instance = calls[0].Record<SparkleInstanceSettings>(1);
  EXPECT_EQ(instance.nMode, 2u);
  EXPECT_EQ(std::vector<int>(instance.bFlags, instance.bFlags + 4), (std::vector<int>{0, 0, 1, 1}));
  EXPECT_EQ(instance.nOne, 1u);
  EXPECT_EQ(instance.nZero, 0u);
  const uint8_t* blockSettings = reinterpret_cast<const uint8_t*>(&params.sparkle) + kSparkleSettingsOffset;
  // The settings are compared as the 28 raw bytes at their offset in the block, so a changed bit
  // in a field without an assertion of its own shows up too.
  EXPECT_EQ(calls[0].records[2], std::vector<uint8_t>(blockSettings, blockSettings + 28));
  const EffectImage texture = calls[1].Record<EffectImage>(0);
  EXPECT_NE(texture.pData, nullptr);
  EXPECT_EQ(texture.nWidth, 200u);
  EXPECT_EQ(texture.nHeight, 200u);
  EXPECT_EQ(texture.nStride, 800u);
  EXPECT_EQ(texture.nReserved18, 9u);
  EXPECT_EQ(calls[2].records[1], calls[0].records[2]);  // the block's settings, twice
  EXPECT_EQ(calls[2].records[2], calls[0].records[2]);
  EXPECT_EQ(Fields(calls[2].Record<EffectImage>(3)), image);
  EXPECT_EQ(Fields(calls[2].Record<EffectImage>(4)), image);
  struct Rect {
    int32_t v[4];
  };
  const Rect rect = calls[2].Record<Rect>(5);
  EXPECT_EQ(std::vector<int32_t>(rect.v, rect.v + 4), (std::vector<int32_t>{0, 0, 5, 4}));
  for (uint32_t y = 3; y < 7; ++y)
    for (uint32_t x = 2; x < 7; ++x)
      for (uint32_t b = 0; b < 3; ++b) ASSERT_EQ(frame.At(x, y, b), kSparkleColour[b]);
  EXPECT_EQ(frame.ChangedOutside(2, 3, 7, 7), 0u);

  // Without a roi size the whole frame, at no offset.
  Frame whole;
  // A width of 0 is enough to count as no size, although the height is 3. The corner (5, 5) is
  // dropped with it: the image starts at the first byte of the frame and is 16 x 8.
  whole.task.roi = {5, 5, 0, 3, 0};
  EXPECT_EQ(m_mgr->ApplySparkleEffect(&whole.task, &params), S_OK);
  calls = Calls();
  ASSERT_EQ(kel_test::CallNames(calls), (std::vector<std::string>{"Sparkle Prepare", "Sparkle ApplySparkle"}));
  EXPECT_EQ(Fields(calls[0].Record<EffectImage>(0)), (Image{whole.dst.data(), 16, 8, 72, 4, 0}));
}

TEST_F(KestraneApply, GlitchRecordCarriesTheValuesTruncatedInTheirOrder) {
  Frame frame;
  EngineEffectParams params = Passing();
  // The whole parts differ, so a swap of two values would show. The cut goes towards zero: 4.9
  // gives 4, -3.7 gives -3, 1.2 gives 1 and 2.99 gives 2. Rounding would give 5, -4 and 3 for the
  // first, second and fourth, and rounding down would give -4 for the second.
  params.glitch.nGlitchId = 7;
  params.glitch.fList4 = 4.9f;   // first value
  params.glitch.fList3 = -3.7f;  // second
  params.glitch.fList1 = 1.2f;   // third
  params.glitch.fList2 = 2.99f;  // fourth
  EXPECT_EQ(m_mgr->ApplyGlitchEffect(&frame.task, &params), S_OK);
  const std::vector<ModuleCall> calls = Calls();
  ASSERT_EQ(kel_test::CallNames(calls),
            (std::vector<std::string>{"Glitch Prepare", "Glitch Apply", "Glitch EndFrame"}));
  // Prepare and Apply get equal values. EndFrame, the third call, is checked by name above.
  for (int i = 0; i < 2; ++i) {
    const GlitchRecord record = calls[i].Record<GlitchRecord>(0);
    // Input and output are two separate image structures that describe the same pixels, as the
    // comparison of their fields shows: the module works in place.
    EXPECT_NE(record.pIn, record.pOut);
    EXPECT_EQ(record.nGlitchId, 7);
    EXPECT_EQ(record.nValue3, 1);   // offset 20
    EXPECT_EQ(record.nValue4, 2);   // offset 24
    EXPECT_EQ(record.nValue2, -3);  // offset 28
    EXPECT_EQ(record.nValue1, 4);   // offset 32
    const EffectImage in = calls[i].Record<EffectImage>(1);
    EXPECT_EQ(Fields(calls[i].Record<EffectImage>(2)), Fields(in));
    EXPECT_NE(in.pData, nullptr);
    // Those pixels are the manager's copy, not the frame. That is why the rows are 80 bytes apart
    // here while the frame's own are 72.
    EXPECT_NE(in.pData, frame.dst.data());
    EXPECT_EQ(in.nWidth, 16u);
    EXPECT_EQ(in.nHeight, 8u);
    EXPECT_EQ(in.nStride, 80u);  // nSrcStride
    EXPECT_EQ(in.nBytesPerPixel, 4u);
    EXPECT_EQ(in.nReserved18, 0u);
  }
}

// ---- a failing slot 2 ---------------------------------------------------------------------------

TEST_F(KestraneApply, AFailingSlotTwo) {
  WriteSparkle();
  WriteBokeh();
  // Makes the module's slot 2 report a failure and leave the pixels alone.
  SetFlags("Kestrane.FailApply");
  const std::string m = "ParamMgr::KestraneMgr::";
  struct Case {
    Effect effect;
    HRESULT result;
    std::vector<std::string> calls;
    std::string log;
  };
  // Light rays, glow and glitch expect EndFrame even after the failed Apply, so a Prepare stays
  // paired with its EndFrame. An early return on the failure would break that.
  const Case cases[] = {
      {kSingleSource, E_FAIL, {"LightRays Prepare", "LightRays Apply", "LightRays EndFrame"},
       m + "ApplySingleSourceLightRays SSLR Apply Effect Failed"},
      {kDirectional, E_FAIL, {"LightRays Prepare", "LightRays Apply", "LightRays EndFrame"},
       m + "ApplyDirectionalLightRays DLR Apply Effect Failed"},
      {kGlow, E_FAIL, {"Glow Prepare", "Glow Apply", "Glow EndFrame"}, m + "ApplyGlowEffect Glow apply failed"},
      {kGlitch, E_FAIL, {"Glitch Prepare", "Glitch Apply", "Glitch EndFrame"},
       m + "ApplyGlitchEffect Glitch apply failed"},
      // The results of bokeh's and sparkle's slots are not tested.
      {kBokeh, S_OK, {"Bokeh Prepare", "Bokeh Apply"}, ""},
      {kSparkle, S_OK, {"Sparkle Prepare", "Sparkle SetTexture", "Sparkle ApplySparkle"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.effect.name);
    Frame frame;
    EngineEffectParams params = Passing();
    SetRegion(params.ssLightRays.nRegion, 0, 0, 4, 4);
    SetRegion(params.dLightRays.nRegion, 0, 0, 4, 4);
    SetRegion(params.glow.nRegion, 0, 0, 4, 4);
    params.glitch.fStrength = 25.0f;
    ClearLog();
    EXPECT_EQ(c.effect.apply(*m_mgr, &frame.task, &params), c.result);
    EXPECT_EQ(kel_test::CallNames(Calls()), c.calls);
    // An empty log text stands for no line at all, so it has to become an empty list and not a
    // list with one empty string.
    EXPECT_EQ(ManagerLines(), c.log.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.log});
    EXPECT_EQ(frame.dst, frame.Original());  // the module did no pixel work
  }
}

// ---- rectangles outside the frame -------------------------------------------------------------

struct RegionCase {
  const char* name;
  int32_t x0, y0, x1, y1;
  // The clipped rectangle: first pixel and size.
  uint32_t x, y, w, h;
};

// Edges are limited to the 16 x 8 frame and sizes to no less than 0: {-4, -2, 4, 3} becomes 4 x 3
// at (0, 0), and {12, 6, 30, 20} becomes 4 x 2. The first pixel stops at the last one of the
// frame, so {20, 10, 30, 12} gives 0 x 0 at (15, 7) and its address still lies inside the buffer.
// The inverted region keeps its corner (10, 5) with size 0 x 0.
const RegionCase kRegions[] = {
    {"inside", 2, 1, 10, 5, 2, 1, 8, 4},
    {"partly left and above", -4, -2, 4, 3, 0, 0, 4, 3},
    {"partly right and below", 12, 6, 30, 20, 12, 6, 4, 2},
    {"outside", 20, 10, 30, 12, 15, 7, 0, 0},
    {"inverted", 10, 5, 2, 1, 10, 5, 0, 0},
    {"whole range", INT_MIN, INT_MIN, INT_MAX, INT_MAX, 0, 0, 16, 8},
    {"empty at the far corner", 16, 8, 16, 8, 15, 7, 0, 0},
};

TEST_F(KestraneApply, RegionsAreClippedToTheFrameForEveryEffect) {
  WriteSparkle();
  WriteBokeh();
  for (const RegionCase& r : kRegions) {
    // Light rays and glow take the rectangle from their block; bokeh places
    // its region's size at the roi, sparkle takes the roi itself.
    struct Run {
      const char* effect;
      std::function<HRESULT(Frame&, EngineEffectParams&)> apply;
      const char* call;  // the call whose first record is the rectangle's image
      size_t record;
    };
    const Run runs[] = {
        {"single source",
         [&](Frame& f, EngineEffectParams& p) {
           SetRegion(p.ssLightRays.nRegion, r.x0, r.y0, r.x1, r.y1);
           return m_mgr->ApplySingleSourceLightRays(&f.task, &p);
         },
         "Apply", 0},
        {"directional",
         [&](Frame& f, EngineEffectParams& p) {
           SetRegion(p.dLightRays.nRegion, r.x0, r.y0, r.x1, r.y1);
           return m_mgr->ApplyDirectionalLightRays(&f.task, &p);
         },
         "Apply", 0},
        {"glow",
         [&](Frame& f, EngineEffectParams& p) {
           SetRegion(p.glow.nRegion, r.x0, r.y0, r.x1, r.y1);
           return m_mgr->ApplyGlowEffect(&f.task, &p);
         },
         "Apply", 0},
        {"bokeh",
         [&](Frame& f, EngineEffectParams& p) {
           // A roi of 1 x 1 with a larger region: "inside" still expects 10 - 2 = 8 by 5 - 1 = 4
           // pixels, so the roi's size does not limit bokeh.
           f.task.roi = {r.x0, r.y0, 1, 1, 0};
           // Subtracted in 64 bits because int32_t arithmetic overflows for edges far apart, which
           // is undefined. The cast back is exact for the regions that get here.
           SetRegion(p.bokeh.nRegion, 0, 0, static_cast<int32_t>(int64_t{r.x1} - r.x0),
                     static_cast<int32_t>(int64_t{r.y1} - r.y0));
           return m_mgr->ApplyBokehEffect(&f.task, &p);
         },
         "Prepare", 0},
        {"sparkle",
         [&](Frame& f, EngineEffectParams& p) {
           f.task.roi = {r.x0, r.y0, static_cast<int32_t>(int64_t{r.x1} - r.x0),
                         static_cast<int32_t>(int64_t{r.y1} - r.y0), 0};
           return m_mgr->ApplySparkleEffect(&f.task, &p);
         },
         "Prepare", 0},
    };
    for (const Run& run : runs) {
      // The whole range does not fit a width: for the roi forms use the largest that does.
      const bool roiForm = std::string(run.effect) == "bokeh" || std::string(run.effect) == "sparkle";
      // INT_MAX - INT_MIN is 4294967295, beyond the 2147483647 an int32_t holds, so bokeh and
      // sparkle leave this region out; the light rays and glow take it as plain edges.
      if (r.x0 == INT_MIN && roiForm) continue;
      // A roi without a size is the whole frame (tested with sparkle's records).
      if (std::string(run.effect) == "sparkle" && (r.x1 == r.x0 || r.y1 == r.y0)) continue;
      SCOPED_TRACE(std::string(run.effect) + ", " + r.name);
      Frame frame;
      EngineEffectParams params = Passing();
      EXPECT_EQ(run.apply(frame, params), S_OK);
      const std::vector<ModuleCall> calls = Calls();
      // Points into calls, which has to stay alive and unchanged until the image has been read.
      const ModuleCall* call = nullptr;
      for (const ModuleCall& c : calls)
        if (c.call == run.call) call = &c;
      ASSERT_NE(call, nullptr);
      EffectImage image{};
      // The rectangle's image sits in a different place per record: image[0] for glow, image[2]
      // for the light rays, whose image[0] is the whole frame, and the first record of Prepare for
      // bokeh and sparkle.
      if (std::string(run.effect) == "glow") {
        image = call->Record<GlowParam>(0).image[0];
      } else if (run.call == std::string("Apply")) {
        image = call->Record<LightRaysParam>(0).image[2];
      } else {
        image = call->Record<EffectImage>(run.record);
      }
      EXPECT_EQ(Fields(image), (Image{frame.Px(r.x, r.y), r.w, r.h, 72, 4, 0}));
      // For an empty rectangle the inside is empty as well, so this then demands that the whole
      // frame is unchanged.
      EXPECT_EQ(frame.ChangedOutside(r.x, r.y, r.x + r.w, r.y + r.h), 0u);
    }
  }
}

TEST_F(KestraneApply, RegionOnlyFramesKeepFullFrameRegionsClipped) {
  // The destination holds the roi only: a region in frame coordinates is
  // clipped to the destination, not moved.
  Frame frame(6, 4);
  frame.task.nRoiMode = 1;
  frame.task.roi = {100, 50, 6, 4, 0};
  frame.task.nSrcWidth = 200;
  frame.task.nSrcHeight = 100;
  EngineEffectParams params = Passing();
  // Starts at (100, 50), far beyond the 6 x 4 destination, so the result is empty at the last
  // pixel, (5, 3). Subtracting the roi's corner would have given the full 6 x 4 at (0, 0).
  SetRegion(params.glow.nRegion, 100, 50, 106, 54);
  EXPECT_EQ(m_mgr->ApplyGlowEffect(&frame.task, &params), S_OK);
  std::vector<ModuleCall> calls = Calls();
  // An empty region is no error: the apply returns S_OK and the three calls are still made, with
  // an image of 0 x 0.
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(Fields(calls[1].Record<GlowParam>(0).image[0]), (Image{frame.Px(5, 3), 0, 0, 6 * 4 + 8, 4, 0}));
  EXPECT_EQ(frame.dst, frame.Original());

  // Small enough to lie inside the destination: 2 x 2 pixels at (2, 1), taken as given although
  // the roi starts at (100, 50).
  SetRegion(params.glow.nRegion, 2, 1, 4, 3);
  EXPECT_EQ(m_mgr->ApplyGlowEffect(&frame.task, &params), S_OK);
  calls = Calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(Fields(calls[1].Record<GlowParam>(0).image[0]), (Image{frame.Px(2, 1), 2, 2, 6 * 4 + 8, 4, 0}));
}

}  // namespace
