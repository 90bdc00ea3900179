// Events, semaphores, waits and critical sections (the public declarations)
// and the layer's test seams.
#pragma once
#include "kel/platform/Sync.h"

namespace KelPlatform {
// Test seam: waits blocked on the handle that no signal has satisfied yet.
size_t WaitingThreadCount(HANDLE handle);
}  // namespace KelPlatform
