// The reference white balance of the example host's image-retouch engine
// (and of the test host's reference engine): a simple colour model of our own.
//
// On linear values, as the agent hands the engine 16-bit linear frames: with
// the task's temperature T in kelvin clamped to [2000, 50000] and its tint t
// clamped to [-150, 150],
//   s = (200 - 1,000,000 / T) / 300      (T = 5000: 0; 2000: -1; 50000: 0.6)
//   gain R = 2^(s / 2), gain G = 2^(-t / 300), gain B = 2^(-s / 2)
// so a higher temperature warms the picture and a positive tint moves it
// toward magenta. Each channel becomes min(max, round(value x gain)) at the
// output's depth (a source of the other depth is converted first: 8 to 16
// bits multiplies by 257, 16 to 8 bits rounds value / 257); alpha is kept.
// Only the public headers are used, so the example builds against the
// installed package.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "kel/KelEffectTask.h"
#include "kel/KelImage.h"

namespace KelReference {

struct WhiteBalanceGains {
  double b = 1.0;
  double g = 1.0;
  double r = 1.0;
};

inline WhiteBalanceGains ComputeWhiteBalanceGains(int32_t kelvin, int32_t tint) {
  const double t = std::clamp<double>(kelvin, 2000.0, 50000.0);
  const double s = (200.0 - 1000000.0 / t) / 300.0;
  const double n = std::clamp<double>(tint, -150.0, 150.0);
  WhiteBalanceGains g;
  g.r = std::exp2(s / 2.0);
  g.g = std::exp2(-n / 300.0);
  g.b = std::exp2(-s / 2.0);
  return g;
}

namespace detail {

// out = min(max, round(v x gain)) for every value of the depth.
template <class T>
std::vector<T> GainTable(double gain, uint32_t maxValue) {
  std::vector<T> table(size_t{maxValue} + 1);
  for (uint32_t v = 0; v <= maxValue; ++v)
    table[v] = static_cast<T>(std::min<double>(maxValue, std::floor(v * gain + 0.5)));
  return table;
}

// One source channel value at the output's depth.
template <class Out>
Out ConvertChannel(const uint8_t* source, bool source16, size_t index) {
  if (source16) {
    uint16_t w;
    std::memcpy(&w, source + index * 2, 2);
    if constexpr (sizeof(Out) == 2) return w;
    else return static_cast<Out>((w + 128u) / 257u);
  }
  if constexpr (sizeof(Out) == 2) return static_cast<Out>(source[index] * 257u);
  else return source[index];
}

template <class Out>
void Render(const uint8_t* source, uint32_t sourceRowLength, bool source16, uint8_t* output,
            uint32_t outputRowLength, uint32_t width, uint32_t height, const WhiteBalanceGains& gains) {
  const uint32_t maxValue = sizeof(Out) == 2 ? 65535u : 255u;
  const std::vector<Out> tables[3] = {GainTable<Out>(gains.b, maxValue), GainTable<Out>(gains.g, maxValue),
                                      GainTable<Out>(gains.r, maxValue)};
  std::vector<Out> row(size_t{width} * 4);
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* s = source + size_t{y} * sourceRowLength;
    for (size_t i = 0; i < row.size(); ++i) {
      const Out v = ConvertChannel<Out>(s, source16, i);
      row[i] = i % 4 == 3 ? v : tables[i % 4][v];
    }
    // Through a row copy: the source and the output may be the same pixels.
    std::memcpy(output + size_t{y} * outputRowLength, row.data(), row.size() * sizeof(Out));
  }
}

}  // namespace detail

// Writes the width x height region of source at (x, y), white-balanced, to the
// output from its first pixel. The caller checks that both hold the region.
inline void RenderWhiteBalance(const ImageDesc& source, uint32_t x, uint32_t y, uint32_t width, uint32_t height,
                               const TaskOutputImage& output, const WhiteBalanceGains& gains) {
  const bool source16 = source.b16Bit == 1;
  const uint8_t* first = source.pPixels + size_t{y} * source.nRowLength + size_t{x} * (source16 ? 8u : 4u);
  if (output.b16Bit == 1)
    detail::Render<uint16_t>(first, source.nRowLength, source16, output.pPixels, output.nRowLength, width, height,
                             gains);
  else
    detail::Render<uint8_t>(first, source.nRowLength, source16, output.pPixels, output.nRowLength, width, height,
                            gains);
}

}  // namespace KelReference
