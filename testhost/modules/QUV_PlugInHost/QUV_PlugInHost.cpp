// Test stand-in of the QUV plug-in host module and its lens-flare DSP plug-in.
// The host is never released (the module has no release function): one per
// process, freed when the module unloads.
// The DSP's calls are traced as "QUV_PlugInHost <dsp> LensFlare <call>" with
// hexadecimal copies of their arguments; it keeps its parameters (8 bytes for
// the positions 2 and 5, else 4), its format and its buffers. Slot 14 writes,
// for each of the format's width x height pixels of the packed input (rows
// 4 x width bytes), B, G, R inverted and alpha copied to the output, then
// marks the pixel at the light position (parameter 2: floor(x x width),
// floor(y x height), when inside) with B, G, R = 0, 0, 255.
// Switches (KEL_TEST_MODULE_FLAGS): QUV_PlugInHost.OpenFail (slot 10 fails),
// QUV_PlugInHost.FailApply (slot 14 fails without pixel work),
// QUV_PlugInHost.NoOp (no pixel work, no trace of the DSP's calls).
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include "ModuleRecords.h"
#include "ModuleTrace.h"
#include "engines/EngineInterfaces.h"

using namespace ParamMgr;
using KelTestModule::BufferCopy;
using KelTestModule::Flag;
using KelTestModule::FormatCopy;
using KelTestModule::ParameterCopy;
using KelTestModule::HexRecords;
using KelTestModule::Trace;

namespace {

KelTestModule::ModuleLife g_life("QUV_PlugInHost");
int g_nextHost = 0;
int g_nextDsp = 0;

bool NoOp() { return Flag("QUV_PlugInHost.NoOp"); }

constexpr UINT kLightParameter = 2;
constexpr UINT kCentreParameter = 5;
constexpr UINT kParameters = 9;

struct Dsp final : QUVPlugInDsp {
  std::string m_name = "D" + std::to_string(++g_nextDsp);
  ParameterCopy m_parameters[kParameters] = {};
  FormatCopy m_format{};
  BYTE* m_input = nullptr;
  BYTE* m_output = nullptr;

  Dsp() { ++g_life.live; }
  ~Dsp() { --g_life.live; }
  template <typename... Records>
  void Log(const char* call, const Records&... records) {
    if (!NoOp()) Trace("QUV_PlugInHost %s LensFlare %s%s", m_name.c_str(), call, HexRecords(records...).c_str());
  }
  void Render() const {
    const UINT width = m_format.values[0];
    const UINT height = m_format.values[1];
    const size_t stride = size_t{width} * 4;
    for (size_t y = 0; y < height; ++y)
      for (size_t x = 0; x < width; ++x) {
        const BYTE* p = m_input + y * stride + x * 4;
        BYTE* q = m_output + y * stride + x * 4;
        const BYTE alpha = p[3];
        for (int c = 0; c < 3; ++c) q[c] = static_cast<BYTE>(255 - p[c]);
        q[3] = alpha;
      }
    float light[2];
    std::memcpy(light, m_parameters[kLightParameter].value, sizeof light);
    const double x = std::floor(static_cast<double>(light[0]) * width);
    const double y = std::floor(static_cast<double>(light[1]) * height);
    if (x >= 0 && x < width && y >= 0 && y < height) {
      BYTE* q = m_output + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 4;
      q[0] = 0, q[1] = 0, q[2] = 255;
    }
  }
  KEL_TEST_RESERVED_SLOT(0)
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
  HRESULT SetFormat(UINT width, UINT height, UINT format, UINT a, UINT b, UINT c) override {
    m_format = {{width, height, format, a, b, c}};
    Log("SetFormat", m_format);
    return S_OK;
  }
  HRESULT Process() override {
    Log("Process");
    if (Flag("QUV_PlugInHost.FailApply")) return E_FAIL;
    if (NoOp()) return S_OK;
    if (m_input == nullptr || m_output == nullptr) return E_UNEXPECTED;
    Render();
    return S_OK;
  }
  HRESULT SetInput(UINT index, BYTE* pixels, UINT a, UINT b) override {
    Log("SetInput", BufferCopy{index, 0, pixels, a, b});
    m_input = pixels;
    return S_OK;
  }
  HRESULT SetOutput(UINT index, BYTE* pixels) override {
    Log("SetOutput", BufferCopy{index, 0, pixels, 0, 0});
    m_output = pixels;
    return S_OK;
  }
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
  HRESULT SetParameter(UINT index, const void* value) override {
    if (value == nullptr) return E_POINTER;
    ParameterCopy copy{index, index == kLightParameter || index == kCentreParameter ? 8u : 4u, {}};
    std::memcpy(copy.value, value, copy.size);
    Log("SetParameter", copy);
    if (index >= kParameters) return E_INVALIDARG;
    m_parameters[index] = copy;
    return S_OK;
  }
};

struct Host final : QUVPlugInHost {
  std::string m_name = "H" + std::to_string(++g_nextHost);
  KEL_TEST_RESERVED_SLOT(0)
  KEL_TEST_RESERVED_SLOT(1)
  KEL_TEST_RESERVED_SLOT(2)
  KEL_TEST_RESERVED_SLOT(3)
  KEL_TEST_RESERVED_SLOT(4)
  HRESULT SetPlugInFolder(const WCHAR* folder, UINT flag) override {
    Trace("QUV_PlugInHost %s SetPlugInFolder %s %u", m_name.c_str(), KelTestModule::Narrow(folder).c_str(), flag);
    return S_OK;
  }
  KEL_TEST_RESERVED_SLOT(6)
  KEL_TEST_RESERVED_SLOT(7)
  KEL_TEST_RESERVED_SLOT(8)
  KEL_TEST_RESERVED_SLOT(9)
  HRESULT OpenPlugIn(const char* name, QUVPlugInDsp** out) override {
    if (out == nullptr) return E_POINTER;
    if (Flag("QUV_PlugInHost.OpenFail")) {
      Trace("QUV_PlugInHost %s OpenPlugIn %s failed", m_name.c_str(), name ? name : "(null)");
      return E_FAIL;
    }
    auto* dsp = new Dsp;
    *out = dsp;
    Trace("QUV_PlugInHost %s OpenPlugIn %s %s", m_name.c_str(), name ? name : "(null)", dsp->m_name.c_str());
    return S_OK;
  }
  HRESULT ClosePlugIn(QUVPlugInDsp* dsp) override {
    if (dsp == nullptr) {
      Trace("QUV_PlugInHost %s ClosePlugIn (null)", m_name.c_str());
      return E_POINTER;
    }
    auto* d = static_cast<Dsp*>(dsp);
    Trace("QUV_PlugInHost %s ClosePlugIn %s", m_name.c_str(), d->m_name.c_str());
    delete d;
    return S_OK;
  }
};

std::unique_ptr<Host> g_host;

}  // namespace

KEL_MODULE_EXPORT QUVPlugInHost* GetPlugInHost() {
  if (!g_host) g_host = std::make_unique<Host>();
  Trace("QUV_PlugInHost GetPlugInHost %s", g_host->m_name.c_str());
  return g_host.get();
}
