// The shared debug-log capture.
#pragma once
#include "support/LogCapture.h"

namespace PixelTest {
using LogCapture = kel_test::LogCapture;
}  // namespace PixelTest
