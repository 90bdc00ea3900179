// The host's frame queue as tests see it: a HostFrameQueue record (with its
// two semaphores and the critical section in the record's field) and a
// consumer thread that takes the messages in order, records their kind, time
// and image contents, releases each image and then frees the slot. Tests can
// hold the consumer back and let it go again (events, no sleeps), so a full
// queue that blocks the producer and then proceeds can be observed. Host
// side only: not part of the product.
//
// Consumer, per message: wait for the gate (open unless held), wait on the
// item semaphore, read slot (read count % capacity) under the record's
// critical section and clear it, lock the image and copy its pixels, unlock,
// Release it, record, then release the free-slot semaphore by 1. The read
// count lives in the record's host bookkeeping field (offset 64). A message
// with a kind other than 4, 5 or 6, a nonzero reserved word or no image is
// recorded as a violation. Destruction stops the consumer and drains what is
// still queued the same way (records marked drained); no producer may still
// be pushing then.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kel/KelFrameQueue.h"
#include "platform/Win32.h"

namespace KelTestHost {

struct FrameRecord {
  uint32_t message = 0;
  uint32_t reserved = 0;
  int64_t time = 0;
  uint32_t slot = 0;       // slot index the message was read from
  bool hasImage = false;
  uint32_t width = 0;      // from Lock
  uint32_t height = 0;
  uint32_t bytesPerPixel = 0;
  std::vector<uint8_t> pixels;  // width x height x bytes per pixel (when kept)
  uint64_t checksum = 0;        // 64-bit FNV-1a of the pixels
  uint32_t releaseResult = 0;   // what the image's Release returned
  bool drained = false;         // taken at destruction, not by the running consumer
};

// 64-bit FNV-1a, the checksum of FrameRecord.
uint64_t FrameChecksum(const uint8_t* data, size_t size);

class CHostFrameQueue {
 public:
  // capacity: at least 1. held: the consumer starts held back.
  explicit CHostFrameQueue(int32_t capacity, bool held = false);
  CHostFrameQueue(const CHostFrameQueue&) = delete;
  CHostFrameQueue& operator=(const CHostFrameQueue&) = delete;
  ~CHostFrameQueue();

  // The record handed to the agent (SetFrameQueue).
  HostFrameQueue* Queue() { return &m_queue; }
  int32_t Capacity() const { return m_capacity; }

  // Holds the consumer back before its next message.
  void Hold();
  // Lets it run freely.
  void Resume();
  // While held, lets exactly count more messages through.
  void Allow(uint32_t count);

  // Waits until count messages have been recorded; false after timeoutMs (a
  // guard against a hang, not a measurement).
  bool WaitForRecords(size_t count, DWORD timeoutMs = 30000);
  // Waits until count threads are blocked on the free-slot semaphore.
  bool WaitForBlockedProducers(size_t count, DWORD timeoutMs = 30000);
  // Threads blocked on the free-slot semaphore now.
  size_t BlockedProducers() const;

  // false: keep only the checksum of each image.
  void SetKeepPixels(bool keep);

  std::vector<FrameRecord> Records() const;
  size_t RecordCount() const;
  std::vector<std::string> Violations() const;
  // Messages pushed and not yet taken (write count - read count).
  int32_t Pending();

 private:
  static DWORD ConsumerMain(void* self);
  void ConsumerLoop();
  bool PassGate();  // false when stopping
  void TakeOne(bool drained);
  CRITICAL_SECTION* SlotLock() { return reinterpret_cast<CRITICAL_SECTION*>(m_queue.csSlots); }
  int32_t ReadCount() const;  // under the slot lock
  void SetReadCount(int32_t count);

  HostFrameQueue m_queue{};
  int32_t m_capacity = 1;
  std::unique_ptr<FrameMessage[]> m_slots;
  mutable CRITICAL_SECTION m_cs;  // records, gate state
  HANDLE m_hStop = nullptr;       // manual reset
  HANDLE m_hGate = nullptr;       // auto reset: gate state changed
  HANDLE m_hRecorded = nullptr;   // manual reset: records changed
  HANDLE m_hThread = nullptr;
  bool m_stopping = false;
  bool m_held = false;
  uint32_t m_permits = 0;
  bool m_keepPixels = true;
  std::vector<FrameRecord> m_records;
  std::vector<std::string> m_violations;
};

}  // namespace KelTestHost
