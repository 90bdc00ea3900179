/*
 * Checks the conversion from hue, saturation and value to red, green and blue, first against a
 * table of truncated 8-bit components and then over a sweep of hues for the unit range. Hue is in
 * degrees.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "handlers/HsvToRgb.h"

namespace {

struct HsvCase {
  double h, s, v;
  int r, g, b;  // components x 255, truncated
};

TEST(HsvToRgbTest, ComponentsTimes255Truncated) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Hue 200 has green at two thirds, just under 170 of 255 in floating point, so truncation gives
  // 169. Hue 400 yields red, so large hues do not wrap around to 40.
  const HsvCase cases[] = {
      {0, 1, 1, 255, 0, 0},      {30, 1, 1, 255, 127, 0},    {90, 1, 1, 127, 255, 0},
      {120, 1, 1, 0, 255, 0},    {200, 1, 1, 0, 169, 255},   {240, 1, 1, 0, 0, 255},
      {330, 1, 1, 255, 0, 127},  {359.9, 1, 1, 255, 0, 0},   {360, 1, 1, 255, 0, 0},
      {400, 1, 1, 255, 0, 0},    {77, 0, 0.5, 127, 127, 127}, {300, -1, 1, 255, 255, 255},
      // Hues below 0 or not a number count as 0.
      {-30, 1, 1, 255, 0, 0},    {-400, 1, 1, 255, 0, 0},    {nan, 1, 1, 255, 0, 0},
      {-std::numeric_limits<double>::infinity(), 1, 1, 255, 0, 0},
  };
  for (const HsvCase& c : cases) {
    // Starting outside the valid range exposes a component that was never written.
    double r = -1, g = -1, b = -1;
    KEL::HsvToRgb(c.h, c.s, c.v, &r, &g, &b);
    EXPECT_EQ(static_cast<int>(r * 255.0), c.r) << "h=" << c.h << " s=" << c.s;
    EXPECT_EQ(static_cast<int>(g * 255.0), c.g) << "h=" << c.h << " s=" << c.s;
    EXPECT_EQ(static_cast<int>(b * 255.0), c.b) << "h=" << c.h << " s=" << c.s;
  }
}

TEST(HsvToRgbTest, EveryHueStaysInUnitRange) {
  // The sweep includes hues below 0 and above 360.
  for (double h = -720; h <= 720; h += 0.37) {
    double c[3];
    KEL::HsvToRgb(h, 1.0, 1.0, &c[0], &c[1], &c[2]);
    for (double x : c) {
      EXPECT_GE(x, 0.0) << h;
      EXPECT_LE(x, 1.0) << h;
    }
  }
}

}  // namespace
