// Decoders of the imaging layer: files written by the layer's own encoders
// come back (PNG, BMP, TIFF exactly, JPEG within a tolerance, GIF for a few
// colours); grey, palette, RGB and RGBA forms become 32-bit ARGB; damaged,
// truncated and oversized files give an error and no bitmap.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/Imaging.h"
#include "platform/Text.h"
#include "runtime/DebugImage.h"
#include "support/ImageFiles.h"
#include "support/TempPath.h"

#include <png.h>
#include <zlib.h>

namespace {

using Bytes = std::vector<uint8_t>;

using kel_test::EncodeImage;

// The decoded pixels as packed BGRA rows, or the status.
struct Decoded {
  GpStatus status = GpGenericError;
  uint32_t width = 0, height = 0;
  PixelFormat format = 0;
  Bytes pixels;
};

// Locks the bitmap as 32-bit ARGB whatever its own format, so every test compares the same layout;
// format keeps what the bitmap itself reports.
Decoded Decode(const Bytes& bytes) {
  Decoded d;
  // The marker 1 proves that a failed decode sets the pointer to null and does not just leave it
  // alone.
  GpBitmap* bitmap = reinterpret_cast<GpBitmap*>(1);
  d.status = KelPlatform::DecodeImageBytes(bytes.data(), bytes.size(), &bitmap);
  if (d.status != GpOk) {
    EXPECT_EQ(bitmap, nullptr);
    return d;
  }
  GdipGetImageWidth(bitmap, &d.width);
  GdipGetImageHeight(bitmap, &d.height);
  GdipGetImagePixelFormat(bitmap, &d.format);
  BitmapData data{};
  EXPECT_EQ(GdipBitmapLockBits(bitmap, nullptr, ImageLockModeRead, PixelFormat32bppARGB, &data), GpOk);
  for (uint32_t y = 0; y < d.height; ++y) {
    // Rows are found through the stride and only width * 4 bytes are copied, which drops any
    // padding. The product is 64-bit and signed because a stride can be negative.
    const auto* row = static_cast<const uint8_t*>(data.Scan0) + static_cast<int64_t>(y) * data.Stride;
    d.pixels.insert(d.pixels.end(), row, row + d.width * 4);
  }
  GdipBitmapUnlockBits(bitmap, &data);
  GdipDisposeImage(bitmap);
  return d;
}

// Pixel (x, y) of a test picture, varied in every channel (alpha included).
uint8_t Picture(uint32_t x, uint32_t y, uint32_t c) {
  // Channels run blue, green, red, alpha and wrap at 256. Pixel (0, 0) is {0, 5, 0, 0}: fully
  // transparent yet with some green, so an encoder or decoder that multiplied colour by alpha
  // would be caught.
  const uint8_t v[4] = {static_cast<uint8_t>(x * 17 + y * 3), static_cast<uint8_t>(y * 29 + 5),
                        static_cast<uint8_t>((x ^ y) * 11), static_cast<uint8_t>(x * 37 + y * 61)};
  return v[c];
}

// Neither side is a multiple of four, so rows of 13 grey or 39 RGB bytes need padding in a BMP.
constexpr uint32_t kW = 13, kH = 7;

Bytes ArgbPicture() { return kel_test::MakeBgra(kW, kH, Picture); }

// Packed three-byte pixels, blue first, with the alpha channel left out.
Bytes RgbPicture() {
  Bytes out;
  for (uint32_t y = 0; y < kH; ++y)
    for (uint32_t x = 0; x < kW; ++x)
      for (uint32_t c = 0; c < 3; ++c) out.push_back(Picture(x, y, c));
  return out;
}

// Each format takes the same three inputs, and the comparison is exact because none of these files
// loses pixel data.
TEST(ImageDecode, OwnEncodersComeBackExactly) {
  for (const char* mime : {"image/png", "image/bmp", "image/tiff"}) {
    SCOPED_TRACE(mime);
    // Straight alpha, transparent pixels included.
    Decoded argb = Decode(EncodeImage(mime, kW, kH, ArgbPicture(), PixelFormat32bppARGB));
    ASSERT_EQ(argb.status, GpOk);
    EXPECT_EQ(argb.width, kW);
    EXPECT_EQ(argb.height, kH);
    EXPECT_EQ(argb.format, PixelFormat32bppARGB);
    EXPECT_EQ(argb.pixels, ArgbPicture());
    // RGB: opaque.
    Decoded rgb = Decode(EncodeImage(mime, kW, kH, RgbPicture(), PixelFormat24bppRGB));
    ASSERT_EQ(rgb.status, GpOk);
    EXPECT_EQ(rgb.pixels, kel_test::MakeBgra(kW, kH, [](uint32_t x, uint32_t y, uint32_t c) {
                return c == 3 ? uint8_t{255} : Picture(x, y, c);
              }));
    // Grey (the indexed format's default palette).
    Bytes grey(kW * kH);
    // 91 pixels in steps of 5 pass 255 and wrap: pixel 52 gets 260 - 256 = 4. Each byte is a
    // palette index that must come back as that grey level.
    for (size_t i = 0; i < grey.size(); ++i) grey[i] = static_cast<uint8_t>(i * 5);
    Decoded g = Decode(EncodeImage(mime, kW, kH, grey, PixelFormat8bppIndexed));
    ASSERT_EQ(g.status, GpOk);
    EXPECT_EQ(g.pixels, kel_test::MakeBgra(kW, kH, [&](uint32_t x, uint32_t y, uint32_t c) {
                return c == 3 ? uint8_t{255} : grey[y * kW + x];
              }));
  }
}

TEST(ImageDecode, JpegComesBackWithinATolerance) {
  // A smooth picture: the codec's error stays small.
  const auto smooth = [](uint32_t x, uint32_t y, uint32_t c) {
    // The largest value is 40 + 93 + 46 + 60 = 239, so nothing wraps and the picture has no hard
    // edges for the codec to blur.
    return c == 3 ? uint8_t{255} : static_cast<uint8_t>(40 + x * 3 + y * 2 + c * 30);
  };
  Decoded d = Decode(EncodeImage("image/jpeg", 32, 24, kel_test::MakeBgra(32, 24, smooth), PixelFormat32bppARGB));
  ASSERT_EQ(d.status, GpOk);
  ASSERT_EQ(d.width, 32u);
  ASSERT_EQ(d.height, 24u);
  int worst = 0;
  for (uint32_t y = 0; y < 24; ++y)
    for (uint32_t x = 0; x < 32; ++x)
      for (uint32_t c = 0; c < 4; ++c) {
        const int diff = std::abs(int{d.pixels[(y * 32 + x) * 4 + c]} - smooth(x, y, c));
        // JPEG stores no alpha, so the decoder has to supply exactly 255; only the colours get the
        // tolerance.
        if (c == 3) {
          EXPECT_EQ(diff, 0);
        }
        worst = std::max(worst, diff);
      }
  EXPECT_LE(worst, 10);
}

TEST(ImageDecode, GifOfAFewColours) {
  const uint8_t colours[4][3] = {{0, 0, 0}, {255, 0, 0}, {0, 128, 255}, {200, 200, 200}};
  const auto few = [&](uint32_t x, uint32_t y, uint32_t c) {
    // With just four colours the palette can hold each one, so the result is compared exactly.
    // Pixel (4, 1) picks entry 1 + 1 = 2.
    return c == 3 ? uint8_t{255} : colours[(x / 3 + y) % 4][c];
  };
  Decoded d = Decode(EncodeImage("image/gif", kW, kH, kel_test::MakeBgra(kW, kH, few), PixelFormat32bppARGB));
  ASSERT_EQ(d.status, GpOk);
  EXPECT_EQ(d.pixels, kel_test::MakeBgra(kW, kH, few));
}

// ---- forms our encoders do not write --------------------------------------------------

struct PngForm {
  // Rows hold raw PNG scanlines, with RGB order and 16-bit samples high byte first. The number of
  // rows gives the height.
  int colorType, bitDepth;
  std::vector<Bytes> rows;
  std::vector<png_color> palette = {};
  Bytes transparency = {};  // tRNS for a palette
};

// libpng hands over its output piece by piece; the io pointer is the vector given to
// png_set_write_fn.
void PngWriteBytes(png_structp png, png_bytep data, png_size_t n) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + n);
}
void PngFlushNothing(png_structp) {}

Bytes WritePng(const PngForm& f, uint32_t width) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // Has to come before anything is written, and out must live until the end chunk is done.
  png_set_write_fn(png, &out, PngWriteBytes, PngFlushNothing);
  png_set_IHDR(png, info, width, static_cast<png_uint_32>(f.rows.size()), f.bitDepth, f.colorType, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // The palette and its transparency are only stored in info here; png_write_info puts them in the
  // file, so they must be set before it.
  if (!f.palette.empty()) png_set_PLTE(png, info, f.palette.data(), static_cast<int>(f.palette.size()));
  if (!f.transparency.empty())
    png_set_tRNS(png, info, f.transparency.data(), static_cast<int>(f.transparency.size()), nullptr);
  png_write_info(png, info);
  for (const Bytes& row : f.rows) png_write_row(png, row.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

TEST(ImageDecode, PngFormsBecomeArgb) {
  struct Case {
    const char* name;
    PngForm form;
    uint32_t width;
    Bytes expected;  // BGRA
  };
  // Palette entries past the end of the transparency list are opaque, so the third pixel gets 255.
  // The one-bit row 0xA0 is 1010 0000 and its first three bits give white, black, white.
  // Sixteen-bit samples keep their high byte: 0x1234 becomes 0x12, which moves to third place as
  // red.
  const Case cases[] = {
      {"palette with transparency",
       {PNG_COLOR_TYPE_PALETTE, 8, {{0, 1, 2}}, {{255, 0, 0}, {0, 255, 0}, {1, 2, 3}}, {255, 0x40}},
       3,
       {0, 0, 255, 255, 0, 255, 0, 0x40, 3, 2, 1, 255}},
      {"grey with alpha", {PNG_COLOR_TYPE_GRAY_ALPHA, 8, {{10, 20, 30, 40}}, {}, {}}, 2, {10, 10, 10, 20, 30, 30, 30, 40}},
      {"one-bit grey", {PNG_COLOR_TYPE_GRAY, 1, {{0xA0}}}, 3, {255, 255, 255, 255, 0, 0, 0, 255, 255, 255, 255, 255}},
      {"sixteen-bit RGB", {PNG_COLOR_TYPE_RGB, 16, {{0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC}}}, 1, {0x9A, 0x56, 0x12, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Decoded d = Decode(WritePng(c.form, c.width));
    ASSERT_EQ(d.status, GpOk);
    EXPECT_EQ(d.pixels, c.expected);
  }
}

void Put16(Bytes& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
// Low half first, so 0x00FF0000 is stored as 00 00 FF 00.
void Put32(Bytes& b, size_t at, uint32_t v) {
  Put16(b, at, v & 0xFFFF);
  Put16(b, at + 2, v >> 16);
}

// A BMP with a BITMAPINFOHEADER (or the larger header given), palette and rows as given.
Bytes Bmp(int32_t width, int32_t height, uint16_t bits, uint32_t compression, const Bytes& palette, const Bytes& rows,
          uint32_t headerSize = 40, const Bytes& masks = {}) {
  // After a 40-byte header the masks take room of their own; in a 108-byte header they lie inside
  // it and add nothing, so the pixels start at 14 + 108 = 122 when there is no palette.
  const size_t masksAfter = headerSize == 40 ? masks.size() : 0;
  const size_t offset = 14 + headerSize + masksAfter + palette.size();
  Bytes b(offset, 0);
  b[0] = 'B';
  b[1] = 'M';
  Put32(b, 2, static_cast<uint32_t>(offset + rows.size()));
  Put32(b, 10, static_cast<uint32_t>(offset));
  Put32(b, 14, headerSize);
  Put32(b, 18, static_cast<uint32_t>(width));
  // The cast keeps the bit pattern of a negative height, which marks rows stored from the top
  // down.
  Put32(b, 22, static_cast<uint32_t>(height));
  Put16(b, 26, 1);
  Put16(b, 28, bits);
  Put32(b, 30, compression);
  // Two entries of four bytes give 2. The count matters because the format takes 0 to mean a full
  // palette for the bit depth.
  Put32(b, 46, static_cast<uint32_t>(palette.size() / 4));  // colours used
  // Masks follow the first 40 header bytes (after a BITMAPINFOHEADER, inside larger ones).
  if (!masks.empty()) std::memcpy(&b[14 + 40], masks.data(), masks.size());
  if (!palette.empty()) std::memcpy(&b[14 + headerSize + masksAfter], palette.data(), palette.size());
  b.insert(b.end(), rows.begin(), rows.end());
  return b;
}

TEST(ImageDecode, BmpFormsBecomeArgb) {
  const Bytes twoColours = {0x10, 0x20, 0x30, 0, 0xA0, 0xB0, 0xC0, 0};  // B, G, R, 0
  struct Case {
    const char* name;
    Bytes file;
    uint32_t width, height;
    Bytes expected;
  };
  // The 68 bytes are what a 108-byte header has beyond the first 40.
  Bytes masksV4(68, 0);  // R, G, B, A masks then the rest of a 108-byte header
  Put32(masksV4, 0, 0x00FF0000);
  Put32(masksV4, 4, 0x0000FF00);
  Put32(masksV4, 8, 0x000000FF);
  Put32(masksV4, 12, 0xFF000000);
  // 0x40 is 0100 0000, so its first three bits are 010, and 0xA0 gives 101. The four-bit row 0x01,
  // 0x10 holds indices 0, 1, 1 and a spare. The 5-5-5 pixel is 0x7C1F: red 31, green 0, blue 31,
  // each 31 widened to 255.
  const Case cases[] = {
      {"one bit, bottom-up", Bmp(3, 2, 1, 0, twoColours, {0x40, 0, 0, 0, 0xA0, 0, 0, 0}), 3, 2,
       // Bottom row first in the file: 101 on top, 010 below.
       {0xA0, 0xB0, 0xC0, 255, 0x10, 0x20, 0x30, 255, 0xA0, 0xB0, 0xC0, 255,
        0x10, 0x20, 0x30, 255, 0xA0, 0xB0, 0xC0, 255, 0x10, 0x20, 0x30, 255}},
      {"four bits, top-down, odd width", Bmp(3, -1, 4, 0, twoColours, {0x01, 0x10, 0, 0}), 3, 1,
       {0x10, 0x20, 0x30, 255, 0xA0, 0xB0, 0xC0, 255, 0xA0, 0xB0, 0xC0, 255}},
      {"sixteen bits 5-5-5", Bmp(1, 1, 16, 0, {}, {0x1F, 0x7C, 0, 0}), 1, 1, {255, 0, 255, 255}},
      {"32 bits without alpha are opaque", Bmp(1, 1, 32, 0, {}, {1, 2, 3, 0}), 1, 1, {1, 2, 3, 255}},
      {"32-bit bit fields with alpha", Bmp(1, 1, 32, 3, {}, {0x44, 0x33, 0x22, 0x11}, 108, masksV4), 1, 1,
       {0x44, 0x33, 0x22, 0x11}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Decoded d = Decode(c.file);
    ASSERT_EQ(d.status, GpOk);
    EXPECT_EQ(d.width, c.width);
    EXPECT_EQ(d.height, c.height);
    EXPECT_EQ(d.pixels, c.expected);
  }
  // Run-length compression is not read.
  EXPECT_EQ(Decode(Bmp(1, 1, 8, 1, twoColours, {1, 0, 0, 1})).status, GpNotImplemented);
}

// ---- damaged and oversized files --------------------------------------------------------

Bytes EncodedPicture(const char* mime) { return EncodeImage(mime, kW, kH, ArgbPicture(), PixelFormat32bppARGB); }

TEST(ImageDecode, TruncatedOrDamagedFilesGiveNoBitmap) {
  for (const char* mime : {"image/png", "image/jpeg", "image/bmp", "image/tiff", "image/gif"}) {
    SCOPED_TRACE(mime);
    const Bytes whole = EncodedPicture(mime);
    // The whole file has to decode first, so the failures below can be put down to the cut.
    ASSERT_EQ(Decode(whole).status, GpOk);
    // The cuts fall in the middle, just before the end and after 12 bytes. Losing nine bytes
    // breaks PNG's closing chunk, so even a nearly complete file must be refused.
    for (size_t keep : {whole.size() / 2, whole.size() - 9, size_t{12}}) {
      Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(keep));
      const GpStatus st = Decode(cut).status;
      EXPECT_NE(st, GpOk) << "cut at " << keep;
    }
  }
  // A flipped byte in PNG's image data fails its check sum.
  Bytes png = EncodedPicture("image/png");
  png[png.size() / 2] ^= 0x55;
  EXPECT_NE(Decode(png).status, GpOk);
  // Not an image at all.
  EXPECT_EQ(Decode({'h', 'e', 'l', 'l', 'o'}).status, GpUnknownImageFormat);
  EXPECT_EQ(Decode({}).status, GpUnknownImageFormat);
}

// JPEG stores its sizes high byte first, unlike the other helpers here.
void PatchBigEndian16(Bytes& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v >> 8);
  b[at + 1] = static_cast<uint8_t>(v);
}

// The file with its header's width and height replaced.
Bytes WithSize(const char* mime, uint32_t width, uint32_t height) {
  // Only the size fields change and the pixel data stays that of a 13 x 7 picture, so the expected
  // overflow status has to come from the header alone.
  Bytes b = EncodedPicture(mime);
  const std::string kind = mime;
  if (kind == "image/png") {
    // IHDR data at 16, its check sum after 13 bytes.
    for (int i = 0; i < 4; ++i) {
      b[16 + i] = static_cast<uint8_t>(width >> (24 - 8 * i));
      b[20 + i] = static_cast<uint8_t>(height >> (24 - 8 * i));
    }
    // The check sum covers the chunk type and its data, 4 + 13 = 17 bytes from offset 12. Without
    // a new one the file would be damaged, and the size limit would not be what is tested.
    const uint32_t crc = static_cast<uint32_t>(crc32(crc32(0, nullptr, 0), &b[12], 17));
    for (int i = 0; i < 4; ++i) b[29 + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
  } else if (kind == "image/bmp") {
    Put32(b, 18, width);
    Put32(b, 22, height);
  } else if (kind == "image/gif") {
    // This is the GIF's screen size; the frame's own descriptor keeps 13 x 7.
    Put16(b, 6, width);
    Put16(b, 8, height);
  } else if (kind == "image/jpeg") {
    // Looks for the baseline frame marker. Its length and precision take offsets 2 to 4, then
    // height comes before width at 5 and 7; the loop bound keeps the last patched byte inside the
    // file.
    for (size_t i = 2; i + 8 < b.size(); ++i)
      if (b[i] == 0xFF && b[i + 1] == 0xC0) {
        PatchBigEndian16(b, i + 5, height);
        PatchBigEndian16(b, i + 7, width);
        break;
      }
  } else {  // TIFF, little-endian: the first directory's width and length entries
    // Bytes 4 to 7 hold the offset of the first directory, which starts with a two-byte entry
    // count.
    uint32_t ifd = b[4] | (b[5] << 8) | (b[6] << 16) | (uint32_t{b[7]} << 24);
    const uint32_t count = b[ifd] | (b[ifd + 1] << 8);
    for (uint32_t e = 0; e < count; ++e) {
      // Entries are 12 bytes each: tag, type, count, then the value at 8. Type 3 is a 16-bit
      // value, so only two bytes of the field are replaced.
      const size_t at = ifd + 2 + 12 * e;
      const uint32_t tag = b[at] | (b[at + 1] << 8);
      const uint32_t type = b[at + 2] | (b[at + 3] << 8);
      if (tag != 256 && tag != 257) continue;
      const uint32_t v = tag == 256 ? width : height;
      if (type == 3) Put16(b, at + 8, v);
      else Put32(b, at + 8, v);
    }
  }
  return b;
}

TEST(ImageDecode, SizesBeyondTheLimitsAreRefusedFromTheHeader) {
  for (const char* mime : {"image/png", "image/jpeg", "image/bmp", "image/tiff", "image/gif"}) {
    SCOPED_TRACE(mime);
    EXPECT_EQ(Decode(WithSize(mime, 40000, 7)).status, GpValueOverflow);
    EXPECT_EQ(Decode(WithSize(mime, 13, 40000)).status, GpValueOverflow);
    // 8193 * 8193 is 67,125,249, just over 67,108,864, while each side alone is far below the
    // limit. The two calls above do the opposite: one long side with few pixels.
    EXPECT_EQ(Decode(WithSize(mime, 8193, 8193)).status, GpValueOverflow);  // above 2^26 pixels
  }
  // At the side limit a BMP is read (one row of 32,768 pixels).
  Decoded wide = Decode(Bmp(32768, 1, 24, 0, {}, Bytes(32768 * 3, 9)));
  EXPECT_EQ(wide.status, GpOk);
  // One pixel past the limit. The row needs 98,308 bytes with padding and gets 98,316, so a lack
  // of data cannot be the reason for the refusal.
  EXPECT_EQ(Decode(Bmp(32769, 1, 24, 0, {}, Bytes(32772 * 3, 9))).status, GpValueOverflow);
  EXPECT_EQ(Decode(Bmp(0, 1, 24, 0, {}, Bytes(4, 9))).status, GpGenericError);
}

TEST(ImageDecode, FilesAndStreams) {
  const std::filesystem::path path = kel_test::UniqueTempPath("kel_decode") += ".png";
  kel_test::WriteImage(path, "image/png", kW, kH, ArgbPicture());
  const std::u16string wide = Utf8ToWide(path.string());
  GpBitmap* bitmap = nullptr;
  ASSERT_EQ(GdipCreateBitmapFromFile(wide.c_str(), &bitmap), GpOk);
  UINT w = 0;
  GdipGetImageWidth(bitmap, &w);
  EXPECT_EQ(w, kW);
  GdipDisposeImage(bitmap);
  std::filesystem::remove(path);
  bitmap = reinterpret_cast<GpBitmap*>(1);
  // The same path, now deleted, must give the file-not-found status and clear the marker.
  EXPECT_EQ(GdipCreateBitmapFromFile(wide.c_str(), &bitmap), GpFileNotFound);
  EXPECT_EQ(bitmap, nullptr);
  EXPECT_EQ(GdipCreateBitmapFromFile(nullptr, &bitmap), GpInvalidParameter);
  EXPECT_EQ(GdipCreateBitmapFromFile(wide.c_str(), nullptr), GpInvalidParameter);

  const Bytes tiff = EncodedPicture("image/tiff");
  IStream* stream = SHCreateMemStream(tiff.data(), static_cast<UINT>(tiff.size()));
  ASSERT_EQ(GdipCreateBitmapFromStream(stream, &bitmap), GpOk);
  // The stream is released while the bitmap still exists, and the bitmap is disposed of
  // afterwards.
  stream->Release();
  GdipDisposeImage(bitmap);
  EXPECT_EQ(GdipCreateBitmapFromStream(nullptr, &bitmap), GpInvalidParameter);
}

}  // namespace
