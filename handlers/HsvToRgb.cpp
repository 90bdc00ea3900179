/*
 * Converts HSV to RGB by finding the 60-degree sector of the hue and choosing among v and three
 * dimmed levels; null outputs are skipped.
 */
#include "handlers/HsvToRgb.h"

#include "platform/Saturate.h"

namespace KEL {

void HsvToRgb(double h, double s, double v, double* r, double* g, double* b) {
  double red = v, green = v, blue = v;
  if (s > 0) {
    // NaN fails every comparison, so !(h >= 0) also takes a NaN hue as 0.
    const double hue = (h >= 360.0 || !(h >= 0.0)) ? 0.0 : h;
    const double x = hue / 60.0;
    // For h = 90, s = 1, v = 1, x is 1.5, so i = 1 and f = 0.5; q becomes 0.5 and the result is
    // (0.5, 1, 0).
    const int i = KelSat::ToInt32(x);
    const double f = x - i;
    const double p = (1 - s) * v;
    const double q = (1 - s * f) * v;
    const double t = (1 - s * (1 - f)) * v;
    switch (i) {
      case 0: red = v; green = t; blue = p; break;
      case 1: red = q; green = v; blue = p; break;
      case 2: red = p; green = v; blue = t; break;
      case 3: red = p; green = q; blue = v; break;
      case 4: red = t; green = p; blue = v; break;
      default: red = v; green = p; blue = q; break;
    }
  }
  if (r) *r = red;
  if (g) *g = green;
  if (b) *b = blue;
}

}  // namespace KEL
