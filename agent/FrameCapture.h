// The frame copies handed to the host's frame queue: the image copy of a frame
// and the push of one FrameMessage. The capture and playback-cache decisions
// are agent operations (QoKelDspAgentImpl::CaptureRequestedFrame, slot 32).
//
// Threads: Push waits without a time-out for a free slot of the queue; callers
// hold no agent lock while it waits.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "kel/KelFrameQueue.h"

class CImageBuffer;

namespace KEL {

// A queue the agent can push into: slots, a positive capacity and both
// semaphores present. A queue that is not usable is logged once per call
// under the caller's name.
bool IsUsableFrameQueue(const HostFrameQueue* queue, const char* caller);

// A new image (one reference) holding width x 4 bytes of each of the height
// source rows, stride bytes apart. Null (with a log line under caller) for a
// stride shorter than the row or when the image cannot be allocated; null
// without a log line for null pixels.
CImageBuffer* CopyFrameToImageBuffer(const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t stride,
                                     const char* caller);

// Waits for a free slot, writes {message, 0, time, image} into slot
// (write count % capacity, in unsigned arithmetic) under the queue's critical
// section, increments the write count and releases the item semaphore by 1.
// The message carries the image's reference. False (logged) when the queue is
// not usable or the wait fails: the caller still holds the reference then.
bool PushFrameMessage(HostFrameQueue* queue, uint32_t message, int64_t time, IImageBuffer* image);

// The pushes that run after the clip lock was released. A push is begun under
// the clip lock when it takes the queue pointer and ended after its write; a
// host replacing its queue (slot 70) waits until no push still uses the old
// one, so the host may destroy it once the call returns.
class CFramePushTracker {
 public:
  bool Begin(HostFrameQueue* queue) noexcept;  // false when out of memory
  void End(HostFrameQueue* queue) noexcept;
  void WaitUntilUnused(const HostFrameQueue* queue) noexcept;

 private:
  std::mutex m_lock;
  std::condition_variable m_ended;
  std::vector<HostFrameQueue*> m_inFlight;
};

}  // namespace KEL
