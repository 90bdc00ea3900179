// The sparkle and bokeh textures: read once per path, read again when the
// path changes or appeared after being missing, refused at other sizes or
// when they cannot be decoded.
#include <gtest/gtest.h>

#include <fstream>

#include "KestraneTestSupport.h"

using namespace ParamMgr;
using namespace KestraneTest;

namespace {

// Drives one manager's sparkle and bokeh calls with PNG files that a test writes, overwrites or
// removes between frames. Three things are checked: the module calls in the trace, the manager's
// log lines and the pixels left in the frame. Taking the trace empties it, so an expected list
// covers the calls since the last take. The texture colours differ from one another, so a single
// pixel tells which image was drawn. The two effects part ways on an unusable file: sparkle resets
// its instance and returns S_OK, while bokeh returns E_FAIL without calling the module.
constexpr uint8_t kOtherColour[4] = {99, 98, 97, 255};

class KestraneTextures : public KestraneFixture {
 protected:
  std::vector<std::string> Names() { return kel_test::CallNames(Calls()); }
  // B, G, R of a destination pixel.
  static std::vector<uint8_t> Bgr(const Frame& frame, uint32_t x, uint32_t y) {
    // Alpha is left out, since the three colour bytes are enough to tell the textures apart.
    return {frame.At(x, y, 0), frame.At(x, y, 1), frame.At(x, y, 2)};
  }
  static std::vector<uint8_t> Bgr(const uint8_t (&colour)[4]) { return {colour[0], colour[1], colour[2]}; }
  // The texture-changed flag of bokeh's slot 2.
  uint8_t BokehFlag(const std::vector<kel_test::ModuleCall>& calls) {
    // The first Bokeh Apply wins, so the calls handed in should cover one frame. A record shorter
    // than 137 bytes makes at() throw instead of reading past its end.
    for (const kel_test::ModuleCall& c : calls)
      if (c.Name() == "Bokeh Apply") return c.records.at(0).at(136);
    ADD_FAILURE() << "no Bokeh Apply";
    // 0xFF is neither 0 nor 1, the flag values the tests expect, so the caller's comparison fails
    // as well.
    return 0xFF;
  }
};

TEST_F(KestraneTextures, SparkleReadsAPathOnceAndTheEffectKeepsShowingIt) {
  WriteSparkle();
  EngineEffectParams params = Passing();
  Frame first;
  EXPECT_EQ(m_mgr->ApplySparkleEffect(&first.task, &params), S_OK);
  EXPECT_EQ(Names(), (std::vector<std::string>{"Sparkle Prepare", "Sparkle SetTexture", "Sparkle ApplySparkle"}));
  // As built, pixel (3, 3) holds 117, 167, 217 (3 x 9 + 3 x 29 + 3 for blue, then 50 more per
  // byte), so 11, 22, 33 can only come from the texture.
  EXPECT_EQ(Bgr(first, 3, 3), Bgr(kSparkleColour));
  // Another image under the same path is not read.
  WriteSparkle(200, kOtherColour);
  Frame second;
  // The path is unchanged, so SetTexture is not called again and the old colour is still drawn:
  // overwriting a file in place goes unnoticed.
  EXPECT_EQ(m_mgr->ApplySparkleEffect(&second.task, &params), S_OK);
  EXPECT_EQ(Names(), (std::vector<std::string>{"Sparkle Prepare", "Sparkle ApplySparkle"}));
  EXPECT_EQ(Bgr(second, 3, 3), Bgr(kSparkleColour));
  // Another path is.
  kel_test::WriteSolidPng(File("other.png"), 200, 200, kOtherColour);
  SetPath(params.sparkle.szImagePath, File("other.png"));
  Frame third;
  EXPECT_EQ(m_mgr->ApplySparkleEffect(&third.task, &params), S_OK);
  EXPECT_EQ(Names(), (std::vector<std::string>{"Sparkle Prepare", "Sparkle SetTexture", "Sparkle ApplySparkle"}));
  EXPECT_EQ(Bgr(third, 3, 3), Bgr(kOtherColour));
}

TEST_F(KestraneTextures, BokehReadsAPathOnceAndTellsTheEngine) {
  WriteBokeh();
  EngineEffectParams params = Passing();
  // The pixel (1, 1) read below must lie inside this region to take the texture's colour.
  SetRegion(params.bokeh.nRegion, 0, 0, 4, 4);
  Frame first;
  EXPECT_EQ(m_mgr->ApplyBokehEffect(&first.task, &params), S_OK);
  EXPECT_EQ(BokehFlag(Calls()), 1);
  EXPECT_EQ(Bgr(first, 1, 1), Bgr(kBokehColour));
  WriteBokeh(400, kOtherColour);
  Frame second;
  EXPECT_EQ(m_mgr->ApplyBokehEffect(&second.task, &params), S_OK);
  // Flag 0 goes with a texture already held: the file now has the other colour, yet the pixel
  // below still shows the first one.
  EXPECT_EQ(BokehFlag(Calls()), 0);
  EXPECT_EQ(Bgr(second, 1, 1), Bgr(kBokehColour));  // the texture the manager holds
  kel_test::WriteSolidPng(File("other.png"), 400, 400, kOtherColour);
  SetPath(params.bokeh.szImagePath, File("other.png"));
  Frame third;
  EXPECT_EQ(m_mgr->ApplyBokehEffect(&third.task, &params), S_OK);
  EXPECT_EQ(BokehFlag(Calls()), 1);
  EXPECT_EQ(Bgr(third, 1, 1), Bgr(kOtherColour));
}

TEST_F(KestraneTextures, AMissingSparkleResetsTheEffectEveryFrameUntilTheFileAppears) {
  EngineEffectParams params = Passing();
  const std::string log = "ParamMgr::KestraneMgr::ApplySparkleEffect Sparkle Image Path:" + SparklePath().string() +
                          " doesn't exist";
  // Two passes show that the absence is not remembered as a finished state: the second frame logs
  // and resets just like the first. The log is cleared in each pass so that exactly one line is
  // expected.
  for (int frameNo = 0; frameNo < 2; ++frameNo) {
    Frame frame;
    ClearLog();
    EXPECT_EQ(m_mgr->ApplySparkleEffect(&frame.task, &params), S_OK);
    EXPECT_EQ(Names(), (std::vector<std::string>{"Sparkle Prepare", "Sparkle ResetInstance"}));
    EXPECT_EQ(ManagerLines(), std::vector<std::string>{log});
    EXPECT_EQ(frame.dst, frame.Original());
  }
  WriteSparkle();
  Frame frame;
  EXPECT_EQ(m_mgr->ApplySparkleEffect(&frame.task, &params), S_OK);
  EXPECT_EQ(Names(), (std::vector<std::string>{"Sparkle Prepare", "Sparkle SetTexture", "Sparkle ApplySparkle"}));
  EXPECT_EQ(Bgr(frame, 0, 0), Bgr(kSparkleColour));
  // Gone again, then back: read anew.
  std::filesystem::remove(SparklePath());
  Frame gone;
  // The path was loaded a moment ago, yet removing the file resets the effect. A file's existence
  // is therefore looked at again even for a path already read, unlike its contents.
  EXPECT_EQ(m_mgr->ApplySparkleEffect(&gone.task, &params), S_OK);
  EXPECT_EQ(Names(), (std::vector<std::string>{"Sparkle Prepare", "Sparkle ResetInstance"}));
  WriteSparkle(200, kOtherColour);
  Frame back;
  // The reset also dropped the remembered path; otherwise the same path would skip SetTexture and
  // the new colour would not appear.
  EXPECT_EQ(m_mgr->ApplySparkleEffect(&back.task, &params), S_OK);
  EXPECT_EQ(Names(), (std::vector<std::string>{"Sparkle Prepare", "Sparkle SetTexture", "Sparkle ApplySparkle"}));
  EXPECT_EQ(Bgr(back, 0, 0), Bgr(kOtherColour));
}

TEST_F(KestraneTextures, ABokehFileCreatedAfterItWasMissingIsLoaded) {
  EngineEffectParams params = Passing();
  Frame missing;
  EXPECT_EQ(m_mgr->ApplyBokehEffect(&missing.task, &params), E_FAIL);
  EXPECT_TRUE(Calls().empty());
  WriteBokeh();
  SetRegion(params.bokeh.nRegion, 0, 0, 2, 2);
  Frame frame;
  EXPECT_EQ(m_mgr->ApplyBokehEffect(&frame.task, &params), S_OK);
  EXPECT_EQ(BokehFlag(Calls()), 1);
  EXPECT_EQ(Bgr(frame, 1, 1), Bgr(kBokehColour));
}

TEST_F(KestraneTextures, OtherSizesAndUndecodableFilesAreRefused) {
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> write;
    const char* why;  // the refusal's reason and size as logged
  };
  const auto solid = [](uint32_t side) {
    // The side is captured by value because the returned function outlives the call that made it.
    return [side](const std::filesystem::path& p) { kel_test::WriteSolidPng(p, side, side, kOtherColour); };
  };
  const Case cases[] = {
      {"100 x 100", solid(100), "size 100x100"},
      {"300 x 300", solid(300), "size 300x300"},
      {"not an image", [](const std::filesystem::path& p) { std::ofstream(p) << "no image in here"; },
       "cannot be read 0x0"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case under paths of its own (a path already cached is not read again).
    const std::filesystem::path sparkle = File("sparkle" + std::to_string(n) + ".png");
    // The counter moves on here, after both names have used it, so case 0 gets sparkle0.png and
    // bokeh0.png.
    const std::filesystem::path bokeh = File("bokeh" + std::to_string(n++) + ".png");
    EngineEffectParams params = PassingParams(sparkle, bokeh);
    // Sparkle: logged, reset, S_OK; the path is not cached.
    c.write(sparkle);
    Frame frame;
    ClearLog();
    // The bad image is never handed to SetTexture; the instance is reset instead and the frame
    // keeps its pixels.
    EXPECT_EQ(m_mgr->ApplySparkleEffect(&frame.task, &params), S_OK);
    EXPECT_EQ(Names(), (std::vector<std::string>{"Sparkle Prepare", "Sparkle ResetInstance"}));
    EXPECT_EQ(ManagerLines(), std::vector<std::string>{"ParamMgr::KestraneMgr::ApplySparkleEffect Error. Sparkle "
                                                       "Image Path:" +
                                                       sparkle.string() + " refused: " + c.why});
    EXPECT_EQ(frame.dst, frame.Original());
    // Bokeh: the gate fails before any engine call.
    c.write(bokeh);
    // Clears sparkle's refusal, so that the single line expected next is bokeh's own.
    ClearLog();
    EXPECT_EQ(m_mgr->ApplyBokehEffect(&frame.task, &params), E_FAIL);
    EXPECT_TRUE(Calls().empty());
    EXPECT_EQ(ManagerLines(), std::vector<std::string>{"ParamMgr::KestraneMgr::ApplyBokehEffect Error. Bokeh "
                                                       "Image Path:" +
                                                       bokeh.string() + " refused: " + c.why});
    EXPECT_EQ(frame.dst, frame.Original());
    // A good file under the same path is read at the next frame.
    kel_test::WriteSolidPng(sparkle, 200, 200, kSparkleColour);
    kel_test::WriteSolidPng(bokeh, 400, 400, kBokehColour);
    Frame next;
    // Same block and same paths as the refused frame: a refusal must not be cached, or the good
    // files would go unread.
    EXPECT_EQ(m_mgr->ApplySparkleEffect(&next.task, &params), S_OK);
    EXPECT_EQ(m_mgr->ApplyBokehEffect(&next.task, &params), S_OK);
    // Taken once and searched twice, because a second take would find an empty trace.
    const std::vector<std::string> names = Names();
    EXPECT_NE(std::find(names.begin(), names.end(), "Sparkle SetTexture"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "Bokeh Apply"), names.end());
  }
}

TEST_F(KestraneTextures, APathWithoutItsTerminatorCountsAsMissing) {
  WriteSparkle();
  WriteBokeh();
  EngineEffectParams params = Passing();
  // Every element is filled, the last one included, so no terminator is left. The reader has to
  // stop at the array's end, and the 260 characters in the expected log lines show that it does.
  for (WCHAR& c : params.sparkle.szImagePath) c = u'a';
  for (WCHAR& c : params.bokeh.szImagePath) c = u'b';
  Frame frame;
  ClearLog();
  EXPECT_EQ(m_mgr->ApplySparkleEffect(&frame.task, &params), S_OK);
  EXPECT_EQ(m_mgr->ApplyBokehEffect(&frame.task, &params), E_FAIL);
  EXPECT_EQ(ManagerLines(),
            (std::vector<std::string>{
                "ParamMgr::KestraneMgr::ApplySparkleEffect Sparkle Image Path:" + std::string(260, 'a') + " doesn't exist",
                "ParamMgr::KestraneMgr::ApplyBokehEffect Bokeh Image Path:" + std::string(260, 'b') + " doesn't exist"}));
  EXPECT_EQ(frame.dst, frame.Original());
}

}  // namespace
