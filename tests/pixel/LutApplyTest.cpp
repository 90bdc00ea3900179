/*
 * Checks how a colour table is applied to an image: which form is chosen, how the table record is
 * read, how the image region is handled and what is refused. Small images and simple tables keep
 * the expected bytes computable by hand. The choice of form is steered by the forced SIMD limit
 * and observed through the captured log and through the output, as the two forms scale
 * differently.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "LogCapture.h"
#include "pixel/CpuSimdLevel.h"
#include "pixel/LutApply.h"

namespace {

// A LUT record filled with one value everywhere.
template <typename Lut>
void FillConstant(Lut& lut, uint32_t n, bool is3D, float value) {
  // Three floats per entry: size 2 takes 24 values for a 3D table and 6 for a 1D one.
  lut.nSize = n;
  lut.Allocate(static_cast<int32_t>(3 * (is3D ? n * n * n : n)));
  for (int32_t i = 0; i < lut.nCount; ++i) lut.pValues[i] = value;
}

ImageDesc Describe(std::vector<uint8_t>& pixels, uint32_t width, uint32_t height, uint32_t bytesPerPixel) {
  ImageDesc desc;
  desc.pPixels = pixels.data();
  desc.nWidth = width;
  desc.nHeight = height;
  // Rows are packed without padding. The region fields aren't set, which stands for the whole
  // image.
  desc.nRowLength = width * bytesPerPixel;
  desc.nPixelType = bytesPerPixel == 4 ? IMAGE_PIXEL_TYPE_BGRA8 : IMAGE_PIXEL_TYPE_BGR8;
  return desc;
}

class LutApplyTest : public ::testing::Test {
 protected:
  // Runs even when an ASSERT ends a test early, so a forced limit can't leak into the next test.
  void TearDown() override { KelPixel::ForceCpuSimdLevelLimit(0); }
};

// The vector form (s = 255) runs on SSE2 processors, the normal form (s = 254) below.
TEST_F(LutApplyTest, ApplyLut3DChoosesTheFormByTheSimdLevel) {
  tagLut3D lut;
  // A table of ones over black pixels shows the factor s itself: 255 from the vector form, 254
  // from the normal one.
  FillConstant(lut, 2, true, 1.0f);
  const struct {
    int limit;
    uint8_t expected;
    const char* form;
  } cases[] = {{0, 255, "Lut3D_Linear_SIMD"}, {3, 255, "Lut3D_Linear_SIMD"}, {2, 254, "Lut3D_Linear_normal"},
               {1, 254, "Lut3D_Linear_normal"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limit);
    KelPixel::ForceCpuSimdLevelLimit(c.limit);
    std::vector<uint8_t> pixels(4 * 3 * 2, 0);
    // A new capture for each case, so the count of 1 belongs to this call alone.
    PixelTest::LogCapture log;
    ASSERT_EQ(ApplyLut3D(Describe(pixels, 3, 2, 4), &lut, 100, 1), S_OK);
    EXPECT_EQ(log.CountContaining(std::string(c.form) + "() enter"), 1u);
    for (size_t i = 0; i < pixels.size(); ++i) EXPECT_EQ(pixels[i], i % 4 == 3 ? 0 : c.expected) << i;
  }
}

TEST_F(LutApplyTest, ReadsTheRecordAndLeavesTheCallersDescriptor) {
  // Domain [0.5, 1] on channel 0: bytes at or below 127 take lattice index 0.
  tagLut3D lut;
  lut.nSize = 2;
  lut.Allocate(3 * 8);
  // Axis 0 varies fastest in the table, so the lowest bit of the entry number is its index on that
  // axis.
  for (int i = 0; i < 8; ++i)
    for (int c = 0; c < 3; ++c) lut.pValues[3 * i + c] = (i & 1) ? 1.0f : 0.0f;  // follows axis 0 only
  lut.fDomainMin[0] = 0.5f;
  std::vector<uint8_t> pixels = {0, 0, 0, 9, 255, 255, 255, 9};
  const ImageDesc desc = Describe(pixels, 2, 1, 4);
  const ImageDesc before = desc;
  ASSERT_EQ(ApplyLut3D(desc, &lut, 100, 0), S_OK);
  EXPECT_EQ(std::memcmp(&desc, &before, sizeof desc), 0);  // all zeros stays all zeros
  EXPECT_EQ(pixels, (std::vector<uint8_t>{0, 0, 0, 9, 255, 255, 255, 9}));

  // 1D curves over three-byte pixels: channel c follows curve c.
  tagLut1D curves;
  curves.nSize = 2;
  curves.Allocate(6);
  // Values are interleaved by entry: curve 0 falls from 1 to 0, curve 1 rises from 0 to 1, and
  // curve 2 stays at 0.5. Three different curves make a swapped channel visible.
  const float values[6] = {1.0f, 0.0f, 0.5f, 0.0f, 1.0f, 0.5f};
  std::memcpy(curves.pValues, values, sizeof values);
  std::vector<uint8_t> bgr = {0, 0, 0, 255, 255, 255};
  ASSERT_EQ(ApplyLut1D(Describe(bgr, 2, 1, 3), &curves, 100, 1), S_OK);
  // Normal form, s = 254: 1.0 -> 254, 0.5 -> 127. Byte 255 keeps 255 x (1 - 254/255),
  // 0.99999994 in single precision: alone it truncates to 0; 254 + it and 127 + it
  // round to 255.0 and 128.0.
  EXPECT_EQ(bgr, (std::vector<uint8_t>{254, 0, 127, 0, 255, 128}));
}

TEST_F(LutApplyTest, TheFormsCompleteTheirOwnCopyOfTheRegion) {
  tagLut1D lut;
  FillConstant(lut, 2, false, 0.0f);
  std::vector<uint8_t> pixels(4 * 5 * 3, 200);
  ImageDesc desc = Describe(pixels, 5, 3, 4);
  // Called directly, a form fills in the empty region of the descriptor it gets: right and bottom
  // become the width 5 and the height 3. Through ApplyLut3D the caller's descriptor keeps its
  // zeros.
  ASSERT_EQ(Lut1D_Linear_normal(&desc, &lut, 0, 0), S_OK);
  EXPECT_EQ(desc.nRight, 5);
  EXPECT_EQ(desc.nBottom, 3);
}

TEST_F(LutApplyTest, RefusedCallsWriteNothing) {
  tagLut3D lut;
  FillConstant(lut, 3, true, 0.25f);
  tagLut3D empty;  // size 0, no table
  std::vector<uint8_t> pixels(4 * 4 * 4, 77);
  // The descriptors copied from this one, except the one with its pointer cleared, refer to the
  // same pixels, so a single comparison at the end covers the refused calls.
  ImageDesc desc = Describe(pixels, 4, 4, 4);
  ImageDesc sixteenBit = desc;
  sixteenBit.nPixelType = IMAGE_PIXEL_TYPE_BGRA16;
  ImageDesc noPixels = desc;
  noPixels.pPixels = nullptr;
  ImageDesc outside = desc;
  // One column past the width of 4. The region is refused as a whole, not cut down to the image.
  outside.nRight = 5;
  outside.nBottom = 1;
  PixelTest::LogCapture log;
  EXPECT_EQ(ApplyLut3D(sixteenBit, &lut, 70, 1), E_INVALIDARG);
  EXPECT_EQ(log.CountContaining("doesn't support the pixel format = 3"), 1u);
  EXPECT_EQ(ApplyLut3D(noPixels, &lut, 70, 1), E_INVALIDARG);
  EXPECT_EQ(ApplyLut3D(desc, nullptr, 70, 1), E_INVALIDARG);
  EXPECT_EQ(ApplyLut3D(desc, &empty, 70, 1), E_INVALIDARG);
  EXPECT_EQ(ApplyLut3D(outside, &lut, 70, 1), E_INVALIDARG);
  EXPECT_EQ(ApplyLut1D(outside, nullptr, 70, 1), E_INVALIDARG);
  EXPECT_EQ(Lut3D_Linear_SIMD(nullptr, &lut, 70, 1), E_INVALIDARG);
  EXPECT_EQ(Lut3D_Linear_normal(nullptr, &lut, 70, 1), E_INVALIDARG);
  EXPECT_EQ(Lut1D_Linear_normal(nullptr, nullptr, 70, 1), E_INVALIDARG);
  EXPECT_EQ(pixels, std::vector<uint8_t>(4 * 4 * 4, 77));
  // A refused call must leave before the closing log line of a form.
  EXPECT_EQ(log.CountContaining("() end"), 0u);
}

}  // namespace
