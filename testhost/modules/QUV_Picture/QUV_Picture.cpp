// Test stand-in of the QUV picture host module (light hit).
#include <string>
#include "ModuleTrace.h"
#include "engines/EngineInterfaces.h"

using namespace ParamMgr;
using KelTestModule::Trace;

namespace {

KelTestModule::ModuleLife g_life("QUV_Picture");
int g_nextHost = 0;

struct Host final : IQUVPicture {
  std::string m_name = "H" + std::to_string(++g_nextHost);
  Host() { ++g_life.live; }
  ~Host() { --g_life.live; }
  HRESULT Event(const char* what) {
    Trace("QUV_Picture %s %s", m_name.c_str(), what);
    return S_OK;
  }
  KEL_TEST_RESERVED_SLOT(0)
  KEL_TEST_RESERVED_SLOT(1)
  HRESULT SetLayerImage(const PictureImage*) override { return Event("SetLayerImage"); }
  HRESULT SetClipSettings(const PictureClipSettings*) override { return Event("SetClipSettings"); }
  KEL_TEST_RESERVED_SLOT(4)
  KEL_TEST_RESERVED_SLOT(5)
  KEL_TEST_RESERVED_SLOT(6)
  KEL_TEST_RESERVED_SLOT(7)
  HRESULT SetLayerTransform(const PictureLayerTransform*) override { return Event("SetLayerTransform"); }
  KEL_TEST_RESERVED_SLOT(9)
  HRESULT SetProjectSettings(const PictureProjectSettings*) override { return Event("SetProjectSettings"); }
  KEL_TEST_RESERVED_SLOT(11)
  KEL_TEST_RESERVED_SLOT(12)
  KEL_TEST_RESERVED_SLOT(13)
  KEL_TEST_RESERVED_SLOT(14)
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
  HRESULT Shutdown() override { return Event("Shutdown"); }
  HRESULT Render(BYTE*, float) override { return Event("Render"); }
  KEL_TEST_RESERVED_SLOT(45)
  KEL_TEST_RESERVED_SLOT(46)
  KEL_TEST_RESERVED_SLOT(47)
  KEL_TEST_RESERVED_SLOT(48)
  KEL_TEST_RESERVED_SLOT(49)
  KEL_TEST_RESERVED_SLOT(50)
  KEL_TEST_RESERVED_SLOT(51)
  KEL_TEST_RESERVED_SLOT(52)
  KEL_TEST_RESERVED_SLOT(53)
  HRESULT SetOption54(INT value) override {
    Trace("QUV_Picture %s SetOption54 %d", m_name.c_str(), value);
    return S_OK;
  }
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
  HRESULT SetOption79(INT value) override {
    Trace("QUV_Picture %s SetOption79 %d", m_name.c_str(), value);
    return S_OK;
  }
};

}  // namespace

KEL_MODULE_EXPORT IQUVPicture* GetPiPHost2(INT reserved) {
  auto* host = new Host;
  Trace("QUV_Picture GetPiPHost2 %d %s", reserved, host->m_name.c_str());
  return host;
}

KEL_MODULE_EXPORT void ReleasePiPHost2(IQUVPicture* host) {
  if (host == nullptr) return;
  auto* h = static_cast<Host*>(host);
  Trace("QUV_Picture ReleasePiPHost2 %s", h->m_name.c_str());
  delete h;
}
