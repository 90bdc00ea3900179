/*
 * Expands the runs into a temporary raster of one byte per pixel, then passes it to the debug
 * image writer; a refused size or failed allocation returns silently.
 */
#include "regional/MaskImageFile.h"

#include <cstdint>
#include <memory>
#include <new>

#include "regional/SimpleCompressMask.h"
#include "runtime/DebugImage.h"

void SaveMaskImage(const WCHAR* path, const float* runs, UINT runCount, UINT width, UINT height) {
  if (!runs || width == 0 || height == 0) return;
  // Widened before multiplying: 65536 x 65536 is 2^32, which would wrap to 0 in 32 bits.
  const uint64_t bytes = static_cast<uint64_t>(width) * height;
  if (width > 0x7FFFFFFFu || height > 0x7FFFFFFFu || bytes > (uint64_t{1} << 34)) return;
  std::unique_ptr<BYTE[]> raster(new (std::nothrow) BYTE[static_cast<size_t>(bytes)]);
  if (!raster) return;
  // The side limits above keep these casts from going negative.
  const int32_t rect[4] = {0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height)};
  if (!DecodeSimpleCompressMask(raster.get(), rect[2], rect[3], runs, runCount, rect)) return;
  SaveGrayImage(path, raster.get(), width, height);
}

