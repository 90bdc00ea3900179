// Debug image files, read back with the codec libraries' own decoders (BMP by
// its documented header layout).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/Imaging.h"
#include "platform/Win32.h"
#include "regional/MaskImageFile.h"
#include "runtime/DebugImage.h"

// Codec headers last (jmorecfg.h may define TRUE and FALSE).
#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

namespace {

namespace fs = std::filesystem;

// Blue comes first because the codec calls below are asked for BGRA and write straight into arrays
// of this struct. Keep it at four bytes in this order, or the casts in DecodeJpeg and the memcpy
// in TestFrame::Put would scramble channels.
struct Bgra {
  uint8_t b, g, r, a;
  bool operator==(const Bgra& o) const { return b == o.b && g == o.g && r == o.r && a == o.a; }
};
// The casts to int make a failed comparison print numbers; a uint8_t would be streamed as a
// character.
std::ostream& operator<<(std::ostream& os, const Bgra& p) {
  return os << "(b" << int(p.b) << " g" << int(p.g) << " r" << int(p.r) << " a" << int(p.a) << ")";
}

// Width and height stay 0 when decoding fails, so a test has to assert the size before it calls
// at(), which does no bounds check of its own.
struct Decoded {
  int width = 0;
  int height = 0;
  std::vector<Bgra> pixels;  // alpha 255 where the format has none
  Bgra at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// A file that cannot be opened yields an empty vector, which DecodeBmp and DecodePng turn into an
// empty Decoded.
std::vector<uint8_t> ReadAll(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

Decoded DecodeJpeg(const std::vector<uint8_t>& bytes, int* lumaDcQuant = nullptr) {
  Decoded d;
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_decompress(&cinfo);
  // The source reads from bytes in place, so the vector has to outlive the whole decompression.
  jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
  if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) {
    jpeg_destroy_decompress(&cinfo);
    return d;
  }
  // The quantisation tables are present once the header has been read. Entry 0 of table 0 is the
  // DC step, and -1 reports that the table is absent.
  if (lumaDcQuant) *lumaDcQuant = cinfo.quant_tbl_ptrs[0] ? cinfo.quant_tbl_ptrs[0]->quantval[0] : -1;
  // This has to stand between reading the header, which picks a default colour space, and starting
  // the decompressor, which fixes it. The BGRA form also fills alpha with 255.
  cinfo.out_color_space = JCS_EXT_BGRA;
  jpeg_start_decompress(&cinfo);
  d.width = static_cast<int>(cinfo.output_width);
  d.height = static_cast<int>(cinfo.output_height);
  d.pixels.resize(static_cast<size_t>(d.width) * d.height);
  // jpeg_read_scanlines advances output_scanline itself, so the row address is worked out afresh
  // from it on each pass.
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = reinterpret_cast<JSAMPROW>(&d.pixels[static_cast<size_t>(cinfo.output_scanline) * d.width]);
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return d;
}

Decoded DecodePng(const std::vector<uint8_t>& bytes) {
  Decoded d;
  png_image image;
  // libpng's simplified API expects a zeroed structure with its version set before the first call.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return d;
  // The header read has filled in the size; choosing the format here makes the second call convert
  // whatever the file holds to four bytes a pixel. The row stride of 0 passed there means tightly
  // packed rows.
  image.format = PNG_FORMAT_BGRA;
  d.width = static_cast<int>(image.width);
  d.height = static_cast<int>(image.height);
  d.pixels.resize(static_cast<size_t>(d.width) * d.height);
  if (!png_image_finish_read(&image, nullptr, d.pixels.data(), 0, nullptr)) d = Decoded{};
  return d;
}

Decoded DecodeTiff(const std::string& file) {
  Decoded d;
  TIFF* tif = TIFFOpen(file.c_str(), "r");
  if (!tif) return d;
  uint32_t w = 0, h = 0;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
  std::vector<uint32_t> raster(static_cast<size_t>(w) * h);
  // The top-left orientation puts row 0 at the top, where at() expects it; libtiff's plain RGBA
  // call starts at the bottom. The size is stored only on success, so a failed read leaves the
  // result empty.
  if (TIFFReadRGBAImageOriented(tif, w, h, raster.data(), ORIENTATION_TOPLEFT, 0)) {
    d.width = static_cast<int>(w);
    d.height = static_cast<int>(h);
    for (uint32_t p : raster)
      d.pixels.push_back({static_cast<uint8_t>(TIFFGetB(p)), static_cast<uint8_t>(TIFFGetG(p)),
                          static_cast<uint8_t>(TIFFGetR(p)), static_cast<uint8_t>(TIFFGetA(p))});
  }
  TIFFClose(tif);
  return d;
}

Decoded DecodeGif(const std::string& file) {
  Decoded d;
  int error = 0;
  GifFileType* gif = DGifOpenFileName(file.c_str(), &error);
  if (!gif) return d;
  if (DGifSlurp(gif) == GIF_OK && gif->ImageCount >= 1) {
    const SavedImage& img = gif->SavedImages[0];
    // A frame's own colour map takes precedence over the map shared by the whole GIF. Only the
    // first frame is decoded.
    const ColorMapObject* map = img.ImageDesc.ColorMap ? img.ImageDesc.ColorMap : gif->SColorMap;
    d.width = img.ImageDesc.Width;
    d.height = img.ImageDesc.Height;
    for (int i = 0; i < d.width * d.height; ++i) {
      const GifColorType c = map->Colors[img.RasterBits[i]];
      d.pixels.push_back({c.Blue, c.Green, c.Red, 255});
    }
  }
  DGifCloseFile(gif, &error);
  return d;
}

// Reads n bytes, low byte first, by starting at the highest one: bytes 0x36, 0x00 give 0x0036 =
// 54. The result holds at most four bytes.
uint32_t Le(const std::vector<uint8_t>& b, size_t at, int n) {
  uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | b[at + i];
  return v;
}

// BITMAPFILEHEADER (14 bytes) and BITMAPINFOHEADER (40 bytes): 8-, 24- or
// 32-bit BI_RGB, bottom-up rows padded to 4 bytes.
Decoded DecodeBmp(const std::vector<uint8_t>& b, int* bitsOut = nullptr) {
  Decoded d;
  // The 54 bytes are both headers together, and the field at 30 is the compression, where 0 means
  // plain BI_RGB rows.
  if (b.size() < 54 || b[0] != 'B' || b[1] != 'M' || Le(b, 30, 4) != 0) return d;
  const uint32_t offset = Le(b, 10, 4);
  const int w = static_cast<int>(Le(b, 18, 4));
  const int h = static_cast<int>(Le(b, 22, 4));
  const int bits = static_cast<int>(Le(b, 28, 2));
  if (bitsOut) *bitsOut = bits;
  // Rounds the row up to a multiple of four: 5 pixels of 24 bits take 15 bytes and become 16, 7
  // pixels of 8 bits take 7 and become 8.
  const size_t rowBytes = (static_cast<size_t>(w) * bits / 8 + 3) & ~size_t{3};
  // A file too short for its rows is rejected before the size is stored, though bitsOut has been
  // set by then.
  if (b.size() < offset + rowBytes * h) return d;
  d.width = w;
  d.height = h;
  d.pixels.resize(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y) {
    // The last stored row is the top of the picture, so y = 0 of a three-row image reads stored
    // row 2.
    const uint8_t* row = &b[offset + rowBytes * (h - 1 - y)];
    for (int x = 0; x < w; ++x) {
      Bgra p{0, 0, 0, 255};
      if (bits == 8) {
        // The palette starts right after the headers with four bytes an entry, blue first: index
        // 17 is found at 54 + 68 = 122.
        const size_t e = 54 + 4 * row[x];
        p = {b[e], b[e + 1], b[e + 2], 255};
      } else {
        // x * bits / 8 is the byte offset for both depths: pixel 3 starts at 9 with 24 bits and at
        // 12 with 32. The fourth byte of a 32-bit pixel is ignored and alpha reported as 255.
        p = {row[x * bits / 8], row[x * bits / 8 + 1], row[x * bits / 8 + 2], 255};
      }
      d.pixels[static_cast<size_t>(y) * w + x] = p;
    }
  }
  return d;
}

// Gives each test an empty folder of its own, so a test can prove that nothing was written by
// checking that the folder is still empty.
class DebugImage : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The process id and the test name keep parallel runs apart. The folder is cleared first in
    // case an earlier process with the same id left one behind.
    m_root = fs::temp_directory_path() / ("kel_debugimage_" + std::to_string(getpid()) + "_" + info->name());
    fs::remove_all(m_root);
    fs::create_directories(m_root);
  }
  void TearDown() override { fs::remove_all(m_root); }
  // A path below the test's folder, written with backslashes.
  std::u16string Path(const std::string& rel) const { return Utf8ToWide(m_root.string()) + u"\\" + Utf8ToWide(rel); }
  // Converts the very path that was handed to the code under test, so the checks look where the
  // save was asked to write.
  std::string Native(const std::string& rel) const { return KelNativePath(Path(rel)); }
  fs::path m_root;
};

// A 5 x 3 BGRA image with a stride of 32 bytes (12 bytes of padding full of
// noise); pixel (0, 0) is pure red.
struct TestFrame {
  static constexpr int kW = 5, kH = 3, kStride = 32;
  std::vector<uint8_t> bytes;
  // The whole buffer is filled before the pixels go in, so the padding keeps 0x5A and a writer
  // that ignored the stride would produce visibly wrong pixels.
  TestFrame() : bytes(kStride * kH, 0x5A) {
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) Put(x, y, Expected(x, y));
  }
  static Bgra Expected(int x, int y) {
    static const Bgra kColours[] = {{0, 0, 255, 255},   {0, 255, 0, 255},   {255, 0, 0, 255},
                                    {255, 255, 255, 255}, {0, 0, 0, 255},     {10, 200, 90, 255},
                                    {128, 64, 32, 255},  {1, 2, 3, 255},     {250, 128, 7, 255}};
    // Nine colours repeat over the 15 pixels: (0, 1) takes entry 5 and (4, 1) wraps from 9 to
    // entry 0, red. Neighbouring rows therefore differ, which exposes flipped or shifted rows,
    // while the colours stay few enough for an exact GIF palette.
    return kColours[(y * kW + x) % 9];
  }
  void Put(int x, int y, Bgra p) { std::memcpy(&bytes[y * kStride + 4 * x], &p, 4); }
};

// The extension alone picks the format here, in upper, lower or mixed case. Each file goes to the
// decoder of the expected format, so a file in the wrong format fails on its size.
TEST_F(DebugImage, EachExtensionWritesItsFormatWithTheRightPixels) {
  TestFrame frame;
  struct Case {
    const char* name;
    int format;  // 0 bmp, 1 png, 2 tiff, 3 gif
  } cases[] = {{"a.bmp", 0}, {"b.PNG", 1}, {"c.Png", 1}, {"d.tiff", 2}, {"e.TIFF", 2}, {"f.gif", 3}, {"g.BMP", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SaveBitmapImage(Path(c.name).c_str(), frame.bytes.data(), TestFrame::kW, TestFrame::kH, TestFrame::kStride,
                    PixelFormat32bppARGB);
    const std::string file = Native(c.name);
    ASSERT_TRUE(fs::exists(file));
    Decoded d;
    switch (c.format) {
      case 0:
        d = DecodeBmp(ReadAll(file));
        break;
      case 1:
        d = DecodePng(ReadAll(file));
        break;
      case 2:
        d = DecodeTiff(file);
        break;
      default:
        d = DecodeGif(file);
        break;
    }
    // The size is asserted because an empty Decoded has no pixels for at() to index.
    ASSERT_EQ(d.width, TestFrame::kW);
    ASSERT_EQ(d.height, TestFrame::kH);
    for (int y = 0; y < TestFrame::kH; ++y)
      for (int x = 0; x < TestFrame::kW; ++x) EXPECT_EQ(d.at(x, y), TestFrame::Expected(x, y)) << x << "," << y;
  }
}

TEST_F(DebugImage, JpegKeepsRedRedAtQualityEighty) {
  // 16 x 16 pure red with a 72-byte stride.
  std::vector<uint8_t> px(72 * 16, 0x33);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      // Stored blue, green, red, alpha. If a writer swapped red and blue, the picture would come
      // back blue and miss the bounds below.
      const uint8_t red[4] = {0, 0, 255, 255};
      std::memcpy(&px[y * 72 + 4 * x], red, 4);
    }
  for (const char* name : {"red.jpg", "red.JPG"}) {
    SaveBitmapImage(Path(name).c_str(), px.data(), 16, 16, 72, PixelFormat32bppARGB);
    int dcQuant = 0;
    const Decoded d = DecodeJpeg(ReadAll(Native(name)), &dcQuant);
    ASSERT_EQ(d.width, 16);
    ASSERT_EQ(d.height, 16);
    // The standard luminance table's DC entry 16 scaled for quality 80: 16 * 40 / 100.
    EXPECT_EQ(dcQuant, 6);
    // JPEG is lossy, so the channels are given a margin of ten instead of being compared exactly.
    for (const Bgra& p : d.pixels) {
      EXPECT_GE(p.r, 245);
      EXPECT_LE(p.g, 10);
      EXPECT_LE(p.b, 10);
    }
  }
}

TEST_F(DebugImage, FolderIsCreatedWithItsParentsAndOtherExtensionsWriteNothing) {
  TestFrame frame;
  const std::string dirs = "DspImage\\clip7\\deeper";
  SaveBitmapImage(Path(dirs + "\\Img_1_Before_2.jpg").c_str(), frame.bytes.data(), 5, 3, 32, PixelFormat32bppARGB);
  EXPECT_TRUE(fs::is_regular_file(Native(dirs + "\\Img_1_Before_2.jpg")));
  // Near misses of the accepted endings: .jpeg and .tif are not taken, .PNGX rules out matching a
  // prefix, and in the last one the dot belongs to the folder, not to the file name.
  for (const char* name : {"x.jpeg", "x.tif", "x.PNGX", "noextension", "x.", "dot.png\\inside"}) {
    SCOPED_TRACE(name);
    const std::string rel = std::string("other\\") + name;
    SaveBitmapImage(Path(rel).c_str(), frame.bytes.data(), 5, 3, 32, PixelFormat32bppARGB);
    EXPECT_FALSE(fs::exists(Native(rel)));
  }
  EXPECT_TRUE(fs::is_directory(Native("other")));  // the folder is made all the same
}

TEST_F(DebugImage, BareFileNameIsWrittenInTheCurrentFolder) {
  // No folder part: nothing to create (a folder named like the file would block it).
  const fs::path before = fs::current_path();
  // The current folder belongs to the whole process, so it is put back before the expectation,
  // which looks through the absolute m_root instead.
  fs::current_path(m_root);
  TestFrame frame;
  SaveBitmapImage(u"plain.png", frame.bytes.data(), 5, 3, 32, PixelFormat32bppARGB);
  fs::current_path(before);
  EXPECT_TRUE(fs::is_regular_file(m_root / "plain.png"));
}

TEST_F(DebugImage, OverlongPathIsRefusedWhole) {
  TestFrame frame;
  const std::string longFolder(300, 'a');
  SaveBitmapImage(Path(longFolder + "\\x.png").c_str(), frame.bytes.data(), 5, 3, 32, PixelFormat32bppARGB);
  // An empty root shows that neither a folder with a shortened name nor a file under one was made.
  EXPECT_TRUE(fs::is_empty(m_root));
}

// Each call spoils one argument of an otherwise usable save, and the single look at the folder at
// the end covers all of them.
TEST_F(DebugImage, BadInputWritesNothing) {
  TestFrame frame;
  SaveBitmapImage(Path("null.png").c_str(), nullptr, 5, 3, 32, PixelFormat32bppARGB);
  // Five pixels of four bytes need 20 bytes a row, so 19 is the largest stride that has to be
  // refused.
  SaveBitmapImage(Path("stride.png").c_str(), frame.bytes.data(), 5, 3, 19, PixelFormat32bppARGB);  // < 20
  SaveBitmapImage(Path("format.png").c_str(), frame.bytes.data(), 5, 3, 32, 0x1234);
  SaveBitmapImage(Path("empty.png").c_str(), frame.bytes.data(), 0, 3, 32, PixelFormat32bppARGB);
  SaveBitmapImage(nullptr, frame.bytes.data(), 5, 3, 32, PixelFormat32bppARGB);
  SaveImageToFile(Path("nobitmap.png").c_str(), nullptr);
  SaveMaskImage(Path("mask.png").c_str(), nullptr, 1, 4, 4);
  EXPECT_TRUE(fs::is_empty(m_root));
}

TEST_F(DebugImage, FailedSaveIsKeptAsTheBitmapsLastStatus) {
  // The temporary stream closes at the end of this statement, so the blocking file is on disk
  // before any save runs.
  std::ofstream(Native("blocker")) << "x";
  TestFrame frame;
  GpBitmap* bitmap = nullptr;
  ASSERT_EQ(GdipCreateBitmapFromScan0(5, 3, 32, PixelFormat32bppARGB, frame.bytes.data(), &bitmap), GpOk);
  // A successful save first shows the status as GpOk, so the error seen later can only come from
  // the second save.
  SaveImageToFile(Path("ok.bmp").c_str(), bitmap);
  EXPECT_EQ(KelPlatform::ImageLastStatus(bitmap), GpOk);
  SaveImageToFile(Path("blocker\\x.bmp").c_str(), bitmap);  // a file stands where the folder would be
  EXPECT_NE(KelPlatform::ImageLastStatus(bitmap), GpOk);
  GdipDisposeImage(bitmap);
}

// A width of 7 is not a multiple of four, so the BMP rows need a padding byte that must not leak
// into the pixels.
TEST_F(DebugImage, GreyAndMaskImages) {
  // 7 x 2 grey, stride = width.
  uint8_t grey[14] = {0, 17, 34, 51, 68, 85, 255, 1, 2, 3, 4, 5, 6, 7};
  SaveGrayImage(Path("grey.png").c_str(), grey, 7, 2);
  SaveGrayImage(Path("grey.bmp").c_str(), grey, 7, 2);
  const Decoded png = DecodePng(ReadAll(Native("grey.png")));
  int bits = 0;
  const Decoded bmp = DecodeBmp(ReadAll(Native("grey.bmp")), &bits);
  // Eight bits means the grey BMP is stored with a palette, so the comparison below also checks
  // that entry n is the grey level n.
  EXPECT_EQ(bits, 8);
  ASSERT_EQ(png.width, 7);
  ASSERT_EQ(bmp.width, 7);
  for (int i = 0; i < 14; ++i) {
    const Bgra expected{grey[i], grey[i], grey[i], 255};
    EXPECT_EQ(png.pixels[i], expected) << i;
    EXPECT_EQ(bmp.pixels[i], expected) << i;
  }
  // One run over an 8 x 4 mask: row y = 0.5 * 4 = 2, from x = 0.25 * 8 = 2, 0.5 * 8 = 4 pixels long.
  const float runs[3] = {0.25f, 0.5f, 0.5f};
  SaveMaskImage(Path("mask.png").c_str(), runs, 1, 8, 4);
  const Decoded mask = DecodePng(ReadAll(Native("mask.png")));
  ASSERT_EQ(mask.width, 8);
  ASSERT_EQ(mask.height, 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) {
      // The run covers x = 2 to 5, its end at 6 excluded; everything else must be opaque black.
      const uint8_t v = (y == 2 && x >= 2 && x < 6) ? 255 : 0;
      EXPECT_EQ(mask.at(x, y), (Bgra{v, v, v, 255})) << x << "," << y;
    }
}

TEST_F(DebugImage, StreamReceivesAJpeg) {
  TestFrame frame;
  IStream* stream = SHCreateMemStream(nullptr, 0);
  ASSERT_NE(stream, nullptr);
  const uint8_t lead[3] = {1, 2, 3};
  ASSERT_EQ(stream->Write(lead, 3, nullptr), S_OK);  // the image follows what the stream holds
  EXPECT_TRUE(SaveBitmapToStream(stream, frame.bytes.data(), 5, 3, 32, PixelFormat32bppARGB));
  ULONGLONG size = 0;
  // Seeking to the end reports the total length, which must exceed the three lead bytes before the
  // buffer is sized from it.
  ASSERT_EQ(stream->Seek(0, STREAM_SEEK_END, &size), S_OK);
  ASSERT_GT(size, 3u);
  std::vector<uint8_t> all(size);
  ASSERT_EQ(stream->Seek(0, STREAM_SEEK_SET, nullptr), S_OK);
  ULONG read = 0;
  ASSERT_EQ(stream->Read(all.data(), static_cast<ULONG>(size), &read), S_OK);
  // The lead byte survives, so the image was appended and not written over the start. Decoding
  // therefore begins three bytes in.
  EXPECT_EQ(all[0], 1);
  const Decoded d = DecodeJpeg(std::vector<uint8_t>(all.begin() + 3, all.end()));
  EXPECT_EQ(d.width, 5);
  EXPECT_EQ(d.height, 3);
  EXPECT_FALSE(SaveBitmapToStream(nullptr, frame.bytes.data(), 5, 3, 32, PixelFormat32bppARGB));
  EXPECT_FALSE(SaveBitmapToStream(stream, nullptr, 5, 3, 32, PixelFormat32bppARGB));
  EXPECT_FALSE(SaveImageToStream(stream, nullptr));
  // A count of 0 shows that none of the saves kept a reference to the stream.
  EXPECT_EQ(stream->Release(), 0u);
}

// The return value is the encoder's position in the list, so the order of this array is part of
// the check. A negative value means no match.
TEST(ImagingLayer, EncodersByMimeType) {
  const char16_t* types[] = {u"image/bmp", u"image/jpeg", u"image/gif", u"image/tiff", u"image/png"};
  std::vector<CLSID> ids;
  for (int i = 0; i < 5; ++i) {
    CLSID id{};
    EXPECT_EQ(GetEncoderClsid(types[i], &id), i);
    for (const CLSID& other : ids) EXPECT_FALSE(other == id);
    ids.push_back(id);
  }
  CLSID id{};
  EXPECT_LT(GetEncoderClsid(u"image/PNG", &id), 0);  // exact text
  EXPECT_LT(GetEncoderClsid(u"image/x-icon", &id), 0);
  EXPECT_LT(GetEncoderClsid(nullptr, &id), 0);
}

TEST(ImagingLayer, MemoryStreamReadsWritesAndSeeks) {
  const BYTE init[4] = {9, 8, 7, 6};
  IStream* s = SHCreateMemStream(init, 4);
  ASSERT_NE(s, nullptr);
  BYTE buf[8] = {};
  ULONG n = 0;
  // A short read still delivers what there is and leaves the position at 4.
  EXPECT_EQ(s->Read(buf, 8, &n), S_FALSE);  // only 4 there
  EXPECT_EQ(n, 4u);
  EXPECT_EQ(buf[3], 6);
  ULONGLONG pos = 0;
  // The position may go past the end; the one-byte write at 6 then makes the stream 7 bytes long,
  // and 3 back from that end is 4.
  EXPECT_EQ(s->Seek(6, STREAM_SEEK_SET, &pos), S_OK);
  EXPECT_EQ(s->Write(init, 1, &n), S_OK);  // leaves a zero gap at 4 and 5
  EXPECT_EQ(s->Seek(-3, STREAM_SEEK_END, &pos), S_OK);
  EXPECT_EQ(pos, 4u);
  // Bytes 4, 5 and 6 are read: the two zeros of the gap, then the 9 just written.
  EXPECT_EQ(s->Read(buf, 3, &n), S_OK);
  EXPECT_EQ(buf[0], 0);
  EXPECT_EQ(buf[2], 9);
  // From position 7 this would land at -3, before the start. The next call fails for its origin,
  // as 7 is none of the three seek origins.
  EXPECT_EQ(s->Seek(-10, STREAM_SEEK_CUR, &pos), E_INVALIDARG);
  EXPECT_EQ(s->Seek(0, 7, &pos), E_INVALIDARG);
  void* same = nullptr;
  // The query adds a reference, which is why two releases follow and the first still reports 1.
  EXPECT_EQ(s->QueryInterface(IID_IStream, &same), S_OK);
  EXPECT_EQ(same, s);
  EXPECT_EQ(s->Release(), 1u);
  EXPECT_EQ(s->Release(), 0u);
}

}  // namespace
