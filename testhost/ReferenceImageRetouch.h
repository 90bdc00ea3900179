// A reference image-retouch engine for the tests and the benchmarks:
// the white-balance task (FUNCTION_SET_WB) is applied for real, every other
// task renders identity. A stand-in for the host's engine with a simple colour
// model of our own; not part of the product.
//
// Colour model: examples/ReferenceWhiteBalance.h, shared with the example
// host's engine. A temperature of 0 or less, or no white-balance task, renders
// identity. The call protocol is checked and recorded as by the test engine;
// the run history is off by default (SetKeepHistory turns it on).
#pragma once
#include <cstdint>

#include "examples/ReferenceWhiteBalance.h"
#include "testhost/TestImageRetouch.h"

namespace KelTestHost {

using KelReference::ComputeWhiteBalanceGains;
using KelReference::WhiteBalanceGains;

class CReferenceImageRetouch : public CTestImageRetouch {
 public:
  CReferenceImageRetouch();
  // A heap engine that deletes itself on its last Release.
  static CReferenceImageRetouch* Create();

 protected:
  void Render(const RunRecord& run, const PaintSpec* paint) override;
};

}  // namespace KelTestHost
