// The colour match: the settings through the image utility or the defaults,
// the colour-match object's calls and pixels, and the helpers the frame road
// does not use.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include "EngineTestSupport.h"
#include "ModuleCalls.h"
#include "engines/ColorMatcEffect.h"
#include "kel/KelEngineParams.h"
#include "testhost/TestImageBuffer.h"

using namespace ParamMgr;
using EngineTest::ExeFolder;
using KelTestModule::ColorMatchCall;
using KelTestModule::UtilityCall;

namespace {

// Drives ColorMatcEffect against test modules that record the calls they receive, then compares
// result codes, pixels and recorded arguments. Apply sends the target from the parameter block
// through the image utility, or takes default settings when that is not usable, and hands
// settings, amount and image to the colour-match object in slots 2, 3 and 4. A second fixture
// covers GetImageColor, ComputeSettings and ConvertColor and counts locks to see that images are
// unlocked again. Without Init there is no colour-match object, and the calls tried that way are
// refused. Recorded calls are taken while the manager still holds its modules.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The settings' 40 bytes as typed-in values.
struct Settings {
  float f00;
  uint32_t n04;
  uint64_t ll08;
  float target[3];
  uint32_t n1C[3];
};

// Compares field by field, so a failure names the case and, for arrays, the index. Exact float
// comparison works because the expected values, such as 0.75 and 127.5, have exact binary forms.
void ExpectSettings(const ColorMatchSettings& s, const Settings& e, const char* name) {
  EXPECT_EQ(s.fSetting00, e.f00) << name;
  EXPECT_EQ(s.nReserved04, e.n04) << name;
  EXPECT_EQ(s.llSetting08, e.ll08) << name;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(s.fTargetColor[i], e.target[i]) << name << " target " << i;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(s.nSetting1C[i], e.n1C[i]) << name << " word " << i;
}

// A 2 x 2 image with 4 bytes of padding per row (0xEE).
struct Image {
  // Two pixels take 8 bytes and the stride is 12, so code that treats the whole stride as pixels
  // would change the 0xEE bytes.
  static constexpr UINT kWidth = 2, kHeight = 2, kStride = 12;
  std::vector<uint8_t> bytes;
  Image() : bytes(kStride * kHeight, 0xEE) {
    // The rows are equal, so stepping by 8 bytes instead of 12, or handling just one row, leaves a
    // visible difference.
    for (UINT y = 0; y < kHeight; ++y) {
      Set(0, y, {100, 50, 200, 7});
      Set(1, y, {0, 255, 10, 200});
    }
  }
  // Pixel (1, 1) starts at 1 x 12 + 1 x 4 = byte 16.
  void Set(UINT x, UINT y, std::array<uint8_t, 4> bgra) { std::memcpy(&bytes[y * kStride + x * 4], bgra.data(), 4); }
  // Both rows hold the two pixels given; the padding keeps 0xEE.
  static std::vector<uint8_t> Rows(std::array<uint8_t, 4> p0, std::array<uint8_t, 4> p1) {
    std::vector<uint8_t> out(kStride * kHeight, 0xEE);
    for (UINT y = 0; y < kHeight; ++y) {
      std::memcpy(&out[y * kStride], p0.data(), 4);
      std::memcpy(&out[y * kStride + 4], p1.data(), 4);
    }
    return out;
  }
};

// A block whose head differs from the defaults everywhere.
EngineEffectParams Block(float t1, float t2, float t3, float amount) {
  EngineEffectParams params;
  // A constructed block holds failure codes in its result slots, and Apply refuses a failed one,
  // so success has to be set here.
  params.hrColorMatchGetParam = S_OK;
  ColorMatchSettings& head = params.colorMatch.settings;
  head.fSetting00 = 0.75f;
  head.nReserved04 = 0xAABBCCDDu;
  head.llSetting08 = 123456789012ull;
  // 9.0 must not reach the colour-match object: with the utility the target is computed anew, and
  // without it the whole head gives way to the defaults.
  head.fTargetColor[0] = head.fTargetColor[1] = head.fTargetColor[2] = 9.0f;
  head.nSetting1C[0] = 7, head.nSetting1C[1] = 8, head.nSetting1C[2] = 9;
  params.colorMatch.fTarget1 = t1;
  params.colorMatch.fTarget2 = t2;
  // The third target component travels in fBrightness and the amount in fColor, whatever the names
  // suggest.
  params.colorMatch.fBrightness = t3;
  params.colorMatch.fColor = amount;
  return params;
}

// The folder of a "Holmfast" module holding Lib/QUV_ColorMatch and no image
// utility: interop mode looks there.
class HolmfastWithoutUtility {
 public:
  // Builds the folder from modules beside the test executable. copy_file without options throws
  // when the target exists, so the folder must not hold these files yet. The platform probe plays
  // the Holmfast module; it is asked for as Holmfast.dll although the file is Holmfast.so, and
  // stays loaded as long as this object lives.
  explicit HolmfastWithoutUtility(const std::filesystem::path& folder) : m_folder(folder) {
    std::filesystem::create_directories(folder / "Lib");
    std::filesystem::copy_file(ExeFolder() / "KelPlatformProbe.so", folder / "Holmfast.so");
    std::filesystem::copy_file(ExeFolder() / "QUVdlls" / "QUV_ColorMatch.so", folder / "Lib" / "QUV_ColorMatch.so");
    m_module = LoadLibraryW(EngineTest::Wide((folder / "Holmfast.dll").string()).c_str());
  }
  // Unloads the library before its file is deleted. The handle is null when loading failed, hence
  // the check.
  ~HolmfastWithoutUtility() {
    if (m_module) FreeLibrary(m_module);
    std::filesystem::remove_all(m_folder);
  }
  bool Loaded() const { return m_module != nullptr; }

 private:
  std::filesystem::path m_folder;
  HMODULE m_module = nullptr;
};

class ColorMatch : public EngineTest::EngineFixture {
 protected:
  // Taking the calls also empties the module's record: the loops below count from zero again in
  // each case.
  static std::vector<ColorMatchCall> MatchCalls(ColorMatcEffect& mgr) {
    return EngineTest::TakeModuleCalls<ColorMatchCall>(mgr.m_hColorMatchModule, "TakeColorMatchCalls");
  }
  // Needs a loaded image utility, so the case without that module does not ask for its calls.
  static std::vector<UtilityCall> UtilityCalls(ColorMatcEffect& mgr) {
    return EngineTest::TakeModuleCalls<UtilityCall>(mgr.m_hImageUtilityModule, "TakeUtilityCalls");
  }
};

TEST_F(ColorMatch, SettingsPixelsAndCalls) {
  // PlainUtility still loads the utility module, while NoUtilityModule leaves the handle null.
  // Both end in the default settings, but by different ways.
  enum class Setup { Utility, PlainUtility, NoUtilityModule };
  struct Case {
    const char* name;
    Setup setup;
    Settings settings;               // what slot 2 receives
    std::array<uint8_t, 4> p0, p1;   // the two pixels of each row afterwards
  };
  // The defaults replace the whole head, so 0.75, 0xAABBCCDD and the other values from Block
  // disappear. On the utility path the head is kept and just the target changes.
  constexpr Settings kDefaults = {1.0f, 0, 40, {0, 0, 0}, {0, 0, 0}};
  // Target (10.7, 300.0, 90.0): slot 95 (10, 44, 90) -> (10, 211, 45); slot 14
  // -> (20, 1211, 38); the settings take (38, 1211, 20). Amount 0.5.
  const Case cases[] = {
      {"utility", Setup::Utility, {0.75f, 0xAABBCCDDu, 123456789012ull, {38, 1211, 20}, {7, 8, 9}},
       {69, 255, 110, 7}, {19, 255, 15, 200}},
      {"plain utility", Setup::PlainUtility, kDefaults, {50, 25, 100, 7}, {0, 127, 5, 200}},
      {"no utility module", Setup::NoUtilityModule, kDefaults, {50, 25, 100, 7}, {0, 127, 5, 200}},
  };
  // With amount 0.5 each colour channel becomes half the pixel plus half the target, capped at 255
  // and cut to an integer; alpha is kept. With the utility, the first pixel's blue is 50 + 19 =
  // 69, its green 25 + 605.5 ends at 255 and its red is 100 + 10 = 110. With the default target of
  // 0, the second pixel's green 255 gives 127.5 and so 127.
  for (const Case& c : cases) {
    // Declared outside the inner scope, so the manager is destroyed first and the Holmfast module
    // is unloaded and its folder deleted afterwards.
    std::unique_ptr<HolmfastWithoutUtility> holmfast;
    if (c.setup == Setup::PlainUtility) SetFlags("ImageUtility.Plain");
    if (c.setup == Setup::NoUtilityModule) {
      holmfast = std::make_unique<HolmfastWithoutUtility>(m_tracePath.string() + ".holmfast");
      ASSERT_TRUE(holmfast->Loaded());
    }
    {
      ColorMatcEffect mgr;
      mgr.Init(c.setup == Setup::NoUtilityModule);
      ASSERT_NE(mgr.m_pColorMatch, nullptr) << c.name;
      EXPECT_EQ(mgr.m_hImageUtilityModule == nullptr, c.setup == Setup::NoUtilityModule) << c.name;
      Image image;
      EngineEffectParams params = Block(10.7f, 300.0f, 90.0f, 0.5f);
      EXPECT_EQ(mgr.Apply(image.bytes.data(), Image::kWidth, Image::kHeight, Image::kStride, &params), S_OK)
          << c.name;
      EXPECT_EQ(image.bytes, Image::Rows(c.p0, c.p1)) << c.name;

      const auto calls = MatchCalls(mgr);
      ASSERT_EQ(calls.size(), 3u) << c.name;
      // The order is part of the check: settings and amount have to be in the object before slot 4
      // runs over the pixels.
      EXPECT_EQ(calls[0].slot, 2) << c.name;
      ExpectSettings(calls[0].settings, c.settings, c.name);
      EXPECT_EQ(calls[1].slot, 3) << c.name;
      EXPECT_EQ(calls[1].amount[0], 0.5f) << c.name;
      EXPECT_EQ(calls[1].amount[1], 0.5f) << c.name;
      EXPECT_EQ(calls[2].slot, 4) << c.name;
      // Source and destination are the same address and stride, so the match works in place.
      EXPECT_EQ(calls[2].src, image.bytes.data()) << c.name;
      EXPECT_EQ(calls[2].dst, image.bytes.data()) << c.name;
      EXPECT_EQ(calls[2].width, 2u) << c.name;
      EXPECT_EQ(calls[2].height, 2u) << c.name;
      EXPECT_EQ(calls[2].srcStride, 12u) << c.name;
      EXPECT_EQ(calls[2].dstStride, 12u) << c.name;
      EXPECT_EQ(calls[2].reserved, 0u) << c.name;

      if (c.setup == Setup::Utility) {
        const auto utility = UtilityCalls(mgr);
        ASSERT_EQ(utility.size(), 2u);
        EXPECT_EQ(utility[0].slot, 95);
        // 10.7 is cut to 10, and 300 keeps only its low byte, 300 - 256 = 44. The slot 14 call
        // below then receives what slot 95 produced.
        EXPECT_EQ((std::array<int32_t, 3>{utility[0].in[0], utility[0].in[1], utility[0].in[2]}),
                  (std::array<int32_t, 3>{10, 44, 90}));
        EXPECT_EQ(utility[1].slot, 14);
        EXPECT_EQ((std::array<int32_t, 3>{utility[1].in[0], utility[1].in[1], utility[1].in[2]}),
                  (std::array<int32_t, 3>{10, 211, 45}));
      } else if (c.setup == Setup::PlainUtility) {
        EXPECT_TRUE(UtilityCalls(mgr).empty());
      }
    }
    // The flag lives in the process environment and would otherwise carry over into the next case.
    unsetenv("KEL_TEST_MODULE_FLAGS");
  }
}

// The target components reach slot 95 saturated to integers (NaN: 0), the
// second and third as their low byte.
TEST_F(ColorMatch, TargetComponentsToTheUtility) {
  struct Case {
    float t1, t2, t3;
    int32_t a, b, c;
  };
  // Only the first component keeps its full int range. 300 and 44.9 both arrive as 44, and -1 is
  // 0xFF in its low byte, so 255. 3e9 saturates to 0x7FFFFFFF, low byte 255, and -3e9 to
  // 0x80000000, low byte 0. The smallest int is written as -2147483647 - 1 because 2147483648 does
  // not fit an int.
  const Case cases[] = {
      {0.0f, 300.0f, 0.0f, 0, 44, 0},
      {0.0f, 44.9f, 0.0f, 0, 44, 0},
      {0.0f, -1.0f, 0.0f, 0, 255, 0},
      {0.0f, kNaN, 0.0f, 0, 0, 0},
      {-7.9f, 0.0f, 511.0f, -7, 0, 255},
      {kNaN, 0.0f, 256.5f, 0, 0, 0},
      {1e10f, 3e9f, -3e9f, 2147483647, 255, 0},
      {-1e10f, 0.0f, kNaN, -2147483647 - 1, 0, 0},
  };
  ColorMatcEffect mgr;
  mgr.Init(false);
  ASSERT_NE(mgr.m_pImageUtility2, nullptr);
  for (const Case& c : cases) {
    Image image;
    EngineEffectParams params = Block(c.t1, c.t2, c.t3, 0.0f);
    EXPECT_EQ(mgr.Apply(image.bytes.data(), Image::kWidth, Image::kHeight, Image::kStride, &params), S_OK);
    // Taken in each round, so index 0 is this case's slot 95 call and not an earlier one.
    const auto utility = UtilityCalls(mgr);
    ASSERT_FALSE(utility.empty());
    EXPECT_EQ(utility[0].slot, 95);
    EXPECT_EQ(utility[0].in[0], c.a) << c.t1;
    EXPECT_EQ(utility[0].in[1], c.b) << c.t2;
    EXPECT_EQ(utility[0].in[2], c.c) << c.t3;
  }
}

// A missing object and a failed getter: logged, E_FAIL, nothing called, the image kept.
TEST_F(ColorMatch, RefusedCallsLeaveTheImage) {
  ColorMatcEffect loaded;
  loaded.Init(false);
  ColorMatcEffect empty;  // never initialised: no colour-match object
  struct Case {
    const char* name;
    ColorMatcEffect* mgr;
    HRESULT slot;
    const char* log;
  };
  // Each case has one thing wrong: the empty manager gets a good result slot, the loaded one a
  // failed slot. The getter's E_POINTER is not passed on; Apply answers E_FAIL in both.
  const Case cases[] = {
      {"no object", &empty, S_OK, "ParamMgr::ColorMatcEffect::Apply pColorMatch is NULL\n"},
      {"getter failed", &loaded, E_POINTER, "ParamMgr::ColorMatcEffect::Apply hrColorMatchGetParam is fail\n"},
  };
  for (const Case& c : cases) {
    ClearLog();
    Image image;
    const std::vector<uint8_t> before = image.bytes;
    EngineEffectParams params = Block(10.0f, 20.0f, 30.0f, 1.0f);
    params.hrColorMatchGetParam = c.slot;
    EXPECT_EQ(c.mgr->Apply(image.bytes.data(), Image::kWidth, Image::kHeight, Image::kStride, &params), E_FAIL)
        << c.name;
    EXPECT_TRUE(HasLogLine(c.log)) << c.name;
    EXPECT_EQ(image.bytes, before) << c.name;
  }
  EXPECT_TRUE(MatchCalls(loaded).empty());
  EXPECT_TRUE(UtilityCalls(loaded).empty());
}

// ---- helpers the frame road does not use -------------------------------------------

class ColorMatchHelpers : public ColorMatch {
 protected:
  // A 4 x 3 image, pixel (x, y) = B 10x + y, G 20 + x, R 200 - 10y, A 255.
  KelTestHost::CTestImageBuffer* NewImage() {
    // The image reports its locks and unlocks to m_counters, which the test reads. The caller
    // holds the image and has to end it with Release.
    auto* image = KelTestHost::CTestImageBuffer::Create(4, 3, 0, m_counters);
    for (UINT y = 0; y < 3; ++y)
      for (UINT x = 0; x < 4; ++x) {
        uint8_t* p = image->Pixels() + (y * 4 + x) * 4;
        // Blue depends on both coordinates, green on x and red on y, so a wrong part, stride or
        // channel order changes the means.
        p[0] = static_cast<uint8_t>(10 * x + y), p[1] = static_cast<uint8_t>(20 + x);
        p[2] = static_cast<uint8_t>(200 - 10 * y), p[3] = 255;
      }
    return image;
  }
  // Equal counts mean that locks and unlocks balance, which also holds when no lock was taken.
  void ExpectUnlocked() { EXPECT_EQ(m_counters->locks.load(), m_counters->unlocks.load()); }

  std::shared_ptr<KelTestHost::ImageBufferCounters> m_counters = std::make_shared<KelTestHost::ImageBufferCounters>();
};

using Color = std::array<uint8_t, 6>;

TEST_F(ColorMatchHelpers, ImageColorOfAPartOrTheWholeImage) {
  ColorMatcEffect mgr;
  mgr.Init(false);
  auto* image = NewImage();
  // Three u16 components (B, G, R), the mean byte v as v * 257.
  struct Case {
    UINT width, height;
    Color color;
  };
  // Means are cut, not rounded: 22 / 4 = 5.5 gives 5 and 82 / 4 = 20.5 gives 20. Multiplying by
  // 257 repeats the byte, 5 x 257 = 0x0505, which is why a component shows as two equal bytes.
  const Case cases[] = {
      {2, 2, {5, 5, 20, 20, 195, 195}},     // B (0+10+1+11)/4, G 82/4, R 780/4
      {4, 3, {16, 16, 21, 21, 190, 190}},   // B 192/12, G 258/12, R 2280/12
      {1, 1, {0, 0, 20, 20, 200, 200}},
  };
  for (const Case& c : cases) {
    Color color{};
    EXPECT_EQ(mgr.GetImageColor(color.data(), image, c.width, c.height), S_OK);
    EXPECT_EQ(color, c.color) << c.width << "x" << c.height;
    const auto calls = UtilityCalls(mgr);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].slot, 20);
    EXPECT_EQ(calls[0].src, image->Pixels());
    EXPECT_EQ(calls[0].srcStride, 16u);
    // The part is copied into a buffer without row padding, so two pixels have a stride of 8
    // there, while the source keeps the full row's 16.
    EXPECT_EQ(calls[0].dstStride, c.width * 4);
    EXPECT_EQ(calls[0].width, c.width);
    EXPECT_EQ(calls[0].height, c.height);
    EXPECT_EQ(calls[1].slot, 93);
    EXPECT_EQ(calls[1].src, calls[0].dst);  // the copy is reduced
    EXPECT_EQ(calls[1].width, c.width);
    EXPECT_EQ(calls[1].height, c.height);
    EXPECT_EQ(calls[1].bytesPerPixel, 4u);
    EXPECT_EQ(calls[1].colorSize, 6u);
    EXPECT_EQ(calls[1].dst, color.data());
  }
  ExpectUnlocked();
  image->Release();
}

TEST_F(ColorMatchHelpers, ImageColorRefusesSizesOutsideTheImage) {
  ColorMatcEffect mgr;
  mgr.Init(false);
  auto* image = NewImage();
  // One pixel too wide, one too high, a zero on either side, and both at the maximum. In the last,
  // a 32-bit area would wrap to 1, so a check on the product alone would accept it.
  for (auto [w, h] : {std::pair<UINT, UINT>{5, 3}, {4, 4}, {0, 2}, {2, 0}, {0xFFFFFFFFu, 0xFFFFFFFFu}}) {
    Color color{};
    EXPECT_EQ(mgr.GetImageColor(color.data(), image, w, h), E_INVALIDARG) << w << "x" << h;
    EXPECT_EQ(color, Color{});
  }
  EXPECT_TRUE(UtilityCalls(mgr).empty());  // nothing read
  ExpectUnlocked();
  Color color{};
  // The size 1 x 1 is valid, so E_POINTER can only come from the null argument.
  EXPECT_EQ(mgr.GetImageColor(nullptr, image, 1, 1), E_POINTER);
  EXPECT_EQ(mgr.GetImageColor(color.data(), nullptr, 1, 1), E_POINTER);
  image->Release();
}

TEST_F(ColorMatchHelpers, SettingsOfAnImage) {
  ColorMatcEffect mgr;
  mgr.Init(false);
  auto* image = KelTestHost::CTestImageBuffer::Create(2, 2, 0, m_counters);
  // Blue 10, 20, 30, 40 has the mean 25, green 1 to 4 has 2.5 and red 255, 255, 0, 0 has 127.5.
  // Here the fractions survive, because the settings hold floats.
  const uint8_t pixels[16] = {10, 1, 255, 0, 20, 2, 255, 0, 30, 3, 0, 0, 40, 4, 0, 0};
  std::memcpy(image->Pixels(), pixels, sizeof pixels);
  ColorMatchSettings settings;
  // Differs from the 1.0 expected afterwards, so the check proves that the field was written.
  settings.fSetting00 = 5.0f;
  EXPECT_EQ(mgr.ComputeSettings(&settings, image), S_OK);
  // The module's analysis: the mean B, G, R and the pixel count at 8.
  ExpectSettings(settings, {1.0f, 0, 4, {25.0f, 2.5f, 127.5f}, {0, 0, 0}}, "settings");
  const auto calls = MatchCalls(mgr);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].slot, 0);
  EXPECT_EQ(calls[0].src, image->Pixels());
  EXPECT_EQ(calls[0].width, 2u);
  EXPECT_EQ(calls[0].height, 2u);
  EXPECT_EQ(calls[0].srcStride, 8u);
  EXPECT_EQ(calls[1].slot, 1);
  ExpectUnlocked();

  // Without the colour-match object: the defaults, E_FAIL, the image not locked.
  ColorMatcEffect empty;
  settings.fSetting00 = 5.0f;
  EXPECT_EQ(empty.ComputeSettings(&settings, image), E_FAIL);
  ExpectSettings(settings, {1.0f, 0, 40, {0, 0, 0}, {0, 0, 0}}, "defaults");
  // Still 1 from the first call, so the refused one did not lock the image.
  EXPECT_EQ(m_counters->locks.load(), 1);
  image->Release();
}

TEST_F(ColorMatchHelpers, ConvertColor) {
  ColorMatcEffect mgr;
  mgr.Init(false);
  struct Case {
    float a, b, c;
    std::array<int32_t, 3> ints;  // what slot 15 receives
    Color color;                  // slot 94 of slot 15's clamped bytes
  };
  // Unlike the target in Apply, these components are saturated but not reduced to a byte: 300
  // stays 300 and -5 stays -5. Slot 15 clamps them to 10, 255 and 0, and slot 94 widens each byte
  // to two, so 10 becomes 10, 10.
  const Case cases[] = {
      {10.9f, 300.0f, -5.0f, {10, 300, -5}, {10, 10, 255, 255, 0, 0}},
      {kNaN, 128.99f, 1e12f, {0, 128, 2147483647}, {0, 0, 128, 128, 255, 255}},
  };
  for (const Case& c : cases) {
    Color color{};
    EXPECT_EQ(mgr.ConvertColor(color.data(), c.a, c.b, c.c), S_OK);
    EXPECT_EQ(color, c.color);
    const auto calls = UtilityCalls(mgr);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].slot, 15);
    EXPECT_EQ((std::array<int32_t, 3>{calls[0].in[0], calls[0].in[1], calls[0].in[2]}), c.ints);
    EXPECT_EQ(calls[1].slot, 94);
    EXPECT_EQ(calls[1].colorSize, 6u);
  }
  // With the plain utility these two helpers have nothing to fall back on: where Apply goes on
  // with default settings, they return E_FAIL.
  SetFlags("ImageUtility.Plain");
  ColorMatcEffect plain;
  plain.Init(false);
  Color color{};
  EXPECT_EQ(plain.ConvertColor(color.data(), 1, 2, 3), E_FAIL);
  auto* image = NewImage();
  EXPECT_EQ(plain.GetImageColor(color.data(), image, 1, 1), E_FAIL);
  // The missing utility is noticed before the image is locked, so there is nothing to unlock.
  EXPECT_EQ(m_counters->locks.load(), 0);
  image->Release();
}

}  // namespace
