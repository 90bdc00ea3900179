/*
 * Turns closed outlines of cubic curve segments into run lists, span rows or filled 24-bit
 * rasters, and also blends, samples and measures outlines. Runs and spans share one path:
 * CheckOutline validates, ScanOutline fills, RunScan cuts each row and an output type stores the
 * pieces. The raster fills share FillRaster, and line sampling and line drawing share SweepLine.
 * Keyframe blending works on normalised float coordinates (f) and then converts them to the
 * integer pixel positions (n) that the fills and samplers read. Results go to the caller's
 * objects; no call depends on an earlier one.
 */
#include "regional/MaskHandler.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>

#include "handlers/KeyframeEval.h"
#include "platform/Saturate.h"
#include "runtime/DumpMsg.h"

namespace KEL {
namespace {

HRESULT FromStatus(GpStatus s) {
  switch (s) {
    case GpOk:
      return S_OK;
    case GpOutOfMemory:
      return E_OUTOFMEMORY;
    case GpInvalidParameter:
      return E_INVALIDARG;
    default:
      return E_FAIL;
  }
}

// Logs "KEL::MaskHandler::<op> Null Pointer : <member>" and gives hr.
HRESULT NullPointer(const char* op, const char* member, HRESULT hr = E_POINTER) {
  DumpMsgA("KEL::MaskHandler::%s Null Pointer : %s\n", op, member);
  return hr;
}

// Each segment owns three points, an anchor and two controls, and the closing segment ends on
// anchor 0 again. So 9 points make three segments, the least accepted, 12 make four, and 10 are
// refused.
bool OutlineCountOk(int32_t count) { return count >= 9 && count % 3 == 0; }
// RunOut and SpanRowOut narrow positions to 16 bits, so kMaskMaxSide cannot be raised without
// looking at them.
bool FrameSizeOk(int32_t width, int32_t height) {
  return width >= 1 && width <= kMaskMaxSide && height >= 1 && height <= kMaskMaxSide;
}

// Clamps before the cast, which would otherwise drop the high bits.
int32_t SaturateInt32(__int128 v) {
  if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(v);
}

// Releases the imaging objects of one call.
struct GdipObjects {
  // All start null and are filled one by one, so a return after any failed step releases just what
  // was created.
  GpBitmap* bitmap = nullptr;
  GpGraphics* graphics = nullptr;
  GpSolidFill* brush = nullptr;
  GpPath* path = nullptr;
  GdipObjects() = default;
  // A copy would delete the same objects twice.
  GdipObjects(const GdipObjects&) = delete;
  GdipObjects& operator=(const GdipObjects&) = delete;
  ~GdipObjects() {
    // Reverse order of creation: the graphics object draws on the bitmap and has to go first.
    if (path) GdipDeletePath(path);
    if (brush) GdipDeleteBrush(brush);
    if (graphics) GdipDeleteGraphics(graphics);
    if (bitmap) GdipDisposeImage(bitmap);
  }
};

// The path of an outline: its connected segments from anchor 0 to the last
// anchor, then the closing segment back to anchor 0.
GpStatus BuildOutlinePath(const OutlinePoint* points, int32_t count, GpPath** path) {
  // Needs a count that passed OutlineCountOk, because it indexes back from the end. The caller
  // owns *path even when a later step fails.
  std::vector<GpPoint> pts;
  try {
    pts.resize(static_cast<size_t>(count));
  } catch (const std::exception&) {
    return GpOutOfMemory;
  }
  for (int32_t i = 0; i < count; ++i) pts[i] = {points[i].x.n, points[i].y.n};
  GpStatus s = GdipCreatePath(FillModeAlternate, path);
  // A connected Bezier list needs 3k + 1 points. Of 9 points, 0 to 6 make two segments, and 7 and
  // 8 are left as the controls of the closing one.
  if (s == GpOk) s = GdipAddPathBeziersI(*path, pts.data(), count - 2);
  // With 9 points this segment runs from anchor 6 over controls 7 and 8 back to anchor 0.
  if (s == GpOk)
    s = GdipAddPathBezierI(*path, pts[count - 3].X, pts[count - 3].Y, pts[count - 2].X, pts[count - 2].Y,
                           pts[count - 1].X, pts[count - 1].Y, pts[0].X, pts[0].Y);
  return s;
}

// Skips bytes of exactly 1 from x; the first other position (or end).
int32_t SkipMerged(const uint8_t* row, int32_t x, int32_t end) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  // Eight bytes at a time: XOR with ones turns each matching byte into 0, so the lowest non-zero
  // byte marks the end of the stretch.
  while (end - x >= 8) {
    uint64_t w;
    // memcpy because row + x need not be aligned for a 64-bit read.
    std::memcpy(&w, row + x, sizeof w);
    w ^= kOnes;
    // Bytes 1, 1, 5 leave 0, 0, 4; the lowest set bit is number 18, and 18 / 8 = 2 gives x + 2.
    if (w != 0) return x + __builtin_ctzll(w) / 8;  // little-endian: lowest byte first
    x += 8;
  }
  while (x < end && row[x] == 1) ++x;
  return x;
}

// The rows of a fill turned into output runs: covered spans (their complement
// with invert), split where the merged mask holds exactly 1.
template <class Out>
struct RunScan {
  Out& out;
  int32_t width;
  bool invert;
  // One byte per pixel in rows of width bytes without padding, or null for no splitting.
  const uint8_t* merged;
  // The callback can only return false, so the reason is kept here for ScanOutline to pick the
  // right HRESULT.
  bool outOfMemory = false;

  // Callback of FillPathSpans; context is the RunScan itself. Exceptions from growing the output
  // stop here and do not pass through the fill.
  static bool Row(void* context, INT y, const INT* spans, INT count) {
    auto& s = *static_cast<RunScan*>(context);
    try {
      s.DoRow(y, spans, count);
      return true;
    } catch (const std::exception&) {
      s.outOfMemory = true;
      return false;
    }
  }

  void DoRow(int32_t y, const INT* spans, INT count) {
    out.BeginRow(y);
    // Widened to 64 bits before multiplying, so the row offset cannot overflow int32_t.
    const uint8_t* row = merged ? merged + static_cast<int64_t>(y) * width : nullptr;
    if (!invert) {
      for (INT i = 0; i < count; ++i) Emit(row, y, spans[2 * i], spans[2 * i + 1]);
    } else {
      // Emits the gaps between spans, which must come in ascending order with exclusive ends. With
      // width 10 and spans 2-4 and 6-10 it gives 0-2 and 4-6, and nothing at the end because x is
      // already 10. A row with no spans gives 0-10.
      int32_t x = 0;
      for (INT i = 0; i < count; ++i) {
        if (spans[2 * i] > x) Emit(row, y, x, spans[2 * i]);
        x = spans[2 * i + 1];
      }
      if (x < width) Emit(row, y, x, width);
    }
  }

  void Emit(const uint8_t* row, int32_t y, int32_t x0, int32_t x1) {
    if (!row) {
      out.Add(y, x0, x1);
      return;
    }
    // Only the value 1 splits; other non-zero bytes stay in the run. For mask bytes 0 0 1 1 0 over
    // 0-5, memchr stops at 2 and 0-2 is added, SkipMerged moves on to 4, and 4-5 is added because
    // no further 1 is found.
    int32_t x = x0;
    while (x < x1) {
      const void* hit = std::memchr(row + x, 1, static_cast<size_t>(x1 - x));
      const int32_t stop = hit ? static_cast<int32_t>(static_cast<const uint8_t*>(hit) - row) : x1;
      // stop equals x when the span begins on a merged pixel; without the test an empty run would
      // be added.
      if (stop > x) out.Add(y, x, stop);
      if (!hit) return;
      x = SkipMerged(row, stop, x1);
    }
  }
};

struct RunOut {
  std::vector<MaskRun>& runs;
  void BeginRow(int32_t) {}
  void Add(int32_t y, int32_t x0, int32_t x1) {
    // Stored as start column, row and length, not as start and end.
    runs.push_back({static_cast<int16_t>(x0), static_cast<int16_t>(y), static_cast<int16_t>(x1 - x0)});
  }
};

struct NormalisedRunOut {
  std::vector<std::array<float, 3>>& runs;
  // Origin and size used for scaling; a run left of x0 or above y0 gets a negative position.
  int32_t x0, y0, width, height;
  void BeginRow(int32_t) {}
  void Add(int32_t y, int32_t a, int32_t b) {
    // Subtraction in 64 bits cannot overflow, and the division is done in double before rounding
    // to float. With x0 = 50 and width 200, the run 100-150 becomes start 0.25 and length 0.25.
    runs.push_back({static_cast<float>(static_cast<double>(int64_t{a} - x0) / width),
                    static_cast<float>(static_cast<double>(int64_t{y} - y0) / height),
                    static_cast<float>(static_cast<double>(b - a) / width)});
  }
};

struct SpanRowOut {
  // Flat layout: for each row a count of the values that follow, then pairs of first and last
  // column. The spans 2-5 and 8-10 (exclusive ends) become 4, 2, 4, 8, 9.
  std::vector<uint16_t>& rows;
  // An index rather than a pointer, because push_back may move the storage.
  size_t countAt = 0;
  void BeginRow(int32_t) {
    countAt = rows.size();
    // Written even when no span follows, so an empty row still takes its place as a single 0.
    rows.push_back(0);
  }
  void Add(int32_t, int32_t x0, int32_t x1) {
    rows.push_back(static_cast<uint16_t>(x0));
    // The end is inclusive here, unlike in the runs.
    rows.push_back(static_cast<uint16_t>(x1 - 1));
    rows[countAt] = static_cast<uint16_t>(rows[countAt] + 2);
  }
};

// Checks shared by the run and span forms; S_OK when the outline may be filled.
HRESULT CheckOutline(const char* op, const OutlinePoint* points, int32_t count, const void* out, const char* outName,
                     int32_t width, int32_t height) {
  // Null arguments give E_FAIL in these forms, not the E_POINTER that NullPointer uses by default.
  if (!points) return NullPointer(op, "points", E_FAIL);
  if (!out) return NullPointer(op, outName, E_FAIL);
  if (!OutlineCountOk(count)) {
    DumpMsgA("KEL::MaskHandler::%s Error. point count=%d\n", op, count);
    return E_FAIL;
  }
  if (!FrameSizeOk(width, height)) {
    DumpMsgA("KEL::MaskHandler::%s Error. width=%d, height=%d\n", op, width, height);
    return E_INVALIDARG;
  }
  return S_OK;
}

// Fills the outline into out over width x height. out's vector has been
// checked and is emptied here, its storage kept and grown to reserve entries
// (untouched when that fails); a failed fill leaves it empty.
template <class Out, class V>
HRESULT ScanOutline(const char* op, const OutlinePoint* points, int32_t count, int32_t width, int32_t height,
                    bool invert, const uint8_t* merged, V& vec, size_t reserve, Out out) {
  // Growing comes before clearing because it can fail, and the caller's old content has to survive
  // that.
  try {
    vec.reserve(std::max(vec.capacity(), reserve));
  } catch (const std::exception&) {
    DumpMsgA("KEL::MaskHandler::%s Error. out of memory\n", op);
    return E_OUTOFMEMORY;
  }
  // out holds a reference to this same vector, so the scan appends to the storage just reserved.
  vec.clear();
  GdipObjects gdip;
  GpStatus s = BuildOutlinePath(points, count, &gdip.path);
  RunScan<Out> scan{out, width, invert, merged};
  // Calls Row with the scan as context; both live on this stack frame for the whole fill.
  if (s == GpOk) s = KelPlatform::FillPathSpans(gdip.path, width, height, &RunScan<Out>::Row, &scan);
  if (s != GpOk) {
    // Rows stored before the failure are dropped, so no partial mask is left.
    vec.clear();
    // When the callback ran out of memory its own flag decides, since the fill's status only
    // reflects a callback that returned false.
    const HRESULT hr = scan.outOfMemory ? E_OUTOFMEMORY : FromStatus(s);
    DumpMsgA("KEL::MaskHandler::%s Error. fill failed (0x%08X)\n", op, static_cast<uint32_t>(hr));
    return hr;
  }
  return S_OK;
}

// The raster fills: clear the caller's 24-bit raster, fill the outline (or
// the polygon) with the mask colour.
HRESULT FillRaster(const char* op, const OutlinePoint* points, int32_t count, int32_t width, int32_t height,
                   int32_t stride, uint8_t** buffer, bool curves) {
  DumpMsgA("KEL::MaskHandler::%s() enter\n", op);
  if (!points) return NullPointer(op, "points");
  if (!buffer || !*buffer) return NullPointer(op, "buffer");
  // Curves need whole segments; a polygon takes every point as a corner and needs three.
  if (curves ? !OutlineCountOk(count) : count < 3) {
    DumpMsgA("KEL::MaskHandler::%s Error. point count=%d\n", op, count);
    return E_FAIL;
  }
  // Compared in 64 bits so that width * 3 cannot overflow. A width of 100 needs a stride of at
  // least 300 bytes, and negative strides are refused.
  if (width < 1 || height < 1 || stride < int64_t{width} * 3) {
    DumpMsgA("KEL::MaskHandler::%s Error. width=%d, height=%d, stride=%d\n", op, width, height, stride);
    return E_INVALIDARG;
  }
  GdipObjects gdip;
  // The bitmap wraps the caller's memory instead of copying it, so the drawing lands directly in
  // *buffer, which has to stay valid until gdip is released on return.
  GpStatus s = GdipCreateBitmapFromScan0(width, height, stride, PixelFormat24bppRGB, *buffer, &gdip.bitmap);
  if (s == GpOk) s = GdipGetImageGraphicsContext(gdip.bitmap, &gdip.graphics);
  if (s == GpOk) s = GdipCreateSolidFill(kMaskFillColor, &gdip.brush);
  // From here on the raster is changed: if a later step fails, the caller is left with the cleared
  // background.
  if (s == GpOk) s = GdipGraphicsClear(gdip.graphics, kMaskBackgroundColor);
  if (s == GpOk) {
    if (curves) {
      s = BuildOutlinePath(points, count, &gdip.path);
      if (s == GpOk) s = GdipFillPath(gdip.graphics, gdip.brush, gdip.path);
    } else {
      try {
        std::vector<GpPoint> pts(static_cast<size_t>(count));
        for (int32_t i = 0; i < count; ++i) pts[i] = {points[i].x.n, points[i].y.n};
        // The polygon is closed from the last point back to the first by the call itself.
        s = GdipFillPolygonI(gdip.graphics, gdip.brush, pts.data(), count, FillModeAlternate);
      } catch (const std::exception&) {
        s = GpOutOfMemory;
      }
    }
  }
  if (s != GpOk) {
    const HRESULT hr = FromStatus(s);
    DumpMsgA("KEL::MaskHandler::%s Error. fill failed (0x%08X)\n", op, static_cast<uint32_t>(hr));
    return hr;
  }
  DumpMsgA("KEL::MaskHandler::%s() end\n", op);
  return S_OK;
}

// The two sweeps of a line a-b, restricted to columns xLo..xHi and rows
// yLo..yHi: for each column from the smaller to the larger x the row
// trunc(x * m + c + 0.5), then for each row from the smaller to the larger y
// the column trunc((y - c) / m + 0.5) (a's column when m is 0), with the slope
// m and offset c in f32.
template <class Emit>
void SweepLine(const OutlinePoint& a, const OutlinePoint& b, int64_t xLo, int64_t xHi, int64_t yLo, int64_t yHi,
               Emit&& emit) {
  // Widened so that differences of far-apart int32_t coordinates do not overflow.
  const int64_t ax = a.x.n, ay = a.y.n, bx = b.x.n, by = b.y.n;
  // A vertical line has no slope and gets 0. The column sweep then yields b's row, and the row
  // sweep fills in the remaining rows at a's column.
  const float m = ax == bx ? 0.0f : static_cast<float>(by - ay) / static_cast<float>(bx - ax);
  const float c = static_cast<float>(by) - static_cast<float>(bx) * m;
  // Both sweeps are needed to avoid gaps: columns suffice for flat lines, rows for steep ones.
  // From (0,0) to (2,4), m = 2 and c = 0: columns give (0,0), (1,2), (2,4), and rows give (0,0),
  // (1,1), (1,2), (2,3), (2,4). A pixel may therefore be emitted twice. Cutting the loop range to
  // the limits keeps long lines outside them from costing steps.
  for (int64_t x = std::max(std::min(ax, bx), xLo), xEnd = std::min(std::max(ax, bx), xHi); x <= xEnd; ++x) {
    const float fy = static_cast<float>(x) * m + c;
    const int32_t y = KelSat::ToInt32(static_cast<double>(fy) + 0.5);
    // The loop bounds limit only x; the computed row needs its own test.
    if (y >= yLo && y <= yHi) emit(static_cast<int32_t>(x), y);
  }
  for (int64_t y = std::max(std::min(ay, by), yLo), yEnd = std::min(std::max(ay, by), yHi); y <= yEnd; ++y) {
    int32_t x = a.x.n;
    if (m != 0.0f) {
      const float fx = (static_cast<float>(y) - c) / m;
      x = KelSat::ToInt32(static_cast<double>(fx) + 0.5);
    }
    if (x >= xLo && x <= xHi) emit(x, static_cast<int32_t>(y));
  }
}

bool SamePoint(const OutlinePoint& a, const OutlinePoint& b) { return a.x.n == b.x.n && a.y.n == b.y.n; }

OutlinePoint PixelAnchor(int32_t x, int32_t y) {
  OutlinePoint p{};
  p.x.n = x;
  p.y.n = y;
  return p;
}

}  // namespace

// mergedMask, if given, has to cover width * height bytes. Two runs per row are reserved as a
// first estimate, and the vector grows beyond that if the shape needs more.
HRESULT MaskHandler::ConvertPoints2Mask(const OutlinePoint* points, int32_t count, int32_t width, int32_t height,
                                        uint8_t invert, const uint8_t* mergedMask, std::vector<MaskRun>* runs) {
  DumpMsgA("KEL::MaskHandler::ConvertPoints2Mask() enter\n");
  HRESULT hr = CheckOutline("ConvertPoints2Mask", points, count, runs, "runs", width, height);
  if (SUCCEEDED(hr))
    hr = ScanOutline("ConvertPoints2Mask", points, count, width, height, invert != 0, mergedMask, *runs,
                     2 * static_cast<size_t>(height), RunOut{*runs});
  if (FAILED(hr)) return hr;
  DumpMsgA("KEL::MaskHandler::ConvertPoints2Mask() end\n");
  return S_OK;
}

HRESULT MaskHandler::ConvertPoints2Mask(const OutlinePoint* points, int32_t count, SpanMask* spans) {
  DumpMsgA("KEL::MaskHandler::ConvertPoints2Mask() enter\n");
  // The frame size comes from the SpanMask. With a null pointer it is 0, but CheckOutline reports
  // the null before it looks at the size.
  const int32_t width = spans ? spans->nWidth : 0;
  const int32_t height = spans ? spans->nHeight : 0;
  HRESULT hr = CheckOutline("ConvertPoints2Mask", points, count, spans, "spans", width, height);
  if (SUCCEEDED(hr))
    hr = ScanOutline("ConvertPoints2Mask", points, count, width, height, false, nullptr, spans->vRows,
                     2 * static_cast<size_t>(height), SpanRowOut{spans->vRows});
  if (FAILED(hr)) return hr;
  DumpMsgA("KEL::MaskHandler::ConvertPoints2Mask() end\n");
  return S_OK;
}

// x0 and y0 only shift the normalised output; the outline and the mask are still read in a frame
// starting at 0,0.
HRESULT MaskHandler::ConvertPoints2MaskUS(const OutlinePoint* points, int32_t count, int32_t x0, int32_t y0,
                                          int32_t width, int32_t height, uint8_t invert, const uint8_t* mergedMask,
                                          std::vector<std::array<float, 3>>* runs) {
  DumpMsgA("KEL::MaskHandler::ConvertPoints2MaskUS() enter\n");
  HRESULT hr = CheckOutline("ConvertPoints2MaskUS", points, count, runs, "runs", width, height);
  if (SUCCEEDED(hr))
    hr = ScanOutline("ConvertPoints2MaskUS", points, count, width, height, invert != 0, mergedMask, *runs,
                     2 * static_cast<size_t>(height), NormalisedRunOut{*runs, x0, y0, width, height});
  if (FAILED(hr)) return hr;
  DumpMsgA("KEL::MaskHandler::ConvertPoints2MaskUS() end\n");
  return S_OK;
}

HRESULT MaskHandler::m_fnFillBezierCurveMask(const OutlinePoint* points, int32_t count, int32_t width, int32_t height,
                                             int32_t stride, uint8_t** buffer) {
  return FillRaster("m_fnFillBezierCurveMask", points, count, width, height, stride, buffer, true);
}

// Control points get no special treatment here: straight edges join all points in order.
HRESULT MaskHandler::m_fnDrawPolygonMask(const OutlinePoint* points, int32_t count, int32_t width, int32_t height,
                                         int32_t stride, uint8_t** buffer) {
  return FillRaster("m_fnDrawPolygonMask", points, count, width, height, stride, buffer, false);
}

HRESULT MaskHandler::CalcKeyFrame(const KeyframeInfo* key1, const KeyframeInfo* key2, KeyframeInfo* dest,
                                  uint8_t makeSpans) {
  const char* missing = !key1 ? "key1" : !key2 ? "key2" : !dest ? "dest" : nullptr;
  if (missing) return NullPointer("CalcKeyFrame", missing);
  const std::vector<OutlinePoint>& from = key1->vPoints;
  const std::vector<OutlinePoint>& to = key2->vPoints;
  const size_t n = from.size();
  DumpMsgA("[CalcKeyFrame] Key1-duration=%lld, Key2-duration=%lld, Dest-duration=%lld, point size=%d",
           static_cast<long long>(key1->Time), static_cast<long long>(key2->Time),
           static_cast<long long>(dest->Time), KelSat::IntToInt<int32_t>(n));
  // Stays 0, which holds key1, when the point counts differ or key2 is not later than key1.
  double f = 0.0;
  if (to.size() != n) {
    DumpMsgA("KEL::MaskHandler::CalcKeyFrame Warning. point size %d and %d differ, key1 held\n",
             KelSat::IntToInt<int32_t>(n), KelSat::IntToInt<int32_t>(to.size()));
  } else {
    const double keys = KelKeyframe::TimeDifference(key2->Time, key1->Time);
    // With keys at 1000 and 3000, a dest at 1500 gives 500 / 2000 = 0.25. Clamping holds key1
    // before the first key and key2 after the second.
    if (keys > 0.0) f = std::clamp(KelKeyframe::TimeDifference(dest->Time, key1->Time) / keys, 0.0, 1.0);
  }
  std::vector<OutlinePoint> norm;
  std::vector<OutlinePoint> pixel;
  // Everything is allocated before dest changes, so running out of memory leaves it as it was.
  // Building aside also lets dest be key1 or key2, since the loop still reads the old points.
  try {
    norm.reserve(n);
    // Starts from dest's present points; ToPixelPoint then overwrites the kind, the curve flags
    // and the position of each.
    pixel = dest->vPixelPoints;
    pixel.resize(n, OutlinePoint{});
  } catch (const std::exception&) {
    DumpMsgA("KEL::MaskHandler::CalcKeyFrame Error. out of memory\n");
    return E_OUTOFMEMORY;
  }
  for (size_t i = 0; i < n; ++i) {
    const OutlinePoint& p1 = from[i];
    float x = p1.x.f;
    float y = p1.y.f;
    // With f at 0, to is not indexed; it may be shorter than from.
    if (f != 0.0) {
      const OutlinePoint& p2 = to[i];
      // The difference is rounded to float first and only then scaled in double; changing that
      // order can change the last bits of the result.
      const double dx = static_cast<float>(p2.x.f - p1.x.f);
      const double dy = static_cast<float>(p2.y.f - p1.y.f);
      // A point moving less than FLT_EPSILON on both axes keeps key1's exact position. Written as
      // a negation so that a NaN difference is still carried into the result.
      if (!(std::fabs(dx) < FLT_EPSILON && std::fabs(dy) < FLT_EPSILON)) {
        x = p1.x.f + static_cast<float>(dx * f);
        y = p1.y.f + static_cast<float>(dy * f);
      }
    }
    OutlinePoint q{};
    // Kind and curve flags are not blended; they come from key1.
    q.nKind = p1.nKind;
    q.x.f = x;
    q.y.f = y;
    q.bCurveIn = p1.bCurveIn;
    q.bCurveOut = p1.bCurveOut;
    norm.push_back(q);
    ToPixelPoint(q, dest->nRect, &pixel[i]);
  }
  // Swapping cannot fail, so both lists are replaced together.
  dest->vPoints.swap(norm);
  dest->vPixelPoints.swap(pixel);
  // Runs after the swap because it reads dest's new pixel points. Its result is dropped:
  // CalcKeyFrame returns S_OK once the points are in place.
  if (makeSpans)
    (void)ConvertPoints2Mask(dest->vPixelPoints.data(), KelSat::IntToInt<int32_t>(dest->vPixelPoints.size()),
                             &dest->spanMask);
  return S_OK;
}

void MaskHandler::ToPixelPoint(const OutlinePoint& normalised, const int32_t rect[4], OutlinePoint* pixel) {
  const MaskRectF r(rect);
  // Offset plus fraction of the size: with r.x = 100 and r.w = 400, a normalised 0.25 lands on
  // 200.
  const float sx = r.x + r.w * normalised.x.f;
  const float sy = r.y + r.h * normalised.y.f;
  pixel->nKind = normalised.nKind;
  pixel->bCurveIn = normalised.bCurveIn;
  pixel->bCurveOut = normalised.bCurveOut;
  pixel->x.n = RoundMaskPosition(sx);
  pixel->y.n = RoundMaskPosition(sy);
}

// Produces one list per segment in outline order, sampled as a curve or as a line according to the
// flags of its anchors.
HRESULT MaskHandler::GenAllPoints(const OutlinePoint* points, int32_t count, int32_t divisor, int32_t,
                                  std::vector<std::vector<OutlinePoint>>* allpoints) {
  if (!points) return NullPointer("GenAllPoints", "points");
  if (!allpoints) return NullPointer("GenAllPoints", "allpoints");
  if (count < 2) {
    DumpMsgA("KEL::MaskHandler::GenAllPoints Error. point count=%d\n", count);
    return E_FAIL;
  }
  if (divisor <= 0) {
    DumpMsgA("KEL::MaskHandler::GenAllPoints Error. divisor=%d\n", divisor);
    return E_INVALIDARG;
  }
  allpoints->clear();
  HRESULT hr = S_OK;
  try {
    std::vector<int32_t> anchors;
    // The last point is not considered: in the layout of three points per segment it is a control
    // of the closing segment.
    for (int32_t i = 0; i <= count - 2; ++i)
      if (points[i].nKind == 0) anchors.push_back(i);
    // Tests the highest index before any address is formed, and appends to allpoints->back(), so
    // the segment's list has to be added before the call.
    auto curve = [&](int64_t i0, int64_t i1, int64_t i2, int64_t i3) {
      if (std::max({i0, i1, i2, i3}) >= count) {
        DumpMsgA("KEL::MaskHandler::GenAllPoints Error. segment past point %d of %d\n",
                 static_cast<int32_t>(std::max({i0, i1, i2, i3})), count);
        return E_FAIL;
      }
      return m_fnGetBezierPoints(&points[i0], &points[i1], &points[i2], &points[i3], divisor, &allpoints->back());
    };
    // A curve is found by position, points 3k to 3k + 3 (3 to 6 for k = 1), which relies on
    // anchors standing at every third index. A line goes by the collected anchor indices instead.
    for (size_t k = 0; SUCCEEDED(hr) && k + 1 < anchors.size(); ++k) {
      allpoints->emplace_back();
      const int64_t base = 3 * static_cast<int64_t>(k);
      hr = points[anchors[k]].bCurveOut
               ? curve(base, base + 1, base + 2, base + 3)
               : m_fnGetLinePoints(&points[anchors[k]], &points[anchors[k + 1]], 0, &allpoints->back());
    }
    // Two anchors have no separate closing side. With more, anchor 0's bCurveIn chooses the form;
    // for 9 points the curve uses 6, 7, 8 and 0.
    if (SUCCEEDED(hr) && anchors.size() > 2) {
      allpoints->emplace_back();
      hr = points[anchors[0]].bCurveIn
               ? curve(count - 3, count - 2, count - 1, 0)
               : m_fnGetLinePoints(&points[anchors.back()], &points[anchors[0]], 0, &allpoints->back());
    }
  } catch (const std::exception&) {
    DumpMsgA("KEL::MaskHandler::GenAllPoints Error. out of memory\n");
    hr = E_OUTOFMEMORY;
  }
  // The caller gets all segments or none.
  if (FAILED(hr)) allpoints->clear();
  return hr;
}

HRESULT MaskHandler::m_fnGetBezierPoints(const OutlinePoint* p0, const OutlinePoint* p1, const OutlinePoint* p2,
                                         const OutlinePoint* p3, int32_t divisor, std::vector<OutlinePoint>* out) {
  if (!p0 || !p1 || !p2 || !p3) return NullPointer("m_fnGetBezierPoints", "points");
  if (!out) return NullPointer("m_fnGetBezierPoints", "out");
  if (divisor <= 0) {
    DumpMsgA("KEL::MaskHandler::m_fnGetBezierPoints Error. divisor=%d\n", divisor);
    return E_INVALIDARG;
  }
  GdipObjects gdip;
  GpStatus s = GdipCreatePath(FillModeAlternate, &gdip.path);
  if (s == GpOk)
    s = GdipAddPathBezierI(gdip.path, p0->x.n, p0->y.n, p1->x.n, p1->y.n, p2->x.n, p2->y.n, p3->x.n, p3->y.n);
  // The allowed deviation from the true curve is 1 / divisor: a divisor of 4 permits 0.25, and
  // larger divisors give more points.
  if (s == GpOk) s = GdipFlattenPath(gdip.path, nullptr, 1.0f / static_cast<float>(divisor));
  INT n = 0;
  if (s == GpOk) s = GdipGetPointCount(gdip.path, &n);
  std::vector<GpPoint> pts;
  try {
    if (s == GpOk) {
      pts.resize(static_cast<size_t>(n));
      s = GdipGetPathPointsI(gdip.path, pts.data(), n);
    }
    // Reserved inside the try, so the push_backs below neither allocate nor throw, and out is
    // unchanged on failure.
    if (s == GpOk) out->reserve(out->size() + pts.size());
  } catch (const std::exception&) {
    s = GpOutOfMemory;
  }
  if (s != GpOk) {
    const HRESULT hr = FromStatus(s);
    DumpMsgA("KEL::MaskHandler::m_fnGetBezierPoints Error. flattening failed (0x%08X)\n", static_cast<uint32_t>(hr));
    return hr;
  }
  for (const GpPoint& p : pts) out->push_back(PixelAnchor(p.X, p.Y));
  return S_OK;
}

HRESULT MaskHandler::m_fnGetLinePoints(const OutlinePoint* a, const OutlinePoint* b, int32_t,
                                       std::vector<OutlinePoint>* out) {
  if (!out) return NullPointer("m_fnGetLinePoints", "points");
  if (!a || !b) return NullPointer("m_fnGetLinePoints", !a ? "a" : "b");
  try {
    // Handled apart because both sweeps would emit the point, giving it twice. This copy also
    // keeps a's kind and flags.
    if (SamePoint(*a, *b)) {
      out->push_back(*a);
      return S_OK;
    }
    // The exact number of samples: |dx| + 1 columns plus |dy| + 1 rows. (0,0) to (2,4) gives 2 + 4
    // + 2 = 8, so the unguarded push_backs below do not reallocate.
    const int64_t samples = std::abs(int64_t{b->x.n} - a->x.n) + std::abs(int64_t{b->y.n} - a->y.n) + 2;
    out->reserve(out->size() + static_cast<size_t>(samples));
  } catch (const std::exception&) {
    DumpMsgA("KEL::MaskHandler::m_fnGetLinePoints Error. out of memory\n");
    return E_OUTOFMEMORY;
  }
  // The full int32_t range as limits switches clipping off.
  constexpr int64_t lo = std::numeric_limits<int32_t>::min();
  constexpr int64_t hi = std::numeric_limits<int32_t>::max();
  SweepLine(*a, *b, lo, hi, lo, hi, [out](int32_t x, int32_t y) { out->push_back(PixelAnchor(x, y)); });
  return S_OK;
}

HRESULT MaskHandler::m_fnDrawLine(const OutlinePoint* a, const OutlinePoint* b, uint32_t* buffer,
                                  const int32_t* stride, const uint32_t* colour, int32_t width, int32_t height) {
  if (!buffer) return NullPointer("m_fnDrawLine", "buffer");
  const char* missing = !a ? "a" : !b ? "b" : !stride ? "stride" : !colour ? "colour" : nullptr;
  if (missing) return NullPointer("m_fnDrawLine", missing);
  // stride counts pixels here, not bytes, as buffer is indexed in uint32_t units.
  if (width < 1 || height < 1 || *stride < width) {
    DumpMsgA("KEL::MaskHandler::m_fnDrawLine Error. width=%d, height=%d, stride=%d\n", width, height, *stride);
    return E_INVALIDARG;
  }
  // A line of no length draws nothing, whereas m_fnGetLinePoints gives one point for it.
  if (SamePoint(*a, *b)) return S_OK;
  const int64_t pitch = *stride;
  const uint32_t value = *colour;
  // The limits clip the line to the frame, so its ends may lie outside the buffer. The 64-bit
  // pitch keeps the index from overflowing.
  SweepLine(*a, *b, 0, width - 1, 0, height - 1,
            [=](int32_t x, int32_t y) { buffer[y * pitch + x] = value; });
  return S_OK;
}

HRESULT MaskHandler::m_fnClear(uint32_t* buffer, int32_t, int32_t rows, int32_t rowBytes, const uint32_t* colour) {
  if (!buffer) return NullPointer("m_fnClear", "buffer");
  if (!colour) return NullPointer("m_fnClear", "colour");
  if (rows < 0 || rowBytes < 0) {
    DumpMsgA("KEL::MaskHandler::m_fnClear Error. rows=%d, rowBytes=%d\n", rows, rowBytes);
    return E_INVALIDARG;
  }
  if (rows == 0) return S_OK;
  // rowBytes is in bytes and also the distance between rows, so the whole pitch is filled. A
  // remainder is left alone: 10 bytes give 2 pixels and 2 untouched bytes.
  const size_t pixels = static_cast<size_t>(rowBytes / 4);
  std::fill(buffer, buffer + pixels, *colour);
  uint8_t* base = reinterpret_cast<uint8_t*>(buffer);
  // The first row serves as the pattern for the others.
  for (int64_t r = 1; r < rows; ++r) std::memcpy(base + r * rowBytes, base, pixels * 4);
  return S_OK;
}

// Centroid of the polygon through all points, control points included, summed from the cross
// products of neighbouring points.
HRESULT MaskHandler::CalcCenterPoint(const OutlinePoint* points, int32_t count, OutlinePoint* out) {
  if (!points || count <= 0 || !out) {
    DumpMsgA("KEL::MaskHandler::CalcCenterPoint Error. points=%p, count=%d, out=%p\n", static_cast<const void*>(points),
             count, static_cast<const void*>(out));
    return E_FAIL;
  }
  // Exact: a term reaches 2^95 and the sums stay below 2^127.
  __int128 area = 0, cx = 0, cy = 0;
  for (int32_t i = 0; i < count; ++i) {
    const OutlinePoint& p = points[i];
    // The last point pairs with point 0 to close the polygon.
    const OutlinePoint& q = points[i + 1 < count ? i + 1 : 0];
    const __int128 c = static_cast<__int128>(p.x.n) * q.y.n - static_cast<__int128>(q.x.n) * p.y.n;
    area += c;
    cx += (static_cast<__int128>(p.x.n) + q.x.n) * c;
    cy += (static_cast<__int128>(p.y.n) + q.y.n) * c;
  }
  // Points on one line, fewer than three points or loops that cancel out give 0, which the
  // divisions below could not take.
  if (area == 0) {
    DumpMsgA("KEL::MaskHandler::CalcCenterPoint Error. zero area, count=%d\n", count);
    return E_FAIL;
  }
  // area is twice the signed area, hence 3 and not 6. For the square (0,0), (4,0), (4,4), (0,4),
  // area = 32 and cx = 192, so x = 192 / 96 = 2. The winding direction cancels, and a
  // self-crossing outline can put the centre beyond int32_t, so it is clamped.
  out->x.n = SaturateInt32(cx / (3 * area));
  out->y.n = SaturateInt32(cy / (3 * area));
  return S_OK;
}

}  // namespace KEL
