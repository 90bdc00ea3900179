// The host-side test image buffer.
#include "testhost/TestImageBuffer.h"

#include <utility>

namespace KelTestHost {

// CTestImageBuffer keeps its pixels, a critical section and a reference count in one heap object
// that starts with one reference. Lock adds a reference and Unlock gives it back, so the pixels
// outlive an owner who releases them in between. The shared counters, when given, outlive the
// image and show its destruction.
CTestImageBuffer* CTestImageBuffer::Create(uint32_t width, uint32_t height, uint8_t fill,
                                           std::shared_ptr<ImageBufferCounters> counters) {
  return new CTestImageBuffer(width, height, fill, std::move(counters));
}

CTestImageBuffer::CTestImageBuffer(uint32_t width, uint32_t height, uint8_t fill,
                                   std::shared_ptr<ImageBufferCounters> counters)
    : m_width(width), m_height(height), m_pixels(size_t{width} * height * 4, fill), m_counters(std::move(counters)) {
  InitializeCriticalSection(&m_lock);
  if (m_counters) ++m_counters->created;
}

CTestImageBuffer::~CTestImageBuffer() {
  DeleteCriticalSection(&m_lock);
  if (m_counters) ++m_counters->destroyed;
}

uint32_t CTestImageBuffer::AddRef() { return static_cast<uint32_t>(++m_refCount); }

uint32_t CTestImageBuffer::Release() {
  const int32_t left = --m_refCount;
  if (left <= 0) {
    delete this;
    return 0;
  }
  return static_cast<uint32_t>(left);
}

uint32_t CTestImageBuffer::Lock(uint8_t** pixels, uint32_t* width, uint32_t* height) {
  // The reference comes before the wait for the lock, so the image still exists when the wait
  // ends.
  AddRef();
  EnterCriticalSection(&m_lock);
  if (m_counters) ++m_counters->locks;
  if (pixels) *pixels = m_pixels.data();
  if (width) *width = m_width;
  if (height) *height = m_height;
  return 1;
}

uint32_t CTestImageBuffer::Unlock() {
  if (m_counters) ++m_counters->unlocks;
  LeaveCriticalSection(&m_lock);
  // This may delete the image and its critical section, so the section is left first.
  Release();
  return 1;
}

uint32_t CTestImageBuffer::SetProperty(const char*, uint32_t) { return 0; }

}  // namespace KelTestHost
