// The allocation-failure seam: each form fails when chosen, others pass on.
#include <gtest/gtest.h>

#include <new>
#include <thread>

#include "AllocFailSeam.h"

using kel_test::ScopedAllocFailure;

namespace {

// Each form in turn, by how it reports a failure.
void* TryForm(unsigned form) {
  // Calls the operators directly: a compiler may leave out the allocation of a new expression, but
  // not these calls.
  switch (form) {
    case kel_test::kAllocScalar:
      try {
        return ::operator new(16);
      } catch (const std::bad_alloc&) {
        return nullptr;
      }
    case kel_test::kAllocArray:
      try {
        return ::operator new[](16);
      } catch (const std::bad_alloc&) {
        return nullptr;
      }
    case kel_test::kAllocNothrowScalar: return ::operator new(16, std::nothrow);
    default: return ::operator new[](16, std::nothrow);
  }
}

void Free(unsigned form, void* p) {
  // Scalar and array forms need their own delete, or a sanitizer reports a mismatch.
  if (form == kel_test::kAllocScalar || form == kel_test::kAllocNothrowScalar) {
    ::operator delete(p);
  } else {
    ::operator delete[](p);
  }
}

constexpr unsigned kForms[] = {kel_test::kAllocScalar, kel_test::kAllocArray, kel_test::kAllocNothrowScalar,
                               kel_test::kAllocNothrowArray};

TEST(AllocFailSeam, OnlyTheChosenFormFailsAndOnlyTheChosenCount) {
  for (unsigned chosen : kForms) {
    SCOPED_TRACE(chosen);
    ScopedAllocFailure scope(chosen, /*skip=*/1, /*count=*/2);
    // The other forms run first, while the chosen one has seen nothing, and must not use up its
    // skip.
    for (unsigned other : kForms) {
      if (other == chosen) continue;
      void* p = TryForm(other);
      EXPECT_NE(p, nullptr);
      Free(other, p);
    }
    void* first = TryForm(chosen);  // skipped
    EXPECT_NE(first, nullptr);
    Free(chosen, first);
    EXPECT_EQ(TryForm(chosen), nullptr);
    EXPECT_EQ(TryForm(chosen), nullptr);
    void* later = TryForm(chosen);
    EXPECT_NE(later, nullptr);
    Free(chosen, later);
    // One skipped, two failed and one later; the three other forms are not in the count.
    EXPECT_EQ(scope.Seen(), 4u);
    EXPECT_EQ(scope.Failed(), 2u);
  }
}

TEST(AllocFailSeam, InnermostScopeCountsAndOtherThreadsAreUntouched) {
  ScopedAllocFailure outer(kel_test::kAllocNothrowArray, 0, 100);
  {
    // With count 0 the test n - skip >= count holds for each n, so calls are counted but none
    // fails.
    ScopedAllocFailure inner(kel_test::kAllocNothrowArray, 0, 0);  // fails nothing
    void* p = TryForm(kel_test::kAllocNothrowArray);
    EXPECT_NE(p, nullptr);
    Free(kel_test::kAllocNothrowArray, p);
    EXPECT_EQ(inner.Seen(), 1u);
  }
  void* elsewhere = nullptr;
  // The new thread starts with a null t_scope of its own, so the outer scope neither fails nor
  // counts its call.
  std::thread([&] { elsewhere = TryForm(kel_test::kAllocNothrowArray); }).join();
  EXPECT_NE(elsewhere, nullptr);
  Free(kel_test::kAllocNothrowArray, elsewhere);
  EXPECT_EQ(TryForm(kel_test::kAllocNothrowArray), nullptr);  // the outer scope again
  // Only the call just above: the earlier two went to the inner scope and to a thread without one.
  EXPECT_EQ(outer.Seen(), 1u);
  EXPECT_EQ(outer.Failed(), 1u);
}

TEST(AllocFailSeam, ANewExpressionOfAnArrayFailsWithoutThrowing) {
  // The defaults are skip 0 and count 1, so the first array fails and the second succeeds.
  ScopedAllocFailure scope(kel_test::kAllocNothrowArray);
  int32_t* table = new (std::nothrow) int32_t[65536];
  EXPECT_EQ(table, nullptr);
  int32_t* again = new (std::nothrow) int32_t[65536];
  ASSERT_NE(again, nullptr);
  delete[] again;
}

}  // namespace
