// The binary interface of the image-resize module: the types, constants and
// entry-point signatures that the binding resolves by name. Shared by the
// binding (runtime/IppBinding) and the module itself (modules/ipp); it depends
// on nothing else.
#pragma once
#include <cstdint>

using Ipp8u = uint8_t;
using Ipp32u = uint32_t;
using Ipp32s = int32_t;
using IppStatus = int32_t;

// Extents in pixels, not bytes. The resize signatures take this struct by value, so both sides
// must agree on its layout and field order.
struct IppiSize {
  int32_t width;
  int32_t height;
};
// Has the same layout as IppiSize but is a distinct type, so a call that swaps an offset and a
// size does not compile. It serves as the destination offset in the resize calls and as the anchor
// in the erode call.
struct IppiPoint {
  int32_t x;
  int32_t y;
};
// Holds an origin and extents, not two corners: {10, 20, 30, 40} covers columns 10 to 39 and rows
// 20 to 59. Of the signatures below, only PFN_ippiResizeGetBufSize takes it.
struct IppiRect {
  int32_t x;
  int32_t y;
  int32_t width;
  int32_t height;
};
// These structs are passed by value between separately built binaries. A wider field or added
// padding would shift the arguments without any link error, so the sizes are pinned here: two or
// four 4-byte integers give 8 or 16.
static_assert(sizeof(IppiSize) == 8 && sizeof(IppiPoint) == 8 && sizeof(IppiRect) == 16);

// Enumerations cross the interface as 32-bit integers.
using IppiInterpolationType = int32_t;
// The codes are interface values, not consecutive indexes: 1, 2, then 8. Don't renumber them or
// use them to index a table.
inline constexpr IppiInterpolationType ippNearest = 1;
inline constexpr IppiInterpolationType ippLinear = 2;
// Super-sampling has its own init and resize signatures. Its resize call takes neither a border
// type nor a border value, so the linear and super pointers can't be exchanged.
inline constexpr IppiInterpolationType ippSuper = 8;

using IppiBorderType = int32_t;
// Repeats the edge pixels outward, so the borderValue argument of the linear resize carries no
// information in this mode.
inline constexpr IppiBorderType ippBorderRepl = 1;

// Status codes: 0 success, negative failure.
inline constexpr IppStatus ippStsNoErr = 0;
inline constexpr IppStatus ippStsNoMemErr = -4;
// ResizeBuffer_8u is documented to return this code, not ippStsNumChannelsErr, for a channel count
// other than 1, 3 or 4.
inline constexpr IppStatus ippStsBadArgErr = -5;
inline constexpr IppStatus ippStsSizeErr = -6;
inline constexpr IppStatus ippStsNullPtrErr = -8;
inline constexpr IppStatus ippStsContextMatchErr = -13;
// Steps are distances in bytes between row starts, not pixel counts: a row of 100 four-channel
// 8-bit pixels occupies 400 bytes.
inline constexpr IppStatus ippStsStepErr = -14;
inline constexpr IppStatus ippStsInterpolationErr = -22;
inline constexpr IppStatus ippStsNumChannelsErr = -53;
inline constexpr IppStatus ippStsBorderErr = -225;
// Reported by the binding when the module or a needed entry point is missing.
inline constexpr IppStatus ippStsNotLoaded = -118;

// Opaque resize state, laid out by the module inside caller memory.
struct IppiResizeSpec_32f;

extern "C" {
using PFN_ippiCopy_8u_C4MR = IppStatus (*)(const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep, IppiSize roi,
                                           const Ipp8u* mask, int maskStep);
using PFN_ippiSet_8u_C1R = IppStatus (*)(Ipp8u value, Ipp8u* dst, int dstStep, IppiSize roi);
using PFN_ippiSet_8u_C4MR = IppStatus (*)(const Ipp8u value[4], Ipp8u* dst, int dstStep, IppiSize roi,
                                          const Ipp8u* mask, int maskStep);
using PFN_ippiErode_8u_C1R = IppStatus (*)(const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep, IppiSize roi,
                                           const Ipp8u* mask, IppiSize maskSize, IppiPoint anchor);
using PFN_ippiXor_8u_C1IR = IppStatus (*)(const Ipp8u* src, int srcStep, Ipp8u* srcDst, int srcDstStep,
                                          IppiSize roi);
using PFN_ippiThreshold_LTVal_8u_C1R = IppStatus (*)(const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep,
                                                     IppiSize roi, Ipp8u threshold, Ipp8u value);
using PFN_ippiThreshold_GTVal_8u_C1IR = IppStatus (*)(Ipp8u* srcDst, int srcDstStep, IppiSize roi,
                                                      Ipp8u threshold, Ipp8u value);
using PFN_ippiResizeGetBufferSize_8u = IppStatus (*)(const IppiResizeSpec_32f* spec, IppiSize dstSize,
                                                     Ipp32u channels, int* bufferSize);
using PFN_ippiResizeGetBufSize = IppStatus (*)(IppiRect srcRoi, IppiRect dstRoi, int channels, int interpolation,
                                               int* bufferSize);
using PFN_ippiResizeGetSize_8u = IppStatus (*)(IppiSize srcSize, IppiSize dstSize,
                                               IppiInterpolationType interpolation, Ipp32u antialiasing,
                                               int* specSize, int* initBufferSize);
using PFN_ippiResizeLinearInit_8u = IppStatus (*)(IppiSize srcSize, IppiSize dstSize, IppiResizeSpec_32f* spec);
using PFN_ippiResizeSuperInit_8u = IppStatus (*)(IppiSize srcSize, IppiSize dstSize, IppiResizeSpec_32f* spec);
using PFN_ippiResizeLinear_8u = IppStatus (*)(const Ipp8u* src, Ipp32s srcStep, Ipp8u* dst, Ipp32s dstStep,
                                              IppiPoint dstOffset, IppiSize dstSize, IppiBorderType border,
                                              const Ipp8u* borderValue, const IppiResizeSpec_32f* spec,
                                              Ipp8u* buffer);
using PFN_ippiResizeSuper_8u = IppStatus (*)(const Ipp8u* src, Ipp32s srcStep, Ipp8u* dst, Ipp32s dstStep,
                                             IppiPoint dstOffset, IppiSize dstSize, const IppiResizeSpec_32f* spec,
                                             Ipp8u* buffer);
using PFN_ippMalloc = void* (*)(int length);
using PFN_ippFree = void (*)(void* ptr);
using PFN_ippsMalloc_8u = Ipp8u* (*)(int length);
using PFN_ippsFree = void (*)(void* ptr);
}
