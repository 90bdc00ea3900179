// Imaging layer: decoders of PNG (libpng), JPEG (libjpeg-turbo), TIFF
// (libtiff), GIF (giflib) and BMP (read here) into 32-bit ARGB bitmaps. Every
// decoder checks the header against the size limits before it allocates, and
// treats truncated or damaged data as an error (no bitmap).
#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <new>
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

// The bytes being decoded, with a read position.
struct ByteSource {
  const BYTE* data = nullptr;
  size_t size = 0;
  size_t pos = 0;

  size_t Left() const { return pos < size ? size - pos : 0; }
  size_t Read(void* out, size_t n) {
    const size_t k = std::min(n, Left());
    if (k) std::memcpy(out, data + pos, k);
    pos += k;
    return k;
  }
};

GpStatus CheckSize(int64_t width, int64_t height) {
  if (width <= 0 || height <= 0) return GpGenericError;
  if (width > kMaxDecodeSide || height > kMaxDecodeSide || width * height > kMaxDecodePixels) return GpValueOverflow;
  return GpOk;
}

// A zeroed 32-bit ARGB bitmap of its own memory (stride = width x 4).
GpStatus NewArgbBitmap(int64_t width, int64_t height, GpBitmap** bitmap) {
  const GpStatus st = CheckSize(width, height);
  if (st != GpOk) return st;
  return GdipCreateBitmapFromScan0(static_cast<INT>(width), static_cast<INT>(height), 0, PixelFormat32bppARGB,
                                   nullptr, bitmap);
}

// A decoder's bitmap to the caller on success; otherwise the bitmap goes.
GpStatus HandOver(GpStatus status, GpBitmap* bitmap, GpBitmap** out) {
  if (status != GpOk) {
    if (bitmap) GdipDisposeImage(bitmap);
    return status;
  }
  *out = bitmap;
  return GpOk;
}

void PutBgra(BYTE* p, uint32_t argb) {
  p[0] = static_cast<BYTE>(argb);
  p[1] = static_cast<BYTE>(argb >> 8);
  p[2] = static_cast<BYTE>(argb >> 16);
  p[3] = static_cast<BYTE>(argb >> 24);
}

// ---- PNG ----------------------------------------------------------------------------

// Everything the decoder changes after setjmp lives here, outside its frame.
struct PngState {
  ByteSource* source = nullptr;
  GpBitmap* bitmap = nullptr;
  std::vector<png_bytep> rows;
  GpStatus status = GpGenericError;
};

void PngRead(png_structp png, png_bytep out, png_size_t n) {
  auto* source = static_cast<ByteSource*>(png_get_io_ptr(png));
  if (source->Read(out, n) != n) png_error(png, "truncated");
}
void PngDecodeError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void PngDecodeWarning(png_structp, png_const_charp) {}

void DecodePngInto(png_structp png, png_infop info, PngState* state) {
  if (setjmp(png_jmpbuf(png))) return;  // status stays as set before the jump
  png_set_read_fn(png, state->source, PngRead);
  png_set_user_limits(png, 0x7FFFFFFF, 0x7FFFFFFF);  // the size check below reports the limits
  png_read_info(png, info);
  const int64_t width = png_get_image_width(png, info);
  const int64_t height = png_get_image_height(png, info);
  state->status = CheckSize(width, height);
  if (state->status != GpOk) return;
  state->status = GpGenericError;
  // Palette, grey and low bit depths to 8-bit B, G, R, A; missing alpha opaque.
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_bgr(png);
  png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != static_cast<size_t>(width) * 4) return;
  state->status = NewArgbBitmap(width, height, &state->bitmap);
  if (state->status != GpOk) return;
  state->status = GpGenericError;
  GpBitmap* bitmap = state->bitmap;
  state->rows.resize(static_cast<size_t>(height));  // reserved by the caller: no allocation here
  for (int64_t y = 0; y < height; ++y) state->rows[static_cast<size_t>(y)] = bitmap->Row(y);
  png_read_image(png, state->rows.data());
  png_read_end(png, nullptr);
  state->status = GpOk;
}

GpStatus DecodePng(ByteSource& source, GpBitmap** out) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngDecodeError, PngDecodeWarning);
  if (!png) return GpOutOfMemory;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return GpOutOfMemory;
  }
  PngState state;
  state.source = &source;
  state.rows.reserve(kMaxDecodeSide);
  DecodePngInto(png, info, &state);
  png_destroy_read_struct(&png, &info, nullptr);
  return HandOver(state.status, state.bitmap, out);
}

// ---- JPEG ---------------------------------------------------------------------------

struct JpegDecodeError {
  jpeg_error_mgr mgr;
  jmp_buf jump;
};

void JpegDecodeExit(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<JpegDecodeError*>(cinfo->err)->jump, 1); }
// A warning means damaged or truncated data (the library would fill in grey).
void JpegDecodeMessage(j_common_ptr cinfo, int level) {
  if (level < 0) JpegDecodeExit(cinfo);
}

struct JpegState {
  ByteSource* source = nullptr;
  GpBitmap* bitmap = nullptr;
  GpStatus status = GpGenericError;
};

void DecodeJpegInto(jpeg_decompress_struct* cinfo, JpegState* state) {
  if (setjmp(reinterpret_cast<JpegDecodeError*>(cinfo->err)->jump)) return;
  jpeg_mem_src(cinfo, state->source->data, static_cast<unsigned long>(state->source->size));
  jpeg_read_header(cinfo, TRUE);
  state->status = CheckSize(cinfo->image_width, cinfo->image_height);
  if (state->status != GpOk) return;
  state->status = GpGenericError;
  const bool cmyk = cinfo->jpeg_color_space == JCS_CMYK || cinfo->jpeg_color_space == JCS_YCCK;
  cinfo->out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRA;
  jpeg_start_decompress(cinfo);
  const int64_t width = cinfo->output_width;
  const int64_t height = cinfo->output_height;
  state->status = NewArgbBitmap(width, height, &state->bitmap);
  if (state->status != GpOk) return;
  state->status = GpGenericError;
  GpBitmap* bitmap = state->bitmap;
  while (cinfo->output_scanline < cinfo->output_height) {
    BYTE* row = bitmap->Row(cinfo->output_scanline);
    JSAMPROW line = row;
    jpeg_read_scanlines(cinfo, &line, 1);
    if (cmyk) {
      // Adobe's inverted CMYK, which is what such files hold: colour = C x K / 255.
      for (int64_t x = 0; x < width; ++x) {
        BYTE* p = row + 4 * x;
        const int c = p[0], m = p[1], y = p[2], k = p[3];
        p[0] = static_cast<BYTE>((y * k + 127) / 255);
        p[1] = static_cast<BYTE>((m * k + 127) / 255);
        p[2] = static_cast<BYTE>((c * k + 127) / 255);
        p[3] = 0xFF;
      }
    }
  }
  jpeg_finish_decompress(cinfo);
  state->status = GpOk;
}

GpStatus DecodeJpeg(ByteSource& source, GpBitmap** out) {
  jpeg_decompress_struct cinfo;
  JpegDecodeError error;
  cinfo.err = jpeg_std_error(&error.mgr);
  error.mgr.error_exit = JpegDecodeExit;
  error.mgr.emit_message = JpegDecodeMessage;
  if (setjmp(error.jump)) return GpOutOfMemory;  // jpeg_create_decompress failed
  jpeg_create_decompress(&cinfo);
  JpegState state;
  state.source = &source;
  DecodeJpegInto(&cinfo, &state);
  jpeg_destroy_decompress(&cinfo);
  return HandOver(state.status, state.bitmap, out);
}

// ---- TIFF ---------------------------------------------------------------------------

tmsize_t TiffSourceRead(thandle_t h, void* data, tmsize_t n) {
  return n < 0 ? -1 : static_cast<tmsize_t>(static_cast<ByteSource*>(h)->Read(data, static_cast<size_t>(n)));
}
tmsize_t TiffSourceWrite(thandle_t, void*, tmsize_t) { return -1; }
toff_t TiffSourceSeek(thandle_t h, toff_t off, int whence) {
  ByteSource& s = *static_cast<ByteSource*>(h);
  const uint64_t base = whence == SEEK_CUR ? s.pos : (whence == SEEK_END ? s.size : 0);
  uint64_t to = 0;
  if (__builtin_add_overflow(base, off, &to) || to > SIZE_MAX) return static_cast<toff_t>(-1);
  s.pos = static_cast<size_t>(to);
  return to;
}
int TiffSourceClose(thandle_t) { return 0; }
toff_t TiffSourceSize(thandle_t h) { return static_cast<ByteSource*>(h)->size; }
int TiffSourceMap(thandle_t, void**, toff_t*) { return 0; }
void TiffSourceUnmap(thandle_t, void*, toff_t) {}
int TiffQuiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// 8-bit grey, palette, RGB and RGBA strips, read row by row as stored.
// False when the image has another form.
bool TiffRowsReadable(TIFF* tif, uint16_t* photometric, uint16_t* samples, bool* alpha) {
  uint16_t bits = 0, planar = PLANARCONFIG_CONTIG, extraCount = 0;
  uint16_t* extra = nullptr;
  if (TIFFIsTiled(tif) || !TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits) || bits != 8 ||
      !TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, samples) ||
      !TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar) || planar != PLANARCONFIG_CONTIG ||
      !TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, photometric))
    return false;
  TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extra);
  *alpha = extraCount == 1 && extra && extra[0] == EXTRASAMPLE_UNASSALPHA;
  const uint16_t colour = *photometric == PHOTOMETRIC_RGB ? 3 : 1;
  if (*photometric != PHOTOMETRIC_RGB && *photometric != PHOTOMETRIC_MINISBLACK &&
      *photometric != PHOTOMETRIC_MINISWHITE && *photometric != PHOTOMETRIC_PALETTE)
    return false;
  if (extraCount > 1 || (extraCount == 1 && !*alpha) || *samples != colour + extraCount) return false;
  return *photometric != PHOTOMETRIC_PALETTE || extraCount == 0;
}

GpStatus ReadTiffRows(TIFF* tif, uint16_t photometric, uint16_t samples, bool alpha, GpBitmap* bitmap) {
  const int64_t width = bitmap->width;
  if (TIFFScanlineSize64(tif) != static_cast<uint64_t>(width) * samples) return GpGenericError;
  uint32_t palette[256];
  std::fill(std::begin(palette), std::end(palette), 0xFF000000u);
  if (photometric == PHOTOMETRIC_PALETTE) {
    uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
    if (!TIFFGetField(tif, TIFFTAG_COLORMAP, &r, &g, &b) || !r || !g || !b) return GpGenericError;
    // Sixteen-bit entries, or eight-bit ones in old files.
    bool wide = false;
    for (int i = 0; i < 256; ++i) wide = wide || r[i] > 255 || g[i] > 255 || b[i] > 255;
    const int shift = wide ? 8 : 0;
    for (int i = 0; i < 256; ++i)
      palette[i] = 0xFF000000u | (uint32_t{static_cast<uint16_t>(r[i] >> shift)} << 16) |
                   (uint32_t{static_cast<uint16_t>(g[i] >> shift)} << 8) | static_cast<uint16_t>(b[i] >> shift);
  }
  std::vector<BYTE> row(static_cast<size_t>(width) * samples);
  for (int64_t y = 0; y < bitmap->height; ++y) {
    if (TIFFReadScanline(tif, row.data(), static_cast<uint32_t>(y), 0) < 0) return GpGenericError;
    BYTE* p = bitmap->Row(y);
    for (int64_t x = 0; x < width; ++x, p += 4) {
      const BYTE* q = row.data() + x * samples;
      if (photometric == PHOTOMETRIC_RGB) {
        p[0] = q[2];
        p[1] = q[1];
        p[2] = q[0];
        p[3] = alpha ? q[3] : 0xFF;
      } else if (photometric == PHOTOMETRIC_PALETTE) {
        PutBgra(p, palette[q[0]]);
      } else {
        const BYTE v = photometric == PHOTOMETRIC_MINISWHITE ? static_cast<BYTE>(255 - q[0]) : q[0];
        p[0] = p[1] = p[2] = v;
        p[3] = alpha ? q[1] : 0xFF;
      }
    }
  }
  return GpOk;
}

// Any other form through the library's RGBA reader, which gives alpha
// multiplied in: it is divided out again.
GpStatus ReadTiffRgba(TIFF* tif, GpBitmap* bitmap) {
  char message[1024] = {};
  if (!TIFFRGBAImageOK(tif, message)) return GpUnknownImageFormat;
  const auto width = static_cast<uint32_t>(bitmap->width);
  const auto height = static_cast<uint32_t>(bitmap->height);
  // Packed A, B, G, R words (red in the low byte), rows top down.
  auto* raster = reinterpret_cast<uint32_t*>(bitmap->scan0);
  if (!TIFFReadRGBAImageOriented(tif, width, height, raster, ORIENTATION_TOPLEFT, 1)) return GpGenericError;
  BYTE* p = bitmap->scan0;
  for (size_t i = 0, n = size_t{width} * height; i < n; ++i, p += 4) {
    std::swap(p[0], p[2]);
    if (p[3] != 0 && p[3] != 0xFF)
      for (int c = 0; c < 3; ++c) p[c] = static_cast<BYTE>(std::min(255, (p[c] * 255 + p[3] / 2) / p[3]));
  }
  return GpOk;
}

GpStatus DecodeTiffImage(TIFF* tif, GpBitmap** out) {
  uint32_t width = 0, height = 0;
  if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height))
    return GpGenericError;
  GpBitmap* bitmap = nullptr;
  GpStatus st = NewArgbBitmap(width, height, &bitmap);
  if (st != GpOk) return st;
  uint16_t photometric = 0, samples = 0;
  bool alpha = false;
  try {
    st = TiffRowsReadable(tif, &photometric, &samples, &alpha) ? ReadTiffRows(tif, photometric, samples, alpha, bitmap)
                                                               : ReadTiffRgba(tif, bitmap);
  } catch (const std::bad_alloc&) {
    st = GpOutOfMemory;
  }
  return HandOver(st, bitmap, out);
}

GpStatus DecodeTiff(ByteSource& source, GpBitmap** out) {
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (!options) return GpOutOfMemory;
  TIFFOpenOptionsSetErrorHandlerExtR(options, TiffQuiet, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options, TiffQuiet, nullptr);
  TIFFOpenOptionsSetMaxSingleMemAlloc(options, static_cast<tmsize_t>(kMaxDecodePixels * 4 + 4096));
  TIFF* tif = TIFFClientOpenExt("memory", "rm", &source, TiffSourceRead, TiffSourceWrite, TiffSourceSeek,
                                TiffSourceClose, TiffSourceSize, TiffSourceMap, TiffSourceUnmap, options);
  TIFFOpenOptionsFree(options);
  if (!tif) return GpGenericError;
  const GpStatus st = DecodeTiffImage(tif, out);
  TIFFClose(tif);
  return st;
}

// ---- GIF ----------------------------------------------------------------------------

int GifSourceRead(GifFileType* gif, GifByteType* data, int n) {
  return n < 0 ? 0 : static_cast<int>(static_cast<ByteSource*>(gif->UserData)->Read(data, static_cast<size_t>(n)));
}

// The first image on a transparent screen; its transparent index (graphics
// control extension) stays transparent.
GpStatus DecodeGifFrames(GifFileType* gif, GpBitmap** out) {
  GpStatus st = CheckSize(gif->SWidth, gif->SHeight);
  if (st != GpOk) return st;
  int transparent = -1;
  for (;;) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif, &type) == GIF_ERROR) return GpGenericError;
    if (type == TERMINATE_RECORD_TYPE) return GpGenericError;  // no image
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* ext = nullptr;
      if (DGifGetExtension(gif, &code, &ext) == GIF_ERROR) return GpGenericError;
      if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4) transparent = (ext[1] & 1) ? ext[4] : -1;
      while (ext) {
        if (DGifGetExtensionNext(gif, &ext) == GIF_ERROR) return GpGenericError;
      }
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) return GpGenericError;
    if (DGifGetImageDesc(gif) == GIF_ERROR) return GpGenericError;
    const GifImageDesc& desc = gif->Image;
    st = CheckSize(desc.Width, desc.Height);
    if (st != GpOk) return st;
    const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
    if (!map || !map->Colors) return GpGenericError;
    std::vector<GifByteType> line(static_cast<size_t>(desc.Width));
    GpBitmap* bitmap = nullptr;
    st = NewArgbBitmap(gif->SWidth, gif->SHeight, &bitmap);
    if (st != GpOk) return st;
    // Interlaced images store rows 0, 8, 16 ..., then 4, 12 ..., then 2, 6 ..., then 1, 3 ...
    const int starts[4] = {0, 4, 2, 1};
    const int steps[4] = {8, 8, 4, 2};
    const int passes = desc.Interlace ? 4 : 1;
    for (int pass = 0; pass < passes; ++pass) {
      const int start = desc.Interlace ? starts[pass] : 0;
      const int step = desc.Interlace ? steps[pass] : 1;
      for (int y = start; y < desc.Height; y += step) {
        if (DGifGetLine(gif, line.data(), desc.Width) == GIF_ERROR) {
          GdipDisposeImage(bitmap);
          return GpGenericError;
        }
        const int64_t row = int64_t{desc.Top} + y;
        if (row < 0 || row >= bitmap->height) continue;
        BYTE* p = bitmap->Row(row);
        for (int x = 0; x < desc.Width; ++x) {
          const int64_t column = int64_t{desc.Left} + x;
          if (column < 0 || column >= bitmap->width || line[x] == transparent) continue;
          uint32_t argb = 0xFF000000u;  // an index beyond the map is black
          if (line[x] < map->ColorCount) {
            const GifColorType& c = map->Colors[line[x]];
            argb |= (uint32_t{c.Red} << 16) | (uint32_t{c.Green} << 8) | c.Blue;
          }
          PutBgra(p + 4 * column, argb);
        }
      }
    }
    *out = bitmap;
    return GpOk;
  }
}

GpStatus DecodeGif(ByteSource& source, GpBitmap** out) {
  int error = 0;
  GifFileType* gif = DGifOpen(&source, GifSourceRead, &error);
  if (!gif) return error == D_GIF_ERR_NOT_ENOUGH_MEM ? GpOutOfMemory : GpGenericError;
  GpStatus st = GpOutOfMemory;
  try {
    st = DecodeGifFrames(gif, out);
  } catch (const std::bad_alloc&) {
    st = GpOutOfMemory;
  }
  DGifCloseFile(gif, &error);
  return st;
}

// ---- BMP ----------------------------------------------------------------------------

uint32_t Get16(const BYTE* p) { return p[0] | (uint32_t{p[1]} << 8); }
uint32_t Get32(const BYTE* p) { return Get16(p) | (Get16(p + 2) << 16); }

constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiBitfields = 3;
constexpr uint32_t kBiAlphaBitfields = 6;

// One channel of a bit-field pixel, scaled to 0..255.
struct BitField {
  uint32_t mask = 0;
  int shift = 0;
  uint32_t max = 0;
  explicit BitField(uint32_t m) : mask(m) {
    if (!m) return;
    while (!((m >> shift) & 1u)) ++shift;
    max = m >> shift;
  }
  BYTE Get(uint32_t v, BYTE absent) const {
    if (!mask) return absent;
    const uint64_t x = (v & mask) >> shift;
    return static_cast<BYTE>((x * 255 + max / 2) / max);
  }
};

GpStatus DecodeBmp(const ByteSource& source, GpBitmap** out) {
  const BYTE* d = source.data;
  const size_t size = source.size;
  if (size < 18) return GpGenericError;
  const uint64_t dataOffset = Get32(d + 10);
  const uint32_t headerSize = Get32(d + 14);
  if (headerSize != 12 && headerSize < 40) return GpUnknownImageFormat;
  if (uint64_t{14} + headerSize > size) return GpGenericError;
  const BYTE* h = d + 14;
  int64_t width = 0, height = 0;
  uint32_t bits = 0, compression = kBiRgb, colours = 0;
  uint32_t masks[4] = {};
  size_t paletteAt = 14 + size_t{headerSize};
  size_t paletteEntry = 4;
  if (headerSize == 12) {
    width = Get16(h + 4);
    height = static_cast<int16_t>(Get16(h + 6));
    bits = Get16(h + 10);
    paletteEntry = 3;
  } else {
    width = static_cast<int32_t>(Get32(h + 4));
    height = static_cast<int32_t>(Get32(h + 8));
    bits = Get16(h + 14);
    compression = Get32(h + 16);
    colours = Get32(h + 32);
    if (compression == kBiBitfields || compression == kBiAlphaBitfields) {
      // The masks follow the first 40 header bytes: after a BITMAPINFOHEADER,
      // inside the later headers (which also hold the alpha mask).
      const size_t maskCount = compression == kBiAlphaBitfields || headerSize >= 56 ? 4 : 3;
      constexpr size_t kMasksAt = 14 + 40;
      if (kMasksAt + 4 * maskCount > size) return GpGenericError;
      for (size_t i = 0; i < maskCount; ++i) masks[i] = Get32(d + kMasksAt + 4 * i);
      if (headerSize == 40) paletteAt += 4 * maskCount;
    }
  }
  const bool topDown = height < 0;
  if (topDown) height = -height;
  GpStatus st = CheckSize(width, height);
  if (st != GpOk) return st;
  const bool palette = bits == 1 || bits == 4 || bits == 8;
  const bool fields = compression == kBiBitfields || compression == kBiAlphaBitfields;
  if (!(compression == kBiRgb && (palette || bits == 16 || bits == 24 || bits == 32)) &&
      !(fields && (bits == 16 || bits == 32)))
    return GpNotImplemented;  // run-length and embedded JPEG/PNG forms
  if (bits == 16 && !fields) {
    masks[0] = 0x7C00;
    masks[1] = 0x03E0;
    masks[2] = 0x001F;
  }
  uint32_t table[256];
  std::fill(std::begin(table), std::end(table), 0xFF000000u);
  if (palette) {
    const uint32_t most = 1u << bits;
    const uint32_t n = colours == 0 || colours > most ? most : colours;
    if (paletteAt + uint64_t{n} * paletteEntry > size) return GpGenericError;
    for (uint32_t i = 0; i < n; ++i) {
      const BYTE* e = d + paletteAt + size_t{i} * paletteEntry;
      table[i] = 0xFF000000u | (uint32_t{e[2]} << 16) | (uint32_t{e[1]} << 8) | e[0];
    }
  }
  const uint64_t rowBytes = (static_cast<uint64_t>(width) * bits + 31) / 32 * 4;
  if (dataOffset > size || (size - dataOffset) / rowBytes < static_cast<uint64_t>(height)) return GpGenericError;
  GpBitmap* bitmap = nullptr;
  st = NewArgbBitmap(width, height, &bitmap);
  if (st != GpOk) return st;
  const BitField red(masks[0]), green(masks[1]), blue(masks[2]), alpha(masks[3]);
  bool anyAlpha = false;
  for (int64_t y = 0; y < height; ++y) {
    const BYTE* s = d + dataOffset + static_cast<uint64_t>(topDown ? y : height - 1 - y) * rowBytes;
    BYTE* p = bitmap->Row(y);
    for (int64_t x = 0; x < width; ++x, p += 4) {
      if (palette) {
        const uint32_t bitAt = static_cast<uint32_t>(x) * bits;
        const uint32_t index = (s[bitAt / 8] >> (8 - bits - bitAt % 8)) & ((1u << bits) - 1);
        PutBgra(p, table[index]);
      } else if (bits == 24) {
        p[0] = s[3 * x];
        p[1] = s[3 * x + 1];
        p[2] = s[3 * x + 2];
        p[3] = 0xFF;
      } else if (bits == 32 && !fields) {
        std::memcpy(p, s + 4 * x, 4);
        anyAlpha = anyAlpha || p[3] != 0;
      } else {
        const uint32_t v = bits == 16 ? Get16(s + 2 * x) : Get32(s + 4 * x);
        p[0] = blue.Get(v, 0);
        p[1] = green.Get(v, 0);
        p[2] = red.Get(v, 0);
        p[3] = alpha.Get(v, 0xFF);
      }
    }
  }
  // A 32-bit file without alpha leaves the fourth byte 0: such pixels are opaque.
  if (bits == 32 && !fields && !anyAlpha) {
    for (int64_t y = 0; y < height; ++y) {
      BYTE* p = bitmap->Row(y);
      for (int64_t x = 0; x < width; ++x) p[4 * x + 3] = 0xFF;
    }
  }
  *out = bitmap;
  return GpOk;
}

// ---- whole files ----------------------------------------------------------------------

bool Starts(const BYTE* data, size_t size, const char* magic, size_t n) {
  return size >= n && std::memcmp(data, magic, n) == 0;
}

GpStatus ReadFileBytes(const WCHAR* filename, std::vector<BYTE>& bytes) {
  HANDLE file = CreateFileW(filename, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE) return GpFileNotFound;
  constexpr size_t kChunk = size_t{1} << 20;
  // More than any image within the limits needs (a BMP of the largest size).
  constexpr size_t kMaxFile = size_t{kMaxDecodePixels} * 4 + (size_t{1} << 24);
  GpStatus st = GpOk;
  try {
    for (;;) {
      const size_t at = bytes.size();
      if (at > kMaxFile) {
        st = GpValueOverflow;
        break;
      }
      bytes.resize(at + kChunk);
      DWORD read = 0;
      if (!ReadFile(file, bytes.data() + at, static_cast<DWORD>(kChunk), &read, nullptr)) {
        st = GpWin32Error;
        break;
      }
      bytes.resize(at + read);
      if (read == 0) break;
    }
  } catch (const std::bad_alloc&) {
    st = GpOutOfMemory;
  }
  CloseHandle(file);
  return st;
}

}  // namespace

namespace KelPlatform {

GpStatus DecodeImageBytes(const BYTE* data, size_t size, GpBitmap** bitmap) {
  if (!bitmap) return GpInvalidParameter;
  *bitmap = nullptr;
  if (!data && size) return GpInvalidParameter;
  ByteSource source{data, size, 0};
  try {
    if (Starts(data, size, "\x89PNG\r\n\x1A\n", 8)) return DecodePng(source, bitmap);
    if (Starts(data, size, "\xFF\xD8\xFF", 3)) return DecodeJpeg(source, bitmap);
    if (Starts(data, size, "BM", 2)) return DecodeBmp(source, bitmap);
    if (Starts(data, size, "II*\0", 4) || Starts(data, size, "MM\0*", 4) || Starts(data, size, "II+\0", 4) ||
        Starts(data, size, "MM\0+", 4))
      return DecodeTiff(source, bitmap);
    if (Starts(data, size, "GIF87a", 6) || Starts(data, size, "GIF89a", 6)) return DecodeGif(source, bitmap);
  } catch (const std::bad_alloc&) {
    return GpOutOfMemory;
  }
  return GpUnknownImageFormat;
}

}  // namespace KelPlatform

GpStatus GdipCreateBitmapFromFile(const WCHAR* filename, GpBitmap** bitmap) {
  if (!bitmap) return GpInvalidParameter;
  *bitmap = nullptr;
  if (!filename) return GpInvalidParameter;
  std::vector<BYTE> bytes;
  const GpStatus st = ReadFileBytes(filename, bytes);
  if (st != GpOk) return st;
  return KelPlatform::DecodeImageBytes(bytes.data(), bytes.size(), bitmap);
}

GpStatus GdipCreateBitmapFromStream(IStream* stream, GpBitmap** bitmap) {
  if (!bitmap) return GpInvalidParameter;
  *bitmap = nullptr;
  if (!stream) return GpInvalidParameter;
  std::vector<BYTE> bytes;
  try {
    constexpr ULONG kChunk = 1u << 20;
    for (;;) {
      const size_t at = bytes.size();
      bytes.resize(at + kChunk);
      ULONG read = 0;
      const HRESULT hr = stream->Read(bytes.data() + at, kChunk, &read);
      if (FAILED(hr)) return GpWin32Error;
      bytes.resize(at + read);
      if (hr != S_OK || read == 0) break;
    }
  } catch (const std::bad_alloc&) {
    return GpOutOfMemory;
  }
  return KelPlatform::DecodeImageBytes(bytes.data(), bytes.size(), bitmap);
}
