/*
 * Copies frame pixels into a new image and passes images to the host through a ring of message
 * slots. A push first claims a place from the free-slot semaphore, writes the message under the
 * queue's critical section and only then signals the item semaphore, so a consumer is not woken
 * for an unfinished message. The tracker lists the queues with pushes under way; each successful
 * Begin needs one End, or WaitUntilUnused on that queue never returns.
 */
#include "agent/FrameCapture.h"

#include <cstring>

#include "agent/ImageBuffer.h"
#include "platform/Win32.h"
#include "runtime/DumpMsg.h"

namespace KEL {
namespace {

CRITICAL_SECTION* QueueSection(HostFrameQueue* queue) {
  static_assert(sizeof(queue->csSlots) == sizeof(CRITICAL_SECTION));
  return reinterpret_cast<CRITICAL_SECTION*>(queue->csSlots);
}

}  // namespace

bool IsUsableFrameQueue(const HostFrameQueue* queue, const char* caller) {
  if (queue == nullptr) return false;
  if (queue->nCapacity <= 0 || queue->pSlots == nullptr || queue->hFreeSlots == nullptr || queue->hItems == nullptr) {
    DumpMsgA("%s, Error. Frame queue refused: capacity=%d, slots=%p, free=%p, items=%p", caller, queue->nCapacity,
             static_cast<const void*>(queue->pSlots), queue->hFreeSlots, queue->hItems);
    return false;
  }
  return true;
}

CImageBuffer* CopyFrameToImageBuffer(const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t stride,
                                     const char* caller) {
  if (pixels == nullptr) return nullptr;
  // In 32 bits a width of 0x40000000 would wrap to a row of 0 bytes and pass the stride test.
  const uint64_t rowBytes = static_cast<uint64_t>(width) * 4u;
  if (stride < rowBytes) {
    DumpMsgA("%s, Error. Stride shorter than the row: width=%u, stride=%u", caller, width, stride);
    return nullptr;
  }
  CImageBuffer* image = CImageBuffer::Create(width, height);
  if (image == nullptr) {
    DumpMsgA("%s, Error. Image buffer (%u x %u) could not be allocated", caller, width, height);
    return nullptr;
  }
  uint8_t* dst = nullptr;
  image->Lock(&dst, nullptr, nullptr);
  // Row padding is dropped: with width 100 and stride 512, row 1 is read at byte 512 and written
  // at byte 400.
  for (uint32_t y = 0; y < height; ++y)
    std::memcpy(dst + static_cast<size_t>(y) * rowBytes, pixels + static_cast<size_t>(y) * stride,
                static_cast<size_t>(rowBytes));
  image->Unlock();
  return image;
}

bool PushFrameMessage(HostFrameQueue* queue, uint32_t message, int64_t time, IImageBuffer* image) {
  if (!IsUsableFrameQueue(queue, "KEL::QoKelDspAgentImpl::PushFrameMessage")) return false;
  if (WaitForSingleObject(queue->hFreeSlots, INFINITE) != WAIT_OBJECT_0) {
    DumpMsgA("KEL::QoKelDspAgentImpl::PushFrameMessage, Error. Waiting for a free slot failed");
    return false;
  }
  EnterCriticalSection(QueueSection(queue));
  const uint32_t count = static_cast<uint32_t>(queue->nWriteCount);
  // Unsigned arithmetic keeps the index valid after the signed counter wraps: 2147483648 with
  // capacity 5 gives slot 3, not a negative index.
  const uint32_t index = count % static_cast<uint32_t>(queue->nCapacity);
  queue->nWriteCount = static_cast<int32_t>(count + 1u);
  FrameMessage& slot = queue->pSlots[index];
  slot.nMessage = message;
  slot.nReserved04 = 0;
  slot.llTime = time;
  slot.pImage = image;
  LeaveCriticalSection(QueueSection(queue));
  ReleaseSemaphore(queue->hItems, 1, nullptr);
  return true;
}

bool CFramePushTracker::Begin(HostFrameQueue* queue) noexcept {
  std::lock_guard<std::mutex> hold(m_lock);
  try {
    m_inFlight.push_back(queue);
  } catch (...) {
    DumpMsgA("KEL::QoKelDspAgentImpl::PushFrameMessage, Error. Out of memory");
    return false;
  }
  return true;
}

void CFramePushTracker::End(HostFrameQueue* queue) noexcept {
  {
    std::lock_guard<std::mutex> hold(m_lock);
    for (auto it = m_inFlight.begin(); it != m_inFlight.end(); ++it) {
      // One entry goes per End, since a queue is listed once for each push still using it.
      if (*it == queue) {
        m_inFlight.erase(it);
        break;
      }
    }
  }
  m_ended.notify_all();
}

void CFramePushTracker::WaitUntilUnused(const HostFrameQueue* queue) noexcept {
  std::unique_lock<std::mutex> hold(m_lock);
  m_ended.wait(hold, [&] {
    for (const HostFrameQueue* q : m_inFlight)
      if (q == queue) return false;
    return true;
  });
}

}  // namespace KEL
