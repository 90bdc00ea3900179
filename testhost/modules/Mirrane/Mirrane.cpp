// Test stand-in of the Mirrane engine module (black mist, halation).
#include <string>
#include "ModuleTrace.h"
#include "engines/EngineInterfaces.h"

using namespace ParamMgr;
using KelTestModule::Trace;

namespace {

KelTestModule::ModuleLife g_life("Mirrane");
int g_nextEngine = 0;
int g_nextEffect = 0;

const char* TidName(uint64_t tid) {
  switch (tid) {
    case TID_BLACK_MIST: return "BlackMist";
    case TID_HALATION: return "Halation";
    default: return "Unknown";
  }
}

struct Effect final : MirraneEffect {
  std::string m_name = "X" + std::to_string(++g_nextEffect);
  uint64_t m_tid;
  explicit Effect(uint64_t tid) : m_tid(tid) { ++g_life.live; }
  ~Effect() { --g_life.live; }
  HRESULT Event(const char* what) {
    Trace("Mirrane %s %s", m_name.c_str(), what);
    return S_OK;
  }
  KEL_TEST_RESERVED_SLOT(0)
  HRESULT Prepare(UINT, UINT) override { return Event("Prepare"); }
  HRESULT Apply(void*) override { return Event("Apply"); }
  HRESULT EndFrame() override { return Event("EndFrame"); }
};

struct Engine final : MirraneEngine {
  std::string m_name = "E" + std::to_string(++g_nextEngine);
  Engine() { ++g_life.live; }
  ~Engine() { --g_life.live; }
  KEL_TEST_RESERVED_SLOT(0)
  HRESULT CreateEffect(MirraneEffect** out, uint64_t tid) override {
    if (out == nullptr) return E_POINTER;
    auto* effect = new Effect(tid);
    *out = effect;
    Trace("Mirrane %s CreateEffect %s %s", m_name.c_str(), TidName(tid), effect->m_name.c_str());
    return S_OK;
  }
  HRESULT DeleteEffect(MirraneEffect** effect, uint64_t tid) override {
    if (effect == nullptr || *effect == nullptr) return E_POINTER;
    auto* e = static_cast<Effect*>(*effect);
    Trace("Mirrane %s DeleteEffect %s %s", m_name.c_str(), TidName(tid), e->m_name.c_str());
    if (e->m_tid != tid) Trace("Mirrane %s DeleteEffect WRONG TID", m_name.c_str());
    delete e;
    *effect = nullptr;
    return S_OK;
  }
};

}  // namespace

KEL_MODULE_EXPORT HRESULT CreateMirraneEngine(MirraneEngine** out) {
  if (out == nullptr) return E_POINTER;
  auto* engine = new Engine;
  *out = engine;
  Trace("Mirrane CreateMirraneEngine %s", engine->m_name.c_str());
  return S_OK;
}

KEL_MODULE_EXPORT HRESULT DeleteMirraneEngine(MirraneEngine** engine) {
  if (engine == nullptr || *engine == nullptr) return E_POINTER;
  auto* e = static_cast<Engine*>(*engine);
  Trace("Mirrane DeleteMirraneEngine %s", e->m_name.c_str());
  delete e;
  *engine = nullptr;
  return S_OK;
}
