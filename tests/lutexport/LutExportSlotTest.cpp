// Agent slot 29: the frame check, the lattice in the source buffer, the frame
// call's failure, and the export of a clip's grade read back by independent
// readers.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "LutExportAgent.h"
#include "pixel/LutExport.h"

namespace {

using namespace LutExportTest;

constexpr uint32_t kClip = 3;

class LutExportSlot : public LutExportFixture {
 protected:
  ScratchFolder dir;
};

// ---- refusals: nothing is written ------------------------------------------------------------

TEST_F(LutExportSlot, FrameAndArgumentChecks) {
  AddGradedClip(kClip);
  constexpr int N = 4;  // 16 x 4 pixels, stride 64
  struct Row {
    const char* what;
    std::function<void(LatticeFrame&)> change;
    uint32_t format = LUT_FORMAT_CUBE;
    uint32_t size = N;
    const char16_t* name = u"grade";
    bool emptyFolder = false;
    HRESULT expected = E_INVALIDARG;
  };
  std::vector<uint8_t> wide(64 * 4 * 2, 0xCD);
  const Row rows[] = {
      {"no task", nullptr},
      {"no source", [](LatticeFrame& f) { f.task.srcBuffer = nullptr; }},
      {"no destination", [](LatticeFrame& f) { f.task.destBuffer = nullptr; }},
      {"destination width", [](LatticeFrame& f) { f.task.nDestWidth = 8; }},
      {"destination height", [](LatticeFrame& f) { f.task.nDestHeight = 3; }},
      {"destination stride", [&](LatticeFrame& f) { f.task.destBuffer = wide.data(), f.task.nDestStride = 128; }},
      {"padded rows", [](LatticeFrame& f) { f.task.nSrcStride = f.task.nDestStride = 68; }},
      {"too few pixels", [](LatticeFrame& f) { f.task.nSrcHeight = f.task.nDestHeight = 3; }},
      {"region offset", [](LatticeFrame& f) { f.task.roi = TaskRoi{1, 0, 0, 0, 0}; }},
      {"region part", [](LatticeFrame& f) { f.task.roi = TaskRoi{0, 0, 8, 4, 0}; }},
      {"region negative", [](LatticeFrame& f) { f.task.roi = TaskRoi{0, -1, 0, 0, 0}; }},
      {"analysis only", [](LatticeFrame& f) { f.task.nFlags = DSP_FLAG_ANALYSIS_ONLY; }},
      {"size 0", [](LatticeFrame&) {}, LUT_FORMAT_CUBE, 0},
      {"size 1", [](LatticeFrame&) {}, LUT_FORMAT_3DL, 1},
      {"size 257", [](LatticeFrame&) {}, LUT_FORMAT_MGA, 257},
      {"size 2^31", [](LatticeFrame&) {}, LUT_FORMAT_MGA, 0x80000000u},
      {"format 2", [](LatticeFrame&) {}, 2, N, u"grade", false, E_FAIL},
      {"name with a slash", [](LatticeFrame&) {}, LUT_FORMAT_CUBE, N, u"../grade"},
      {"empty name", [](LatticeFrame&) {}, LUT_FORMAT_CUBE, N, u""},
      {"empty folder", [](LatticeFrame&) {}, LUT_FORMAT_CUBE, N, u"grade", true},
      {"no name", [](LatticeFrame&) {}, LUT_FORMAT_CUBE, N, nullptr, false, E_POINTER},
  };
  for (const Row& row : rows) {
    LatticeFrame frame(kClip, N, kSecond);
    if (row.change) row.change(frame);
    const std::vector<uint8_t> src = frame.src, dst = frame.dst;
    ClearLog();
    const HRESULT hr = agent->OutputLutByLutImage(&engine, engines.colorMatch, row.change ? &frame.task : nullptr,
                                                  row.format, 0, row.size, row.name,
                                                  row.emptyFolder ? u"" : dir.Wide().c_str(), u"", u"");
    EXPECT_EQ(hr, row.expected) << row.what;
    EXPECT_EQ(frame.src, src) << row.what;
    EXPECT_EQ(frame.dst, dst) << row.what;
    EXPECT_EQ(wide, std::vector<uint8_t>(wide.size(), 0xCD)) << row.what;
    EXPECT_GE(LogLinesWith("OutputLutByLutImage").size(), 1u) << row.what;
    EXPECT_TRUE(LogLinesWith("ApplyDspAgentEffect").empty()) << row.what;  // the frame call did not run
  }
  EXPECT_TRUE(dir.Files().empty());

  // The whole region named explicitly, and a frame larger than the lattice, are fine.
  LatticeFrame whole(kClip, N, kSecond);
  whole.task.roi = TaskRoi{0, 0, 16, 4, 0};
  EXPECT_EQ(Export(whole, LUT_FORMAT_CUBE, 3, dir.Wide()), S_OK);
  EXPECT_EQ(dir.Files(), std::vector<std::string>{"grade.cube"});
}

TEST_F(LutExportSlot, FailedFrameCallWritesNoFile) {
  AddGradedClip(kClip);
  LatticeFrame frame(kClip, 3, kSecond);
  const std::vector<uint8_t> dst = frame.dst;
  ClearLog();
  EXPECT_EQ(agent->OutputLutByLutImage(nullptr, engines.colorMatch, &frame.task, LUT_FORMAT_CUBE, 0, 3, u"grade",
                                       dir.Wide().c_str(), u"", u""),
            E_INVALIDARG);
  EXPECT_EQ(frame.dst, dst);
  EXPECT_EQ(LogLinesWith("ApplyDspAgentEffect returned 0x80070057, no file written").size(), 1u);
  EXPECT_TRUE(dir.Files().empty());
}

// ---- the lattice and the identity -------------------------------------------------------------

TEST_F(LutExportSlot, LatticeLandsInTheSourceInTheFormatsOrder) {
  ASSERT_EQ(agent->AddVideo(kClip, kMarkIn, kMarkIn + 10 * kSecond, 16.0 / 9.0), S_OK);  // no effect data
  const uint8_t level[3] = {0, 127, 255};
  for (uint32_t format : {LUT_FORMAT_CUBE, LUT_FORMAT_3DL, LUT_FORMAT_MGA, LUT_FORMAT_M3D}) {
    LatticeFrame frame(kClip, 3, 0);
    ASSERT_EQ(Export(frame, format, 3, dir.Wide()), S_OK) << format;
    for (int k = 0; k < 27; ++k) {
      const int fast = k % 3, mid = (k / 3) % 3, slow = k / 9;
      const int r = format == LUT_FORMAT_CUBE ? fast : slow, b = format == LUT_FORMAT_CUBE ? slow : fast;
      const uint8_t expected[4] = {level[b], level[mid], level[r], 255};
      ASSERT_EQ(0, std::memcmp(&frame.src[k * 4], expected, 4)) << "format " << format << " pixel " << k;
    }
    // Nothing to grade: the destination is the lattice.
    EXPECT_EQ(0, std::memcmp(frame.dst.data(), frame.src.data(), 27 * 4)) << format;
  }
}

TEST_F(LutExportSlot, ClipWithoutEffectDataExportsTheIdentity) {
  ASSERT_EQ(agent->AddVideo(kClip, kMarkIn, kMarkIn + 10 * kSecond, 16.0 / 9.0), S_OK);
  for (const ReadBackCase& c : ReadBackCases()) {
    if (c.N != 17 || c.reader != Reader::Ocio) continue;
    LatticeFrame frame(kClip, c.N, kSecond);
    ASSERT_EQ(Export(frame, c.format, c.N, dir.Wide()), S_OK);
    ExpectReadBack(c, dir.Path() / (std::string("grade") + c.extension), IdentityNodes(c.N), dir.Path());
  }
}

// ---- end to end --------------------------------------------------------------------------------

class LutExportGrade : public LutExportFixture, public ::testing::WithParamInterface<ReadBackCase> {
 protected:
  ScratchFolder dir;
};

// The graded clip exported at 1.5 s reads back as what the frame call renders
// for the same levels at that time.
TEST_P(LutExportGrade, FileReproducesTheFrameCall) {
  const ReadBackCase& c = GetParam();
  AddGradedClip(kClip);
  const int64_t position = 15 * kSecond / 10;
  const NodeBytes expected = RenderNodes(kClip, c.N, position);
  ASSERT_NE(expected, IdentityNodes(c.N));  // the grade changes the lattice
  LatticeFrame frame(kClip, c.N, position);
  ASSERT_EQ(Export(frame, c.format, c.N, dir.Wide(), u"grade", u"Studio", u"2024-05-01"), S_OK);
  ExpectReadBack(c, dir.Path() / (std::string("grade") + c.extension), expected, dir.Path());
  EXPECT_FALSE(engine.HasViolations());
}

std::vector<ReadBackCase> GradeCases() {
  std::vector<ReadBackCase> out;
  for (const ReadBackCase& c : ReadBackCases())
    if (c.N == 17 || c.N == 33) out.push_back(c);
  return out;
}

INSTANTIATE_TEST_SUITE_P(Readers, LutExportGrade, ::testing::ValuesIn(GradeCases()),
                         [](const auto& info) { return CaseName(info.param); });

}  // namespace
