#include "agent/ImageBuffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

TEST(ImageBuffer, NewImageCountsReferencesAndReportsItsSize) {
  CImageBuffer* image = CImageBuffer::Create(3, 2);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->GetWidth(), 3u);
  EXPECT_EQ(image->GetHeight(), 2u);
  EXPECT_EQ(image->GetBytesPerPixel(), 4u);
  EXPECT_EQ(image->AddRef(), 2u);
  EXPECT_EQ(image->Release(), 1u);
  EXPECT_EQ(image->Release(), 0u);  // destroyed here (asan reports a second free)
}

TEST(ImageBuffer, LockReportsAlignedPixelsAndUnlockKeepsTheCount) {
  CImageBuffer* image = CImageBuffer::Create(5, 7);
  ASSERT_NE(image, nullptr);
  uint8_t* pixels = nullptr;
  uint32_t width = 0;
  uint32_t height = 0;
  EXPECT_EQ(image->Lock(&pixels, &width, &height), 1u);
  ASSERT_NE(pixels, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(pixels) % 16u, 0u);
  EXPECT_EQ(width, 5u);
  EXPECT_EQ(height, 7u);
  // Rows without gaps plus 32 spare bytes are writable.
  for (uint32_t i = 0; i < 5u * 4u * 7u + 32u; ++i) pixels[i] = static_cast<uint8_t>(i);
  EXPECT_EQ(image->Unlock(), 1u);
  EXPECT_EQ(image->AddRef(), 2u);  // Lock's own reference is gone again
  image->Release();
  // Null outputs are skipped.
  EXPECT_EQ(image->Lock(nullptr, nullptr, nullptr), 1u);
  EXPECT_EQ(image->Unlock(), 1u);
  EXPECT_EQ(image->Release(), 0u);
}

TEST(ImageBuffer, UnlockOfTheLastReferenceDestroysTheImage) {
  CImageBuffer* image = CImageBuffer::Create(1, 1);
  ASSERT_NE(image, nullptr);
  uint8_t* pixels = nullptr;
  image->Lock(&pixels, nullptr, nullptr);
  EXPECT_EQ(image->Release(), 1u);  // the creator's reference
  image->Unlock();                  // Lock's reference, the last one (lsan reports a leak otherwise)
}

TEST(ImageBuffer, SizesThatDoNotFitASigned32BitCountAreRefused) {
  // 4 x 536,870,904 + 32 = 2^31 bytes.
  EXPECT_EQ(CImageBuffer::Create(1, 536870904u), nullptr);
  EXPECT_EQ(CImageBuffer::Create(65536u, 65536u), nullptr);
  EXPECT_EQ(CImageBuffer::Create(0xFFFFFFFFu, 0xFFFFFFFFu), nullptr);
  CImageBuffer* empty = CImageBuffer::Create(0, 0);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->GetBytesPerPixel(), 4u);
  empty->Release();
}

TEST(ImageBuffer, SetPropertyAcceptsOnlyTextureEmpty) {
  struct Case {
    const char* name;
    uint32_t value;
    uint32_t result;
    bool flagAfter;
  };
  const Case cases[] = {
      {"textureempty", 5, 1, true},   {"Texture", 0, 0, true},        {nullptr, 0, 0, true},
      {"TEXTUREEMPTY", 0, 1, false},  {"TextureEmptyX", 1, 0, false}, {"TextureEmpty", 1, 1, true},
      {"TextureEmpty ", 0, 0, true},  {"", 0, 0, true},
  };
  CImageBuffer* image = CImageBuffer::Create(1, 1);
  ASSERT_NE(image, nullptr);
  EXPECT_FALSE(image->IsTextureEmpty());
  for (const Case& c : cases) {
    EXPECT_EQ(image->SetProperty(c.name, c.value), c.result) << (c.name ? c.name : "(null)");
    EXPECT_EQ(image->IsTextureEmpty(), c.flagAfter) << (c.name ? c.name : "(null)");
  }
  image->Release();
}

struct Bgra {
  uint8_t b, g, r, a;
};

TEST(ImageBuffer, RenderWaveformCountsEachChannelPerColumn) {
  constexpr uint32_t kWidth = 2;
  constexpr uint32_t kHeight = 256;
  constexpr uint32_t kStride = kWidth * 4 + 4;  // four padding bytes per row
  std::vector<uint8_t> image(kStride * kHeight, 0xEE);
  for (uint32_t y = 0; y < kHeight; ++y) {
    uint8_t* row = &image[y * kStride];
    row[0] = 10, row[1] = 20, row[2] = 30, row[3] = 0;                        // column 0: one colour
    row[4] = static_cast<uint8_t>(y), row[5] = y < 3 ? 5 : 6, row[6] = 255, row[7] = 0;  // column 1
  }
  RenderWaveform(image.data(), kWidth, kHeight, kStride);

  auto at = [&](uint32_t x, uint32_t y) {
    const uint8_t* p = &image[y * kStride + x * 4];
    return Bgra{p[0], p[1], p[2], p[3]};
  };
  // Column 0: 256 pixels of B 10, G 20, R 30 (counts stop at 255, x 16 clamps).
  struct Expect {
    uint32_t x, y;
    Bgra px;
  };
  const Expect expects[] = {
      {0, 245, {255, 0, 0, 255}},  // value 10
      {0, 235, {0, 255, 0, 255}},  // value 20
      {0, 225, {0, 0, 255, 255}},  // value 30
      {0, 0, {0, 0, 0, 255}},      {0, 255, {0, 0, 0, 255}},
      {1, 255, {16, 0, 0, 255}},   // B value 0, once
      {1, 0, {16, 0, 255, 255}},   // B value 255 once, R value 255 always
      {1, 250, {16, 48, 0, 255}},  // G value 5, three times
      {1, 249, {16, 255, 0, 255}}, // G value 6, 253 times
      {1, 128, {16, 0, 0, 255}},
  };
  for (const Expect& e : expects) {
    const Bgra px = at(e.x, e.y);
    EXPECT_EQ(px.b, e.px.b) << e.x << "," << e.y;
    EXPECT_EQ(px.g, e.px.g) << e.x << "," << e.y;
    EXPECT_EQ(px.r, e.px.r) << e.x << "," << e.y;
    EXPECT_EQ(px.a, e.px.a) << e.x << "," << e.y;
  }
  // Padding after each row is not part of the image.
  for (uint32_t y = 0; y < kHeight; ++y)
    for (uint32_t i = kWidth * 4; i < kStride; ++i) EXPECT_EQ(image[y * kStride + i], 0xEE) << y;
}

TEST(ImageBuffer, RenderWaveformLeavesShortOrBadImagesAlone) {
  std::vector<uint8_t> image(4 * 255, 0x42);
  RenderWaveform(image.data(), 1, 255, 4);  // fewer than 256 rows
  RenderWaveform(nullptr, 1, 300, 4);
  std::vector<uint8_t> tall(4 * 300, 0x42);
  RenderWaveform(tall.data(), 2, 300, 4);  // stride shorter than the row
  for (uint8_t v : image) EXPECT_EQ(v, 0x42);
  for (uint8_t v : tall) EXPECT_EQ(v, 0x42);
}

}  // namespace
