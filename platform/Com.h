// COM basics (the public declarations) and the layer's test seam.
#pragma once
#include "kel/platform/Com.h"

namespace KelPlatform {
// The calling thread's initialisation count (test seam).
int CoInitializeCount();
}  // namespace KelPlatform
