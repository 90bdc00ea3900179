/*
 * Converts images between 4-byte and 8-byte pixels with lookup tables that the converter builds on
 * construction. The public methods pick a SIMD or a normal entry point, which binds a row kernel,
 * a matching pool callback and the pixel sizes into one conversion object. That object checks the
 * arguments, then either runs the kernel on the calling thread or splits the rows into slices for
 * the thread pool and waits for them. Conversions read the tables without a lock, so a table must
 * not be rebuilt while a conversion is running.
 */
#include "pixel/ColorDepthConverter.h"

#include <memory>
#include <new>

#include "pixel/ColorDepthKernels.h"
#include "pixel/CpuSimdLevel.h"
#include "runtime/DumpMsg.h"

using KelPixel::ConvertRowsFn;

namespace {

constexpr int32_t kMaxLevels = 65535;

// Takes the pointer by reference and nulls it, so freeing twice is harmless and a null table marks
// one that was not built.
template <typename T>
void FreeTable(T*& table) {
  delete[] table;
  table = nullptr;
}

// The SSE4.1 kernels only where the processor has SSE4.1.
ConvertRowsFn To16BitKernel(bool simd) {
  // Tests the hardware level itself, so calling a SIMD entry point directly on a processor without
  // SSE4.1 still ends up in the plain kernel.
  return simd && KelPixel::HardwareCpuSimdLevel() >= CPU_SIMD_SSE41 ? &KelPixel::To16BitRows_SSE41
                                                                    : &KelPixel::To16BitRows_Plain;
}
ConvertRowsFn To8BitKernel(bool simd) {
  return simd && KelPixel::HardwareCpuSimdLevel() >= CPU_SIMD_SSE41 ? &KelPixel::To8BitRows_SSE41
                                                                   : &KelPixel::To8BitRows_Plain;
}

// The pool passes a callback just one untyped pointer, so the direction and the SIMD choice are
// fixed at compile time. The context must point to a ConvertJob that outlives the task.
template <ConvertRowsFn (*Kernel)(bool), bool Simd>
HRESULT RunSlice(void* context) {
  if (context == nullptr) return E_POINTER;
  Kernel(Simd)(*static_cast<const ConvertJob*>(context));
  return S_OK;
}

}  // namespace

// One conversion through either the pool or the calling thread.
struct ColorDepthConversion {
  ColorDepthConverter* converter;
  const char* name;
  // The kernel and the slice callback must describe the same conversion, because a slice the pool
  // refuses is run through the kernel instead.
  ConvertRowsFn kernel;
  HRESULT (*slice)(void*);
  int srcPixelBytes;
  int dstPixelBytes;

  HRESULT Run(const BYTE* src, int width, int height, int srcStride, UINT maxValue, BYTE* dst, int dstStride,
              const WORD* table) const;
};

HRESULT ColorDepthConversion::Run(const BYTE* src, int width, int height, int srcStride, UINT maxValue, BYTE* dst,
                                  int dstStride, const WORD* table) const {
  // Pointers are checked before the size, so a null pointer fails even for an empty image. A table
  // whose build failed is null and is reported here too.
  if (src == nullptr || dst == nullptr || table == nullptr) return E_POINTER;
  if (width <= 0 || height <= 0) return S_OK;
  // Strides count bytes, and negative ones are rejected as well. The product is taken in 64 bits
  // because a width of 300000000 at 8 bytes per pixel would overflow an int.
  if (srcStride < static_cast<int64_t>(width) * srcPixelBytes || dstStride < static_cast<int64_t>(width) * dstPixelBytes) {
    DumpMsgA("ColorDepthConverter::%s Error. Stride shorter than a row: width = %d, srcStride = %d, dstStride = %d\n",
             name, width, srcStride, dstStride);
    return E_INVALIDARG;
  }
  // Describes the full image. Slices copy it and narrow only the row range, so the src and dst
  // pointers keep pointing at the image start and row numbers stay absolute.
  ConvertJob whole{src, width, height, srcStride, dst, dstStride, maxValue, 0, width, 0, height, table};
  // Mode 0 does all the work on the calling thread and leaves the pool alone.
  if (converter->GetMode() == 0) {
    kernel(whole);
    return S_OK;
  }

  INT maxThreads = converter->m_threadPool.GetMaxThreads();
  // At least one slice is needed, since the count is used as a divisor below.
  const int32_t slices = maxThreads > 0 ? maxThreads : 1;
  converter->m_nSliceCount.store(static_cast<UINT>(slices), std::memory_order_relaxed);
  // Tasks hold pointers into these arrays, so they have to stay alive until the waiting loop has
  // finished.
  std::unique_ptr<ConvertJob[]> jobs(new (std::nothrow) ConvertJob[slices]);
  std::unique_ptr<UINT[]> ids(new (std::nothrow) UINT[slices]);
  std::unique_ptr<bool[]> queued(new (std::nothrow) bool[slices]);
  if (!jobs || !ids || !queued) {
    DumpMsgA("ColorDepthConverter::%s Error. Out of memory for %d slices\n", name, slices);
    return E_OUTOFMEMORY;
  }
  const int32_t rows = static_cast<int32_t>(static_cast<UINT>(height) / static_cast<UINT>(slices));
  for (int32_t i = 0; i < slices; ++i) {
    jobs[i] = whole;
    jobs[i].nFirstRow = i * rows;
    // The last slice takes the remainder. Height 10 in 4 slices gives rows 0-2, 2-4, 4-6 and 6-10,
    // each end exclusive. With height 3 and 8 slices, rows is 0, so seven slices are empty and the
    // last one does everything.
    jobs[i].nEndRow = i == slices - 1 ? height : (i + 1) * rows;
  }
  // All slices are handed out before the first wait; waiting inside this loop would make them run
  // one after another.
  for (int32_t i = 0; i < slices; ++i) {
    queued[i] = SUCCEEDED(converter->m_threadPool.AddTask(slice, &jobs[i], &ids[i], 0));
    // A slice the pool cannot take runs here, so every row is converted.
    if (!queued[i]) kernel(jobs[i]);
  }
  HRESULT result = S_OK;
  // Continues after a failure, because later slices may still be using the job array. The first
  // failure is the one returned, and a failed wait takes precedence over the result of the slice
  // itself.
  for (int32_t i = 0; i < slices; ++i) {
    if (!queued[i]) continue;
    HRESULT sliceResult = S_OK;
    const HRESULT hrWait = converter->m_threadPool.WaitTask(ids[i], INFINITE, &sliceResult);
    // A slice that did not run (the pool stopping) makes the conversion fail.
    if (FAILED(hrWait) && SUCCEEDED(result)) result = hrWait;
    else if (FAILED(sliceResult) && SUCCEEDED(result)) result = sliceResult;
  }
  return result;
}

ColorDepthConverter::ColorDepthConverter()
    : m_nMode(1),
      m_pDecodeTable(nullptr),
      m_pFineEncodeTable(nullptr),
      m_nFineFactor(16),
      m_pDecode12Table(nullptr),
      m_pEncodeTable(nullptr),
      m_threadPool(),
      m_nSliceCount(1) {
  // The builders free the old tables first, so the pointers must already be null here. If a build
  // fails, the object still exists, and conversions that need the table return E_POINTER.
  BuildDecodeTables(KelPixel::kCodeLevels);
  BuildEncodeTables(KelPixel::kCodeLevels);
}

ColorDepthConverter::~ColorDepthConverter() {
  FreeTable(m_pDecodeTable);
  FreeTable(m_pFineEncodeTable);
  FreeTable(m_pDecode12Table);
  FreeTable(m_pEncodeTable);
}

HRESULT ColorDepthConverter::BuildDecodeTables(int levels) {
  FreeTable(m_pDecodeTable);
  FreeTable(m_pDecode12Table);
  // The old tables are already gone at this point, so a rejected level count leaves the converter
  // without decode tables, not with the previous ones.
  if (levels < KelPixel::kCodeLevels || levels > kMaxLevels) {
    DumpMsgA("ColorDepthConverter::BuildDecodeTables Error. levels = %d\n", levels);
    return E_INVALIDARG;
  }
  // The extra entry makes the index levels itself valid. Both allocations are tried before the
  // check, and if either fails both are released, so the two tables exist together or not at all.
  m_pDecodeTable = new (std::nothrow) double[levels + 1];
  m_pDecode12Table = new (std::nothrow) WORD[levels + 1];
  if (m_pDecodeTable == nullptr || m_pDecode12Table == nullptr) {
    FreeTable(m_pDecodeTable);
    FreeTable(m_pDecode12Table);
    return E_OUTOFMEMORY;
  }
  KelPixel::FillDecodeTables(levels, m_pDecodeTable, m_pDecode12Table);
  return S_OK;
}

HRESULT ColorDepthConverter::BuildEncodeTables(int levels) {
  FreeTable(m_pFineEncodeTable);
  FreeTable(m_pEncodeTable);
  // Unlike the decode side, any count from 1 up is accepted. A rejected value again leaves both
  // encode tables null.
  if (levels < 1 || levels > kMaxLevels) {
    DumpMsgA("ColorDepthConverter::BuildEncodeTables Error. levels = %d\n", levels);
    return E_INVALIDARG;
  }
  // The fine table grows with the level count: 1000 levels at a factor of 16 take 16001 entries.
  // The other encode table has a fixed size whatever the level count.
  m_pFineEncodeTable = new (std::nothrow) WORD[static_cast<size_t>(m_nFineFactor) * levels + 1];
  m_pEncodeTable = new (std::nothrow) WORD[KelPixel::kEncodeTableSize];
  if (m_pFineEncodeTable == nullptr || m_pEncodeTable == nullptr) {
    FreeTable(m_pFineEncodeTable);
    FreeTable(m_pEncodeTable);
    return E_OUTOFMEMORY;
  }
  KelPixel::FillEncodeTables(levels, m_nFineFactor, m_pFineEncodeTable, m_pEncodeTable);
  return S_OK;
}

// The unnamed BYTE and ULONGLONG arguments have no effect. GetCpuSimdLevel picks the entry point
// here, and the kernel choice later tests the hardware level separately.
HRESULT ColorDepthConverter::To16Bit(const BYTE* src, int width, int height, int srcStride, BYTE, ULONGLONG, WORD* dst,
                                     int dstStride) {
  return GetCpuSimdLevel() >= CPU_SIMD_SSE41 ? To16Bit_SIMD(this, src, width, height, srcStride, 65535, dst, dstStride)
                                             : To16Bit_normal(this, src, width, height, srcStride, 65535, dst, dstStride);
}

HRESULT ColorDepthConverter::To8Bit(const WORD* src, int width, int height, int srcStride, BYTE, ULONGLONG, BYTE* dst,
                                    int dstStride) {
  return GetCpuSimdLevel() >= CPU_SIMD_SSE41 ? To8Bit_SIMD(this, src, width, height, srcStride, 255, dst, dstStride)
                                             : To8Bit_normal(this, src, width, height, srcStride, 255, dst, dstStride);
}

HRESULT ColorDepthConverter::ReleaseIdleThreads() { return m_threadPool.StopIdleThreads(); }

namespace {

HRESULT Convert16(ColorDepthConverter* converter, bool simd, const BYTE* src, int width, int height, int srcStride,
                  UINT maxValue, WORD* dst, int dstStride) {
  // Must come first, since the table is fetched through the converter before Run gets to check
  // anything.
  if (converter == nullptr) return E_POINTER;
  const ColorDepthConversion conversion{converter, simd ? "To16Bit_SIMD" : "To16Bit_normal", To16BitKernel(simd),
                                        simd ? &To16BitSlice_SIMD : &To16BitSlice_normal, 4, 8};
  // Results above 65535 do not fit the 16-bit words.
  return conversion.Run(src, width, height, srcStride, maxValue < 65535u ? maxValue : 65535u,
                        reinterpret_cast<BYTE*>(dst), dstStride, converter->Decode12Table());
}

HRESULT Convert8(ColorDepthConverter* converter, bool simd, const WORD* src, int width, int height, int srcStride,
                 UINT maxValue, BYTE* dst, int dstStride) {
  if (converter == nullptr) return E_POINTER;
  // Pixel sizes are the reverse of Convert16: a row 100 pixels wide needs a source stride of at
  // least 800 bytes and a destination stride of at least 400.
  const ColorDepthConversion conversion{converter, simd ? "To8Bit_SIMD" : "To8Bit_normal", To8BitKernel(simd),
                                        simd ? &To8BitSlice_SIMD : &To8BitSlice_normal, 8, 4};
  return conversion.Run(reinterpret_cast<const BYTE*>(src), width, height, srcStride, maxValue, dst, dstStride,
                        converter->EncodeTable());
}

}  // namespace

HRESULT To16Bit_SIMD(ColorDepthConverter* converter, const BYTE* src, int width, int height, int srcStride,
                     UINT maxValue, WORD* dst, int dstStride) {
  return Convert16(converter, true, src, width, height, srcStride, maxValue, dst, dstStride);
}
HRESULT To16Bit_normal(ColorDepthConverter* converter, const BYTE* src, int width, int height, int srcStride,
                       UINT maxValue, WORD* dst, int dstStride) {
  return Convert16(converter, false, src, width, height, srcStride, maxValue, dst, dstStride);
}
HRESULT To8Bit_SIMD(ColorDepthConverter* converter, const WORD* src, int width, int height, int srcStride,
                    UINT maxValue, BYTE* dst, int dstStride) {
  return Convert8(converter, true, src, width, height, srcStride, maxValue, dst, dstStride);
}
HRESULT To8Bit_normal(ColorDepthConverter* converter, const WORD* src, int width, int height, int srcStride,
                      UINT maxValue, BYTE* dst, int dstStride) {
  return Convert8(converter, false, src, width, height, srcStride, maxValue, dst, dstStride);
}

// These four wrappers give the pool plain functions with its callback signature. Each selects its
// kernel again when it runs, using the same hardware test as the kernel stored in the conversion.
HRESULT To16BitSlice_SIMD(void* job) { return RunSlice<To16BitKernel, true>(job); }
HRESULT To16BitSlice_normal(void* job) { return RunSlice<To16BitKernel, false>(job); }
HRESULT To8BitSlice_SIMD(void* job) { return RunSlice<To8BitKernel, true>(job); }
HRESULT To8BitSlice_normal(void* job) { return RunSlice<To8BitKernel, false>(job); }
