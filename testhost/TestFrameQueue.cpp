// The host's frame queue and its consumer thread.
#include "testhost/TestFrameQueue.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <thread>
#include <utility>

namespace KelTestHost {

// This is 64-bit FNV-1a: each byte is mixed in before the multiplication, so byte order matters. A
// size of 0 returns the starting value.
uint64_t FrameChecksum(const uint8_t* data, size_t size) {
  uint64_t h = 0xCBF29CE484222325ull;
  for (size_t i = 0; i < size; ++i) {
    h ^= data[i];
    h *= 0x100000001B3ull;
  }
  return h;
}

CHostFrameQueue::CHostFrameQueue(int32_t capacity, bool held)
    : m_capacity(capacity < 1 ? 1 : capacity), m_slots(new FrameMessage[static_cast<size_t>(m_capacity)]()),
      m_held(held) {
  InitializeCriticalSection(&m_cs);
  // The two semaphores share out the capacity: with 4 slots, hFreeSlots starts at 4 and hItems at
  // 0. For each message the consumer takes one from hItems and gives one back to hFreeSlots.
  m_queue.hFreeSlots = CreateSemaphoreW(nullptr, m_capacity, m_capacity, nullptr);
  m_queue.hItems = CreateSemaphoreW(nullptr, 0, m_capacity, nullptr);
  InitializeCriticalSection(new (m_queue.csSlots) CRITICAL_SECTION);
  m_queue.nCapacity = m_capacity;
  m_queue.nWriteCount = 0;
  SetReadCount(0);
  m_queue.pSlots = m_slots.get();
  m_hStop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // Auto-reset, unlike the other two events: a signal sent before the consumer waits is kept, and
  // it releases one wait. PassGate then checks the state again.
  m_hGate = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  m_hRecorded = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // Started last, because the consumer uses the semaphores, events and slots straight away.
  m_hThread = CreateThread(nullptr, 0, &CHostFrameQueue::ConsumerMain, this, 0, nullptr);
}

CHostFrameQueue::~CHostFrameQueue() {
  EnterCriticalSection(&m_cs);
  // The flag stops a consumer at the gate and m_hStop stops one waiting for an item, so both are
  // needed before the join.
  m_stopping = true;
  LeaveCriticalSection(&m_cs);
  SetEvent(m_hStop);
  SetEvent(m_hGate);
  if (m_hThread) {
    WaitForSingleObject(m_hThread, INFINITE);
    CloseHandle(m_hThread);
  }
  // What is still queued is taken and released here.
  while (WaitForSingleObject(m_queue.hItems, 0) == WAIT_OBJECT_0) TakeOne(true);
  CloseHandle(m_hRecorded);
  CloseHandle(m_hGate);
  CloseHandle(m_hStop);
  DeleteCriticalSection(SlotLock());
  CloseHandle(m_queue.hItems);
  CloseHandle(m_queue.hFreeSlots);
  DeleteCriticalSection(&m_cs);
}

int32_t CHostFrameQueue::ReadCount() const {
  int32_t count;
  // The count lives in reserved bytes of the queue record, and memcpy reads it without assuming
  // alignment or type.
  std::memcpy(&count, m_queue.hostReserved40, sizeof count);
  return count;
}

void CHostFrameQueue::SetReadCount(int32_t count) { std::memcpy(m_queue.hostReserved40, &count, sizeof count); }

DWORD CHostFrameQueue::ConsumerMain(void* self) {
  static_cast<CHostFrameQueue*>(self)->ConsumerLoop();
  return 0;
}

// Returns true when the consumer may take one message and false only on stopping. While held, each
// pass uses up a permit: after Allow(2) two messages pass and the third call sleeps until the gate
// event. Waking proves nothing by itself, so the state is read again each time.
bool CHostFrameQueue::PassGate() {
  for (;;) {
    EnterCriticalSection(&m_cs);
    bool pass = false;
    const bool stopping = m_stopping;
    if (!stopping && !m_held) {
      pass = true;
    } else if (!stopping && m_permits > 0) {
      --m_permits;
      pass = true;
    }
    LeaveCriticalSection(&m_cs);
    if (stopping) return false;
    if (pass) return true;
    WaitForSingleObject(m_hGate, INFINITE);
  }
}

void CHostFrameQueue::ConsumerLoop() {
  for (;;) {
    if (!PassGate()) return;
    // The stop event comes first because the lowest signalled index is reported, so stopping wins
    // over waiting items and the destructor drains those. The gate was passed before this wait, so
    // a consumer already here still takes one message after Hold.
    HANDLE waits[2] = {m_hStop, m_queue.hItems};
    if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0 + 1) return;
    TakeOne(false);
  }
}

void CHostFrameQueue::TakeOne(bool drained) {
  FrameMessage message{};
  FrameRecord record;
  EnterCriticalSection(SlotLock());
  const int32_t read = ReadCount();
  // The count runs on and the remainder picks the slot: with capacity 4, count 5 reads slot 1.
  // Unsigned arithmetic here and in the increment avoids signed overflow.
  record.slot = static_cast<uint32_t>(read) % static_cast<uint32_t>(m_capacity);
  message = m_slots[record.slot];
  // Clearing the slot leaves no second pointer to an image that is released below.
  m_slots[record.slot] = FrameMessage{};
  SetReadCount(static_cast<int32_t>(static_cast<uint32_t>(read) + 1u));
  LeaveCriticalSection(SlotLock());

  std::vector<std::string> problems;
  record.message = message.nMessage;
  record.reserved = message.nReserved04;
  record.time = message.llTime;
  record.drained = drained;
  if (message.nMessage < FRAME_MESSAGE_CAPTURE || message.nMessage > FRAME_MESSAGE_PLAYBACK_CACHE)
    problems.push_back("message kind " + std::to_string(message.nMessage));
  if (message.nReserved04 != 0) problems.push_back("reserved word " + std::to_string(message.nReserved04));
  if (IImageBuffer* image = message.pImage) {
    record.hasImage = true;
    uint8_t* pixels = nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
    if (image->Lock(&pixels, &width, &height) != 1) problems.push_back("Lock refused");
    record.width = width;
    record.height = height;
    record.bytesPerPixel = image->GetBytesPerPixel();
    if (width != image->GetWidth() || height != image->GetHeight()) problems.push_back("Lock size differs");
    const size_t size = size_t{width} * height * record.bytesPerPixel;
    if (pixels && size) {
      record.checksum = FrameChecksum(pixels, size);
      EnterCriticalSection(&m_cs);
      const bool keep = m_keepPixels;
      LeaveCriticalSection(&m_cs);
      if (keep) {
        try {
          record.pixels.assign(pixels, pixels + size);
        } catch (const std::bad_alloc&) {
          problems.push_back("no memory for the pixels");
        }
      }
    }
    image->Unlock();
    // The message's reference ends here, so the checksum and the pixel copy have to come earlier.
    record.releaseResult = image->Release();
  } else {
    problems.push_back("message without an image");
  }

  EnterCriticalSection(&m_cs);
  try {
    // Written before the record is moved and in the same locked section, so a thread that sees the
    // record through WaitForRecords also sees its violations.
    for (std::string& p : problems) m_violations.push_back("slot " + std::to_string(record.slot) + ": " + p);
    m_records.push_back(std::move(record));
  } catch (const std::bad_alloc&) {
  }
  LeaveCriticalSection(&m_cs);
  SetEvent(m_hRecorded);
  // The slot is given back last, so a producer waiting for it continues only after the image is
  // released and the record step is done.
  ReleaseSemaphore(m_queue.hFreeSlots, 1, nullptr);
}

void CHostFrameQueue::Hold() {
  EnterCriticalSection(&m_cs);
  m_held = true;
  // Unused permits are dropped, so a new hold starts with none.
  m_permits = 0;
  LeaveCriticalSection(&m_cs);
  SetEvent(m_hGate);
}

void CHostFrameQueue::Resume() {
  EnterCriticalSection(&m_cs);
  m_held = false;
  m_permits = 0;
  LeaveCriticalSection(&m_cs);
  SetEvent(m_hGate);
}

void CHostFrameQueue::Allow(uint32_t count) {
  EnterCriticalSection(&m_cs);
  // Permits add up: Allow(2) and then Allow(1) let three messages through. Hold and Resume clear
  // them, so call Allow after Hold.
  m_permits += count;
  LeaveCriticalSection(&m_cs);
  SetEvent(m_hGate);
}

bool CHostFrameQueue::WaitForRecords(size_t count, DWORD timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // The reset has to come before the count is read: a record added in between sets the event
    // again and ends the wait at once. In the other order that signal would be lost.
    ResetEvent(m_hRecorded);
    if (RecordCount() >= count) return true;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
    // The cast to milliseconds rounds down, so 0.4 ms left would become a wait of 0 and spin; the
    // extra one avoids that.
    WaitForSingleObject(m_hRecorded, static_cast<DWORD>(left) + 1);
  }
}

size_t CHostFrameQueue::BlockedProducers() const { return KelPlatform::WaitingThreadCount(m_queue.hFreeSlots); }

bool CHostFrameQueue::WaitForBlockedProducers(size_t count, DWORD timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // No event tells when a thread starts to wait on the semaphore, so this polls and yields. A
  // count of 0 succeeds at once.
  while (BlockedProducers() < count) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

void CHostFrameQueue::SetKeepPixels(bool keep) {
  EnterCriticalSection(&m_cs);
  m_keepPixels = keep;
  LeaveCriticalSection(&m_cs);
}

std::vector<FrameRecord> CHostFrameQueue::Records() const {
  EnterCriticalSection(&m_cs);
  std::vector<FrameRecord> records = m_records;
  LeaveCriticalSection(&m_cs);
  return records;
}

size_t CHostFrameQueue::RecordCount() const {
  EnterCriticalSection(&m_cs);
  const size_t n = m_records.size();
  LeaveCriticalSection(&m_cs);
  return n;
}

std::vector<std::string> CHostFrameQueue::Violations() const {
  EnterCriticalSection(&m_cs);
  std::vector<std::string> v = m_violations;
  LeaveCriticalSection(&m_cs);
  return v;
}

int32_t CHostFrameQueue::Pending() {
  EnterCriticalSection(SlotLock());
  // Unsigned subtraction stays right when the write count has wrapped: -2147483648 minus
  // 2147483647 gives 1. A message that TakeOne is still examining is no longer counted.
  const int32_t pending = static_cast<int32_t>(static_cast<uint32_t>(m_queue.nWriteCount) -
                                               static_cast<uint32_t>(ReadCount()));
  LeaveCriticalSection(SlotLock());
  return pending;
}

}  // namespace KelTestHost
