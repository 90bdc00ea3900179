// The image-retouch pool under concurrent callers, its mode switches while gets
// run, and its teardown while callers wait.
#include <gtest/gtest.h>

#include <latch>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "PoolTestSupport.h"
#include "engines/ImageRetouchMgr.h"
#include "platform/Imaging.h"

namespace {

using namespace PoolTest;

// Sets several threads on one ImageRetouchMgr at a time; a get, recycle or prior switch becomes a
// task that the pool's single worker runs while its caller waits. Each caller thread writes its
// failures or results to its own slot, so the tests need no lock of their own around them. The
// pool's lists and use counts are read after the callers have joined, when no task can be changing
// them. Where engines are left, the test then releases them and expects the live count to return
// to zero.
class RetouchPoolMT : public PoolFixture {
 protected:
  void SetUp() override {
    PoolFixture::SetUp();
    // Has to follow the base SetUp, which saves the flag and then turns it on; the base TearDown
    // puts the saved value back.
    g_bDumpMsg = false;  // the log would dominate
  }
};

TEST_F(RetouchPoolMT, SixteenCallersNeverHoldAnInstanceTogether) {
  constexpr int kThreads = 16;
  constexpr int kPairs = 1000;
  ImageRetouchMgr pool(false, false);
  CHolders holders;
  const std::vector<int> failures = ConcurrentRounds<IQoImageRetouch>(
      kThreads, kPairs, [&](IQoImageRetouch** out) { return pool.GetImageRetouchFromQueue(out); },
      [&](IQoImageRetouch* instance) { return RetouchServer().Made(instance) && holders.Begin(instance); },
      [&](IQoImageRetouch* instance) {
        holders.End(instance);  // before it can be handed out again
        return pool.RecycleImageRetouchToQueue(instance);
      });
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
  EXPECT_TRUE(pool.m_worker.empty());
  EXPECT_GE(pool.m_lazyer.size(), 1u);
  // A new engine is made only when none is idle, so 16 callers holding one each can need 16 at
  // most. How many are really made depends on how the threads overlap.
  EXPECT_LE(pool.m_lazyer.size(), static_cast<size_t>(kThreads));
  EXPECT_EQ(RetouchLive(), static_cast<int>(pool.m_lazyer.size()));
  EXPECT_EQ(pool.ReleaseAllImageRetouchInQueue(), S_OK);
  EXPECT_EQ(RetouchLive(), 0);
  EXPECT_TRUE(pool.m_mapTaskResult.empty());
}

TEST_F(RetouchPoolMT, SixteenCallersShareTwoInstancesEvenly) {
  constexpr int kThreads = 16;
  constexpr int kGets = 1000;
  ImageRetouchMgr pool(true, false);
  pool.SetShareMode(true);
  std::latch start(kThreads);
  std::vector<std::map<IQoImageRetouch*, int>> tallies(kThreads);
  std::vector<int> failures(kThreads, 0);
  std::vector<std::thread> callers;
  for (int t = 0; t < kThreads; ++t) {
    callers.emplace_back([&, t] {
      start.arrive_and_wait();
      for (int i = 0; i < kGets; ++i) {
        IQoImageRetouch* got = nullptr;
        if (pool.GetImageRetouchFromQueue(&got) != S_OK || !got) {
          ++failures[t];
          continue;
        }
        // No recycle follows, because a shared instance is not handed back: its use count only
        // grows with each get.
        ++tallies[t][got];
      }
    });
  }
  for (auto& c : callers) c.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
  ASSERT_EQ(pool.m_share.size(), 2u);
  EXPECT_EQ(RetouchLive(), 2);
  for (const ShareInstance* record : pool.m_share) {
    // Adds up what all threads say they received at this address, so a count lost or doubled
    // inside the pool shows as a difference from the record.
    int handed = 0;
    for (const auto& tally : tallies) {
      auto it = tally.find(record->pRetouch);
      handed += it == tally.end() ? 0 : it->second;
    }
    EXPECT_EQ(record->nUseCount, handed);
    // Each get raises the smaller count, so the two never differ by more than one; after 16 * 1000
    // = 16000 gets both stand at 8000.
    EXPECT_EQ(record->nUseCount, kThreads * kGets / 2);  // the least used goes first
  }
  EXPECT_EQ(pool.ReleaseAllImageRetouchInQueue(), S_OK);
  EXPECT_EQ(RetouchLive(), 0);
}

TEST_F(RetouchPoolMT, ModeAndPriorSwitchesWhileGetsRun) {
  constexpr int kThreads = 8;
  constexpr int kPairs = 200;
  constexpr int kSwitches = 60;
  ImageRetouchMgr pool(true, false);
  std::latch start(kThreads + 1);
  std::vector<int> failures(kThreads, 0);
  std::vector<std::thread> callers;
  for (int t = 0; t < kThreads; ++t) {
    callers.emplace_back([&, t] {
      start.arrive_and_wait();
      for (int i = 0; i < kPairs; ++i) {
        IQoImageRetouch* got = nullptr;
        if (pool.GetImageRetouchFromQueue(&got) != S_OK || !RetouchServer().Made(got)) ++failures[t];
        // The mode may have changed since the get, and the recycle must answer S_OK all the same.
        // CHolders is not used here, since share mode may give one instance to several callers at
        // once.
        if (pool.RecycleImageRetouchToQueue(got) != S_OK) ++failures[t];
      }
    });
  }
  std::thread switcher([&] {
    start.arrive_and_wait();
    for (int i = 0; i < kSwitches; ++i) {
      // The periods of 2 and 3 bring up all four pairs of mode and prior within i = 0 to 3: share
      // without prior, normal with it, share with it, normal without.
      pool.SetShareMode(i % 2 == 0);
      pool.SetPriorInstance(i % 3 != 0);
    }
  });
  for (auto& c : callers) c.join();
  switcher.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;

  // Every instance is still the pool's, once: each goes back and is released once.
  ReleaseEverything(pool);
  EXPECT_EQ(RetouchLive(), 0);
  for (const auto& r : RetouchServer().Records()) EXPECT_TRUE(r.released) << r.serial;
}

TEST_F(RetouchPoolMT, DestructionWakesEveryWaitingCallerWithEAbort) {
  constexpr int kWaiting = 8;
  g_bDumpMsg = true;
  auto* pool = new ImageRetouchMgr(false, true);
  // Taken after the constructor, so the pool's own GDI+ start is already counted and the
  // destructor may add exactly one call.
  const size_t gdiplusBefore = KelPlatform::GdiplusCalls().size();
  RetouchServer().SetSwitch(ServerSwitch::BlockCreate, true);

  // One get blocks inside its creation on the worker.
  IQoImageRetouch* running = nullptr;
  // A value the pool is not expected to answer, so a result that was never written cannot pass for
  // one.
  HRESULT hrRunning = E_UNEXPECTED;
  std::thread runner([&] { hrRunning = pool->GetImageRetouchFromQueue(&running); });
  RetouchServer().WaitForBlockedCreation();

  // Eight more wait behind it in the queue: gets and prior switches.
  std::vector<IQoImageRetouch*> got(kWaiting, reinterpret_cast<IQoImageRetouch*>(0x1));
  std::vector<HRESULT> hrs(kWaiting, E_UNEXPECTED);
  std::vector<std::thread> waiters;
  for (int i = 0; i < kWaiting; ++i) {
    waiters.emplace_back([&, i] {
      if (i % 2 == 0)
        hrs[i] = pool->GetImageRetouchFromQueue(&got[i]);
      else
        pool->SetPriorInstance(true);
    });
  }
  while (pool->m_pThreadTaskQueue->GetCount() != static_cast<UINT>(kWaiting)) std::this_thread::yield();

  std::thread destroyer([&] { delete pool; });
  WaitForLine("ImageRetouchMgr::~ImageRetouchMgr() enter\n");
  // The pool is closing once its worker is stopping: a new call is refused without queueing.
  while (pool->m_pThread->GetState() != THREAD_STATE_STOPPING) std::this_thread::yield();
  IQoImageRetouch* late = reinterpret_cast<IQoImageRetouch*>(0x1);
  EXPECT_EQ(pool->GetImageRetouchFromQueue(&late), E_ABORT);
  EXPECT_EQ(late, nullptr);
  EXPECT_EQ(CountLine("ImageRetouchMgr::m_fnSendTask [Err] the pool is closing\n"), 1u);
  // GDI+ is not shut down while callers are inside.
  EXPECT_EQ(KelPlatform::GdiplusCalls().size(), gdiplusBefore);

  // The worker can end only once its blocked creation returns, so this must come before the joins
  // or they would wait for good.
  RetouchServer().SetSwitch(ServerSwitch::BlockCreate, false);
  runner.join();
  for (auto& t : waiters) t.join();
  destroyer.join();

  EXPECT_EQ(hrRunning, S_OK);
  ASSERT_NE(running, nullptr);
  for (int i = 0; i < kWaiting; i += 2) {
    EXPECT_EQ(hrs[i], E_ABORT) << i;
    EXPECT_EQ(got[i], nullptr) << i;
  }
  // One running call and eight queued ones make 9; the late call was refused before this line is
  // logged.
  EXPECT_EQ(CountContaining("ImageRetouchMgr::m_fnSendTask Send Task From Thread"), static_cast<size_t>(1 + kWaiting));
  EXPECT_EQ(CountLine("ImageRetouchMgr::~ImageRetouchMgr() [Err] instances not released: idle=0, handed out=1, "
                      "shared=0, prior=0\n"),
            1u);
  EXPECT_EQ(CountLine("ImageRetouchMgr::~ImageRetouchMgr() end\n"), 1u);
  const auto calls = KelPlatform::GdiplusCalls();
  ASSERT_EQ(calls.size(), gdiplusBefore + 1);
  EXPECT_FALSE(calls.back().startup);
  EXPECT_TRUE(calls.back().known);
  // The running get's instance is its caller's.
  EXPECT_EQ(RetouchLive(), 1);
  running->Release();
  EXPECT_EQ(RetouchLive(), 0);
}

}  // namespace
