// The normal-mode lists of the host's instance pools: idle instances ("lazyer",
// in the order they became idle) and instances handed out and not yet recycled
// ("worker", in hand-out order). A pointer on either list stands for the one
// reference its creation returned; moving it between the lists neither adds nor
// drops a reference. Run on the pool's worker, under its instance lock.
#pragma once
#include <algorithm>
#include <vector>

namespace PoolLists {

// The idle instance that became idle last, moved to the handed-out list; null
// when none is idle. Throws only std::bad_alloc, with both lists unchanged.
template <class T>
T* TakeIdle(std::vector<T*>& lazyer, std::vector<T*>& worker) {
  if (lazyer.empty()) return nullptr;
  worker.reserve(worker.size() + 1);
  T* instance = lazyer.back();
  lazyer.pop_back();
  worker.push_back(instance);
  return instance;
}

// Moves a handed-out instance back to the idle list (the first equal entry,
// the others keeping their order). False, with nothing changed, when the
// instance is not on the handed-out list.
template <class T>
bool TakeBack(std::vector<T*>& worker, std::vector<T*>& lazyer, T* instance) {
  auto it = std::find(worker.begin(), worker.end(), instance);
  if (it == worker.end()) return false;
  lazyer.reserve(lazyer.size() + 1);
  worker.erase(it);
  lazyer.push_back(instance);
  return true;
}

template <class T>
bool Holds(const std::vector<T*>& list, const T* instance) {
  return std::find(list.begin(), list.end(), instance) != list.end();
}

}  // namespace PoolLists
