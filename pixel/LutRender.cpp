// Invariants of the LUT renderers and the row loop shared by all forms.
#include "pixel/LutRender.h"

#include <cstdint>

#include "platform/Saturate.h"

namespace KelPixel {

namespace {

// The lattice position of every byte value on one axis, in single precision:
// v = (p / 255 - min) * scale limited to 0 .. N - 1 (NaN gives 0), lo = floor(v),
// hi = ceil(v), frac = v - lo.
void FillAxis(LutAxisPoint (&axis)[256], float minimum, float scale, int32_t size, int32_t stride) {
  // With N = 33, a domain of 0 .. 1 and scale 32, p = 128 gives v of about 16.06: lo 16, hi 17,
  // frac about 0.06. At stride 3 that is nLo 48 and nStep 3.
  const float last = static_cast<float>(size - 1);
  for (int32_t p = 0; p < 256; ++p) {
    float v = (static_cast<float>(p) / 255.0f - minimum) * scale;
    // Every comparison with NaN is false, so this form turns a NaN (zero times an infinite scale,
    // for instance) into 0 before the integer conversion, which is undefined for NaN.
    v = v > 0.0f ? v : 0.0f;
    v = v < last ? v : last;
    const int32_t lo = static_cast<int32_t>(v);  // v >= 0: truncation is the floor
    // On an exact lattice point hi stays at lo, so v = N - 1 does not step to index N, past the
    // table.
    const int32_t hi = v > static_cast<float>(lo) ? lo + 1 : lo;
    axis[p].nLo = lo * stride;
    axis[p].nStep = (hi - lo) * stride;
    axis[p].fFrac = v - static_cast<float>(lo);
    axis[p].nUnused = 0;
  }
}

// With multiThread set, row runs on several threads at once, so it may write to its own pixels
// only and must treat everything it shares as read-only.
template <typename RowFn>
void RenderRows(const LutImageView& image, bool multiThread, RowFn row) {
  const int32_t count = image.nRight - image.nLeft;
  if (count <= 0 || image.nBottom <= image.nTop) return;
  uint8_t* first = image.pPixels + static_cast<ptrdiff_t>(image.nLeft) * image.nBytesPerPixel;
  const int64_t stride = image.nStride;
  if (multiThread) {
#pragma omp parallel for schedule(static)
    // Each address comes from y instead of a running pointer, which keeps the iterations
    // independent.
    for (int32_t y = image.nTop; y < image.nBottom; ++y) row(first + y * stride, count);
  } else {
    for (int32_t y = image.nTop; y < image.nBottom; ++y) row(first + y * stride, count);
  }
}

}  // namespace

LutBlend VectorFormBlend(const LutTableView& table, uint32_t strength) {
  LutBlend blend{};
  // The fraction stays here: strength 50 gives s = 127.5 and keep = 0.5, where the normal forms
  // take s through int32 first.
  blend.fS = static_cast<float>(strength * 2.55);
  blend.fKeep = 1.0f - blend.fS / 255.0f;
  const float last = static_cast<float>(table.nSize - 1);
  // The reciprocal is rounded before the multiplication, so the last bit can differ from the
  // single division in NormalFormBlend. Merging the two could change output bytes.
  for (int c = 0; c < 3; ++c) blend.fScale[c] = (1.0f / (table.fDomainMax[c] - table.fDomainMin[c])) * last;
  return blend;
}

LutBlend NormalFormBlend(const LutTableView& table, uint32_t strength) {
  LutBlend blend{};
  blend.fS = static_cast<float>(KelSat::FloatToInt<int32_t>(strength * 2.55));
  blend.fKeep = 1.0f - blend.fS / 255.0f;
  const float last = static_cast<float>(table.nSize - 1);
  for (int c = 0; c < 3; ++c) blend.fScale[c] = last / (table.fDomainMax[c] - table.fDomainMin[c]);
  return blend;
}

// The renderer keeps the table pointer, so the values must outlive it. With N = 2 there are 24
// floats and the last full load is at 20; the final entry, at 21, has just three floats left.
Lut3DRenderer::Lut3DRenderer(const LutTableView& table, const LutBlend& blend, Lut3DRowFn rowFn)
    : m_pValues(table.pValues),
      // Offsets stay within int32 (checked by the caller); so does this bound.
      m_nLastFullLoad(static_cast<int32_t>(table.nValueCount - 4 < INT32_MAX ? table.nValueCount - 4 : INT32_MAX)),
      m_fS(blend.fS),
      m_fnRow(rowFn) {
  const int32_t n = table.nSize;
  // One step along axis 0, 1 or 2, in floats: 3, 99 and 3267 for N = 33. The three offsets of a
  // pixel simply add up to its entry.
  const int32_t strides[3] = {3, 3 * n, 3 * n * n};
  for (int c = 0; c < 3; ++c) FillAxis(m_axis[c], table.fDomainMin[c], blend.fScale[c], n, strides[c]);
  for (int32_t p = 0; p < 256; ++p) m_fPKeep[p] = static_cast<float>(p) * blend.fKeep;
}

void Lut3DRenderer::Render(const LutImageView& image, bool multiThread) const {
  const int32_t bpp = image.nBytesPerPixel;
  RenderRows(image, multiThread, [this, bpp](uint8_t* row, int32_t count) { m_fnRow(*this, row, count, bpp); });
}

Lut1DRenderer::Lut1DRenderer(const LutTableView& table, const LutBlend& blend) {
  const float* values = table.pValues;
  for (int c = 0; c < 3; ++c) {
    LutAxisPoint axis[256];
    FillAxis(axis, table.fDomainMin[c], blend.fScale[c], table.nSize, 3);
    for (int32_t p = 0; p < 256; ++p) {
      const float a = values[axis[p].nLo + c];
      float result = a;
      // Skipping the interpolation on a lattice point keeps an infinite entry intact; infinity
      // minus itself would be NaN and end up as 0.
      if (axis[p].nStep != 0) result = a + axis[p].fFrac * (values[axis[p].nLo + axis[p].nStep + c] - a);
      m_out[c][p] = BlendToByte(result, blend.fS, static_cast<float>(p) * blend.fKeep);
    }
  }
}

void Lut1DRenderer::Render(const LutImageView& image, bool multiThread) const {
  const int32_t bpp = image.nBytesPerPixel;
  RenderRows(image, multiThread, [this, bpp](uint8_t* px, int32_t count) {
    for (int32_t x = 0; x < count; ++x, px += bpp) {
      px[0] = m_out[0][px[0]];
      px[1] = m_out[1][px[1]];
      px[2] = m_out[2][px[2]];
    }
  });
}

}  // namespace KelPixel
