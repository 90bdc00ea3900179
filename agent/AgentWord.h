// Single words of the agent that the host sets and reads without a lock (or
// reads without the lock that guards their writes): every access is atomic.
#pragma once
#include <atomic>

namespace KEL {

template <class T>
T LoadAgentWord(T& word) {
  return std::atomic_ref<T>(word).load(std::memory_order_acquire);
}

template <class T>
void StoreAgentWord(T& word, T value) {
  std::atomic_ref<T>(word).store(value, std::memory_order_release);
}

}  // namespace KEL
