// Imaging layer: pens, lines and arcs. A stroke is a union of rectangles (one
// per line, one per flattened piece of an arc) with flat ends. Each pixel
// (centred on its integer coordinates) is sampled once, or 4 x 4 times when
// anti-aliased; the covered share of the samples scales the pen's alpha, and
// the pen colour goes source-over onto the pixel once per drawing call.
#include <algorithm>
#include <bit>
#include <cmath>
#include <new>
#include <unordered_map>

#include "platform/ImagingInternal.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kGrid = 4;                          // samples per pixel side when anti-aliased
constexpr uint16_t kAllSamples = 0xFFFF;          // kGrid x kGrid bits
constexpr uint32_t kMaxArcPieces = 1u << 20;

struct Vec {
  double x;
  double y;
};

// The pixels one drawing call covers, as sample masks.
class CStroke {
 public:
  CStroke(GpImage& image, bool antiAlias, double halfWidth)
      : m_image(image), m_antiAlias(antiAlias), m_halfWidth(halfWidth) {}

  // The rectangle of half width m_halfWidth around a -> b, reaching past
  // each end by the given lengths.
  void AddPiece(Vec a, Vec b, double extendA, double extendB) {
    const double len = std::hypot(b.x - a.x, b.y - a.y);
    if (!(len > 0.0) || !std::isfinite(len)) return;
    const Vec u{(b.x - a.x) / len, (b.y - a.y) / len};
    const Vec n{-u.y, u.x};
    const Vec p0{a.x - u.x * extendA, a.y - u.y * extendA};
    const double total = len + extendA + extendB;
    const Vec corners[4] = {{p0.x + n.x * m_halfWidth, p0.y + n.y * m_halfWidth},
                            {p0.x - n.x * m_halfWidth, p0.y - n.y * m_halfWidth},
                            {p0.x + u.x * total - n.x * m_halfWidth, p0.y + u.y * total - n.y * m_halfWidth},
                            {p0.x + u.x * total + n.x * m_halfWidth, p0.y + u.y * total + n.y * m_halfWidth}};
    double top = corners[0].y, bottom = corners[0].y;
    for (const Vec& c : corners) {
      top = std::min(top, c.y);
      bottom = std::max(bottom, c.y);
    }
    const int64_t firstRow = std::max<int64_t>(0, static_cast<int64_t>(std::ceil(std::max(top - 0.5, -1.0))));
    const double lastRowD = std::min(bottom + 0.5, static_cast<double>(m_image.height - 1));
    if (lastRowD < 0.0) return;
    const int64_t lastRow = static_cast<int64_t>(std::floor(lastRowD));
    for (int64_t y = firstRow; y <= lastRow; ++y) {
      double left = 0.0, right = 0.0;
      if (!BandSpan(corners, y - 0.5, y + 0.5, &left, &right)) continue;
      const int64_t firstColumn = std::max<int64_t>(0, static_cast<int64_t>(std::ceil(std::max(left - 0.5, -1.0))));
      const double lastColumnD = std::min(right + 0.5, static_cast<double>(m_image.width - 1));
      if (lastColumnD < 0.0) continue;
      const int64_t lastColumn = static_cast<int64_t>(std::floor(lastColumnD));
      for (int64_t x = firstColumn; x <= lastColumn; ++x) {
        const uint16_t mask = Samples(x, y, p0, u, n, total);
        if (mask) m_masks[y * m_image.width + x] |= mask;
      }
    }
  }

  void Paint(ARGB color) const {
    const double penAlpha = static_cast<double>(color >> 24) / 255.0;
    for (const auto& [key, mask] : m_masks) {
      const double share = m_antiAlias ? std::popcount(mask) / double{kGrid * kGrid} : 1.0;
      BlendPixel(key % m_image.width, key / m_image.width, color, penAlpha * share);
    }
  }

 private:
  // The x extent of the convex quad within the band top <= y <= bottom.
  static bool BandSpan(const Vec (&c)[4], double top, double bottom, double* left, double* right) {
    bool any = false;
    for (int i = 0; i < 4; ++i) {
      Vec p = c[i], q = c[(i + 1) % 4];
      if (p.y > q.y) std::swap(p, q);
      if (q.y < top || p.y > bottom) continue;
      // The edge's part inside the band.
      double xs[2];
      const double ys[2] = {std::max(p.y, top), std::min(q.y, bottom)};
      for (int k = 0; k < 2; ++k)
        xs[k] = q.y > p.y ? p.x + (q.x - p.x) * ((ys[k] - p.y) / (q.y - p.y)) : (k == 0 ? p.x : q.x);
      const double lo = std::min(xs[0], xs[1]), hi = std::max(xs[0], xs[1]);
      *left = any ? std::min(*left, lo) : lo;
      *right = any ? std::max(*right, hi) : hi;
      any = true;
    }
    return any;
  }

  uint16_t Samples(int64_t x, int64_t y, Vec origin, Vec u, Vec n, double length) const {
    uint16_t mask = 0;
    const int grid = m_antiAlias ? kGrid : 1;
    for (int j = 0; j < grid; ++j) {
      for (int i = 0; i < grid; ++i) {
        const double sx = m_antiAlias ? x - 0.5 + (i + 0.5) / kGrid : static_cast<double>(x);
        const double sy = m_antiAlias ? y - 0.5 + (j + 0.5) / kGrid : static_cast<double>(y);
        const double dx = sx - origin.x, dy = sy - origin.y;
        const double along = dx * u.x + dy * u.y;
        const double across = dx * n.x + dy * n.y;
        // Half-open, so that a width of w covers w pixel centres.
        if (along >= 0.0 && along < length && across > -m_halfWidth && across <= m_halfWidth)
          mask |= m_antiAlias ? static_cast<uint16_t>(1u << (j * kGrid + i)) : kAllSamples;
      }
    }
    return mask;
  }

  // Source-over of the colour at the given alpha (0..1).
  void BlendPixel(int64_t x, int64_t y, ARGB color, double alpha) const {
    const int bpp = BytesPerPixel(m_image.format);
    BYTE* p = m_image.Row(y) + x * bpp;
    const double src[3] = {static_cast<double>(color & 0xFF), static_cast<double>((color >> 8) & 0xFF),
                           static_cast<double>((color >> 16) & 0xFF)};
    const bool straight = m_image.format == PixelFormat32bppARGB;
    const double dstAlpha = straight ? p[3] / 255.0 : 1.0;
    const double outAlpha = alpha + dstAlpha * (1.0 - alpha);
    if (outAlpha <= 0.0) return;
    for (int c = 0; c < 3; ++c) {
      const double v = (src[c] * alpha + p[c] * dstAlpha * (1.0 - alpha)) / outAlpha;
      p[c] = static_cast<BYTE>(std::clamp(std::lround(v), 0L, 255L));
    }
    if (straight) p[3] = static_cast<BYTE>(std::clamp(std::lround(outAlpha * 255.0), 0L, 255L));
  }

  GpImage& m_image;
  bool m_antiAlias;
  double m_halfWidth;
  std::unordered_map<int64_t, uint16_t> m_masks;
};

bool Drawable(GpGraphics* graphics, GpPen* pen) {
  return graphics && pen && graphics->image && graphics->image->scan0 &&
         BytesPerPixel(graphics->image->format) >= 3;
}

bool AntiAliased(const GpGraphics* graphics) {
  return graphics->smoothing == SmoothingModeAntiAlias || graphics->smoothing == SmoothingModeHighQuality;
}

double HalfWidth(const GpPen* pen) { return std::max(1.0, static_cast<double>(pen->width)) / 2.0; }

}  // namespace

GpStatus GdipCreatePen1(ARGB color, REAL width, GpUnit unit, GpPen** pen) {
  if (!pen) return GpInvalidParameter;
  *pen = nullptr;
  if (!(width > 0.0f) || !std::isfinite(width) || (unit != UnitWorld && unit != UnitPixel)) return GpInvalidParameter;
  GpPen* p = new (std::nothrow) GpPen;
  if (!p) return GpOutOfMemory;
  p->color = color;
  p->width = width;
  *pen = p;
  return GpOk;
}

GpStatus GdipDeletePen(GpPen* pen) {
  if (!pen) return GpInvalidParameter;
  delete pen;
  return GpOk;
}

GpStatus GdipDrawLineI(GpGraphics* graphics, GpPen* pen, INT x1, INT y1, INT x2, INT y2) {
  if (!Drawable(graphics, pen)) return GpInvalidParameter;
  try {
    CStroke stroke(*graphics->image, AntiAliased(graphics), HalfWidth(pen));
    stroke.AddPiece({static_cast<double>(x1), static_cast<double>(y1)}, {static_cast<double>(x2), static_cast<double>(y2)},
                    0.0, 0.0);
    stroke.Paint(pen->color);
  } catch (const std::bad_alloc&) {
    return GpOutOfMemory;
  }
  return GpOk;
}

GpStatus GdipDrawArcI(GpGraphics* graphics, GpPen* pen, INT x, INT y, INT width, INT height, REAL startAngle,
                      REAL sweepAngle) {
  if (!Drawable(graphics, pen) || width <= 0 || height <= 0 || !std::isfinite(startAngle) ||
      !std::isfinite(sweepAngle))
    return GpInvalidParameter;
  if (sweepAngle == 0.0f) return GpOk;
  const double a = width / 2.0, b = height / 2.0;
  const Vec centre{x + a, y + b};
  const double sweep = std::clamp(static_cast<double>(sweepAngle), -360.0, 360.0) * kPi / 180.0;
  const double start = std::fmod(static_cast<double>(startAngle), 360.0) * kPi / 180.0;
  const double halfWidth = HalfWidth(pen);
  // Pieces short enough that the chord stays within 0.05 pixel of the curve.
  const double radius = std::max(a, b) + halfWidth;
  const double step = 2.0 * std::acos(std::max(-1.0, 1.0 - 0.05 / radius));
  const uint32_t pieces =
      static_cast<uint32_t>(std::clamp(std::ceil(std::fabs(sweep) / step), 1.0, static_cast<double>(kMaxArcPieces)));
  // The point at a screen angle (clockwise from the x axis, y down).
  auto at = [&](double angle) {
    const double phi = std::atan2(a * std::sin(angle), b * std::cos(angle));
    return Vec{centre.x + a * std::cos(phi), centre.y + b * std::sin(phi)};
  };
  // Inner joints reach past the piece ends far enough to close the gap on
  // the outer side of the curve.
  const double join = halfWidth * std::tan(std::min(std::fabs(sweep) / pieces, kPi / 2) / 2.0) + 0.01;
  try {
    CStroke stroke(*graphics->image, AntiAliased(graphics), halfWidth);
    Vec from = at(start);
    for (uint32_t i = 1; i <= pieces; ++i) {
      const Vec to = at(start + sweep * i / pieces);
      stroke.AddPiece(from, to, i == 1 ? 0.0 : join, i == pieces ? 0.0 : join);
      from = to;
    }
    stroke.Paint(pen->color);
  } catch (const std::bad_alloc&) {
    return GpOutOfMemory;
  }
  return GpOk;
}
