// Test stand-in of the Kestrane engine module: engines create one effect object
// per effect type id. Every call is traced as "Kestrane <object> <kind> <call>"
// with hexadecimal copies of the records it receives, and every effect does
// pixel work of its own that depends on what it is handed:
//   light rays  add trunc(intensity x 10) to B, G, R of the region image;
//   glow        inverts B, G, R of its region;
//   glitch      inverts B, G, R of its input image in place;
//   sparkle     keeps a copy of the texture of slot 2 and tiles it (B, G, R)
//               over the image in slot 6; slot 10 drops the copy;
//   bokeh       tiles the texture record of slot 2 (B, G, R) over the image.
// Switches (KEL_TEST_MODULE_FLAGS): Kestrane.NoEngine (no engine objects),
// Kestrane.FailApply (every slot 2 fails without pixel work),
// Kestrane.MarkerOn / Kestrane.MarkerOff (light rays set or clear the
// record's marker byte in slot 2), Kestrane.NoOp (no pixel work, no trace).
#include <string>
#include <vector>
#include "ModuleTrace.h"
#include "engines/EngineInterfaces.h"
#include "kel/KelEngineParams.h"

using namespace ParamMgr;
using KelTestModule::Flag;
using KelTestModule::Hex;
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

bool NoOp() { return Flag("Kestrane.NoOp"); }

// Calls f(pixel) for every pixel of an image record.
template <typename F>
void ForEachPixel(const EffectImage& image, F f) {
  if (image.pData == nullptr) return;
  for (uint32_t y = 0; y < image.nHeight; ++y)
    for (uint32_t x = 0; x < image.nWidth; ++x) f(image.pData + size_t{y} * image.nStride + size_t{x} * 4, x, y);
}

void InvertBgr(const EffectImage& image) {
  ForEachPixel(image, [](uint8_t* p, uint32_t, uint32_t) {
    for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>(255 - p[c]);
  });
}

// Copies B, G, R of the texture, repeated, over the image.
void Tile(const EffectImage& image, const uint8_t* texture, uint32_t width, uint32_t height, uint32_t stride) {
  if (texture == nullptr || width == 0 || height == 0) return;
  ForEachPixel(image, [&](uint8_t* p, uint32_t x, uint32_t y) {
    const uint8_t* t = texture + size_t{y % height} * stride + size_t{x % width} * 4;
    for (int c = 0; c < 3; ++c) p[c] = t[c];
  });
}

// Common part of the effect objects: name, type, trace.
struct EffectState {
  std::string m_name;
  uint64_t m_tid;
  explicit EffectState(uint64_t tid) : m_name("X" + std::to_string(++g_nextEffect)), m_tid(tid) { ++g_life.live; }
  virtual ~EffectState() { --g_life.live; }
  template <typename... Args>
  void Log(const char* call, const Args&... records) {
    if (NoOp()) return;
    std::string line;
    ((line += " " + Hex(&records, sizeof records)), ...);
    Trace("Kestrane %s %s %s%s", m_name.c_str(), TidName(m_tid), call, line.c_str());
  }
  HRESULT Event(const char* what) {
    Log(what);
    return S_OK;
  }
};

// Light rays and glow.
struct RegionEffect final : KestraneRegionEffect, EffectState {
  using EffectState::EffectState;
  KEL_TEST_RESERVED_SLOT(0)
  HRESULT Prepare(UINT width, UINT height) override {
    if (!NoOp()) Trace("Kestrane %s %s Prepare %u %u", m_name.c_str(), TidName(m_tid), width, height);
    return S_OK;
  }
  HRESULT Apply(void* record) override {
    if (record == nullptr) return E_POINTER;
    if (m_tid == TID_GLOW) {
      auto* glow = static_cast<GlowParam*>(record);
      Log("Apply", *glow);
      if (Flag("Kestrane.FailApply")) return E_FAIL;
      if (!NoOp()) InvertBgr(glow->image[0]);
      return S_OK;
    }
    auto* rays = static_cast<LightRaysParam*>(record);
    Log("Apply", *rays);
    if (Flag("Kestrane.FailApply")) return E_FAIL;
    if (Flag("Kestrane.MarkerOn")) rays->bFlag = 1;
    if (Flag("Kestrane.MarkerOff")) rays->bFlag = 0;
    if (NoOp()) return S_OK;
    const float scaled = rays->fIntensity * 10.0f;
    const int add = scaled > 255.0f ? 255 : (scaled > 0.0f ? static_cast<int>(scaled) : 0);
    ForEachPixel(rays->image[2], [add](uint8_t* p, uint32_t, uint32_t) {
      for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>(p[c] + add > 255 ? 255 : p[c] + add);
    });
    return S_OK;
  }
  HRESULT EndFrame() override { return Event("EndFrame"); }
};

struct GlitchEffect final : KestraneGlitchEffect, EffectState {
  using EffectState::EffectState;
  KEL_TEST_RESERVED_SLOT(0)
  HRESULT Prepare(GlitchRecord* record) override {
    if (record == nullptr || record->pIn == nullptr || record->pOut == nullptr) return E_POINTER;
    Log("Prepare", *record, *record->pIn, *record->pOut);
    return S_OK;
  }
  HRESULT Apply(GlitchRecord* record) override {
    if (record == nullptr || record->pIn == nullptr || record->pOut == nullptr) return E_POINTER;
    Log("Apply", *record, *record->pIn, *record->pOut);
    if (Flag("Kestrane.FailApply")) return E_FAIL;
    if (!NoOp()) InvertBgr(*record->pIn);
    return S_OK;
  }
  HRESULT EndFrame() override { return Event("EndFrame"); }
};

struct BokehSettingsCopy {
  uint8_t bytes[kBokehSettingsSize];
};
struct RectCopy {
  int32_t v[4];
};

struct BokehEffect final : KestraneBokehEffect, EffectState {
  using EffectState::EffectState;
  KEL_TEST_RESERVED_SLOT(0)
  HRESULT Prepare(EffectImage* image) override {
    if (image == nullptr) return E_POINTER;
    Log("Prepare", *image);
    return S_OK;
  }
  HRESULT Apply(void* settings, EffectImage* texture, EffectImage* image, EffectImage* empty, EffectImage* image2,
                int32_t* rect) override {
    if (!settings || !texture || !image || !empty || !image2 || !rect) return E_POINTER;
    Log("Apply", *static_cast<BokehSettingsCopy*>(settings), *texture, *image, *empty, *image2,
        *reinterpret_cast<RectCopy*>(rect));
    if (Flag("Kestrane.FailApply")) return E_FAIL;
    if (!NoOp()) Tile(*image, texture->pData, texture->nWidth, texture->nHeight, texture->nStride);
    return S_OK;
  }
  HRESULT EndFrame() override { return Event("EndFrame"); }
};

struct SparkleSettingsCopy {
  uint8_t bytes[kSparkleSettingsSize];
};

struct SparkleEffect final : KestraneSparkleEffect, EffectState {
  using EffectState::EffectState;
  std::vector<uint8_t> m_texture;  // packed copy of the last texture
  uint32_t m_textureWidth = 0;
  uint32_t m_textureHeight = 0;

  KEL_TEST_RESERVED_SLOT(0)
  HRESULT Prepare(EffectImage* image, SparkleInstanceSettings* instance, void* settings) override {
    if (!image || !instance || !settings) return E_POINTER;
    Log("Prepare", *image, *instance, *static_cast<SparkleSettingsCopy*>(settings));
    return S_OK;
  }
  HRESULT SetTexture(EffectImage* texture) override {
    if (texture == nullptr) return E_POINTER;
    Log("SetTexture", *texture);
    if (Flag("Kestrane.FailApply")) return E_FAIL;
    m_textureWidth = texture->nWidth;
    m_textureHeight = texture->nHeight;
    m_texture.assign(size_t{m_textureWidth} * m_textureHeight * 4, 0);
    for (uint32_t y = 0; y < m_textureHeight && texture->pData; ++y)
      for (size_t i = 0; i < size_t{m_textureWidth} * 4; ++i)
        m_texture[y * size_t{m_textureWidth} * 4 + i] = texture->pData[size_t{y} * texture->nStride + i];
    return S_OK;
  }
  KEL_TEST_RESERVED_SLOT(3)
  KEL_TEST_RESERVED_SLOT(4)
  KEL_TEST_RESERVED_SLOT(5)
  HRESULT ApplySparkle(SparkleInstanceSettings* instance, void* settings, void* settings2, EffectImage* image,
                       EffectImage* image2, int32_t* rect) override {
    if (!instance || !settings || !settings2 || !image || !image2 || !rect) return E_POINTER;
    Log("ApplySparkle", *instance, *static_cast<SparkleSettingsCopy*>(settings),
        *static_cast<SparkleSettingsCopy*>(settings2), *image, *image2, *reinterpret_cast<RectCopy*>(rect));
    if (!NoOp() && !m_texture.empty())
      Tile(*image, m_texture.data(), m_textureWidth, m_textureHeight, m_textureWidth * 4);
    return S_OK;
  }
  KEL_TEST_RESERVED_SLOT(7)
  KEL_TEST_RESERVED_SLOT(8)
  KEL_TEST_RESERVED_SLOT(9)
  HRESULT ResetInstance() override {
    m_texture.clear();
    return Event("ResetInstance");
  }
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
