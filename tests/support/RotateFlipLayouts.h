// The eight rotate/flip types on a 2 x 3 image whose pixels are named a to f
// row by row (a b / c d / e f): the turned image's size and its pixels' names,
// row by row. Rotations are clockwise, the flip after the rotation.
#pragma once
#include <cstdint>
#include <string>

namespace kel_test {

struct RotateFlipLayout {
  int32_t type;
  uint32_t width, height;
  std::string pixels;
};

inline constexpr uint32_t kRotateSourceWidth = 2;
inline constexpr uint32_t kRotateSourceHeight = 3;
inline constexpr char kRotateSourcePixels[] = "abcdef";

inline const RotateFlipLayout kRotateFlipLayouts[] = {
    {0, 2, 3, "ab" "cd" "ef"},
    {1, 3, 2, "eca" "fdb"},
    {2, 2, 3, "fe" "dc" "ba"},
    {3, 3, 2, "bdf" "ace"},
    {4, 2, 3, "ba" "dc" "fe"},
    {5, 3, 2, "ace" "bdf"},
    {6, 2, 3, "ef" "cd" "ab"},
    {7, 3, 2, "fdb" "eca"},
};

}  // namespace kel_test
