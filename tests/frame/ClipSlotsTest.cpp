// Agent slots 6-35: frame rate and alignment, clips, effect and mask data,
// the clip LUT, source time.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "FrameTestSupport.h"
#include "kel/KelLut.h"
#include "testhost/TestImageBuffer.h"

namespace {

using FrameTest::FrameFixture;
using FrameTest::kClip;
using FrameTest::TestFrame;

// Drives one agent through its clip calls and checks return codes, stored values, log lines and
// changed pixels. Clips are addressed by id and must be added before calls on them can succeed, so
// several tests first make the same call without the clip to pin its failure result. Where the
// public calls do not build the wanted state, a test reaches into m_videos and sets the clip's
// fields directly. The tests on host image buffers also count locks, unlocks and destructions,
// which shows that the agent leaves the buffer as it found it.
class ClipSlots : public FrameFixture {};

// The expected values are those of (time + d / 2) / d * d in integer arithmetic, d being the frame
// duration. At 29.97 fps d is 333,667 and d / 2 is 166,833, so 166,833 gives 333,666 / d = 0 and
// 166,834 gives exactly one frame. Division truncates toward zero: with d = 10, -6 + 5 = -1
// becomes 0, and -15 + 5 = -10 stays -10. In the last row the next grid point would lie above the
// int64_t maximum, so the one below is expected.
TEST_F(ClipSlots, AlignTimeToFrameRoundsHalfUpToTheFrameGrid) {
  struct Case {
    double fps;
    int64_t time;
    int64_t aligned;
  };
  const Case cases[] = {
      {29.97, 0, 0},
      {29.97, 166'833, 0},
      {29.97, 166'834, 333'667},
      {29.97, 333'667, 333'667},
      {29.97, 1'001'001, 1'001'001},
      {25.0, 1'000'000, 1'200'000},
      {25.0, 1'199'999, 1'200'000},
      {25.0, 999'999, 800'000},
      {1'000'000.0, -6, 0},  // d = 10: negative times round toward zero more often
      {1'000'000.0, -5, 0},
      {1'000'000.0, -15, -10},
      {1'000'000.0, 5, 10},
      {1'000'000.0, std::numeric_limits<int64_t>::max() - 1, 9'223'372'036'854'775'800},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(agent->SetFrameRate(c.fps), S_OK);
    EXPECT_EQ(agent->AlignTimeToFrame(c.time), c.aligned) << c.fps << " " << c.time;
  }
}

TEST_F(ClipSlots, SetFrameRateLogsOnlyChangesAndRefusesRatesThatAreNotFinite) {
  // The agent starts with the duration of 29.97 fps, which is why setting 29.97 next counts as no
  // change and leaves the log empty.
  EXPECT_EQ(agent->GetFrameDuration(), 333'667);
  EXPECT_EQ(agent->SetFrameRate(29.97), S_OK);
  EXPECT_TRUE(LogLinesWith("SetFrameRate FrameRate=").empty());
  EXPECT_EQ(agent->SetFrameRate(25.0), S_OK);
  EXPECT_EQ(LogLinesWith("KEL::QoKelDspAgentImpl::SetFrameRate FrameRate=25.000000").size(), 1u);
  // Durations are in units of 100 ns: 10,000,000 / 25 = 400,000.
  EXPECT_EQ(agent->GetFrameDuration(), 400'000);
  // A refused rate must leave the previous duration in place, since later time alignment still
  // divides by it.
  for (double bad : {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
    EXPECT_EQ(agent->SetFrameRate(bad), E_INVALIDARG);
    EXPECT_EQ(agent->GetFrameDuration(), 400'000);
  }
  // A rate whose duration would be 0 never divides by zero.
  EXPECT_EQ(agent->SetFrameRate(2.0e7), S_OK);
  // 10,000,000 / 20,000,000 is 0.5, which an integer duration would cut to 0. The call still
  // succeeds, so the stored duration has to stay positive for the alignment that follows.
  EXPECT_GT(agent->GetFrameDuration(), 0);
  (void)agent->AlignTimeToFrame(12345);
}

TEST_F(ClipSlots, ClipRegistrationResults) {
  int64_t in = 0, out = 0;
  double ratio = 0;
  EXPECT_EQ(agent->GetVideo(kClip, &in, &out, &ratio), E_FAIL);
  EXPECT_EQ(agent->AddVideo(kClip, 100, 900, 1.5), S_OK);
  EXPECT_EQ(agent->AddVideo(kClip, 200, 800, 2.0), E_FAIL);  // the first clip's values stay
  EXPECT_EQ(agent->GetVideo(kClip, &in, &out, &ratio), S_OK);
  EXPECT_EQ(in, 100);
  EXPECT_EQ(out, 900);
  EXPECT_EQ(ratio, 1.5);
  // Only the ratio may be left out; a null in or out pointer is refused with E_POINTER even though
  // the clip exists.
  EXPECT_EQ(agent->GetVideo(kClip, &in, &out, nullptr), S_OK);  // the ratio is optional
  EXPECT_EQ(agent->GetVideo(kClip, nullptr, &out, &ratio), E_POINTER);
  EXPECT_EQ(agent->GetVideo(kClip, &in, nullptr, &ratio), E_POINTER);

  EXPECT_EQ(agent->UpdateVideo(kClip, 300, 700, 2.5), S_OK);
  EXPECT_EQ(agent->GetVideo(kClip, &in, &out, &ratio), S_OK);
  EXPECT_EQ(in, 300);
  EXPECT_EQ(out, 700);
  EXPECT_EQ(ratio, 2.5);

  // UpdateVideo of a missing clip adds it and still reports the miss.
  EXPECT_FALSE(agent->HasVideo(9));
  EXPECT_EQ(agent->UpdateVideo(9, 40, 50, 1.25), E_FAIL);
  EXPECT_TRUE(agent->HasVideo(9));
  EXPECT_EQ(agent->GetVideo(9, &in, &out, &ratio), S_OK);
  EXPECT_EQ(in, 40);
  EXPECT_EQ(out, 50);
  EXPECT_EQ(ratio, 1.25);

  // Source time is the clip's in point plus the position: 40 + 5 = 45, and 40 - 45 = -5. Negative
  // results are passed on unclamped, so the -1 of a missing clip is no proof by itself that the
  // clip is missing.
  EXPECT_EQ(agent->ToSourceTime(9, 5), 45);
  EXPECT_EQ(agent->ToSourceTime(9, -45), -5);
  EXPECT_EQ(agent->ToSourceTime(12345, 5), -1);

  // Removing an unknown id succeeds, so callers need not check first. Removing clip 9 must leave
  // kClip registered.
  EXPECT_EQ(agent->RemoveVideo(12345), S_OK);
  EXPECT_EQ(agent->RemoveVideo(9), S_OK);
  EXPECT_FALSE(agent->HasVideo(9));
  EXPECT_TRUE(agent->HasVideo(kClip));
  EXPECT_EQ(agent->RemoveAllVideos(), S_OK);
  EXPECT_FALSE(agent->HasVideo(kClip));
}

// With no clip added, each call must fail without touching any data. Null records are enough here,
// because the missing clip alone already decides the result.
TEST_F(ClipSlots, DataSlotsOfAMissingClipFailWithTheirLogLines) {
  EXPECT_EQ(agent->AddEffectData(kClip, 0x21, nullptr), E_FAIL);
  EXPECT_EQ(agent->ClearEffectData(kClip), E_FAIL);
  EXPECT_EQ(agent->AddMaskInfo(kClip, 16, 1, nullptr), E_FAIL);
  EXPECT_EQ(agent->ClearMaskInfo(kClip), E_FAIL);
  EXPECT_EQ(agent->SetLUT(kClip, nullptr), E_FAIL);
  EXPECT_EQ(agent->SetLUTStrength(kClip, 50), E_FAIL);
  EXPECT_EQ(agent->ClearLUT(kClip), E_FAIL);
  EXPECT_FALSE(agent->HasLUT(kClip));
  for (const char* line : {"QoKelDspAgent::AddEffectData, Error. Video not found",
                           "QoKelDspAgent::ClearEffectData, Error. Video not found",
                           "QoKelDspAgent::AddMaskInfo, Error. Video not found",
                           "QoKelDspAgent::ClearMaskInfo, Error. Video not found"})
    EXPECT_EQ(LogLinesWith(line).size(), 1u) << line;
  // The Info lines carry the arguments and appear although the call fails, so a failed request can
  // be traced in the log. The function id is printed in decimal: 0x21 is 33.
  EXPECT_EQ(LogLinesWith("QoKelDspAgent::AddEffectData, Info. video_id=7, func_id=33").size(), 1u);
  EXPECT_EQ(LogLinesWith("QoKelDspAgent::AddMaskInfo, Info. video_id=7, mask_id=1").size(), 1u);
  EXPECT_EQ(LogLinesWith("QoKelDspAgent::ClearEffectData, Info. GetCurrentThreadId=").size(), 1u);
}

TEST_F(ClipSlots, EffectAndMaskDataReachTheClip) {
  AddClip();
  // A function id without a handler leaves the record with the host.
  EXPECT_EQ(agent->AddEffectData(kClip, 0xFFFF0, nullptr), E_INVALIDARG);
  EXPECT_EQ(agent->ClearEffectData(kClip), S_OK);
  EXPECT_EQ(agent->AddMaskInfo(kClip, 99, 1, nullptr), E_INVALIDARG);  // unknown kind
  EXPECT_EQ(agent->ClearMaskInfo(kClip), S_OK);
}

TEST_F(ClipSlots, UserFlagAndLutMultiThread) {
  EXPECT_EQ(agent->GetUserFlag(), 0);
  agent->SetUserFlag(3);
  EXPECT_EQ(agent->GetUserFlag(), 3);
  agent->SetLUTMultiThread(0);
  EXPECT_EQ(agent->m_bLutMultiThread, 0);
  agent->SetLUTMultiThread(1);
  EXPECT_EQ(agent->m_bLutMultiThread, 1);
}

// A LUT whose every entry is 0: at strength 100 it turns B, G and R to 0.
struct ZeroLut {
  // desc.pValues points into this vector, so the object has to outlive every use of desc, and a
  // copied ZeroLut would still point at the original's values.
  std::vector<float> values;
  LutDesc desc{};
  explicit ZeroLut(uint32_t kind) {
    const uint32_t n = 2;
    // With n = 2 a 1D table holds 3 * 2 = 6 floats, one curve per channel, and a 3D table 3 * 2 *
    // 2 * 2 = 24, one triple per lattice point.
    values.assign(kind == LUT_KIND_3D ? 3 * n * n * n : 3 * n, 0.0f);
    desc.nKind = kind;
    desc.nSize = n;
    desc.nCount = static_cast<int32_t>(values.size());
    for (int c = 0; c < 3; ++c) desc.fDomainMax[c] = 1.0f;
    desc.pValues = values.data();
  }
};

TEST_F(ClipSlots, ApplyLutAppliesTheClipLutByKindAndStrength) {
  ImageDesc none{};
  EXPECT_EQ(agent->ApplyLUT(kClip, &none), E_FAIL);  // missing clip
  AddClip();
  EXPECT_EQ(agent->ApplyLUT(kClip, nullptr), E_POINTER);
  EXPECT_EQ(agent->ApplyLUT(kClip, &none), E_FAIL);  // no LUT

  // The second pass sets the 3D LUT over the 1D one without clearing first, so replacing a LUT is
  // covered as well.
  for (uint32_t kind : {LUT_KIND_1D, LUT_KIND_3D}) {
    ZeroLut lut(kind);
    ASSERT_EQ(agent->SetLUT(kClip, &lut.desc), S_OK);
    EXPECT_TRUE(agent->HasLUT(kClip));
    struct StrengthCase {
      uint32_t percent;
      bool zeroed;
    };
    // Strength 0 still returns S_OK but must leave every byte as it was, while 100 shows the LUT's
    // output alone.
    for (const StrengthCase& s : {StrengthCase{0, false}, StrengthCase{100, true}}) {
      ASSERT_EQ(agent->SetLUTStrength(kClip, s.percent), S_OK);
      TestFrame frame(4, 3);
      ImageDesc desc{};
      desc.pPixels = frame.src.data();
      desc.nWidth = 4;
      desc.nHeight = 3;
      desc.nRowLength = 16;
      // ApplyLUT works in place on the described pixels, so the original bytes are kept for the
      // comparison.
      const std::vector<uint8_t> before = frame.src;
      EXPECT_EQ(agent->ApplyLUT(kClip, &desc), S_OK);
      for (size_t i = 0; i < before.size(); ++i) {
        // Every fourth byte is alpha, which the LUT must not change at any strength.
        const bool colour = i % 4 != 3;
        const uint8_t expected = s.zeroed && colour ? 0 : before[i];
        ASSERT_EQ(frame.src[i], expected) << "kind " << kind << " strength " << s.percent << " byte " << i;
      }
    }
  }
  EXPECT_EQ(agent->ClearLUT(kClip), S_OK);
  EXPECT_FALSE(agent->HasLUT(kClip));
  EXPECT_EQ(agent->ApplyLUT(kClip, &none), E_FAIL);
}

// A record whose kind and class disagree, as a host could never build one.
class OddLut : public tagLutBase {
 public:
  // Only the base class is built, so a dynamic_cast to the 1D or 3D record type fails although the
  // kind field asks for one.
  explicit OddLut(uint32_t kind) : tagLutBase(kind) {}
};

// Kinds 1D and 3D reach the failing casts, and kind 5 reaches the branch for unknown kinds. Both
// ways of applying a LUT are run on each record, because each writes its own log text.
TEST_F(ClipSlots, LutRecordsThatCannotBeUsedAreRefusedWithTheirLogLines) {
  AddClip();
  struct Case {
    uint32_t kind;
    const char* applyLog;
    const char* bufferLog;
  };
  const Case cases[] = {
      {LUT_KIND_1D, "KEL::QoKelDspAgentImpl::ApplyLUTdynamic_cast to lut1D failed!!",
       "KEL::QoKelDspAgentImpl::ApplyLUTOnBufferdynamic_cast to lut1D failed!!"},
      {LUT_KIND_3D, "KEL::QoKelDspAgentImpl::ApplyLUTdynamic_cast to lut3D failed!!",
       "KEL::QoKelDspAgentImpl::ApplyLUTOnBufferdynamic_cast to lut3D failed!!"},
      {5, "KEL::QoKelDspAgentImpl::ApplyLUTUnsupport Type!!", "KEL::QoKelDspAgentImpl::ApplyLUTOnBufferNot suppport Type"},
  };
  auto counters = std::make_shared<KelTestHost::ImageBufferCounters>();
  for (const Case& c : cases) {
    KEL::VideoInfo& video = *agent->m_videos.at(kClip);
    // The clip holds a raw pointer, so the record of the previous pass is freed before it is
    // overwritten.
    delete video.m_pLut;
    video.m_pLut = new OddLut(c.kind);
    TestFrame frame(2, 2);
    ImageDesc desc{};
    desc.pPixels = frame.src.data();
    desc.nWidth = 2;
    desc.nHeight = 2;
    desc.nRowLength = 8;
    EXPECT_EQ(agent->ApplyLUT(kClip, &desc), E_FAIL) << c.kind;
    // The log is not cleared between passes. A count of 1 still holds because no searched text
    // occurs inside another.
    EXPECT_EQ(LogLinesWith(c.applyLog).size(), 1u) << c.applyLog;
    auto* buffer = KelTestHost::CTestImageBuffer::Create(2, 2, 0x40, counters);
    EXPECT_EQ(agent->ApplyLUTOnBuffer(kClip, buffer), 0u) << c.kind;
    EXPECT_EQ(LogLinesWith(c.bufferLog).size(), 1u) << c.bufferLog;
    buffer->Release();
  }
  // The buffer is locked before the record is found unusable, so the failure path has to unlock it
  // too: three refused kinds, three balanced pairs.
  EXPECT_EQ(counters->locks.load(), 3);
  EXPECT_EQ(counters->unlocks.load(), 3);
  EXPECT_EQ(counters->destroyed.load(), 3);
}

// The result is 1 for applied and 0 for not applied, not an HRESULT. A missing clip or LUT is
// noticed before the image is locked.
TEST_F(ClipSlots, ApplyLutOnBufferLocksOnlyWhenThereIsALut) {
  auto counters = std::make_shared<KelTestHost::ImageBufferCounters>();
  auto* buffer = KelTestHost::CTestImageBuffer::Create(3, 2, 0x80, counters);
  EXPECT_EQ(agent->ApplyLUTOnBuffer(kClip, buffer), 0u);  // missing clip
  AddClip();
  EXPECT_EQ(agent->ApplyLUTOnBuffer(kClip, buffer), 0u);  // no LUT
  EXPECT_EQ(agent->ApplyLUTOnBuffer(kClip, nullptr), 0u);
  EXPECT_EQ(counters->locks.load(), 0);

  ZeroLut lut(LUT_KIND_3D);
  ASSERT_EQ(agent->SetLUT(kClip, &lut.desc), S_OK);
  ASSERT_EQ(agent->SetLUTStrength(kClip, 100), S_OK);
  EXPECT_EQ(agent->ApplyLUTOnBuffer(kClip, buffer), 1u);
  EXPECT_EQ(counters->locks.load(), 1);
  EXPECT_EQ(counters->unlocks.load(), 1);
  // Back at the one reference from Create, so the call keeps no hold on the buffer and the Release
  // below destroys it.
  EXPECT_EQ(buffer->RefCount(), 1);
  for (size_t i = 0; i < 3 * 2 * 4; ++i) EXPECT_EQ(buffer->Pixels()[i], i % 4 == 3 ? 0x80 : 0) << i;
  buffer->Release();
  EXPECT_EQ(counters->destroyed.load(), 1);
}

// The rectangle is x, y, width, height. In a 1920 x 1080 area, ratio 2.0 gives 1920 / 2 = 960 rows
// with (1080 - 960) / 2 = 60 above them. Ratio 1.0 gives 1080 columns with (1920 - 1080) / 2 = 420
// to the left. The arguments are the same in both calls, so the change comes from the clip's
// stored ratio.
TEST_F(ClipSlots, DisplayRectOfTheClipsRatio) {
  int32_t rect[4] = {0, 0, 1920, 1080};
  EXPECT_EQ(agent->GetVideoDisplayRect(kClip, 1920, 1080, 0.0, &rect), E_FAIL);
  ASSERT_EQ(agent->AddVideo(kClip, 0, 100, 2.0), S_OK);
  EXPECT_EQ(agent->GetVideoDisplayRect(kClip, 1920, 1080, 0.0, nullptr), E_POINTER);
  EXPECT_EQ(agent->GetVideoDisplayRect(kClip, 1920, 1080, 0.0, &rect), S_OK);  // letterbox
  EXPECT_EQ(std::vector<int32_t>(rect, rect + 4), (std::vector<int32_t>{0, 60, 1920, 960}));
  ASSERT_EQ(agent->UpdateVideo(kClip, 0, 100, 1.0), S_OK);
  int32_t pillar[4] = {0, 0, 1920, 1080};
  EXPECT_EQ(agent->GetVideoDisplayRect(kClip, 1920, 1080, 0.0, &pillar), S_OK);  // pillarbox
  EXPECT_EQ(std::vector<int32_t>(pillar, pillar + 4), (std::vector<int32_t>{420, 0, 1080, 1080}));
}

TEST_F(ClipSlots, IsEffectActiveAtTimeTestsTheClipsEffectRange) {
  EXPECT_FALSE(agent->IsEffectActiveAtTime(kClip, 0, 1));  // missing clip
  AddClip(kClip, 1000);
  // A clip holds its global handlers: the range is [0, -1], any time.
  for (int64_t t : {int64_t{-5}, int64_t{0}, int64_t{123456789}}) EXPECT_TRUE(agent->IsEffectActiveAtTime(kClip, t, 1));
  // A stored range (as a clip of only regional handlers would have).
  struct Case {
    int64_t start, end, time;
    int32_t isSourceTime;
    bool active;
  };
  // Both ends are inclusive, and an end of -1 means no upper limit while a start of 100 still
  // excludes 99. Only mode 1 takes the time as source time; other modes add the in point of 1,000,
  // so 1,100 in mode 0 becomes 2,100 and falls outside.
  const Case cases[] = {
      {100, -1, 99, 1, false}, {100, -1, 100, 1, true},  {100, 200, 200, 1, true}, {100, 200, 201, 1, false},
      {100, 200, 99, 1, false}, {1100, 1200, 100, 0, true},  // clip position 100 = source time 1,100
      {1100, 1200, 100, 2, true}, {1100, 1200, 1100, 0, false},
  };
  KEL::VideoInfo& video = *agent->m_videos.at(kClip);
  for (const Case& c : cases) {
    video.m_llRangeStart = c.start;
    video.m_llRangeEnd = c.end;
    // The dirty flag is lowered so that the call uses the range written here and not one worked
    // out from the clip's handlers.
    video.m_bRangeDirty = false;
    EXPECT_EQ(agent->IsEffectActiveAtTime(kClip, c.time, c.isSourceTime), c.active)
        << "[" << c.start << ", " << c.end << "] at " << c.time << " mode " << c.isSourceTime;
  }
}

TEST_F(ClipSlots, PlaybackCacheResetClearsEveryClipsStartTime) {
  AddClip(1);
  AddClip(2);
  agent->m_videos.at(1)->SetCacheBeginTime(100);
  agent->m_videos.at(2)->SetCacheBeginTime(200);
  agent->ResetPlaybackCache();
  // -1 marks a clip with no cache start time yet; both clips must return to it, not just one.
  EXPECT_EQ(agent->m_videos.at(1)->GetCacheBeginTime(), -1);
  EXPECT_EQ(agent->m_videos.at(2)->GetCacheBeginTime(), -1);
}

TEST_F(ClipSlots, CaptureAndCacheSettingsAreStored) {
  agent->RequestFrameCapture(3, 1'001'001, 1);
  EXPECT_EQ(agent->m_captureVideoId, 3u);
  EXPECT_EQ(agent->m_captureTime, 1'001'001);
  EXPECT_EQ(agent->m_captureMode, 1u);
  // The interval is stored as given, negative values included.
  agent->SetPlaybackCache(1, -2);
  EXPECT_EQ(agent->m_cacheEnable, 1u);
  EXPECT_EQ(agent->m_cacheInterval, -2);
  KelTestHost::CHostFrameQueue queue(2);
  agent->SetFrameQueue(queue.Queue());
  EXPECT_EQ(agent->GetFrameQueue(), queue.Queue());
  // Null detaches the queue, here while the local queue object is still alive.
  agent->SetFrameQueue(nullptr);
  EXPECT_EQ(agent->GetFrameQueue(), nullptr);
}

}  // namespace
