// Shared helpers of the regional tests: a captured debug log, host-style key
// builders and byte access to a task.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "kel/KelEffectTask.h"
#include "kel/KelKeyframes.h"
#include "platform/Debug.h"
#include "runtime/DumpMsg.h"
#include "support/LogCapture.h"

namespace rgn_test {

using LogCapture = kel_test::LogCapture;

// A key built the way the host builds one (new), for lists handed over.
template <typename K, typename V>
K* NewKey(int64_t time, V value, int32_t lineStyle = 0) {
  K* k = new K();
  k->key = time;
  k->value = value;
  k->lineStyle = lineStyle;
  return k;
}

template <class T>
T Read(const EffectTask& task, uint32_t offset) {
  T v;
  std::memcpy(&v, reinterpret_cast<const unsigned char*>(&task) + offset, sizeof v);
  return v;
}
template <class T>
void Write(EffectTask& task, uint32_t offset, T v) {
  std::memcpy(reinterpret_cast<unsigned char*>(&task) + offset, &v, sizeof v);
}

// The rate every caller passes: the agent's rate narrowed to f32.
inline constexpr double kFps2997 = static_cast<double>(29.97f);
inline constexpr int64_t kSecond = 10000000;

}  // namespace rgn_test
