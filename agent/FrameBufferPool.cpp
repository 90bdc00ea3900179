#include "agent/FrameBufferPool.h"

#include <mutex>
#include <new>
#include <utility>

namespace KEL {
namespace {

// Two buffers a rendering thread; enough for four threads at once.
constexpr size_t kMaxKept = 8;

struct Kept {
  uint16_t* data = nullptr;
  size_t bytes = 0;
};

struct Pool {
  std::mutex lock;
  Kept kept[kMaxKept];
};

Pool& ThePool() {
  static Pool* pool = new Pool;  // lives for the whole process
  return *pool;
}

}  // namespace

void FrameBufferRelease::operator()(uint16_t* p) const noexcept {
  if (p == nullptr) return;
  Pool& pool = ThePool();
  {
    std::lock_guard<std::mutex> guard(pool.lock);
    // Keep it in a free place, or in place of the smallest kept buffer when
    // that one is smaller.
    Kept* slot = nullptr;
    for (Kept& k : pool.kept) {
      if (k.data == nullptr) {
        slot = &k;
        break;
      }
      if (k.bytes < bytes && (slot == nullptr || k.bytes < slot->bytes)) slot = &k;
    }
    if (slot != nullptr) {
      std::swap(slot->data, p);
      slot->bytes = bytes;
    }
  }
  delete[] p;  // the buffer not kept (null when kept)
}

FrameBuffer16 TakeFrameBuffer16(size_t count) noexcept {
  if (count == 0 || count > SIZE_MAX / sizeof(uint16_t)) return FrameBuffer16(nullptr, FrameBufferRelease{0});
  const size_t bytes = count * sizeof(uint16_t);
  Pool& pool = ThePool();
  {
    std::lock_guard<std::mutex> guard(pool.lock);
    // The smallest kept buffer that fits, and not more than twice as large.
    Kept* best = nullptr;
    for (Kept& k : pool.kept)
      if (k.data != nullptr && k.bytes >= bytes && k.bytes / 2 <= bytes && (best == nullptr || k.bytes < best->bytes))
        best = &k;
    if (best != nullptr) {
      FrameBuffer16 out(best->data, FrameBufferRelease{best->bytes});
      *best = Kept{};
      return out;
    }
  }
  return FrameBuffer16(new (std::nothrow) uint16_t[count], FrameBufferRelease{bytes});
}

void TrimFrameBuffers() noexcept {
  Pool& pool = ThePool();
  Kept all[kMaxKept];
  {
    std::lock_guard<std::mutex> guard(pool.lock);
    for (size_t i = 0; i < kMaxKept; ++i) std::swap(all[i], pool.kept[i]);
  }
  for (Kept& k : all) delete[] k.data;
}

}  // namespace KEL
