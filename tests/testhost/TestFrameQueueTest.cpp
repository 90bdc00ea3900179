// The host frame queue: the consumer records and releases every buffer, a
// full queue blocks the producer until the consumer frees a slot.
#include <gtest/gtest.h>

#include <latch>
#include <memory>
#include <thread>
#include <vector>

#include "testhost/TestFrameQueue.h"
#include "testhost/TestImageBuffer.h"

namespace {

using namespace KelTestHost;

// The producer side of the queue's layout: wait for a free slot, write slot
// (write count % capacity) under the critical section, count, signal an item.
void Push(HostFrameQueue* q, uint32_t message, int64_t time, IImageBuffer* image, uint32_t reserved = 0) {
  // The wait comes before the critical section. A producer that blocked on a full queue while
  // holding the section would keep others out of it for as long as it waits.
  WaitForSingleObject(q->hFreeSlots, INFINITE);
  auto* cs = reinterpret_cast<CRITICAL_SECTION*>(q->csSlots);
  EnterCriticalSection(cs);
  // The index uses the count before it is raised: with a capacity of 3, the fourth push has a
  // count of 3 and reuses slot 0.
  const int32_t index = q->nWriteCount % q->nCapacity;
  ++q->nWriteCount;
  q->pSlots[index] = FrameMessage{message, reserved, time, image};
  LeaveCriticalSection(cs);
  // Signals after the slot is filled and the section left, so a consumer woken by it finds a
  // complete message.
  ReleaseSemaphore(q->hItems, 1, nullptr);
}

TEST(TestFrameQueueMT, ConsumerRecordsKindTimeAndContentsAndReleasesEveryBuffer) {
  // Shared with the images, so the counts can still be read after the queue and its buffers are
  // gone.
  auto counters = std::make_shared<ImageBufferCounters>();
  {
    // Five messages go through three slots, so the slots used are 0, 1, 2, 0, 1. The inner scope
    // destroys the queue before the final counts are compared.
    CHostFrameQueue queue(3);
    const uint32_t kinds[5] = {FRAME_MESSAGE_CAPTURE_BEFORE_LUT, FRAME_MESSAGE_CAPTURE, FRAME_MESSAGE_PLAYBACK_CACHE,
                               FRAME_MESSAGE_PLAYBACK_CACHE, FRAME_MESSAGE_PLAYBACK_CACHE};
    for (int i = 0; i < 5; ++i) {
      CTestImageBuffer* image = CTestImageBuffer::Create(2, 1, static_cast<uint8_t>(10 * i), counters);
      // One byte differs from the fill, which shows that the record holds the image's real
      // contents in order.
      image->Pixels()[0] = 0xF0;
      Push(queue.Queue(), kinds[i], 1000000 + 400000 * i, image);
    }
    // The records are made on the consumer's side, so the test must wait for all five before it
    // reads them.
    ASSERT_TRUE(queue.WaitForRecords(5));
    const std::vector<FrameRecord> records = queue.Records();
    ASSERT_EQ(records.size(), 5u);
    for (int i = 0; i < 5; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(records[i].message, kinds[i]);
      EXPECT_EQ(records[i].time, 1000000 + 400000 * i);
      EXPECT_EQ(records[i].slot, static_cast<uint32_t>(i % 3));
      EXPECT_EQ(records[i].width, 2u);
      EXPECT_EQ(records[i].height, 1u);
      EXPECT_EQ(records[i].bytesPerPixel, 4u);
      const uint8_t v = static_cast<uint8_t>(10 * i);
      EXPECT_EQ(records[i].pixels, (std::vector<uint8_t>{0xF0, v, v, v, v, v, v, v}));
      EXPECT_EQ(records[i].checksum, FrameChecksum(records[i].pixels.data(), 8));
      // Zero means the consumer gave back the last reference.
      EXPECT_EQ(records[i].releaseResult, 0u);
      EXPECT_FALSE(records[i].drained);
    }
    EXPECT_TRUE(queue.Violations().empty());
    EXPECT_EQ(queue.Pending(), 0);
  }
  EXPECT_EQ(counters->created.load(), 5);
  EXPECT_EQ(counters->destroyed.load(), 5);
  EXPECT_EQ(counters->locks.load(), counters->unlocks.load());
}

TEST(TestFrameQueueMT, FullQueueBlocksTheProducerUntilTheConsumerFreesASlot) {
  auto counters = std::make_shared<ImageBufferCounters>();
  // Held, the consumer takes nothing, so two pushes fill the queue and the third has to block.
  CHostFrameQueue queue(2, /*held=*/true);
  // Latch i opens once push i has returned, which lets the test see how far the producer got
  // without sleeping.
  std::latch pushed[4] = {std::latch(1), std::latch(1), std::latch(1), std::latch(1)};
  std::thread producer([&] {
    for (int i = 0; i < 4; ++i) {
      Push(queue.Queue(), FRAME_MESSAGE_PLAYBACK_CACHE, i, CTestImageBuffer::Create(1, 1, 0, counters));
      pushed[i].count_down();
    }
  });
  pushed[1].wait();
  // The third push waits for a free slot while the consumer is held.
  ASSERT_TRUE(queue.WaitForBlockedProducers(1));
  EXPECT_EQ(queue.RecordCount(), 0u);
  // Two messages wait in the slots; the blocked third has not been written yet.
  EXPECT_EQ(queue.Pending(), 2);
  EXPECT_FALSE(pushed[2].try_wait());

  // One message through: one slot frees, the third push proceeds, the fourth
  // blocks again.
  queue.Allow(1);
  pushed[2].wait();
  ASSERT_TRUE(queue.WaitForBlockedProducers(1));
  EXPECT_EQ(queue.RecordCount(), 1u);
  // Still 2: one message left and the third push took the freed slot.
  EXPECT_EQ(queue.Pending(), 2);
  EXPECT_FALSE(pushed[3].try_wait());

  // The consumer must run freely before the join, or the producer would stay blocked in its fourth
  // push and the join would not return.
  queue.Resume();
  pushed[3].wait();
  producer.join();
  ASSERT_TRUE(queue.WaitForRecords(4));
  const std::vector<FrameRecord> records = queue.Records();
  for (int i = 0; i < 4; ++i) EXPECT_EQ(records[i].time, i);
  EXPECT_EQ(counters->destroyed.load(), 4);
  EXPECT_TRUE(queue.Violations().empty());
}

TEST(TestFrameQueueMT, DestructionDrainsAndReleasesWhatIsStillQueued) {
  auto counters = std::make_shared<ImageBufferCounters>();
  // Kept outside the inner scope so that it outlives the queue. It is filled while the consumer is
  // held, and its emptiness proves that the destructor did the releasing.
  std::vector<FrameRecord> none;
  {
    CHostFrameQueue queue(4, /*held=*/true);
    Push(queue.Queue(), FRAME_MESSAGE_CAPTURE, 5, CTestImageBuffer::Create(1, 1, 0, counters));
    Push(queue.Queue(), FRAME_MESSAGE_CAPTURE, 6, CTestImageBuffer::Create(1, 1, 0, counters));
    none = queue.Records();
  }
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(counters->destroyed.load(), 2);
}

TEST(TestFrameQueueMT, MalformedMessagesAreRecordedAsViolations) {
  auto counters = std::make_shared<ImageBufferCounters>();
  CHostFrameQueue queue(2);
  // Without kept pixels a record has an empty pixel list but still a checksum, as the last checks
  // show.
  queue.SetKeepPixels(false);
  // Three faults in turn: an unknown kind, a non-zero reserved word and a null image. With two
  // slots they land in 0, 1 and 0, which the messages name.
  Push(queue.Queue(), 7, 1, CTestImageBuffer::Create(1, 1, 0, counters));
  Push(queue.Queue(), FRAME_MESSAGE_CAPTURE, 2, CTestImageBuffer::Create(1, 1, 0, counters), 9);
  Push(queue.Queue(), FRAME_MESSAGE_CAPTURE, 3, nullptr);
  ASSERT_TRUE(queue.WaitForRecords(3));
  EXPECT_EQ(queue.Violations(), (std::vector<std::string>{"slot 0: message kind 7", "slot 1: reserved word 9",
                                                          "slot 0: message without an image"}));
  EXPECT_TRUE(queue.Records()[0].pixels.empty());
  EXPECT_NE(queue.Records()[0].checksum, 0u);
  // Both real images are released even though their messages were malformed.
  EXPECT_EQ(counters->destroyed.load(), 2);
}

}  // namespace
