// Releasing host-built objects exactly once: a record may list the same key,
// value array or entry more than once, and each must be freed one time only.
// Header-only: the host records of kel/ use it in their own destructors.
#pragma once
#include <algorithm>
#include <cstddef>
#include <functional>
#include <new>
#include <vector>

namespace KEL {
namespace Regional {

// Releases a set of pointers, each exactly once even when it occurs several
// times. each(sink) must call sink(pointer, release) for every pointer of the
// set, in the same order on every call, and must not read what it releases.
// Without memory for the working list each pointer is released at its last
// occurrence instead.
using Releaser = void (*)(void*);
template <class Each>
void ReleaseEachOnce(Each&& each) noexcept {
  struct Owned {
    void* p;
    Releaser release;
  };
  std::vector<Owned> owned;
  bool listed = true;
  try {
    each([&](void* p, Releaser r) {
      if (p != nullptr) owned.push_back({p, r});
    });
  } catch (const std::bad_alloc&) {
    listed = false;
  }
  if (listed) {
    std::sort(owned.begin(), owned.end(), [](const Owned& a, const Owned& b) { return std::less<void*>()(a.p, b.p); });
    owned.erase(std::unique(owned.begin(), owned.end(), [](const Owned& a, const Owned& b) { return a.p == b.p; }),
                owned.end());
    for (const Owned& o : owned) o.release(o.p);
    return;
  }
  size_t index = 0;
  each([&](void* p, Releaser r) {
    const size_t here = index++;
    if (p == nullptr) return;
    size_t j = 0;
    bool later = false;
    each([&](void* q, Releaser) {
      if (j++ > here && q == p) later = true;
    });
    if (!later) r(p);
  });
}

template <class T>
void DeleteObject(void* p) {
  delete static_cast<T*>(p);
}
template <class T>
void DeleteArray(void* p) {
  delete[] static_cast<T*>(p);
}

}  // namespace Regional
}  // namespace KEL
