// Test stand-in of the image-utility module. Its object is also an
// IImageUtility2 unless the switch "ImageUtility.Plain" is set.
#include <string>
#include "ModuleTrace.h"
#include "engines/EngineInterfaces.h"

using namespace ParamMgr;
using KelTestModule::Trace;

namespace {

KelTestModule::ModuleLife g_life("ImageUtility");
int g_nextUtility = 0;

struct UtilityState {
  std::string m_name = "U" + std::to_string(++g_nextUtility);
  UtilityState() { ++g_life.live; }
  virtual ~UtilityState() { --g_life.live; }
  HRESULT Event(const char* what) {
    Trace("ImageUtility %s %s", m_name.c_str(), what);
    return S_OK;
  }
};

struct PlainUtility final : IImageUtility, UtilityState {
  KEL_TEST_RESERVED_SLOT(0)
};

struct Utility final : IImageUtility, IImageUtility2, UtilityState {
  void Reserved0() override { Trace("ImageUtility %s Reserved0", m_name.c_str()); }

  KEL_TEST_RESERVED_SLOT(1)
  KEL_TEST_RESERVED_SLOT(2)
  KEL_TEST_RESERVED_SLOT(3)
  KEL_TEST_RESERVED_SLOT(4)
  KEL_TEST_RESERVED_SLOT(5)
  KEL_TEST_RESERVED_SLOT(6)
  KEL_TEST_RESERVED_SLOT(7)
  KEL_TEST_RESERVED_SLOT(8)
  KEL_TEST_RESERVED_SLOT(9)
  KEL_TEST_RESERVED_SLOT(10)
  KEL_TEST_RESERVED_SLOT(11)
  KEL_TEST_RESERVED_SLOT(12)
  KEL_TEST_RESERVED_SLOT(13)
  HRESULT ResolveColor(BYTE, BYTE, BYTE, int32_t* p1, int32_t* p2, int32_t* p3) override {
    if (p1) *p1 = 0;
    if (p2) *p2 = 0;
    if (p3) *p3 = 0;
    return Event("ResolveColor");
  }
  KEL_TEST_RESERVED_SLOT(15)
  KEL_TEST_RESERVED_SLOT(16)
  KEL_TEST_RESERVED_SLOT(17)
  KEL_TEST_RESERVED_SLOT(18)
  KEL_TEST_RESERVED_SLOT(19)
  KEL_TEST_RESERVED_SLOT(20)
  KEL_TEST_RESERVED_SLOT(21)
  KEL_TEST_RESERVED_SLOT(22)
  KEL_TEST_RESERVED_SLOT(23)
  KEL_TEST_RESERVED_SLOT(24)
  KEL_TEST_RESERVED_SLOT(25)
  KEL_TEST_RESERVED_SLOT(26)
  KEL_TEST_RESERVED_SLOT(27)
  KEL_TEST_RESERVED_SLOT(28)
  KEL_TEST_RESERVED_SLOT(29)
  KEL_TEST_RESERVED_SLOT(30)
  KEL_TEST_RESERVED_SLOT(31)
  KEL_TEST_RESERVED_SLOT(32)
  KEL_TEST_RESERVED_SLOT(33)
  KEL_TEST_RESERVED_SLOT(34)
  KEL_TEST_RESERVED_SLOT(35)
  KEL_TEST_RESERVED_SLOT(36)
  KEL_TEST_RESERVED_SLOT(37)
  KEL_TEST_RESERVED_SLOT(38)
  KEL_TEST_RESERVED_SLOT(39)
  KEL_TEST_RESERVED_SLOT(40)
  KEL_TEST_RESERVED_SLOT(41)
  KEL_TEST_RESERVED_SLOT(42)
  KEL_TEST_RESERVED_SLOT(43)
  KEL_TEST_RESERVED_SLOT(44)
  KEL_TEST_RESERVED_SLOT(45)
  KEL_TEST_RESERVED_SLOT(46)
  KEL_TEST_RESERVED_SLOT(47)
  KEL_TEST_RESERVED_SLOT(48)
  KEL_TEST_RESERVED_SLOT(49)
  KEL_TEST_RESERVED_SLOT(50)
  KEL_TEST_RESERVED_SLOT(51)
  KEL_TEST_RESERVED_SLOT(52)
  KEL_TEST_RESERVED_SLOT(53)
  KEL_TEST_RESERVED_SLOT(54)
  KEL_TEST_RESERVED_SLOT(55)
  KEL_TEST_RESERVED_SLOT(56)
  KEL_TEST_RESERVED_SLOT(57)
  KEL_TEST_RESERVED_SLOT(58)
  KEL_TEST_RESERVED_SLOT(59)
  KEL_TEST_RESERVED_SLOT(60)
  KEL_TEST_RESERVED_SLOT(61)
  KEL_TEST_RESERVED_SLOT(62)
  KEL_TEST_RESERVED_SLOT(63)
  KEL_TEST_RESERVED_SLOT(64)
  KEL_TEST_RESERVED_SLOT(65)
  KEL_TEST_RESERVED_SLOT(66)
  KEL_TEST_RESERVED_SLOT(67)
  KEL_TEST_RESERVED_SLOT(68)
  KEL_TEST_RESERVED_SLOT(69)
  KEL_TEST_RESERVED_SLOT(70)
  KEL_TEST_RESERVED_SLOT(71)
  KEL_TEST_RESERVED_SLOT(72)
  KEL_TEST_RESERVED_SLOT(73)
  KEL_TEST_RESERVED_SLOT(74)
  KEL_TEST_RESERVED_SLOT(75)
  KEL_TEST_RESERVED_SLOT(76)
  KEL_TEST_RESERVED_SLOT(77)
  KEL_TEST_RESERVED_SLOT(78)
  KEL_TEST_RESERVED_SLOT(79)
  KEL_TEST_RESERVED_SLOT(80)
  KEL_TEST_RESERVED_SLOT(81)
  KEL_TEST_RESERVED_SLOT(82)
  KEL_TEST_RESERVED_SLOT(83)
  KEL_TEST_RESERVED_SLOT(84)
  KEL_TEST_RESERVED_SLOT(85)
  KEL_TEST_RESERVED_SLOT(86)
  KEL_TEST_RESERVED_SLOT(87)
  KEL_TEST_RESERVED_SLOT(88)
  KEL_TEST_RESERVED_SLOT(89)
  KEL_TEST_RESERVED_SLOT(90)
  KEL_TEST_RESERVED_SLOT(91)
  KEL_TEST_RESERVED_SLOT(92)
  KEL_TEST_RESERVED_SLOT(93)
  KEL_TEST_RESERVED_SLOT(94)
  HRESULT ConvertTarget(int32_t, BYTE, BYTE, BYTE* o1, BYTE* o2, BYTE* o3) override {
    if (o1) *o1 = 0;
    if (o2) *o2 = 0;
    if (o3) *o3 = 0;
    return Event("ConvertTarget");
  }
};

UtilityState* StateOf(IImageUtility* object) {
  // The test module knows its own objects; the state base says which.
  return dynamic_cast<UtilityState*>(object);
}

}  // namespace

KEL_MODULE_EXPORT IImageUtility* GetImageUtility() {
  IImageUtility* object = nullptr;
  UtilityState* state = nullptr;
  if (KelTestModule::Flag("ImageUtility.Plain")) {
    auto* u = new PlainUtility;
    object = u;
    state = u;
  } else {
    auto* u = new Utility;
    object = u;
    state = u;
  }
  Trace("ImageUtility GetImageUtility %s", state->m_name.c_str());
  return object;
}

KEL_MODULE_EXPORT void ReleaseImageUtility(IImageUtility* object) {
  UtilityState* state = object ? StateOf(object) : nullptr;
  if (state == nullptr) {
    Trace("ImageUtility ReleaseImageUtility unknown");
    return;
  }
  Trace("ImageUtility ReleaseImageUtility %s", state->m_name.c_str());
  delete state;
}
