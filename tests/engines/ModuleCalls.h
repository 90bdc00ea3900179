// The calls a test module recorded (testhost/modules/common/EngineModuleCalls.h),
// taken through its entry point.
#pragma once
#include <gtest/gtest.h>

#include <vector>
#include "platform/Win32.h"
#include "testhost/modules/common/EngineModuleCalls.h"

namespace EngineTest {

template <typename Call>
std::vector<Call> TakeModuleCalls(HMODULE module, const char* entry) {
  using Take = void (*)(std::vector<Call>*);
  std::vector<Call> calls;
  auto take = module ? reinterpret_cast<Take>(GetProcAddress(module, entry)) : nullptr;
  if (take == nullptr) {
    ADD_FAILURE() << "no " << entry;
    return calls;
  }
  take(&calls);
  return calls;
}

}  // namespace EngineTest
