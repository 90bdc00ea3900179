// Test stand-in of the QUV colour-match module.
//
// Slot 4 moves each pixel's B, G and R towards the settings' target colour
// (fTargetColor[0] for B, [1] for G, [2] for R) by the amount k, the first
// value of slot 3 clamped to 0..1 (NaN: 0): c + (t - c) * k in float, clamped
// to 0..255 and truncated. Alpha is copied. Slot 0 analyses an image, slot 1
// then hands out the defaults with the image's mean B, G, R (float) as the
// target and its pixel count at byte 8; before any analysis it fails with
// E_UNEXPECTED. Every call is recorded (TakeColorMatchCalls).
#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <string>
#include "EngineModuleCalls.h"
#include "ModuleTrace.h"
#include "engines/EngineInterfaces.h"

using namespace ParamMgr;
using KelTestModule::ColorMatchCall;
using KelTestModule::Trace;

namespace {

KelTestModule::ModuleLife g_life("QUV_ColorMatch");
std::atomic<int> g_nextObject{0};
KelTestModule::CallLog<ColorMatchCall> g_calls;

BYTE Blend(BYTE c, float target, float k) {
  const float v = static_cast<float>(c) + (target - static_cast<float>(c)) * k;
  return static_cast<BYTE>(std::clamp(v, 0.0f, 255.0f));
}

struct ColorMatch final : QUVColorMatch {
  std::string m_name = "C" + std::to_string(++g_nextObject);
  std::mutex m_lock;  // the state below
  ColorMatchSettings m_settings;
  float m_amount = 0.0f;
  bool m_analysed = false;
  ColorMatchSettings m_derived;

  ColorMatch() { ++g_life.live; }
  ~ColorMatch() { --g_life.live; }
  HRESULT Event(const char* what, ColorMatchCall call) {
    Trace("QUV_ColorMatch %s %s", m_name.c_str(), what);
    call.object = m_name;
    g_calls.Add(std::move(call));
    return S_OK;
  }

  HRESULT Analyze(const BYTE* pixels, UINT width, UINT height, UINT stride) override {
    ColorMatchCall call;
    call.slot = 0;
    call.src = pixels;
    call.width = width;
    call.height = height;
    call.srcStride = stride;
    Event("Analyze", call);
    if (pixels == nullptr || width == 0 || height == 0 || stride < uint64_t{width} * 4) return E_INVALIDARG;
    double sum[3] = {};
    for (UINT y = 0; y < height; ++y)
      for (UINT x = 0; x < width; ++x)
        for (int c = 0; c < 3; ++c) sum[c] += pixels[size_t{y} * stride + size_t{x} * 4 + c];
    const double count = double(width) * height;
    std::lock_guard<std::mutex> hold(m_lock);
    m_derived = ColorMatchSettings{};
    for (int c = 0; c < 3; ++c) m_derived.fTargetColor[c] = static_cast<float>(sum[c] / count);
    m_derived.llSetting08 = uint64_t{width} * height;
    m_analysed = true;
    return S_OK;
  }
  HRESULT GetSettings(ColorMatchSettings* settings) override {
    ColorMatchCall call;
    call.slot = 1;
    HRESULT hr = E_UNEXPECTED;
    {
      std::lock_guard<std::mutex> hold(m_lock);
      if (settings == nullptr) {
        hr = E_POINTER;
      } else if (m_analysed) {
        *settings = m_derived;
        call.settings = m_derived;
        hr = S_OK;
      }
    }
    Event("GetSettings", call);
    return hr;
  }
  HRESULT SetSettings(const ColorMatchSettings* settings) override {
    ColorMatchCall call;
    call.slot = 2;
    if (settings) call.settings = *settings;
    Event("SetSettings", call);
    if (settings == nullptr) return E_POINTER;
    std::lock_guard<std::mutex> hold(m_lock);
    m_settings = *settings;
    return S_OK;
  }
  HRESULT SetAmount(float a, float b) override {
    ColorMatchCall call;
    call.slot = 3;
    call.amount[0] = a;
    call.amount[1] = b;
    Event("SetAmount", call);
    std::lock_guard<std::mutex> hold(m_lock);
    m_amount = a;
    return S_OK;
  }
  HRESULT Apply(const BYTE* src, BYTE* dst, UINT width, UINT height, UINT srcStride, UINT dstStride,
                uint64_t reserved) override {
    ColorMatchCall call;
    call.slot = 4;
    call.src = src;
    call.dst = dst;
    call.width = width;
    call.height = height;
    call.srcStride = srcStride;
    call.dstStride = dstStride;
    call.reserved = reserved;
    Event("Apply", call);
    if (src == nullptr || dst == nullptr || srcStride < uint64_t{width} * 4 ||
        dstStride < uint64_t{width} * 4) return E_INVALIDARG;
    ColorMatchSettings settings;
    float k = 0.0f;
    {
      std::lock_guard<std::mutex> hold(m_lock);
      settings = m_settings;
      k = std::isnan(m_amount) ? 0.0f : std::clamp(m_amount, 0.0f, 1.0f);
    }
    for (UINT y = 0; y < height; ++y) {
      const BYTE* s = src + size_t{y} * srcStride;
      BYTE* d = dst + size_t{y} * dstStride;
      for (UINT x = 0; x < width; ++x, s += 4, d += 4) {
        const BYTE alpha = s[3];
        for (int c = 0; c < 3; ++c) d[c] = Blend(s[c], settings.fTargetColor[c], k);
        d[3] = alpha;
      }
    }
    return S_OK;
  }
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

KEL_MODULE_EXPORT void TakeColorMatchCalls(std::vector<ColorMatchCall>* out) {
  if (out) g_calls.Take(out);
}
