// Slot numbers of the engine modules' objects, read from the member function
// pointers (Itanium C++ ABI: a virtual member's pointer holds 1 + its byte
// offset in the table).
#include <gtest/gtest.h>

#include <cstring>
#include "engines/EngineInterfaces.h"

using namespace ParamMgr;

namespace {

// A virtual member's first word is 1 + slot x pointer size, so with 8-byte pointers slot 2 is
// stored as 17, and (17 - 1) / 8 gives 2 back. The second word, the adjustment of this, plays no
// part. The argument must name a single function: a second overload of the same name would leave
// PMF undeducible.
template <typename PMF>
size_t SlotOf(PMF pmf) {
  // The copy below fills exactly two words, so a member pointer of another size has to stop the
  // build.
  static_assert(sizeof(PMF) == 2 * sizeof(uintptr_t));
  uintptr_t words[2];
  // No cast turns a member pointer into an integer, so its bytes are copied out.
  std::memcpy(words, &pmf, sizeof words);
  // A non-virtual member's word is a plain function address, normally even, which leaves a
  // remainder other than 1. The check does not end the test, so the number returned after such a
  // failure means nothing.
  EXPECT_EQ(words[0] % sizeof(void*), 1u) << "not a virtual member";
  return (words[0] - 1) / sizeof(void*);
}

// One row of a slot table: the number read from the header's declaration beside the literal it
// must equal. The name only labels a failure.
struct SlotCase {
  const char* name;
  size_t actual;
  size_t expected;
};

// EXPECT rather than ASSERT keeps going after a mismatch. A virtual function inserted into an
// interface moves all the slots behind it, and the full list of failures shows where the shift
// begins.
void ExpectSlots(const std::vector<SlotCase>& cases) {
  for (const SlotCase& c : cases) EXPECT_EQ(c.actual, c.expected) << c.name;
}

// Slots follow the order of declaration, so reordering or removing a virtual function fails here
// even when callers still compile. The sparkle effect does not share the Prepare, Apply, EndFrame
// layout of the other effects: its slot 2 is SetTexture and its apply call sits at 6, read from
// the word 1 + 6 x 8 = 49.
TEST(EngineInterfaceSlots, KestraneAndMirrane) {
  ExpectSlots({
      {"KestraneEngine::CreateEffect", SlotOf(&KestraneEngine::CreateEffect), 1},
      {"KestraneEngine::DeleteEffect", SlotOf(&KestraneEngine::DeleteEffect), 2},
      {"KestraneRegionEffect::Prepare", SlotOf(&KestraneRegionEffect::Prepare), 1},
      {"KestraneRegionEffect::Apply", SlotOf(&KestraneRegionEffect::Apply), 2},
      {"KestraneRegionEffect::EndFrame", SlotOf(&KestraneRegionEffect::EndFrame), 3},
      {"KestraneGlitchEffect::Prepare", SlotOf(&KestraneGlitchEffect::Prepare), 1},
      {"KestraneGlitchEffect::Apply", SlotOf(&KestraneGlitchEffect::Apply), 2},
      {"KestraneGlitchEffect::EndFrame", SlotOf(&KestraneGlitchEffect::EndFrame), 3},
      {"KestraneBokehEffect::Prepare", SlotOf(&KestraneBokehEffect::Prepare), 1},
      {"KestraneBokehEffect::Apply", SlotOf(&KestraneBokehEffect::Apply), 2},
      {"KestraneBokehEffect::EndFrame", SlotOf(&KestraneBokehEffect::EndFrame), 3},
      {"KestraneSparkleEffect::Prepare", SlotOf(&KestraneSparkleEffect::Prepare), 1},
      {"KestraneSparkleEffect::SetTexture", SlotOf(&KestraneSparkleEffect::SetTexture), 2},
      {"KestraneSparkleEffect::ApplySparkle", SlotOf(&KestraneSparkleEffect::ApplySparkle), 6},
      {"KestraneSparkleEffect::ResetInstance", SlotOf(&KestraneSparkleEffect::ResetInstance), 10},
      {"MirraneEngine::CreateEffect", SlotOf(&MirraneEngine::CreateEffect), 1},
      {"MirraneEngine::DeleteEffect", SlotOf(&MirraneEngine::DeleteEffect), 2},
      {"MirraneEffect::Prepare", SlotOf(&MirraneEffect::Prepare), 1},
      {"MirraneEffect::Apply", SlotOf(&MirraneEffect::Apply), 2},
      {"MirraneEffect::EndFrame", SlotOf(&MirraneEffect::EndFrame), 3},
  });
}

// Gaps between the numbers, such as 16 to 38 in QUVPlugInDsp, are slots taken by virtual functions
// not listed here. They still count: dropping one of them would lower every later number in that
// table.
TEST(EngineInterfaceSlots, LightHitAndLensFlare) {
  ExpectSlots({
      {"OptrelEngine::AdjustB", SlotOf(&OptrelEngine::AdjustB), 1},
      {"OptrelEngine::AdjustE", SlotOf(&OptrelEngine::AdjustE), 2},
      {"OptrelEngine::AdjustF", SlotOf(&OptrelEngine::AdjustF), 3},
      {"OptrelEngine::AdjustCD", SlotOf(&OptrelEngine::AdjustCD), 4},
      {"IQUVPicture::SetLayerImage", SlotOf(&IQUVPicture::SetLayerImage), 2},
      {"IQUVPicture::SetClipSettings", SlotOf(&IQUVPicture::SetClipSettings), 3},
      {"IQUVPicture::SetLayerTransform", SlotOf(&IQUVPicture::SetLayerTransform), 8},
      {"IQUVPicture::SetProjectSettings", SlotOf(&IQUVPicture::SetProjectSettings), 10},
      {"IQUVPicture::Shutdown", SlotOf(&IQUVPicture::Shutdown), 43},
      {"IQUVPicture::Render", SlotOf(&IQUVPicture::Render), 44},
      {"IQUVPicture::SetOption54", SlotOf(&IQUVPicture::SetOption54), 54},
      {"IQUVPicture::SetOption79", SlotOf(&IQUVPicture::SetOption79), 79},
      {"QUVPlugInHost::SetPlugInFolder", SlotOf(&QUVPlugInHost::SetPlugInFolder), 5},
      {"QUVPlugInHost::OpenPlugIn", SlotOf(&QUVPlugInHost::OpenPlugIn), 10},
      {"QUVPlugInHost::ClosePlugIn", SlotOf(&QUVPlugInHost::ClosePlugIn), 11},
      {"QUVPlugInDsp::SetFormat", SlotOf(&QUVPlugInDsp::SetFormat), 13},
      {"QUVPlugInDsp::Process", SlotOf(&QUVPlugInDsp::Process), 14},
      {"QUVPlugInDsp::SetInput", SlotOf(&QUVPlugInDsp::SetInput), 15},
      {"QUVPlugInDsp::SetOutput", SlotOf(&QUVPlugInDsp::SetOutput), 16},
      {"QUVPlugInDsp::SetParameter", SlotOf(&QUVPlugInDsp::SetParameter), 38},
  });
}

// Slot 0 is stored as the word 1, which keeps it distinct from a null member pointer. Tables that
// start at 0 leave no room for a virtual function ahead of the first method; a virtual destructor
// declared there would take two entries and move Analyze or Initialize to 2.
TEST(EngineInterfaceSlots, ColorMatchAndOrvel) {
  ExpectSlots({
      {"QUVColorMatch::Analyze", SlotOf(&QUVColorMatch::Analyze), 0},
      {"QUVColorMatch::GetSettings", SlotOf(&QUVColorMatch::GetSettings), 1},
      {"QUVColorMatch::SetSettings", SlotOf(&QUVColorMatch::SetSettings), 2},
      {"QUVColorMatch::SetAmount", SlotOf(&QUVColorMatch::SetAmount), 3},
      {"QUVColorMatch::Apply", SlotOf(&QUVColorMatch::Apply), 4},
      {"IImageUtility2::ResolveColor", SlotOf(&IImageUtility2::ResolveColor), 14},
      {"IImageUtility2::ConvertToBytes", SlotOf(&IImageUtility2::ConvertToBytes), 15},
      {"IImageUtility2::CopyImage", SlotOf(&IImageUtility2::CopyImage), 20},
      {"IImageUtility2::ReduceImageColor", SlotOf(&IImageUtility2::ReduceImageColor), 93},
      {"IImageUtility2::BytesToColor", SlotOf(&IImageUtility2::BytesToColor), 94},
      {"IImageUtility2::ConvertTarget", SlotOf(&IImageUtility2::ConvertTarget), 95},
      {"OrvelInstance::Initialize", SlotOf(&OrvelInstance::Initialize), 0},
      {"OrvelInstance::Run", SlotOf(&OrvelInstance::Run), 1},
      {"OrvelInstance::Release", SlotOf(&OrvelInstance::Release), 2},
      {"OrvelInstance::Slot5", SlotOf(&OrvelInstance::Slot5), 5},
  });
}

}  // namespace
