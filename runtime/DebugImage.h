// Debug image files: buffers written as BMP, JPEG, GIF, TIFF or PNG files (the
// encoder chosen by the path's extension) or as JPEG into a stream. Nothing
// here reports or logs a failure: a failed write leaves no file.
#pragma once
#include "platform/Imaging.h"
#include "platform/KelTypes.h"

// Wraps the pixels (not copied) in a bitmap of the given pixel format and saves
// it with SaveImageToFile.
void SaveBitmapImage(const WCHAR* path, BYTE* pixels, UINT width, UINT height, UINT stride, UINT pixelFormat);
// Creates the path's folder with its parents, then saves by extension (compared
// without case): ".BMP", ".JPG", ".GIF", ".TIFF", ".PNG"; any other extension
// saves nothing. JPEG quality 80. A failed save is kept as the bitmap's last
// status. A path of MAX_PATH characters or more is refused whole.
void SaveImageToFile(const WCHAR* path, GpBitmap* bitmap);
// The class id of the first encoder whose MIME type equals mimeType exactly;
// returns its index, or -1 when there is none (or no list).
INT GetEncoderClsid(const WCHAR* mimeType, CLSID* encoderId);
// An 8-bit grey buffer (stride = width).
void SaveGrayImage(const WCHAR* path, BYTE* pixels, UINT width, UINT height);
// SaveMaskImage (a run-length mask as a grey image) is in regional/MaskImageFile.h:
// it needs the run-length decoder, which lives above this layer.
// As SaveBitmapImage, as JPEG (quality 80) into the stream. TRUE on success.
BOOL SaveBitmapToStream(IStream* stream, BYTE* pixels, UINT width, UINT height, UINT stride, UINT pixelFormat);
BOOL SaveImageToStream(IStream* stream, GpBitmap* bitmap);
