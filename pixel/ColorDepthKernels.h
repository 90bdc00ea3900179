// Row kernels of the colour-depth converter, one file per instruction set.
// Internal to pixel/: the converter chooses a kernel and hands it a job.
#pragma once
#include <cstddef>
#include <cstdint>

#include "pixel/ConvertJob.h"

namespace KelPixel {

// Converts rows [job.nFirstRow, job.nEndRow) and columns
// [job.nFirstColumn, job.nEndColumn) of one job. The job has been checked:
// pointers set, sizes positive, strides at least a row.
using ConvertRowsFn = void (*)(const ConvertJob& job);

void To16BitRows_Plain(const ConvertJob& job);
void To8BitRows_Plain(const ConvertJob& job);
// SSE4.1: only on processors of level CPU_SIMD_SSE41 or above.
void To16BitRows_SSE41(const ConvertJob& job);
void To8BitRows_SSE41(const ConvertJob& job);

// 8 -> 16 matrix, rows in output word order (0 blue, 1 green, 2 red), columns
// the coefficients of the 12-bit linear red, green and blue.
inline constexpr uint32_t kTo16Matrix[3][3] = {
    {9310u, 57393u, 457585u},
    {46808u, 452303u, 25176u},
    {274213u, 181766u, 68308u},
};
inline constexpr uint32_t kTo16Round = 16386u;
inline constexpr int kTo16Shift = 15;

// 16 -> 8 matrix, rows in output byte order, columns the coefficients of the
// 16-bit linear red, green and blue.
inline constexpr int32_t kTo8Matrix[3][3] = {
    {-125, -1151, 9468},
    {-1736, 10232, -304},
    {16845, -6496, -2157},
};
inline constexpr int32_t kTo8Round = 4096;
inline constexpr int kTo8Shift = 13;

// Row start of the 8-bit image.
inline const uint8_t* Row8(const uint8_t* base, int32_t stride, int32_t y) {
  return base + static_cast<ptrdiff_t>(y) * stride;
}
inline uint8_t* Row8(uint8_t* base, int32_t stride, int32_t y) {
  return base + static_cast<ptrdiff_t>(y) * stride;
}
// Row start of the 16-bit image: the byte offset is rounded down to even.
inline const uint16_t* Row16(const uint8_t* base, int32_t stride, int32_t y) {
  return reinterpret_cast<const uint16_t*>(base + ((static_cast<ptrdiff_t>(y) * stride) & ~static_cast<ptrdiff_t>(1)));
}
inline uint16_t* Row16(uint8_t* base, int32_t stride, int32_t y) {
  return reinterpret_cast<uint16_t*>(base + ((static_cast<ptrdiff_t>(y) * stride) & ~static_cast<ptrdiff_t>(1)));
}

// One pixel of each direction; the vector kernels finish their rows with these.
inline void To16BitPixel(const uint8_t* s, uint16_t* d, const uint16_t* decode12, uint32_t maxValue) {
  const uint32_t lb = decode12[s[0]];
  const uint32_t lg = decode12[s[1]];
  const uint32_t lr = decode12[s[2]];
  for (int c = 0; c < 3; ++c) {
    const uint32_t sum = kTo16Matrix[c][0] * lr + kTo16Matrix[c][1] * lg + kTo16Matrix[c][2] * lb + kTo16Round;
    const uint32_t v = sum >> kTo16Shift;
    d[c] = static_cast<uint16_t>(v < maxValue ? v : maxValue);
  }
  d[3] = s[3];
}

inline void To8BitPixel(const uint16_t* s, uint8_t* d, const uint16_t* encode) {
  const int32_t b = s[0];
  const int32_t g = s[1];
  const int32_t r = s[2];
  for (int c = 0; c < 3; ++c) {
    int32_t v = (kTo8Matrix[c][0] * r + kTo8Matrix[c][1] * g + kTo8Matrix[c][2] * b + kTo8Round) >> kTo8Shift;
    v = v < 0 ? 0 : (v > 65535 ? 65535 : v);
    d[c] = static_cast<uint8_t>(encode[(v + 8) >> 4]);
  }
  d[3] = static_cast<uint8_t>(s[3]);
}

}  // namespace KelPixel

namespace KelPixel {

// Table fillers of the converter (double precision).
// decode[i] = linear value of code i / levels; decode12[i] = the same in 12-bit fixed point.
void FillDecodeTables(int32_t levels, double* decode, uint16_t* decode12);
// The code of linear value v on the 0 .. levels scale, +0.5, truncated.
uint16_t EncodeLinear(double v, int32_t levels);
// fine[j] = EncodeLinear(j / (fineFactor * levels)), j = 0 .. fineFactor * levels;
// encode[j] = EncodeLinear(j * 2^-12), j = 0 .. 4096.
void FillEncodeTables(int32_t levels, uint32_t fineFactor, uint16_t* fine, uint16_t* encode);

inline constexpr int32_t kEncodeTableSize = 4097;
inline constexpr int32_t kCodeLevels = 255;

}  // namespace KelPixel
