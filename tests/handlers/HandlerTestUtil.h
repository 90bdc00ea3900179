// Shared helpers of the handler tests: a captured debug log and key builders.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "handlers/HandlerTable.h"
#include "kel/KelEffectTask.h"
#include "kel/KelKeyframes.h"
#include "platform/Debug.h"
#include "runtime/DumpMsg.h"
#include "support/LogCapture.h"

namespace kel_test {

// The first byte where two blocks differ, or -1.
inline long FirstDifference(const EffectTask& a, const EffectTask& b) {
  const auto* pa = reinterpret_cast<const unsigned char*>(&a);
  const auto* pb = reinterpret_cast<const unsigned char*>(&b);
  for (size_t i = 0; i < sizeof(EffectTask); ++i) {
    if (pa[i] != pb[i]) return static_cast<long>(i);
  }
  return -1;
}

inline std::string Hex(long v) {
  char buf[32];
  std::snprintf(buf, sizeof(buf), "0x%lX", v);
  return buf;
}

// Runs the id's handler over `task` with `record` handed over (null: none).
inline HRESULT RunHandler(uint32_t id, void* record, EffectTask* task, int64_t time, double fps) {
  std::unique_ptr<KEL::EffectHandlerBase> h = KEL::CreateGlobalEffectHandler(id);
  EXPECT_NE(h, nullptr) << std::hex << id;
  if (h == nullptr) return E_FAIL;
  if (record != nullptr) h->SetEffectData(&record);
  EffectTaskContext ctx{task, time, fps};
  return h->ConfigTaskByTime(&ctx);
}

// Keys owned by the test (for lists the test evaluates but never hands over).
template <typename K>
class KeyPool {
 public:
  template <typename V>
  K* Make(int64_t time, V value, int32_t lineStyle = 0) {
    auto k = std::make_unique<K>();
    k->key = time;
    k->value = value;
    k->lineStyle = lineStyle;
    m_keys.push_back(std::move(k));
    return m_keys.back().get();
  }

 private:
  std::vector<std::unique_ptr<K>> m_keys;
};

// A key built the way the host builds one (new), for lists handed to a handler.
template <typename K, typename V>
K* NewKey(int64_t time, V value, int32_t lineStyle = 0) {
  K* k = new K();
  k->key = time;
  k->value = value;
  k->lineStyle = lineStyle;
  return k;
}

}  // namespace kel_test
