// Black mist and halation through the Mirrane test module: the records each
// overload hands over, the order of the slots, the module's pixel work inside
// the region only, a failing slot 2, empty regions, regions outside the frame
// and frames that cannot be written.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

#include "EngineTestSupport.h"
#include "engines/MirraneMgr.h"
#include "support/BlockFields.h"
#include "support/ModuleTrace.h"

using namespace ParamMgr;
using EngineTest::Fields;
using EngineTest::Frame;
using EngineTest::Image;
using kel_test::ModuleCall;
using kel_test::SetRegion;

namespace {

// One initialised manager per test. The lines written by its Init are dropped in SetUp, so the
// calls and log lines a test reads begin with its own first apply.
class MirraneApply : public EngineTest::EngineFixture {
 protected:
  void SetUp() override {
    EngineTest::EngineFixture::SetUp();
    ASSERT_EQ(m_mgr.Init(false), S_OK);
    ASSERT_NE(m_mgr.m_pBlackMist, nullptr) << "the test module must stand under Kernel/Photo";
    TakeTrace();
    ClearLog();
  }
  void TearDown() override {
    // m_mgr is a member and would outlive TearDown. Releasing it here puts the module's last calls
    // before the base class tears down; the destructor then finds nothing left to release.
    m_mgr.Uninit();
    EngineTest::EngineFixture::TearDown();
  }
  // Takes the trace and thereby empties it, so in a loop over effects each pass sees its own
  // calls. Call it once per apply and keep the result.
  std::vector<ModuleCall> Calls() { return kel_test::ModuleCalls(TakeTrace(), "Mirrane"); }
  // Reads the log without emptying it, so tests that count these lines in a loop use ClearLog
  // between the passes.
  std::vector<std::string> ManagerLines() { return LinesWith("ParamMgr::MirraneMgr::ApplyEffect"); }

  MirraneMgr m_mgr;
};

// What differs between the overloads: the block, the call, the module's
// record read back, and the pixel work (byte b of a pixel before -> after).
struct Effect {
  const char* kind;
  std::function<void(EngineEffectParams&, int32_t, int32_t, int32_t, int32_t)> setRegion;
  std::function<HRESULT(MirraneMgr&, const DspFrameTask*, const EngineEffectParams&)> apply;
  // b is the byte within a pixel: 0 to 2 are B, G and R, 3 is alpha.
  std::function<uint8_t(uint8_t before, uint32_t b)> pixel;
};

// Black mist with first setting 0.3 takes 30 from B, G, R; halation with 200
// raises R to 200.
EngineEffectParams Settings() {
  // The values differ from field to field, so two swapped fields in the record show up. The region
  // is left for setRegion, and the pixel functions below depend on 0.3 and 200: change them
  // together.
  EngineEffectParams p;
  p.blackMist.fList2 = 0.3f;
  p.blackMist.fList3 = 1.5f;
  p.blackMist.nList1 = 77;
  p.blackMist.nPassThrough = 9;
  p.halation.nList1 = 200;
  p.halation.nList2 = 12;
  p.halation.nList3 = 13;
  p.halation.nList4 = 14;
  p.halation.nList5 = 15;
  p.halation.nList6 = 16;
  return p;
}

// The subtraction stops at zero: a byte of 100 becomes 70 and a byte of 20 becomes 0. Alpha, byte
// 3, passes through.
const Effect kBlackMist{
    "BlackMist",
    [](EngineEffectParams& p, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
      SetRegion(p.blackMist.nRegion, x0, y0, x1, y1);
    },
    [](MirraneMgr& m, const DspFrameTask* f, const EngineEffectParams& p) { return m.ApplyEffect(f, &p.blackMist); },
    [](uint8_t v, uint32_t b) -> uint8_t { return b == 3 ? v : (v < 30 ? 0 : v - 30); }};
// Touches R alone and never lowers it: 150 becomes 200, while 230 stays.
const Effect kHalation{
    "Halation",
    [](EngineEffectParams& p, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
      SetRegion(p.halation.nRegion, x0, y0, x1, y1);
    },
    [](MirraneMgr& m, const DspFrameTask* f, const EngineEffectParams& p) { return m.ApplyEffect(f, &p.halation); },
    [](uint8_t v, uint32_t b) -> uint8_t { return b == 2 && v < 200 ? 200 : v; }};

// The region image of a record and the record's region words.
struct RecordView {
  // In the records checked below, entries 0 and 2 point at the same pixels and entry 1 has a null
  // pointer but the same size and stride.
  EffectImage image[3];
  int32_t region[4];
};
// The two record types share no base, but both have image and nRegion, so a generic lambda can
// fill one view from either. The copies take their size from the view, so its arrays must match
// those of the records.
RecordView View(const ModuleCall& apply, const char* kind) {
  RecordView v{};
  auto fill = [&](const auto& record) {
    std::memcpy(v.image, record.image, sizeof v.image);
    std::memcpy(v.region, record.nRegion, sizeof v.region);
  };
  // Compared as a string, since comparing two const char pointers would compare addresses.
  if (std::string(kind) == "BlackMist")
    fill(apply.Record<BlackMistParam>(0));
  else
    fill(apply.Record<HalationParam>(0));
  return v;
}

TEST_F(MirraneApply, BothOverloadsHandOverTheirBlockWithTheRegionImages) {
  for (const Effect& e : {kBlackMist, kHalation}) {
    SCOPED_TRACE(e.kind);
    Frame frame;
    EngineEffectParams params = Settings();
    // Right and bottom are exclusive: columns 2 to 6 and rows 1 to 4 give 5 by 4 pixels, the two
    // words Prepare receives.
    e.setRegion(params, 2, 1, 7, 5);
    // Both blocks are saved, so the test also notices one effect writing into the block of the
    // other.
    const BlackMistParam mistBefore = params.blackMist;
    const HalationParam halationBefore = params.halation;
    EXPECT_EQ(e.apply(m_mgr, &frame.task, params), S_OK);
    // The record is a copy: the block stays as it was.
    EXPECT_EQ(std::memcmp(&params.blackMist, &mistBefore, sizeof mistBefore), 0);
    EXPECT_EQ(std::memcmp(&params.halation, &halationBefore, sizeof halationBefore), 0);
    const std::vector<ModuleCall> calls = Calls();
    // The slots run as Prepare, Apply, EndFrame. It is an ASSERT because the lines below index
    // into the calls.
    ASSERT_EQ(kel_test::CallNames(calls), (std::vector<std::string>{std::string(e.kind) + " Prepare",
                                                                     std::string(e.kind) + " Apply",
                                                                     std::string(e.kind) + " EndFrame"}));
    EXPECT_EQ(calls[0].words, (std::vector<std::string>{"5", "4"}));
    const RecordView v = View(calls[1], e.kind);
    // First pixel of the region: 2 pixels of 4 bytes plus 1 row of 72 bytes, offset 80.
    uint8_t* p = frame.dst.data() + 2 * 4 + 1 * 72;
    EXPECT_EQ(Fields(v.image[0]), (Image{p, 5, 4, 72, 4, 0}));
    EXPECT_EQ(Fields(v.image[1]), (Image{nullptr, 5, 4, 72, 4, 0}));
    EXPECT_EQ(Fields(v.image[2]), (Image{p, 5, 4, 72, 4, 0}));
    // The region words count from the image handed over, which already starts at the region. They
    // are 0, 0, 5, 4 and not 2, 1, 7, 5; passing frame coordinates would apply the offset twice.
    EXPECT_EQ(std::vector<int32_t>(v.region, v.region + 4), (std::vector<int32_t>{0, 0, 5, 4}));
    if (std::string(e.kind) == "BlackMist") {
      const BlackMistParam r = calls[1].Record<BlackMistParam>(0);
      EXPECT_EQ(r.fList2, 0.3f);
      EXPECT_EQ(r.fList3, 1.5f);
      EXPECT_EQ(r.nList1, 77);
      EXPECT_EQ(r.nPassThrough, 9u);
    } else {
      const HalationParam r = calls[1].Record<HalationParam>(0);
      EXPECT_EQ((std::vector<int32_t>{r.nList1, r.nList2, r.nList3, r.nList4, r.nList5, r.nList6}),
                (std::vector<int32_t>{200, 12, 13, 14, 15, 16}));
    }
    // The module's work lands in the region only.
    for (uint32_t y = 1; y < 5; ++y)
      for (uint32_t x = 2; x < 7; ++x)
        for (uint32_t b = 0; b < 4; ++b) ASSERT_EQ(frame.At(x, y, b), e.pixel(Frame::Dst(x, y, b), b)) << x << "," << y;
    EXPECT_EQ(frame.ChangedOutside(2, 1, 7, 5), 0u);
    // A successful apply writes no manager line, so a line in the log means trouble.
    EXPECT_TRUE(ManagerLines().empty());
  }
}

// EndFrame must follow even when Apply fails, and the failure still reaches the caller as E_FAIL.
// The frame stays as it was.
TEST_F(MirraneApply, AFailingApplyIsLoggedAfterTheEndOfTheFrame) {
  SetFlags("Mirrane.FailApply");
  for (const Effect& e : {kBlackMist, kHalation}) {
    SCOPED_TRACE(e.kind);
    Frame frame;
    EngineEffectParams params = Settings();
    e.setRegion(params, 0, 0, 16, 8);
    // The check below compares the full list of lines, so the line left by the previous effect has
    // to go first.
    ClearLog();
    EXPECT_EQ(e.apply(m_mgr, &frame.task, params), E_FAIL);
    EXPECT_EQ(kel_test::CallNames(Calls()), (std::vector<std::string>{std::string(e.kind) + " Prepare",
                                                                       std::string(e.kind) + " Apply",
                                                                       std::string(e.kind) + " EndFrame"}));
    EXPECT_EQ(ManagerLines(),
              std::vector<std::string>{"ParamMgr::MirraneMgr::ApplyEffect " + std::string(e.kind) + " apply failed"});
    EXPECT_EQ(frame.dst, frame.Original());
  }
}

// An empty region is not an error: the result is S_OK and the module still gets its three calls,
// with a size of zero. The image pointer still names the region's corner, pixel (3, 2), and not
// null.
TEST_F(MirraneApply, AnEmptyRegionPreparesWidthZeroAndStillApplies) {
  for (const Effect& e : {kBlackMist, kHalation}) {
    SCOPED_TRACE(e.kind);
    Frame frame;
    EngineEffectParams params = Settings();
    e.setRegion(params, 3, 2, 3, 6);  // x1 = x0
    EXPECT_EQ(e.apply(m_mgr, &frame.task, params), S_OK);
    const std::vector<ModuleCall> calls = Calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].words, (std::vector<std::string>{"0", "0"}));  // an empty rectangle has no height either
    const RecordView v = View(calls[1], e.kind);
    EXPECT_EQ(Fields(v.image[0]), (Image{frame.Px(3, 2), 0, 0, 72, 4, 0}));
    EXPECT_EQ(std::vector<int32_t>(v.region, v.region + 4), (std::vector<int32_t>{0, 0, 0, 0}));
    EXPECT_EQ(frame.dst, frame.Original());
  }
}

// In each case x0 to y1 is the region asked for, and x, y, w and h are what must be left after
// clipping. Prepare, the image pointer and the changed pixels all have to follow the clipped
// values.
TEST_F(MirraneApply, RegionsAreClippedToTheFrame) {
  for (const EngineTest::RegionCase& r : EngineTest::kRegions) {
    for (const Effect& e : {kBlackMist, kHalation}) {
      SCOPED_TRACE(std::string(e.kind) + ", " + r.name);
      Frame frame;
      EngineEffectParams params = Settings();
      e.setRegion(params, r.x0, r.y0, r.x1, r.y1);
      EXPECT_EQ(e.apply(m_mgr, &frame.task, params), S_OK);
      const std::vector<ModuleCall> calls = Calls();
      ASSERT_EQ(calls.size(), 3u);
      EXPECT_EQ(calls[0].words, (std::vector<std::string>{std::to_string(r.w), std::to_string(r.h)}));
      const RecordView v = View(calls[1], e.kind);
      EXPECT_EQ(Fields(v.image[0]), (Image{frame.Px(r.x, r.y), r.w, r.h, 72, 4, 0}));
      EXPECT_EQ(Fields(v.image[2]), Fields(v.image[0]));
      EXPECT_EQ(frame.ChangedOutside(r.x, r.y, r.x + r.w, r.y + r.h), 0u);
    }
  }
}

// The frame is checked before the module is involved: E_INVALIDARG, one log line, no Prepare and
// hence no EndFrame either.
TEST_F(MirraneApply, FramesThatCannotBeWrittenAreRefusedBeforeTheModule) {
  for (const Effect& e : {kBlackMist, kHalation}) {
    for (const EngineTest::BadFrame& b : EngineTest::kBadFrames) {
      SCOPED_TRACE(std::string(e.kind) + " " + b.name);
      Frame frame;
      // Alters the task, not the pixel buffer, so the buffer can still be compared with its
      // original content.
      b.change(frame.task);
      EngineEffectParams params = Settings();
      e.setRegion(params, 0, 0, 4, 4);
      EXPECT_EQ(e.apply(m_mgr, &frame.task, params), E_INVALIDARG);
      EXPECT_EQ(ManagerLines().size(), 1u);
      ClearLog();
      EXPECT_TRUE(Calls().empty());
      EXPECT_EQ(frame.dst, frame.Original());
    }
  }
}

}  // namespace
