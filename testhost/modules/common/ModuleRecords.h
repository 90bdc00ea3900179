// The arguments of test-module calls that take no record of their own, as the
// modules copy them into their trace (tests read them back).
#pragma once
#include "platform/KelTypes.h"

namespace KelTestModule {

// Plug-in DSP slot 38: the parameter's index, its size (8 for the positions 2
// and 5, else 4) and its bytes.
struct ParameterCopy {
  UINT index;
  UINT size;
  BYTE value[8];
};

// Plug-in DSP slot 13.
struct FormatCopy {
  UINT values[6];
};

// Plug-in DSP slots 15 (index, pixels, a, b) and 16 (index, pixels).
struct BufferCopy {
  UINT index;
  UINT unused;
  BYTE* pixels;
  UINT a, b;
};

// Picture host slot 44.
struct RenderCopy {
  BYTE* pixels;
  float time;
  UINT unused;
};

}  // namespace KelTestModule
