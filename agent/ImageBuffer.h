// CImageBuffer: the library's reference-counted 8-bit BGRA image, the payload
// of the frames handed to the host's frame queue and of the images the host
// hands back for the clip LUT. Rows follow each other without gaps (width x 4
// bytes apart); the pixel memory is 16-byte aligned with 32 spare bytes.
//
// Threads: the count is atomic; Lock and Unlock bracket exclusive access to
// the pixels and must be called on the same thread.
#pragma once
#include <atomic>
#include <cstdint>

#include "kel/KelFrameQueue.h"
#include "platform/Win32.h"

class CImageBuffer : public IImageBuffer {
 public:
  // Spare bytes after the pixels.
  static constexpr uint32_t kSpareBytes = 32;
  static constexpr uint32_t kBytesPerPixel = 4;

  // A new image of width x height pixels holding one reference, or null when
  // its pixel memory cannot be had (a size that does not fit a signed 32-bit
  // count counts as such). Never throws.
  static CImageBuffer* Create(uint32_t width, uint32_t height) noexcept;

  CImageBuffer(const CImageBuffer&) = delete;
  CImageBuffer& operator=(const CImageBuffer&) = delete;

  uint32_t AddRef() override;   // 0: the new count
  uint32_t Release() override;  // 1: the remaining count; 0 when destroyed
  // 2: takes a reference, enters the lock and reports the pixels and size
  // (null outputs are skipped); 1.
  uint32_t Lock(uint8_t** pixels, uint32_t* width, uint32_t* height) override;
  // 3: leaves the lock, then drops the reference Lock took; 1.
  uint32_t Unlock() override;
  uint32_t GetWidth() override;          // 4
  uint32_t GetHeight() override;         // 5
  uint32_t GetBytesPerPixel() override;  // 6
  // 7: "TextureEmpty" (ASCII case ignored) sets the flag to value != 0 and
  // gives 1; any other or a null name gives 0.
  uint32_t SetProperty(const char* name, uint32_t value) override;

  // The "TextureEmpty" property; the library never reads it.
  bool IsTextureEmpty() const { return m_bTextureEmpty != 0; }

 protected:
  CImageBuffer();
  // Slot 8: frees the pixels, deletes the lock. Reached only through Release
  // (or a failed Create).
  virtual ~CImageBuffer();

 private:
  // Allocates the pixel memory; false (members unchanged) when it cannot.
  bool m_fnAllocate(uint32_t width, uint32_t height) noexcept;

  CRITICAL_SECTION m_lock;
  std::atomic<int32_t> m_refCount{1};
  uint32_t m_width = 0;
  uint32_t m_height = 0;
  uint32_t m_bytesPerPixel = 0;
  uint8_t* m_pixels = nullptr;
  uint8_t m_bTextureEmpty = 0;
};

// Turns an 8-bit BGRA image of at least 256 rows into an RGB waveform display:
// per column and per value 0-255 the pixels of each channel are counted (counts
// stop at 255), the image is cleared, and rows 0 to 255 (value 255 at the top
// down to 0) receive per pixel B, G, R = that channel's count x 16 clamped to
// 255 and alpha 255. Fewer than 256 rows, null pixels or a stride shorter than
// the row leave the image unchanged. Rows are stride bytes apart.
void RenderWaveform(uint8_t* pixels, uint32_t width, uint32_t height, uint32_t stride);
