// Outline helpers shared by the mask-rasteriser tests and the fuzz target (no
// test framework here): access to the protected operations, outline builders,
// the documented raster road (fill a 24-bit raster, scan it pixel by pixel),
// run checks, and a crossing-number oracle at pixel centres.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "regional/MaskHandler.h"

namespace outline_test {

using KEL::MaskHandler;
using KEL::OutlinePoint;

struct Access : MaskHandler {
  using MaskHandler::m_fnClear;
  using MaskHandler::m_fnDrawLine;
  using MaskHandler::m_fnDrawPolygonMask;
  using MaskHandler::m_fnFillBezierCurveMask;
  using MaskHandler::m_fnGetBezierPoints;
  using MaskHandler::m_fnGetLinePoints;
};

struct Pt {
  int64_t x, y;
};

inline OutlinePoint Point(uint32_t kind, int32_t x, int32_t y, uint32_t curveIn = 0, uint32_t curveOut = 0) {
  OutlinePoint p{};
  p.nKind = kind;
  p.x.n = x;
  p.y.n = y;
  p.bCurveIn = curveIn;
  p.bCurveOut = curveOut;
  return p;
}

// Anchors with both control points of each segment on its ends: a polygon.
inline std::vector<OutlinePoint> StraightOutline(const std::vector<Pt>& anchors) {
  std::vector<OutlinePoint> out;
  for (size_t k = 0; k < anchors.size(); ++k) {
    const Pt& a = anchors[k];
    const Pt& b = anchors[(k + 1) % anchors.size()];
    out.push_back(Point(0, static_cast<int32_t>(a.x), static_cast<int32_t>(a.y)));
    out.push_back(Point(1, static_cast<int32_t>(a.x), static_cast<int32_t>(a.y)));
    out.push_back(Point(1, static_cast<int32_t>(b.x), static_cast<int32_t>(b.y)));
  }
  return out;
}

// The runs of the documented road: the outline filled into a zeroed 24-bit
// raster (stride width * 3 rounded up to 4) and scanned pixel by pixel.
inline HRESULT RasterRoadRuns(const OutlinePoint* points, int32_t count, int32_t width, int32_t height, bool invert,
                              const uint8_t* merged, std::vector<MaskRun>* runs) {
  const int64_t stride = (int64_t{width} * 3 + 3) / 4 * 4;
  std::vector<uint8_t> raster(static_cast<size_t>(stride * height), 0);
  uint8_t* buffer = raster.data();
  const HRESULT hr =
      Access::m_fnFillBezierCurveMask(points, count, width, height, static_cast<int32_t>(stride), &buffer);
  if (FAILED(hr)) return hr;
  runs->clear();
  for (int32_t y = 0; y < height; ++y) {
    int32_t start = -1, last = -1;
    for (int32_t x = 0; x < width; ++x) {
      const uint8_t* px = &raster[static_cast<size_t>(y * stride + x * 3)];
      const uint32_t value = (uint32_t{px[0]} << 16) | (uint32_t{px[1]} << 8) | px[2];
      bool inside;
      if (merged && merged[static_cast<size_t>(y) * width + x] == 1)
        inside = false;
      else
        inside = invert ? value == 0 : value != 0;
      if (inside) {
        if (start < 0) start = x;
        last = x;
      } else if (start >= 0) {
        runs->push_back({static_cast<int16_t>(start), static_cast<int16_t>(y), static_cast<int16_t>(last - start + 1)});
        start = -1;
      }
    }
    if (start >= 0)
      runs->push_back({static_cast<int16_t>(start), static_cast<int16_t>(y), static_cast<int16_t>(last - start + 1)});
  }
  return S_OK;
}

// Empty when the runs lie inside the frame, come in row order, left to right,
// are disjoint and maximal (not touching), and avoid merged pixels.
inline std::string RunsProblem(const std::vector<MaskRun>& runs, int32_t width, int32_t height,
                               const uint8_t* merged = nullptr) {
  char text[160];
  for (size_t i = 0; i < runs.size(); ++i) {
    const MaskRun& r = runs[i];
    if (r.y < 0 || r.y >= height || r.x < 0 || r.length < 1 || int32_t{r.x} + r.length > width) {
      std::snprintf(text, sizeof text, "run %zu {%d,%d,%d} outside %dx%d", i, r.x, r.y, r.length, width, height);
      return text;
    }
    if (i > 0) {
      const MaskRun& p = runs[i - 1];
      if (p.y > r.y || (p.y == r.y && int32_t{p.x} + p.length >= r.x)) {
        std::snprintf(text, sizeof text, "run %zu {%d,%d,%d} after {%d,%d,%d}", i, r.x, r.y, r.length, p.x, p.y,
                      p.length);
        return text;
      }
    }
    if (merged)
      for (int32_t x = r.x; x < r.x + r.length; ++x)
        if (merged[static_cast<size_t>(r.y) * width + x] == 1) {
          std::snprintf(text, sizeof text, "run %zu covers merged pixel (%d,%d)", i, x, r.y);
          return text;
        }
  }
  return {};
}

// Coverage of a frame from runs (1 = in a run).
inline std::vector<uint8_t> Coverage(const std::vector<MaskRun>& runs, int32_t width, int32_t height) {
  std::vector<uint8_t> c(static_cast<size_t>(width) * height, 0);
  for (const MaskRun& r : runs) std::fill_n(&c[static_cast<size_t>(r.y) * width + r.x], r.length, 1);
  return c;
}

// Crossing-number test at the centre of pixel (x, y) of an integer polygon,
// exact (doubled coordinates, 128-bit products): an edge counts when its
// upper y <= centre y < its lower y and its x at the centre's height <= the
// centre's x.
inline bool InsideExact(const std::vector<Pt>& poly, int64_t x, int64_t y) {
  const __int128 cx = 2 * x + 1, cy = 2 * y + 1;
  bool inside = false;
  for (size_t i = 0; i < poly.size(); ++i) {
    Pt a = poly[i], b = poly[(i + 1) % poly.size()];
    if (a.y == b.y) continue;
    if (a.y > b.y) std::swap(a, b);
    if (!(2 * a.y <= cy && cy < 2 * b.y)) continue;
    // 2ax + (cy - 2ay) * (bx - ax) / (by - ay) <= cx
    const __int128 lhs = (cx - 2 * a.x) * (b.y - a.y);
    const __int128 rhs = (cy - 2 * a.y) * (b.x - a.x);
    if (rhs <= lhs) inside = !inside;
  }
  return inside;
}

struct PtD {
  double x, y;
};

// The same test in double over a finely flattened polyline.
inline bool InsideD(const std::vector<PtD>& poly, double cx, double cy) {
  bool inside = false;
  for (size_t i = 0; i < poly.size(); ++i) {
    PtD a = poly[i], b = poly[(i + 1) % poly.size()];
    if (a.y == b.y) continue;
    if (a.y > b.y) std::swap(a, b);
    if (!(a.y <= cy && cy < b.y)) continue;
    if (a.x + (cy - a.y) * (b.x - a.x) / (b.y - a.y) <= cx) inside = !inside;
  }
  return inside;
}

inline double DistanceToPolyline(const std::vector<PtD>& poly, double px, double py) {
  double best = INFINITY;
  for (size_t i = 0; i < poly.size(); ++i) {
    const PtD a = poly[i], b = poly[(i + 1) % poly.size()];
    const double ex = b.x - a.x, ey = b.y - a.y, len2 = ex * ex + ey * ey;
    double t = len2 > 0 ? ((px - a.x) * ex + (py - a.y) * ey) / len2 : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    best = std::min(best, std::hypot(px - (a.x + t * ex), py - (a.y + t * ey)));
  }
  return best;
}

// The closed outline sampled uniformly per segment so finely that the
// polyline stays within maxError of the curve (capped at 4096 steps).
inline std::vector<PtD> FineFlatten(const std::vector<OutlinePoint>& o, double maxError) {
  std::vector<PtD> out;
  const size_t n = o.size();
  for (size_t k = 0; k + 2 < n; k += 3) {
    const OutlinePoint* c[4] = {&o[k], &o[k + 1], &o[k + 2], &o[(k + 3) % n]};
    double p[4][2];
    for (int i = 0; i < 4; ++i) {
      p[i][0] = c[i]->x.n;
      p[i][1] = c[i]->y.n;
    }
    // |B''| <= 6 max|second differences|; a chord of step h errs by <= |B''| h^2 / 8.
    double m = 0;
    for (int i = 0; i < 2; ++i)
      m = std::max(m, std::hypot(p[i][0] - 2 * p[i + 1][0] + p[i + 2][0], p[i][1] - 2 * p[i + 1][1] + p[i + 2][1]));
    const int steps = static_cast<int>(std::clamp(std::ceil(std::sqrt(6 * m / (8 * maxError))), 1.0, 4096.0));
    for (int s = 0; s < steps; ++s) {
      const double t = static_cast<double>(s) / steps, u = 1 - t;
      const double w[4] = {u * u * u, 3 * u * u * t, 3 * u * t * t, t * t * t};
      out.push_back({w[0] * p[0][0] + w[1] * p[1][0] + w[2] * p[2][0] + w[3] * p[3][0],
                     w[0] * p[0][1] + w[1] * p[1][1] + w[2] * p[2][1] + w[3] * p[3][1]});
    }
  }
  return out;
}

}  // namespace outline_test
