// The resize module through the binding: any sizes, offsets, steps, channel
// counts and interpolation codes either give a negative status with the
// destination untouched, or a result that stays inside the destination tile,
// keeps a constant image constant and copies equal sizes exactly.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "runtime/IppBinding.h"

namespace {

int32_t Dim(uint8_t b) { return static_cast<int32_t>(b % 70) - 2; }  // -2 .. 67

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool loaded = g_IppFunctionTable.Load(nullptr) != 0;
  if (!loaded) std::abort();  // the module must sit beside the fuzzer
  if (size < 12) return 0;
  const int32_t interpolation = data[0] & 1 ? ippSuper : static_cast<int32_t>(data[0] >> 1) % 10;
  const int32_t channels = data[1] % 5;
  const IppiSize src{Dim(data[2]), Dim(data[3])};
  // ResizeBuffer_8u resizes to the whole destination size; only a zero offset fits it.
  const IppiSize tile{Dim(data[4]), Dim(data[5])};
  const IppiPoint offset{static_cast<int32_t>(data[6] % 8) - (data[8] & 1), static_cast<int32_t>(data[7] % 8) - (data[9] & 1)};
  const int32_t srcPad = static_cast<int32_t>(data[10] % 9) - 1;
  const int32_t dstPad = static_cast<int32_t>(data[11] % 9) - 1;
  const bool constant = (data[0] & 2) != 0;
  data += 12;
  size -= 12;

  const int32_t ch = channels == 0 ? 1 : channels;
  const int32_t srcStep = (src.width > 0 ? src.width : 1) * ch + srcPad;
  const int32_t dstStep = (tile.width > 0 ? tile.width : 1) * ch + dstPad;
  // Buffers exactly as large as the arguments describe, so the sanitizer sees
  // any access outside them.
  const size_t srcBytes = src.height > 0 && srcStep > 0 ? static_cast<size_t>(srcStep) * src.height : 1;
  const size_t dstBytes = tile.height > 0 && dstStep > 0 ? static_cast<size_t>(dstStep) * tile.height : 1;
  std::vector<uint8_t> in(srcBytes);
  for (size_t i = 0; i < srcBytes; ++i) in[i] = constant ? 77 : (size ? data[i % size] : static_cast<uint8_t>(i));
  std::vector<uint8_t> out(dstBytes, 0xEE);
  const IppStatus st = ResizeBuffer_8u(interpolation, channels, in.data(), src, srcStep, out.data(), tile, offset,
                                       dstStep);
  if (st != 0) {
    for (uint8_t b : out)
      if (b != 0xEE) std::abort();
    return 0;
  }
  // Success needs a consistent request; check what it wrote.
  if (offset.x != 0 || offset.y != 0 || tile.width <= 0 || tile.height <= 0 || dstStep < tile.width * channels)
    std::abort();
  for (int32_t y = 0; y < tile.height; ++y) {
    const uint8_t* row = out.data() + static_cast<size_t>(y) * dstStep;
    for (int32_t i = tile.width * channels; i < dstStep; ++i)
      if (row[i] != 0xEE) std::abort();  // padding untouched
    for (int32_t i = 0; i < tile.width * channels; ++i) {
      if (constant && row[i] != 77) std::abort();
      if (src.width == tile.width && src.height == tile.height && row[i] != in[static_cast<size_t>(y) * srcStep + i])
        std::abort();
    }
  }
  return 0;
}
