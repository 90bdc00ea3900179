#include "AllocFailSeam.h"

#include <cstdio>
#include <cstdlib>
#include <new>

#if !defined(__clang__)
#include <dlfcn.h>
#endif

namespace kel_test {
namespace {

constinit thread_local ScopedAllocFailure* t_scope = nullptr;
// Above 0 while the runtime's operator new runs: the allocations it makes
// itself (libstdc++'s array and nothrow forms call the scalar one) are part
// of the outer one.
constinit thread_local int t_inside = 0;

struct Inside {
  Inside() { ++t_inside; }
  ~Inside() { --t_inside; }
};

}  // namespace

ScopedAllocFailure::ScopedAllocFailure(unsigned forms, uint64_t skip, uint64_t count)
    : m_forms(forms), m_skip(skip), m_count(count), m_outer(t_scope) {
  t_scope = this;
}

ScopedAllocFailure::~ScopedAllocFailure() { t_scope = m_outer; }

bool AllocShouldFail(unsigned form) {
  ScopedAllocFailure* s = t_scope;
  if (s == nullptr || t_inside > 0 || (s->m_forms & form) == 0) return false;
  const uint64_t n = s->m_seen++;
  if (n < s->m_skip || n - s->m_skip >= s->m_count) return false;
  ++s->m_failed;
  return true;
}

}  // namespace kel_test

namespace {

using kel_test::AllocShouldFail;

#if !defined(__clang__)
// g++ links the runtime's operator new (libstdc++, or the sanitizer's shared
// runtime, which comes first) from a shared object: the next definition after
// this executable's.
using ThrowingNew = void* (*)(std::size_t);
using NothrowNew = void* (*)(std::size_t, const std::nothrow_t&) noexcept;

void* NextSymbol(const char* name) {
  void* f = dlsym(RTLD_NEXT, name);
  if (f == nullptr) {
    std::fprintf(stderr, "AllocFailSeam: no runtime definition of %s\n", name);
    std::abort();
  }
  return f;
}

struct NextNew {
  ThrowingNew scalar = reinterpret_cast<ThrowingNew>(NextSymbol("_Znwm"));
  ThrowingNew array = reinterpret_cast<ThrowingNew>(NextSymbol("_Znam"));
  NothrowNew nothrowScalar = reinterpret_cast<NothrowNew>(NextSymbol("_ZnwmRKSt9nothrow_t"));
  NothrowNew nothrowArray = reinterpret_cast<NothrowNew>(NextSymbol("_ZnamRKSt9nothrow_t"));
};

const NextNew& Next() {
  static const NextNew next;
  return next;
}

void* ThrowingAllocation(unsigned form, ThrowingNew NextNew::*next, std::size_t size) {
  if (AllocShouldFail(form)) throw std::bad_alloc();
  kel_test::Inside inside;
  return (Next().*next)(size);
}

void* NothrowAllocation(unsigned form, NothrowNew NextNew::*next, std::size_t size) noexcept {
  if (AllocShouldFail(form)) return nullptr;
  kel_test::Inside inside;
  return (Next().*next)(size, std::nothrow);
}

}  // namespace

void* operator new(std::size_t size) { return ThrowingAllocation(kel_test::kAllocScalar, &NextNew::scalar, size); }
void* operator new[](std::size_t size) { return ThrowingAllocation(kel_test::kAllocArray, &NextNew::array, size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return NothrowAllocation(kel_test::kAllocNothrowScalar, &NextNew::nothrowScalar, size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return NothrowAllocation(kel_test::kAllocNothrowArray, &NextNew::nothrowArray, size);
}

#else
// clang links its sanitizer runtimes into the executable, where their
// operator new cannot be reached past this one: the seam keeps its own heap
// on malloc and replaces the releases to match.
void* HeapAllocation(std::size_t size) noexcept { return std::malloc(size != 0 ? size : 1); }

}  // namespace

void* operator new(std::size_t size) {
  void* p = AllocShouldFail(kel_test::kAllocScalar) ? nullptr : HeapAllocation(size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void* operator new[](std::size_t size) {
  void* p = AllocShouldFail(kel_test::kAllocArray) ? nullptr : HeapAllocation(size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return AllocShouldFail(kel_test::kAllocNothrowScalar) ? nullptr : HeapAllocation(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return AllocShouldFail(kel_test::kAllocNothrowArray) ? nullptr : HeapAllocation(size);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
#endif
