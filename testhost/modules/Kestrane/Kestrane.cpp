// Test stand-in of the Kestrane engine module: engines create one effect object
// per effect type id; every call is traced.
#include <string>
#include "ModuleTrace.h"
#include "engines/EngineInterfaces.h"

using namespace ParamMgr;
using KelTestModule::Trace;

namespace {

KelTestModule::ModuleLife g_life("Kestrane");
int g_nextEngine = 0;
int g_nextEffect = 0;

const char* TidName(uint64_t tid) {
  switch (tid) {
    case TID_LIGHT_RAYS: return "LightRays";
    case TID_SPARKLE: return "Sparkle";
    case TID_BOKEH: return "Bokeh";
    case TID_GLITCH: return "Glitch";
    case TID_GLOW: return "Glow";
    default: return "Unknown";
  }
}

// Common part of the effect objects: name, type, trace.
struct EffectState {
  std::string m_name;
  uint64_t m_tid;
  explicit EffectState(uint64_t tid) : m_name("X" + std::to_string(++g_nextEffect)), m_tid(tid) { ++g_life.live; }
  virtual ~EffectState() { --g_life.live; }
  HRESULT Event(const char* what) {
    Trace("Kestrane %s %s", m_name.c_str(), what);
    return S_OK;
  }
};

// Light rays and glow.
struct RegionEffect final : KestraneRegionEffect, EffectState {
  using EffectState::EffectState;
  KEL_TEST_RESERVED_SLOT(0)
  HRESULT Prepare(UINT, UINT) override { return Event("Prepare"); }
  HRESULT Apply(void*) override { return Event("Apply"); }
  HRESULT EndFrame() override { return Event("EndFrame"); }
};

struct GlitchEffect final : KestraneGlitchEffect, EffectState {
  using EffectState::EffectState;
  KEL_TEST_RESERVED_SLOT(0)
  HRESULT Prepare(GlitchRecord*) override { return Event("Prepare"); }
  HRESULT Apply(GlitchRecord*) override { return Event("Apply"); }
  HRESULT EndFrame() override { return Event("EndFrame"); }
};

struct BokehEffect final : KestraneBokehEffect, EffectState {
  using EffectState::EffectState;
  KEL_TEST_RESERVED_SLOT(0)
  HRESULT Prepare(EffectImage*) override { return Event("Prepare"); }
  HRESULT Apply(void*, EffectImage*, EffectImage*, EffectImage*, EffectImage*, int32_t*) override {
    return Event("Apply");
  }
  HRESULT EndFrame() override { return Event("EndFrame"); }
};

struct SparkleEffect final : KestraneSparkleEffect, EffectState {
  using EffectState::EffectState;
  KEL_TEST_RESERVED_SLOT(0)
  HRESULT Prepare(EffectImage*, SparkleInstanceSettings* instance, void*) override {
    Trace("Kestrane %s Prepare mode=%u", m_name.c_str(), instance ? instance->nMode : 0u);
    return S_OK;
  }
  HRESULT SetTexture(EffectImage*) override { return Event("SetTexture"); }
  KEL_TEST_RESERVED_SLOT(3)
  KEL_TEST_RESERVED_SLOT(4)
  KEL_TEST_RESERVED_SLOT(5)
  HRESULT ApplySparkle(SparkleInstanceSettings*, void*, void*, EffectImage*, EffectImage*, int32_t*) override {
    return Event("ApplySparkle");
  }
  KEL_TEST_RESERVED_SLOT(7)
  KEL_TEST_RESERVED_SLOT(8)
  KEL_TEST_RESERVED_SLOT(9)
  HRESULT ResetInstance() override { return Event("ResetInstance"); }
};

template <typename T>
KestraneEffect* Make(uint64_t tid, std::string& name) {
  T* effect = new T(tid);
  name = effect->m_name;
  return effect;
}

struct Engine final : KestraneEngine {
  std::string m_name = "E" + std::to_string(++g_nextEngine);
  Engine() { ++g_life.live; }
  ~Engine() { --g_life.live; }
  KEL_TEST_RESERVED_SLOT(0)
  HRESULT CreateEffect(KestraneEffect** out, uint64_t tid) override {
    if (out == nullptr) return E_POINTER;
    std::string name;
    switch (tid) {
      case TID_GLITCH: *out = Make<GlitchEffect>(tid, name); break;
      case TID_BOKEH: *out = Make<BokehEffect>(tid, name); break;
      case TID_SPARKLE: *out = Make<SparkleEffect>(tid, name); break;
      default: *out = Make<RegionEffect>(tid, name); break;
    }
    Trace("Kestrane %s CreateEffect %s %s", m_name.c_str(), TidName(tid), name.c_str());
    return S_OK;
  }
  HRESULT DeleteEffect(KestraneEffect** effect, uint64_t tid) override {
    if (effect == nullptr || *effect == nullptr) return E_POINTER;
    auto* state = dynamic_cast<EffectState*>(*effect);
    if (state == nullptr) return E_INVALIDARG;
    Trace("Kestrane %s DeleteEffect %s %s", m_name.c_str(), TidName(tid), state->m_name.c_str());
    if (state->m_tid != tid) Trace("Kestrane %s DeleteEffect WRONG TID", m_name.c_str());
    delete state;
    *effect = nullptr;
    return S_OK;
  }
};

}  // namespace

KEL_MODULE_EXPORT HRESULT CreateKestraneEngine(KestraneEngine** out) {
  if (out == nullptr) return E_POINTER;
  if (KelTestModule::Flag("Kestrane.NoEngine")) {
    *out = nullptr;
    Trace("Kestrane CreateKestraneEngine null");
    return E_FAIL;
  }
  auto* engine = new Engine;
  *out = engine;
  Trace("Kestrane CreateKestraneEngine %s", engine->m_name.c_str());
  return S_OK;
}

KEL_MODULE_EXPORT HRESULT DeleteKestraneEngine(KestraneEngine** engine) {
  if (engine == nullptr || *engine == nullptr) return E_POINTER;
  auto* e = static_cast<Engine*>(*engine);
  Trace("Kestrane DeleteKestraneEngine %s", e->m_name.c_str());
  delete e;
  *engine = nullptr;
  return S_OK;
}
