// Test stand-in of the QUV colour-match module.
#include <string>
#include "ModuleTrace.h"
#include "engines/EngineInterfaces.h"

using namespace ParamMgr;
using KelTestModule::Trace;

namespace {

KelTestModule::ModuleLife g_life("QUV_ColorMatch");
int g_nextObject = 0;

struct ColorMatch final : QUVColorMatch {
  std::string m_name = "C" + std::to_string(++g_nextObject);
  ColorMatch() { ++g_life.live; }
  ~ColorMatch() { --g_life.live; }
  HRESULT Event(const char* what) {
    Trace("QUV_ColorMatch %s %s", m_name.c_str(), what);
    return S_OK;
  }
  KEL_TEST_RESERVED_SLOT(0)
  KEL_TEST_RESERVED_SLOT(1)
  HRESULT SetSettings(const ColorMatchSettings*) override { return Event("SetSettings"); }
  HRESULT SetAmount(float, float) override { return Event("SetAmount"); }
  HRESULT Apply(const BYTE*, BYTE*, UINT, UINT, UINT, UINT, uint64_t) override { return Event("Apply"); }
};

}  // namespace

KEL_MODULE_EXPORT QUVColorMatch* GetQUVColorMatch() {
  auto* object = new ColorMatch;
  Trace("QUV_ColorMatch GetQUVColorMatch %s", object->m_name.c_str());
  return object;
}

KEL_MODULE_EXPORT void ReleaseQUVColorMatch(QUVColorMatch* object) {
  if (object == nullptr) return;
  auto* c = static_cast<ColorMatch*>(object);
  Trace("QUV_ColorMatch ReleaseQUVColorMatch %s", c->m_name.c_str());
  delete c;
}
