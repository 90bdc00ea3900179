// LUT application: a 1D or trilinear 3D LUT applied in place to the region of
// an 8-bit image of 3- or 4-byte pixels, blended with the pixels by a strength.
#pragma once
#include <cstdint>

#include "kel/KelImage.h"
#include "kel/KelLut.h"
#include "pixel/LutForms.h"
#include "platform/KelTypes.h"

// Each operation works on its own copy of the descriptor. S_OK when the region
// was processed; E_INVALIDARG (with a log line) for bad input, before any pixel
// is written.
HRESULT ApplyLut3D(ImageDesc desc, const tagLut3D* lut, UINT strength, BYTE multiThread);
HRESULT ApplyLut1D(ImageDesc desc, const tagLut1D* lut, UINT strength, BYTE multiThread);

// The three forms; desc is the calling operation's own copy (its region is completed).
HRESULT Lut3D_Linear_SIMD(ImageDesc* desc, const tagLut3D* lut, UINT strength, BYTE multiThread);
HRESULT Lut3D_Linear_normal(ImageDesc* desc, const tagLut3D* lut, UINT strength, BYTE multiThread);
HRESULT Lut1D_Linear_normal(ImageDesc* desc, const tagLut1D* lut, UINT strength, BYTE multiThread);
