// The registry store (the public declarations) and its test seam.
#pragma once
#include "kel/platform/Registry.h"

namespace KelPlatform {
// Empties the store (and marks the environment file as loaded, so it is not read again).
void RegistryClear();
}  // namespace KelPlatform
