// Conversion tables of the colour-depth converter: all transcendental work.
#include <cmath>

#include "pixel/ColorDepthKernels.h"

namespace KelPixel {

// The loop includes i = levels, so both arrays need levels + 1 entries, and levels must not be 0
// because it divides.
void FillDecodeTables(int32_t levels, double* decode, uint16_t* decode12) {
  for (int32_t i = 0; i <= levels; ++i) {
    const double x = static_cast<double>(i) / levels;
    const double lin = x > 0.04045 ? std::pow((x + 0.055) / 1.055, 2.4) : x / 12.92;
    decode[i] = lin;
    // Adding 0.5 before truncation rounds to nearest; the top code gives exactly 4096.
    decode12[i] = static_cast<uint16_t>(static_cast<int32_t>(lin * 4096.0 + 0.5));
  }
}

uint16_t EncodeLinear(double v, int32_t levels) {
  // With 255 levels, v = 1.0 gives about 255.5 and truncates to 255, while v = 0 gives 0.5 and
  // truncates to 0.
  const double code = v > 0.0031308 ? (std::pow(v, 0.4166666666666667) * 1.055 - 0.055) * levels + 0.5
                                    : v * (12.92 * levels) + 0.5;
  return static_cast<uint16_t>(static_cast<int32_t>(code));
}

void FillEncodeTables(int32_t levels, uint32_t fineFactor, uint16_t* fine, uint16_t* encode) {
  const uint32_t fineLast = fineFactor * static_cast<uint32_t>(levels);
  const double fineDivisor = static_cast<double>(fineLast);
  for (uint32_t j = 0; j <= fineLast; ++j) fine[j] = EncodeLinear(j / fineDivisor, levels);
  // The size of this table is fixed; levels changes only the codes stored in it.
  for (int32_t j = 0; j < kEncodeTableSize; ++j) encode[j] = EncodeLinear(j * 0.000244140625, levels);
}

}  // namespace KelPixel
