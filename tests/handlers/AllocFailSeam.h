// Allocation failures on request, for the handlers test executable. It
// replaces the four forms of operator new (throwing and nothrow, scalar and
// array). An allocation that is not to fail goes on to the operator new the
// executable would otherwise use (the sanitizer's where one is linked as a
// shared runtime, so leak and mismatch checks hold as before). Aligned forms
// are not touched.
#pragma once
#include <cstdint>

namespace kel_test {

enum AllocForm : unsigned {
  kAllocScalar = 1u << 0,         // operator new(size)
  kAllocArray = 1u << 1,          // operator new[](size)
  kAllocNothrowScalar = 1u << 2,  // operator new(size, nothrow)
  kAllocNothrowArray = 1u << 3,   // operator new[](size, nothrow)
  kAllocThrowing = kAllocScalar | kAllocArray,
  kAllocNothrow = kAllocNothrowScalar | kAllocNothrowArray,
  kAllocAnyForm = kAllocThrowing | kAllocNothrow,
};

// While it lives, on the thread that made it: of the allocations in the
// selected forms, the first `skip` succeed, the next `count` fail (the
// throwing forms throw std::bad_alloc, the nothrow forms return null) and the
// later ones succeed. An allocation the runtime's operator new makes inside
// another one is not counted. Scopes nest; the innermost one counts.
class ScopedAllocFailure {
 public:
  explicit ScopedAllocFailure(unsigned forms, uint64_t skip = 0, uint64_t count = 1);
  ~ScopedAllocFailure();
  ScopedAllocFailure(const ScopedAllocFailure&) = delete;
  ScopedAllocFailure& operator=(const ScopedAllocFailure&) = delete;

  // Allocations in the selected forms seen so far, and how many failed.
  uint64_t Seen() const { return m_seen; }
  uint64_t Failed() const { return m_failed; }

 private:
  friend bool AllocShouldFail(unsigned form);
  unsigned m_forms;
  uint64_t m_skip;
  uint64_t m_count;
  uint64_t m_seen = 0;
  uint64_t m_failed = 0;
  ScopedAllocFailure* m_outer;
};

// Counts one allocation in `form` against the thread's innermost scope; true
// when it is to fail. Used by the replaced operators.
bool AllocShouldFail(unsigned form);

}  // namespace kel_test
