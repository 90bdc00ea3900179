// Scalar reference of the colour-depth conversions, written from the formulas
// alone (its own tables and matrices), for comparison with every variant.
#pragma once
#include <cmath>
#include <cstdint>

namespace PixelTest {

struct ColorDepthReference {
  uint16_t decode12[256];
  // Index 4096 is reached: To8 clamps to 65535, and (65535 + 8) >> 4 is 4096.
  uint16_t encode[4097];

  ColorDepthReference() {
    for (int i = 0; i < 256; ++i) {
      const double x = i / 255.0;
      const double lin = x > 0.04045 ? std::pow((x + 0.055) / 1.055, 2.4) : x / 12.92;
      // Adding 0.5 before the cut to int rounds to nearest: code 128 gives 884.16 and is stored as
      // 884.
      decode12[i] = static_cast<uint16_t>(static_cast<int>(lin * 4096.0 + 0.5));
    }
    for (int j = 0; j <= 4096; ++j) {
      const double v = j / 4096.0;
      const double code = v > 0.0031308 ? (std::pow(v, 5.0 / 12.0) * 1.055 - 0.055) * 255 + 0.5 : v * (12.92 * 255) + 0.5;
      encode[j] = static_cast<uint16_t>(static_cast<int>(code));
    }
  }

  // 8-bit BGRA -> 16-bit BGRA.
  void To16(const uint8_t* s, uint16_t* d) const {
    // Unsigned because white exceeds int32_t: the red factors sum to 524287, and 524287 x 4096 +
    // 16386 = 2147495938. Shifted by 15 that is 65536, hence the clamp.
    const uint32_t b = decode12[s[0]], g = decode12[s[1]], r = decode12[s[2]];
    const uint32_t red = (274213u * r + 181766u * g + 68308u * b + 16386u) >> 15;
    const uint32_t green = (46808u * r + 452303u * g + 25176u * b + 16386u) >> 15;
    const uint32_t blue = (9310u * r + 57393u * g + 457585u * b + 16386u) >> 15;
    d[0] = static_cast<uint16_t>(blue > 65535u ? 65535u : blue);
    d[1] = static_cast<uint16_t>(green > 65535u ? 65535u : green);
    d[2] = static_cast<uint16_t>(red > 65535u ? 65535u : red);
    d[3] = s[3];
  }

  // 16-bit BGRA -> 8-bit BGRA.
  void To8(const uint16_t* s, uint8_t* d) const {
    // Signed because the negative factors can take a sum below 0. The factors of each row add up
    // to 8192, so a grey keeps its value through the shift by 13.
    const int32_t b = s[0], g = s[1], r = s[2];
    const int32_t v[3] = {
        (-125 * r - 1151 * g + 9468 * b + 4096) >> 13,
        (-1736 * r + 10232 * g - 304 * b + 4096) >> 13,
        (16845 * r - 6496 * g - 2157 * b + 4096) >> 13,
    };
    for (int c = 0; c < 3; ++c) {
      const int32_t clamped = v[c] < 0 ? 0 : (v[c] > 65535 ? 65535 : v[c]);
      // Adding 8 rounds to the nearest table step: 32768 gives index 2048 and code 188.
      d[c] = static_cast<uint8_t>(encode[(clamped + 8) >> 4]);
    }
    d[3] = static_cast<uint8_t>(s[3] & 0xFF);
  }
};

}  // namespace PixelTest
