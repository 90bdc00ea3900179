// Conversion between 8-bit sRGB BGRA and 16-bit linear BGRA through tables
// built once, with a fixed 3x3 integer colour matrix on the way. Rows are
// split into slices on the converter's own pool, one slice per processor.
#pragma once
#include <atomic>

#include "pixel/ConvertJob.h"
#include "platform/KelTypes.h"
#include "runtime/ThreadPool.h"

class ColorDepthConverter {
 public:
  ColorDepthConverter();
  ~ColorDepthConverter();
  ColorDepthConverter(const ColorDepthConverter&) = delete;
  ColorDepthConverter& operator=(const ColorDepthConverter&) = delete;

  // levels = 255 for the conversions; the decode tables need at least 256 entries.
  HRESULT BuildDecodeTables(int levels);
  HRESULT BuildEncodeTables(int levels);

  // width x height pixels; strides in bytes. flag and reserved are not read.
  // E_POINTER for a null image or table, S_OK without writing for a width or
  // height below 1, E_INVALIDARG for a stride shorter than a row.
  HRESULT To16Bit(const BYTE* src, int width, int height, int srcStride, BYTE flag, ULONGLONG reserved, WORD* dst,
                  int dstStride);
  HRESULT To8Bit(const WORD* src, int width, int height, int srcStride, BYTE flag, ULONGLONG reserved, BYTE* dst,
                 int dstStride);

  // Ends the pool's idle workers; later conversions create them again.
  HRESULT ReleaseIdleThreads();
  // Nonzero: conversions are split over the pool; 0: they run on the calling thread.
  void SetMode(UINT mode) { m_nMode.store(mode, std::memory_order_relaxed); }

  UINT GetMode() const { return m_nMode.load(std::memory_order_relaxed); }
  UINT GetSliceCount() const { return m_nSliceCount.load(std::memory_order_relaxed); }
  const double* DecodeTable() const { return m_pDecodeTable; }
  const WORD* FineEncodeTable() const { return m_pFineEncodeTable; }
  UINT FineFactor() const { return m_nFineFactor; }
  const WORD* Decode12Table() const { return m_pDecode12Table; }
  const WORD* EncodeTable() const { return m_pEncodeTable; }

 private:
  friend struct ColorDepthConversion;

  std::atomic<UINT> m_nMode;
  double* m_pDecodeTable;       // 256 linear values 0.0 .. 1.0; only used to build m_pDecode12Table
  WORD* m_pFineEncodeTable;     // 16 x 255 + 1 codes; built, not read by the conversions
  UINT m_nFineFactor;           // 16
  WORD* m_pDecode12Table;       // 256 linear values in 12-bit fixed point, 0 .. 4096
  WORD* m_pEncodeTable;         // 4097 codes 0 .. 255 of the 12-bit linear values
  CThreadPool m_threadPool;
  std::atomic<UINT> m_nSliceCount;
};

// The four variants: (converter, src, width, height, srcStride, maximum value, dst, dstStride).
HRESULT To16Bit_SIMD(ColorDepthConverter* converter, const BYTE* src, int width, int height, int srcStride,
                     UINT maxValue, WORD* dst, int dstStride);
HRESULT To16Bit_normal(ColorDepthConverter* converter, const BYTE* src, int width, int height, int srcStride,
                       UINT maxValue, WORD* dst, int dstStride);
HRESULT To8Bit_SIMD(ColorDepthConverter* converter, const WORD* src, int width, int height, int srcStride,
                    UINT maxValue, BYTE* dst, int dstStride);
HRESULT To8Bit_normal(ColorDepthConverter* converter, const WORD* src, int width, int height, int srcStride,
                      UINT maxValue, BYTE* dst, int dstStride);

// Pool tasks: one slice each. E_POINTER for a null job, else S_OK after its rows.
HRESULT To16BitSlice_SIMD(void* job);
HRESULT To16BitSlice_normal(void* job);
HRESULT To8BitSlice_SIMD(void* job);
HRESULT To8BitSlice_normal(void* job);
