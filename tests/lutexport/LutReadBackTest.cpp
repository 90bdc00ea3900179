// Files of every format read back by OpenColorIO and by ffmpeg's lut3d
// filter, for an identity lattice and for a lattice of uneven values.
#include <gtest/gtest.h>

#include "LutExportSupport.h"
#include "pixel/LutExport.h"

namespace {

using namespace LutExportTest;

// The lattice of nodes in the writer's order for format.
std::vector<uint8_t> LatticeOf(const NodeBytes& nodes, int N, uint32_t format) {
  std::vector<uint8_t> pixels(nodes.size() * 4);
  for (int b = 0; b < N; ++b)
    for (int g = 0; g < N; ++g)
      for (int r = 0; r < N; ++r) {
        const size_t at = format == LUT_FORMAT_CUBE ? Node(r, g, b, N) : Node(b, g, r, N);
        const auto& rgb = nodes[Node(r, g, b, N)];
        pixels[at * 4] = rgb[2];
        pixels[at * 4 + 1] = rgb[1];
        pixels[at * 4 + 2] = rgb[0];
        pixels[at * 4 + 3] = 255;
      }
  return pixels;
}

// Every node a different mix of its levels, so an axis or order mix-up shows.
NodeBytes Scrambled(int N) {
  NodeBytes nodes = IdentityNodes(N);
  for (size_t k = 0; k < nodes.size(); ++k) {
    const auto level = nodes[k];
    nodes[k] = {static_cast<uint8_t>((level[1] + 3 * k) & 0xFF), static_cast<uint8_t>(255 - level[2]),
                static_cast<uint8_t>((level[0] * 7 + k) & 0xFF)};
  }
  return nodes;
}

class LutReadBack : public ::testing::TestWithParam<ReadBackCase> {};

TEST_P(LutReadBack, IdentityAndScrambledLattices) {
  const ReadBackCase& c = GetParam();
  ScratchFolder dir;
  for (const NodeBytes& nodes : {IdentityNodes(c.N), Scrambled(c.N)}) {
    const std::vector<uint8_t> pixels = LatticeOf(nodes, c.N, c.format);
    ASSERT_EQ(OutputLutByLutImage(c.format, pixels.data(), 0, c.N, u"lut", dir.Wide().c_str(), u"Studio \u00e9",
                                  u"2024"),
              S_OK);
    ExpectReadBack(c, dir.Path() / (std::string("lut") + c.extension), nodes, dir.Path());
  }
}

INSTANTIATE_TEST_SUITE_P(Readers, LutReadBack, ::testing::ValuesIn(ReadBackCases()),
                         [](const auto& info) { return CaseName(info.param); });

}  // namespace
