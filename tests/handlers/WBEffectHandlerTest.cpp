/*
 * Checks the white balance handler in two stages. First come the static conversions between slider
 * steps and kelvin, which need no handler. Then whole evaluations: key frames go into a
 * WBEffectData record, the record is handed to a handler with SetEffectData, and ConfigTaskByTime
 * fills an EffectTask whose words are read back by offset. Temperature is interpolated on the
 * slider scale and so depends on the conversions, while tint is interpolated directly. The last
 * test repeats one such evaluation from several threads on a shared handler.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <latch>
#include <memory>
#include <thread>
#include <vector>

#include "HandlerTestUtil.h"
#include "handlers/TaskFields.h"
#include "handlers/WBEffectHandler.h"
#include "kel/KelEffectData.h"

using kel_test::LogCapture;
using kel_test::NewKey;

namespace {

// Matched against what the handler logs, so the text has to stay letter for letter the same as the
// logged message.
constexpr const char* kDivideByZero = "CalculateInterpolationValue_Linear(), Error. x1 == x2, will devide by 0.";

// ---- conversions -----------------------------------------------------------------

struct Conversion {
  int32_t in;
  int32_t out;
};

class SliderToKelvin : public ::testing::TestWithParam<Conversion> {};
TEST_P(SliderToKelvin, Table) {
  // The start value is no valid temperature, so a call that returned S_OK without writing its
  // output would fail the comparison.
  int32_t kelvin = -1;
  ASSERT_EQ(KEL::WBEffectHandler::convertSliderValueToTempValue(GetParam().in, &kelvin), S_OK);
  EXPECT_EQ(kelvin, GetParam().out) << "slider " << GetParam().in;
}
INSTANTIATE_TEST_SUITE_P(Documented, SliderToKelvin,
                         ::testing::Values(Conversion{-100, 2000}, Conversion{-99, 2013}, Conversion{-17, 3985},
                                           Conversion{-1, 4933}, Conversion{0, 5000}, Conversion{1, 5086},
                                           Conversion{88, 29666}, Conversion{99, 48000}, Conversion{100, 50000}));
// Outside the table's range the slider is clamped.
INSTANTIATE_TEST_SUITE_P(Clamped, SliderToKelvin,
                         ::testing::Values(Conversion{101, 50000}, Conversion{108, 50000}, Conversion{INT_MAX, 50000},
                                           Conversion{-101, 2000}, Conversion{INT_MIN, 2000}));

// The reverse direction rounds instead of truncating: 5043 lies midway between 5000 (slider 0) and
// 5086 (slider 1) and must give 1. The two ends differ: below 2000 the result stays at -100, but
// above 50000 it jumps to 108, outside the slider's own range.
class KelvinToSlider : public ::testing::TestWithParam<Conversion> {};
TEST_P(KelvinToSlider, Table) {
  int32_t slider = -12345;
  ASSERT_EQ(KEL::WBEffectHandler::convertTempValueToSliderValue(GetParam().in, &slider), S_OK);
  EXPECT_EQ(slider, GetParam().out) << "kelvin " << GetParam().in;
}
INSTANTIATE_TEST_SUITE_P(Documented, KelvinToSlider,
                         ::testing::Values(Conversion{1999, -100}, Conversion{2000, -100}, Conversion{2001, -100},
                                           Conversion{2052, -96}, Conversion{2105, -92}, Conversion{3000, -45},
                                           Conversion{5000, 0}, Conversion{5043, 1}, Conversion{6000, 11},
                                           Conversion{8000, 25}, Conversion{49999, 100}, Conversion{50000, 100},
                                           Conversion{50001, 108}, Conversion{100000, 108}, Conversion{INT_MAX, 108},
                                           Conversion{INT_MIN, -100}, Conversion{0, -100}));

// 1999 and 2000 both convert to -100, so the result alone can't tell them apart. The log can: only
// the value below the table takes the path that reports x1 == x2, and the call still succeeds.
TEST(WBConversion, BelowTheTableLogsDivideByZero) {
  LogCapture log;
  int32_t slider = 0;
  ASSERT_EQ(KEL::WBEffectHandler::convertTempValueToSliderValue(1999, &slider), S_OK);
  EXPECT_EQ(log.Count(kDivideByZero), 1u);
  // Without this the line logged for 1999 would be counted again for 2000.
  log.Clear();
  ASSERT_EQ(KEL::WBEffectHandler::convertTempValueToSliderValue(2000, &slider), S_OK);
  EXPECT_EQ(log.Count(kDivideByZero), 0u);
}

// Holds for whole slider steps only. In the other direction kelvin values are lost, as 2001 gives
// -100 and that gives 2000.
TEST(WBConversion, EverySliderRoundTrips) {
  for (int32_t s = -100; s <= 100; ++s) {
    int32_t kelvin = 0;
    int32_t back = 9999;
    ASSERT_EQ(KEL::WBEffectHandler::convertSliderValueToTempValue(s, &kelvin), S_OK);
    ASSERT_EQ(KEL::WBEffectHandler::convertTempValueToSliderValue(kelvin, &back), S_OK);
    EXPECT_EQ(back, s) << "via " << kelvin << " K";
  }
}

TEST(WBConversion, NullOutputs) {
  LogCapture log;
  EXPECT_EQ(KEL::WBEffectHandler::convertTempValueToSliderValue(5000, nullptr), E_FAIL);
  EXPECT_EQ(KEL::WBEffectHandler::convertSliderValueToTempValue(0, nullptr), E_FAIL);
  EXPECT_EQ(log.Count("WBEffectHandler::convertTempValueToSliderValue(), sliderValue is NULL."), 1u);
  EXPECT_EQ(log.Count("WBEffectHandler::convertSliderValueToTempValue(), tempValue is NULL."), 1u);
}

// Halves move away from zero on both sides, and a value too large for int32_t saturates instead of
// overflowing.
TEST(WBConversion, RoundHalfAwayFromZero) {
  EXPECT_EQ(RoundHalfAwayFromZero(2.5), 3);
  EXPECT_EQ(RoundHalfAwayFromZero(-2.5), -3);
  EXPECT_EQ(RoundHalfAwayFromZero(2.49), 2);
  EXPECT_EQ(RoundHalfAwayFromZero(-0.4), 0);
  EXPECT_EQ(RoundHalfAwayFromZero(1e300), INT32_MAX);
}

// ---- the task ------------------------------------------------------------------------

// A handler holding a record built the way the host builds one.
class WBTask : public ::testing::Test {
 protected:
  WBTask() {
    // The fixture keeps only a plain pointer and never deletes the record. Tests add keys after
    // SetEffectData, so they rely on the handler reading this same record and not a copy taken at
    // the hand-over.
    m_data = new WBEffectData{};
    m_data->nHeader = 0xABCD0123u;
    void* p = m_data;
    m_handler.SetEffectData(&p);
  }
  void Temperature(int64_t t, int32_t kelvin, int32_t lineStyle = 0) {
    m_data->vTemperature.push_back(NewKey<KeyValueI32>(t, kelvin, lineStyle));
  }
  void Tint(int64_t t, int32_t v, int32_t lineStyle = 0) {
    m_data->vTint.push_back(NewKey<KeyValueI32>(t, v, lineStyle));
  }
  // The task outlives the call, so a test can store values in it beforehand and see which ones the
  // handler leaves alone.
  HRESULT Run(int64_t time, double fps = 29.97) {
    EffectTaskContext ctx{m_task.get(), time, fps};
    return m_handler.ConfigTaskByTime(&ctx);
  }
  int32_t TaskI32(std::size_t offset) const { return KelTask::Load<int32_t>(m_task.get(), offset); }
  int32_t Kelvin() const { return TaskI32(EffectTaskLayout::kWBTemperature); }
  int32_t TintValue() const { return TaskI32(EffectTaskLayout::kWBTint); }

  WBEffectData* m_data = nullptr;
  KEL::WBEffectHandler m_handler;
  std::unique_ptr<EffectTask> m_task = std::make_unique<EffectTask>();
};

struct WBCase {
  const char* name;
  int32_t k1;
  int32_t k2;
  int32_t lineStyle;
  int64_t time;
  int32_t kelvin;
};

// WBTask already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class WBInterpolation : public WBTask, public ::testing::WithParamInterface<WBCase> {};

TEST_P(WBInterpolation, OnTheSliderScale) {
  const WBCase& c = GetParam();
  // The style is set on the earlier key alone, since that key decides how the span up to the next
  // one is filled.
  Temperature(0, c.k1, c.lineStyle);
  Temperature(1000000, c.k2);
  ASSERT_EQ(Run(c.time), S_OK);
  EXPECT_EQ(Kelvin(), c.kelvin);
}

// For half3000to8000 the ends are sliders -45 and 25, the middle is -10, and that converts to
// 4355. A held key bypasses the conversion: 1000 comes out as 1000, where a trip through the table
// would give 2000. In keyFrame, time 999999 falls on the same frame as the key at 1000000, so the
// key's value is used unblended.
INSTANTIATE_TEST_SUITE_P(
    Table, WBInterpolation,
    ::testing::Values(WBCase{"half3000to8000", 3000, 8000, 2, 500000, 4355},     // slider -10, not 5,500 K
                      WBCase{"quarter3000to8000", 3000, 8000, 2, 250000, 3563},  // slider -27.5 -> -27
                      WBCase{"half5000to6500", 5000, 6500, 2, 500000, 5600},     // slider 7.5 -> 7
                      WBCase{"toward60000Clamped", 40000, 60000, 2, 500000, 50000},
                      WBCase{"next", 3000, 8000, 1, 500000, 8000}, WBCase{"hold", 3000, 8000, 0, 500000, 3000},
                      WBCase{"heldBelowTable", 1000, 8000, 0, 500000, 1000},
                      WBCase{"keyFrame", 3000, 8000, 2, 999999, 8000}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WBTask, WordsAndTint) {
  Temperature(0, 6500);
  Tint(0, 10, 2);
  Tint(1000000, 15);
  ASSERT_EQ(Run(500000), S_OK);
  EXPECT_EQ(Kelvin(), 6500);
  EXPECT_EQ(TintValue(), 12);  // 12.5 truncated
  EXPECT_EQ(KelTask::Load<uint32_t>(m_task.get(), EffectTaskLayout::kFunctionId), 0x21u);
  EXPECT_EQ(KelTask::Load<uint32_t>(m_task.get(), EffectTaskLayout::kHeader), 0xABCD0123u);
}

// The two lists differ when empty: temperature is overwritten with 5000, tint is not written at
// all. The values stored beforehand make that visible.
TEST_F(WBTask, EmptyListsKeepDefaults) {
  LogCapture log;
  KelTask::Store<int32_t>(m_task.get(), EffectTaskLayout::kWBTemperature, 1234);
  KelTask::Store<int32_t>(m_task.get(), EffectTaskLayout::kWBTint, 77);
  ASSERT_EQ(Run(0), S_OK);
  EXPECT_EQ(Kelvin(), 5000);
  EXPECT_EQ(TintValue(), 77);
  // Only the temperature list logs when empty.
  EXPECT_EQ(log.Lines(), std::vector<std::string>{"FindPreviousAndNextKeyValue vec.size()==0"});
}

// The list does hold a key here, so the search runs and finds nothing. The fallback is the same
// 5000 as for an empty list, but the handler logs a line of its own.
TEST_F(WBTask, NoUsableTemperatureKeyKeeps5000) {
  LogCapture log;
  Temperature(-400000, 7000);  // frame -1 at 25 fps: skipped while lastFrame is -1
  ASSERT_EQ(Run(4000000, 25.0), S_OK);
  EXPECT_EQ(Kelvin(), 5000);
  EXPECT_EQ(log.Count("WBEffectHandler::ConfigTaskByTime(), Error. vector.size()==0"), 1u);
}

TEST_F(WBTask, NullRecordLeavesTaskUntouched) {
  LogCapture log;
  KEL::WBEffectHandler empty;
  const auto fresh = std::make_unique<EffectTask>();
  EffectTaskContext ctx{m_task.get(), 0, 29.97};
  EXPECT_EQ(empty.ConfigTaskByTime(&ctx), E_POINTER);
  // The whole task is compared, so the error has to be returned before the first word is written.
  EXPECT_EQ(std::memcmp(m_task.get(), fresh.get(), sizeof(EffectTask)), 0);
  EXPECT_EQ(log.Count("KEL::WBEffectHandler::ConfigTaskByTime Null Pointer : m_data"), 1u);
  EXPECT_EQ(m_handler.ConfigTaskByTime(nullptr), E_POINTER);
  EffectTaskContext noTask{nullptr, 0, 29.97};
  EXPECT_EQ(m_handler.ConfigTaskByTime(&noTask), E_POINTER);
}

// Several host threads evaluate one handler at once under the shared lock.
TEST(WBEffectMT, ConcurrentEvaluationOfOneHandler) {
  auto* data = new WBEffectData{};
  data->vTemperature.push_back(NewKey<KeyValueI32>(0, 3000, 2));
  data->vTemperature.push_back(NewKey<KeyValueI32>(1000000, 8000));
  data->vTint.push_back(NewKey<KeyValueI32>(0, 10, 2));
  data->vTint.push_back(NewKey<KeyValueI32>(1000000, 15));
  KEL::WBEffectHandler handler;
  void* p = data;
  handler.SetEffectData(&p);

  constexpr int kThreads = 4;
  constexpr int kRounds = 200;
  // Holds the threads until all have started, so that their evaluations overlap.
  std::latch start(kThreads);
  // One element per thread, so the counters need no lock; they are read only after the joins.
  std::vector<int> bad(kThreads, 0);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      for (int r = 0; r < kRounds; ++r) {
        // A new task each round keeps an earlier round's result from hiding a missed write.
        EffectTask task;
        EffectTaskContext ctx{&task, 500000, 29.97};
        if (handler.ConfigTaskByTime(&ctx) != S_OK ||
            KelTask::Load<int32_t>(&task, EffectTaskLayout::kWBTemperature) != 4355 ||
            KelTask::Load<int32_t>(&task, EffectTaskLayout::kWBTint) != 12) {
          ++bad[static_cast<size_t>(i)];
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(bad, std::vector<int>(kThreads, 0));
}

}  // namespace
