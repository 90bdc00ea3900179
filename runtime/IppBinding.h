// The binding to the image-resize module: one process-wide table of its entry
// points, resolved by name when the module is loaded at run time, and the 8-bit
// resize built on it.
#pragma once
#include <cstddef>
#include <string>

#include "platform/KelTypes.h"
#include "runtime/IppTypes.h"

// Entry points in table order, then the module handle; every entry is null
// until resolved. Only the resize entries and ippsMalloc_8u/ippsFree are called.
// The binding is counted: each successful Load adds one and each Unload removes
// one; the module is freed with the last.
struct IppFunctionTable {
  constexpr IppFunctionTable() = default;
  ~IppFunctionTable();
  IppFunctionTable(const IppFunctionTable&) = delete;
  IppFunctionTable& operator=(const IppFunctionTable&) = delete;

  // TRUE when bound (at once when already bound). A null path loads the default
  // module beside the host executable (g_strIppRelativePath).
  BOOL Load(const WCHAR* path);
  // Drops one binding; the module is freed with the last.
  void Unload();
  bool IsLoaded() const;

  PFN_ippiCopy_8u_C4MR ippiCopy_8u_C4MR = nullptr;                      // 0
  PFN_ippiSet_8u_C1R ippiSet_8u_C1R = nullptr;                          // 1
  PFN_ippiSet_8u_C4MR ippiSet_8u_C4MR = nullptr;                        // 2
  PFN_ippiErode_8u_C1R ippiErode_8u_C1R = nullptr;                      // 3
  PFN_ippiXor_8u_C1IR ippiXor_8u_C1IR = nullptr;                        // 4
  PFN_ippiThreshold_LTVal_8u_C1R ippiThreshold_LTVal_8u_C1R = nullptr;  // 5
  PFN_ippiThreshold_GTVal_8u_C1IR ippiThreshold_GTVal_8u_C1IR = nullptr;  // 6
  PFN_ippiResizeGetBufferSize_8u ippiResizeGetBufferSize_8u = nullptr;  // 7
  PFN_ippiResizeGetBufSize ippiResizeGetBufSize = nullptr;              // 8
  PFN_ippiResizeGetSize_8u ippiResizeGetSize_8u = nullptr;              // 9
  PFN_ippiResizeLinearInit_8u ippiResizeLinearInit_8u = nullptr;        // 10
  PFN_ippiResizeLinear_8u ippiResizeLinear_8u_C1R = nullptr;            // 11
  PFN_ippiResizeLinear_8u ippiResizeLinear_8u_C3R = nullptr;            // 12
  PFN_ippiResizeLinear_8u ippiResizeLinear_8u_C4R = nullptr;            // 13
  PFN_ippiResizeSuperInit_8u ippiResizeSuperInit_8u = nullptr;          // 14
  PFN_ippiResizeSuper_8u ippiResizeSuper_8u_C1R = nullptr;              // 15
  PFN_ippiResizeSuper_8u ippiResizeSuper_8u_C3R = nullptr;              // 16
  PFN_ippiResizeSuper_8u ippiResizeSuper_8u_C4R = nullptr;              // 17
  PFN_ippMalloc ippMalloc = nullptr;                                    // 18
  PFN_ippFree ippFree = nullptr;                                        // 19
  PFN_ippsMalloc_8u ippsMalloc_8u = nullptr;                            // 20
  PFN_ippsFree ippsFree = nullptr;                                      // 21
  HMODULE m_hModule = nullptr;                                          // 22
  LONG m_nBindCount = 0;  // bindings outstanding

 private:
  void m_fnClear();
};

static_assert(offsetof(IppFunctionTable, ippiCopy_8u_C4MR) == 0 * sizeof(void*));
static_assert(offsetof(IppFunctionTable, ippiResizeGetBufferSize_8u) == 7 * sizeof(void*));
static_assert(offsetof(IppFunctionTable, ippiResizeGetSize_8u) == 9 * sizeof(void*));
static_assert(offsetof(IppFunctionTable, ippiResizeLinearInit_8u) == 10 * sizeof(void*));
static_assert(offsetof(IppFunctionTable, ippiResizeLinear_8u_C4R) == 13 * sizeof(void*));
static_assert(offsetof(IppFunctionTable, ippiResizeSuperInit_8u) == 14 * sizeof(void*));
static_assert(offsetof(IppFunctionTable, ippiResizeSuper_8u_C4R) == 17 * sizeof(void*));
static_assert(offsetof(IppFunctionTable, ippMalloc) == 18 * sizeof(void*));
static_assert(offsetof(IppFunctionTable, ippsMalloc_8u) == 20 * sizeof(void*));
static_assert(offsetof(IppFunctionTable, ippsFree) == 21 * sizeof(void*));
static_assert(offsetof(IppFunctionTable, m_hModule) == 22 * sizeof(void*));

extern IppFunctionTable g_IppFunctionTable;
// The module's path relative to the host executable's folder.
extern const std::u16string g_strIppRelativePath;

// Interpolation codes of ResizeBuffer_8u: ippSuper (8) super-samples, any other
// value interpolates linearly with a replicated border.
// Results: 0 success; -118 the module is not loaded or lacks an entry point the
// resize needs; -5 channels not 1, 3 or 4; -4 a buffer of nonzero size could not
// be allocated; otherwise the first failing module status. dst is written only
// on success.
IppStatus ResizeBuffer_8u(int32_t interpolation, int32_t channels, const Ipp8u* src, IppiSize srcSize,
                          int32_t srcStep, Ipp8u* dst, IppiSize dstSize, IppiPoint dstOffset, int32_t dstStep);
