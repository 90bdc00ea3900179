// Test stand-in of the QUV plug-in host module and its lens-flare DSP plug-in.
// The host is never released (the module has no release function): one per
// process, freed when the module unloads.
#include <memory>
#include <string>
#include "ModuleTrace.h"
#include "engines/EngineInterfaces.h"

using namespace ParamMgr;
using KelTestModule::Trace;

namespace {

KelTestModule::ModuleLife g_life("QUV_PlugInHost");
int g_nextHost = 0;
int g_nextDsp = 0;

struct Dsp final : QUVPlugInDsp {
  std::string m_name = "D" + std::to_string(++g_nextDsp);
  Dsp() { ++g_life.live; }
  ~Dsp() { --g_life.live; }
  HRESULT Event(const char* what) {
    Trace("QUV_PlugInHost %s %s", m_name.c_str(), what);
    return S_OK;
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
  HRESULT SetFormat(UINT, UINT, UINT, UINT, UINT, UINT) override { return Event("SetFormat"); }
  HRESULT Process() override { return Event("Process"); }
  HRESULT SetInput(UINT, BYTE*, UINT, UINT) override { return Event("SetInput"); }
  HRESULT SetOutput(UINT, BYTE*) override { return Event("SetOutput"); }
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
  HRESULT SetParameter(UINT index, const void*) override {
    Trace("QUV_PlugInHost %s SetParameter %u", m_name.c_str(), index);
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
    if (KelTestModule::Flag("QUV_PlugInHost.OpenFail")) {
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
