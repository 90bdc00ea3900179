// Run-length mask rasters: decoding any runs against any rectangle stays inside
// the raster and writes only 0 or 255; encoding that raster and decoding it
// again reproduces it exactly.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "regional/SimpleCompressMask.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const int32_t w = data[0] % 160;
  const int32_t h = data[1] % 160;
  const bool rawRect = (data[2] & 1) != 0;
  size_t pos = 3;
  int32_t rect[4] = {0, 0, w, h};
  if (rawRect) {
    if (size < pos + sizeof rect) return 0;
    std::memcpy(rect, data + pos, sizeof rect);
    pos += sizeof rect;
  }
  const size_t count = (size - pos) / (3 * sizeof(float));
  std::vector<float> runs(count * 3 + 1);
  if (count > 0) std::memcpy(runs.data(), data + pos, count * 3 * sizeof(float));

  // Exactly sized, so the address sanitizer sees any write past the raster.
  const size_t pixels = static_cast<size_t>(w) * static_cast<size_t>(h);
  std::vector<uint8_t> raster(pixels + (pixels == 0 ? 1 : 0), 0x5A);
  uint8_t* buf = raster.data();
  if (DecodeSimpleCompressMask(buf, w, h, runs.data(), static_cast<uint32_t>(count), rect) != 1) std::abort();
  for (size_t i = 0; i < pixels; ++i)
    if (buf[i] != 0 && buf[i] != 255) std::abort();

  int32_t box[4] = {0, 0, 0, 0};
  if (GetSimpleCompressMaskRect(box, runs.data(), static_cast<uint32_t>(count), rect) != 1) std::abort();

  const int32_t own[4] = {0, 0, w, h};
  SimpleCompressMask mask;
  if (EncodeSimpleCompressMask(static_cast<uint32_t>(w), h, &mask.pRuns, &mask.nCount, buf, own) != 1) std::abort();
  std::vector<uint8_t> back(raster.size(), 0x33);
  if (DecodeSimpleCompressMask(back.data(), w, h, mask.pRuns, mask.nCount, own) != 1) std::abort();
  if (std::memcmp(back.data(), buf, pixels) != 0) std::abort();
  return 0;
}
