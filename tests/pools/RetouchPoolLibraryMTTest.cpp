// An agent of libKelDspAgent.so, loaded as a host loads it, serving an
// image-retouch pool that this executable built: slots 99 and 100 run this
// copy's pool code (its COM class table and COM counts), not the library's own.
#include <gtest/gtest.h>

#include <vector>

#include "PoolTestSupport.h"
#include "engines/ImageRetouchMgr.h"

namespace {

using namespace PoolTest;

class RetouchPoolLibraryMT : public LibraryAgentFixture {};

TEST_F(RetouchPoolLibraryMT, TheAgentServesThisExecutablesPoolFromFourThreads) {
  constexpr int kThreads = 4;
  constexpr int kPairs = 50;
  IQoImageRetouch* untouched = reinterpret_cast<IQoImageRetouch*>(0x1);
  EXPECT_EQ(m_agent->GetImageRetouchFromQueue(&untouched), S_FALSE);
  EXPECT_EQ(m_agent->RecycleImageRetouchToQueue(nullptr), S_FALSE);
  EXPECT_EQ(untouched, reinterpret_cast<IQoImageRetouch*>(0x1));

  ImageRetouchMgr pool(true, false);
  m_agent->SetImageRetouchMgr(&pool);
  CHolders holders;
  const std::vector<int> failures = ConcurrentRounds<IQoImageRetouch>(
      kThreads, kPairs, [&](IQoImageRetouch** out) { return m_agent->GetImageRetouchFromQueue(out); },
      [&](IQoImageRetouch* instance) { return RetouchServer().Made(instance) && holders.Begin(instance); },
      [&](IQoImageRetouch* instance) {
        holders.End(instance);
        return m_agent->RecycleImageRetouchToQueue(instance);
      });
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
  EXPECT_TRUE(pool.m_worker.empty());
  // This copy's pool did the work and logged it.
  EXPECT_EQ(CountLine("ImageRetouchMgr::GetImageRetouchFromQueue() enter\n"), static_cast<size_t>(kThreads * kPairs));

  // Share mode through the agent too.
  pool.SetShareMode(true);
  IQoImageRetouch* first = nullptr;
  IQoImageRetouch* second = nullptr;
  ASSERT_EQ(m_agent->GetImageRetouchFromQueue(&first), S_OK);
  ASSERT_EQ(m_agent->GetImageRetouchFromQueue(&second), S_OK);
  EXPECT_NE(first, second);
  EXPECT_EQ(m_agent->RecycleImageRetouchToQueue(first), S_OK);
  EXPECT_EQ(pool.m_share.size(), 2u);

  m_agent->SetImageRetouchMgr(nullptr);
  IQoImageRetouch* none = nullptr;
  EXPECT_EQ(m_agent->GetImageRetouchFromQueue(&none), S_FALSE);
  EXPECT_EQ(m_agent->RecycleImageRetouchToQueue(none), S_FALSE);
  ReleaseEverything(pool);
  EXPECT_EQ(RetouchLive(), 0);
}

}  // namespace
