// Frame capture and the playback cache: the messages the host's queue
// receives, their order, their images and the queue's back pressure.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "FrameTestSupport.h"
#include "agent/FrameCapture.h"
#include "agent/ImageBuffer.h"
#include "kel/KelLut.h"

namespace {

using FrameTest::FrameFixture;
using FrameTest::kClip;
using FrameTest::TestFrame;
using KelTestHost::CHostFrameQueue;
using KelTestHost::FrameRecord;

class Capture : public FrameFixture {
 protected:
  // A frame at source time t (already aligned).
  static void AtSourceTime(TestFrame& frame, int64_t t) {
    frame.task.nTimeMode = 1;
    frame.task.llPosition = t;
  }
  // Colours zeroed, alpha kept: what the zero LUT at strength 100 leaves.
  static std::vector<uint8_t> Zeroed(std::vector<uint8_t> pixels) {
    for (size_t i = 0; i < pixels.size(); ++i)
      if (i % 4 != 3) pixels[i] = 0;
    return pixels;
  }
  void SetZeroLut() {
    m_lut.assign(3 * 8, 0.0f);
    LutDesc desc{};
    desc.nKind = LUT_KIND_3D;
    desc.nSize = 2;
    desc.nCount = 24;
    for (int c = 0; c < 3; ++c) desc.fDomainMax[c] = 1.0f;
    desc.pValues = m_lut.data();
    ASSERT_EQ(agent->SetLUT(kClip, &desc), S_OK);
    ASSERT_EQ(agent->SetLUTStrength(kClip, 100), S_OK);
  }
  std::vector<float> m_lut;
};

TEST_F(Capture, ModeZeroCapturesTheRequestedFrameOnce) {
  AddClip();
  CHostFrameQueue queue(4);
  agent->SetFrameQueue(queue.Queue());
  agent->RequestFrameCapture(kClip, 1'001'001, 0);

  TestFrame other(4, 2);
  AtSourceTime(other, 667'334);  // another frame of the clip
  ASSERT_EQ(Render(other), S_OK);
  TestFrame frame(4, 2);
  AtSourceTime(frame, 1'001'001);
  ASSERT_EQ(Render(frame), S_OK);
  ASSERT_EQ(Render(frame), S_OK);  // the request was disarmed by the first
  EXPECT_EQ(queue.Queue()->nWriteCount, 1);
  ASSERT_TRUE(queue.WaitForRecords(1));
  const FrameRecord r = queue.Records().at(0);
  EXPECT_EQ(r.message, FRAME_MESSAGE_CAPTURE);
  EXPECT_EQ(r.reserved, 0u);
  EXPECT_EQ(r.time, 1'001'001);
  EXPECT_EQ(r.width, 4u);
  EXPECT_EQ(r.height, 2u);
  EXPECT_EQ(r.bytesPerPixel, 4u);
  EXPECT_EQ(r.pixels, frame.PackedSource());
  EXPECT_EQ(r.releaseResult, 0u);  // the message carried the image's only reference
  EXPECT_EQ(agent->m_captureTime, -1);
  EXPECT_EQ(agent->m_captureVideoId, 0u);
  EXPECT_TRUE(queue.Violations().empty());
}

TEST_F(Capture, ModeOneSendsTheFrameBeforeAndAfterTheLut) {
  AddClip();
  SetZeroLut();
  CHostFrameQueue queue(4);
  agent->SetFrameQueue(queue.Queue());
  agent->RequestFrameCapture(kClip, 1'001'001, 1);

  TestFrame frame(3, 3, 3 * 4 + 8, 3 * 4 + 8);  // rows carry 8 bytes that are not copied
  AtSourceTime(frame, 1'001'001);
  frame.task.bApplyLUT = 1;
  const std::vector<uint8_t> before = frame.PackedSource();
  ASSERT_EQ(Render(frame), S_OK);
  ASSERT_TRUE(queue.WaitForRecords(2));
  const std::vector<FrameRecord> records = queue.Records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].message, FRAME_MESSAGE_CAPTURE_BEFORE_LUT);
  EXPECT_EQ(records[1].message, FRAME_MESSAGE_CAPTURE);
  EXPECT_EQ(records[0].time, 1'001'001);
  EXPECT_EQ(records[1].time, 1'001'001);
  EXPECT_EQ(records[0].pixels, before);
  EXPECT_EQ(records[1].pixels, Zeroed(before));
  EXPECT_EQ(agent->m_captureMode, 1u);  // the mode stays, the request is gone
  EXPECT_EQ(agent->m_captureTime, -1);
}

TEST_F(Capture, ARequestStaysArmedUntilAQueueCanTakeTheFrame) {
  TestFrame frame(2, 2);
  agent->RequestFrameCapture(kClip, 0, 0);
  const uint8_t* pixels = frame.src.data();
  EXPECT_EQ(agent->CaptureRequestedFrame(kClip, 0, pixels, 2, 2, 8, FRAME_MESSAGE_CAPTURE, true), 0u);  // no queue
  EXPECT_EQ(agent->m_captureTime, 0);

  CHostFrameQueue queue(2);
  HostFrameQueue refused = *queue.Queue();
  refused.nCapacity = 0;
  agent->SetFrameQueue(&refused);
  EXPECT_EQ(agent->CaptureRequestedFrame(kClip, 0, pixels, 2, 2, 8, FRAME_MESSAGE_CAPTURE, true), 0u);
  EXPECT_FALSE(LogLinesWith("Frame queue refused: capacity=0").empty());
  refused.nCapacity = -3;
  EXPECT_EQ(agent->TryCacheFrameDuringPlayback(kClip, 0, pixels, 2, 2, 8), 0u);

  agent->SetFrameQueue(queue.Queue());
  EXPECT_EQ(agent->CaptureRequestedFrame(kClip, 0, nullptr, 2, 2, 8, FRAME_MESSAGE_CAPTURE, true), 0u);
  EXPECT_EQ(agent->CaptureRequestedFrame(kClip, 0, pixels, 2, 2, 7, FRAME_MESSAGE_CAPTURE, true), 0u);  // short stride
  EXPECT_EQ(agent->CaptureRequestedFrame(kClip, 1, pixels, 2, 2, 8, FRAME_MESSAGE_CAPTURE, true), 0u);  // other time
  EXPECT_EQ(agent->CaptureRequestedFrame(8, 0, pixels, 2, 2, 8, FRAME_MESSAGE_CAPTURE, true), 0u);      // other clip
  EXPECT_EQ(agent->m_captureTime, 0);
  EXPECT_EQ(agent->CaptureRequestedFrame(kClip, 0, pixels, 2, 2, 8, FRAME_MESSAGE_CAPTURE, true), 1u);
  EXPECT_EQ(agent->m_captureTime, -1);
  ASSERT_TRUE(queue.WaitForRecords(1));
  EXPECT_EQ(queue.Records().at(0).pixels, frame.PackedSource());
}

TEST_F(Capture, CaptureOfAMissingClipUsesTheAlignedFallbackTime) {
  // Clip position without a clip: source time -1, aligned to 0.
  CHostFrameQueue queue(2);
  agent->SetFrameQueue(queue.Queue());
  agent->RequestFrameCapture(kClip, 0, 0);
  TestFrame frame(2, 2);
  frame.task.llPosition = 5'000'000;
  ASSERT_EQ(Render(frame), S_OK);
  ASSERT_TRUE(queue.WaitForRecords(1));
  EXPECT_EQ(queue.Records().at(0).time, 0);
}

TEST_F(Capture, PlaybackCacheTable) {
  AddClip();
  ASSERT_EQ(agent->SetFrameRate(25.0), S_OK);  // d = 400,000
  CHostFrameQueue queue(16);
  agent->SetFrameQueue(queue.Queue());
  TestFrame frame(2, 1);
  const uint8_t* px = frame.src.data();

  struct Step {
    int64_t interval;  // applied when it changes
    int64_t time;
    uint32_t cached;
  };
  const Step steps[] = {
      {3, 1'000'000, 1},   // first frame: the start time is set, diff 0
      {3, 1'400'000, 0},  {3, 1'800'000, 0}, {3, 2'200'000, 1}, {3, 2'600'000, 0},
      {3, 3'000'000, 0},  {3, 3'400'000, 1},
      {3, -200'000, 1},    // diff -1,200,000 = -3 x d x 1
      {3, 600'000, 0},     // diff -400,000
      {-3, 2'200'000, 1},  // the interval's sign does not matter
      {-2, 1'800'000, 1},  {-2, 2'200'000, 0},
      {0, 1'000'000, 0},   // an interval of 0 caches nothing
      {-1, 1'400'000, 1},  // the default caches every frame
      {-1, 1'400'001, 0},
  };
  agent->SetPlaybackCache(1, 3);
  std::vector<int64_t> expectedTimes;
  int64_t interval = 3;
  for (const Step& s : steps) {
    if (s.interval != interval) agent->SetPlaybackCache(1, interval = s.interval);
    EXPECT_EQ(agent->TryCacheFrameDuringPlayback(kClip, s.time, px, 2, 1, 8), s.cached)
        << "interval " << s.interval << " time " << s.time;
    if (s.cached) expectedTimes.push_back(s.time);
  }
  EXPECT_EQ(agent->m_videos.at(kClip)->GetCacheBeginTime(), 1'000'000);
  ASSERT_TRUE(queue.WaitForRecords(expectedTimes.size()));
  std::vector<int64_t> times;
  for (const FrameRecord& r : queue.Records()) {
    EXPECT_EQ(r.message, FRAME_MESSAGE_PLAYBACK_CACHE);
    times.push_back(r.time);
  }
  EXPECT_EQ(times, expectedTimes);
  EXPECT_EQ(LogLinesWith("KEL::QoKelDspAgentImpl::TryCacheFrameDuringPlayback SetCacheBeginTime = 1000000").size(), 1u);
  EXPECT_EQ(LogLinesWith("TryCacheFrameDuringPlayback vid=7, ctime=2200000, btime=1000000, itvl=3, dur=400000, "
                         "diff=1200000, mod=0")
                .size(),
            1u);

  // Off, no clip, no pixels, no queue: nothing, and no start time is set.
  agent->ResetPlaybackCache();
  agent->SetPlaybackCache(0, -1);
  EXPECT_EQ(agent->TryCacheFrameDuringPlayback(kClip, 1'000'000, px, 2, 1, 8), 0u);
  agent->SetPlaybackCache(1, -1);
  EXPECT_EQ(agent->TryCacheFrameDuringPlayback(99, 1'000'000, px, 2, 1, 8), 0u);
  EXPECT_EQ(agent->TryCacheFrameDuringPlayback(kClip, 1'000'000, nullptr, 2, 1, 8), 0u);
  agent->SetFrameQueue(nullptr);
  EXPECT_EQ(agent->TryCacheFrameDuringPlayback(kClip, 1'000'000, px, 2, 1, 8), 0u);
  EXPECT_EQ(agent->m_videos.at(kClip)->GetCacheBeginTime(), -1);
}

TEST_F(Capture, TheFrameCallCachesAtTheAlignedSourceTime) {
  AddClip();
  CHostFrameQueue queue(4);
  agent->SetFrameQueue(queue.Queue());
  agent->SetPlaybackCache(1, -1);
  TestFrame frame(2, 2);
  frame.task.llPosition = 600'000;  // mark-in + 600,000 = 10,600,000, aligned to 32 x 333,667
  ASSERT_EQ(Render(frame), S_OK);
  ASSERT_TRUE(queue.WaitForRecords(1));
  EXPECT_EQ(queue.Records().at(0).message, FRAME_MESSAGE_PLAYBACK_CACHE);
  EXPECT_EQ(queue.Records().at(0).time, 10'677'344);
}

// A full queue blocks the pushing thread without holding the clip lock, and
// the push proceeds once the consumer frees a slot.
TEST_F(Capture, AFullQueueBlocksThePushUntilTheConsumerFreesASlotMT) {
  AddClip();
  CHostFrameQueue queue(1, /*held=*/true);
  agent->SetFrameQueue(queue.Queue());
  agent->SetPlaybackCache(1, -1);
  std::atomic<int> rendered{0};
  std::thread host([&] {
    for (int64_t t : {333'667, 667'334}) {
      TestFrame frame(2, 2);
      frame.task.nTimeMode = 1;
      frame.task.llPosition = t;
      EXPECT_EQ(Render(frame), S_OK);
      rendered.fetch_add(1);
    }
  });
  if (!queue.WaitForBlockedProducers(1)) {  // the second push waits for the slot
    ADD_FAILURE() << "the second push did not block";
    queue.Resume();
    host.join();
    return;
  }
  // The clip lock is free while it waits.
  agent->SetUserFlag(1);
  EXPECT_TRUE(agent->HasVideo(kClip));
  EXPECT_EQ(agent->ClearEffectData(kClip), S_OK);
  EXPECT_EQ(rendered.load(), 1);
  queue.Resume();
  host.join();
  ASSERT_TRUE(queue.WaitForRecords(2));
  const std::vector<FrameRecord> records = queue.Records();
  EXPECT_EQ(records[0].time, 333'667);
  EXPECT_EQ(records[1].time, 667'334);
  EXPECT_EQ(rendered.load(), 2);
}

// Replacing the queue while a push waits for a free slot of it returns only
// once that push has written its slot: the host may then destroy the old queue.
TEST_F(Capture, ReplacingTheQueueWaitsForThePushStillUsingItMT) {
  AddClip();
  CHostFrameQueue queue(1, /*held=*/true);
  agent->SetFrameQueue(queue.Queue());
  agent->SetPlaybackCache(1, -1);
  std::thread host([&] {
    for (int64_t t : {333'667, 667'334}) {
      TestFrame frame(2, 2);
      frame.task.nTimeMode = 1;
      frame.task.llPosition = t;
      EXPECT_EQ(Render(frame), S_OK);
    }
  });
  if (!queue.WaitForBlockedProducers(1)) {  // the second push waits for the slot
    ADD_FAILURE() << "the second push did not block";
    queue.Resume();
    host.join();
    return;
  }
  std::atomic<int32_t> writesAtReturn{-1};
  std::thread replacer([&] {
    agent->SetFrameQueue(nullptr);
    writesAtReturn = queue.Queue()->nWriteCount;
  });
  queue.Resume();
  replacer.join();
  host.join();
  EXPECT_EQ(writesAtReturn.load(), 2) << "the call returned while a push still used the old queue";
  EXPECT_EQ(agent->GetFrameQueue(), nullptr);
  ASSERT_TRUE(queue.WaitForRecords(2));
}

// The slot index of a raw queue whose write count has passed the signed range.
TEST(FramePush, TheSlotIndexIsComputedInUnsignedArithmetic) {
  FrameMessage slots[3] = {};
  HostFrameQueue queue{};
  queue.hFreeSlots = CreateSemaphoreW(nullptr, 3, 3, nullptr);
  queue.hItems = CreateSemaphoreW(nullptr, 0, 3, nullptr);
  InitializeCriticalSection(reinterpret_cast<CRITICAL_SECTION*>(queue.csSlots));
  queue.nCapacity = 3;
  queue.pSlots = slots;

  struct Case {
    int32_t writeCount;
    uint32_t slot;
    int32_t next;
  };
  const Case cases[] = {
      {0, 0, 1},
      {-1, 0, 0},                      // 4,294,967,295 % 3 = 0
      {2147483647, 1, INT32_MIN},      // 2,147,483,647 % 3 = 1
      {INT32_MIN, 2, INT32_MIN + 1},   // 2,147,483,648 % 3 = 2
  };
  for (const Case& c : cases) {
    queue.nWriteCount = c.writeCount;
    CImageBuffer* image = CImageBuffer::Create(1, 1);
    ASSERT_TRUE(KEL::PushFrameMessage(&queue, FRAME_MESSAGE_PLAYBACK_CACHE, 42, image));
    EXPECT_EQ(queue.nWriteCount, c.next) << c.writeCount;
    EXPECT_EQ(slots[c.slot].pImage, image) << c.writeCount;
    EXPECT_EQ(slots[c.slot].nMessage, FRAME_MESSAGE_PLAYBACK_CACHE);
    EXPECT_EQ(slots[c.slot].llTime, 42);
    EXPECT_EQ(WaitForSingleObject(queue.hItems, 0), WAIT_OBJECT_0);  // one item per push
    ReleaseSemaphore(queue.hFreeSlots, 1, nullptr);
    image->Release();
    slots[c.slot] = FrameMessage{};
  }
  EXPECT_FALSE(KEL::PushFrameMessage(nullptr, FRAME_MESSAGE_CAPTURE, 0, nullptr));
  DeleteCriticalSection(reinterpret_cast<CRITICAL_SECTION*>(queue.csSlots));
  CloseHandle(queue.hFreeSlots);
  CloseHandle(queue.hItems);
}

}  // namespace
