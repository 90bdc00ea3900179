// A run-length mask written as a debug image.
#pragma once
#include "platform/KelTypes.h"

// The runs (three floats each, relative to the whole raster) drawn into a
// width x height grey image, 255 inside, saved by the path's extension as
// SaveImageToFile does. Nothing is written when the mask cannot be decoded.
void SaveMaskImage(const WCHAR* path, const float* runs, UINT runCount, UINT width, UINT height);
