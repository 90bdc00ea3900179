// The outline toolbox of the drawn masks: a closed outline of cubic Bezier
// segments filled by the even-odd rule into runs, spans or a 24-bit raster, the
// interpolation of an outline between two key frames, and helpers that sample
// and draw outlines.
//
// An outline is n points: anchor, control, control, anchor, ..., anchor,
// control, control. Anchor k is point 3k, points 3k + 1 and 3k + 2 steer the
// segment from anchor k to anchor k + 1, the last two the closing segment back
// to anchor 0. The fills take at least three anchors and n a multiple of 3.
//
// Pixels are sampled at their centres with the even-odd rule of the imaging
// layer (platform/Imaging.h: left and top boundaries belong to the fill, right
// and bottom ones do not), without anti-aliasing. The run forms take their
// spans straight from the scan converter: they give exactly the runs of a
// raster filled by m_fnFillBezierCurveMask and scanned pixel by pixel.
//
// The class holds no state; calls on different threads are independent.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "kel/KelMaskInfo.h"
#include "kel/KelMaskRecords.h"
#include "platform/Imaging.h"
#include "platform/KelTypes.h"
#include "platform/Saturate.h"

namespace KEL {

// The colours of the mask raster (ARGB): the fill is opaque blue, the
// background 0. A raster pixel is background when its three bytes are all 0.
inline constexpr ARGB kMaskFillColor = 0xFF0000FF;
inline constexpr ARGB kMaskBackgroundColor = 0x00000000;

// Frames of the run and span forms are 1 to 32,767 pixels a side (runs and
// spans are 16-bit).
inline constexpr int32_t kMaskMaxSide = 32767;

// The video rectangle {x, y, width, height} as f32, and a position in frame
// pixels from its f32 sum (origin plus size times fraction): 0.5 added in
// double, truncated toward zero, saturated to i32 (NaN gives 0). Every mask's
// conversion to frame pixels rounds so.
struct MaskRectF {
  float x, y, w, h;
  explicit MaskRectF(const int32_t r[4])
      : x(static_cast<float>(r[0])), y(static_cast<float>(r[1])), w(static_cast<float>(r[2])),
        h(static_cast<float>(r[3])) {}
};
inline int32_t RoundMaskPosition(float sum) { return KelSat::ToInt32(static_cast<double>(sum) + 0.5); }

class MaskHandler {
 public:
  // Runs of the outline over a width x height frame, in row order, left to
  // right. A pixel belongs to a run when it is inside (outside with invert)
  // and its mergedMask byte (width x height bytes, may be null) is not exactly
  // 1. E_FAIL (runs untouched) for a null pointer or a refused outline,
  // E_INVALIDARG (runs untouched) for a size outside 1..32767, E_OUTOFMEMORY
  // (runs empty). S_OK also when no run results.
  static HRESULT ConvertPoints2Mask(const OutlinePoint* points, int32_t count, int32_t width, int32_t height,
                                    uint8_t invert, const uint8_t* mergedMask, std::vector<MaskRun>* runs);
  // Spans of the outline over spans->nWidth x spans->nHeight into
  // spans->vRows; refusals as above.
  static HRESULT ConvertPoints2Mask(const OutlinePoint* points, int32_t count, SpanMask* spans);
  // As the run form, each run as {(x - x0) / width, (y - y0) / height,
  // length / width}.
  static HRESULT ConvertPoints2MaskUS(const OutlinePoint* points, int32_t count, int32_t x0, int32_t y0,
                                      int32_t width, int32_t height, uint8_t invert, const uint8_t* mergedMask,
                                      std::vector<std::array<float, 3>>* runs);

  // dest's outlines at dest->Time between key1 and key2 (dest->nRect set by
  // the caller): normalised points interpolated linearly in time, pixel points
  // from them over dest's rectangle. When key2's outline has a different point
  // count, or key2 is not later than key1, dest gets key1's outline. With
  // makeSpans the pixel outline is also filled into dest->spanMask.
  static HRESULT CalcKeyFrame(const KeyframeInfo* key1, const KeyframeInfo* key2, KeyframeInfo* dest,
                              uint8_t makeSpans);

  // A normalised point in frame pixels over the video rectangle rect {x, y,
  // width, height}: kind and curve flags copied into *pixel, x =
  // trunc((double)(rx + rw * nx) + 0.5) with rect's fields as f32 and the sum
  // formed in f32, y likewise, saturated to i32 (NaN gives 0). The reserved
  // word of *pixel is kept.
  static void ToPixelPoint(const OutlinePoint& normalised, const int32_t rect[4], OutlinePoint* pixel);

  // One point list per segment of the outline: the flattened Bezier (flatness
  // 1 / divisor) where the segment is curved, else the line between its
  // anchors; the closing segment too when there are more than two anchors.
  static HRESULT GenAllPoints(const OutlinePoint* points, int32_t count, int32_t divisor, int32_t unused,
                              std::vector<std::vector<OutlinePoint>>* allpoints);

  // The area centroid of the polygon of the points' pixel coordinates into
  // out->x and out->y. E_FAIL (out untouched) when the area is zero.
  static HRESULT CalcCenterPoint(const OutlinePoint* points, int32_t count, OutlinePoint* out);

 protected:
  // Fill the outline into the caller's 24-bit raster (rows of stride bytes,
  // stride >= width * 3), cleared to the background first.
  static HRESULT m_fnFillBezierCurveMask(const OutlinePoint* points, int32_t count, int32_t width, int32_t height,
                                         int32_t stride, uint8_t** buffer);
  // The same for the straight-edged polygon of count >= 3 points.
  static HRESULT m_fnDrawPolygonMask(const OutlinePoint* points, int32_t count, int32_t width, int32_t height,
                                     int32_t stride, uint8_t** buffer);

  // The Bezier p0..p3 flattened at 1 / divisor, appended to out as anchors.
  static HRESULT m_fnGetBezierPoints(const OutlinePoint* p0, const OutlinePoint* p1, const OutlinePoint* p2,
                                     const OutlinePoint* p3, int32_t divisor, std::vector<OutlinePoint>* out);
  // The samples of the line a-b appended to out: one per column from the
  // smaller to the larger x, then one per row from the smaller to the larger y.
  static HRESULT m_fnGetLinePoints(const OutlinePoint* a, const OutlinePoint* b, int32_t unused,
                                   std::vector<OutlinePoint>* out);
  // The samples of m_fnGetLinePoints that fall inside the width x height
  // buffer (rows of *stride pixels) set to *colour.
  static HRESULT m_fnDrawLine(const OutlinePoint* a, const OutlinePoint* b, uint32_t* buffer, const int32_t* stride,
                              const uint32_t* colour, int32_t width, int32_t height);
  // rows rows of rowBytes bytes: the row's rowBytes / 4 pixels set to *colour.
  static HRESULT m_fnClear(uint32_t* buffer, int32_t unused, int32_t rows, int32_t rowBytes, const uint32_t* colour);
};

}  // namespace KEL
