// Host outline records of any count and bit pattern through every mask
// toolbox operation: runs stay inside the frame, in order, disjoint and off
// merged pixels, and equal the runs of the documented raster road; span rows
// are well formed; key frames keep key1's point count.
//
// Input: flags, width and height (raw 32-bit sizes when asked, for the
// refusals), a divisor, a key-frame block (three times, a rectangle, span
// width and height, key2's point count), then 24-byte outline points.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tests/regional/OutlineTestUtil.h"

namespace {

using outline_test::Access;
using KEL::KeyframeInfo;
using KEL::MaskHandler;
using KEL::OutlinePoint;

constexpr int32_t kMaxRoadSide = 300;
constexpr size_t kMaxPoints = 3000;
constexpr size_t kMaxSampledPoints = 60;
constexpr int32_t kLineRange = 4096;  // coordinates of the line and sampling operations

struct Reader {
  const uint8_t* data;
  size_t size;
  size_t pos = 0;
  template <class T>
  T Take() {
    T v{};
    if (pos + sizeof v <= size) std::memcpy(&v, data + pos, sizeof v);
    pos = std::min(size, pos + sizeof v);
    return v;
  }
};

void Check(bool ok) {
  if (!ok) std::abort();
}

void CheckSpanRows(const KEL::SpanMask& spans) {
  const std::vector<uint16_t>& rows = spans.vRows;
  size_t i = 0;
  for (int32_t y = 0; y < spans.nHeight; ++y) {
    Check(i < rows.size());
    const size_t n = rows[i++];
    Check(n % 2 == 0 && i + n <= rows.size());
    int32_t after = -1;  // first pixel a next span may start at, less one
    for (size_t k = 0; k < n; k += 2) {
      const int32_t first = rows[i + k], last = rows[i + k + 1];
      Check(first > after && first <= last && last < spans.nWidth);
      after = last + 1;
    }
    i += n;
  }
  Check(i == rows.size());
}

int32_t Near(int32_t v) { return v % kLineRange; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in{data, size};
  const uint8_t flags = in.Take<uint8_t>();
  const bool invert = (flags & 1) != 0;
  const bool useMerged = (flags & 2) != 0;
  const bool rawSizes = (flags & 4) != 0;
  const bool makeSpans = (flags & 8) != 0;
  const int32_t trim = (flags >> 4) & 3;
  int32_t width = in.Take<uint8_t>() % (kMaxRoadSide + 1);
  int32_t height = in.Take<uint8_t>() % (kMaxRoadSide + 1);
  if (rawSizes) {
    width = in.Take<int32_t>();
    height = in.Take<int32_t>();
    // Valid raw sizes are brought down to a few hundred; the rest test the refusals.
    if (width >= 1 && width <= KEL::kMaskMaxSide && height >= 1 && height <= KEL::kMaskMaxSide) {
      width = 1 + width % kMaxRoadSide;
      height = 1 + height % kMaxRoadSide;
    }
  }
  const int32_t divisor = in.Take<int8_t>();
  KeyframeInfo k1{}, k2{}, dest{};
  k1.Time = in.Take<int64_t>();
  k2.Time = in.Take<int64_t>();
  dest.Time = in.Take<int64_t>();
  for (int32_t& r : dest.nRect) r = in.Take<int32_t>();
  dest.spanMask.nWidth = static_cast<int16_t>(in.Take<int16_t>() % 400);
  dest.spanMask.nHeight = static_cast<int16_t>(in.Take<int16_t>() % 400);
  const size_t key2Count = in.Take<uint8_t>();

  std::vector<OutlinePoint> points((in.size - in.pos) / sizeof(OutlinePoint));
  if (points.size() > kMaxPoints) points.resize(kMaxPoints);
  if (!points.empty()) std::memcpy(points.data(), data + in.pos, points.size() * sizeof(OutlinePoint));
  const int32_t count = std::max<int32_t>(0, static_cast<int32_t>(points.size()) - trim);
  const OutlinePoint* p = points.empty() ? nullptr : points.data();
  const bool roadFrame = width >= 1 && width <= kMaxRoadSide && height >= 1 && height <= kMaxRoadSide;

  std::vector<uint8_t> merged;
  if (useMerged && roadFrame) {
    merged.resize(static_cast<size_t>(width) * height);
    for (size_t i = 0; i < merged.size(); ++i) merged[i] = static_cast<uint8_t>(((i * (flags | 1)) >> 3) & 3);
  }
  const uint8_t* mm = merged.empty() ? nullptr : merged.data();

  // Runs, and the same runs by the raster road.
  std::vector<MaskRun> runs;
  const HRESULT hr = MaskHandler::ConvertPoints2Mask(p, count, width, height, invert, mm, &runs);
  if (hr == S_OK) {
    Check(roadFrame);
    Check(outline_test::RunsProblem(runs, width, height, mm).empty());
    std::vector<MaskRun> road;
    Check(outline_test::RasterRoadRuns(p, count, width, height, invert, mm, &road) == S_OK);
    Check(road.size() == runs.size());
    for (size_t i = 0; i < runs.size(); ++i)
      Check(road[i].x == runs[i].x && road[i].y == runs[i].y && road[i].length == runs[i].length);
  } else {
    Check(runs.empty());
  }
  std::vector<std::array<float, 3>> us;
  const HRESULT hrUs = MaskHandler::ConvertPoints2MaskUS(p, count, dest.nRect[0], dest.nRect[1], width, height,
                                                         invert, mm, &us);
  Check(hrUs == hr && us.size() == runs.size());

  KEL::SpanMask spans{static_cast<int16_t>(std::clamp(width, -1, 400)),
                      static_cast<int16_t>(std::clamp(height, -1, 400)), {}, {}};
  if (MaskHandler::ConvertPoints2Mask(p, count, &spans) == S_OK) CheckSpanRows(spans);

  if (roadFrame) {
    const int32_t stride = width * 3 + 1;
    std::vector<uint8_t> raster(static_cast<size_t>(stride) * height);
    uint8_t* buffer = raster.data();
    (void)Access::m_fnDrawPolygonMask(p, count, width, height, stride, &buffer);
  }
  OutlinePoint centre{};
  (void)MaskHandler::CalcCenterPoint(p, count, &centre);

  // Key frames: key1 keyed by the points read as fractions, key2 by them
  // shifted by one, of its own count.
  k1.vPoints.assign(points.begin(), points.begin() + count);
  for (size_t i = 0; i < std::min(key2Count, points.size()); ++i) k2.vPoints.push_back(points[(i + 1) % points.size()]);
  Check(MaskHandler::CalcKeyFrame(&k1, &k2, &dest, makeSpans) == S_OK);
  Check(dest.vPoints.size() == k1.vPoints.size() && dest.vPixelPoints.size() == k1.vPoints.size());
  if (makeSpans && !dest.spanMask.vRows.empty()) CheckSpanRows(dest.spanMask);

  // Lines and sampling near the frame.
  std::vector<OutlinePoint> nearPoints(points.begin(), points.begin() + std::min(points.size(), kMaxSampledPoints));
  for (OutlinePoint& q : nearPoints) {
    q.x.n = Near(q.x.n);
    q.y.n = Near(q.y.n);
  }
  const int32_t nearCount = static_cast<int32_t>(nearPoints.size());
  std::vector<std::vector<OutlinePoint>> all;
  (void)MaskHandler::GenAllPoints(nearPoints.data(), nearCount, divisor, 0, &all);
  if (nearCount >= 2) {
    std::vector<OutlinePoint> line;
    Check(Access::m_fnGetLinePoints(&nearPoints[0], &nearPoints[1], 0, &line) == S_OK);
    const int32_t w = std::max(1, width % 64), h = std::max(1, height % 64), pitch = w + 1;
    std::vector<uint32_t> pixels(static_cast<size_t>(pitch) * h);
    const uint32_t colour = 0xFFFFFFFF;
    Check(Access::m_fnDrawLine(&points[0], &points[1], pixels.data(), &pitch, &colour, w, h) == S_OK);
    Check(Access::m_fnClear(pixels.data(), 0, h, pitch * 4, &colour) == S_OK);
  }
  return 0;
}
