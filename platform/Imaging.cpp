// Imaging layer: bitmaps, memory streams and the five encoders (libjpeg-turbo,
// libpng, libtiff, giflib, BMP written here).
#include "platform/Imaging.h"

#include <algorithm>
#include <atomic>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_map>
#include <vector>

#include "platform/Files.h"
#include "platform/ImagingInternal.h"
#include "platform/Sync.h"

// The codec headers come last: jmorecfg.h may define TRUE and FALSE.
#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

namespace {

// ---- memory stream --------------------------------------------------------------

class CMemStream final : public IStream {
 public:
  // The same pointer answers for both interfaces. A successful query adds a reference that the
  // caller must release, and an unknown id clears *object so that no stale pointer stays behind.
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IStream) {
      *object = static_cast<IStream*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++m_refs; }
  // The count is copied to a local before the delete, because no member may be touched once the
  // object is gone.
  ULONG Release() override {
    const ULONG left = --m_refs;
    if (left == 0) delete this;
    return left;
  }
  // Returns what is left when fewer bytes remain than asked, with S_FALSE as the sign of a short
  // read. With 10 bytes stored and the position at 8, a request for 4 copies 2 and returns
  // S_FALSE. A position past the end reads nothing.
  HRESULT Read(void* data, ULONG size, ULONG* read) override {
    if (read) *read = 0;
    if (!data && size) return E_POINTER;
    const uint64_t have = m_pos < m_bytes.size() ? m_bytes.size() - m_pos : 0;
    const ULONG n = static_cast<ULONG>(std::min<uint64_t>(have, size));
    if (n) std::memcpy(data, m_bytes.data() + m_pos, n);
    m_pos += n;
    if (read) *read = n;
    return n == size ? S_OK : S_FALSE;
  }
  // Writes at the position, over existing bytes, and grows the buffer only when the write reaches
  // past its end. If the position was already past the end, resize fills the gap with zeros.
  HRESULT Write(const void* data, ULONG size, ULONG* written) override {
    if (written) *written = 0;
    if (!data && size) return E_POINTER;
    try {
      // The buffer grows before anything is copied, so running out of memory leaves both the
      // contents and the position as they were.
      if (m_pos + size > m_bytes.size()) m_bytes.resize(m_pos + size);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    if (size) std::memcpy(m_bytes.data() + m_pos, data, size);
    m_pos += size;
    if (written) *written = size;
    return S_OK;
  }
  HRESULT Seek(LONGLONG move, DWORD origin, ULONGLONG* newPosition) override {
    int64_t base = 0;
    if (origin == STREAM_SEEK_CUR)
      base = static_cast<int64_t>(m_pos);
    else if (origin == STREAM_SEEK_END)
      base = static_cast<int64_t>(m_bytes.size());
    else if (origin != STREAM_SEEK_SET)
      return E_INVALIDARG;
    int64_t to = 0;
    // The sum is checked for overflow and for a negative result before m_pos changes, so a
    // rejected seek keeps the old position. A target past the end is accepted, and the buffer does
    // not grow until something is written there.
    if (__builtin_add_overflow(base, move, &to) || to < 0) return E_INVALIDARG;
    m_pos = static_cast<uint64_t>(to);
    if (newPosition) *newPosition = m_pos;
    return S_OK;
  }
  // Cuts the buffer or extends it with zeros without moving the position, which may therefore end
  // up past the end.
  HRESULT SetSize(ULONGLONG size) override {
    try {
      // A size above the vector's limit throws length_error rather than bad_alloc, hence the wider
      // catch; both are reported as out of memory.
      m_bytes.resize(size);
    } catch (const std::exception&) {
      return E_OUTOFMEMORY;
    }
    return S_OK;
  }

  // Public so that SHCreateMemStream can fill it directly, which leaves the position at 0 for the
  // first read.
  std::vector<BYTE> m_bytes;

 private:
  // Starts at 1: the creator holds the first reference and needs no AddRef. Only this count is
  // atomic; the bytes and the position have no lock.
  std::atomic<ULONG> m_refs{1};
  uint64_t m_pos = 0;
};

// ---- encoder output -----------------------------------------------------------------

// Encoded bytes with a position (the TIFF writer seeks back).
struct Sink {
  std::vector<BYTE> bytes;
  uint64_t pos = 0;
  // Overwrites or extends at pos and then advances it. Growth may throw bad_alloc, so the
  // callbacks that C libraries call must catch it before returning to the library.
  void Write(const void* data, size_t n) {
    if (pos + n > bytes.size()) bytes.resize(pos + n);
    std::memcpy(bytes.data() + pos, data, n);
    pos += n;
  }
};

// True only if entry i is opaque grey of level i, for example 0xFF808080 for i = 128. Then an
// index is itself the grey value, and the encoders can store the rows as greyscale without a
// palette.
bool IsGreyRamp(const GpImage& img) {
  for (uint32_t i = 0; i < 256; ++i)
    if (img.palette[i] != (0xFF000000u | (i * 0x010101u))) return false;
  return true;
}

// A row as B, G, R bytes (indexed pixels through the palette).
void RowToBgr(const GpImage& img, int64_t y, BYTE* out) {
  // Palette entries hold blue in the lowest byte, then green, then red, so the shifts by 0, 8 and
  // 16 give B, G, R. Direct pixels already lie in that order, and the fourth byte of a 32-bit
  // pixel is dropped. The out buffer needs 3 * width bytes.
  const BYTE* p = img.Row(y);
  const int bpp = BytesPerPixel(img.format);
  for (int64_t x = 0; x < img.width; ++x) {
    if (bpp == 1) {
      const uint32_t c = img.palette[p[x]];
      out[3 * x] = static_cast<BYTE>(c);
      out[3 * x + 1] = static_cast<BYTE>(c >> 8);
      out[3 * x + 2] = static_cast<BYTE>(c >> 16);
    } else {
      std::memcpy(out + 3 * x, p + bpp * x, 3);
    }
  }
}

// ---- JPEG -----------------------------------------------------------------------

struct JpegError {
  // Must stay the first member: JpegErrorExit gets a pointer to mgr and casts it to the whole
  // JpegError to reach jump.
  jpeg_error_mgr mgr;
  jmp_buf jump;
};

// The library expects error_exit not to return, so it jumps back to the setjmp in EncodeJpegRows,
// which destroys the compressor and reports GpGenericError.
void JpegErrorExit(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1); }
void JpegQuiet(j_common_ptr, int) {}

// Rows go to the library in place; only indexed rows with a colour palette are
// expanded first (into rowBuffer, sized by the caller).
GpStatus EncodeJpegRows(const GpImage& img, int quality, BYTE* rowBuffer, unsigned char** out,
                        unsigned long* outSize) {
  // The jump skips C++ destructors, so this function holds only plain structures. Buffers that
  // need freeing belong to EncodeJpeg, its caller.
  jpeg_compress_struct cinfo;
  JpegError err;
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = JpegErrorExit;
  err.mgr.emit_message = JpegQuiet;
  // Set before the compressor is created, since creating it can already fail and call error_exit.
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&cinfo);
    return GpGenericError;
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, out, outSize);
  cinfo.image_width = static_cast<JDIMENSION>(img.width);
  cinfo.image_height = static_cast<JDIMENSION>(img.height);
  const bool grey = img.format == PixelFormat8bppIndexed && IsGreyRamp(img);
  if (grey) {
    cinfo.input_components = 1;
    cinfo.in_color_space = JCS_GRAYSCALE;
  } else if (img.format == PixelFormat32bppARGB) {
    // The fourth byte is read past but not stored, as JPEG has no alpha channel; the BGRA and BGRX
    // layouts both yield a three-colour image.
    cinfo.input_components = 4;
    cinfo.in_color_space = JCS_EXT_BGRA;
  } else if (img.format == PixelFormat32bppRGB) {
    cinfo.input_components = 4;
    cinfo.in_color_space = JCS_EXT_BGRX;
  } else {
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_EXT_BGR;
  }
  // The defaults depend on in_color_space, so the input layout has to be set first, and the
  // quality has to follow because the defaults set a quality of their own.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  const bool expand = img.format == PixelFormat8bppIndexed && !grey;
  // jpeg_write_scanlines advances next_scanline, so the loop needs no counter of its own.
  while (cinfo.next_scanline < cinfo.image_height) {
    const int64_t y = cinfo.next_scanline;
    JSAMPROW row;
    if (expand) {
      RowToBgr(img, y, rowBuffer);
      row = rowBuffer;
    } else {
      row = const_cast<JSAMPROW>(img.Row(y));
    }
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return GpOk;
}

GpStatus EncodeJpeg(const GpImage& img, int quality, Sink& sink) {
  // Allocated here, outside the function that the error jump returns to, so the vector is
  // destroyed normally on success and failure alike.
  std::vector<BYTE> rowBuffer(static_cast<size_t>(img.width) * 3);
  // A null pointer and a zero size tell the library to allocate the output with malloc, which is
  // why it is released with free and not delete.
  unsigned char* out = nullptr;
  unsigned long size = 0;
  const GpStatus st = EncodeJpegRows(img, quality, rowBuffer.data(), &out, &size);
  if (st == GpOk && out) sink.Write(out, size);
  std::free(out);
  return st;
}

// ---- PNG --------------------------------------------------------------------------

// The library is C: an exception must not unwind through it (its structures
// would be lost), so a failed write leaves through its own error path.
void PngWrite(png_structp png, png_bytep data, png_size_t n) {
  bool failed = false;
  try {
    static_cast<Sink*>(png_get_io_ptr(png))->Write(data, n);
  } catch (const std::bad_alloc&) {
    failed = true;
  }
  // Raised only after the catch block has ended, because the jump out of png_error must not leave
  // a handler while its exception is still alive.
  if (failed) png_error(png, "out of memory");
}
void PngFlush(png_structp) {}
// Replaces the default handler, which prints the message, and jumps to the setjmp in
// EncodePngRows. It must not return.
void PngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void PngWarning(png_structp, png_const_charp) {}

// The palette buffer comes from EncodePng because a vector declared here could be skipped by the
// error jump.
GpStatus EncodePngRows(const GpImage& img, Sink& sink, png_color* plte) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
  if (!png) return GpOutOfMemory;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return GpOutOfMemory;
  }
  // From here on, an error in any library call lands in this branch, which frees both structures.
  // PngWrite reaches it too when the sink cannot grow.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return GpGenericError;
  }
  png_set_write_fn(png, &sink, PngWrite, PngFlush);
  const auto w = static_cast<png_uint_32>(img.width);
  const auto h = static_cast<png_uint_32>(img.height);
  switch (img.format) {
    case PixelFormat8bppIndexed:
      if (IsGreyRamp(img)) {
        png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
      } else {
        png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        for (int i = 0; i < 256; ++i) {
          // A palette entry is 0xAARRGGBB, so red is in bits 16 to 23. The alpha byte is not
          // written.
          plte[i].red = static_cast<png_byte>(img.palette[i] >> 16);
          plte[i].green = static_cast<png_byte>(img.palette[i] >> 8);
          plte[i].blue = static_cast<png_byte>(img.palette[i]);
        }
        png_set_PLTE(png, info, plte, 256);
      }
      break;
    case PixelFormat24bppRGB:
    case PixelFormat32bppRGB:
      png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                   PNG_FILTER_TYPE_DEFAULT);
      break;
    default:
      png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                   PNG_FILTER_TYPE_DEFAULT);
      break;
  }
  png_write_info(png, info);
  // Memory order B, G, R[, A]: the library swaps to its order on the way out.
  if (img.format != PixelFormat8bppIndexed) png_set_bgr(png);
  // The file has three channels but memory has four bytes per pixel. With the filler placed after
  // the colour, the library drops every fourth byte when writing.
  if (img.format == PixelFormat32bppRGB) png_set_filler(png, 0, PNG_FILLER_AFTER);
  for (int64_t y = 0; y < img.height; ++y) png_write_row(png, img.Row(y));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return GpOk;
}

GpStatus EncodePng(const GpImage& img, int, Sink& sink) {
  std::vector<png_color> plte(256);
  return EncodePngRows(img, sink, plte.data());
}

// ---- TIFF -------------------------------------------------------------------------

tmsize_t TiffRead(thandle_t h, void* data, tmsize_t n) {
  Sink& s = *static_cast<Sink*>(h);
  const uint64_t have = s.pos < s.bytes.size() ? s.bytes.size() - s.pos : 0;
  const auto k = static_cast<tmsize_t>(std::min<uint64_t>(have, static_cast<uint64_t>(n)));
  std::memcpy(data, s.bytes.data() + s.pos, static_cast<size_t>(k));
  s.pos += static_cast<uint64_t>(k);
  return k;
}
tmsize_t TiffWrite(thandle_t h, void* data, tmsize_t n) {
  try {
    static_cast<Sink*>(h)->Write(data, static_cast<size_t>(n));
  } catch (const std::bad_alloc&) {
    // The exception stops here and becomes the library's failure value, since it must not pass
    // through C code.
    return -1;
  }
  return n;
}
toff_t TiffSeek(thandle_t h, toff_t off, int whence) {
  Sink& s = *static_cast<Sink*>(h);
  int64_t base = whence == SEEK_CUR ? static_cast<int64_t>(s.pos)
                                    : (whence == SEEK_END ? static_cast<int64_t>(s.bytes.size()) : 0);
  // toff_t is unsigned, so a backward move arrives as a huge number: -8 comes as 2^64 - 8, and the
  // cast turns it back into -8. A target past the end is allowed, and the next write fills the gap
  // with zeros.
  const int64_t to = base + static_cast<int64_t>(off);
  if (to < 0) return static_cast<toff_t>(-1);
  s.pos = static_cast<uint64_t>(to);
  return s.pos;
}
// Nothing to close: the sink belongs to the caller, who reads its bytes after TIFFClose.
int TiffClose(thandle_t) { return 0; }
toff_t TiffSize(thandle_t h) { return static_cast<Sink*>(h)->bytes.size(); }
// Zero says that the data cannot be mapped, so the library falls back on TiffRead.
int TiffMap(thandle_t, void**, toff_t*) { return 0; }
void TiffUnmap(thandle_t, void*, toff_t) {}

GpStatus EncodeTiff(const GpImage& img, int, Sink& sink) {
  // The handlers apply to the whole process, so they are replaced once, on the first TIFF save.
  // The static initialiser also keeps that to a single run when several threads save at once.
  static const bool quiet = [] {
    TIFFSetWarningHandler(nullptr);
    TIFFSetErrorHandler(nullptr);
    return true;
  }();
  (void)quiet;
  const bool grey = img.format == PixelFormat8bppIndexed && IsGreyRamp(img);
  const bool alpha = img.format == PixelFormat32bppARGB;
  const uint16_t samples = img.format == PixelFormat8bppIndexed ? 1 : (alpha ? 4 : 3);
  // Everything that may throw is allocated before the library's handle exists.
  std::vector<BYTE> row(static_cast<size_t>(img.width) * samples);
  std::vector<uint16_t> map(img.format == PixelFormat8bppIndexed && !grey ? 3 * 256 : 0);
  TIFF* tif = TIFFClientOpen("stream", "w", &sink, TiffRead, TiffWrite, TiffSeek, TiffClose, TiffSize, TiffMap,
                             TiffUnmap);
  if (!tif) return GpGenericError;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(img.width));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(img.height));
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  // The suggested strip height is worked out from the scanline size, so width, bits and samples
  // per pixel must already be set.
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
  if (img.format == PixelFormat8bppIndexed) {
    if (grey) {
      TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    } else {
      TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_PALETTE);
      for (int i = 0; i < 256; ++i) {
        // TIFF colour maps have 16 bits per channel. Multiplying by 257 spreads 0 to 255 over the
        // full range: 255 gives 65535 and 128 gives 32896. The map holds 256 reds, then 256
        // greens, then 256 blues.
        map[i] = static_cast<uint16_t>(((img.palette[i] >> 16) & 0xFF) * 257);
        map[256 + i] = static_cast<uint16_t>(((img.palette[i] >> 8) & 0xFF) * 257);
        map[512 + i] = static_cast<uint16_t>((img.palette[i] & 0xFF) * 257);
      }
      TIFFSetField(tif, TIFFTAG_COLORMAP, map.data(), map.data() + 256, map.data() + 512);
    }
  } else {
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    if (alpha) {
      // Marks the fourth sample as plain alpha, meaning that the colours have not been multiplied
      // by it.
      const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
      TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
  }
  const int bpp = BytesPerPixel(img.format);
  GpStatus st = GpOk;
  for (int64_t y = 0; y < img.height && st == GpOk; ++y) {
    const BYTE* p = img.Row(y);
    if (samples == 1) {
      std::memcpy(row.data(), p, row.size());
    } else {
      for (int64_t x = 0; x < img.width; ++x) {
        BYTE* q = row.data() + x * samples;
        // TIFF wants R, G, B while memory holds B, G, R, so the first and third bytes change
        // places.
        q[0] = p[bpp * x + 2];
        q[1] = p[bpp * x + 1];
        q[2] = p[bpp * x];
        if (alpha) q[3] = p[bpp * x + 3];
      }
    }
    if (TIFFWriteScanline(tif, row.data(), static_cast<uint32_t>(y), 0) < 0) st = GpGenericError;
  }
  // The directory is written explicitly because TIFFClose returns nothing and could not report a
  // failure. TIFFClose still runs after an error, to free the handle.
  if (st == GpOk && !TIFFWriteDirectory(tif)) st = GpGenericError;
  TIFFClose(tif);
  return st;
}

// ---- GIF --------------------------------------------------------------------------

int GifOut(GifFileType* gif, const GifByteType* data, int n) {
  try {
    static_cast<Sink*>(gif->UserData)->Write(data, static_cast<size_t>(n));
  } catch (const std::bad_alloc&) {
    // A count below n is how giflib learns that the write failed.
    return 0;
  }
  return n;
}

// Indices and a 256-entry palette: the image's own colours when there are at
// most 256 of them, else a 6 x 7 x 6 colour cube.
void Quantise(const GpImage& img, std::vector<GifByteType>& indices, GifColorType* palette) {
  const size_t w = static_cast<size_t>(img.width);
  indices.resize(w * static_cast<size_t>(img.height));
  std::vector<BYTE> bgr(w * 3);
  if (img.format == PixelFormat8bppIndexed) {
    for (int i = 0; i < 256; ++i)
      palette[i] = {static_cast<GifByteType>(img.palette[i] >> 16), static_cast<GifByteType>(img.palette[i] >> 8),
                    static_cast<GifByteType>(img.palette[i])};
    for (int64_t y = 0; y < img.height; ++y) std::memcpy(&indices[y * w], img.Row(y), w);
    return;
  }
  // Maps each colour, packed as 0xRRGGBB, to its palette index. Indices are given in order of
  // first appearance from the top left, and alpha plays no part.
  std::unordered_map<uint32_t, GifByteType> colours;
  bool exact = true;
  for (int64_t y = 0; y < img.height && exact; ++y) {
    RowToBgr(img, y, bgr.data());
    for (size_t x = 0; x < w; ++x) {
      const uint32_t c = bgr[3 * x] | (bgr[3 * x + 1] << 8) | (bgr[3 * x + 2] << 16);
      auto it = colours.find(c);
      if (it == colours.end()) {
        // A 257th distinct colour cannot be indexed by one byte. The search stops, and the cube
        // pass below overwrites the palette and all indices written so far.
        if (colours.size() == 256) {
          exact = false;
          break;
        }
        const auto index = static_cast<GifByteType>(colours.size());
        it = colours.emplace(c, index).first;
        palette[index] = {bgr[3 * x + 2], bgr[3 * x + 1], bgr[3 * x]};
      }
      indices[y * w + x] = it->second;
    }
  }
  if (exact) {
    for (size_t i = colours.size(); i < 256; ++i) palette[i] = {0, 0, 0};
    return;
  }
  // The cube fills 6 * 7 * 6 = 252 entries, from 0 to (5 * 7 + 6) * 6 + 5 = 251; the last four are
  // set to black.
  for (int r = 0; r < 6; ++r)
    for (int g = 0; g < 7; ++g)
      for (int b = 0; b < 6; ++b)
        palette[(r * 7 + g) * 6 + b] = {static_cast<GifByteType>(r * 255 / 5), static_cast<GifByteType>(g * 255 / 6),
                                        static_cast<GifByteType>(b * 255 / 5)};
  for (int i = 252; i < 256; ++i) palette[i] = {0, 0, 0};
  for (int64_t y = 0; y < img.height; ++y) {
    RowToBgr(img, y, bgr.data());
    for (size_t x = 0; x < w; ++x) {
      // Each channel is rounded to its nearest level, without dithering. For R 200, G 100, B 50
      // this gives r = 4, g = 2, b = 1 and index (4 * 7 + 2) * 6 + 1 = 181, whose palette colour
      // is 204, 85, 51. The index formula must match the one that fills the palette.
      const int r = (bgr[3 * x + 2] * 5 + 127) / 255;
      const int g = (bgr[3 * x + 1] * 6 + 127) / 255;
      const int b = (bgr[3 * x] * 5 + 127) / 255;
      indices[y * w + x] = static_cast<GifByteType>((r * 7 + g) * 6 + b);
    }
  }
}

GpStatus EncodeGif(const GpImage& img, int, Sink& sink) {
  // GIF stores width and height in 16 bits, so larger images are refused before any work is done.
  if (img.width > 0xFFFF || img.height > 0xFFFF) return GpInvalidParameter;
  std::vector<GifByteType> indices;
  GifColorType colours[256];
  Quantise(img, indices, colours);
  int error = 0;
  GifFileType* gif = EGifOpen(&sink, GifOut, &error);
  if (!gif) return GpOutOfMemory;
  ColorMapObject* map = GifMakeMapObject(256, colours);
  GpStatus st = map ? GpOk : GpOutOfMemory;
  EGifSetGifVersion(gif, true);
  // The library copies the colour map, so ours is still to be freed at the end. The image
  // descriptor passes no map of its own and thus uses this global one.
  if (st == GpOk && EGifPutScreenDesc(gif, img.width, img.height, 8, 0, map) == GIF_ERROR) st = GpGenericError;
  if (st == GpOk && EGifPutImageDesc(gif, 0, 0, img.width, img.height, false, nullptr) == GIF_ERROR)
    st = GpGenericError;
  for (int64_t y = 0; y < img.height && st == GpOk; ++y)
    if (EGifPutLine(gif, &indices[static_cast<size_t>(y) * img.width], img.width) == GIF_ERROR) st = GpGenericError;
  // Closing also writes the end of the file, so its failure counts, but it does not replace an
  // earlier error. It runs on failure too, to release the encoder.
  if (EGifCloseFile(gif, &error) == GIF_ERROR && st == GpOk) st = GpGenericError;
  GifFreeMapObject(map);
  return st;
}

// ---- BMP --------------------------------------------------------------------------

void Put16(std::vector<BYTE>& v, size_t at, uint32_t x) {
  v[at] = static_cast<BYTE>(x);
  v[at + 1] = static_cast<BYTE>(x >> 8);
}
void Put32(std::vector<BYTE>& v, size_t at, uint32_t x) {
  for (int i = 0; i < 4; ++i) v[at + i] = static_cast<BYTE>(x >> (8 * i));
}

GpStatus EncodeBmp(const GpImage& img, int, Sink& sink) {
  const int bpp = BytesPerPixel(img.format);
  // Rows are padded to a multiple of 4 bytes: 5 pixels of 24 bits take 15 bytes and are stored as
  // 16.
  const uint64_t rowBytes = (static_cast<uint64_t>(img.width) * bpp + 3) & ~3ull;
  const uint32_t paletteBytes = bpp == 1 ? 1024 : 0;
  // 14 bytes of file header, 40 of info header and, for indexed images, 256 palette entries of 4
  // bytes: pixels start at 54 or at 1078.
  const uint64_t offset = 14 + 40 + paletteBytes;
  const uint64_t total = offset + rowBytes * static_cast<uint64_t>(img.height);
  // The header's size fields have 32 bits, so a larger file could not be described.
  if (total > 0xFFFFFFFFull) return GpInvalidParameter;
  std::vector<BYTE> head(offset, 0);
  head[0] = 'B';
  head[1] = 'M';
  Put32(head, 2, static_cast<uint32_t>(total));
  Put32(head, 10, static_cast<uint32_t>(offset));
  Put32(head, 14, 40);
  Put32(head, 18, static_cast<uint32_t>(img.width));
  Put32(head, 22, static_cast<uint32_t>(img.height));  // positive: bottom-up rows
  Put16(head, 26, 1);
  Put16(head, 28, static_cast<uint32_t>(bpp * 8));
  Put32(head, 30, 0);  // BI_RGB
  Put32(head, 34, static_cast<uint32_t>(rowBytes * static_cast<uint64_t>(img.height)));
  Put32(head, 38, 2835);  // 72 dpi
  Put32(head, 42, 2835);
  if (bpp == 1) {
    Put32(head, 46, 256);
    // The fourth byte of a palette entry is reserved in BMP, so the alpha bits are masked to zero.
    for (int i = 0; i < 256; ++i) Put32(head, 54 + 4 * i, img.palette[i] & 0x00FFFFFFu);
  }
  sink.bytes.reserve(total);
  sink.Write(head.data(), head.size());
  // Zeroed once, and only the pixel bytes are overwritten for each row, so the padding stays zero.
  std::vector<BYTE> row(rowBytes, 0);
  for (int64_t y = img.height - 1; y >= 0; --y) {
    std::memcpy(row.data(), img.Row(y), static_cast<size_t>(img.width) * bpp);
    sink.Write(row.data(), row.size());
  }
  return GpOk;
}

// ---- encoder table ------------------------------------------------------------------

using EncodeFn = GpStatus (*)(const GpImage& img, int quality, Sink& sink);

// Pairs the description given to callers with the function that does the work. All encoders share
// one signature; only the JPEG one uses quality.
struct Encoder {
  ImageCodecInfo info;
  EncodeFn encode;
};

// The number n goes into the first field and the last byte, and kind tells apart the two ids that
// one codec has. Each table row needs its own n, since FindEncoder returns the first match.
constexpr GUID KelCodecGuid(uint32_t n, uint16_t kind) {
  return {0x4B454C00u | n, kind, 0x4943, {0x4B, 0x45, 0x4C, 0x49, 0x4D, 0x47, 0x00, static_cast<uint8_t>(n)}};
}

const Encoder kEncoders[] = {
    {{KelCodecGuid(1, 1), KelCodecGuid(1, 2), u"Built-in BMP Codec", u"BMP", u"*.BMP;*.DIB;*.RLE", u"image/bmp", 0, 1},
     EncodeBmp},
    {{KelCodecGuid(2, 1), KelCodecGuid(2, 2), u"Built-in JPEG Codec", u"JPEG", u"*.JPG;*.JPEG;*.JPE;*.JFIF",
      u"image/jpeg", 0, 1},
     EncodeJpeg},
    {{KelCodecGuid(3, 1), KelCodecGuid(3, 2), u"Built-in GIF Codec", u"GIF", u"*.GIF", u"image/gif", 0, 1}, EncodeGif},
    {{KelCodecGuid(4, 1), KelCodecGuid(4, 2), u"Built-in TIFF Codec", u"TIFF", u"*.TIF;*.TIFF", u"image/tiff", 0, 1},
     EncodeTiff},
    {{KelCodecGuid(5, 1), KelCodecGuid(5, 2), u"Built-in PNG Codec", u"PNG", u"*.PNG", u"image/png", 0, 1}, EncodePng},
};
constexpr UINT kEncoderCount = sizeof(kEncoders) / sizeof(kEncoders[0]);

const Encoder* FindEncoder(const CLSID* clsid) {
  if (!clsid) return nullptr;
  for (const Encoder& e : kEncoders)
    if (e.info.Clsid == *clsid) return &e;
  return nullptr;
}

// Entries with other ids are skipped. Without a quality entry the value stays 75, and if there are
// several the last one wins. Only the first value of an entry is read.
GpStatus ReadQuality(const EncoderParameters* params, int* quality) {
  *quality = 75;
  if (!params) return GpOk;
  for (UINT i = 0; i < params->Count; ++i) {
    const EncoderParameter& p = params->Parameter[i];
    if (!(p.Guid == EncoderQuality)) continue;
    if (p.NumberOfValues < 1 || p.Type != EncoderParameterValueTypeLong || !p.Value) return GpInvalidParameter;
    const LONG q = *static_cast<const LONG*>(p.Value);
    if (q < 0 || q > 100) return GpInvalidParameter;
    *quality = q;
  }
  return GpOk;
}

// Common path of both save functions: finds the encoder, checks the parameters, then fills the
// sink. A bad quality entry fails the save even for formats that do not use it.
GpStatus Encode(GpImage* image, const CLSID* encoder, const EncoderParameters* params, Sink& sink) {
  if (!image || !encoder) return GpInvalidParameter;
  const Encoder* e = FindEncoder(encoder);
  if (!e) return GpFileNotFound;
  int quality = 75;
  const GpStatus st = ReadQuality(params, &quality);
  if (st != GpOk) return st;
  try {
    // Encoders may let bad_alloc escape from their own buffers; it is turned into a status here.
    return e->encode(*image, quality, sink);
  } catch (const std::bad_alloc&) {
    return GpOutOfMemory;
  }
}

}  // namespace

// The stream starts with a copy of the given bytes and one reference, which the caller must
// release. A null init is accepted only with size 0.
IStream* SHCreateMemStream(const BYTE* init, UINT size) {
  if (!init && size) return nullptr;
  auto* s = new (std::nothrow) CMemStream;
  if (!s) return nullptr;
  try {
    s->m_bytes.assign(init, init + size);
  } catch (const std::bad_alloc&) {
    s->Release();
    return nullptr;
  }
  return s;
}

GpStatus GdipCreateBitmapFromScan0(INT width, INT height, INT stride, PixelFormat format, BYTE* scan0,
                                   GpBitmap** bitmap) {
  if (!bitmap) return GpInvalidParameter;
  *bitmap = nullptr;
  const int bpp = BytesPerPixel(format);
  if (bpp == 0 || width <= 0 || height <= 0) return GpInvalidParameter;
  const int64_t rowBytes = static_cast<int64_t>(width) * bpp;
  // Only checked for caller memory. Rows may not overlap, and a negative stride is refused as
  // well, since rowBytes is positive.
  if (scan0 && stride < rowBytes) return GpInvalidParameter;
  auto* img = new (std::nothrow) GpImage;
  if (!img) return GpOutOfMemory;
  img->width = width;
  img->height = height;
  img->format = format;
  // A new image gets the ramp that IsGreyRamp tests for, so an indexed image is saved as greyscale
  // until its palette is changed.
  for (uint32_t i = 0; i < 256; ++i) img->palette[i] = 0xFF000000u | (i * 0x010101u);
  if (scan0) {
    img->stride = stride;
    // The pixels are used in place and not copied, so the caller's buffer must outlive the image.
    img->scan0 = scan0;
  } else {
    // Own rows are rounded up to 4 bytes, and the stride argument is ignored. The limit that
    // follows keeps the result within the signed stride field.
    const int64_t own = (rowBytes + 3) & ~int64_t{3};
    if (own > 0x7FFFFFFF) {
      delete img;
      return GpInvalidParameter;
    }
    try {
      img->owned.assign(static_cast<size_t>(own) * static_cast<size_t>(height), 0);
    } catch (const std::exception&) {
      delete img;
      return GpOutOfMemory;
    }
    img->stride = static_cast<INT>(own);
    img->scan0 = img->owned.data();
  }
  *bitmap = img;
  return GpOk;
}

GpStatus GdipDisposeImage(GpImage* image) {
  if (!image) return GpInvalidParameter;
  delete image;
  return GpOk;
}

GpStatus GdipGetImageWidth(GpImage* image, UINT* width) {
  if (!image || !width) return GpInvalidParameter;
  *width = static_cast<UINT>(image->width);
  return GpOk;
}

GpStatus GdipGetImageHeight(GpImage* image, UINT* height) {
  if (!image || !height) return GpInvalidParameter;
  *height = static_cast<UINT>(image->height);
  return GpOk;
}

GpStatus GdipGetImagePixelFormat(GpImage* image, PixelFormat* format) {
  if (!image || !format) return GpInvalidParameter;
  *format = image->format;
  return GpOk;
}

// Gives the two values to pass to GdipGetImageEncoders, which wants exactly this count and at
// least this size.
GpStatus GdipGetImageEncodersSize(UINT* numEncoders, UINT* size) {
  if (!numEncoders || !size) return GpInvalidParameter;
  *numEncoders = kEncoderCount;
  *size = kEncoderCount * sizeof(ImageCodecInfo);
  return GpOk;
}

GpStatus GdipGetImageEncoders(UINT numEncoders, UINT size, ImageCodecInfo* encoders) {
  if (!encoders || numEncoders != kEncoderCount || size < kEncoderCount * sizeof(ImageCodecInfo))
    return GpInvalidParameter;
  for (UINT i = 0; i < kEncoderCount; ++i) encoders[i] = kEncoders[i].info;
  return GpOk;
}

GpStatus GdipSaveImageToFile(GpImage* image, const WCHAR* filename, const CLSID* encoder,
                             const EncoderParameters* params) {
  if (!filename) return GpInvalidParameter;
  Sink sink;
  // Encoding finishes in memory before the file is opened, so a failed encode leaves an existing
  // file of that name untouched.
  GpStatus st = Encode(image, encoder, params, sink);
  if (st != GpOk) return st;
  HANDLE file = CreateFileW(filename, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return GpWin32Error;
  size_t done = 0;
  while (done < sink.bytes.size()) {
    // Sizes are passed as 32-bit values, so large data goes out in pieces of at most 1 GiB. A
    // write may also take less than asked, which is why done advances by written.
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(sink.bytes.size() - done, 1u << 30));
    DWORD written = 0;
    // A successful call that wrote nothing counts as a failure, as the loop would otherwise never
    // end.
    if (!WriteFile(file, sink.bytes.data() + done, chunk, &written, nullptr) || written == 0) {
      st = GpWin32Error;
      break;
    }
    done += written;
  }
  CloseHandle(file);
  // A partly written file is removed, after its handle has been closed. The previous contents are
  // already lost by then, because CREATE_ALWAYS emptied the file.
  if (st != GpOk) DeleteFileW(filename);
  return st;
}

GpStatus GdipSaveImageToStream(GpImage* image, IStream* stream, const CLSID* encoder,
                               const EncoderParameters* params) {
  if (!stream) return GpInvalidParameter;
  Sink sink;
  const GpStatus st = Encode(image, encoder, params, sink);
  if (st != GpOk) return st;
  size_t done = 0;
  while (done < sink.bytes.size()) {
    const ULONG chunk = static_cast<ULONG>(std::min<size_t>(sink.bytes.size() - done, 1u << 30));
    ULONG written = 0;
    // Unlike the file version, nothing is undone here: the pieces already written stay in the
    // stream, and its position stays after them.
    if (FAILED(stream->Write(sink.bytes.data() + done, chunk, &written)) || written == 0) return GpWin32Error;
    done += written;
  }
  return GpOk;
}

namespace KelPlatform {
// The save and query functions above return their status without storing it here; it changes only
// through SetImageLastStatus. A null image reads as GpInvalidParameter, and setting a status on
// one does nothing.
GpStatus ImageLastStatus(GpImage* image) { return image ? image->lastStatus : GpInvalidParameter; }
void SetImageLastStatus(GpImage* image, GpStatus status) {
  if (image) image->lastStatus = status;
}
}  // namespace KelPlatform
