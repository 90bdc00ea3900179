// Working buffers of the rendering road, reused across frames. A 16-bit
// 3840x2160 frame is 66 MB: allocated fresh, every frame pays a page fault for
// each of its pages (the allocator maps and unmaps blocks that large).
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

namespace KEL {

struct FrameBufferRelease {
  size_t bytes = 0;
  void operator()(uint16_t* p) const noexcept;
};
// Uninitialised; the road writes every value before it reads one.
using FrameBuffer16 = std::unique_ptr<uint16_t[], FrameBufferRelease>;

// count 16-bit values, or null when they cannot be had. Buffers given back
// are kept (a few, the largest frames last seen) and handed out again to any
// request they fit.
FrameBuffer16 TakeFrameBuffer16(size_t count) noexcept;
// Frees every kept buffer (the last agent's destruction calls it).
void TrimFrameBuffers() noexcept;

}  // namespace KEL
