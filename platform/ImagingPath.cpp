// Paths, solid brushes and fills through graphics contexts, over the scan
// converter of ImagingScan.cpp.
#include <climits>
#include <cmath>
#include <exception>
#include <new>

#include "platform/ImagingInternal.h"
#include "platform/Saturate.h"

using KelPlatform::PathPointD;

// Stores paths as parallel arrays of points and type bytes and paints their interiors into the
// bitmap behind a graphics context. Curves are appended through AddCurves, flattening replaces
// both arrays together, and the fills hand them to the scan converter, which calls SpanPainter
// back with the covered spans of a row. Both arrays must keep the same length, because one index
// addresses a point and its type. Failures come back as status codes, so allocation exceptions are
// turned into GpOutOfMemory here.
struct GpPath {
  FillMode fillMode = FillModeAlternate;
  std::vector<PathPointD> points;
  std::vector<BYTE> types;

  // An empty path has no figure to continue; the emptiness test must also come first because
  // back() needs an element.
  bool FigureOpen() const { return !types.empty() && (types.back() & PathPointTypeCloseSubpath) == 0; }
};

struct GpBrush {
  ARGB color = 0;
};

namespace {

constexpr size_t kMaxPathPoints = INT_MAX;

GpStatus AddCurves(GpPath* path, const GpPoint* points, INT count) {
  // One start point plus three per cubic: 4, 7 or 10 points pass, 5 or 6 do not.
  if (!path || !points || count < 4 || (count - 1) % 3 != 0) return GpInvalidParameter;
  const bool open = path->FigureOpen();
  // A curve starting where the open figure ends continues it without a line.
  const bool joined = open && path->points.back().X == points[0].X && path->points.back().Y == points[0].Y;
  // The shared point is already stored, so a joined run of 4 points adds only 3.
  const size_t added = static_cast<size_t>(count) - (joined ? 1 : 0);
  // Subtracting from the limit cannot wrap, as a path never exceeds it, and the limit keeps the
  // size representable as the INT of GdipGetPointCount.
  if (added > kMaxPathPoints - path->points.size()) return GpOutOfMemory;
  try {
    // Both reservations precede the first append, so a failed allocation leaves the path's
    // contents unchanged and the two arrays equally long.
    path->points.reserve(path->points.size() + added);
    path->types.reserve(path->types.size() + added);
  } catch (const std::exception&) {
    return GpOutOfMemory;
  }
  for (INT i = joined ? 1 : 0; i < count; ++i) {
    path->points.push_back({static_cast<double>(points[i].X), static_cast<double>(points[i].Y)});
    // An unjoined first point is tied to an open figure by a line, or starts a new figure when
    // none is open.
    const BYTE type = i > 0 ? PathPointTypeBezier : (open ? PathPointTypeLine : PathPointTypeStart);
    path->types.push_back(type);
  }
  return GpOk;
}

// Writes or blends one colour over the spans of a bitmap.
struct SpanPainter {
  GpImage* image;
  ARGB color;
  int bpp;

  // Spans are half-open pixel pairs, so {2, 5} paints 2, 3 and 4. Returning true keeps the scan
  // going; false would end it with GpAborted.
  static bool Row(void* context, INT y, const INT* spans, INT count) {
    const SpanPainter& p = *static_cast<const SpanPainter*>(context);
    BYTE* row = p.image->Row(y);
    for (INT i = 0; i < count; ++i)
      for (INT x = spans[2 * i]; x < spans[2 * i + 1]; ++x) p.Paint(row + static_cast<int64_t>(x) * p.bpp);
    return true;
  }

  void Paint(BYTE* px) const {
    const uint32_t a = color >> 24;
    const uint32_t src[3] = {color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF};  // B, G, R
    if (a == 255) {
      px[0] = static_cast<BYTE>(src[0]);
      px[1] = static_cast<BYTE>(src[1]);
      px[2] = static_cast<BYTE>(src[2]);
      if (bpp == 4) px[3] = 0xFF;
      return;
    }
    if (image->format != PixelFormat32bppARGB) {
      // Adding 127 rounds to nearest: source 200 at alpha 128 over 100 gives (25600 + 12700 + 127)
      // / 255 = 150.
      for (int c = 0; c < 3; ++c) px[c] = static_cast<BYTE>((src[c] * a + px[c] * (255 - a) + 127) / 255);
      if (bpp == 4) px[3] = 0xFF;
      return;
    }
    // Straight alpha: composite premultiplied (scaled by 255) and divide back.
    const uint32_t da = px[3];
    // Result alpha times 255, at most 65025: alpha 128 over 128 gives 32640 + 16256 = 48896,
    // stored below as 192. The channel sums, up to 255 times that, still fit 32 bits.
    const uint32_t outA = a * 255 + da * (255 - a);
    if (outA == 0) return;
    for (int c = 0; c < 3; ++c)
      px[c] = static_cast<BYTE>((src[c] * a * 255 + px[c] * da * (255 - a) + outA / 2) / outA);
    // Written last because the channel loop depends on the old alpha held in da.
    px[3] = static_cast<BYTE>((outA + 127) / 255);
  }
};

GpStatus FillWithBrush(GpGraphics* graphics, GpBrush* brush, const PathPointD* points, const BYTE* types,
                       size_t count) {
  GpImage* image = graphics->image;
  // Zero alpha would change no pixel, so the path is not even walked and its types go unchecked.
  if ((brush->color >> 24) == 0) return GpOk;
  SpanPainter painter{image, brush->color, BytesPerPixel(image->format)};
  // The painter can live on the stack because the sink is called only during this call.
  return KelPlatform::FillPathSpans(points, types, count, image->width, image->height, &SpanPainter::Row, &painter);
}

}  // namespace

GpStatus GdipCreatePath(FillMode fillMode, GpPath** path) {
  if (!path) return GpInvalidParameter;
  *path = nullptr;
  // The output is cleared before this check, so a caller sees null after a bad mode or a failed
  // allocation.
  if (fillMode != FillModeAlternate && fillMode != FillModeWinding) return GpInvalidParameter;
  GpPath* p = new (std::nothrow) GpPath;
  if (!p) return GpOutOfMemory;
  p->fillMode = fillMode;
  *path = p;
  return GpOk;
}

GpStatus GdipDeletePath(GpPath* path) {
  if (!path) return GpInvalidParameter;
  delete path;
  return GpOk;
}

GpStatus GdipAddPathBeziersI(GpPath* path, const GpPoint* points, INT count) {
  return AddCurves(path, points, count);
}

GpStatus GdipAddPathBezierI(GpPath* path, INT x1, INT y1, INT x2, INT y2, INT x3, INT y3, INT x4, INT y4) {
  const GpPoint points[4] = {{x1, y1}, {x2, y2}, {x3, y3}, {x4, y4}};
  return AddCurves(path, points, 4);
}

GpStatus GdipFlattenPath(GpPath* path, GpMatrix* matrix, REAL flatness) {
  // The negated comparison also refuses NaN, which a plain "flatness <= 0" would let through.
  if (!path || !(flatness > 0.0f)) return GpInvalidParameter;
  if (matrix) return GpNotImplemented;
  std::vector<PathPointD> points;
  std::vector<BYTE> types;
  // The result goes to separate vectors and is swapped in only after success, so an error leaves
  // the path as it was.
  const GpStatus s = KelPlatform::FlattenPathPoints(path->points.data(), path->types.data(), path->points.size(),
                                                    flatness, &points, &types);
  if (s != GpOk) return s;
  // One cubic can become thousands of lines, so the point limit has to be checked again.
  if (points.size() > kMaxPathPoints) return GpOutOfMemory;
  path->points.swap(points);
  path->types.swap(types);
  return GpOk;
}

GpStatus GdipGetPointCount(GpPath* path, INT* count) {
  if (!path || !count) return GpInvalidParameter;
  *count = static_cast<INT>(path->points.size());
  return GpOk;
}

GpStatus GdipGetPathPointsI(GpPath* path, GpPoint* points, INT count) {
  if (!path || !points || count < 0) return GpInvalidParameter;
  // Checked before anything is written; a larger buffer is accepted and its surplus entries stay
  // untouched.
  if (static_cast<size_t>(count) < path->points.size()) return GpInsufficientBuffer;
  for (size_t i = 0; i < path->points.size(); ++i) {
    // Halves round upward for either sign: 2.5 becomes 3 and -2.5 becomes -2.
    points[i].X = KelSat::ToInt32(std::floor(path->points[i].X + 0.5));
    points[i].Y = KelSat::ToInt32(std::floor(path->points[i].Y + 0.5));
  }
  return GpOk;
}

GpStatus GdipCreateSolidFill(ARGB color, GpSolidFill** brush) {
  if (!brush) return GpInvalidParameter;
  *brush = nullptr;
  GpBrush* b = new (std::nothrow) GpBrush;
  if (!b) return GpOutOfMemory;
  b->color = color;
  *brush = b;
  return GpOk;
}

GpStatus GdipDeleteBrush(GpBrush* brush) {
  if (!brush) return GpInvalidParameter;
  delete brush;
  return GpOk;
}

GpStatus GdipGraphicsClear(GpGraphics* graphics, ARGB color) {
  if (!graphics) return GpInvalidParameter;
  GpImage* image = graphics->image;
  const int bpp = BytesPerPixel(image->format);
  // Bytes in memory order B, G, R, A. Clearing overwrites instead of blending, so a transparent
  // colour really erases an ARGB bitmap; other formats get an opaque fourth byte if they have one.
  const BYTE px[4] = {static_cast<BYTE>(color), static_cast<BYTE>(color >> 8), static_cast<BYTE>(color >> 16),
                      image->format == PixelFormat32bppARGB ? static_cast<BYTE>(color >> 24) : BYTE{0xFF}};
  for (INT y = 0; y < image->height; ++y) {
    BYTE* row = image->Row(y);
    for (INT x = 0; x < image->width; ++x)
      for (int c = 0; c < bpp; ++c) row[static_cast<int64_t>(x) * bpp + c] = px[c];
  }
  return GpOk;
}

GpStatus GdipFillPath(GpGraphics* graphics, GpBrush* brush, GpPath* path) {
  if (!graphics || !brush || !path) return GpInvalidParameter;
  if (path->fillMode != FillModeAlternate) return GpNotImplemented;
  return FillWithBrush(graphics, brush, path->points.data(), path->types.data(), path->points.size());
}

GpStatus GdipFillPolygonI(GpGraphics* graphics, GpBrush* brush, const GpPoint* points, INT count, FillMode fillMode) {
  if (!graphics || !brush || !points || count < 1) return GpInvalidParameter;
  // Winding is a valid mode without support here, so it is told apart from values that are no mode
  // at all.
  if (fillMode == FillModeWinding) return GpNotImplemented;
  if (fillMode != FillModeAlternate) return GpInvalidParameter;
  try {
    std::vector<PathPointD> pts(static_cast<size_t>(count));
    std::vector<BYTE> types(static_cast<size_t>(count), PathPointTypeLine);
    for (INT i = 0; i < count; ++i) pts[i] = {static_cast<double>(points[i].X), static_cast<double>(points[i].Y)};
    // Three points become Start, Line, Line with the close flag. OR keeps the type bits, so a
    // single point is both start and closed.
    types[0] = PathPointTypeStart;
    types.back() |= PathPointTypeCloseSubpath;
    return FillWithBrush(graphics, brush, pts.data(), types.data(), pts.size());
  } catch (const std::exception&) {
    return GpOutOfMemory;
  }
}

namespace KelPlatform {

// Serves callers with their own sink: the same even-odd scan, but the spans go to them instead of
// a bitmap.
GpStatus FillPathSpans(GpPath* path, INT width, INT height, SpanRowSink sink, void* context) {
  if (!path) return GpInvalidParameter;
  if (path->fillMode != FillModeAlternate) return GpNotImplemented;
  return FillPathSpans(path->points.data(), path->types.data(), path->points.size(), width, height, sink, context);
}

}  // namespace KelPlatform
