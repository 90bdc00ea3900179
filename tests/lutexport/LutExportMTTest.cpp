// LUT exports from several host threads at once (run under ThreadSanitizer by CI).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "LutExportAgent.h"

namespace {

using namespace LutExportTest;

class LutExportMT : public LutExportFixture {
 protected:
  void SetUp() override {
    LutExportFixture::SetUp();
    // The LUT rows stay on the calling threads: the OpenMP runtime's own
    // synchronisation is invisible to the thread sanitizer.
    agent->SetLUTMultiThread(0);
  }
  ScratchFolder dir;
};

size_t Lines(const std::string& text) { return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')); }

// Two threads export different clips while a third replaces the clips'
// white balance under the external lock.
TEST_F(LutExportMT, TwoExportersAndAnEditor) {
  constexpr uint32_t kClips[2] = {1, 2};
  constexpr int kExports = 6;
  constexpr int kEdits = 20;
  constexpr int N = 9;
  for (uint32_t clip : kClips) AddGradedClip(clip);
  std::latch start(3);
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      const std::u16string name = t == 0 ? u"first" : u"second";
      for (int e = 0; e < kExports; ++e) {
        LatticeFrame frame(kClips[t], N, e * kSecond / 2);
        frame.task.nRetouchChannel = static_cast<uint32_t>(t);  // one engine channel per thread
        const uint32_t format = e % 2 == 0 ? LUT_FORMAT_CUBE : LUT_FORMAT_MGA;
        if (Export(frame, format, N, dir.Wide(), name.c_str()) != S_OK) failures.fetch_add(1);
      }
    });
  }
  threads.emplace_back([&] {
    start.arrive_and_wait();
    for (int e = 0; e < kEdits; ++e) {
      agent->WriteLock();
      if (agent->AddEffectData(kClips[e % 2], FUNCTION_SET_WB, WhiteBalanceRamp(3000 + 150 * e)) != S_OK)
        failures.fetch_add(1);
      agent->WriteUnlock();
    }
  });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_FALSE(engine.HasViolations());
  EXPECT_EQ(dir.Files(), (std::vector<std::string>{"first.cube", "first.mga", "second.cube", "second.mga"}));
  for (const char* name : {"first.cube", "second.cube"})
    EXPECT_EQ(Lines(ReadFileBytes(dir.Path() / name)), 4u + N * N * N + 2) << name;
  for (const char* name : {"first.mga", "second.mga"})
    EXPECT_EQ(Lines(ReadFileBytes(dir.Path() / name)), 10u + N * N * N + 2) << name;
}

// Two exports to one path both succeed, and the file holds one of them whole.
TEST_F(LutExportMT, TwoExportsToOnePath) {
  constexpr int N = 9;
  AddGradedClip(1);
  // The two texts, each written alone.
  std::string alone[2];
  const char16_t* copyright[2] = {u"thread A", u"thread B"};
  for (int t = 0; t < 2; ++t) {
    LatticeFrame frame(1, N, kSecond);
    ASSERT_EQ(Export(frame, LUT_FORMAT_CUBE, N, dir.Wide(), u"shared", copyright[t]), S_OK);
    alone[t] = ReadFileBytes(dir.Path() / "shared.cube");
  }
  ASSERT_NE(alone[0], alone[1]);

  std::latch start(2);
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([&, t] {
      LatticeFrame frame(1, N, kSecond);
      frame.task.nRetouchChannel = static_cast<uint32_t>(t);
      start.arrive_and_wait();
      for (int e = 0; e < 4; ++e)
        if (Export(frame, LUT_FORMAT_CUBE, N, dir.Wide(), u"shared", copyright[t]) != S_OK) failures.fetch_add(1);
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  const std::string text = ReadFileBytes(dir.Path() / "shared.cube");
  EXPECT_TRUE(text == alone[0] || text == alone[1]);
  EXPECT_EQ(dir.Files(), std::vector<std::string>{"shared.cube"});  // no temporary left
}

}  // namespace
