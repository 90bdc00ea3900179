// The outlines of the mask benchmarks: a smooth blob around the frame's centre,
// anchors at varying radii, control points from the neighbouring anchors
// (Catmull-Rom tangents). In frame pixels, or as fractions of the frame.
#pragma once
#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "regional/MaskHandler.h"

namespace bench_outline {

inline KEL::OutlinePoint BlobPoint(uint32_t kind, double x, double y, int width, int height, bool normalised) {
  KEL::OutlinePoint p{};
  p.nKind = kind;
  if (normalised) {
    p.x.f = static_cast<float>(x / width);
    p.y.f = static_cast<float>(y / height);
  } else {
    p.x.n = static_cast<int32_t>(std::lround(x));
    p.y.n = static_cast<int32_t>(std::lround(y));
  }
  p.bCurveIn = p.bCurveOut = kind == 0;
  return p;
}

// scale shrinks or grows the blob about the centre (1 = the reference size).
inline std::vector<KEL::OutlinePoint> Blob(int width, int height, int anchors, bool normalised = false,
                                           double scale = 1.0) {
  const double cx = width / 2.0, cy = height / 2.0, r = 0.42 * scale * std::min(width, height);
  std::vector<double> ax(anchors), ay(anchors);
  for (int k = 0; k < anchors; ++k) {
    const double a = 2 * std::numbers::pi * k / anchors;
    const double wobble = 0.75 + 0.25 * std::sin(7.0 * a) * std::cos(3.0 * a + 1.0);
    ax[k] = cx + 1.6 * r * wobble * std::cos(a);
    ay[k] = cy + r * wobble * std::sin(a);
  }
  std::vector<KEL::OutlinePoint> o;
  for (int k = 0; k < anchors; ++k) {
    const int prev = (k + anchors - 1) % anchors, next = (k + 1) % anchors, next2 = (k + 2) % anchors;
    o.push_back(BlobPoint(0, ax[k], ay[k], width, height, normalised));
    o.push_back(BlobPoint(1, ax[k] + (ax[next] - ax[prev]) / 6, ay[k] + (ay[next] - ay[prev]) / 6, width, height,
                          normalised));
    o.push_back(BlobPoint(1, ax[next] - (ax[next2] - ax[k]) / 6, ay[next] - (ay[next2] - ay[k]) / 6, width, height,
                          normalised));
  }
  return o;
}

}  // namespace bench_outline
