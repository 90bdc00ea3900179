// The host's frame queue and the image buffers it carries. The host builds
// and owns the queue; the library only pushes messages into it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "kel/KelBase.h"

// Reference-counted 8-bit BGRA image, called by slot; no destructor slot (the
// object deletes itself on its last release).
struct IImageBuffer {
  virtual uint32_t AddRef() = 0;                                        // 0: new count
  virtual uint32_t Release() = 0;                                       // 1: remaining count
  virtual uint32_t Lock(uint8_t** pixels, uint32_t* width, uint32_t* height) = 0;  // 2: 1
  virtual uint32_t Unlock() = 0;                                        // 3: 1
  virtual uint32_t GetWidth() = 0;                                      // 4
  virtual uint32_t GetHeight() = 0;                                     // 5
  virtual uint32_t GetBytesPerPixel() = 0;                              // 6
  virtual uint32_t SetProperty(const char* name, uint32_t value) = 0;   // 7: 1 accepted, 0 not
};

inline constexpr uint32_t FRAME_MESSAGE_CAPTURE = 4;
inline constexpr uint32_t FRAME_MESSAGE_CAPTURE_BEFORE_LUT = 5;
inline constexpr uint32_t FRAME_MESSAGE_PLAYBACK_CACHE = 6;

struct FrameMessage {
  uint32_t nMessage;      // FRAME_MESSAGE_*
  uint32_t nReserved04;   // always 0
  int64_t llTime;         // the frame's aligned time, 100-ns units
  IImageBuffer* pImage;   // the copy; the message carries its one reference
};
static_assert(std::is_standard_layout_v<FrameMessage> && sizeof(FrameMessage) == 24);
static_assert(offsetof(FrameMessage, llTime) == 8 && offsetof(FrameMessage, pImage) == 16);

// Bounded queue of FrameMessage slots. Push: wait on hFreeSlots, hold the
// critical section while slot (nWriteCount % nCapacity) is written and the
// count incremented, then release hItems by 1.
struct HostFrameQueue {
  HANDLE hFreeSlots;              // free-slot semaphore
  HANDLE hItems;                  // item semaphore
  alignas(8) uint8_t csSlots[40];  // the host's critical section (40 bytes)
  int32_t nCapacity;              // at least 1
  int32_t nWriteCount;
  uint8_t hostReserved40[8];      // the host's own bookkeeping
  FrameMessage* pSlots;           // nCapacity records
};
static_assert(std::is_standard_layout_v<HostFrameQueue> && sizeof(HostFrameQueue) == 80);
static_assert(offsetof(HostFrameQueue, hItems) == 8);
static_assert(offsetof(HostFrameQueue, csSlots) == 16);
static_assert(offsetof(HostFrameQueue, nCapacity) == 56);
static_assert(offsetof(HostFrameQueue, nWriteCount) == 60);
static_assert(offsetof(HostFrameQueue, hostReserved40) == 64);
static_assert(offsetof(HostFrameQueue, pSlots) == 72);
