// The light-source marker of the single-source light rays: two lines from the
// light source along the edges of the spread and the arc between them, drawn
// into the working image with a translucent red anti-aliased pen.
#pragma once
#include "kel/KelEngineParams.h"
#include "platform/KelTypes.h"

namespace ParamMgr {

inline constexpr DWORD kMarkerPenColor = 0xC0FF0000u;  // ARGB

struct LightSourceMarker {
  float fPenWidth = 1.0f;   // min(ceil(min(W, H) / 240), 4)
  INT nCenterX = 0;         // the light source
  INT nCenterY = 0;
  INT nEnd1X = 0;           // end of the line at the start angle
  INT nEnd1Y = 0;
  INT nEnd2X = 0;           // end of the line at start + sweep
  INT nEnd2Y = 0;
  INT nArcX = 0;            // bounding box of the arc's circle
  INT nArcY = 0;
  INT nArcWidth = 0;
  INT nArcHeight = 0;
  float fStartAngle = 0.0f;  // degrees
  float fSweepAngle = 0.0f;
  bool bArc = false;         // radius above 0 and a sweep
};

// From the light-rays record (light source, ray length, direction and spread)
// and the frame size: r = (i32)length, start = (i32)(direction - spread),
// sweep = (i32)(2 x spread), each line end c + (i32)(cos or sin of the angle
// x r) with the angle in single precision. Conversions saturate, sums are
// taken in 64 bits and saturated to the drawing coordinates.
LightSourceMarker ComputeLightSourceMarker(const LightRaysParam& record, UINT width, UINT height);

// Draws the marker into the BGRA frame (as 32-bit ARGB, clipped to it).
// Failures of the imaging layer are ignored.
void DrawLightSourceMarker(BYTE* pixels, UINT width, UINT height, UINT stride, const LightSourceMarker& marker);

}  // namespace ParamMgr
