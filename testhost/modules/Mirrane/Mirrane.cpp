// Test stand-in of the Mirrane engine module (black mist, halation). Every
// effect call is traced as "Mirrane <object> <kind> <call>" with hexadecimal
// copies of the records it receives, and the effects work on the image at 0
// of their record:
//   black mist  subtracts trunc(100 x its first setting, the f32 at 96) from B, G, R;
//   halation    raises R to its first setting (the i32 at 96) where R is lower.
// Switches (KEL_TEST_MODULE_FLAGS): Mirrane.FailApply (slot 2 fails without
// pixel work), Mirrane.NoOp (no pixel work, no trace of the effect calls).
#include <string>
#include "ModulePixels.h"
#include "ModuleTrace.h"
#include "engines/EngineInterfaces.h"
#include "kel/KelEngineParams.h"

using namespace ParamMgr;
using KelTestModule::Flag;
using KelTestModule::HexRecords;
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

bool NoOp() { return Flag("Mirrane.NoOp"); }

struct Effect final : MirraneEffect {
  std::string m_name = "X" + std::to_string(++g_nextEffect);
  uint64_t m_tid;
  explicit Effect(uint64_t tid) : m_tid(tid) { ++g_life.live; }
  ~Effect() { --g_life.live; }
  template <typename... Records>
  void Log(const char* call, const Records&... records) {
    if (!NoOp()) Trace("Mirrane %s %s %s%s", m_name.c_str(), TidName(m_tid), call, HexRecords(records...).c_str());
  }
  KEL_TEST_RESERVED_SLOT(0)
  HRESULT Prepare(UINT width, UINT height) override {
    if (!NoOp()) Trace("Mirrane %s %s Prepare %u %u", m_name.c_str(), TidName(m_tid), width, height);
    return S_OK;
  }
  HRESULT Apply(void* record) override {
    if (record == nullptr) return E_POINTER;
    if (m_tid == TID_BLACK_MIST) {
      auto* mist = static_cast<BlackMistParam*>(record);
      Log("Apply", *mist);
      if (Flag("Mirrane.FailApply")) return E_FAIL;
      if (NoOp()) return S_OK;
      const int64_t amount = KelTestModule::Hundredths(mist->fList2);
      KelTestModule::ForEachPixel(mist->image[0], [amount](uint8_t* p, uint32_t, uint32_t) {
        for (int c = 0; c < 3; ++c) p[c] = KelTestModule::AddClamped(p[c], -amount);
      });
      return S_OK;
    }
    auto* halation = static_cast<HalationParam*>(record);
    Log("Apply", *halation);
    if (Flag("Mirrane.FailApply")) return E_FAIL;
    if (NoOp()) return S_OK;
    const int32_t level = halation->nList1;
    KelTestModule::ForEachPixel(halation->image[0], [level](uint8_t* p, uint32_t, uint32_t) {
      if (p[2] < level) p[2] = static_cast<uint8_t>(level > 255 ? 255 : level);
    });
    return S_OK;
  }
  HRESULT EndFrame() override {
    Log("EndFrame");
    return S_OK;
  }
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
