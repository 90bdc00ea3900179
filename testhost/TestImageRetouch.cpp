// The test image-retouch engine: protocol checks, deep copies, records and
// the identity / paint renderer.
#include "testhost/TestImageRetouch.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <new>
#include <utility>

namespace KelTestHost {
namespace {

namespace L = EffectTaskLayout;

// Run phases, in the order the calls of one run must follow.
enum Phase : int {
  // One run per channel passes through these values in rising order, and the checks compare them
  // numerically, so a new phase must be placed where its call belongs. SetSourceImage opens the
  // run, AddTask and AddMaskInfo store copies in it, RunTask fills histograms and renders outside
  // the lock, and ReleaseSourceImage moves the finished record to m_runs. A broken rule becomes a
  // violation text, and just some of them also make the call fail.
  kPhaseOpened = 0,
  kPhaseLayer,
  kPhaseNewSegment,
  kPhaseFrameTime,
  kPhaseEffects,
  kPhaseMasks,
  kPhaseHistograms,
  kPhaseOutput,
  kPhaseRan,
  kPhaseFinished,
  kPhaseCleared,
  kPhaseLayerReleased,
};

// Upper limits on counts read from a mask record, applied before anything is copied through its
// pointers. A record count above 65536 is cut to that limit, while a run count above 16777216 is
// replaced by zero.
constexpr uint32_t kMaxCompressRecords = 1u << 16;
constexpr int32_t kMaxRuns = 1 << 24;

bool IsHistogramFunction(FunctionId id) {
  return id == FUNCTION_GET_HISTOGRAM || id == FUNCTION_GET_LEVEL_HISTOGRAM || id == FUNCTION_GET_LEVEL_RGB_HISTOGRAM;
}

// The ids the engine takes among the gathered tasks.
bool EngineTakesEffect(FunctionId id) {
  return id != FUNCTION_SET_DEHAZE && static_cast<int32_t>(id) < static_cast<int32_t>(kFirstEngineFunctionId);
}

// Any id not singled out here counts as an effect, so an unknown id lands in kPhaseEffects, where
// AddTask then asks EngineTakesEffect about it.
Phase PhaseOfTask(FunctionId id) {
  if (id == FUNCTION_SET_NEW_SEGMENT) return kPhaseNewSegment;
  if (id == FUNCTION_SET_FRAME_TIME) return kPhaseFrameTime;
  if (IsHistogramFunction(id)) return kPhaseHistograms;
  if (id == FUNCTION_GET_BUFFER) return kPhaseOutput;
  return kPhaseEffects;
}

// Tells the tasks that frame a run (segment, time, histograms, output) from the effects.
// EffectTaskIds uses it to drop the former.
bool IsOwnTask(FunctionId id) { return PhaseOfTask(id) != kPhaseEffects; }

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  // Text beyond 511 characters is cut off, and vsnprintf still ends it with a null.
  char buffer[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return buffer;
}

// Compares the pixel address and the format, not the pixel contents. The nLeft and nTop offsets
// take no part, so two descriptors that differ only there count as the same image.
bool SameImage(const ImageDesc& a, const ImageDesc& b) {
  return a.pPixels == b.pPixels && a.nWidth == b.nWidth && a.nHeight == b.nHeight && a.nRowLength == b.nRowLength &&
         a.nBitsPerChannel == b.nBitsPerChannel && a.nMaxValue == b.nMaxValue && a.nPixelType == b.nPixelType &&
         a.b16Bit == b.b16Bit;
}

// "" when the descriptor describes a usable 8-bit or 16-bit BGRA image.
std::string ImageProblem(const ImageDesc& d) {
  if (!d.pPixels) return "null pixels";
  if (d.nWidth == 0 || d.nHeight == 0) return Format("empty size %ux%u", d.nWidth, d.nHeight);
  // All four format fields must agree, because later code looks at b16Bit alone to choose between
  // 4 and 8 bytes per pixel.
  const bool is8 = d.nPixelType == IMAGE_PIXEL_TYPE_BGRA8 && d.b16Bit == 0 && d.nBitsPerChannel == 8 && d.nMaxValue == 255;
  const bool is16 = d.nPixelType == IMAGE_PIXEL_TYPE_BGRA16 && d.b16Bit == 1 && d.nBitsPerChannel == 16 &&
                    d.nMaxValue == 65535;
  if (!is8 && !is16)
    return Format("inconsistent format (type %u, 16-bit flag %u, bits %u, maximum %u)", d.nPixelType, d.b16Bit,
                  d.nBitsPerChannel, d.nMaxValue);
  // Computed in 64 bits: a width of 2^30 at 4 bytes would wrap to 0 in 32 bits and let any row
  // length pass. A 16-bit image 100 pixels wide needs rows of at least 800 bytes.
  const uint64_t row = uint64_t{d.nWidth} * (is16 ? 8u : 4u);
  if (d.nRowLength < row) return Format("row length %u below %llu", d.nRowLength, static_cast<unsigned long long>(row));
  return "";
}

// The counterpart of ImageProblem for the output block, judging the format by pixel type and
// 16-bit flag only. An empty result sets outputValid, without which RunTask does not render.
std::string OutputProblem(const TaskOutputImage& o) {
  if (!o.pPixels) return "null pixels";
  if (o.nWidth == 0 || o.nHeight == 0) return Format("empty size %ux%u", o.nWidth, o.nHeight);
  const bool is8 = o.nPixelType == IMAGE_PIXEL_TYPE_BGRA8 && o.b16Bit == 0;
  const bool is16 = o.nPixelType == IMAGE_PIXEL_TYPE_BGRA16 && o.b16Bit == 1;
  if (!is8 && !is16) return Format("inconsistent format (type %u, 16-bit flag %u)", o.nPixelType, o.b16Bit);
  const uint64_t row = uint64_t{o.nWidth} * (is16 ? 8u : 4u);
  if (o.nRowLength < row) return Format("row length %u below %llu", o.nRowLength, static_cast<unsigned long long>(row));
  return "";
}

// Pixel access over a source descriptor or an output block.
struct PixelView {
  uint8_t* base;
  uint32_t width;
  uint32_t height;
  uint32_t rowLength;
  bool is16;

  // Takes the descriptor as it is, so it must have passed ImageProblem or OutputProblem first.
  // RunTask ensures this through sourceValid and outputValid.
  static PixelView Of(const ImageDesc& d) { return {d.pPixels, d.nWidth, d.nHeight, d.nRowLength, d.b16Bit == 1}; }
  static PixelView Of(const TaskOutputImage& o) { return {o.pPixels, o.nWidth, o.nHeight, o.nRowLength, o.b16Bit == 1}; }
  uint8_t* Row(uint32_t y) const { return base + size_t{y} * rowLength; }
  uint32_t BytesPerPixel() const { return is16 ? 8u : 4u; }
};

// The gradient's direction, exact for multiples of 90 degrees.
double Snap(double v) {
  // The cosine of 90 degrees comes out near 6e-17 instead of 0. Multiplied by a negative dx, that
  // would push pixels lying exactly on the gradient's line just below zero and out of the mask.
  if (std::fabs(v) < 1e-12) return 0.0;
  if (std::fabs(v - 1.0) < 1e-12) return 1.0;
  if (std::fabs(v + 1.0) < 1e-12) return -1.0;
  return v;
}

constexpr uint32_t kGlobalCurveRecords[] = {L::kToneCurveChannel0, L::kToneCurveChannel1, L::kToneCurveChannel2,
                                            L::kToneCurve};

}  // namespace

// ---------------------------------------------------------------------------
// CTaskCopy

CTaskCopy::CTaskCopy(const EffectTask& task) : m_task(std::make_unique<EffectTask>(task)) {
  // The block was copied byte for byte, so its curve records still point at the caller's tables.
  // Each such pointer is now replaced, either by a table this copy owns or by null. Pointers
  // outside the curve records, such as the output pixels and the histogram record, keep their
  // values because RunTask writes through them.
  uint8_t* block = reinterpret_cast<uint8_t*>(m_task.get());
  auto clearAll = [&](uint32_t base, uint32_t stride, uint32_t records) {
    for (uint32_t i = 0; i < records; ++i) {
      int32_t* none = nullptr;
      // The field is reached by byte offset, so the null pointer is stored with memcpy instead of
      // through a typed pointer.
      std::memcpy(block + base + stride * i + ToneCurveLayout::kValues, &none, sizeof none);
    }
  };
  // Which curve records the block's id owns, and how many sections are filled.
  const FunctionId id = Id();
  // The count comes from the block, so it is limited to the number of sections that exist. For ids
  // other than the two mask curve functions the filled count is 0 and the pointers in those
  // sections are cleared without being followed.
  const auto filled = [&](uint32_t countOffset) { return std::min(Read<uint32_t>(countOffset), MAX_MASK_BLOCKS); };
  const uint32_t channelMaskFilled = id == FUNCTION_SET_TONECURVE_CHANNEL_MASK ? filled(L::kToneCurveChannelMaskCount) : 0;
  const uint32_t curveMaskFilled = id == FUNCTION_SET_TONECURVE_MASK ? filled(L::kToneCurveMaskCount) : 0;

  for (uint32_t i = 0; i < MAX_MASK_BLOCKS; ++i)
    for (uint32_t j = 0; j < 3; ++j) {
      // Each section holds three curve records in a row. The second curve of section 2 therefore
      // starts two strides plus one kSize after the base.
      const uint32_t record = L::kToneCurveChannelMask + L::kToneCurveChannelMaskStride * i + ToneCurveLayout::kSize * j;
      if (i < channelMaskFilled) CopyCurve(record);
      else clearAll(record, 0, 1);
    }
  for (uint32_t i = 0; i < MAX_MASK_BLOCKS; ++i) {
    const uint32_t record = L::kToneCurveMask + L::kToneCurveMaskStride * i;
    if (i < curveMaskFilled) CopyCurve(record);
    else clearAll(record, 0, 1);
  }
  for (uint32_t record : kGlobalCurveRecords) {
    // FUNCTION_SET_TONECURVE owns the single kToneCurve record and FUNCTION_SET_TONECURVE_CHANNEL
    // the three channel records. For another id all four pointers are cleared.
    const bool owned = (id == FUNCTION_SET_TONECURVE && record == L::kToneCurve) ||
                       (id == FUNCTION_SET_TONECURVE_CHANNEL && record != L::kToneCurve);
    if (owned) CopyCurve(record);
    else clearAll(record, 0, 1);
  }
}

void CTaskCopy::CopyCurve(uint32_t recordOffset) {
  uint8_t* block = reinterpret_cast<uint8_t*>(m_task.get());
  // Replaces one record's table pointer with an owned copy. A null table stays null whatever its
  // count and is no problem. A table with zero entries or more than kCurveEntries is not read: it
  // sets m_problem, which AddTask reports, and its pointer becomes null.
  const int32_t* values = Read<const int32_t*>(recordOffset + ToneCurveLayout::kValues);
  const uint32_t count = Read<uint32_t>(recordOffset + ToneCurveLayout::kCount);
  int32_t* copy = nullptr;
  if (values) {
    if (count == 0 || count > ToneCurveLayout::kCurveEntries) {
      m_problem = Format("curve record at 0x%05X holds a table of %u entries", recordOffset, count);
    } else {
      m_curves.emplace_back(new int32_t[count]);
      std::memcpy(m_curves.back().get(), values, size_t{count} * sizeof(int32_t));
      // This address stays valid when m_curves grows, since the table is its own heap array and
      // only its owner moves.
      copy = m_curves.back().get();
    }
  }
  std::memcpy(block + recordOffset + ToneCurveLayout::kValues, &copy, sizeof copy);
}

bool CTaskCopy::IsRegional() const { return L::FindMaskArea(Id()) != nullptr; }

// True when the id's mask area has a count and stores mask ids, either in a separate array or
// inside each block. RenderPaint needs this apart from the list itself, since a linked task with a
// count of 0 covers nothing, while an unlinked one uses all masks.
bool CTaskCopy::HasLinkedMaskIds() const {
  const MaskAreaDesc* area = L::FindMaskArea(Id());
  return area && (area->ids != L::kNone || area->blockId != L::kNone) && area->count != L::kNone;
}

std::vector<uint32_t> CTaskCopy::LinkedMaskIds() const {
  std::vector<uint32_t> ids;
  if (!HasLinkedMaskIds()) return ids;
  const MaskAreaDesc* area = L::FindMaskArea(Id());
  // Limited to the blocks of the area, so a wrong count cannot lead the reads past it.
  const uint32_t count = std::min(Read<uint32_t>(area->count), area->blocks);
  // A separate id array, 4 bytes per entry, takes precedence. Otherwise the id is read from within
  // block i, at base + stride * i + blockId.
  for (uint32_t i = 0; i < count; ++i)
    ids.push_back(area->ids != L::kNone ? Read<uint32_t>(area->ids + 4 * i)
                                        : Read<uint32_t>(area->base + area->stride * i + area->blockId));
  return ids;
}

// ---------------------------------------------------------------------------
// CMaskCopy

CMaskCopy::CMaskCopy(const BaseMaskInfo& mask) : m_infoType(mask.InfoType), m_count(mask.count), m_original(&mask) {
  // Copies the data according to its kind, so the caller's record is not needed afterwards;
  // m_original keeps just its address. With null data or an unknown kind m_hasData stays false,
  // and then the mask has no ids and covers no pixel.
  switch (m_infoType) {
    case FUNCTION_EFFECTINFO_GMASK:
      if (mask.data) {
        std::memcpy(&m_gradient, mask.data, sizeof m_gradient);
        // The angle is in degrees. Its direction is computed once here because GeometryCovers uses
        // it for each pixel.
        const double a = static_cast<double>(m_gradient.fAngle) * 3.14159265358979323846 / 180.0;
        m_gradientCos = Snap(std::cos(a));
        m_gradientSin = Snap(std::sin(a));
        m_hasData = true;
      }
      break;
    case FUNCTION_EFFECTINFO_EMASK:
      if (mask.data) {
        std::memcpy(&m_ellipse, mask.data, sizeof m_ellipse);
        m_hasData = true;
      }
      break;
    case FUNCTION_EFFECTINFO_COMPMASK: {
      // Null data or a count of zero or less gives an empty mask without a reported problem.
      if (!mask.data || mask.count <= 0) break;
      uint32_t records = static_cast<uint32_t>(mask.count);
      if (records > kMaxCompressRecords) {
        m_problem = Format("kind 54 record with count %d", mask.count);
        records = kMaxCompressRecords;
      }
      const auto* data = static_cast<const CompressMaskData*>(mask.data);
      // This copies the records but not their runs. Until the loop below replaces them, the pRuns
      // pointers still lead to the caller's memory.
      m_compress.assign(data, data + records);
      m_runs.resize(records);
      for (uint32_t i = 0; i < records; ++i) {
        CompressMaskData& d = m_compress[i];
        int32_t n = d.nRunCount;
        // A negative or too large run count, or runs promised behind a null pointer, is reported
        // and treated as no runs. The record itself stays, so an inverted one then covers the
        // whole area.
        if (n < 0 || n > kMaxRuns || (n > 0 && !d.pRuns)) {
          m_problem = Format("kind 54 data %u: %d runs at %p", i, n, static_cast<const void*>(d.pRuns));
          n = 0;
        }
        // The runs are copied while d.pRuns is still the caller's pointer. Only then is it turned
        // to the owned vector, or to null when there are no runs.
        if (n > 0) m_runs[i].assign(d.pRuns, d.pRuns + n);
        d.nRunCount = n;
        d.pRuns = m_runs[i].empty() ? nullptr : m_runs[i].data();
      }
      m_hasData = true;
      break;
    }
    default:
      m_problem = Format("unknown mask kind %u", m_infoType);
      break;
  }
}

std::vector<uint32_t> CMaskCopy::MaskIds() const {
  std::vector<uint32_t> ids;
  if (!m_hasData) return ids;
  if (m_infoType == FUNCTION_EFFECTINFO_GMASK) ids.push_back(static_cast<uint32_t>(m_gradient.nMaskId));
  if (m_infoType == FUNCTION_EFFECTINFO_EMASK) ids.push_back(static_cast<uint32_t>(m_ellipse.nMaskId));
  // m_compress is filled only for the run-based kind, so this loop adds nothing for a gradient or
  // an ellipse.
  for (const CompressMaskData& d : m_compress) ids.push_back(d.nMaskId);
  return ids;
}

// A null list accepts every id, while an empty list accepts none. Callers rely on the difference
// to tell an unlinked task from one linked to no mask.
bool CMaskCopy::Listed(uint32_t id, const std::vector<uint32_t>* ids) const {
  return !ids || std::find(ids->begin(), ids->end(), id) != ids->end();
}

bool CMaskCopy::GeometryCovers(int32_t x, int32_t y) const {
  if (m_infoType == FUNCTION_EFFECTINFO_GMASK) {
    // The gradient is treated as a half plane: a pixel is covered when its offset from (nX, nY),
    // projected on the direction, is not negative. At angle 0 with nX = 100, column 100 is covered
    // and column 99 is not.
    const double dx = static_cast<double>(x) - m_gradient.nX;
    const double dy = static_cast<double>(y) - m_gradient.nY;
    return dx * m_gradientCos + dy * m_gradientSin >= 0.0;
  }
  if (m_infoType == FUNCTION_EFFECTINFO_EMASK) {
    // Rejecting empty sizes here also keeps the divisions below from dividing by zero.
    if (m_ellipse.nWidth <= 0 || m_ellipse.nHeight <= 0) return false;
    const double a = m_ellipse.nWidth / 2.0;
    const double b = m_ellipse.nHeight / 2.0;
    // Offsets are scaled by the half axes, so the outline lies at distance 1 and belongs to the
    // mask. With nWidth 10 around nX = 0, x = 5 on the centre row gives 1.0 and is covered, while
    // x = 6 gives 1.44 and is not.
    const double dx = (static_cast<double>(x) - m_ellipse.nX) / a;
    const double dy = (static_cast<double>(y) - m_ellipse.nY) / b;
    return dx * dx + dy * dy <= 1.0;
  }
  return false;
}

bool CMaskCopy::Covers(int32_t x, int32_t y, const std::vector<uint32_t>* ids) const {
  // Answers for a single pixel what Rasterize answers for a rectangle. The two must keep the same
  // rules for ids, run ends and inversion.
  if (!m_hasData) return false;
  if (m_infoType == FUNCTION_EFFECTINFO_GMASK)
    return Listed(static_cast<uint32_t>(m_gradient.nMaskId), ids) && GeometryCovers(x, y);
  if (m_infoType == FUNCTION_EFFECTINFO_EMASK)
    return Listed(static_cast<uint32_t>(m_ellipse.nMaskId), ids) && GeometryCovers(x, y);
  for (const CompressMaskData& d : m_compress) {
    if (!Listed(d.nMaskId, ids)) continue;
    bool inRuns = false;
    for (int32_t i = 0; i < d.nRunCount && !inRuns; ++i) {
      const MaskRun& r = d.pRuns[i];
      // A run covers x up to but not including x + length, so a run at 10 with length 3 holds
      // pixels 10, 11 and 12.
      inRuns = r.y == y && x >= r.x && x < int32_t{r.x} + r.length;
    }
    // Inversion applies to each record by itself: a pixel outside the runs of an inverted record
    // is covered. One covering record is enough, whatever the others say.
    if (inRuns != (d.bInvert != 0)) return true;
  }
  return false;
}

void CMaskCopy::Rasterize(uint8_t* cover, int32_t x0, int32_t y0, uint32_t width, uint32_t height,
                          const std::vector<uint32_t>* ids) const {
  // The cover array must hold width * height bytes, its first cell standing for image pixel (x0,
  // y0). Cells are only ever set to 1 and never cleared, so calls for several masks add up to
  // their union.
  if (!m_hasData || width == 0 || height == 0) return;
  if (m_infoType == FUNCTION_EFFECTINFO_GMASK || m_infoType == FUNCTION_EFFECTINFO_EMASK) {
    const uint32_t id = static_cast<uint32_t>(m_infoType == FUNCTION_EFFECTINFO_GMASK ? m_gradient.nMaskId
                                                                                       : m_ellipse.nMaskId);
    if (!Listed(id, ids)) return;
    for (uint32_t y = 0; y < height; ++y)
      for (uint32_t x = 0; x < width; ++x)
        if (GeometryCovers(x0 + static_cast<int32_t>(x), y0 + static_cast<int32_t>(y))) cover[size_t{y} * width + x] = 1;
    return;
  }
  // One record's runs are drawn here first, because inversion can be applied only once all of them
  // are known. The buffer is cleared again for each record, so that one record's inversion does
  // not affect another's.
  std::vector<uint8_t> runs(size_t{width} * height);
  for (const CompressMaskData& d : m_compress) {
    if (!Listed(d.nMaskId, ids)) continue;
    std::fill(runs.begin(), runs.end(), uint8_t{0});
    for (int32_t i = 0; i < d.nRunCount; ++i) {
      const MaskRun& r = d.pRuns[i];
      // Positions are made relative to the rectangle in 64 bits, so that the subtraction and the
      // run's end cannot overflow.
      const int64_t ry = int64_t{r.y} - y0;
      if (ry < 0 || ry >= height || r.length <= 0) continue;
      // Clips the run to the rectangle. With x0 = 100 and width 50, a run at 95 of length 10 gives
      // begin 0 (from -5) and end 5, so its last five pixels are set.
      const int64_t begin = std::max<int64_t>(int64_t{r.x} - x0, 0);
      const int64_t end = std::min<int64_t>(int64_t{r.x} + r.length - x0, width);
      for (int64_t x = begin; x < end; ++x) runs[static_cast<size_t>(ry) * width + static_cast<size_t>(x)] = 1;
    }
    // The scratch value that means covered: cells without a run for an inverted record, cells with
    // one otherwise.
    const uint8_t covered = d.bInvert ? 0 : 1;
    for (size_t i = 0; i < runs.size(); ++i)
      if (runs[i] == covered) cover[i] = 1;
  }
}

// ---------------------------------------------------------------------------
// RunRecord

std::vector<FunctionId> RunRecord::EffectTaskIds() const {
  std::vector<FunctionId> ids;
  for (FunctionId id : taskIds)
    if (!IsOwnTask(id)) ids.push_back(id);
  return ids;
}

size_t RunRecord::CountTasks(FunctionId id) const { return static_cast<size_t>(std::count(taskIds.begin(), taskIds.end(), id)); }

// ---------------------------------------------------------------------------
// CTestImageRetouch

struct CTestImageRetouch::OpenRun {
  // What is known of a run between SetSourceImage and ReleaseSourceImage. The record is what tests
  // later receive, and the other fields steer the checks and the rendering.
  RunRecord record;
  int phase = kPhaseOpened;
  // Set while RunTask works on the record without holding m_cs. Other calls on the channel are
  // refused meanwhile, so the record neither changes nor disappears.
  bool running = false;
  // These two say whether the source and output pixels may be touched at all. A bad descriptor
  // leaves the run open, so that its later calls can still be checked.
  bool sourceValid = false;
  bool outputValid = false;
  bool hasPaint = false;
  PaintSpec paint{};
};

CTestImageRetouch::CTestImageRetouch() { InitializeCriticalSection(&m_cs); }

CTestImageRetouch::~CTestImageRetouch() { DeleteCriticalSection(&m_cs); }

CTestImageRetouch* CTestImageRetouch::Create() {
  auto* engine = new CTestImageRetouch;
  engine->DeleteOnLastRelease();
  return engine;
}

HRESULT CTestImageRetouch::QueryInterface(const GUID& iid, void** object) {
  // The result is nulled before the id is examined, so a caller asking for an unsupported
  // interface gets null together with E_NOINTERFACE.
  if (!object) return E_POINTER;
  *object = nullptr;
  if (!(iid == IID_IUnknown) && !(iid == IID_IQoImageRetouch)) return E_NOINTERFACE;
  *object = static_cast<IQoImageRetouch*>(this);
  AddRef();
  return S_OK;
}

ULONG CTestImageRetouch::AddRef() { return ++m_refCount; }

ULONG CTestImageRetouch::Release() {
  const ULONG left = --m_refCount;
  // Only an engine with m_selfDelete set, as Create arranges, goes away at zero. Any other stays
  // alive for its owner to destroy. The count is returned from a local because the object may be
  // gone.
  if (left == 0 && m_selfDelete) delete this;
  return left;
}

ULONG CTestImageRetouch::RefCount() const { return m_refCount.load(); }

void CTestImageRetouch::Violation(std::string text) {
  // Keeps the first 1000 texts and drops later ones, so a long faulty test does not grow the list
  // without limit. Callers hold m_cs.
  if (m_violations.size() < 1000) m_violations.push_back(std::move(text));
}

// Called before a call's arguments are judged, so rejected calls appear in the list too. Callers
// hold m_cs.
void CTestImageRetouch::RecordCall(uint32_t slot, uint32_t channel, uint32_t layer) {
  m_calls.push_back({slot, channel, layer, GetCurrentThreadId()});
}

// Null when the channel has no open run. The pointer is good only until EndRun removes the entry,
// and m_cs must be held for the lookup.
CTestImageRetouch::OpenRun* CTestImageRetouch::FindRun(uint32_t channel) {
  auto it = m_open.find(channel);
  return it == m_open.end() ? nullptr : it->second.get();
}

CTestImageRetouch::OpenRun* CTestImageRetouch::RunForCall(const char* name, uint32_t channel, uint32_t layer,
                                                          bool checkLayer) {
  // Shared checks for the calls that need an open run, made under m_cs. An unexpected channel, a
  // layer other than the channel, or a foreign thread is reported but the call goes on. A missing
  // run or one inside RunTask gives null, and the caller then returns E_FAIL.
  if (m_hasExpectedChannel && channel != m_expectedChannel)
    Violation(Format("%s on channel %u, expected %u", name, channel, m_expectedChannel));
  if (checkLayer && layer != channel) Violation(Format("%s with layer %u on channel %u", name, layer, channel));
  OpenRun* run = FindRun(channel);
  if (!run) {
    Violation(Format("%s without SetSourceImage on channel %u", name, channel));
    return nullptr;
  }
  if (run->running) {
    Violation(Format("%s during RunTask on channel %u", name, channel));
    return nullptr;
  }
  if (run->record.threadId != GetCurrentThreadId())
    Violation(Format("%s on channel %u from another thread than the run's", name, channel));
  return run;
}

void CTestImageRetouch::EndRun(uint32_t channel) {
  auto it = m_open.find(channel);
  if (it == m_open.end()) return;
  // The record is moved out before the entry is erased, since erasing destroys the OpenRun. Any
  // pointer the caller still holds to that run is invalid afterwards.
  RunRecord record = std::move(it->second->record);
  m_open.erase(it);
  ++m_completedRuns;
  // Without history, only the run that ended last is kept, while m_completedRuns goes on counting
  // all of them.
  if (!m_keepHistory) {
    m_runs.clear();
    // Keep the calls of the run just ended (they follow the last record of a
    // SetSourceImage on this channel).
    for (size_t i = m_calls.size(); i-- > 0;)
      if (m_calls[i].slot == kSlotSetSourceImage && m_calls[i].channel == channel) {
        m_calls.erase(m_calls.begin(), m_calls.begin() + static_cast<std::ptrdiff_t>(i));
        break;
      }
  }
  m_runs.push_back(std::move(record));
}

HRESULT CTestImageRetouch::SetSourceImage(uint32_t channel, const ImageDesc* image, const SourceImageParams* params) {
  EnterCriticalSection(&m_cs);
  RecordCall(kSlotSetSourceImage, channel, channel);
  if (m_hasExpectedChannel && channel != m_expectedChannel)
    Violation(Format("SetSourceImage on channel %u, expected %u", channel, m_expectedChannel));
  if (OpenRun* old = FindRun(channel)) {
    // Replacing this run would free a record that RunTask is reading outside the lock, so the call
    // is refused.
    if (old->running) {
      Violation(Format("SetSourceImage during RunTask on channel %u", channel));
      LeaveCriticalSection(&m_cs);
      return E_FAIL;
    }
    // A run left open is closed here without its ended mark, and the new run starts normally.
    Violation(Format("SetSourceImage while a run is open on channel %u", channel));
    EndRun(channel);
  }
  HRESULT hr = S_OK;
  try {
    auto run = std::make_unique<OpenRun>();
    run->record.channel = channel;
    run->record.threadId = GetCurrentThreadId();
    // The paint is fixed when the run opens. SetPaint or ClearPaint called later affects only runs
    // opened afterwards.
    run->hasPaint = m_hasPaint;
    run->paint = m_paint;
    if (!image) {
      Violation("SetSourceImage with a null image");
    } else {
      // Only the descriptor is stored, so the pixels behind it must stay valid until RunTask has
      // returned.
      run->record.source = *image;
      const std::string problem = ImageProblem(*image);
      if (problem.empty()) run->sourceValid = true;
      else Violation("SetSourceImage: " + problem);
    }
    const SourceImageParams expected{};
    if (!params) {
      Violation("SetSourceImage with null parameters");
    } else {
      run->record.sourceParams = *params;
      // The comparison covers every byte of the structure against a default-constructed one, not
      // just its named fields.
      if (std::memcmp(params, &expected, sizeof expected) != 0) Violation("SetSourceImage: parameters are not {1, 0, ...}");
    }
    // The run becomes visible only when complete, so running out of memory earlier leaves no
    // half-filled entry.
    m_open[channel] = std::move(run);
  } catch (const std::bad_alloc&) {
    hr = E_OUTOFMEMORY;
  }
  LeaveCriticalSection(&m_cs);
  return hr;
}

HRESULT CTestImageRetouch::SetSourceLayer(uint32_t channel, uint32_t layer, float opacity, const ImageDesc* image) {
  EnterCriticalSection(&m_cs);
  RecordCall(kSlotSetSourceLayer, channel, layer);
  OpenRun* run = RunForCall("SetSourceLayer", channel, layer, true);
  HRESULT hr = E_FAIL;
  if (run) {
    // Accepted only as the first call after SetSourceImage. A wrong opacity or image is reported,
    // yet the layer counts as set and the call succeeds; a wrong order fails and leaves the phase
    // as it was.
    if (run->phase != kPhaseOpened) {
      Violation(Format("SetSourceLayer out of order on channel %u", channel));
    } else {
      run->phase = kPhaseLayer;
      run->record.hasLayer = true;
      run->record.layerOpacity = opacity;
      if (opacity != 1.0f) Violation(Format("SetSourceLayer with opacity %g", static_cast<double>(opacity)));
      if (!image) {
        Violation("SetSourceLayer with a null image");
      } else {
        run->record.layer = *image;
        if (!SameImage(*image, run->record.source)) Violation("SetSourceLayer with another image than the source");
      }
      hr = S_OK;
    }
  }
  LeaveCriticalSection(&m_cs);
  return hr;
}

HRESULT CTestImageRetouch::AddTask(uint32_t channel, uint32_t layer, EffectTask* task) {
  EnterCriticalSection(&m_cs);
  RecordCall(kSlotAddTask, channel, layer);
  OpenRun* run = RunForCall("AddTask", channel, layer, true);
  HRESULT hr = E_FAIL;
  // Clearing run is how a rejected call skips the work below while keeping E_FAIL and still
  // reaching the single unlock.
  if (run && !task) {
    Violation("AddTask with a null task");
    run = nullptr;
  }
  if (run && (run->phase < kPhaseLayer || run->phase >= kPhaseRan)) {
    Violation(Format("AddTask of 0x%X out of order on channel %u", task->nFunctionId, channel));
    run = nullptr;
  }
  if (run) {
    try {
      // The task is copied at once, so the caller may reuse or free its block after this call.
      // Memory written by RunTask, the output pixels and the histogram record, must remain valid
      // until then.
      auto copy = std::make_shared<const CTaskCopy>(*task);
      const FunctionId id = copy->Id();
      if (!copy->Problem().empty()) Violation(Format("AddTask of 0x%X: ", id) + copy->Problem());
      const Phase phase = PhaseOfTask(id);
      // These three phases allow one task each, while effects and histograms may repeat.
      const bool single = phase == kPhaseNewSegment || phase == kPhaseFrameTime || phase == kPhaseOutput;
      // A task out of order is reported but still recorded, and the phase does not move back. For
      // example, a frame-time task (3) after an effect (4) is a violation and the phase stays at
      // 4.
      if (phase < run->phase || (single && phase == run->phase))
        Violation(Format("AddTask of 0x%X out of order on channel %u", id, channel));
      else
        run->phase = phase;
      if (phase == kPhaseEffects && !EngineTakesEffect(id))
        Violation(Format("AddTask of 0x%X, a function the engine does not take", id));
      RunRecord& r = run->record;
      if (phase == kPhaseNewSegment) r.newSegment = true;
      if (phase == kPhaseFrameTime) {
        r.hasFrameTime = true;
        r.frameTime = copy->Read<int64_t>(L::kFrameTime);
      }
      if (phase == kPhaseHistograms) {
        HistogramTaskRecord h;
        h.functionId = id;
        // This is the caller's own record, into which FillHistograms writes the counts during
        // RunTask.
        h.pRecord = copy->Read<HistogramRecord*>(L::kHistogramRecord);
        std::memcpy(h.regionWords, reinterpret_cast<const uint8_t*>(&copy->Task()) + L::kHistogramRegion,
                    sizeof h.regionWords);
        if (!h.pRecord) Violation(Format("histogram task 0x%X without a record", id));
        // Only the first three region words must be zero. All of them are recorded, and
        // FillHistograms copies them into the result.
        if (h.regionWords[0] || h.regionWords[1] || h.regionWords[2])
          Violation(Format("histogram task 0x%X with region {%u, %u, %u, ...}", id, h.regionWords[0], h.regionWords[1],
                           h.regionWords[2]));
        r.histograms.push_back(h);
      }
      if (phase == kPhaseOutput) {
        // A second block is reported but replaces the first, so RunTask renders into the latest
        // one.
        if (r.hasOutput) Violation("a second output block");
        r.hasOutput = true;
        r.output = copy->Task().outputImage;
        const std::string problem = OutputProblem(r.output);
        run->outputValid = problem.empty();
        if (!problem.empty()) Violation("output block: " + problem);
      }
      // One matching task is enough to mark the run as painted, and RunTask passes the paint to
      // Render only then.
      if (run->hasPaint && id == run->paint.functionId) r.painted = true;
      // The id list and the task list grow together, so an index means the same task in both.
      r.taskIds.push_back(id);
      r.tasks.push_back(std::move(copy));
      hr = S_OK;
    } catch (const std::bad_alloc&) {
      hr = E_OUTOFMEMORY;
    }
  }
  LeaveCriticalSection(&m_cs);
  return hr;
}

HRESULT CTestImageRetouch::AddMaskInfo(uint32_t channel, uint32_t layer, BaseMaskInfo* mask) {
  EnterCriticalSection(&m_cs);
  RecordCall(kSlotAddMaskInfo, channel, layer);
  OpenRun* run = RunForCall("AddMaskInfo", channel, layer, true);
  HRESULT hr = E_FAIL;
  if (run && !mask) {
    Violation("AddMaskInfo with a null record");
    run = nullptr;
  }
  // Masks may follow the layer directly or come after the effects, but not after a histogram or
  // output task. Here a wrong order is refused, unlike the order within AddTask.
  if (run && (run->phase < kPhaseLayer || run->phase > kPhaseMasks)) {
    Violation(Format("AddMaskInfo out of order on channel %u", channel));
    run = nullptr;
  }
  if (run) {
    try {
      auto copy = std::make_shared<const CMaskCopy>(*mask);
      if (!copy->Problem().empty()) Violation("AddMaskInfo: " + copy->Problem());
      // From now on an effect task is out of order, since its phase is lower than this one.
      run->phase = kPhaseMasks;
      run->record.masks.push_back(std::move(copy));
      hr = S_OK;
    } catch (const std::bad_alloc&) {
      hr = E_OUTOFMEMORY;
    }
  }
  LeaveCriticalSection(&m_cs);
  return hr;
}

CTestImageRetouch::Region CTestImageRetouch::EffectiveRegion(const RunRecord& run) {
  const ImageDesc& s = run.source;
  // A negative origin counts as 0, and a size of zero or less reaches to the source's edge. On a
  // 1920x1080 source, {100, 0, 0, 0} becomes {100, 0, 1820, 1080}. An origin beyond the edge gives
  // size 0, which RunTask reports; an explicit size is not clipped here.
  const uint32_t x = static_cast<uint32_t>(std::max(run.region.x, 0));
  const uint32_t y = static_cast<uint32_t>(std::max(run.region.y, 0));
  const uint32_t w = run.region.width > 0 ? static_cast<uint32_t>(run.region.width) : (s.nWidth > x ? s.nWidth - x : 0);
  const uint32_t h =
      run.region.height > 0 ? static_cast<uint32_t>(run.region.height) : (s.nHeight > y ? s.nHeight - y : 0);
  return {x, y, w, h};
}

HRESULT CTestImageRetouch::RunTask(uint32_t channel, uint32_t layer, TaskRoi region) {
  EnterCriticalSection(&m_cs);
  RecordCall(kSlotRunTask, channel, layer);
  OpenRun* run = RunForCall("RunTask", channel, layer, true);
  // A run needs its layer and must not have run before. Tasks and masks are not required at this
  // point.
  if (run && (run->phase < kPhaseLayer || run->phase >= kPhaseRan)) {
    Violation(Format("RunTask out of order on channel %u", channel));
    run = nullptr;
  }
  if (!run) {
    LeaveCriticalSection(&m_cs);
    return E_FAIL;
  }
  RunRecord& r = run->record;
  r.ran = true;
  r.region = region;
  run->phase = kPhaseRan;
  // A run without an output block only analyses. It must hold exactly one FUNCTION_GET_HISTOGRAM
  // task and no masks, and it later skips ClearRun.
  r.analysis = !r.hasOutput;
  if (r.analysis) {
    if (r.taskIds != std::vector<FunctionId>{FUNCTION_GET_HISTOGRAM} || !r.masks.empty())
      Violation(Format("RunTask without an output block on channel %u", channel));
  } else {
    if (!r.hasFrameTime) Violation(Format("a rendering run without a frame-time task on channel %u", channel));
  }
  // The region must lie inside the source, and the output must hold it.
  bool canRender = run->sourceValid;
  // Negative values are reported even though EffectiveRegion could resolve them, and nothing is
  // read or written for such a region.
  if (region.x < 0 || region.y < 0 || region.width < 0 || region.height < 0) {
    Violation(Format("RunTask region {%d, %d, %d, %d}", region.x, region.y, region.width, region.height));
    canRender = false;
  } else if (run->sourceValid) {
    // The sums are taken in 64 bits so that a huge width cannot wrap round and seem to fit.
    const Region e = EffectiveRegion(r);
    if (e.width == 0 || e.height == 0 || uint64_t{e.x} + e.width > r.source.nWidth ||
        uint64_t{e.y} + e.height > r.source.nHeight) {
      Violation(Format("RunTask region {%d, %d, %d, %d} outside the %ux%u source", region.x, region.y, region.width,
                       region.height, r.source.nWidth, r.source.nHeight));
      canRender = false;
    } else if (!r.analysis && run->outputValid && (r.output.nWidth < e.width || r.output.nHeight < e.height)) {
      // The output may be larger than the region. The result then occupies its top left corner and
      // the rest is left alone.
      Violation(Format("output %ux%u smaller than the %ux%u region", r.output.nWidth, r.output.nHeight, e.width,
                       e.height));
      canRender = false;
    }
  }
  // Must be set before the lock is left: from then on this flag alone keeps other calls away from
  // the record.
  run->running = true;
  // Rendering needs a usable output, histograms do not. A run with a broken output block therefore
  // still fills its histograms.
  const bool render = canRender && !r.analysis && run->outputValid;
  const bool fill = canRender;
  const PaintSpec paint = run->paint;
  const bool hasPaint = run->hasPaint && r.painted;
  LeaveCriticalSection(&m_cs);

  // The run's record is not changed by other calls while it is running.
  if (fill) FillHistograms(r);
  // Rendering follows the histograms, which therefore count the source's original pixels even when
  // the output is the same memory.
  if (render) Render(r, hasPaint ? &paint : nullptr);

  EnterCriticalSection(&m_cs);
  // The run pointer is still good, because no call can end a run while running is set.
  run->running = false;
  LeaveCriticalSection(&m_cs);
  // The result is S_OK even when nothing was drawn. Tests learn of a bad region or image from the
  // violations.
  return S_OK;
}

void CTestImageRetouch::FillHistograms(const RunRecord& run) {
  if (run.histograms.empty()) return;
  const Region e = EffectiveRegion(run);
  const PixelView src = PixelView::Of(run.source);
  // Tables 0 to 2 count the colour bytes in memory order (blue, green, red) and table 3 the
  // brightness. They are counted once and copied to every histogram task of the run, whichever
  // function it names.
  uint32_t counts[4][256] = {};
  for (uint32_t y = e.y; y < e.y + e.height; ++y) {
    const uint8_t* row = src.Row(y);
    for (uint32_t x = e.x; x < e.x + e.width; ++x) {
      uint32_t v[3];
      for (uint32_t c = 0; c < 3; ++c) {
        if (src.is16) {
          uint16_t w;
          // Copied bytewise because the row length need not keep 16-bit samples aligned. The high
          // byte selects one of the 256 entries, so 65535 falls into entry 255.
          std::memcpy(&w, row + size_t{x} * 8 + c * 2, 2);
          v[c] = w >> 8;
        } else {
          v[c] = row[size_t{x} * 4 + c];
        }
        ++counts[c][v[c]];
      }
      // The weights add up to 256, so the shift keeps the result within 0 to 255. Pure red gives
      // 77 * 255 = 19635, which becomes entry 76.
      ++counts[3][(77 * v[2] + 150 * v[1] + 29 * v[0]) >> 8];
    }
  }
  for (const HistogramTaskRecord& h : run.histograms) {
    // A task without a record was already reported by AddTask and has nowhere to put the counts.
    if (!h.pRecord) continue;
    HistogramRecord filled{};
    for (int t = 0; t < 4; ++t) std::memcpy(filled.table[t], counts[t], sizeof counts[t]);
    filled.nResult[0] = h.functionId;
    filled.nResult[1] = e.width * e.height;
    filled.nResult[2] = e.width;
    filled.nResult[3] = e.height;
    // The region words as the task gave them follow the four values above.
    for (uint32_t i = 0; i < kHistogramRegionWords; ++i) filled.nResult[4 + i] = h.regionWords[i];
    filled.bFlag = 0;
    // The copy stops before padding1045, so whatever the caller had from that field on stays as it
    // was.
    std::memcpy(static_cast<void*>(h.pRecord), &filled, offsetof(HistogramRecord, padding1045));
  }
}

void CTestImageRetouch::Render(const RunRecord& run, const PaintSpec* paint) {
  // The plain copy comes first, since the paint replaces only the covered pixels and leaves the
  // copy visible elsewhere.
  RenderIdentity(run);
  if (paint) RenderPaint(run, *paint);
}

void CTestImageRetouch::RenderIdentity(const RunRecord& run) {
  const Region e = EffectiveRegion(run);
  const PixelView src = PixelView::Of(run.source);
  const PixelView dst = PixelView::Of(run.output);
  for (uint32_t y = 0; y < e.height; ++y) {
    // Source rows start at the region's corner but output rows start at 0, so region pixel (e.x,
    // e.y) becomes output pixel (0, 0).
    const uint8_t* s = src.Row(e.y + y) + size_t{e.x} * src.BytesPerPixel();
    uint8_t* d = dst.Row(y);
    if (src.is16 == dst.is16) {
      // With equal formats the output may be the source itself, which needs no copy, or overlap it
      // within the row, which memmove allows.
      if (s != d) std::memmove(d, s, size_t{e.width} * src.BytesPerPixel());
    } else if (src.is16) {
      for (uint32_t i = 0; i < e.width * 4; ++i) {
        uint16_t w;
        std::memcpy(&w, s + size_t{i} * 2, 2);
        // Rounds to the nearest 8-bit value: 65535 gives 255 and 32896 gives 128. It exactly
        // undoes the widening by 257 in the other branch.
        d[i] = static_cast<uint8_t>((w + 128u) / 257u);
      }
    } else {
      for (uint32_t i = e.width * 4; i-- > 0;) {  // backwards: safe when the rows overlap
        // Multiplying by 257 repeats the byte in both halves, so 255 reaches the full 65535 and 0
        // stays 0.
        const uint16_t w = static_cast<uint16_t>(s[i] * 257u);
        std::memcpy(d + size_t{i} * 2, &w, 2);
      }
    }
  }
}

void CTestImageRetouch::RenderPaint(const RunRecord& run, const PaintSpec& paint) {
  const Region e = EffectiveRegion(run);
  // One byte per region pixel, shared by all matching tasks, so a pixel covered by any of them is
  // painted.
  std::vector<uint8_t> cover(size_t{e.width} * e.height);
  for (const auto& task : run.tasks) {
    if (task->Id() != paint.functionId) continue;
    const bool linked = task->HasLinkedMaskIds();
    const std::vector<uint32_t> ids = task->LinkedMaskIds();
    // Without mask links and without masks, the task applies to the whole region. A linked task in
    // a run without masks paints nothing.
    if (!linked && run.masks.empty()) {
      std::fill(cover.begin(), cover.end(), uint8_t{1});
      continue;
    }
    // A linked task uses only the masks it names. An unlinked one passes null and so takes every
    // mask of the run.
    for (const auto& mask : run.masks)
      mask->Rasterize(cover.data(), static_cast<int32_t>(e.x), static_cast<int32_t>(e.y), e.width, e.height,
                      linked ? &ids : nullptr);
  }
  const PixelView dst = PixelView::Of(run.output);
  for (uint32_t y = 0; y < e.height; ++y) {
    uint8_t* row = dst.Row(y);
    for (uint32_t x = 0; x < e.width; ++x) {
      if (!cover[size_t{y} * e.width + x]) continue;
      // The paint carries both formats, so the colour is written as given for the output's depth,
      // alpha included.
      if (dst.is16) std::memcpy(row + size_t{x} * 8, paint.bgra16, 8);
      else std::memcpy(row + size_t{x} * 4, paint.bgra8, 4);
    }
  }
}

HRESULT CTestImageRetouch::FinishRun(uint32_t channel, uint32_t layer) {
  EnterCriticalSection(&m_cs);
  RecordCall(kSlotFinishRun, channel, layer);
  OpenRun* run = RunForCall("FinishRun", channel, layer, true);
  HRESULT hr = E_FAIL;
  if (run) {
    // Only the call right after RunTask is accepted. A refused call leaves the phase unchanged, so
    // the correct call can still follow.
    if (run->phase != kPhaseRan) {
      Violation(Format("FinishRun out of order on channel %u", channel));
    } else {
      run->phase = kPhaseFinished;
      run->record.finished = true;
      hr = S_OK;
    }
  }
  LeaveCriticalSection(&m_cs);
  return hr;
}

HRESULT CTestImageRetouch::ClearRun(uint32_t channel, uint32_t layer) {
  EnterCriticalSection(&m_cs);
  RecordCall(kSlotClearRun, channel, layer);
  OpenRun* run = RunForCall("ClearRun", channel, layer, true);
  HRESULT hr = E_FAIL;
  if (run) {
    if (run->phase != kPhaseFinished) {
      Violation(Format("ClearRun out of order on channel %u", channel));
    } else if (run->record.analysis) {
      Violation(Format("ClearRun in an analysis run on channel %u", channel));
    } else {
      run->phase = kPhaseCleared;
      run->record.cleared = true;
      hr = S_OK;
    }
  }
  LeaveCriticalSection(&m_cs);
  return hr;
}

HRESULT CTestImageRetouch::ReleaseSourceLayer(uint32_t channel, uint32_t layer) {
  EnterCriticalSection(&m_cs);
  RecordCall(kSlotReleaseSourceLayer, channel, layer);
  OpenRun* run = RunForCall("ReleaseSourceLayer", channel, layer, true);
  HRESULT hr = E_FAIL;
  if (run) {
    // The step expected just before depends on the kind of run: FinishRun for an analysis,
    // ClearRun for a rendering run.
    const int expected = run->record.analysis ? kPhaseFinished : kPhaseCleared;
    if (run->phase != expected) {
      Violation(Format("ReleaseSourceLayer out of order on channel %u", channel));
    } else {
      run->phase = kPhaseLayerReleased;
      run->record.layerReleased = true;
      hr = S_OK;
    }
  }
  LeaveCriticalSection(&m_cs);
  return hr;
}

HRESULT CTestImageRetouch::ReleaseSourceImage(uint32_t channel) {
  EnterCriticalSection(&m_cs);
  RecordCall(kSlotReleaseSourceImage, channel, channel);
  OpenRun* run = RunForCall("ReleaseSourceImage", channel, channel, false);
  HRESULT hr = E_FAIL;
  if (run) {
    // Even out of order the run is closed and S_OK returned. The record then lacks its ended mark,
    // by which a test can tell a run that was cut short.
    if (run->phase != kPhaseLayerReleased) Violation(Format("ReleaseSourceImage out of order on channel %u", channel));
    else run->record.ended = true;
    EndRun(channel);
    hr = S_OK;
  }
  LeaveCriticalSection(&m_cs);
  return hr;
}

HRESULT CTestImageRetouch::DrawMaskOverlay(const ImageDesc* target, const ImageDesc* image,
                                           const OverlayParams* overlay) {
  EnterCriticalSection(&m_cs);
  RecordCall(kSlotDrawMaskOverlay, 0, 0);
  HRESULT hr = E_INVALIDARG;
  if (!target || !image || !overlay) {
    Violation("DrawMaskOverlay with a null argument");
  } else {
    try {
      OverlayRecord rec;
      rec.target = *target;
      rec.image = *image;
      // Compares the two addresses, not the contents. Different images are reported, but the
      // marker is still drawn into the target.
      rec.sameImage = target == image;
      rec.params = *overlay;
      m_overlays.push_back(rec);
      hr = S_OK;
    } catch (const std::bad_alloc&) {
      hr = E_OUTOFMEMORY;
    }
    if (target != image) Violation("DrawMaskOverlay with two different images");
    OverlayParams expected;
    expected.SetForOverlay();
    if (std::memcmp(overlay, &expected, sizeof expected) != 0) Violation("DrawMaskOverlay with unexpected parameters");
    const std::string problem = ImageProblem(*target);
    // The marker is written as 4-byte pixels, so a 16-bit target is refused. The call stays in
    // Overlays all the same, because it was recorded before this check.
    if (!problem.empty() || target->b16Bit) {
      Violation("DrawMaskOverlay: " + (problem.empty() ? std::string("a 16-bit image") : problem));
      hr = E_INVALIDARG;
    }
  }
  const bool draw = hr == S_OK;
  // The marker is drawn without the lock, from the caller's descriptor, which must stay valid
  // until the call returns.
  LeaveCriticalSection(&m_cs);
  if (!draw) return hr;

  // The marker square starts at nLeft, nTop, with negative values taken as 0, and is clipped to
  // the image. If the corner lies beyond the right or bottom edge, the loops do not run.
  const int64_t left = std::max(target->nLeft, 0);
  const int64_t top = std::max(target->nTop, 0);
  const int64_t right = std::min<int64_t>(left + kOverlayMarkerSize, target->nWidth);
  const int64_t bottom = std::min<int64_t>(top + kOverlayMarkerSize, target->nHeight);
  for (int64_t y = top; y < bottom; ++y)
    for (int64_t x = left; x < right; ++x)
      std::memcpy(target->pPixels + static_cast<size_t>(y) * target->nRowLength + static_cast<size_t>(x) * 4,
                  kOverlayMarkerBGRA, 4);
  return S_OK;
}

HRESULT CTestImageRetouch::SetParameter(uint32_t parameterId, uint32_t size, const void* value) {
  EnterCriticalSection(&m_cs);
  RecordCall(kSlotSetParameter, 0, 0);
  ParameterRecord p;
  p.parameterId = parameterId;
  p.size = size;
  // Only the first 4 bytes are kept. A null or shorter value leaves the record's default, while
  // the size is stored as passed.
  if (value && size >= 4) std::memcpy(&p.value, value, 4);
  HRESULT hr = S_OK;
  try {
    m_parameters.push_back(p);
  } catch (const std::bad_alloc&) {
    hr = E_OUTOFMEMORY;
  }
  LeaveCriticalSection(&m_cs);
  return hr;
}

HRESULT CTestImageRetouch::GetDeviceCount(uint32_t* count) {
  EnterCriticalSection(&m_cs);
  RecordCall(kSlotGetDeviceCount, 0, 0);
  HRESULT hr = E_POINTER;
  // A count set by SetReportedDeviceCount wins over the real number of types, so it can differ
  // from what GetDeviceInfo fills. The count is written even when a failure has been set for this
  // call.
  if (count) {
    *count = m_reportedDeviceCount ? *m_reportedDeviceCount : static_cast<uint32_t>(m_deviceTypes.size());
    hr = m_hrDeviceCount;
  }
  LeaveCriticalSection(&m_cs);
  return hr;
}

HRESULT CTestImageRetouch::GetDeviceInfo(uint32_t count, ImageRetouchDeviceInfo* devices) {
  EnterCriticalSection(&m_cs);
  RecordCall(kSlotGetDeviceInfo, 0, 0);
  HRESULT hr = E_POINTER;
  if (devices) {
    // The array's address is remembered so that SelectDevice can tell which entry it was given. It
    // is only compared there, never read through.
    m_deviceArray = devices;
    m_deviceArrayCount = count;
    try {
      // Saves what the caller had put in the records before they are overwritten, up to
      // kReceivedDeviceRecords of them.
      m_received.assign(devices, devices + std::min<size_t>(count, kReceivedDeviceRecords));
      hr = m_hrDeviceInfo;
    } catch (const std::bad_alloc&) {
      hr = E_OUTOFMEMORY;
    }
    if (hr == S_OK) {
      const size_t n = std::min<size_t>(count, m_deviceTypes.size());
      for (size_t i = 0; i < n; ++i) {
        devices[i] = ImageRetouchDeviceInfo{};
        devices[i].llDeviceType = m_deviceTypes[i];
      }
      // An array that is too small is filled as far as it goes and then refused. With three types
      // and a count of 2, two records are written and the result is E_INVALIDARG; with a count of
      // 5, three are written and the call succeeds.
      hr = count < m_deviceTypes.size() ? E_INVALIDARG : S_OK;
    }
  }
  LeaveCriticalSection(&m_cs);
  return hr;
}

HRESULT CTestImageRetouch::SelectDevice(const ImageRetouchDeviceInfo* device) {
  EnterCriticalSection(&m_cs);
  RecordCall(kSlotSelectDevice, 0, 0);
  HRESULT hr = E_POINTER;
  if (device) {
    hr = m_hrSelectDevice;
    if (hr == S_OK) {
      // Stays -1 when the record lies outside the array last given to GetDeviceInfo, for instance
      // when the caller passes its own copy.
      int64_t index = -1;
      if (m_deviceArray && device >= m_deviceArray && device < m_deviceArray + m_deviceArrayCount)
        index = device - m_deviceArray;
      try {
        // Both lists grow together, so equal positions describe the same selection. A failure set
        // for this call leaves them untouched.
        m_selected.push_back(device->llDeviceType);
        m_selectedIndices.push_back(index);
      } catch (const std::bad_alloc&) {
        hr = E_OUTOFMEMORY;
      }
    }
  }
  LeaveCriticalSection(&m_cs);
  return hr;
}

void CTestImageRetouch::SetPaint(FunctionId functionId, const uint8_t bgra8[4]) {
  PaintSpec p;
  p.functionId = functionId;
  for (int c = 0; c < 4; ++c) {
    p.bgra8[c] = bgra8[c];
    // The same widening as in RenderIdentity, so 128 becomes 32896 and the colour matches an 8-bit
    // source value shown in a 16-bit output.
    p.bgra16[c] = static_cast<uint16_t>(bgra8[c] * 257u);
  }
  SetPaint(p);
}

void CTestImageRetouch::SetPaint(const PaintSpec& paint) {
  EnterCriticalSection(&m_cs);
  m_paint = paint;
  // Read when a run opens, so a run already open keeps the paint it started with.
  m_hasPaint = true;
  LeaveCriticalSection(&m_cs);
}

void CTestImageRetouch::ClearPaint() {
  EnterCriticalSection(&m_cs);
  m_hasPaint = false;
  LeaveCriticalSection(&m_cs);
}

void CTestImageRetouch::ExpectChannel(uint32_t channel) {
  EnterCriticalSection(&m_cs);
  // Calls on another channel are reported from now on but still carried out. ResetRecords does not
  // lift this expectation.
  m_hasExpectedChannel = true;
  m_expectedChannel = channel;
  LeaveCriticalSection(&m_cs);
}

void CTestImageRetouch::SetKeepHistory(bool keep) {
  EnterCriticalSection(&m_cs);
  // Turning history off removes nothing at once; older runs and calls go when the next run ends.
  m_keepHistory = keep;
  LeaveCriticalSection(&m_cs);
}

void CTestImageRetouch::SetReportedDeviceCount(std::optional<uint32_t> count) {
  EnterCriticalSection(&m_cs);
  // An empty value returns GetDeviceCount to the real number of device types.
  m_reportedDeviceCount = count;
  LeaveCriticalSection(&m_cs);
}

void CTestImageRetouch::SetCallFailure(uint32_t slot, HRESULT hr) {
  EnterCriticalSection(&m_cs);
  // Only these three calls can be made to fail; another slot has no effect. Passing S_OK restores
  // normal behaviour.
  if (slot == kSlotGetDeviceCount) m_hrDeviceCount = hr;
  if (slot == kSlotGetDeviceInfo) m_hrDeviceInfo = hr;
  if (slot == kSlotSelectDevice) m_hrSelectDevice = hr;
  LeaveCriticalSection(&m_cs);
}

void CTestImageRetouch::SetDeviceTypes(const std::vector<uint64_t>& types) {
  EnterCriticalSection(&m_cs);
  m_deviceTypes = types;
  LeaveCriticalSection(&m_cs);
}

std::vector<RunRecord> CTestImageRetouch::Runs() const {
  EnterCriticalSection(&m_cs);
  // Returns a copy made under the lock, holding ended runs only. The task and mask copies inside
  // are shared with the engine's records, not duplicated.
  std::vector<RunRecord> runs = m_runs;
  LeaveCriticalSection(&m_cs);
  return runs;
}

RunRecord CTestImageRetouch::LastRun() const {
  EnterCriticalSection(&m_cs);
  // With no ended run this is a default record, so a test should check the count before trusting
  // its fields.
  RunRecord r = m_runs.empty() ? RunRecord{} : m_runs.back();
  LeaveCriticalSection(&m_cs);
  return r;
}

size_t CTestImageRetouch::CompletedRunCount() const {
  EnterCriticalSection(&m_cs);
  const size_t n = m_completedRuns;
  LeaveCriticalSection(&m_cs);
  return n;
}

size_t CTestImageRetouch::OpenRunCount() const {
  EnterCriticalSection(&m_cs);
  const size_t n = m_open.size();
  LeaveCriticalSection(&m_cs);
  return n;
}

std::vector<CallRecord> CTestImageRetouch::Calls() const {
  EnterCriticalSection(&m_cs);
  std::vector<CallRecord> calls = m_calls;
  LeaveCriticalSection(&m_cs);
  return calls;
}

std::vector<uint32_t> CTestImageRetouch::CallSlots() const {
  std::vector<uint32_t> slots;
  // Calls takes the lock itself and returns a copy, which lives until the loop ends.
  for (const CallRecord& c : Calls()) slots.push_back(c.slot);
  return slots;
}

std::vector<std::string> CTestImageRetouch::Violations() const {
  EnterCriticalSection(&m_cs);
  std::vector<std::string> v = m_violations;
  LeaveCriticalSection(&m_cs);
  return v;
}

bool CTestImageRetouch::HasViolations() const {
  EnterCriticalSection(&m_cs);
  const bool any = !m_violations.empty();
  LeaveCriticalSection(&m_cs);
  return any;
}

std::vector<OverlayRecord> CTestImageRetouch::Overlays() const {
  EnterCriticalSection(&m_cs);
  std::vector<OverlayRecord> v = m_overlays;
  LeaveCriticalSection(&m_cs);
  return v;
}

std::vector<ParameterRecord> CTestImageRetouch::Parameters() const {
  EnterCriticalSection(&m_cs);
  std::vector<ParameterRecord> v = m_parameters;
  LeaveCriticalSection(&m_cs);
  return v;
}

std::vector<uint64_t> CTestImageRetouch::SelectedDevices() const {
  EnterCriticalSection(&m_cs);
  std::vector<uint64_t> v = m_selected;
  LeaveCriticalSection(&m_cs);
  return v;
}

std::vector<int64_t> CTestImageRetouch::SelectedDeviceIndices() const {
  EnterCriticalSection(&m_cs);
  std::vector<int64_t> v = m_selectedIndices;
  LeaveCriticalSection(&m_cs);
  return v;
}

std::vector<ImageRetouchDeviceInfo> CTestImageRetouch::ReceivedDevices() const {
  EnterCriticalSection(&m_cs);
  std::vector<ImageRetouchDeviceInfo> v = m_received;
  LeaveCriticalSection(&m_cs);
  return v;
}

void CTestImageRetouch::ResetRecords() {
  EnterCriticalSection(&m_cs);
  // Clears what was recorded but not what was set up: open runs, the paint, the expected channel,
  // the history choice, the device types and set failures all remain.
  m_runs.clear();
  m_completedRuns = 0;
  m_calls.clear();
  m_violations.clear();
  m_overlays.clear();
  m_parameters.clear();
  m_selected.clear();
  m_selectedIndices.clear();
  m_received.clear();
  // With the address forgotten, SelectDevice records index -1 until GetDeviceInfo is called again.
  m_deviceArray = nullptr;
  m_deviceArrayCount = 0;
  LeaveCriticalSection(&m_cs);
}

}  // namespace KelTestHost
