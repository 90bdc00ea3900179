// The module's exported entry points (C linkage), looked up by name by the
// binding. Variants for the tests are built from this file with:
//   KEL_IPP_NO_MEMORY      ippsMalloc_8u never hands out memory
//   KEL_IPP_OMIT_PARTIAL   no ippiResizeLinear_8u_C3R and no ippiResizeSuper_8u_C4R
//   KEL_IPP_OMIT_CORE      no ippiResizeGetBufferSize_8u
#include "ResizeCore.h"

// Forwards exported C calls to the KelIpp engine, fixing the resize kind and channel count that
// each exported resize name carries. A caller asks for the spec size, lets the Init of the wanted
// kind fill that memory, asks for the work buffer size, and then resizes one tile or many with the
// same spec. Linear resizes pass through a shared helper that checks the border type, while
// super-sampling ones go straight to the engine. No state is held here between calls; tables and
// scratch rows live in the caller's memory.
#define KEL_IPP_EXPORT extern "C" __attribute__((visibility("default")))

using KelIpp::Kind;

// The size depends on the interpolation as well as on both image sizes, so ask with the same three
// values that the later Init stands for.
KEL_IPP_EXPORT IppStatus ippiResizeGetSize_8u(IppiSize srcSize, IppiSize dstSize, IppiInterpolationType interpolation,
                                              Ipp32u antialiasing, int* specSize, int* initBufferSize) {
  return KelIpp::GetSize(srcSize, dstSize, interpolation, antialiasing, specSize, initBufferSize);
}

// Records the linear kind in the spec; passing that spec to a super-sampling resize gives
// ippStsContextMatchErr.
KEL_IPP_EXPORT IppStatus ippiResizeLinearInit_8u(IppiSize srcSize, IppiSize dstSize, IppiResizeSpec_32f* spec) {
  return KelIpp::Init(Kind::Linear, srcSize, dstSize, spec);
}

// Needs memory sized with ippSuper: shrinking 100 columns to 10 takes ten weights per column here,
// where linear takes two.
KEL_IPP_EXPORT IppStatus ippiResizeSuperInit_8u(IppiSize srcSize, IppiSize dstSize, IppiResizeSpec_32f* spec) {
  return KelIpp::Init(Kind::Super, srcSize, dstSize, spec);
}

#ifndef KEL_IPP_OMIT_CORE
// dstSize is the tile, which may be smaller than the whole destination. A buffer sized for one
// tile width also serves narrower tiles with the same channel count.
KEL_IPP_EXPORT IppStatus ippiResizeGetBufferSize_8u(const IppiResizeSpec_32f* spec, IppiSize dstSize, Ipp32u channels,
                                                    int* bufferSize) {
  return KelIpp::GetBufferSize(spec, dstSize, channels, bufferSize);
}
#endif

namespace {
IppStatus Linear(int32_t channels, const Ipp8u* src, Ipp32s srcStep, Ipp8u* dst, Ipp32s dstStep, IppiPoint dstOffset,
                 IppiSize dstSize, IppiBorderType border, const IppiResizeSpec_32f* spec, Ipp8u* buffer) {
  // Only the replicated border is offered; the border value is not used by it.
  if (border != ippBorderRepl) return ippStsBorderErr;
  // The border test comes before the engine's own checks, so a call with a wrong border and a null
  // pointer reports the border.
  return KelIpp::Resize(Kind::Linear, channels, src, srcStep, dst, dstStep, dstOffset, dstSize, spec, buffer);
}
}  // namespace

// The unnamed pointer is the border value; it is ignored and may be null.
KEL_IPP_EXPORT IppStatus ippiResizeLinear_8u_C1R(const Ipp8u* src, Ipp32s srcStep, Ipp8u* dst, Ipp32s dstStep,
                                                 IppiPoint dstOffset, IppiSize dstSize, IppiBorderType border,
                                                 const Ipp8u*, const IppiResizeSpec_32f* spec, Ipp8u* buffer) {
  return Linear(1, src, srcStep, dst, dstStep, dstOffset, dstSize, border, spec, buffer);
}

#ifndef KEL_IPP_OMIT_PARTIAL
KEL_IPP_EXPORT IppStatus ippiResizeLinear_8u_C3R(const Ipp8u* src, Ipp32s srcStep, Ipp8u* dst, Ipp32s dstStep,
                                                 IppiPoint dstOffset, IppiSize dstSize, IppiBorderType border,
                                                 const Ipp8u*, const IppiResizeSpec_32f* spec, Ipp8u* buffer) {
  return Linear(3, src, srcStep, dst, dstStep, dstOffset, dstSize, border, spec, buffer);
}
#endif

KEL_IPP_EXPORT IppStatus ippiResizeLinear_8u_C4R(const Ipp8u* src, Ipp32s srcStep, Ipp8u* dst, Ipp32s dstStep,
                                                 IppiPoint dstOffset, IppiSize dstSize, IppiBorderType border,
                                                 const Ipp8u*, const IppiResizeSpec_32f* spec, Ipp8u* buffer) {
  return Linear(4, src, srcStep, dst, dstStep, dstOffset, dstSize, border, spec, buffer);
}

// There is no border argument because a super-sampling footprint stays inside the source image.
KEL_IPP_EXPORT IppStatus ippiResizeSuper_8u_C1R(const Ipp8u* src, Ipp32s srcStep, Ipp8u* dst, Ipp32s dstStep,
                                                IppiPoint dstOffset, IppiSize dstSize, const IppiResizeSpec_32f* spec,
                                                Ipp8u* buffer) {
  return KelIpp::Resize(Kind::Super, 1, src, srcStep, dst, dstStep, dstOffset, dstSize, spec, buffer);
}

KEL_IPP_EXPORT IppStatus ippiResizeSuper_8u_C3R(const Ipp8u* src, Ipp32s srcStep, Ipp8u* dst, Ipp32s dstStep,
                                                IppiPoint dstOffset, IppiSize dstSize, const IppiResizeSpec_32f* spec,
                                                Ipp8u* buffer) {
  return KelIpp::Resize(Kind::Super, 3, src, srcStep, dst, dstStep, dstOffset, dstSize, spec, buffer);
}

#ifndef KEL_IPP_OMIT_PARTIAL
KEL_IPP_EXPORT IppStatus ippiResizeSuper_8u_C4R(const Ipp8u* src, Ipp32s srcStep, Ipp8u* dst, Ipp32s dstStep,
                                                IppiPoint dstOffset, IppiSize dstSize, const IppiResizeSpec_32f* spec,
                                                Ipp8u* buffer) {
  return KelIpp::Resize(Kind::Super, 4, src, srcStep, dst, dstStep, dstOffset, dstSize, spec, buffer);
}
#endif

// Gives null for a length of zero or less, as well as when memory runs out.
KEL_IPP_EXPORT Ipp8u* ippsMalloc_8u(int length) {
#ifdef KEL_IPP_NO_MEMORY
  (void)length;
  return nullptr;
#else
  return KelIpp::Malloc(length);
#endif
}

KEL_IPP_EXPORT void ippsFree(void* ptr) { KelIpp::Free(ptr); }

// Goes through ippsMalloc_8u so that the variant without memory affects both allocators.
KEL_IPP_EXPORT void* ippMalloc(int length) { return ippsMalloc_8u(length); }

// Same release as ippsFree, so either one accepts memory from either allocator.
KEL_IPP_EXPORT void ippFree(void* ptr) { KelIpp::Free(ptr); }
