// A host-side IImageBuffer for queue tests: counts its references, locks and
// releases, and reports its destruction to a shared counter. Not the
// library's image buffer; not part of the product.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "kel/KelFrameQueue.h"
#include "platform/Win32.h"

namespace KelTestHost {

struct ImageBufferCounters {
  std::atomic<int> created{0};
  std::atomic<int> destroyed{0};
  std::atomic<int> locks{0};
  std::atomic<int> unlocks{0};
};

class CTestImageBuffer final : public IImageBuffer {
 public:
  // A heap image of width x height BGRA pixels with one reference, filled
  // with fill; it deletes itself on its last Release.
  static CTestImageBuffer* Create(uint32_t width, uint32_t height, uint8_t fill,
                                  std::shared_ptr<ImageBufferCounters> counters);

  uint32_t AddRef() override;
  uint32_t Release() override;
  uint32_t Lock(uint8_t** pixels, uint32_t* width, uint32_t* height) override;
  uint32_t Unlock() override;
  uint32_t GetWidth() override { return m_width; }
  uint32_t GetHeight() override { return m_height; }
  uint32_t GetBytesPerPixel() override { return 4; }
  uint32_t SetProperty(const char* name, uint32_t value) override;

  uint8_t* Pixels() { return m_pixels.data(); }
  int32_t RefCount() const { return m_refCount.load(); }

 private:
  CTestImageBuffer(uint32_t width, uint32_t height, uint8_t fill, std::shared_ptr<ImageBufferCounters> counters);
  ~CTestImageBuffer();

  CRITICAL_SECTION m_lock;
  std::atomic<int32_t> m_refCount{1};
  uint32_t m_width;
  uint32_t m_height;
  std::vector<uint8_t> m_pixels;
  std::shared_ptr<ImageBufferCounters> m_counters;
};

}  // namespace KelTestHost
