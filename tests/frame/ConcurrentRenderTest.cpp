// Several host threads render frames while another edits the clips under the
// external lock (run under ThreadSanitizer by CI).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "FrameTestSupport.h"
#include "kel/KelEffectData.h"
#include "kel/KelFunctionIds.h"
#include "kel/KelLut.h"

namespace {

using FrameTest::FrameFixture;
using FrameTest::TestFrame;

class ConcurrentRenderMT : public FrameFixture {};

WBEffectData* NewWhiteBalance(int32_t kelvin) {
  auto* data = new WBEffectData{};
  data->vTemperature.push_back(new KeyValueI32{0, kelvin, LINE_STYLE_LINEAR});
  data->vTemperature.push_back(new KeyValueI32{100'000'000, kelvin + 1000, LINE_STYLE_LINEAR});
  data->vTint.push_back(new KeyValueI32{0, 5, LINE_STYLE_LINEAR});
  return data;
}

// Template paths in place and on the heap, copied by every frame's gathering.
LightHitEffectData* NewLightHit() {
  auto* data = new LightHitEffectData{};
  data->vTemplates.emplace_back(std::u16string(u"t\\a.png"));
  data->vTemplates.emplace_back(std::u16string(u"C:\\templates\\light_hit\\frame_0001.png"));
  data->vTemplates.emplace_back(std::u16string(u"C:\\templates\\light_hit\\frame_0002.png"));
  data->vOpacity.push_back(new KeyValueI32{0, 80, LINE_STYLE_LINEAR});
  return data;
}

// Curve tables (array new, as the host builds them) of one value each.
int32_t* NewCurveTable(int32_t value) {
  auto* table = new int32_t[65536];
  std::fill(table, table + 65536, value);
  return table;
}

// A linear master curve and three channel curves: every frame makes four
// tables, and its release frees them, on the rendering thread.
ToneCurveEffectData* NewMasterCurve(int32_t top) {
  auto* data = new ToneCurveEffectData{};
  data->vCurve.push_back(new KeyValueArray{0, NewCurveTable(0), LINE_STYLE_LINEAR});
  data->vCurve.push_back(new KeyValueArray{100'000'000, NewCurveTable(top), LINE_STYLE_LINEAR});
  return data;
}
ToneCurveChannelEffectData* NewChannelCurves() {
  auto* data = new ToneCurveChannelEffectData{};
  for (int c = 0; c < 3; ++c) data->vChannelCurve[c].push_back(new KeyValueArray{0, NewCurveTable(c), 0});
  return data;
}
LevelChannelEffectData* NewLevels() {
  auto* data = new LevelChannelEffectData{};
  data->vPivotCount.push_back(new KeyValueI32{0, 2, LINE_STYLE_LINEAR});
  data->vPivotCount.push_back(new KeyValueI32{100'000'000, 5, 0});
  for (ArrayList* list : {&data->GPivots[0], &data->GPivots[1]}) {
    list->push_back(new KeyValueArray{0, new int32_t[5]{1, 2, 3, 4, 5}, 0});
  }
  return data;
}
LevelRGBEffectData* NewRGBLevels() {
  auto* data = new LevelRGBEffectData{};
  data->vPivotCount.push_back(new KeyValueI32{0, 3, 0});
  data->RGBPivots[0].push_back(new KeyValueArray{0, new int32_t[5]{9, 8, 7, 6, 5}, LINE_STYLE_LINEAR});
  data->RGBPivots[0].push_back(new KeyValueArray{100'000'000, new int32_t[5]{1, 2, 3, 4, 5}, 0});
  data->RGBPivots[1].push_back(new KeyValueArray{0, new int32_t[5]{}, 0});
  return data;
}

TEST_F(ConcurrentRenderMT, FourRenderersAndAnEditorUnderTheExternalLock) {
  constexpr uint32_t kClips[2] = {1, 2};
  constexpr int kRenderers = 4;
  constexpr int kFrames = 12;
  constexpr int kEdits = 24;
  std::vector<float> lutValues(3 * 8);
  for (size_t i = 0; i < lutValues.size(); ++i) lutValues[i] = static_cast<float>(i % 3) * 0.5f;
  LutDesc lut{};
  lut.nKind = LUT_KIND_3D;
  lut.nSize = 2;
  lut.nCount = static_cast<int32_t>(lutValues.size());
  for (int c = 0; c < 3; ++c) lut.fDomainMax[c] = 1.0f;
  lut.pValues = lutValues.data();
  for (uint32_t clip : kClips) {
    AddClip(clip);
    ASSERT_EQ(agent->SetLUT(clip, &lut), S_OK);
    ASSERT_EQ(agent->AddEffectData(clip, FUNCTION_SET_WB, NewWhiteBalance(5000)), S_OK);
    ASSERT_EQ(agent->AddEffectData(clip, FUNCTION_SET_LIGHTHIT, NewLightHit()), S_OK);
    ASSERT_EQ(agent->AddEffectData(clip, FUNCTION_SET_TONECURVE, NewMasterCurve(65535)), S_OK);
    ASSERT_EQ(agent->AddEffectData(clip, FUNCTION_SET_TONECURVE_CHANNEL, NewChannelCurves()), S_OK);
    ASSERT_EQ(agent->AddEffectData(clip, FUNCTION_SET_LEVEL, NewLevels()), S_OK);
    ASSERT_EQ(agent->AddEffectData(clip, FUNCTION_SET_LEVEL_RGB, NewRGBLevels()), S_OK);
  }
  // The LUT rows stay on the calling threads: the OpenMP runtime's own
  // synchronisation is invisible to the thread sanitizer.
  agent->SetLUTMultiThread(0);
  KelTestHost::CHostFrameQueue queue(4);
  queue.SetKeepPixels(false);
  agent->SetFrameQueue(queue.Queue());
  agent->SetPlaybackCache(1, 5);

  std::latch start(kRenderers + 1);
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int r = 0; r < kRenderers; ++r) {
    threads.emplace_back([&, r] {
      start.arrive_and_wait();
      for (int f = 0; f < kFrames; ++f) {
        TestFrame frame(32, 8);
        frame.task.nVideoId = kClips[r % 2];
        frame.task.nRetouchChannel = static_cast<uint32_t>(r);  // one engine channel per thread
        frame.task.llPosition = static_cast<int64_t>(f) * 333'667;
        frame.task.bApplyLUT = 1;
        if (f == 3) agent->RequestFrameCapture(frame.task.nVideoId, agent->AlignTimeToFrame(
                                                   FrameTest::kMarkIn + frame.task.llPosition), 1);
        if (Render(frame) != S_OK) failures.fetch_add(1);
        // The destination holds the source as the LUT left it.
        if (frame.dst != frame.src) failures.fetch_add(1);
      }
    });
  }
  threads.emplace_back([&] {
    start.arrive_and_wait();
    for (int e = 0; e < kEdits; ++e) {
      const uint32_t clip = kClips[e % 2];
      agent->WriteLock();
      if (agent->AddEffectData(clip, FUNCTION_SET_WB, NewWhiteBalance(3000 + 100 * e)) != S_OK) failures.fetch_add(1);
      if (agent->AddEffectData(clip, FUNCTION_SET_LIGHTHIT, NewLightHit()) != S_OK) failures.fetch_add(1);
      // Replacing a curve record frees its key tables while frames hold copies.
      if (e % 4 == 0 && agent->AddEffectData(clip, FUNCTION_SET_TONECURVE, NewMasterCurve(1000 * e)) != S_OK) {
        failures.fetch_add(1);
      }
      agent->WriteUnlock();
      if (agent->SetLUTStrength(clip, static_cast<uint32_t>(40 + e)) != S_OK) failures.fetch_add(1);
      agent->SetUserFlag(static_cast<uint8_t>(e & 1));
      agent->SetFrameRate(e % 3 == 0 ? 29.97 : 25.0);
    }
  });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_FALSE(engine.HasViolations());
  EXPECT_TRUE(queue.Violations().empty());
}

}  // namespace

namespace {

// A host image whose Lock reports that it was entered and then waits for a
// gate, as a host image busy on another thread would.
class CGatedImage final : public IImageBuffer {
 public:
  CGatedImage()
      : m_entered(CreateEventW(nullptr, TRUE, FALSE, nullptr)), m_gate(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  ~CGatedImage() {
    CloseHandle(m_entered);
    CloseHandle(m_gate);
  }
  uint32_t AddRef() override { return 2; }
  uint32_t Release() override { return 1; }
  uint32_t Lock(uint8_t** pixels, uint32_t* width, uint32_t* height) override {
    SetEvent(m_entered);
    WaitForSingleObject(m_gate, INFINITE);
    *pixels = m_pixels.data();
    *width = 2;
    *height = 2;
    return 1;
  }
  uint32_t Unlock() override { return 1; }
  uint32_t GetWidth() override { return 2; }
  uint32_t GetHeight() override { return 2; }
  uint32_t GetBytesPerPixel() override { return 4; }
  uint32_t SetProperty(const char*, uint32_t) override { return 0; }

  HANDLE m_entered;
  HANDLE m_gate;
  std::vector<uint8_t> m_pixels = std::vector<uint8_t>(16, 0x80);
};

class ApplyLutOnBufferMT : public FrameFixture {};

// While the LUT call waits for a busy host image, clip changes go on: the
// call holds no clip lock while it waits for the image.
TEST_F(ApplyLutOnBufferMT, WaitingForTheImageHoldsNoClipLock) {
  AddClip();
  std::vector<float> zero(24, 0.0f);
  LutDesc lut{};
  lut.nKind = LUT_KIND_3D;
  lut.nSize = 2;
  lut.nCount = 24;
  for (int c = 0; c < 3; ++c) lut.fDomainMax[c] = 1.0f;
  lut.pValues = zero.data();
  ASSERT_EQ(agent->SetLUT(FrameTest::kClip, &lut), S_OK);
  ASSERT_EQ(agent->SetLUTStrength(FrameTest::kClip, 100), S_OK);
  agent->SetLUTMultiThread(0);  // no OpenMP rows: their synchronisation is invisible to the thread sanitizer

  CGatedImage image;
  std::atomic<uint32_t> applied{0};
  std::thread host([&] { applied = agent->ApplyLUTOnBuffer(FrameTest::kClip, &image); });
  ASSERT_EQ(WaitForSingleObject(image.m_entered, 30000), WAIT_OBJECT_0);
  HANDLE edited = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::thread editor([&] {
    EXPECT_EQ(agent->AddVideo(2, 0, 100, 1.0), S_OK);  // the clip lock for writing
    SetEvent(edited);
  });
  const DWORD waited = WaitForSingleObject(edited, 30000);  // a guard against a hang, not a measurement
  SetEvent(image.m_gate);
  editor.join();
  host.join();
  CloseHandle(edited);
  EXPECT_EQ(waited, WAIT_OBJECT_0);
  EXPECT_EQ(applied.load(), 1u);
  for (size_t i = 0; i < image.m_pixels.size(); ++i) EXPECT_EQ(image.m_pixels[i], i % 4 == 3 ? 0x80 : 0) << i;
}

}  // namespace
