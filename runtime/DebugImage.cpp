// Debug image files over the imaging layer.
#include "runtime/DebugImage.h"

#include <cstring>
#include <memory>
#include <new>

#include "platform/Saturate.h"
#include "platform/Win32.h"

namespace {

// One parameter: quality 80.
struct Quality80 {
  LONG value = 80;
  EncoderParameters params{};
  Quality80() {
    params.Count = 1;
    params.Parameter[0].Guid = EncoderQuality;
    params.Parameter[0].NumberOfValues = 1;
    params.Parameter[0].Type = EncoderParameterValueTypeLong;
    // Points at this object's own member, so the object must live until the save call returns. A
    // copy would point into the original, which is why copying is deleted.
    params.Parameter[0].Value = &value;
  }
  Quality80(const Quality80&) = delete;
  Quality80& operator=(const Quality80&) = delete;
};

// The MIME type for the path's extension, or null.
const WCHAR* MimeTypeForPath(const WCHAR* path, size_t length) {
  // Searches backwards for the last dot and stops at a separator, so a dot in a folder name does
  // not count: "a.b\shot" gives null. For "shot.png" length is 8, dot becomes 4 and ext is ".png",
  // which matches ".PNG".
  size_t dot = length;
  for (size_t i = length; i > 0; --i) {
    const WCHAR c = path[i - 1];
    if (c == u'\\' || c == u'/') break;
    if (c == u'.') {
      dot = i - 1;
      break;
    }
  }
  if (dot == length || length - dot >= 256) return nullptr;
  const WCHAR* ext = path + dot;
  static const struct {
    const WCHAR* ext;
    const WCHAR* mime;
  } kTypes[] = {{u".BMP", u"image/bmp"},
                {u".JPG", u"image/jpeg"},
                {u".GIF", u"image/gif"},
                {u".TIFF", u"image/tiff"},
                {u".PNG", u"image/png"}};
  for (const auto& t : kTypes)
    if (wcsicmp16(ext, t.ext) == 0) return t.mime;
  return nullptr;
}

GpBitmap* WrapPixels(BYTE* pixels, UINT width, UINT height, UINT stride, UINT pixelFormat) {
  if (!pixels) return nullptr;
  GpBitmap* bitmap = nullptr;
  // The bitmap works on the caller's buffer, so pixels must stay valid until the bitmap has been
  // passed to GdipDisposeImage, which is up to the function that called this one.
  if (GdipCreateBitmapFromScan0(KelSat::IntToInt<INT>(width), KelSat::IntToInt<INT>(height),
                                KelSat::IntToInt<INT>(stride), pixelFormat, pixels, &bitmap) != GpOk)
    return nullptr;
  return bitmap;
}

}  // namespace

INT GetEncoderClsid(const WCHAR* mimeType, CLSID* encoderId) {
  if (!mimeType || !encoderId) return -1;
  UINT count = 0;
  UINT size = 0;
  if (GdipGetImageEncodersSize(&count, &size) != GpOk || count == 0 || size == 0) return -1;
  // size is in bytes and covers the ImageCodecInfo entries together with the strings they point
  // to. The MIME types can be read only while this buffer lives; the class id is copied out before
  // it is freed.
  std::unique_ptr<BYTE[]> buffer(new (std::nothrow) BYTE[size]);
  if (!buffer) return -1;
  auto* list = reinterpret_cast<ImageCodecInfo*>(buffer.get());
  if (GdipGetImageEncoders(count, size, list) != GpOk) return -1;
  for (UINT i = 0; i < count; ++i) {
    if (list[i].MimeType && wcscmp16(list[i].MimeType, mimeType) == 0) {
      *encoderId = list[i].Clsid;
      return static_cast<INT>(i);
    }
  }
  return -1;
}

void SaveImageToFile(const WCHAR* path, GpBitmap* bitmap) {
  if (!bitmap || !path) return;
  const size_t length = wcsnlen16(path, MAX_PATH);
  if (length >= MAX_PATH) return;  // refused rather than cut
  WCHAR folder[MAX_PATH] = {};
  wcscpy16(folder, MAX_PATH, path);
  // A bare file name leaves folder empty, so there is nothing to create. The result is not tested,
  // since an existing folder is an ordinary case. This runs before the extension is looked at, so
  // the folder may be created even when nothing is saved.
  if (PathRemoveFileSpecW(folder) && folder[0]) SHCreateDirectoryExW(nullptr, folder, nullptr);

  const WCHAR* mime = MimeTypeForPath(path, length);
  if (!mime) return;
  CLSID encoder{};
  GetEncoderClsid(mime, &encoder);
  Quality80 quality;
  const GpStatus st = GdipSaveImageToFile(bitmap, path, &encoder, &quality.params);
  if (st != GpOk) KelPlatform::SetImageLastStatus(bitmap, st);
}

void SaveBitmapImage(const WCHAR* path, BYTE* pixels, UINT width, UINT height, UINT stride, UINT pixelFormat) {
  GpBitmap* bitmap = WrapPixels(pixels, width, height, stride, pixelFormat);
  if (!bitmap) return;
  SaveImageToFile(path, bitmap);
  // Frees the bitmap but not the pixels. Any last status stored by SaveImageToFile goes with it.
  GdipDisposeImage(bitmap);
}

void SaveGrayImage(const WCHAR* path, BYTE* pixels, UINT width, UINT height) {
  SaveBitmapImage(path, pixels, width, height, width, PixelFormat8bppIndexed);
}

BOOL SaveImageToStream(IStream* stream, GpBitmap* bitmap) {
  if (!bitmap) return FALSE;
  CLSID encoder{};
  // A stream has no path whose extension could choose the encoder, so the format is fixed here.
  GetEncoderClsid(u"image/jpeg", &encoder);
  Quality80 quality;
  const GpStatus st = GdipSaveImageToStream(bitmap, stream, &encoder, &quality.params);
  if (st == GpOk) return TRUE;
  KelPlatform::SetImageLastStatus(bitmap, st);
  return FALSE;
}

BOOL SaveBitmapToStream(IStream* stream, BYTE* pixels, UINT width, UINT height, UINT stride, UINT pixelFormat) {
  GpBitmap* bitmap = WrapPixels(pixels, width, height, stride, pixelFormat);
  if (!bitmap) return FALSE;
  const BOOL ok = SaveImageToStream(stream, bitmap);
  // Runs whether or not the save worked, hence the result is kept in ok first.
  GdipDisposeImage(bitmap);
  return ok;
}
