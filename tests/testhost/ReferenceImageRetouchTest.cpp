// The reference engine's white balance and identity.
#include <gtest/gtest.h>

#include <vector>

#include "testhost/ReferenceImageRetouch.h"
#include "tests/testhost/EngineTestKit.h"

namespace {

using namespace KelTestHost;
using namespace engine_kit;
namespace L = EffectTaskLayout;

// Renders tiny images through the reference engine and compares the stored pixels with worked
// values: white-balance gains at both depths, and an exact copy when no white-balance task is
// present. Each test fills Images and task blocks, hands their addresses to a RenderRun, and reads
// the result from the output Image after Drive. The engine's own record of violations and calls is
// checked beside the pixels. A row of this struct holds one input level and the three levels
// expected from it.
struct WBCase {
  int32_t kelvin;
  int32_t tint;
  uint16_t in;
  uint16_t b, g, r;  // expected 16-bit linear outputs
};

// The expected values fit a blue gain of 2^((1000000/K - 200)/600), its inverse for red, and
// 2^(-tint/300) for green. At 2000 K blue gets 2^0.5, so 32768 becomes 46341 and 60000 would
// become 84853, which is held at 65535.
TEST(ReferenceImageRetouch, WhiteBalanceGainsOn16BitLinearValues) {
  const WBCase cases[] = {
      {5000, 0, 32768, 32768, 32768, 32768},
      {50000, 0, 32768, 26616, 32768, 40342},
      {2000, 0, 32768, 46341, 32768, 23170},
      {5000, 150, 32768, 32768, 23170, 32768},
      {3000, -60, 32768, 38225, 37641, 28090},
      {90000, 400, 32768, 26616, 23170, 40342},  // clamped to 50000 K and tint 150
      {2000, 0, 60000, 65535, 60000, 42426},     // the blue gain saturates
  };
  for (const WBCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.kelvin << " K, tint " << c.tint);
    CReferenceImageRetouch engine;
    Image src(2, 1, true);
    for (uint32_t x = 0; x < 2; ++x) {
      for (uint32_t ch = 0; ch < 3; ++ch) src.Set16(x, 0, ch, c.in);
      // Alpha gets a value of its own, to show that no gain reaches it.
      src.Set16(x, 0, 3, 1234);
    }
    Image out(2, 1, true);
    auto outTask = out.OutputTask();
    auto wb = MakeTask(FUNCTION_SET_WB);
    Put<int32_t>(*wb, L::kWBTemperature, c.kelvin);
    Put<int32_t>(*wb, L::kWBTint, c.tint);
    auto tone = MakeTask(FUNCTION_SET_TONE);
    RenderRun run;
    run.source = src.Desc();
    // The tone task carries no settings and comes first; the expected values contain the
    // white-balance gains alone.
    run.effects = {tone.get(), wb.get()};
    run.output = outTask.get();
    run.Drive(engine);
    EXPECT_TRUE(engine.Violations().empty());
    for (uint32_t x = 0; x < 2; ++x) {
      EXPECT_EQ(out.Get16(x, 0, 0), c.b);
      EXPECT_EQ(out.Get16(x, 0, 1), c.g);
      EXPECT_EQ(out.Get16(x, 0, 2), c.r);
      EXPECT_EQ(out.Get16(x, 0, 3), 1234);
    }
  }
}

// At 50000 K, 200 becomes 162 in blue (x 0.812) and 246 in red (x 1.231), while green and alpha
// stay at 200.
TEST(ReferenceImageRetouch, EightBitFallbackAppliesTheSameGains) {
  CReferenceImageRetouch engine;
  Image src(1, 1, false, 0, 200);
  Image out(1, 1, false);
  auto outTask = out.OutputTask();
  auto wb = MakeTask(FUNCTION_SET_WB);
  Put<int32_t>(*wb, L::kWBTemperature, 50000);
  RenderRun run;
  run.source = src.Desc();
  run.effects = {wb.get()};
  run.output = outTask.get();
  run.Drive(engine);
  EXPECT_EQ(std::vector<uint8_t>(out.bytes.begin(), out.bytes.end()), (std::vector<uint8_t>{162, 200, 246, 200}));
}

TEST(ReferenceImageRetouch, IdentityWithoutAWhiteBalanceTaskInARegion) {
  CReferenceImageRetouch engine;
  Image src(4, 3, true, 16);
  // The factor 13 is odd, so all 144 bytes differ and a copy from a wrong position shows.
  for (size_t i = 0; i < src.bytes.size(); ++i) src.bytes[i] = static_cast<uint8_t>(i * 13 + 1);
  Image out(2, 2, true);
  auto outTask = out.OutputTask();
  auto none = MakeTask(0);  // a white-balance handler without data would send id 0
  auto wbMask = MakeTask(FUNCTION_SET_WB_MASK);
  RenderRun run;
  run.source = src.Desc();
  run.effects = {none.get(), wbMask.get()};
  run.output = outTask.get();
  run.region = {1, 1, 2, 2, 0};
  run.Drive(engine);
  for (uint32_t y = 0; y < 2; ++y)
    EXPECT_EQ(std::memcmp(out.bytes.data() + y * out.rowLength, src.bytes.data() + (y + 1) * src.rowLength + 8, 16), 0);
  // The history is off, the last run is kept.
  EXPECT_EQ(engine.Runs().size(), 1u);
  run.Drive(engine);
  EXPECT_EQ(engine.Runs().size(), 1u);
  EXPECT_EQ(engine.CompletedRunCount(), 2u);
  // Two source calls, the frame time, two effects, the output, run, finish, clear and two releases
  // make 11.
  EXPECT_EQ(engine.Calls().size(), 11u);  // only the last run's calls
}

}  // namespace
