// Test stand-in of the Optrel vision engine module (light hit). Every
// adjustment is traced as "Optrel <engine> Engine <call>" with hexadecimal
// copies of its record and of the input and output images, and changes one
// channel of each pixel of the input image, written to the output image
// (held to 0..255):
//   slot 4 (C, D)  B by trunc(100 x the f32 at 16) + the i32 at 20;
//   slot 2 (E)     G by the value;
//   slot 3 (F)     R by trunc(100 x the value) - 100;
//   slot 1 (B)     alpha by the value.
// Switches (KEL_TEST_MODULE_FLAGS): Optrel.FailApply (every adjustment fails
// without pixel work), Optrel.NoOp (no pixel work, no trace of the adjustments).
#include <string>
#include "ModulePixels.h"
#include "ModuleTrace.h"
#include "engines/EngineInterfaces.h"

using namespace ParamMgr;
using KelTestModule::Flag;
using KelTestModule::Trace;

namespace {

KelTestModule::ModuleLife g_life("Optrel");
int g_nextEngine = 0;

struct Engine final : OptrelEngine {
  std::string m_name = "E" + std::to_string(++g_nextEngine);
  Engine() { ++g_life.live; }
  ~Engine() { --g_life.live; }

  // Adds amount to channel of every pixel.
  HRESULT Adjust(const char* call, OptrelAdjust* adjust, int channel, int64_t amount) {
    if (adjust == nullptr || adjust->pIn == nullptr || adjust->pOut == nullptr) return E_POINTER;
    if (Flag("Optrel.NoOp")) return S_OK;
    Trace("Optrel %s Engine %s%s", m_name.c_str(), call,
          KelTestModule::HexRecords(*adjust, *adjust->pIn, *adjust->pOut).c_str());
    if (Flag("Optrel.FailApply")) return E_FAIL;
    const EffectImage& in = *adjust->pIn;
    const EffectImage& out = *adjust->pOut;
    if (out.pData == nullptr || out.nWidth < in.nWidth || out.nHeight < in.nHeight) return E_INVALIDARG;
    KelTestModule::ForEachPixel(in, [&](uint8_t* p, uint32_t x, uint32_t y) {
      uint8_t* q = out.pData + size_t{y} * out.nStride + size_t{x} * 4;
      for (int c = 0; c < 4; ++c) q[c] = c == channel ? KelTestModule::AddClamped(p[c], amount) : p[c];
    });
    return S_OK;
  }

  KEL_TEST_RESERVED_SLOT(0)
  HRESULT AdjustB(OptrelAdjust* a) override { return Adjust("AdjustB", a, 3, a ? a->nValue : 0); }
  HRESULT AdjustE(OptrelAdjust* a) override { return Adjust("AdjustE", a, 1, a ? a->nValue : 0); }
  HRESULT AdjustF(OptrelAdjust* a) override {
    return Adjust("AdjustF", a, 2, a ? KelTestModule::Hundredths(a->fValue) - 100 : 0);
  }
  HRESULT AdjustCD(OptrelAdjust* a) override {
    return Adjust("AdjustCD", a, 0, a ? KelTestModule::Hundredths(a->fValue) + a->nValue2 : 0);
  }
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
