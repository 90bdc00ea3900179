// Resize engine: argument checks, the coefficient tables kept in the
// resize state, and the row driver. The per-row arithmetic is in the kernels.
#include "ResizeCore.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "ResizeKernels.h"

namespace KelIpp {
namespace {

// Resizes 8-bit images by filtering columns and then rows with weights computed in advance.
// Initialisation lays out a header and tables in the caller's memory, using the same layout
// calculation that reported the size; the resize only reads them and keeps intermediate rows in a
// separate work buffer. Sizing, initialisation, buffer sizing and resizing are meant to run in
// that order, with matching sizes. The kernels that do the arithmetic are picked by a shared SIMD
// level, detected on first use and possibly lowered by a caller.
constexpr uint32_t kSpecMagic = 0x5A53524Bu;  // "KRSZ"
// The limit keeps the 64-bit products in the footprint calculations far from overflow.
constexpr int32_t kMaxDimension = 1 << 24;
// The largest power of two that a signed 16-bit weight can hold, so a single tap can carry the
// full weight.
constexpr int32_t kOne = 1 << 14;  // Q14 unity weight
constexpr size_t kAlign = 64;

// Offsets count from the aligned header rather than from the caller's pointer. A byte copy of the
// spec therefore works only at an address with the same remainder modulo 64.
struct SpecHeader {
  uint32_t magic;
  uint32_t kind;
  int32_t srcWidth;
  int32_t srcHeight;
  int32_t dstWidth;
  int32_t dstHeight;
  int32_t xTaps;  // taps per output column; 0 when the width does not change
  int32_t yTaps;  // most taps of an output row; 0 when the height does not change
  uint32_t xStartOffset;
  uint32_t xWeightOffset;
  uint32_t yStartOffset;
  uint32_t yCountOffset;
  uint32_t yWeightOffset;
  uint32_t xBlockBaseOffset;  // 0 without blocks
  uint32_t xBlockMaskOffset;
  uint32_t xQuadOffset;  // 0 without quads
  uint32_t bytes;
};

// Moves an address up by at most 63 bytes, so kAlign spare bytes are always enough: 0x1010 becomes
// 0x1040, and 0x1040 stays.
template <typename T>
T* AlignUp(T* p) {
  const uintptr_t v = reinterpret_cast<uintptr_t>(p);
  return reinterpret_cast<T*>((v + kAlign - 1) & ~static_cast<uintptr_t>(kAlign - 1));
}
constexpr uint64_t RoundUp(uint64_t v) { return (v + kAlign - 1) & ~static_cast<uint64_t>(kAlign - 1); }

bool ValidSize(IppiSize s) {
  return s.width > 0 && s.height > 0 && s.width <= kMaxDimension && s.height <= kMaxDimension;
}

// The exact footprint of output sample d along one axis: taps from `first`,
// `count` of them, weights summing to kOne.
struct Footprint {
  int32_t first;
  int32_t count;
};

// Linear: centre-aligned source position (d + 0.5) * S / D - 0.5, clamped to
// the row (replicated border); the fraction is rounded to Q14.
Footprint LinearFootprint(int64_t S, int64_t D, int64_t d, int16_t* w) {
  // num / den is the source position without any rounding. Enlarging 4 to 8, output 1 has 4 / 16 =
  // 0.25, which gives pixels 0 and 1 the weights 12288 and 4096.
  const int64_t num = (2 * d + 1) * S - D;
  const int64_t den = 2 * D;
  // At or before the first pixel centre the first pixel is repeated. Returning here also keeps the
  // division below free of negative values, which would round towards zero.
  if (S == 1 || num <= 0) {
    w[0] = kOne;
    return {0, 1};
  }
  int64_t i0 = num / den;
  const int64_t rem = num - i0 * den;
  int64_t a1 = (rem * 2 * kOne + den) / (2 * den);
  // A fraction that rounds up to one is the next pixel with full weight; without this step that
  // pixel would be a second tap beside a zero weight.
  if (a1 == kOne) {
    ++i0;
    a1 = 0;
  }
  // At the last pixel there is no right neighbour to read, so it takes the full weight.
  if (i0 >= S - 1) {
    w[0] = kOne;
    return {static_cast<int32_t>(S - 1), 1};
  }
  if (a1 == 0) {
    w[0] = kOne;
    return {static_cast<int32_t>(i0), 1};
  }
  // The first weight is the remainder, so the pair sums to kOne whatever the rounding did.
  w[0] = static_cast<int16_t>(kOne - a1);
  w[1] = static_cast<int16_t>(a1);
  return {static_cast<int32_t>(i0), 2};
}

// Super-sampling: output sample d covers [d * S, (d + 1) * S) in units of
// 1 / D source pixel; each source pixel weighs its overlap. Weights come from
// rounded cumulative sums, so they add up to kOne exactly. With w null only the
// footprint is computed.
Footprint SuperFootprint(int64_t S, int64_t D, int64_t d, int16_t* w) {
  // Reducing 5 to 2, output 0 covers 0 to 5 in half pixels: pixels 0, 1 and 2 with overlaps 2, 2
  // and 1.
  const int64_t lo = d * S;
  const int64_t hi = (d + 1) * S;
  const int64_t first = lo / D;
  const int64_t last = (hi + D - 1) / D - 1;
  const int32_t count = static_cast<int32_t>(last - first + 1);
  if (w) {
    int64_t cum = 0;
    int64_t prev = 0;
    for (int64_t i = first; i <= last; ++i) {
      // Clips source pixel i to the covered range, so pixels at either end count in part.
      const int64_t a = i * D > lo ? i * D : lo;
      const int64_t b = (i + 1) * D < hi ? (i + 1) * D : hi;
      cum += b - a;
      // Rounding the running sum and taking differences spreads the error. For overlaps 2, 2 and 1
      // of 5 the sums are 6554, 13107 and 16384, hence weights 6554, 6553 and 3277. Rounding each
      // weight alone could miss kOne and shift the brightness.
      const int64_t c = (cum * 2 * kOne + S) / (2 * S);
      w[i - first] = static_cast<int16_t>(c - prev);
      prev = c;
    }
  }
  return {static_cast<int32_t>(first), count};
}

Footprint AxisFootprint(Kind kind, int64_t S, int64_t D, int64_t d, int16_t* w) {
  return kind == Kind::Linear ? LinearFootprint(S, D, d, w) : SuperFootprint(S, D, d, w);
}

// Most taps of any output sample along an axis (0 when the size is unchanged).
int32_t AxisMaxTaps(Kind kind, int32_t S, int32_t D) {
  // Zero marks an axis that needs no filter; the resize then copies or skips that pass.
  if (S == D) return 0;
  if (kind == Kind::Linear) return S == 1 ? 1 : 2;
  int32_t most = 1;
  // The count varies with the phase, so each output is examined: 5 to 3 gives 2, 3 and 2 taps.
  for (int64_t d = 0; d < D; ++d) {
    const Footprint f = SuperFootprint(S, D, d, nullptr);
    if (f.count > most) most = f.count;
  }
  return most;
}

// Horizontal tables use one tap count for every column, even where the row
// allows it, so the vector kernels take taps in pixel pairs.
int32_t ColumnTaps(Kind kind, int32_t S, int32_t D) {
  int32_t t = AxisMaxTaps(kind, S, D);
  // For 5 to 3 the 3 taps become 4. For 3 to 1 a fourth tap would lie outside the row, so the
  // count stays odd.
  if (t != 0 && (t & 1) && t + 1 <= S) ++t;
  return t;
}

// Byte offsets from the aligned header, and the total length in bytes.
struct Layout {
  int32_t xTaps;
  int32_t yTaps;
  int32_t xBlocks;
  int32_t xQuads;
  uint64_t xStart, xWeight, yStart, yCount, yWeight, xBlockBase, xBlockMask, xQuad, bytes;
};

Layout MakeLayout(Kind kind, IppiSize src, IppiSize dst) {
  Layout l{};
  l.xTaps = ColumnTaps(kind, src.width, dst.width);
  l.yTaps = AxisMaxTaps(kind, src.height, dst.height);
  // Each table begins at a multiple of 64. A table that isn't needed has length zero and shares
  // its offset with the next, so its tap or block count must be tested before reading it.
  uint64_t at = RoundUp(sizeof(SpecHeader));
  l.xStart = at;
  at = RoundUp(at + (l.xTaps ? 4ull * dst.width : 0));
  l.xWeight = at;
  // Weights have a fixed stride of xTaps per column. The 64-bit arithmetic lets an oversized table
  // be detected later instead of wrapping.
  at = RoundUp(at + 2ull * static_cast<uint64_t>(l.xTaps) * dst.width);
  l.yStart = at;
  at = RoundUp(at + (l.yTaps ? 4ull * dst.height : 0));
  l.yCount = at;
  at = RoundUp(at + (l.yTaps ? 4ull * dst.height : 0));
  l.yWeight = at;
  at = RoundUp(at + 2ull * static_cast<uint64_t>(l.yTaps) * dst.height);
  // Blocks and quads cover whole groups of two-tap columns: a width of 20 has 2 blocks and 5
  // quads, and the last 4 columns have no block.
  l.xBlocks = l.xTaps == 2 ? dst.width / 8 : 0;
  l.xBlockBase = at;
  at = RoundUp(at + 4ull * l.xBlocks);
  l.xBlockMask = at;
  at = RoundUp(at + 32ull * l.xBlocks);
  l.xQuads = l.xTaps == 2 ? dst.width / 4 : 0;
  l.xQuad = at;
  at = RoundUp(at + 64ull * l.xQuads);
  l.bytes = at;
  return l;
}

// Repeats the alignment step of Init to find the header. Memory without the mark gives null, which
// callers report as a context mismatch.
const SpecHeader* Header(const IppiResizeSpec_32f* spec) {
  const auto* h = AlignUp(reinterpret_cast<const uint8_t*>(spec));
  const auto* header = reinterpret_cast<const SpecHeader*>(h);
  return header->magic == kSpecMagic ? header : nullptr;
}

// Relaxed ordering is enough because no other data is published through this value.
std::atomic<int> g_activeLevel{-2};  // -2: not detected yet

// Later tests override earlier ones, so the highest level wins that is both built in and supported
// by the CPU.
int Detect() {
  int level = kSimdScalar;
  __builtin_cpu_init();
  if (Sse41Kernels() && __builtin_cpu_supports("sse4.1")) level = kSimdSse41;
  if (Avx2Kernels() && __builtin_cpu_supports("avx2")) level = kSimdAvx2;
  return level;
}

const Kernels& ActiveKernels() {
  switch (ActiveSimdLevel()) {
    case kSimdAvx2:
      return *Avx2Kernels();
    case kSimdSse41:
      return *Sse41Kernels();
    default:
      return ScalarKernels();
  }
}

}  // namespace

int DetectedSimdLevel() {
  static const int level = Detect();
  return level;
}

// A level can be lowered but not raised beyond the CPU: negative or too high requests select the
// detected level.
void ForceSimdLevel(int level) {
  const int detected = DetectedSimdLevel();
  g_activeLevel.store(level < 0 || level > detected ? detected : level, std::memory_order_relaxed);
}

int ActiveSimdLevel() {
  int level = g_activeLevel.load(std::memory_order_relaxed);
  if (level == -2) {
    level = DetectedSimdLevel();
    // The exchange succeeds only if the level is still undetected, so a level forced by another
    // thread in the meantime is kept. The reload then returns whichever value won.
    int expected = -2;
    g_activeLevel.compare_exchange_strong(expected, level, std::memory_order_relaxed);
    level = g_activeLevel.load(std::memory_order_relaxed);
  }
  return level;
}

// The two results are written only on success; on an error they keep their old values.
IppStatus GetSize(IppiSize srcSize, IppiSize dstSize, IppiInterpolationType interpolation, Ipp32u antialiasing,
                  int* specSize, int* initBufferSize) {
  if (!specSize || !initBufferSize) return ippStsNullPtrErr;
  if (!ValidSize(srcSize) || !ValidSize(dstSize)) return ippStsSizeErr;
  if (interpolation != ippLinear && interpolation != ippSuper) return ippStsInterpolationErr;
  if (antialiasing != 0) return ippStsBadArgErr;
  const Kind kind = interpolation == ippLinear ? Kind::Linear : Kind::Super;
  const Layout l = MakeLayout(kind, srcSize, dstSize);
  const uint64_t total = l.bytes + kAlign;  // room to align the caller's memory
  if (total > static_cast<uint64_t>(std::numeric_limits<int>::max())) return ippStsSizeErr;
  *specSize = static_cast<int>(total);
  *initBufferSize = 0;  // neither initialisation needs one
  return ippStsNoErr;
}

// Has no way to check the length of the caller's memory: it must come from GetSize with the same
// sizes and the matching interpolation, since the whole layout is written.
IppStatus Init(Kind kind, IppiSize srcSize, IppiSize dstSize, IppiResizeSpec_32f* spec) {
  if (!spec) return ippStsNullPtrErr;
  if (!ValidSize(srcSize) || !ValidSize(dstSize)) return ippStsSizeErr;
  const Layout l = MakeLayout(kind, srcSize, dstSize);
  if (l.bytes + kAlign > static_cast<uint64_t>(std::numeric_limits<int>::max())) return ippStsSizeErr;
  uint8_t* base = AlignUp(reinterpret_cast<uint8_t*>(spec));
  auto* h = reinterpret_cast<SpecHeader*>(base);
  // Removes the mark of an earlier use while the tables are rebuilt, and leaves zero weights after
  // footprints shorter than the stride.
  std::memset(base, 0, l.bytes);

  if (l.xTaps) {
    auto* start = reinterpret_cast<int32_t*>(base + l.xStart);
    auto* w = reinterpret_cast<int16_t*>(base + l.xWeight);
    for (int64_t d = 0; d < dstSize.width; ++d) {
      int16_t* row = w + d * l.xTaps;
      const Footprint f = AxisFootprint(kind, srcSize.width, dstSize.width, d, row);
      // Place the footprint inside a window of xTaps pixels that fits the row.
      int32_t first = f.first;
      // For 5 to 3 with 4 taps, output 2 begins at pixel 3 but the window may start at 1 at most.
      // Its two weights move to slots 2 and 3, and slots 0 and 1 become zero, so the same pixels
      // keep their weights.
      if (first > srcSize.width - l.xTaps) first = srcSize.width - l.xTaps;
      const int32_t shift = f.first - first;
      if (shift) {
        // Old and new places may overlap, hence memmove; the clearing must come after the move.
        std::memmove(row + shift, row, sizeof(int16_t) * static_cast<size_t>(f.count));
        for (int32_t t = 0; t < shift; ++t) row[t] = 0;
      }
      start[d] = first;
    }
    // Weight pairs of each quad of outputs, spread over the channels.
    auto* quad = reinterpret_cast<int32_t*>(base + l.xQuad);
    // Reads two weights as one int32. This fits the column stride only with two taps, the one case
    // in which quads exist.
    const auto* pairs = reinterpret_cast<const int32_t*>(w);
    for (int32_t q = 0; q < l.xQuads; ++q) {
      // Outputs 0 and 2 come first and 1 and 3 second, because the kernel filters them in that
      // pairing. Each pair is repeated four times, once per channel.
      static constexpr int kOrder[4] = {0, 2, 1, 3};
      for (int32_t j = 0; j < 4; ++j)
        for (int32_t c = 0; c < 4; ++c) quad[16 * q + 4 * j + c] = pairs[4 * q + kOrder[j]];
    }
    // Blocks of 8 outputs whose pairs fit in 16 source bytes (one channel).
    auto* blockBase = reinterpret_cast<int32_t*>(base + l.xBlockBase);
    auto* blockMask = base + l.xBlockMask;
    for (int32_t b = 0; b < l.xBlocks; ++b) {
      const int32_t b0 = start[8 * b];
      // The kernel loads 16 bytes from b0 on, which must stay in the row.
      bool fits = static_cast<int64_t>(b0) + 16 <= srcSize.width;
      // The second byte of each pair must also lie within those 16. Halving the width gives
      // offsets 0, 2 up to 14 and just fits; at a third of the width the offsets reach about 21
      // and the block is marked -1.
      for (int32_t j = 0; j < 8 && fits; ++j) fits = start[8 * b + j] - b0 + 1 <= 15;
      blockBase[b] = fits ? b0 : -1;
      if (!fits) continue;
      uint8_t* m = blockMask + 32 * b;
      for (int32_t j = 0; j < 8; ++j) {
        // Mask bytes o, zero, o + 1, zero: the shuffle writes zero for 0x80, which widens both
        // pixels to words.
        const auto o = static_cast<uint8_t>(start[8 * b + j] - b0);
        uint8_t* q = m + 4 * j;
        q[0] = o;
        q[1] = 0x80;
        q[2] = static_cast<uint8_t>(o + 1);
        q[3] = 0x80;
      }
    }
  }
  if (l.yTaps) {
    auto* start = reinterpret_cast<int32_t*>(base + l.yStart);
    auto* count = reinterpret_cast<int32_t*>(base + l.yCount);
    auto* w = reinterpret_cast<int16_t*>(base + l.yWeight);
    // Rows keep their exact tap count, unlike columns, so yTaps is merely the stride of the weight
    // table here.
    for (int64_t d = 0; d < dstSize.height; ++d) {
      const Footprint f = AxisFootprint(kind, srcSize.height, dstSize.height, d, w + d * l.yTaps);
      start[d] = f.first;
      count[d] = f.count;
    }
  }
  h->kind = static_cast<uint32_t>(kind);
  h->srcWidth = srcSize.width;
  h->srcHeight = srcSize.height;
  h->dstWidth = dstSize.width;
  h->dstHeight = dstSize.height;
  h->xTaps = l.xTaps;
  h->yTaps = l.yTaps;
  h->xStartOffset = static_cast<uint32_t>(l.xStart);
  h->xWeightOffset = static_cast<uint32_t>(l.xWeight);
  h->yStartOffset = static_cast<uint32_t>(l.yStart);
  h->yCountOffset = static_cast<uint32_t>(l.yCount);
  h->yWeightOffset = static_cast<uint32_t>(l.yWeight);
  // The header occupies offset 0, so no table can start there and 0 can mean absent.
  h->xBlockBaseOffset = l.xBlocks ? static_cast<uint32_t>(l.xBlockBase) : 0;
  h->xBlockMaskOffset = static_cast<uint32_t>(l.xBlockMask);
  h->xQuadOffset = l.xQuads ? static_cast<uint32_t>(l.xQuad) : 0;
  h->bytes = static_cast<uint32_t>(l.bytes);
  // Written last, so the spec is recognised only once its tables and header are filled in.
  h->magic = kSpecMagic;
  return ippStsNoErr;
}

namespace {

// Work buffer: row pointers, then the ring of intermediate rows.
struct BufferPlan {
  uint64_t pointerBytes;
  uint64_t rowBytes;
  uint64_t rows;
  uint64_t total;
};

// Used both to report the size and to place the rows, so the two agree. On a 64-bit platform, a
// tile 100 pixels wide with 3 channels and 2 vertical taps has rows of 600 bytes rounded to 640,
// plus 64 for pointers and 64 for alignment: 1408 bytes.
BufferPlan PlanBuffer(const SpecHeader& h, int32_t tileWidth, int32_t channels) {
  BufferPlan p{};
  p.pointerBytes = RoundUp(sizeof(void*) * static_cast<uint64_t>(h.yTaps + 1));
  // Intermediate rows are needed only when both axes are filtered; otherwise the buffer holds
  // pointers at most.
  p.rows = (h.xTaps && h.yTaps) ? static_cast<uint64_t>(h.yTaps) : 0;
  // Each intermediate row starts on a cache line.
  p.rowBytes = RoundUp(2ull * tileWidth * channels);
  p.total = kAlign + p.pointerBytes + p.rows * p.rowBytes;
  return p;
}

}  // namespace

// The tile height is checked but does not change the result, as the ring depends on the tap count
// and the row width.
IppStatus GetBufferSize(const IppiResizeSpec_32f* spec, IppiSize dstSize, Ipp32u channels, int* bufferSize) {
  if (!spec || !bufferSize) return ippStsNullPtrErr;
  const SpecHeader* h = Header(spec);
  if (!h) return ippStsContextMatchErr;
  if (channels != 1 && channels != 3 && channels != 4) return ippStsNumChannelsErr;
  if (dstSize.width <= 0 || dstSize.height <= 0 || dstSize.width > h->dstWidth || dstSize.height > h->dstHeight)
    return ippStsSizeErr;
  const BufferPlan p = PlanBuffer(*h, dstSize.width, static_cast<int32_t>(channels));
  if (p.total > static_cast<uint64_t>(std::numeric_limits<int>::max())) return ippStsSizeErr;
  *bufferSize = static_cast<int>(p.total);
  return ippStsNoErr;
}

// Resizes one tile. src points to the first pixel of the whole source, whereas dst points to the
// first pixel of the tile; dstOffset selects table entries and never moves dst.
IppStatus Resize(Kind kind, int32_t channels, const Ipp8u* src, Ipp32s srcStep, Ipp8u* dst, Ipp32s dstStep,
                 IppiPoint dstOffset, IppiSize dstSize, const IppiResizeSpec_32f* spec, Ipp8u* buffer) {
  if (!src || !dst || !spec || !buffer) return ippStsNullPtrErr;
  if (channels != 1 && channels != 3 && channels != 4) return ippStsNumChannelsErr;
  const SpecHeader* h = Header(spec);
  if (!h || h->kind != static_cast<uint32_t>(kind)) return ippStsContextMatchErr;
  if (dstSize.width <= 0 || dstSize.height <= 0) return ippStsSizeErr;
  // Subtracting on the right avoids overflow in offset plus size. A tile larger than the
  // destination makes the difference negative, so it is refused as well.
  if (dstOffset.x < 0 || dstOffset.y < 0 || dstOffset.x > h->dstWidth - dstSize.width ||
      dstOffset.y > h->dstHeight - dstSize.height)
    return ippStsSizeErr;
  // Steps are in bytes and must cover a row, which also rules out negative steps.
  if (srcStep < static_cast<int64_t>(h->srcWidth) * channels || dstStep < static_cast<int64_t>(dstSize.width) * channels)
    return ippStsStepErr;

  const uint8_t* base = reinterpret_cast<const uint8_t*>(h);
  const Kernels& k = ActiveKernels();
  const int32_t tw = dstSize.width;
  const int32_t th = dstSize.height;
  const int32_t ox = dstOffset.x;
  const int32_t oy = dstOffset.y;
  const int32_t rowLength = tw * channels;
  const HTable xt{reinterpret_cast<const int32_t*>(base + h->xStartOffset),
                  reinterpret_cast<const int16_t*>(base + h->xWeightOffset), h->xTaps,
                  h->xBlockBaseOffset ? reinterpret_cast<const int32_t*>(base + h->xBlockBaseOffset) : nullptr,
                  base + h->xBlockMaskOffset,
                  h->xQuadOffset ? reinterpret_cast<const int32_t*>(base + h->xQuadOffset) : nullptr};
  const auto* yStart = reinterpret_cast<const int32_t*>(base + h->yStartOffset);
  const auto* yCount = reinterpret_cast<const int32_t*>(base + h->yCountOffset);
  const auto* yWeight = reinterpret_cast<const int16_t*>(base + h->yWeightOffset);
  // The 64-bit row number keeps the product with the step from overflowing on large images.
  auto srcRow = [&](int64_t y) { return src + y * srcStep; };
  auto dstRow = [&](int64_t y) { return dst + y * dstStep; };

  if (h->xTaps == 0 && h->yTaps == 0) {
    for (int32_t y = 0; y < th; ++y)
      std::memcpy(dstRow(y), srcRow(oy + y) + static_cast<int64_t>(ox) * channels, static_cast<size_t>(rowLength));
    return ippStsNoErr;
  }
  // Exact halving weighs four pixels equally. The two passes would compute (sum * 2^19 + 2^20) >>
  // 21, which equals the (sum + 2) >> 2 of the AVX2 box kernel, so the shortcut changes no pixel
  // there.
  if (k.box2Row && kind == Kind::Super && h->srcWidth == 2 * h->dstWidth && h->srcHeight == 2 * h->dstHeight) {
    for (int32_t y = 0; y < th; ++y) {
      const uint8_t* r0 = srcRow(2 * static_cast<int64_t>(oy + y)) + 2 * static_cast<int64_t>(ox) * channels;
      k.box2Row(r0, r0 + srcStep, tw, channels, dstRow(y));
    }
    return ippStsNoErr;
  }
  // With the height unchanged, columns are filtered straight to bytes and the work buffer isn't
  // touched.
  if (h->yTaps == 0) {
    for (int32_t y = 0; y < th; ++y) k.hRowU8(srcRow(oy + y), h->srcWidth, xt, ox, tw, channels, dstRow(y));
    return ippStsNoErr;
  }

  // Results larger than half a typical last-level cache go past the caches.
  const bool stream = static_cast<int64_t>(rowLength) * th >= (int64_t{16} << 20);
  // The buffer must have been sized for at least this tile width and the same channel count.
  const BufferPlan plan = PlanBuffer(*h, tw, channels);
  uint8_t* work = AlignUp(buffer);
  // With the width unchanged, the vertical kernel reads the source rows in place, and only their
  // pointers go into the buffer.
  if (h->xTaps == 0) {
    auto** rows = reinterpret_cast<const uint8_t**>(work);
    for (int32_t y = 0; y < th; ++y) {
      const int32_t d = oy + y;
      const int32_t n = yCount[d];
      for (int32_t j = 0; j < n; ++j) rows[j] = srcRow(yStart[d] + j) + static_cast<int64_t>(ox) * channels;
      k.vRowU8(rows, yWeight + static_cast<int64_t>(d) * h->yTaps, n, rowLength, dstRow(y), stream);
    }
    return ippStsNoErr;
  }

  // Both dimensions change: horizontal results of source rows go into a ring
  // of yTaps rows; each source row is filtered once.
  auto** rows = reinterpret_cast<const int16_t**>(work);
  uint8_t* ring = work + plan.pointerBytes;
  const int32_t ringRows = h->yTaps;
  // A source row goes to slot sy % yTaps. An output needs at most yTaps consecutive rows, so they
  // never share a slot: with 3 taps, rows 4, 5 and 6 use slots 1, 2 and 0.
  auto ringRow = [&](int64_t sy) { return reinterpret_cast<int16_t*>(ring + (sy % ringRows) * plan.rowBytes); };
  int64_t next = -1;  // first source row not filtered yet
  for (int32_t y = 0; y < th; ++y) {
    const int32_t d = oy + y;
    const int32_t first = yStart[d];
    const int32_t n = yCount[d];
    // Skips rows already in the ring, and rows that no output uses when shrinking. Enlarging 4
    // rows to 8, output 2 needs rows 0 and 1 like output 1 and filters nothing; output 3 adds just
    // row 2.
    int64_t from = next > first ? next : first;
    for (int64_t sy = from; sy < first + n; ++sy) k.hRowS16(srcRow(sy), h->srcWidth, xt, ox, tw, channels, ringRow(sy));
    if (first + n > next) next = first + n;
    // The ring wraps around, so the pointers are listed anew in source order to line up with the
    // weights.
    for (int32_t j = 0; j < n; ++j) rows[j] = ringRow(first + j);
    k.vRowS16(rows, yWeight + static_cast<int64_t>(d) * h->yTaps, n, rowLength, dstRow(y), stream);
  }
  return ippStsNoErr;
}

// The result is aligned to 64 bytes; failure gives null instead of an exception.
Ipp8u* Malloc(int length) {
  if (length <= 0) return nullptr;
  return static_cast<Ipp8u*>(::operator new(static_cast<size_t>(length), std::align_val_t(kAlign), std::nothrow));
}

// The aligned delete must match the aligned new in Malloc, so memory from another allocator can't
// be passed here. Null is ignored.
void Free(void* ptr) {
  if (ptr) ::operator delete(ptr, std::align_val_t(kAlign));
}

}  // namespace KelIpp
