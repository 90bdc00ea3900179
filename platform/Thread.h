// Threads (the public declarations) and the layer's test seams.
#pragma once
#include "kel/platform/Thread.h"

namespace KelPlatform {
// Test seam: 0 restores the measured processor count.
void SetProcessorCountOverride(DWORD count);
}  // namespace KelPlatform
