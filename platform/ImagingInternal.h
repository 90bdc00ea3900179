// The imaging layer's objects, shared by its source files (bitmaps, encoders,
// graphics contexts and what draws through them). Not for callers of the layer.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/Imaging.h"

// Bytes of one pixel; 0 for a format the layer does not know.
inline int BytesPerPixel(PixelFormat f) {
  switch (f) {
    case PixelFormat8bppIndexed:
      return 1;
    case PixelFormat24bppRGB:
      return 3;
    case PixelFormat32bppRGB:
    case PixelFormat32bppARGB:
      return 4;
    default:
      return 0;
  }
}

struct GpImage {
  INT width = 0;
  INT height = 0;
  INT stride = 0;
  PixelFormat format = 0;
  BYTE* scan0 = nullptr;
  std::vector<BYTE> owned;  // the pixels when the caller gave none
  uint32_t palette[256] = {};  // ARGB, for the indexed format
  GpStatus lastStatus = GpOk;

  // The pixels handed out by GdipBitmapLockBits until GdipBitmapUnlockBits.
  bool locked = false;
  GpRect lockRect{};
  UINT lockFlags = 0;
  PixelFormat lockFormat = 0;
  std::vector<BYTE> lockCopy;  // converted pixels; empty when the rows are the bitmap's

  const BYTE* Row(int64_t y) const { return scan0 + y * stride; }
  BYTE* Row(int64_t y) { return scan0 + y * stride; }
};

// A solid pen (lines and arcs).
struct GpPen {
  ARGB color = 0;
  REAL width = 1.0f;
};

// A drawing context over one bitmap (the bitmap stays the caller's).
struct GpGraphics {
  GpImage* image = nullptr;
  SmoothingMode smoothing = SmoothingModeNone;
};
