// The scan converter and the curve flattening of the path layer.
//
// Flattening subdivides a cubic at its parameter midpoint until the piece is
// flat: both control points lie within the tolerance of the chord (then the
// piece stays within it of the chord and the chord within it of the piece), or
// 3/4 of the larger distance of the control points from the chord's thirds is
// within it (that bounds |B(t) - L(t)| for every t). Either way every point
// farther than the tolerance from the curve keeps its even-odd side.
//
// A fill snaps the flattened points to 1/256 pixel (integer points stay exact)
// and walks each edge down its rows with an exact integer step: the first pixel
// whose centre lies at or right of the crossing X is ceil(X - 1/2), kept
// as a quotient with the remainder of its division, so no rounding ever moves
// a crossing.
#include <algorithm>
#include <cmath>
#include <exception>

#include "platform/Imaging.h"
#include "platform/Saturate.h"

namespace KelPlatform {
namespace {

using P = PathPointD;

constexpr int kFlattenMaxDepth = 14;
constexpr int kFillMaxDepth = 20;
constexpr int64_t kSub = 256;  // fill coordinates in 1/256 pixel
constexpr int64_t kHalf = kSub / 2;
// Snapping moves a point by at most sqrt(2)/512 pixel; the fill's flattening
// leaves room for it within FlatnessDefault.
constexpr double kFillTolerance = 0.245;
// Larger coordinates are refused by the fill, so its fixed-point arithmetic
// cannot overflow (every 32-bit integer point is far inside).
constexpr double kMaxFillCoordinate = 8589934592.0;  // 2^33

double Dist2ToSegment(const P& p, const P& a, const P& b) {
  const double ex = b.X - a.X;
  const double ey = b.Y - a.Y;
  double px = p.X - a.X;
  double py = p.Y - a.Y;
  const double len2 = ex * ex + ey * ey;
  if (len2 > 0.0) {
    const double t = std::clamp((px * ex + py * ey) / len2, 0.0, 1.0);
    px -= t * ex;
    py -= t * ey;
  }
  return px * px + py * py;
}

bool IsFlat(const P c[4], double tol2) {
  if (Dist2ToSegment(c[1], c[0], c[3]) <= tol2 && Dist2ToSegment(c[2], c[0], c[3]) <= tol2) return true;
  const double d1x = c[1].X - (2.0 * c[0].X + c[3].X) / 3.0;
  const double d1y = c[1].Y - (2.0 * c[0].Y + c[3].Y) / 3.0;
  const double d2x = c[2].X - (c[0].X + 2.0 * c[3].X) / 3.0;
  const double d2y = c[2].Y - (c[0].Y + 2.0 * c[3].Y) / 3.0;
  const double m = std::max(d1x * d1x + d1y * d1y, d2x * d2x + d2y * d2y);
  return 0.5625 * m <= tol2;
}

// Pieces whose control hull lies wholly beyond one side of the box are not
// subdivided: their chord crosses the same rows with the same parity.
struct CullBox {
  double left, top, right, bottom;
};

bool Outside(const P c[4], const CullBox& box) {
  double minX = c[0].X, maxX = c[0].X, minY = c[0].Y, maxY = c[0].Y;
  for (int i = 1; i < 4; ++i) {
    minX = std::min(minX, c[i].X);
    maxX = std::max(maxX, c[i].X);
    minY = std::min(minY, c[i].Y);
    maxY = std::max(maxY, c[i].Y);
  }
  return maxX < box.left || minX > box.right || maxY < box.top || minY > box.bottom;
}

P Mid(const P& a, const P& b) { return {(a.X + b.X) * 0.5, (a.Y + b.Y) * 0.5}; }

// Emits the end points of the lines replacing the cubic p0..p3 (p0 excluded,
// p3 last), depth first so they come in curve order.
template <class Emit>
void FlattenCubic(const P& p0, const P& p1, const P& p2, const P& p3, double tol, int maxDepth, const CullBox* cull,
                  Emit&& emit) {
  struct Piece {
    P c[4];
    int depth;
  };
  Piece pending[kFillMaxDepth + 1];
  int waiting = 0;
  Piece cur{{p0, p1, p2, p3}, 0};
  const double tol2 = tol * tol;
  for (;;) {
    if (cur.depth >= maxDepth || (cull && Outside(cur.c, *cull)) || IsFlat(cur.c, tol2)) {
      emit(cur.c[3]);
      if (waiting == 0) return;
      cur = pending[--waiting];
      continue;
    }
    const P m01 = Mid(cur.c[0], cur.c[1]);
    const P m12 = Mid(cur.c[1], cur.c[2]);
    const P m23 = Mid(cur.c[2], cur.c[3]);
    const P m012 = Mid(m01, m12);
    const P m123 = Mid(m12, m23);
    const P m = Mid(m012, m123);
    const int depth = cur.depth + 1;
    pending[waiting++] = Piece{{m, m123, m23, cur.c[3]}, depth};
    cur = Piece{{cur.c[0], m01, m012, m}, depth};
  }
}

// Walks the figures of a path: v.Begin(point, type) at each start point,
// v.Line(point, type), v.Curve(c1, c2, end, end's type), v.End() after each
// figure. False for malformed types.
template <class V>
bool WalkPath(const P* pts, const BYTE* types, size_t count, V& v) {
  size_t i = 0;
  while (i < count) {
    if ((types[i] & PathPointTypePathTypeMask) != PathPointTypeStart) return false;
    v.Begin(pts[i], types[i]);
    ++i;
    while (i < count && (types[i] & PathPointTypePathTypeMask) != PathPointTypeStart) {
      const BYTE t = types[i] & PathPointTypePathTypeMask;
      if (t == PathPointTypeLine) {
        v.Line(pts[i], types[i]);
        ++i;
      } else if (t == PathPointTypeBezier && i + 2 < count &&
                 (types[i + 1] & PathPointTypePathTypeMask) == PathPointTypeBezier &&
                 (types[i + 2] & PathPointTypePathTypeMask) == PathPointTypeBezier) {
        v.Curve(pts[i], pts[i + 1], pts[i + 2], types[i + 2]);
        i += 3;
      } else {
        return false;
      }
    }
    v.End();
  }
  return true;
}

int64_t FloorDiv(int64_t a, int64_t b) {  // b > 0
  const int64_t q = a / b;
  return (a % b != 0 && a < 0) ? q - 1 : q;
}
int64_t CeilDiv(int64_t a, int64_t b) {  // b > 0
  const int64_t q = a / b;
  return (a % b != 0 && a > 0) ? q + 1 : q;
}
__int128 CeilDiv(__int128 a, __int128 b) {  // b > 0
  const __int128 q = a / b;
  return (a % b != 0 && a > 0) ? q + 1 : q;
}

struct FixedPoint {
  int64_t x, y;
};

FixedPoint Snap(const P& p) {
  return {KelSat::ToInt64(std::floor(p.X * static_cast<double>(kSub) + 0.5)),
          KelSat::ToInt64(std::floor(p.Y * static_cast<double>(kSub) + 0.5))};
}

// One edge walking down its rows. In row y, with N the numerator of
// (X - 1/2) over dn = 256 * dy, q = ceil(N / dn) and r = q * dn - N.
struct Edge {
  int32_t top;     // first row
  int32_t bottom;  // last row, inclusive
  int64_t q;       // first pixel whose centre lies at or right of the crossing
  int64_t r;       // 0 <= r < dn
  int64_t sq;      // per-row step of q
  int64_t sr;      // per-row step of r, 0 <= sr < dn
  int64_t dn;
};

class Scanner {
 public:
  Scanner(INT width, INT height) : m_width(width), m_height(height), m_leftToggle(static_cast<size_t>(height) + 1, 0) {}

  void AddEdge(FixedPoint a, FixedPoint b) {
    if (a.y == b.y) return;  // horizontal edges cross no row
    if (a.y > b.y) std::swap(a, b);
    // Rows whose centre 256 * y + 128 lies in [a.y, b.y).
    const int64_t top = std::max<int64_t>(CeilDiv(a.y - kHalf, kSub), 0);
    const int64_t bottom = std::min<int64_t>(CeilDiv(b.y - kHalf, kSub) - 1, m_height - 1);
    if (top > bottom) return;
    const int64_t minX = std::min(a.x, b.x);
    const int64_t maxX = std::max(a.x, b.x);
    if (minX > kSub * (m_width - 1) + kHalf) return;  // right of every centre
    if (maxX <= kHalf) {                              // at or left of every centre
      m_leftToggle[static_cast<size_t>(top)] ^= 1;
      m_leftToggle[static_cast<size_t>(bottom) + 1] ^= 1;
      return;
    }
    Edge e;
    e.top = static_cast<int32_t>(top);
    e.bottom = static_cast<int32_t>(bottom);
    const int64_t dy = b.y - a.y;
    const int64_t dx = b.x - a.x;
    e.dn = kSub * dy;
    const int64_t centre = kSub * top + kHalf;
    const __int128 n = static_cast<__int128>(a.x - kHalf) * dy + static_cast<__int128>(centre - a.y) * dx;
    const __int128 q = CeilDiv(n, static_cast<__int128>(e.dn));
    e.q = static_cast<int64_t>(q);
    e.r = static_cast<int64_t>(q * e.dn - n);
    e.sq = FloorDiv(kSub * dx, e.dn);
    e.sr = kSub * dx - e.sq * e.dn;
    m_edges.push_back(e);
  }

  GpStatus Run(SpanRowSink sink, void* context) {
    std::sort(m_edges.begin(), m_edges.end(), [](const Edge& a, const Edge& b) { return a.top < b.top; });
    std::vector<Edge*> active;
    std::vector<INT> crossings;
    std::vector<INT> spans;
    size_t next = 0;
    uint8_t leftParity = 0;
    const int64_t width = m_width;
    for (INT y = 0; y < m_height; ++y) {
      leftParity ^= m_leftToggle[static_cast<size_t>(y)];
      for (; next < m_edges.size() && m_edges[next].top == y; ++next) {
        Edge* e = &m_edges[next];
        active.push_back(e);
        for (size_t k = active.size() - 1; k > 0 && active[k - 1]->q > e->q; --k) std::swap(active[k - 1], active[k]);
      }
      crossings.clear();
      if (leftParity) crossings.push_back(0);
      for (const Edge* e : active) crossings.push_back(static_cast<INT>(std::clamp<int64_t>(e->q, 0, width)));
      // Crossings right of the frame were dropped, so an odd count closes at the edge.
      if ((crossings.size() & 1) != 0) crossings.push_back(m_width);
      spans.clear();
      for (size_t i = 0; i < crossings.size(); i += 2) {
        const INT x0 = crossings[i];
        const INT x1 = crossings[i + 1];
        if (x0 == x1) continue;
        if (!spans.empty() && spans.back() == x0) {
          spans.back() = x1;
        } else {
          spans.push_back(x0);
          spans.push_back(x1);
        }
      }
      if (!sink(context, y, spans.data(), static_cast<INT>(spans.size() / 2))) return GpAborted;
      size_t kept = 0;
      for (Edge* e : active) {
        if (e->bottom == y) continue;
        e->q += e->sq;
        e->r -= e->sr;
        if (e->r < 0) {
          e->r += e->dn;
          ++e->q;
        }
        active[kept++] = e;
      }
      active.resize(kept);
      for (size_t i = 1; i < active.size(); ++i)
        for (size_t k = i; k > 0 && active[k - 1]->q > active[k]->q; --k) std::swap(active[k - 1], active[k]);
    }
    return GpOk;
  }

 private:
  INT m_width;
  INT m_height;
  std::vector<uint8_t> m_leftToggle;  // rows where the parity of edges left of the frame flips
  std::vector<Edge> m_edges;
};

struct FillWalker {
  Scanner& scanner;
  CullBox box;
  FixedPoint first{}, last{};
  P lastExact{};

  void Begin(const P& p, BYTE) {
    first = last = Snap(p);
    lastExact = p;
  }
  void Line(const P& p, BYTE) {
    const FixedPoint s = Snap(p);
    scanner.AddEdge(last, s);
    last = s;
    lastExact = p;
  }
  void Curve(const P& c1, const P& c2, const P& p, BYTE) {
    FlattenCubic(lastExact, c1, c2, p, kFillTolerance, kFillMaxDepth, &box, [this](const P& q) {
      const FixedPoint s = Snap(q);
      scanner.AddEdge(last, s);
      last = s;
    });
    lastExact = p;
  }
  void End() { scanner.AddEdge(last, first); }
};

struct FlattenWalker {
  double flatness;
  std::vector<P>& points;
  std::vector<BYTE>& types;
  P last{};

  void Begin(const P& p, BYTE t) { Add(p, t); }
  void Line(const P& p, BYTE t) { Add(p, t); }
  void Curve(const P& c1, const P& c2, const P& p, BYTE t) {
    const P start = last;
    FlattenCubic(start, c1, c2, p, flatness, kFlattenMaxDepth, nullptr, [&](const P& q) {
      points.push_back(q);
      types.push_back(PathPointTypeLine);
    });
    // The last line ends at the curve's end and keeps its flags (a closed
    // figure stays closed).
    types.back() = static_cast<BYTE>((t & ~PathPointTypePathTypeMask) | PathPointTypeLine);
    last = p;
  }
  void End() {}

  void Add(const P& p, BYTE t) {
    points.push_back(p);
    types.push_back(t);
    last = p;
  }
};

}  // namespace

GpStatus FillPathSpans(const PathPointD* points, const BYTE* types, size_t count, INT width, INT height,
                       SpanRowSink sink, void* context) {
  if (!sink || width < 1 || height < 1 || (count > 0 && (!points || !types))) return GpInvalidParameter;
  for (size_t i = 0; i < count; ++i)
    if (!(std::fabs(points[i].X) <= kMaxFillCoordinate) || !(std::fabs(points[i].Y) <= kMaxFillCoordinate))
      return GpInvalidParameter;
  try {
    Scanner scanner(width, height);
    FillWalker walker{scanner, {0.0, 0.0, static_cast<double>(width), static_cast<double>(height)}};
    if (!WalkPath(points, types, count, walker)) return GpInvalidParameter;
    return scanner.Run(sink, context);
  } catch (const std::exception&) {
    return GpOutOfMemory;  // bad_alloc, or a vector past its maximum size
  }
}

GpStatus FlattenPathPoints(const PathPointD* points, const BYTE* types, size_t count, double flatness,
                           std::vector<PathPointD>* outPoints, std::vector<BYTE>* outTypes) {
  if (!outPoints || !outTypes || !(flatness > 0.0) || (count > 0 && (!points || !types))) return GpInvalidParameter;
  try {
    std::vector<P> pts;
    std::vector<BYTE> kinds;
    pts.reserve(count);
    kinds.reserve(count);
    FlattenWalker walker{flatness, pts, kinds};
    if (!WalkPath(points, types, count, walker)) return GpInvalidParameter;
    outPoints->swap(pts);
    outTypes->swap(kinds);
    return GpOk;
  } catch (const std::exception&) {
    return GpOutOfMemory;
  }
}

}  // namespace KelPlatform
