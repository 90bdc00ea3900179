// Shared by the query tests: an agent (light mode) in a fixture that captures
// the log and the test modules' trace.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "agent/AgentTestSupport.h"
#include "agent/QoKelDspAgentImpl.h"
#include "regional/RegionalMaskHandler.h"

namespace QueryTest {

class AgentQueryFixture : public AgentTest::AgentFixture {
 protected:
  void SetUp() override {
    AgentTest::AgentFixture::SetUp();
    m_agent = NewAgent("queries", true);
    ASSERT_NE(m_agent, nullptr);
    (void)TakeTrace();
    ClearLog();
  }
  void TearDown() override {
    if (m_agent != nullptr) m_agent->Release();
    m_agent = nullptr;
    AgentTest::AgentFixture::TearDown();
  }

  // The agent through its interface, as a host calls it.
  KEL::IQoKelDspAgent* Host() { return m_agent; }

  // Registers a clip directly in the clip map (the clip slots have an issue
  // of their own).
  KEL::VideoInfo* AddClip(uint32_t id, int64_t markIn = 0, int64_t markOut = 10'000'000, double ratio = 16.0 / 9.0) {
    auto clip = std::make_unique<KEL::VideoInfo>(&id, markIn, markOut, ratio);
    KEL::VideoInfo* raw = clip.get();
    m_agent->m_videos[id] = std::move(clip);
    return raw;
  }

  KEL::QoKelDspAgentImpl* m_agent = nullptr;
};

// A mask handler that attaches a data record of its kind, fails, or runs out
// of memory.
class FakeMask : public KEL::RegionalMaskHandler {
 public:
  enum class Mode { Attach, Fail, Throw };
  FakeMask(uint32_t id, uint32_t kind, Mode mode = Mode::Attach) : RegionalMaskHandler(nullptr), m_mode(mode) {
    m_nMaskId = id;
    m_nGroup = 0;
    m_nFuncId = kind;
  }
  HRESULT ConfigMaskInfoByTime(BaseMaskInfo** info, const EffectTaskContext*, const uint32_t*, const int32_t*,
                               const uint8_t*) override {
    if (m_mode == Mode::Fail) return E_FAIL;
    if (m_mode == Mode::Throw) throw std::bad_alloc();
    BaseMaskInfo* record = *info;
    if (record->InfoType == FUNCTION_EFFECTINFO_GMASK) {
      record->data = new GradientMaskData{static_cast<int32_t>(m_nMaskId)};
    } else if (record->InfoType == FUNCTION_EFFECTINFO_EMASK) {
      record->data = new EllipseMaskData{static_cast<int32_t>(m_nMaskId)};
    } else {
      CompressMaskData* data = KEL::NewCompressMaskData(1);
      data[0].nMaskId = m_nMaskId;
      data[0].nRunCount = 2;
      data[0].pRuns = new MaskRun[2]{{0, 0, 1}, {1, 1, 1}};
      record->data = data;
    }
    record->count = 1;
    return S_OK;
  }
  HRESULT GetKeyFrameRange(int64_t*, int64_t*) override { return E_FAIL; }
  HRESULT ClearMaskInfo() override { return S_OK; }
  void Dump() override {}

 private:
  Mode m_mode;
};

// A record whose every byte is the given value (the flag byte included).
inline HistogramRecord FilledRecord(uint8_t value) {
  HistogramRecord r;
  std::memset(static_cast<void*>(&r), value, sizeof r);
  return r;
}

inline bool SameBytes(const HistogramRecord& a, const HistogramRecord& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// Every byte zero except the flag byte at 4,132, which is 1.
inline bool IsEmptyRecord(const HistogramRecord& r) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(&r);
  for (size_t i = 0; i < sizeof r; ++i) {
    if (i >= 4165) continue;  // padding
    if (bytes[i] != (i == 4132 ? 1 : 0)) return false;
  }
  return true;
}

}  // namespace QueryTest
