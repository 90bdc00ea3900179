// Test stand-in of the Optrel vision engine module (light hit).
#include <string>
#include "ModuleTrace.h"
#include "engines/EngineInterfaces.h"

using namespace ParamMgr;
using KelTestModule::Trace;

namespace {

KelTestModule::ModuleLife g_life("Optrel");
int g_nextEngine = 0;

struct Engine final : OptrelEngine {
  std::string m_name = "E" + std::to_string(++g_nextEngine);
  Engine() { ++g_life.live; }
  ~Engine() { --g_life.live; }
  HRESULT Event(const char* what) {
    Trace("Optrel %s %s", m_name.c_str(), what);
    return S_OK;
  }
  KEL_TEST_RESERVED_SLOT(0)
  HRESULT AdjustB(OptrelAdjust*) override { return Event("AdjustB"); }
  HRESULT AdjustE(OptrelAdjust*) override { return Event("AdjustE"); }
  HRESULT AdjustF(OptrelAdjust*) override { return Event("AdjustF"); }
  HRESULT AdjustCD(OptrelAdjust*) override { return Event("AdjustCD"); }
};

}  // namespace

KEL_MODULE_EXPORT HRESULT CreateOptrelEngine(OptrelEngine** out) {
  if (out == nullptr) return E_POINTER;
  auto* engine = new Engine;
  *out = engine;
  Trace("Optrel CreateOptrelEngine %s", engine->m_name.c_str());
  return S_OK;
}

KEL_MODULE_EXPORT HRESULT DeleteOptrelEngine(OptrelEngine** engine) {
  if (engine == nullptr || *engine == nullptr) return E_POINTER;
  auto* e = static_cast<Engine*>(*engine);
  Trace("Optrel DeleteOptrelEngine %s", e->m_name.c_str());
  delete e;
  *engine = nullptr;
  return S_OK;
}
