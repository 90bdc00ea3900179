// Constructed values and ownership rules of the smaller shared records.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>

#include "kel/KelHistogram.h"
#include "kel/KelImage.h"
#include "kel/KelKeyframes.h"
#include "kel/KelLut.h"
#include "kel/KelMaskInfo.h"

namespace {

// Pins the starting values, memory layout and ownership of the small records for histograms,
// images, masks, lookup tables and keyframes. Layout is checked on raw bytes or by offsets at
// compile time, so a moved or resized field fails there even if the names still compile. Ownership
// is checked by destroying records through base pointers: a mask record leaves its data to others,
// while a lookup table frees its own.
TEST(SharedRecords, EmptyHistogramRecordIsZeroExceptTheFlagByte) {
  alignas(HistogramRecord) uint8_t raw[sizeof(HistogramRecord)];
  std::memset(raw, 0xCD, sizeof raw);
  new (raw) HistogramRecord;
  // ASSERT stops at the first wrong byte, where EXPECT could report thousands.
  for (size_t i = 0; i < 4168; ++i) ASSERT_EQ(raw[i], i == 4132 ? 1 : 0) << "byte " << i;
}

TEST(SharedRecords, HistogramRequestsInSubmissionOrder) {
  // The first two requests share function id 0x23 and differ only in the flag, so flag and id are
  // compared as pairs at each position.
  const uint32_t flags[] = {0x2, 0x1000, 0x8, 0x4};
  const uint32_t ids[] = {0x23, 0x23, 0x63, 0x33};
  // Checked first because the loop indexes four entries.
  ASSERT_EQ(std::size(kHistogramRequests), 4u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(kHistogramRequests[i].nFlag, flags[i]);
    EXPECT_EQ(kHistogramRequests[i].functionId, ids[i]);
  }
  EXPECT_EQ(kAnalysisRequest.nFlag, 0x4000u);
}

TEST(SharedRecords, ImageDescriptorsAndEngineParameterRecords) {
  ImageDesc d;
  EXPECT_EQ(d.pPixels, nullptr);
  EXPECT_EQ(d.nPixelType, 2u);
  EXPECT_EQ(d.b16Bit, 0u);
  EXPECT_EQ(d.nRight, 0);
  uint8_t pixel[8];
  // Eight bytes per pixel give rows of 3 x 8 = 24. The buffer holds a single pixel, so the call
  // may describe a 3 x 2 image but not touch all of it.
  d.Describe16Bit(pixel, 3, 2);
  EXPECT_EQ(d.nRowLength, 24u);
  EXPECT_EQ(d.nBitsPerChannel, 16u);
  EXPECT_EQ(d.nMaxValue, 65535u);
  EXPECT_EQ(d.nPixelType, 3u);
  EXPECT_EQ(d.b16Bit, 1u);

  SourceImageParams s;
  // 0x3F800000 is the bit pattern of 1.0f; the other eight words are zero.
  const uint32_t sourceWords[9] = {0x3F800000u, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(&s, sourceWords, sizeof sourceWords), 0);

  OverlayParams o;
  const uint32_t constructed[12] = {0, 0, 0, 0, 0, 65535, 1, 0, 0, 0, 65535, 1};
  EXPECT_EQ(std::memcmp(o.nWord, constructed, sizeof constructed), 0);
  o.SetForOverlay();
  // Words 0, 2 and 9 change, to 0xFD, 255 and 255; the other nine keep their constructed values.
  const uint32_t overlay[12] = {0xFD, 0, 255, 0, 0, 65535, 1, 0, 0, 255, 65535, 1};
  EXPECT_EQ(std::memcmp(o.nWord, overlay, sizeof overlay), 0);
  EXPECT_EQ(o.llWord[0], 0u);
  EXPECT_EQ(o.llWord[1], 0u);
}

TEST(SharedRecords, MaskInfoDestructionLeavesTheDataAlive) {
  auto* data = new GradientMaskData{7, 10, 20, 1.5f, 0.25f};
  BaseMaskInfo* info = new GradientMaskInfo;
  EXPECT_EQ(info->InfoType, 38u);
  EXPECT_EQ(info->data, nullptr);
  EXPECT_EQ(info->count, 0);
  info->data = data;
  info->count = 1;
  delete info;  // through the virtual destructor
  // If the record's destructor released the data, this read would be a use after free and the
  // delete below a double free.
  EXPECT_EQ(data->nMaskId, 7);  // still owned by the release path
  delete data;
  EXPECT_EQ(EllipseMaskInfo().InfoType, 118u);
  EXPECT_EQ(CompressMaskInfo().InfoType, 54u);
  EXPECT_EQ(EllipseMaskData().dValue, 50.0);
}

TEST(SharedRecords, LutRecordsStartEmptyAndOwnAnAlignedTable) {
  std::unique_ptr<tagLutBase> lut3(new tagLut3D);
  std::unique_ptr<tagLutBase> lut1(new tagLut1D);
  EXPECT_EQ(lut3->nKind, 1u);
  EXPECT_EQ(lut1->nKind, 0u);
  for (tagLutBase* l : {lut3.get(), lut1.get()}) {
    EXPECT_EQ(l->nSize, 0u);
    EXPECT_EQ(l->nCount, 0);
    EXPECT_EQ(l->pValues, nullptr);
    EXPECT_EQ(l->fDomainMin[2], 0.0f);
    EXPECT_EQ(l->fDomainMax[0], 1.0f);
  }
  // The kind number and the dynamic type have to agree: 1 for the 3D table, 0 for the 1D one.
  EXPECT_NE(dynamic_cast<tagLut3D*>(lut3.get()), nullptr);
  EXPECT_EQ(dynamic_cast<tagLut1D*>(lut3.get()), nullptr);
  lut3->Allocate(3 * 17 * 17 * 17);
  ASSERT_NE(lut3->pValues, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(lut3->pValues) % 16, 0u);
  // 3 x 17 x 17 x 17 is 14739 values, so this writes the last one, index 14738, which a short
  // allocation would not cover.
  lut3->pValues[3 * 17 * 17 * 17 - 1] = 1.0f;
  lut3->Allocate(0);  // frees the table; the destructor then frees nothing
  EXPECT_EQ(lut3->pValues, nullptr);
  EXPECT_EQ(lut3->nCount, 0);
  lut1->Allocate(3 * 1024);  // released by the destructor (checked by the leak sanitizer)
}

// A host-built record of the documented shape: header word, then lists 24
// bytes apart from byte 8.
struct SampleEffectData {
  EffectDataHead head;
  KeyframeList<double> vExposure;
  KeyframeList<int32_t> vBlacks;
  KeyframeList<int32_t*> vCurve;
};

TEST(SharedRecords, KeyFormsAndRecordShape) {
  // A list takes 24 bytes whatever its element type, so after the 8-byte head the offsets are 8,
  // 32 (0x20) and 56 (0x38).
  static_assert(offsetof(SampleEffectData, vExposure) == EffectDataLayout::ListOffset(0));
  static_assert(offsetof(SampleEffectData, vBlacks) == 0x20);
  static_assert(offsetof(SampleEffectData, vCurve) == 0x38);
  KeyValueF64 k{1000000, 1.5, LINE_STYLE_LINEAR};
  uint8_t raw[24];
  // Time, value and style are read from 0, 8 and 16; bytes 20 to 23 are tail padding and are not
  // examined.
  std::memcpy(raw, &k, sizeof raw);
  int64_t time;
  double value;
  int32_t style;
  std::memcpy(&time, raw + 0, 8);
  std::memcpy(&value, raw + 8, 8);
  std::memcpy(&style, raw + 16, 4);
  EXPECT_EQ(time, 1000000);
  EXPECT_EQ(value, 1.5);
  EXPECT_EQ(style, 2);
  EXPECT_EQ(LINE_STYLE_NEXT, 1);
}

}  // namespace
