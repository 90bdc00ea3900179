// The filter pool under concurrent callers, and its teardown while callers wait.
#include <gtest/gtest.h>

#include <latch>
#include <memory>
#include <thread>
#include <vector>

#include "PoolTestSupport.h"

namespace {

using namespace PoolTest;
using KelTestHost::CLSID_KelPoolFilter;

class FilterPoolMT : public PoolFixture {
 protected:
  // A pool that knows its class (CreateInstance made and gave back one instance).
  static std::unique_ptr<FilterPool> ConfiguredPool() {
    auto pool = std::make_unique<FilterPool>();
    IBaseFilter* made = nullptr;
    EXPECT_EQ(pool->CreateInstance(&made, u"", CLSID_KelPoolFilter, IID_IBaseFilter), S_OK);
    EXPECT_EQ(pool->ReleaseInstance(made), S_OK);
    return pool;
  }
};

TEST_F(FilterPoolMT, SixteenCallersNeverShareAnInstance) {
  constexpr int kThreads = 16;
  constexpr int kPairs = 1000;
  g_bDumpMsg = false;  // the log would dominate
  auto pool = ConfiguredPool();
  const std::vector<int> failures = ConcurrentRounds<IBaseFilter>(
      kThreads, kPairs, [&](IBaseFilter** out) { return pool->GetInstanceFromQueue(out); },
      UseFilterFrom(&Registered()), [&](IBaseFilter* filter) { return pool->RecycleInstanceToQueue(filter); });
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
  EXPECT_FALSE(Registered().Overlapped());
  EXPECT_TRUE(pool->m_worker.empty());
  EXPECT_GE(pool->m_lazyer.size(), 1u);
  EXPECT_LE(pool->m_lazyer.size(), static_cast<size_t>(kThreads));
  EXPECT_EQ(RegisteredLive(), static_cast<int>(pool->m_lazyer.size() + pool->m_worker.size()));
  EXPECT_EQ(pool->ReleaseAllInstanceInQueue(), S_OK);
  EXPECT_EQ(RegisteredLive(), 0);
  EXPECT_TRUE(pool->m_mapTaskResult.empty());
}

TEST_F(FilterPoolMT, DestructionWakesEveryWaitingCallerWithEAbort) {
  constexpr int kWaiting = 8;
  FilterPool* pool = ConfiguredPool().release();
  Registered().SetSwitch(ServerSwitch::BlockCreate, true);

  // One get blocks inside its creation on the worker.
  IBaseFilter* running = nullptr;
  HRESULT hrRunning = E_UNEXPECTED;
  std::thread runner([&] { hrRunning = pool->GetInstanceFromQueue(&running); });
  Registered().WaitForBlockedCreation();

  // Eight more wait behind it in the queue.
  std::vector<IBaseFilter*> got(kWaiting, reinterpret_cast<IBaseFilter*>(0x1));
  std::vector<HRESULT> hrs(kWaiting, E_UNEXPECTED);
  std::vector<std::thread> waiters;
  for (int i = 0; i < kWaiting; ++i) waiters.emplace_back([&, i] { hrs[i] = pool->GetInstanceFromQueue(&got[i]); });
  while (pool->m_pThreadTaskQueue->GetCount() != static_cast<UINT>(kWaiting)) std::this_thread::yield();

  std::thread destroyer([&] { delete pool; });
  WaitForLine("InstanceMgr<IBaseFilter>::~InstanceMgr() enter\n");
  // The pool is closing once its worker is stopping: a new call is refused without queueing.
  while (pool->m_pThread->GetState() != THREAD_STATE_STOPPING) std::this_thread::yield();
  IBaseFilter* late = reinterpret_cast<IBaseFilter*>(0x1);
  EXPECT_EQ(pool->GetInstanceFromQueue(&late), E_ABORT);
  EXPECT_EQ(late, nullptr);
  EXPECT_EQ(CountLine("InstanceMgr<IBaseFilter>::m_fnSendTask [Err] the pool is closing\n"), 1u);

  Registered().SetSwitch(ServerSwitch::BlockCreate, false);
  runner.join();
  for (auto& t : waiters) t.join();
  destroyer.join();

  EXPECT_EQ(hrRunning, S_OK);
  ASSERT_NE(running, nullptr);
  for (int i = 0; i < kWaiting; ++i) {
    EXPECT_EQ(hrs[i], E_ABORT) << i;
    EXPECT_EQ(got[i], nullptr) << i;
  }
  EXPECT_EQ(CountContaining("Send Task From Thread"), static_cast<size_t>(2 + 1 + kWaiting));  // with the set-up's two
  EXPECT_EQ(CountLine("InstanceMgr<IBaseFilter>::~InstanceMgr() [Err] 1 instances still out are not released\n"), 1u);
  EXPECT_EQ(CountLine("InstanceMgr<IBaseFilter>::~InstanceMgr() end\n"), 1u);
  // The running get's instance is its caller's.
  EXPECT_EQ(RegisteredLive(), 1);
  running->Release();
  EXPECT_EQ(RegisteredLive(), 0);
}

TEST_F(FilterPoolMT, ARecycleRacingTheDestructionIsAbortedAndLeavesTheInstanceToItsCaller) {
  FilterPool* pool = ConfiguredPool().release();
  IBaseFilter* filter = nullptr;
  ASSERT_EQ(pool->GetInstanceFromQueue(&filter), S_OK);
  // A get blocked inside its creation holds the destruction until the recycle
  // has either been queued or been turned away.
  Registered().SetSwitch(ServerSwitch::BlockCreate, true);
  IBaseFilter* blocked = nullptr;
  std::thread runner([&] { (void)pool->GetInstanceFromQueue(&blocked); });
  Registered().WaitForBlockedCreation();

  std::latch go(3);
  HRESULT hr = E_UNEXPECTED;
  DWORD recyclerId = 0;
  std::thread recycler([&] {
    recyclerId = GetCurrentThreadId();
    go.arrive_and_wait();
    hr = pool->RecycleInstanceToQueue(filter);
  });
  std::thread destroyer([&] {
    go.arrive_and_wait();
    delete pool;
  });
  go.arrive_and_wait();  // both start together; the recycler's id is known from here
  WaitForContaining({"InstanceMgr<IBaseFilter>::m_fnSendTask [Err] the pool is closing",
                     "InstanceMgr<IBaseFilter>::m_fnSendTask Send Task From Thread " + std::to_string(recyclerId)});
  Registered().SetSwitch(ServerSwitch::BlockCreate, false);
  runner.join();
  recycler.join();
  destroyer.join();
  // Queued before the pool closed and run ahead of the stop: the instance is
  // idle again (S_OK). Queued behind the stop, or refused at the door: E_ABORT,
  // and the instance stays its caller's. Either way destruction releases none.
  ASSERT_TRUE(hr == S_OK || hr == E_ABORT) << std::hex << hr;
  const bool recycled = hr == S_OK;
  EXPECT_EQ(CountLine("InstanceMgr<IBaseFilter>::m_fnRecycleInstanceToQueue() enter\n"), recycled ? 1u : 0u);
  EXPECT_EQ(CountLine(recycled ? "InstanceMgr<IBaseFilter>::~InstanceMgr() [Err] 1 instances still out are not released\n"
                               : "InstanceMgr<IBaseFilter>::~InstanceMgr() [Err] 2 instances still out are not released\n"),
            1u);
  EXPECT_EQ(RegisteredLive(), 2);
  filter->Release();
  blocked->Release();
  EXPECT_EQ(RegisteredLive(), 0);
}

}  // namespace
