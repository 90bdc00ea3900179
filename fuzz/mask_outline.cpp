// Host outline records of any count and bit pattern through every mask
// toolbox operation: runs stay inside the frame, in order, disjoint and off
// merged pixels, and equal the runs of the documented raster road; span rows
// are well formed; key frames keep key1's point count.
//
// Input: flags, width and height (raw 32-bit sizes when asked, for the
// refusals), a divisor, a key-frame block (three times, a rectangle, span
// width and height, key2's point count), then 24-byte outline points.
//
// With flag 0x40 the rest is a whole selection record instead (see
// FuzzSelection), evaluated through the selection handler's slot 1: its runs
// are checked the same way, an evaluation repeated with the same arguments
// (now on the cached pixel outlines) gives the same result, the records go
// through the kind-54 release and the handler frees the record.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/Debug.h"
#include "runtime/DumpMsg.h"
#include "tests/regional/OutlineTestUtil.h"
#include "tests/regional/SelectionTestUtil.h"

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

// A frame side of the road (up to kMaxRoadSide), or raw for the refusals; raw
// sizes that are valid are brought down to the road too.
void TakeFrameSize(Reader& in, bool raw, int32_t* width, int32_t* height) {
  *width = in.Take<uint8_t>() % (kMaxRoadSide + 1);
  *height = in.Take<uint8_t>() % (kMaxRoadSide + 1);
  if (!raw) return;
  *width = in.Take<int32_t>();
  *height = in.Take<int32_t>();
  if (*width >= 1 && *width <= KEL::kMaskMaxSide && *height >= 1 && *height <= KEL::kMaskMaxSide) {
    *width = 1 + *width % kMaxRoadSide;
    *height = 1 + *height % kMaxRoadSide;
  }
}

bool RoadFrame(int32_t width, int32_t height) {
  return width >= 1 && width <= kMaxRoadSide && height >= 1 && height <= kMaxRoadSide;
}

// A lower groups' mask of 0 to 3 bytes over the frame.
std::vector<uint8_t> MergedPattern(int32_t width, int32_t height, uint8_t seed) {
  std::vector<uint8_t> merged(static_cast<size_t>(width) * height);
  for (size_t i = 0; i < merged.size(); ++i) merged[i] = static_cast<uint8_t>(((i * (seed | 1)) >> 3) & 3);
  return merged;
}

std::vector<OutlinePoint> TakePoints(Reader& in, size_t count) {
  std::vector<OutlinePoint> points(count);
  for (OutlinePoint& p : points) p = in.Take<OutlinePoint>();
  return points;
}

// One slot-1 evaluation, its record checked and released.
selection_test::Evaluation EvaluateSelection(KEL::RgnSelectionMaskHandler& h, int64_t time, double fps,
                                             int32_t width, int32_t height, const int32_t rect[4],
                                             const uint8_t* merged, uint32_t maskId) {
  selection_test::Evaluation e = selection_test::Evaluate(h, time, fps, static_cast<uint32_t>(width),
                                                          static_cast<uint32_t>(height), rect, merged);
  Check(e.released);
  if (SUCCEEDED(e.hr)) {
    Check(e.count == 1 && e.attached && e.data.bInvert == 0 && e.data.nMaskId == maskId);
    Check(!e.runs.empty() && e.data.nRunCount == static_cast<int32_t>(e.runs.size()));
    Check(RoadFrame(width, height));
    Check(outline_test::RunsProblem(e.runs, width, height, merged).empty());
  } else {
    Check(e.count == 0 && !e.attached);
  }
  return e;
}

bool Same(const selection_test::Evaluation& a, const selection_test::Evaluation& b) {
  return a.hr == b.hr && a.runs == b.runs && a.data.nValue1 == b.data.nValue1 && a.data.nValue2 == b.data.nValue2;
}

// Input after the flags byte: options, frame size, the evaluation's rectangle
// (16-bit values, or raw 32-bit), two times, the frame rate, two value lists
// (a count, then per key a time, a value and a line style) and up to five key
// frames (time, rectangle choice, normalised and pixel point counts, the
// cached rectangle when raw, then the points). Options also list null entries
// and repeat pointers, which the handler must skip and free once.
void FuzzSelection(Reader& in) {
  const uint8_t opts = in.Take<uint8_t>();
  const bool nulls = (opts & 8) != 0;
  const bool repeats = (opts & 16) != 0;
  int32_t width = 0, height = 0;
  TakeFrameSize(in, (opts & 32) != 0, &width, &height);
  int32_t rect[4];
  for (int32_t& r : rect) r = (opts & 64) != 0 ? in.Take<int32_t>() : in.Take<int16_t>();
  const int64_t times[2] = {in.Take<int64_t>(), in.Take<int64_t>()};
  constexpr double kRates[] = {static_cast<double>(29.97f), 29.97, 25.0, 30.0, 0.0, 60.0, 23.976};
  const uint8_t rate = in.Take<uint8_t>();
  const double fps = rate < std::size(kRates) ? kRates[rate] : in.Take<double>();

  auto* record = new KEL::RgnSelectionMask;
  record->nMaskId = in.Take<uint32_t>();
  record->nGroup = 1;
  record->nFuncId = FUNCTION_EFFECTINFO_COMPMASK;
  record->bInvert = (opts & 1) != 0 ? static_cast<uint8_t>(in.Take<uint8_t>() | 1) : 0;
  record->bEndAtLastKey = (opts & 2) != 0 ? 1 : 0;
  for (KeyframeList<int32_t>* list : {&record->vValue1, &record->vValue2}) {
    const size_t n = in.Take<uint8_t>() % 5;
    for (size_t i = 0; i < n; ++i) {
      auto* k = new KeyValueI32{};
      k->key = in.Take<int64_t>();
      k->value = in.Take<int32_t>();
      k->lineStyle = in.Take<uint8_t>() % 4;
      if (nulls && i == 0) list->push_back(nullptr);
      list->push_back(k);
      if (repeats) list->push_back(k);
    }
  }
  if (repeats && !record->vValue1.empty()) record->vValue2.push_back(record->vValue1.back());
  const size_t keys = in.Take<uint8_t>() % 6;
  for (size_t i = 0; i < keys; ++i) {
    auto* k = new KeyframeInfo{};
    k->Time = in.Take<int64_t>();
    const uint8_t rectChoice = in.Take<uint8_t>();
    const size_t normalised = in.Take<uint8_t>() % 64;
    const size_t pixel = in.Take<uint8_t>() % 64;
    if (rectChoice % 3 == 1) std::memcpy(k->nRect, rect, sizeof rect);  // a cache the evaluation reuses
    if (rectChoice % 3 == 2)
      for (int32_t& r : k->nRect) r = in.Take<int32_t>();
    k->vPoints = TakePoints(in, normalised);
    k->vPixelPoints = TakePoints(in, pixel);
    if (nulls && (rectChoice & 4) != 0) record->vKeyframeInfo.push_back(nullptr);
    record->vKeyframeInfo.push_back(k);
    if (repeats && (rectChoice & 8) != 0) record->vKeyframeInfo.push_back(k);
  }

  std::vector<uint8_t> merged;
  if ((opts & 4) != 0 && RoadFrame(width, height)) merged = MergedPattern(width, height, opts);
  const uint8_t* mm = merged.empty() ? nullptr : merged.data();

  KEL::RgnSelectionMaskHandler h(record);
  const uint32_t maskId = record->nMaskId;
  const selection_test::Evaluation first = EvaluateSelection(h, times[0], fps, width, height, rect, mm, maskId);
  Check(Same(first, EvaluateSelection(h, times[0], fps, width, height, rect, mm, maskId)));
  (void)EvaluateSelection(h, times[1], fps, width, height, rect, mm, maskId);
  int64_t start = 0, end = 0;
  if (h.GetKeyFrameRange(&start, &end) == S_OK) Check(end == -1);
  g_bDumpMsg = true;
  h.Dump();
  g_bDumpMsg = false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  KelPlatform::SetDebugOutputSink([](std::string_view, bool) {});  // the dump's lines go nowhere
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in{data, size};
  const uint8_t flags = in.Take<uint8_t>();
  if ((flags & 0x40) != 0) {
    FuzzSelection(in);
    return 0;
  }
  const bool invert = (flags & 1) != 0;
  const bool useMerged = (flags & 2) != 0;
  const bool rawSizes = (flags & 4) != 0;
  const bool makeSpans = (flags & 8) != 0;
  const int32_t trim = (flags >> 4) & 3;
  int32_t width = 0, height = 0;
  TakeFrameSize(in, rawSizes, &width, &height);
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
  const bool roadFrame = RoadFrame(width, height);

  std::vector<uint8_t> merged;
  if (useMerged && roadFrame) merged = MergedPattern(width, height, flags);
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
