/*
 * Turns a light-rays record into the geometry of a marker and draws it with GDI+ straight into the
 * caller's pixels. ComputeLightSourceMarker does the arithmetic without touching an image, and
 * DrawLightSourceMarker takes its result unchanged. Neither keeps any state between calls.
 */
#include "engines/LightSourceMarker.h"

#include <algorithm>
#include <cmath>
#include "platform/Imaging.h"
#include "platform/Saturate.h"

namespace ParamMgr {

namespace {

INT ToCoordinate(int64_t v) { return KelSat::IntToInt<INT>(v); }

// The end of a line of length r from (cx, cy) at `degrees`.
void LineEnd(int64_t degrees, int32_t r, int32_t cx, int32_t cy, INT* x, INT* y) {
  // Image y grows downwards, so 90 degrees with r = 100 ends at (cx, cy + 100).
  const float radians = static_cast<float>(static_cast<double>(degrees) * 3.141592654 / 180.0);
  const float length = static_cast<float>(r);
  *x = ToCoordinate(int64_t{cx} + KelSat::FloatToInt<int32_t>(std::cos(radians) * length));
  *y = ToCoordinate(int64_t{cy} + KelSat::FloatToInt<int32_t>(std::sin(radians) * length));
}

}  // namespace

LightSourceMarker ComputeLightSourceMarker(const LightRaysParam& record, UINT width, UINT height) {
  LightSourceMarker m;
  // A shorter side of 480 gives a width of 2; 1080 gives ceil(4.5) = 5, held to 4.
  m.fPenWidth = static_cast<float>(std::min(std::ceil(std::min(width, height) / 240.0), 4.0));
  const int32_t r = KelSat::FloatToInt<int32_t>(record.fMaskLength);
  // Direction 45 and spread 30 give start 15 and sweep 60, so the second line lies at 75 degrees.
  const int32_t start = KelSat::FloatToInt<int32_t>(record.fDirection - record.fExpandness);
  const int32_t sweep = KelSat::FloatToInt<int32_t>(2.0f * record.fExpandness);
  m.nCenterX = record.nLightX;
  m.nCenterY = record.nLightY;
  LineEnd(start, r, record.nLightX, record.nLightY, &m.nEnd1X, &m.nEnd1Y);
  LineEnd(int64_t{start} + sweep, r, record.nLightX, record.nLightY, &m.nEnd2X, &m.nEnd2Y);
  // A light at (300, 200) with r = 100 gives a box at (200, 100) of 200 x 200.
  m.nArcX = ToCoordinate(int64_t{record.nLightX} - r);
  m.nArcY = ToCoordinate(int64_t{record.nLightY} - r);
  m.nArcWidth = ToCoordinate(2 * int64_t{r});
  m.nArcHeight = ToCoordinate(2 * int64_t{r});
  m.fStartAngle = static_cast<float>(start);
  m.fSweepAngle = static_cast<float>(sweep);
  // Without a radius or sweep there is no arc to draw; the two lines are still drawn.
  m.bArc = r > 0 && sweep != 0;
  return m;
}

void DrawLightSourceMarker(BYTE* pixels, UINT width, UINT height, UINT stride, const LightSourceMarker& marker) {
  // GDI+ takes signed sizes, so larger values would turn negative in the casts.
  if (width > INT32_MAX || height > INT32_MAX || stride > INT32_MAX) return;
  GpBitmap* bitmap = nullptr;
  // The bitmap wraps the caller's memory instead of copying it, so pixels must stay valid until
  // the bitmap is disposed of.
  if (GdipCreateBitmapFromScan0(static_cast<INT>(width), static_cast<INT>(height), static_cast<INT>(stride),
                                PixelFormat32bppARGB, pixels, &bitmap) != GpOk)
    return;
  GpGraphics* graphics = nullptr;
  GpPen* pen = nullptr;
  if (GdipGetImageGraphicsContext(bitmap, &graphics) == GpOk &&
      GdipCreatePen1(kMarkerPenColor, marker.fPenWidth, UnitWorld, &pen) == GpOk) {
    GdipSetSmoothingMode(graphics, SmoothingModeAntiAlias);
    GdipDrawLineI(graphics, pen, marker.nCenterX, marker.nCenterY, marker.nEnd1X, marker.nEnd1Y);
    GdipDrawLineI(graphics, pen, marker.nCenterX, marker.nCenterY, marker.nEnd2X, marker.nEnd2Y);
    if (marker.bArc)
      GdipDrawArcI(graphics, pen, marker.nArcX, marker.nArcY, marker.nArcWidth, marker.nArcHeight,
                   marker.fStartAngle, marker.fSweepAngle);
  }
  if (pen) GdipDeletePen(pen);
  // The graphics object draws on the bitmap and therefore goes first.
  if (graphics) GdipDeleteGraphics(graphics);
  GdipDisposeImage(bitmap);
}

}  // namespace ParamMgr
