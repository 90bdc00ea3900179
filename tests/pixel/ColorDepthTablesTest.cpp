/*
 * Checks the tables that turn 8-bit codes into linear light and back, using spot values from both
 * branches of the curve, the end points and the range of the results.
 */
#include <gtest/gtest.h>

#include <set>

#include "pixel/ColorDepthKernels.h"

namespace {

using namespace KelPixel;

TEST(ColorDepthTables, TellingDecodeEntries) {
  double decode[256];
  uint16_t decode12[256];
  FillDecodeTables(255, decode, decode12);
  const struct {
    int code;
    uint16_t value;
  } expected[] = {{0, 0}, {1, 1}, {2, 2}, {10, 12}, {50, 131}, {128, 884}, {200, 2366}, {254, 4060}, {255, 4096}};
  for (const auto& e : expected) EXPECT_EQ(decode12[e.code], e.value) << "code " << e.code;
  EXPECT_EQ(decode[0], 0.0);
  EXPECT_EQ(decode[255], 1.0);
  EXPECT_DOUBLE_EQ(decode[10], 10.0 / 255 / 12.92);  // 0.0392 <= 0.04045: linear branch
  // Two codes sharing a value could not both be restored by the encode table.
  EXPECT_EQ(std::set<uint16_t>(decode12, decode12 + 256).size(), 256u);
}

TEST(ColorDepthTables, TellingEncodeEntries) {
  uint16_t fine[16 * 255 + 1];
  uint16_t encode[kEncodeTableSize];
  FillEncodeTables(255, 16, fine, encode);
  const struct {
    int index;
    uint16_t code;
  } expected[] = {{0, 0}, {1, 1}, {12, 10}, {16, 13}, {100, 43}, {1000, 135}, {2048, 188}, {4095, 255}, {4096, 255}};
  for (const auto& e : expected) EXPECT_EQ(encode[e.index], e.code) << "index " << e.index;
  for (int j = 0; j < kEncodeTableSize; ++j) ASSERT_LE(encode[j], 255) << j;
  // This table reaches 1.0 at index 16 x 255 = 4080, the other one at 4096, so equal indices stand
  // for slightly different light levels.
  EXPECT_EQ(fine[0], 0);
  EXPECT_EQ(fine[16 * 255], 255);
  EXPECT_EQ(fine[2048], 188);  // 2048 / 4080 = 0.50196
}

}  // namespace
