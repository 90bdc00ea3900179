/*
 * Gives images a shared lifetime with exclusive pixel access, and draws waveform displays in
 * place. Create makes the object and its pixel memory together, so a caller gets a complete image
 * or null. Lock and Unlock build on the reference count, so a locked image holds an extra
 * reference until it is unlocked. RenderWaveform stands apart from the class and works on plain
 * rows of pixels.
 */
#include "agent/ImageBuffer.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

namespace {

// The aligned operator new[] and operator delete[] must be given the same value, so both take it
// from here.
constexpr std::align_val_t kPixelAlignment{16};

bool EqualsIgnoreAsciiCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    char ca = *a;
    char cb = *b;
    if (ca >= 'A' && ca <= 'Z') ca = static_cast<char>(ca - 'A' + 'a');
    if (cb >= 'A' && cb <= 'Z') cb = static_cast<char>(cb - 'A' + 'a');
    if (ca != cb) return false;
    if (ca == 0) return true;
  }
}

}  // namespace

CImageBuffer::CImageBuffer() { InitializeCriticalSection(&m_lock); }

CImageBuffer::~CImageBuffer() {
  if (m_pixels != nullptr) ::operator delete[](m_pixels, kPixelAlignment);
  m_pixels = nullptr;
  m_refCount.store(-1, std::memory_order_relaxed);
  DeleteCriticalSection(&m_lock);
}

CImageBuffer* CImageBuffer::Create(uint32_t width, uint32_t height) noexcept {
  CImageBuffer* image = new (std::nothrow) CImageBuffer();
  if (image == nullptr) return nullptr;
  if (!image->m_fnAllocate(width, height)) {
    // The destructor accepts pixels that are still null, so a half-built image can go this way.
    delete image;
    return nullptr;
  }
  return image;
}

bool CImageBuffer::m_fnAllocate(uint32_t width, uint32_t height) noexcept {
  const uint64_t bytes = static_cast<uint64_t>(width) * kBytesPerPixel * height + kSpareBytes;
  if (bytes > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) return false;
  auto* pixels = static_cast<uint8_t*>(::operator new[](static_cast<size_t>(bytes), kPixelAlignment, std::nothrow));
  if (pixels == nullptr) return false;
  m_pixels = pixels;
  m_width = width;
  m_height = height;
  m_bytesPerPixel = kBytesPerPixel;
  return true;
}

uint32_t CImageBuffer::AddRef() {
  return static_cast<uint32_t>(m_refCount.fetch_add(1, std::memory_order_relaxed) + 1);
}

uint32_t CImageBuffer::Release() {
  const int32_t count = m_refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (count > 0) return static_cast<uint32_t>(count);
  // Only the release that reaches 0 destroys; a release past it (a host
  // fault) must not free the memory a second time.
  if (count == 0) delete this;
  return 0;
}

uint32_t CImageBuffer::Lock(uint8_t** pixels, uint32_t* width, uint32_t* height) {
  // The reference comes first, so the image cannot go away while this thread waits for the lock.
  AddRef();
  EnterCriticalSection(&m_lock);
  if (pixels != nullptr) *pixels = m_pixels;
  if (width != nullptr) *width = m_width;
  if (height != nullptr) *height = m_height;
  return 1;
}

uint32_t CImageBuffer::Unlock() {
  // The lock is left first because Release may destroy the image, and the critical section with
  // it.
  LeaveCriticalSection(&m_lock);
  Release();
  return 1;
}

uint32_t CImageBuffer::GetWidth() { return m_width; }
uint32_t CImageBuffer::GetHeight() { return m_height; }
uint32_t CImageBuffer::GetBytesPerPixel() { return m_bytesPerPixel; }

uint32_t CImageBuffer::SetProperty(const char* name, uint32_t value) {
  if (name == nullptr || !EqualsIgnoreAsciiCase(name, "TextureEmpty")) return 0;
  m_bTextureEmpty = value != 0 ? 1 : 0;
  return 1;
}

void RenderWaveform(uint8_t* pixels, uint32_t width, uint32_t height, uint32_t stride) {
  constexpr uint32_t kLevels = 256;
  if (pixels == nullptr || height < kLevels || width == 0) return;
  if (static_cast<uint64_t>(stride) < static_cast<uint64_t>(width) * 4u) return;
  // counts[(x * 256 + v) * 3 + c]: pixels of channel c (B, G, R) with value v in column x.
  std::vector<uint8_t> counts;
  try {
    counts.assign(static_cast<size_t>(width) * kLevels * 3u, 0);
  } catch (const std::bad_alloc&) {
    return;
  }
  // Counting ends before anything is cleared, since the display is drawn over the pixels it is
  // made from.
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* row = pixels + static_cast<size_t>(y) * stride;
    for (uint32_t x = 0; x < width; ++x) {
      uint8_t* column = &counts[static_cast<size_t>(x) * kLevels * 3u];
      for (uint32_t c = 0; c < 3; ++c) {
        // Column 1, value 2, green (c = 1) is counted at (1 x 256 + 2) x 3 + 1 = 775.
        uint8_t& n = column[static_cast<size_t>(row[x * 4u + c]) * 3u + c];
        if (n < 255) ++n;
      }
    }
  }
  // Rows from 256 on are not drawn later, so they stay 0 in all four bytes, alpha included.
  for (uint32_t y = 0; y < height; ++y) std::memset(pixels + static_cast<size_t>(y) * stride, 0, static_cast<size_t>(width) * 4u);
  for (uint32_t r = 0; r < kLevels; ++r) {
    const uint32_t value = kLevels - 1 - r;
    uint8_t* row = pixels + static_cast<size_t>(r) * stride;
    for (uint32_t x = 0; x < width; ++x) {
      const uint8_t* n = &counts[(static_cast<size_t>(x) * kLevels + value) * 3u];
      // A count of 3 gives 48, 15 gives 240, and 16 or more gives 255.
      for (uint32_t c = 0; c < 3; ++c) row[x * 4u + c] = static_cast<uint8_t>(std::min<uint32_t>(n[c] * 16u, 255u));
      row[x * 4u + 3] = 255;
    }
  }
}
