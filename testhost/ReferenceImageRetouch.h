// A reference image-retouch engine for the example host and the benchmarks:
// the white-balance task (FUNCTION_SET_WB) is applied for real, every other
// task renders identity. A stand-in for the host's engine with a simple colour
// model of our own; not part of the product.
//
// Colour model (on linear values, as the agent hands the engine 16-bit
// linear frames): with the task's temperature T in kelvin clamped to
// [2000, 50000] and its tint t clamped to [-150, 150],
//   s = (200 - 1,000,000 / T) / 300      (T = 5000: 0; 2000: -1; 50000: 0.6)
//   gain R = 2^(s / 2), gain G = 2^(-t / 300), gain B = 2^(-s / 2)
// so a higher temperature warms the picture and a positive tint moves it
// toward magenta. Each channel becomes min(max, round(value x gain)); alpha
// is kept. An 8-bit run (the agent's fallback) applies the same gains to the
// 8-bit values. A temperature of 0 or less, or no white-balance task, renders
// identity. The call protocol is checked and recorded as by the test engine;
// the run history is off by default (SetKeepHistory turns it on).
#pragma once
#include <cstdint>

#include "testhost/TestImageRetouch.h"

namespace KelTestHost {

struct WhiteBalanceGains {
  double b = 1.0;
  double g = 1.0;
  double r = 1.0;
};
WhiteBalanceGains ComputeWhiteBalanceGains(int32_t kelvin, int32_t tint);

class CReferenceImageRetouch : public CTestImageRetouch {
 public:
  CReferenceImageRetouch();
  // A heap engine that deletes itself on its last Release.
  static CReferenceImageRetouch* Create();

 protected:
  void Render(const RunRecord& run, const PaintSpec* paint) override;
};

}  // namespace KelTestHost
