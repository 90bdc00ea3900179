/*
 * Replaces the executable's global operator new forms so that a test can make chosen allocations
 * fail. Each operator first asks AllocShouldFail, which counts the call against the thread's
 * innermost scope; on true it throws or returns null, otherwise it forwards to the real allocator
 * under an Inside guard. The scopes form a stack per thread, linked through m_outer, so they must
 * end in reverse order on the thread that made them.
 */
#include "AllocFailSeam.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <new>

// clang links its sanitizer runtimes into the executable, where this file's
// operators replace the runtime's (weak) ones: there is nothing after the
// executable to forward to, so allocation and release both go through
// malloc and free (which the sanitizer still watches). Elsewhere (no
// sanitizer, or g++'s shared runtimes) the next operator new is looked up.
#if defined(__clang__) && defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define KEL_ALLOC_SEAM_OWN_HEAP 1
#endif
#endif

namespace kel_test {
namespace {

thread_local ScopedAllocFailure* t_scope = nullptr;
// A depth rather than a flag, so that leaving a nested forward does not end the outer one.
thread_local int t_inside = 0;  // inside a forwarded operator new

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
  // With skip 1 and count 2, n = 0 passes, 1 and 2 fail, 3 passes. Subtracting after the first
  // test cannot wrap, while skip + count could overflow.
  if (n < s->m_skip || n - s->m_skip >= s->m_count) return false;
  ++s->m_failed;
  return true;
}

}  // namespace kel_test

namespace {

#if defined(KEL_ALLOC_SEAM_OWN_HEAP)

void* Allocate(std::size_t size) {
  // malloc(0) may return null, which would be taken for exhausted memory.
  if (size == 0) size = 1;
  for (;;) {
    if (void* p = std::malloc(size)) return p;
    // Read again on each round: a handler may free memory, install another handler or throw.
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}
void* NextScalar(std::size_t size) { return Allocate(size); }
void* NextArray(std::size_t size) { return Allocate(size); }
void* NextNothrowScalar(std::size_t size) noexcept {
  try {
    return Allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* NextNothrowArray(std::size_t size) noexcept { return NextNothrowScalar(size); }

#else

template <class Fn>
Fn Resolve(const char* name) {
  void* p = dlsym(RTLD_NEXT, name);
  if (p == nullptr) {
    std::fprintf(stderr, "AllocFailSeam: no %s after the executable\n", name);
    std::abort();
  }
  return reinterpret_cast<Fn>(p);
}

using ScalarFn = void* (*)(std::size_t);
using NothrowFn = void* (*)(std::size_t, const std::nothrow_t&) noexcept;

void* NextScalar(std::size_t size) {
  // Looked up on the first call, so allocations made during static initialisation work too.
  static const ScalarFn next = Resolve<ScalarFn>("_Znwm");
  return next(size);
}
void* NextArray(std::size_t size) {
  static const ScalarFn next = Resolve<ScalarFn>("_Znam");
  return next(size);
}
void* NextNothrowScalar(std::size_t size) noexcept {
  static const NothrowFn next = Resolve<NothrowFn>("_ZnwmRKSt9nothrow_t");
  return next(size, std::nothrow);
}
void* NextNothrowArray(std::size_t size) noexcept {
  static const NothrowFn next = Resolve<NothrowFn>("_ZnamRKSt9nothrow_t");
  return next(size, std::nothrow);
}

#endif

}  // namespace

void* operator new(std::size_t size) {
  // Asked before the guard exists; with t_inside already raised no request would ever fail.
  if (kel_test::AllocShouldFail(kel_test::kAllocScalar)) throw std::bad_alloc();
  // A runtime's operator new[] may call operator new, which lands here again. The guard keeps that
  // inner call uncounted, and its destructor lowers the depth even when the forward throws.
  kel_test::Inside inside;
  return NextScalar(size);
}

void* operator new[](std::size_t size) {
  if (kel_test::AllocShouldFail(kel_test::kAllocArray)) throw std::bad_alloc();
  kel_test::Inside inside;
  return NextArray(size);
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (kel_test::AllocShouldFail(kel_test::kAllocNothrowScalar)) return nullptr;
  kel_test::Inside inside;
  return NextNothrowScalar(size);
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  if (kel_test::AllocShouldFail(kel_test::kAllocNothrowArray)) return nullptr;
  kel_test::Inside inside;
  return NextNothrowArray(size);
}

#if defined(KEL_ALLOC_SEAM_OWN_HEAP)
// These pair with the malloc in Allocate, so they exist only where that is used.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
#endif
