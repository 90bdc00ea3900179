// Shared helpers of the handler tests: a captured debug log and key builders.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kel/KelKeyframes.h"
#include "platform/Debug.h"
#include "runtime/DumpMsg.h"
#include "support/LogCapture.h"

namespace kel_test {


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
