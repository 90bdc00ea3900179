// Hue, saturation and value to red, green and blue, each component in double.
// Used by the global and the per-mask tint handlers.
#pragma once

namespace KEL {

// h in degrees. s <= 0 gives (v, v, v). A hue of 360 or more, below 0, or not a
// number is taken as 0 (no reduction modulo 360), so with 0 <= s, v <= 1 every
// component lies in 0..1. No state: any thread may call it.
void HsvToRgb(double h, double s, double v, double* r, double* g, double* b);

}  // namespace KEL
