// An agent of libKelDspAgent.so, loaded as a host loads it, serving a filter pool
// that this executable built: the library's forwarders run this copy's pool code
// (its COM class table, COM counts and module handles), not the library's own.
#include <gtest/gtest.h>

#include <vector>

#include "PoolTestSupport.h"

namespace {

using namespace PoolTest;
using KelTestHost::CLSID_KelPoolFilter;

class FilterPoolLibraryMT : public LibraryAgentFixture {};

TEST_F(FilterPoolLibraryMT, TheAgentServesThisExecutablesPoolFromFourThreads) {
  constexpr int kThreads = 4;
  constexpr int kPairs = 50;
  IBaseFilter* untouched = reinterpret_cast<IBaseFilter*>(0x1);
  EXPECT_EQ(m_agent->GetInstanceFromQueue(&untouched), S_FALSE);
  EXPECT_EQ(untouched, reinterpret_cast<IBaseFilter*>(0x1));

  FilterPool pool;
  IBaseFilter* made = nullptr;
  ASSERT_EQ(pool.CreateInstance(&made, u"", CLSID_KelPoolFilter, IID_IBaseFilter), S_OK);
  ASSERT_EQ(pool.ReleaseInstance(made), S_OK);
  m_agent->SetInstanceMgr(&pool);

  const std::vector<int> failures = ConcurrentRounds<IBaseFilter>(
      kThreads, kPairs, [&](IBaseFilter** out) { return m_agent->GetInstanceFromQueue(out); },
      UseFilterFrom(&Registered()), [&](IBaseFilter* filter) { return m_agent->RecycleInstanceToQueue(filter); });
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
  EXPECT_FALSE(Registered().Overlapped());
  EXPECT_TRUE(pool.m_worker.empty());
  // This copy's pool did the work and logged it.
  EXPECT_EQ(CountLine("InstanceMgr<IBaseFilter>::GetInstanceFromQueue() enter\n"), static_cast<size_t>(kThreads * kPairs));

  m_agent->SetInstanceMgr(nullptr);
  IBaseFilter* none = nullptr;
  EXPECT_EQ(m_agent->GetInstanceFromQueue(&none), S_FALSE);
  EXPECT_EQ(m_agent->RecycleInstanceToQueue(none), S_FALSE);
  EXPECT_EQ(pool.ReleaseAllInstanceInQueue(), S_OK);
  EXPECT_EQ(RegisteredLive(), 0);
}

}  // namespace
