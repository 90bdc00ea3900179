// The allocation-failure seam: each form fails only when chosen, after the
// allocations it is told to let through, and only on the thread that asked.
#include <gtest/gtest.h>

#include <latch>
#include <new>
#include <thread>

#include "AllocFailSeam.h"

namespace {

using namespace kel_test;

// One allocation in each form (direct operator calls: a new-expression may
// be elided); true when it failed.
struct FormCall {
  unsigned form;
  const char* name;
  bool (*fails)();
};

bool ScalarFails() {
  try {
    ::operator delete(::operator new(24));
    return false;
  } catch (const std::bad_alloc&) {
    return true;
  }
}
bool ArrayFails() {
  try {
    ::operator delete[](::operator new[](24));
    return false;
  } catch (const std::bad_alloc&) {
    return true;
  }
}
bool NothrowScalarFails() {
  void* p = ::operator new(24, std::nothrow);
  ::operator delete(p);
  return p == nullptr;
}
bool NothrowArrayFails() {
  void* p = ::operator new[](24, std::nothrow);
  ::operator delete[](p);
  return p == nullptr;
}

constexpr FormCall kForms[] = {
    {kAllocScalar, "scalar", &ScalarFails},
    {kAllocArray, "array", &ArrayFails},
    {kAllocNothrowScalar, "nothrow scalar", &NothrowScalarFails},
    {kAllocNothrowArray, "nothrow array", &NothrowArrayFails},
};

// Expectations are checked outside the scopes: a failing one allocates.
TEST(AllocFailSeam, OnlyTheChosenFormFails) {
  for (const FormCall& chosen : kForms) {
    SCOPED_TRACE(chosen.name);
    bool failed[4] = {};
    uint64_t seen = 0, count = 0;
    {
      ScopedAllocFailure fail(chosen.form, 0, 1000);
      for (int i = 0; i < 4; ++i) failed[i] = kForms[i].fails();
      seen = fail.Seen();  // the runtime's own inner allocations are not counted
      count = fail.Failed();
    }
    for (int i = 0; i < 4; ++i) EXPECT_EQ(failed[i], &kForms[i] == &chosen) << kForms[i].name;
    EXPECT_EQ(seen, 1u);
    EXPECT_EQ(count, 1u);
  }
  for (const FormCall& f : kForms) EXPECT_FALSE(f.fails()) << f.name;  // no scope: nothing fails
}

TEST(AllocFailSeam, SkipThenCountThenSucceedAgain) {
  bool got[5] = {};
  uint64_t seen = 0, count = 0;
  {
    ScopedAllocFailure fail(kAllocAnyForm, 2, 2);
    got[0] = ScalarFails();
    got[1] = NothrowArrayFails();
    got[2] = ArrayFails();
    got[3] = NothrowScalarFails();
    got[4] = ScalarFails();
    seen = fail.Seen();
    count = fail.Failed();
  }
  const bool want[] = {false, false, true, true, false};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(got[i], want[i]) << i;
  EXPECT_EQ(seen, 5u);
  EXPECT_EQ(count, 2u);
}

TEST(AllocFailSeam, InnerScopeRulesAndOtherThreadsAreNotTouched) {
  bool innerScalar = true, innerArray = false, outerScalar = false;
  bool otherFailed = true;
  std::latch armed(1);
  std::thread other([&] {
    armed.wait();
    otherFailed = ScalarFails();
  });
  {
    ScopedAllocFailure outer(kAllocScalar, 0, 1000);
    {
      ScopedAllocFailure inner(kAllocArray, 0, 1000);
      innerScalar = ScalarFails();
      innerArray = ArrayFails();
    }
    outerScalar = ScalarFails();
    armed.count_down();
    other.join();
  }
  EXPECT_FALSE(innerScalar);
  EXPECT_TRUE(innerArray);
  EXPECT_TRUE(outerScalar);
  EXPECT_FALSE(otherFailed);
}

}  // namespace
