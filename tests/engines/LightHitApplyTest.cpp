// The light hit through the Optrel and picture-host test modules: the
// template chosen by the frame time, the template cache and the rotate/flip
// codes, the Optrel adjustments and the picture records from the block and the
// frame, and templates, paths and frames that cannot be used.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "EngineTestSupport.h"
#include "engines/LightHitEffect.h"
#include "platform/Text.h"
#include "support/ImageFiles.h"
#include "support/ModuleTrace.h"
#include "support/RotateFlipLayouts.h"
#include "support/TempPath.h"
#include "testhost/modules/common/ModuleRecords.h"

using namespace ParamMgr;
using EngineTest::Fields;
using EngineTest::Frame;
using EngineTest::Image;
using kel_test::ModuleCall;

namespace {

// Follows a template from its file to the frame: the manager picks a path by time, reads and turns
// the image or finds it in its cache, adjusts a copy through Optrel and hands that copy to the
// picture host, which renders into the frame. Each test writes its own templates and checks one
// stretch of this way through the recorded calls, the log, the manager's cache fields or the
// pixels. The order matters for failures: a bad frame is refused before a template is read, and a
// bad template before a module is called. Equal B, G and R let each channel's adjustment show
// separately.
constexpr uint8_t kGrey[4] = {100, 100, 100, 255};

class LightHitApply : public EngineTest::EngineFixture {
 protected:
  void SetUp() override {
    EngineTest::EngineFixture::SetUp();
    m_mgr = std::make_unique<LightHitEffect>();
    ASSERT_EQ(m_mgr->Init(false), S_OK);
    ASSERT_NE(m_mgr->m_pIQUVPicture, nullptr) << "the test modules must stand under Kernel/Photo and QUVdlls";
    // Setup calls and log lines are dropped here, so that the tests see just what their own frames
    // cause.
    TakeTrace();
    ClearLog();
  }
  void TearDown() override {
    // Releases the manager before the base fixture is torn down around it.
    m_mgr.reset();
    EngineTest::EngineFixture::TearDown();
  }

  std::filesystem::path File(const std::string& name) const { return m_folder / name; }
  // Returns the path, so that a file can be written right inside a list of templates or cases.
  std::filesystem::path Solid(const std::string& name, uint32_t w, uint32_t h, const uint8_t (&bgra)[4]) {
    const std::filesystem::path path = File(name);
    kel_test::WriteSolidPng(path, w, h, bgra);
    return path;
  }

  // The block of a frame with every adjustment neutral and the layer opaque
  // (A = -1 gives alpha 255, so the module copies the template's colours).
  static EngineEffectParams Params(const std::vector<std::filesystem::path>& templates) {
    EngineEffectParams p;
    p.hrLightHitGetParam = S_OK;
    for (const std::filesystem::path& t : templates) p.lightHit.templatePaths.emplace_back(Utf8ToWide(t.string()));
    p.lightHit.nList1 = -1;
    p.lightHit.nList3 = 50;  // (C - 50) x 0.04 = 0
    p.lightHit.nList4 = 25;  // D x 2 - 50 = 0
    // Equal scales matter: without a roi, unequal ones give a layer scale of 0.
    p.lightHit.fList9 = p.lightHit.fList10 = 1.0f;
    return p;
  }

  // The calls of both modules since the last take. Picture() returns a pointer into this object's
  // own vector, so it is valid only while the object lives, and it finds the first call of a name,
  // so earlier frames must have been taken out before.
  struct Calls {
    std::vector<ModuleCall> optrel, picture;
    bool Empty() const { return optrel.empty() && picture.empty(); }
    // The picture host's call of that name.
    const ModuleCall* Picture(const std::string& call) const {
      for (const ModuleCall& c : picture)
        if (c.call == call) return &c;
      // Reports the absence and returns null; callers have to test the pointer before using it.
      ADD_FAILURE() << "no " << call;
      return nullptr;
    }
  };
  Calls TakeCalls() {
    // Taken once and filtered twice: a second take for the other module would come back empty.
    const std::vector<std::string> trace = TakeTrace();
    return {kel_test::ModuleCalls(trace, "Optrel", 'E'), kel_test::ModuleCalls(trace, "QUV_Picture", 'H')};
  }
  std::vector<std::string> ManagerLines() { return LinesWith("ParamMgr::LightHitEffect::ApplyLightHit"); }
  // Renders a frame that must succeed; the record of the picture host's call.
  template <typename Record>
  Record RenderAndTake(const std::string& call, Frame& frame, const EngineEffectParams& params) {
    // Runs at 30 fps. Calls of an earlier frame must be cleared before, or the first match below
    // would be that frame's record.
    EXPECT_EQ(m_mgr->ApplyLightHit(&frame.task, 30.0f, &params), S_OK);
    const Calls calls = TakeCalls();
    const ModuleCall* c = calls.Picture(call);
    // The record is copied out before the local calls go away. Without the call an empty record is
    // returned, so the test goes on to report its other expectations instead of crashing.
    return c ? c->Record<Record>(0) : Record{};
  }

  kel_test::TempFolder m_folder{"kel_lighthit"};
  std::unique_ptr<LightHitEffect> m_mgr;
};

// ---- the template of the frame ------------------------------------------------------------------

TEST_F(LightHitApply, TheFrameTimeChoosesTheTemplate) {
  // Template i is one pixel of blue i.
  std::vector<std::filesystem::path> templates;
  for (uint8_t i = 0; i < 90; ++i) {
    // Blue carries the template's number, which is how the frame later tells which file was
    // chosen; 90 fits in a byte.
    const uint8_t colour[4] = {i, 200, 7, 255};
    templates.push_back(Solid("t" + std::to_string(i) + ".png", 1, 1, colour));
  }
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    float fps;
    int64_t time;
    size_t count;
    uint8_t index;
  };
  // The time counts 10,000,000 per second, and time x fps is rounded to the nearest frame: 166,666
  // gives 0.499998 and so 0, 166,667 gives 0.500001 and so 1. The list's length then wraps it: 30
  // mod 7 = 2 and 87 mod 7 = 3. Negative times and an fps that is not a number fall to template 0.
  // The largest time is held at 2,147,483,647, which mod 90 is 37.
  const Case cases[] = {
      {"one second at 30 fps", 30.0f, 10'000'000, 90, 30},
      {"frame 90 starts the cycle again", 30.0f, 30'000'000, 90, 0},
      {"a negative time", 30.0f, -10'000'000, 90, 0},
      {"fps not a number", nan, 10'000'000, 90, 0},
      {"just below half a frame", 30.0f, 166'666, 90, 0},
      {"just above half a frame", 30.0f, 166'667, 90, 1},
      {"29.97 fps rounds to frame 30", 29.97f, 10'000'000, 90, 30},
      {"a list of 7: index modulo 7", 30.0f, 10'000'000, 7, 2},
      {"frame 87 of a list of 7", 30.0f, 29'000'000, 7, 3},
      {"a time beyond the integers saturates", 30.0f, INT64_MAX, 90, 37},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Frame frame;
    // Uses the first count files, so index i still means blue i in a shorter list.
    EngineEffectParams params =
        Params(std::vector<std::filesystem::path>(templates.begin(), templates.begin() + c.count));
    params.lightHit.llTime = c.time;
    EXPECT_EQ(m_mgr->ApplyLightHit(&frame.task, c.fps, &params), S_OK);
    EXPECT_EQ(frame.At(0, 0, 0), c.index);
    EXPECT_EQ(frame.At(0, 0, 1), 200);
    // The one-pixel template is drawn at its own size in the top left corner, and no other byte
    // may change.
    EXPECT_EQ(frame.ChangedOutside(0, 0, 1, 1), 0u);
    TakeTrace();
  }
}

TEST_F(LightHitApply, AnEmptyListIsLoggedAndNothingIsCalled) {
  Frame frame;
  // Empty braces mean a block without a single template path, although every other field is
  // usable.
  EngineEffectParams params = Params({});
  EXPECT_EQ(m_mgr->ApplyLightHit(&frame.task, 30.0f, &params), E_FAIL);
  EXPECT_EQ(ManagerLines(),
            std::vector<std::string>{"ParamMgr::LightHitEffect::ApplyLightHit LightHit template doesn't exist"});
  EXPECT_TRUE(TakeCalls().Empty());
  EXPECT_EQ(frame.dst, frame.Original());
}

// ---- arithmetic -------------------------------------------------------------------------------

TEST_F(LightHitApply, TheLayerAlphaIsTruncatedAndHeldToAByte) {
  const std::filesystem::path t = Solid("grey.png", 2, 2, kGrey);
  // Alpha falls as A grows: 0 gives 254, 50 gives 127, 100 gives 0. A value of 0 does not reach
  // 255, which is why the neutral block uses -1. Beyond the range the result is held at 255 or 0,
  // and the integer limits must not wrap round to the other end.
  const std::pair<int32_t, uint8_t> cases[] = {{0, 254},   {50, 127},     {100, 0},    {-10, 255},
                                               {200, 0},   {INT_MIN, 255}, {INT_MAX, 0}};
  for (const auto& [a, alpha] : cases) {
    SCOPED_TRACE(a);
    Frame frame;
    EngineEffectParams params = Params({t});
    params.lightHit.nList1 = a;
    EXPECT_EQ(RenderAndTake<PictureLayerTransform>("SetLayerTransform", frame, params).nAlpha, alpha);
  }
}

TEST_F(LightHitApply, TheLayerTransformFollowsTheRoiTheScalesAndTheAspect) {
  const std::filesystem::path t = Solid("grey.png", 2, 2, kGrey);
  struct Case {
    const char* name;
    TaskRoi roi;
    float scaleX, scaleY;
    uint32_t aspectX, aspectY;
    bool relative;
    float x, y;    // the block's position
    float sx, sy;  // expected
    float px, py;
  };
  // All zero is what counts as no roi; a single side of 0 does not, as one case below shows.
  const TaskRoi none{0, 0, 0, 0, 0};
  const TaskRoi roi{100, 50, 800, 600, 0};
  // Scales are a size in pixels over the frame's width and height. Without a roi the size is the
  // scale x 1080: 1080 / 1920 = 0.5625 and 1. In the roi, scales 2 and 1 make sides of 1600 and
  // 600; 16:9 takes 600 (0.3125, 0.5555556), while 9:16 takes 1600 (0.8333333, 1.4814815). Equal
  // scales other than 1 pass through as they are. A relative position is placed in the roi without
  // a flip: (100 + 0.25 x 800) / 1920 = 0.15625.
  const Case cases[] = {
      {"no roi", none, 1.0f, 1.0f, 16, 9, false, 0.3f, 0.4f, 0.5625f, 1.0f, 0.3f, 0.4f},
      {"no roi, equal scales", none, 2.0f, 2.0f, 16, 9, false, 0.3f, 0.4f, 1.125f, 2.0f, 0.3f, 0.4f},
      {"no roi, unequal scales", none, 2.0f, 0.5f, 16, 9, false, 0.3f, 0.4f, 0.0f, 0.0f, 0.3f, 0.4f},
      {"roi, scales 1.0", roi, 1.0f, 1.0f, 16, 9, false, 0.3f, 0.4f, 0.3125f, 0.5555556f, 0.3f, 0.4f},
      {"roi, equal scales", roi, 0.5f, 0.5f, 16, 9, false, 0.3f, 0.4f, 0.5f, 0.5f, 0.3f, 0.4f},
      {"roi, unequal scales take the min", roi, 2.0f, 1.0f, 16, 9, false, 0.3f, 0.4f, 0.3125f, 0.5555556f, 0.3f, 0.4f},
      {"roi, unequal scales at 9:16 take the max", roi, 2.0f, 1.0f, 9, 16, false, 0.3f, 0.4f, 0.8333333f, 1.4814815f,
       0.3f, 0.4f},
      {"roi of width 0 is a roi", {100, 50, 0, 600, 0}, 1.0f, 1.0f, 16, 9, false, 0.3f, 0.4f, 0.3125f, 0.5555556f,
       0.3f, 0.4f},
      {"roi-relative position", roi, 1.0f, 1.0f, 16, 9, true, 0.25f, 0.5f, 0.3125f, 0.5555556f, 0.15625f, 0.3240741f},
      {"roi-relative position without roi", none, 1.0f, 1.0f, 16, 9, true, 0.25f, 0.5f, 0.5625f, 1.0f, 0.0f, 0.0f},
  };
  Frame frame(1920, 1080, 0, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The frame is reused, so each case sets both the roi and the aspect and nothing carries over
    // from the one before.
    frame.task.roi = c.roi;
    frame.task.nAspectRatioX = c.aspectX;
    frame.task.nAspectRatioY = c.aspectY;
    EngineEffectParams params = Params({t});
    params.lightHit.fList9 = c.scaleX;
    params.lightHit.fList10 = c.scaleY;
    params.lightHit.fList11 = 0.75f;
    params.lightHit.bRegionRelative = c.relative;
    params.lightHit.fPositionX = c.x;
    params.lightHit.fPositionY = c.y;
    const PictureLayerTransform r = RenderAndTake<PictureLayerTransform>("SetLayerTransform", frame, params);
    EXPECT_FLOAT_EQ(r.fScaleX, c.sx);
    EXPECT_FLOAT_EQ(r.fScaleY, c.sy);
    EXPECT_FLOAT_EQ(r.fPosX, c.px);
    EXPECT_FLOAT_EQ(r.fPosY, c.py);
    // The block's value is handed on unchanged, hence the exact comparison.
    EXPECT_EQ(r.fG, 0.75f);
    // The constant fields.
    const float constants[] = {r.f0[0], r.f0[1], r.f8, r.f12, r.f16[0], r.f16[1], r.f24, r.f28, r.f40[0], r.f40[1],
                               r.f64[0], r.f64[1], r.f64[2], r.f64[3], r.f84};
    EXPECT_EQ(std::vector<float>(std::begin(constants), std::end(constants)),
              (std::vector<float>{0, 0, 1, 0, 1, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(r.n80, 0u);
  }
}

TEST_F(LightHitApply, TheAdjustmentsComeInTheirOrderOnACopyOfTheTemplate) {
  const std::filesystem::path t = Solid("grey.png", 2, 2, kGrey);
  Frame frame;
  EngineEffectParams params = Params({t});
  // Every adjustment gets a different value, so that each recorded call can be traced back to its
  // field.
  params.lightHit.nList2 = 5;    // B
  params.lightHit.nList3 = 60;   // C: (60 - 50) x 0.04 = 0.4
  params.lightHit.nList4 = 30;   // D: 30 x 2 - 50 = 10
  params.lightHit.nOpacity = 7;  // E
  params.lightHit.nList6 = -20;  // F: (-20 + 100) x 0.01 = 0.8
  // The second frame is served from the cache. If the adjustments had worked on the cached
  // template, it would start from 150, 107, 80 and come out as 200, 114, 60.
  for (int frameNo = 0; frameNo < 2; ++frameNo) {
    SCOPED_TRACE(frameNo);
    EXPECT_EQ(m_mgr->ApplyLightHit(&frame.task, 30.0f, &params), S_OK);
    const Calls calls = TakeCalls();
    // The call order differs from the order of the fields: C and D go together first and B comes
    // last. The later adjustments work on the result of the earlier ones, since all share one
    // buffer.
    ASSERT_EQ(kel_test::CallNames(calls.optrel),
              (std::vector<std::string>{"Engine AdjustCD", "Engine AdjustE", "Engine AdjustF", "Engine AdjustB"}));
    const OptrelAdjust cd = calls.optrel[0].Record<OptrelAdjust>(0);
    EXPECT_EQ(cd.fValue, 0.4f);
    EXPECT_EQ(cd.nValue2, 10);
    EXPECT_EQ(calls.optrel[1].Record<OptrelAdjust>(0).nValue, 7);
    EXPECT_EQ(calls.optrel[2].Record<OptrelAdjust>(0).fValue, 0.8f);
    EXPECT_EQ(calls.optrel[3].Record<OptrelAdjust>(0).nValue, 5);
    // One image, in and out, over the copy the picture host then receives.
    const EffectImage image = calls.optrel[0].Record<EffectImage>(1);
    for (const ModuleCall& c : calls.optrel) {
      const OptrelAdjust a = c.Record<OptrelAdjust>(0);
      EXPECT_EQ(a.pIn, a.pOut) << c.call;
      EXPECT_EQ(a.pIn, cd.pIn) << c.call;
      EXPECT_EQ(Fields(c.Record<EffectImage>(1)), (Image{image.pData, 2, 2, 8, 4, 0})) << c.call;
      EXPECT_EQ(Fields(c.Record<EffectImage>(2)), Fields(c.Record<EffectImage>(1))) << c.call;
    }
    // The adjusted pixels lie outside the cache, and the picture host is handed exactly that
    // buffer.
    EXPECT_NE(image.pData, m_mgr->m_template);
    const ModuleCall* layer = calls.Picture("SetLayerImage");
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->Record<PictureImage>(0).pPixels, image.pData);
    // The module's adjustments of the copy land in the frame, the same on
    // every frame: B + 40 + 10, G + 7, R - 20 (alpha + 5 stays 255).
    for (uint32_t y = 0; y < 2; ++y)
      for (uint32_t x = 0; x < 2; ++x)
        EXPECT_EQ((std::vector<int>{frame.At(x, y, 0), frame.At(x, y, 1), frame.At(x, y, 2)}),
                  (std::vector<int>{150, 107, 80}))
            << x << "," << y;
    // After rendering, the first pixel in the cache still has its colour from the file.
    EXPECT_EQ(std::vector<uint8_t>(m_mgr->m_template, m_mgr->m_template + 4), (std::vector<uint8_t>{100, 100, 100, 255}));
  }
}

TEST_F(LightHitApply, DoubledDSaturates) {
  const std::filesystem::path t = Solid("grey.png", 1, 1, kGrey);
  // D x 2 - 50 is limited once, at the end: INT_MAX gives INT_MAX and not INT_MAX - 50, which
  // limiting the product first would give. An ordinary value passes through: -5 x 2 - 50 = -60.
  const std::pair<int32_t, int32_t> cases[] = {{INT_MAX, INT_MAX}, {INT_MIN, INT_MIN}, {-5, -60}};
  for (const auto& [d, value] : cases) {
    Frame frame;
    EngineEffectParams params = Params({t});
    params.lightHit.nList4 = d;
    EXPECT_EQ(m_mgr->ApplyLightHit(&frame.task, 30.0f, &params), S_OK);
    const Calls calls = TakeCalls();
    // The first Optrel call is read next, so an empty list has to stop the test.
    ASSERT_FALSE(calls.optrel.empty());
    EXPECT_EQ(calls.optrel[0].Record<OptrelAdjust>(0).nValue2, value) << d;
  }
}

TEST_F(LightHitApply, ThePictureHostGetsTheLayerClipAndProjectRecordsThenRenders) {
  // Width and height differ, so that a swap of the two would show in the layer record; the stride
  // is 2 x 4 = 8.
  const std::filesystem::path t = Solid("grey.png", 2, 3, kGrey);
  Frame frame;
  frame.task.nAspectRatioX = 16;
  frame.task.nAspectRatioY = 9;
  EngineEffectParams params = Params({t});
  EXPECT_EQ(m_mgr->ApplyLightHit(&frame.task, 30.0f, &params), S_OK);
  const Calls calls = TakeCalls();
  // Checked with an ASSERT because the records below are picked by their place in this order.
  ASSERT_EQ(kel_test::CallNames(calls.picture),
            (std::vector<std::string>{"Host SetLayerTransform", "Host SetLayerImage", "Host SetClipSettings",
                                      "Host SetProjectSettings", "Host Render"}));
  const PictureImage layer = calls.picture[1].Record<PictureImage>(0);
  EXPECT_EQ((std::vector<uint32_t>{layer.nWidth, layer.nHeight, layer.nStride, layer.nZero}),
            (std::vector<uint32_t>{2, 3, 8, 0}));

  const PictureClipSettings clip = calls.picture[2].Record<PictureClipSettings>(0);
  EXPECT_EQ(clip.nKind, 3u);
  EXPECT_EQ(clip.nZero, 0u);
  // Built from a range and not from a terminated string, so all 260 characters are compared and
  // not just those up to the first 0.
  EXPECT_EQ(std::u16string(clip.szName, clip.szName + 260), std::u16string(260, u'\0'));
  EXPECT_EQ(std::vector<uint32_t>(clip.nValues, clip.nValues + 10),
            (std::vector<uint32_t>{0, 0, 1, 1, 1, 0, 0, 0, 1, 15000}));

  // Words of the project settings: u32 except the f32 at 36 to 48 and 88.
  const std::vector<uint8_t>& bytes = calls.picture[3].records.at(0);
  // The copy below reads 92 bytes into 23 words of 4, so the size must be settled first.
  ASSERT_EQ(bytes.size(), 92u);
  std::vector<uint32_t> words(23);
  std::memcpy(words.data(), bytes.data(), 92);
  // Turns a float into its bit pattern, so that the float fields can stand in one list with the
  // integers and are compared exactly.
  auto bits = [](float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
  };
  // The frame's width, height and stride come first (16 x 4 + 8 = 72), then its aspect of 16 and
  // 9, which comes again near the end. The last word is the fps given to the call.
  EXPECT_EQ(words, (std::vector<uint32_t>{16, 8, 72, 16, 9, 0, 0, 0, 0, bits(0.0f), bits(0.0f), bits(1.0f), bits(1.0f),
                                          1, 0, 0, 4, 0, 15000, 20, 16, 9, bits(30.0f)}));

  const auto render = calls.picture[4].Record<KelTestModule::RenderCopy>(0);
  // The host renders straight into the frame's buffer, even though its rows are padded.
  EXPECT_EQ(render.pixels, frame.dst.data());
  EXPECT_EQ(render.time, 0.0f);
  EXPECT_TRUE(ManagerLines().empty());
}

// ---- the template cache ------------------------------------------------------------------------

TEST_F(LightHitApply, TheSameTemplateAndCodeAreReadOnce) {
  const std::filesystem::path t = Solid("grey.png", 2, 3, kGrey);
  EngineEffectParams params = Params({t});
  Frame first;
  EXPECT_EQ(m_mgr->ApplyLightHit(&first.task, 30.0f, &params), S_OK);
  // The first frame's calls must go, because the helper below picks the first SetLayerImage it
  // finds.
  TakeTrace();
  EXPECT_EQ(std::u16string(m_mgr->m_szTemplatePath), Utf8ToWide(t.string()));
  // With the file gone, the second frame can succeed only from the cache.
  std::filesystem::remove(t);

  // From the cache, at the template's own size.
  Frame second;
  const PictureImage layer = RenderAndTake<PictureImage>("SetLayerImage", second, params);
  EXPECT_EQ(layer.nWidth, 2u);
  EXPECT_EQ(layer.nHeight, 3u);
  EXPECT_EQ(second.dst, first.dst);
  // (1, 2) is the last pixel of the 2 x 3 template, so the cached image was drawn as a whole.
  EXPECT_EQ(second.At(1, 2, 0), 100);

  // Another code reads the file again: gone now, so the frame is refused and
  // the cache emptied.
  params.lightHit.nRotateFlip = 1;
  Frame third;
  ClearLog();
  EXPECT_EQ(m_mgr->ApplyLightHit(&third.task, 30.0f, &params), E_FAIL);
  EXPECT_EQ(ManagerLines(), std::vector<std::string>{"ParamMgr::LightHitEffect::ApplyLightHit Error. LightHit template " +
                                                     t.string() + " cannot be read"});
  EXPECT_TRUE(TakeCalls().Empty());
  EXPECT_EQ(third.dst, third.Original());
  // An empty path and a width of 0 are the emptied state: after a failed read, no half-valid
  // template remains to be matched.
  EXPECT_EQ(m_mgr->m_szTemplatePath[0], 0);
  EXPECT_EQ(m_mgr->m_nTemplateWidth, 0u);

  // Back again with the first code: read anew, since nothing is held.
  params.lightHit.nRotateFlip = 0;
  // Path and code equal those of the first frame, so this would succeed if the old template were
  // still held.
  EXPECT_EQ(m_mgr->ApplyLightHit(&third.task, 30.0f, &params), E_FAIL);
  Solid("grey.png", 2, 3, kGrey);
  // A failure is not remembered either: as soon as the file is back, the same block renders.
  EXPECT_EQ(m_mgr->ApplyLightHit(&third.task, 30.0f, &params), S_OK);
}

TEST_F(LightHitApply, EveryRotateFlipCodeTurnsTheTemplate) {
  // Template pixels named a to f in blue, row by row.
  const std::filesystem::path t = File("named.png");
  kel_test::WriteImage(t, "image/png", kel_test::kRotateSourceWidth, kel_test::kRotateSourceHeight,
                       kel_test::MakeBgra(kel_test::kRotateSourceWidth, kel_test::kRotateSourceHeight,
                                          [](uint32_t x, uint32_t y, uint32_t c) -> uint8_t {
                                            // The source is 2 pixels wide, so y * 2 + x walks the
                                            // letters row by row.
                                            const char name = kel_test::kRotateSourcePixels[y * 2 + x];
                                            return c == 0 ? name : (c == 3 ? 255 : 50);
                                          }));
  // All codes use the same path, so each pass also relies on a changed code making the manager
  // turn the file's image anew and not the one it turned before.
  for (const kel_test::RotateFlipLayout& layout : kel_test::kRotateFlipLayouts) {
    SCOPED_TRACE(layout.type);
    Frame frame;
    EngineEffectParams params = Params({t});
    params.lightHit.nRotateFlip = static_cast<uint32_t>(layout.type);
    const PictureImage layer = RenderAndTake<PictureImage>("SetLayerImage", frame, params);
    EXPECT_EQ(m_mgr->m_nTemplateRotateFlip, layout.type);
    EXPECT_EQ(layer.nWidth, layout.width);
    EXPECT_EQ(layer.nHeight, layout.height);
    // The stride follows the width after the turn, not that of the file.
    EXPECT_EQ(layer.nStride, layout.width * 4);
    std::string names;
    // Reads the letters back from the frame in row order, so the string shows both the turned
    // shape and where each pixel went.
    for (uint32_t y = 0; y < layout.height; ++y)
      for (uint32_t x = 0; x < layout.width; ++x) names += static_cast<char>(frame.At(x, y, 0));
    EXPECT_EQ(names, layout.pixels);
    EXPECT_EQ(frame.ChangedOutside(0, 0, layout.width, layout.height), 0u);
  }
  // A code outside 0 to 7 turns nothing, with a log line.
  Frame frame;
  EngineEffectParams params = Params({t});
  // The first code past the valid range. The frame still succeeds and the template is drawn as it
  // is in the file.
  params.lightHit.nRotateFlip = 8;
  ClearLog();
  EXPECT_EQ(m_mgr->ApplyLightHit(&frame.task, 30.0f, &params), S_OK);
  EXPECT_EQ(ManagerLines(), std::vector<std::string>{"ParamMgr::LightHitEffect::ApplyLightHit Warning. Rotate/flip code "
                                                     "8 refused: template " +
                                                     t.string() + " is not turned"});
  std::string names;
  for (uint32_t y = 0; y < 3; ++y)
    for (uint32_t x = 0; x < 2; ++x) names += static_cast<char>(frame.At(x, y, 0));
  EXPECT_EQ(names, "abcdef");
  // The cache keeps the code that was asked for, 8, and not 0 for the turn that was in fact made.
  EXPECT_EQ(m_mgr->m_nTemplateRotateFlip, 8);
}

// ---- what cannot be used -----------------------------------------------------------------------

TEST_F(LightHitApply, TemplatesThatDoNotFitOrDecodeAreRefusedWithoutOutsideCalls) {
  const std::filesystem::path good = Solid("good.png", 2, 2, kGrey);
  const std::filesystem::path garbage = File("garbage.png");
  std::ofstream(garbage) << "not an image";
  struct Case {
    const char* name;
    std::filesystem::path path;
    std::string log;  // after "ParamMgr::LightHitEffect::ApplyLightHit Error. LightHit template <path> "
  };
  // The large image is just over the limit: 1001 x 1000 x 4 = 4,004,000 bytes, while 1,000,000
  // pixels still fit, as the next test shows. The two unreadable files share one message, whether
  // the file is absent or holds no image.
  const Case cases[] = {
      {"1,001 x 1,000", Solid("wide.png", 1001, 1000, kGrey), "of 1001x1000 is larger than the cache"},
      {"undecodable", garbage, "cannot be read"},
      {"missing", File("none.png"), "cannot be read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cache holds a template before.
    Frame before;
    EngineEffectParams params = Params({good});
    // Fills the cache first, so that the zero width and empty path checked at the end prove that a
    // refusal cleared it. An ASSERT, since the case means nothing without it.
    ASSERT_EQ(m_mgr->ApplyLightHit(&before.task, 30.0f, &params), S_OK);
    TakeTrace();
    ClearLog();
    Frame frame;
    params = Params({c.path});
    EXPECT_EQ(m_mgr->ApplyLightHit(&frame.task, 30.0f, &params), E_FAIL);
    EXPECT_EQ(ManagerLines(), std::vector<std::string>{"ParamMgr::LightHitEffect::ApplyLightHit Error. LightHit "
                                                       "template " +
                                                       c.path.string() + " " + c.log});
    // The failure must come before the first call to either module, so neither sees a leftover or
    // half-read image.
    EXPECT_TRUE(TakeCalls().Empty());
    EXPECT_EQ(frame.dst, frame.Original());
    EXPECT_EQ(m_mgr->m_nTemplateWidth, 0u);
    EXPECT_EQ(m_mgr->m_szTemplatePath[0], 0);
  }
}

TEST_F(LightHitApply, AnyTemplateOfAtMostTheCachesBytesIsTaken) {
  const std::filesystem::path t = Solid("long.png", 2000, 500, kGrey);
  // Both shapes hold 1,000,000 pixels, so what counts is the product and not either side: 2000
  // exceeds the 1000 of a square template and is still taken. Code 1 swaps the sides, which leaves
  // the size in bytes the same.
  for (const auto& [code, w, h] : {std::tuple{0u, 2000u, 500u}, std::tuple{1u, 500u, 2000u}}) {
    SCOPED_TRACE(code);
    Frame frame;
    EngineEffectParams params = Params({t});
    params.lightHit.nRotateFlip = code;
    const PictureImage layer = RenderAndTake<PictureImage>("SetLayerImage", frame, params);
    EXPECT_EQ(layer.nWidth, w);
    EXPECT_EQ(layer.nHeight, h);
    // The last pixel of the 16 x 8 frame is covered, although the layer reaches far beyond the
    // frame.
    EXPECT_EQ(frame.At(15, 7, 0), 100);  // clipped to the frame
  }
}

TEST_F(LightHitApply, PathsThatDoNotFitTheCacheAreRefusedUnread) {
  const std::string folder = m_folder.Path().string() + "/";
  // Padded to exactly 260 characters, one more than fits beside the terminator. The folder's path
  // must be shorter than 259 characters, or the unsigned subtraction here or below wraps.
  const std::string tooLong = folder + std::string(260 - folder.size(), 'x');
  const std::string longest = folder + std::string(259 - folder.size(), 'y');
  Frame frame;
  EngineEffectParams params = Params({tooLong});
  EXPECT_EQ(m_mgr->ApplyLightHit(&frame.task, 30.0f, &params), E_FAIL);
  // The message gives the template's place in the list, 0, and not the path itself.
  EXPECT_EQ(ManagerLines(), std::vector<std::string>{"ParamMgr::LightHitEffect::ApplyLightHit Error. LightHit template "
                                                     "0 refused: not a path of fewer than 260 characters"});
  ClearLog();
  // A character 0 inside the path is refused the same way.
  params.lightHit.templatePaths.clear();
  // The length 3 has to be given; built from the bare literal, the string would end at the
  // character 0 and hold just "a".
  params.lightHit.templatePaths.emplace_back(std::u16string(u"a\0b", 3));
  EXPECT_EQ(m_mgr->ApplyLightHit(&frame.task, 30.0f, &params), E_FAIL);
  EXPECT_EQ(ManagerLines().size(), 1u);
  ClearLog();
  // 259 characters fit: the file is looked for.
  params = Params({longest});
  EXPECT_EQ(m_mgr->ApplyLightHit(&frame.task, 30.0f, &params), E_FAIL);
  // The other message shows how far it got: the length was accepted and the read itself failed.
  EXPECT_EQ(ManagerLines(), std::vector<std::string>{"ParamMgr::LightHitEffect::ApplyLightHit Error. LightHit template " +
                                                     longest + " cannot be read"});
  // The trace was not taken in between, so this covers all three attempts.
  EXPECT_TRUE(TakeCalls().Empty());
  EXPECT_EQ(frame.dst, frame.Original());
}

TEST_F(LightHitApply, FramesThatCannotBeWrittenAreRefusedBeforeTheTemplate) {
  const std::filesystem::path t = Solid("grey.png", 2, 2, kGrey);
  for (const EngineTest::BadFrame& b : EngineTest::kBadFrames) {
    SCOPED_TRACE(b.name);
    Frame frame;
    b.change(frame.task);
    // The template is a good one, so the refusal can come from the frame alone.
    EngineEffectParams params = Params({t});
    EXPECT_EQ(m_mgr->ApplyLightHit(&frame.task, 30.0f, &params), E_INVALIDARG);
    // Holds through the whole loop: had one bad frame got as far as reading the template, its
    // width of 2 would show here.
    EXPECT_EQ(m_mgr->m_nTemplateWidth, 0u);  // not read
    EXPECT_TRUE(TakeCalls().Empty());
    EXPECT_EQ(frame.dst, frame.Original());
  }
}

TEST_F(LightHitApply, FailingModulesAreNotTested) {
  const std::filesystem::path t = Solid("grey.png", 2, 2, kGrey);
  // Makes both modules fail their work while still recording their calls.
  SetFlags("Optrel.FailApply,QUV_Picture.FailApply");
  Frame frame;
  EngineEffectParams params = Params({t});
  EXPECT_EQ(m_mgr->ApplyLightHit(&frame.task, 30.0f, &params), S_OK);
  const Calls calls = TakeCalls();
  // All four adjustments and all five picture host calls are still made: a failed call does not
  // stop the ones after it, and the result stays S_OK.
  EXPECT_EQ(calls.optrel.size(), 4u);
  EXPECT_EQ(calls.picture.size(), 5u);
  EXPECT_EQ(frame.dst, frame.Original());
}

}  // namespace
