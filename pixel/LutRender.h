// CPU renderers of the LUT application: everything a call needs is computed
// once per call in the renderer, so the per-pixel loop holds only per-pixel
// work. Input reaching a renderer has been checked (LutApply.cpp).
#pragma once
#include <cstddef>
#include <cstdint>

namespace KelPixel {

// The checked region of an image: pixel (x, y) at y * nStride + x * nBytesPerPixel.
struct LutImageView {
  uint8_t* pPixels;
  int64_t nStride;
  int32_t nBytesPerPixel;  // 3 or 4; byte 3 of a 4-byte pixel is never touched
  int32_t nLeft, nTop, nRight, nBottom;
};

// A LUT's table: 3D: N^3 entries of three floats, i0 fastest; 1D: N entries.
struct LutTableView {
  int32_t nSize;          // N
  int64_t nValueCount;    // floats readable at pValues
  const float* pValues;
  float fDomainMin[3];
  float fDomainMax[3];
};

// What differs between the forms: the strength factor s, keep = 1 - s / 255
// and the per-channel scales onto [0, N - 1].
struct LutBlend {
  float fS;
  float fKeep;
  float fScale[3];
};
// The vector form: s = (f32)(strength * 2.55), scale = (1 / (max - min)) * (N - 1).
LutBlend VectorFormBlend(const LutTableView& table, uint32_t strength);
// The normal forms: s = (f32)(i32)(strength * 2.55), scale = (N - 1) / (max - min).
LutBlend NormalFormBlend(const LutTableView& table, uint32_t strength);

// Final step of every form: result * s + p * keep, truncated, saturated to 0 .. 255 (NaN gives 0).
inline uint8_t BlendToByte(float result, float s, float pKeep) {
  float out = result * s + pKeep;
  out = out > 0.0f ? out : 0.0f;
  out = out < 255.0f ? out : 255.0f;
  return static_cast<uint8_t>(static_cast<int32_t>(out));
}

// Lattice position of one byte value on one axis.
struct alignas(16) LutAxisPoint {
  int32_t nLo;    // float offset of the lower lattice index along the axis
  int32_t nStep;  // offset from the lower to the upper index, 0 when they are equal
  float fFrac;    // v - lo
  int32_t nUnused;
};
static_assert(sizeof(LutAxisPoint) == 16);

class Lut3DRenderer;
// Renders `count` pixels starting at `pixel`.
using Lut3DRowFn = void (*)(const Lut3DRenderer& renderer, uint8_t* pixel, int32_t count, int32_t bytesPerPixel);

void Lut3DRow_Plain(const Lut3DRenderer& renderer, uint8_t* pixel, int32_t count, int32_t bytesPerPixel);
void Lut3DRow_SSE2(const Lut3DRenderer& renderer, uint8_t* pixel, int32_t count, int32_t bytesPerPixel);

class Lut3DRenderer {
 public:
  // table.nSize >= 2, table.nValueCount >= 3 N^3.
  Lut3DRenderer(const LutTableView& table, const LutBlend& blend, Lut3DRowFn rowFn);
  Lut3DRenderer(const Lut3DRenderer&) = delete;
  Lut3DRenderer& operator=(const Lut3DRenderer&) = delete;

  // Rows top .. bottom - 1, split over OpenMP threads (static schedule) when allowed.
  void Render(const LutImageView& image, bool multiThread) const;

  const float* m_pValues;
  int32_t m_nLastFullLoad;  // largest entry offset from which 4 floats may be read
  float m_fS;
  Lut3DRowFn m_fnRow;
  LutAxisPoint m_axis[3][256];  // per channel, per byte value
  float m_fPKeep[256];          // p * keep per byte value
};

// The 1D form reduces to one output byte per channel and byte value.
class Lut1DRenderer {
 public:
  // table.nSize >= 1, table.nValueCount >= 3 N.
  Lut1DRenderer(const LutTableView& table, const LutBlend& blend);
  Lut1DRenderer(const Lut1DRenderer&) = delete;
  Lut1DRenderer& operator=(const Lut1DRenderer&) = delete;

  void Render(const LutImageView& image, bool multiThread) const;

  uint8_t m_out[3][256];
};

}  // namespace KelPixel
