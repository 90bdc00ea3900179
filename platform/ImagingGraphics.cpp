// Graphics contexts over bitmaps.
#include <new>

#include "platform/ImagingInternal.h"

// Creates and frees the small object that ties a bitmap to a smoothing mode, which the line and
// arc drawing reads on each call. The context holds a bare pointer to the image, so the image must
// outlive it, and deleting the context leaves the image alone.
GpStatus GdipGetImageGraphicsContext(GpImage* image, GpGraphics** graphics) {
  if (!graphics) return GpInvalidParameter;
  *graphics = nullptr;
  // The output is already null here, so a failed call leaves no stale context behind.
  if (!image || !image->scan0) return GpInvalidParameter;
  if (image->format != PixelFormat24bppRGB && image->format != PixelFormat32bppRGB &&
      image->format != PixelFormat32bppARGB)
    return GpInvalidParameter;  // no drawing into indexed bitmaps
  GpGraphics* g = new (std::nothrow) GpGraphics;
  if (!g) return GpOutOfMemory;
  g->image = image;
  *graphics = g;
  return GpOk;
}

GpStatus GdipDeleteGraphics(GpGraphics* graphics) {
  if (!graphics) return GpInvalidParameter;
  delete graphics;
  return GpOk;
}

GpStatus GdipSetSmoothingMode(GpGraphics* graphics, SmoothingMode mode) {
  if (!graphics || mode < SmoothingModeDefault || mode > SmoothingModeAntiAlias) return GpInvalidParameter;
  graphics->smoothing = mode;
  return GpOk;
}

GpStatus GdipGetSmoothingMode(GpGraphics* graphics, SmoothingMode* mode) {
  if (!graphics || !mode) return GpInvalidParameter;
  *mode = graphics->smoothing;
  return GpOk;
}
