// Test stand-in of the Orvel AI-enhancement module.
#include <string>
#include "ModuleTrace.h"
#include "engines/EngineInterfaces.h"

using namespace ParamMgr;
using KelTestModule::Trace;

namespace {

KelTestModule::ModuleLife g_life("Orvel");
int g_nextInstance = 0;

const char* TypeName(uint64_t type) {
  switch (type) {
    case ORVEL_TYPE_ENHANCE: return "Enhance";
    case ORVEL_TYPE_PHOTOADJ: return "PhotoAdj";
    default: return "Unknown";
  }
}

struct Instance final : OrvelInstance {
  std::string m_name = "I" + std::to_string(++g_nextInstance);
  Instance() { ++g_life.live; }
  ~Instance() { --g_life.live; }
  HRESULT Initialize(const OrvelRequest* r) override {
    if (r == nullptr) return E_POINTER;
    Trace("Orvel %s Initialize kind=%u version=%u in=%d out=%d params=%u,%u,%u,%u file=%s folder=%s last=%u",
          m_name.c_str(), r->nKind, r->nVersion, r->pInput != nullptr, r->pOutput != nullptr, r->nParams[0],
          r->nParams[1], r->nParams[2], r->nParams[3], r->pszModelFile ? r->pszModelFile : "(null)",
          r->pszModelFolder ? r->pszModelFolder : "(null)", r->nLast);
    return S_OK;
  }
  HRESULT Run(const OrvelRequest*) override {
    Trace("Orvel %s Run", m_name.c_str());
    return S_OK;
  }
  HRESULT Release() override {
    Trace("Orvel %s Release", m_name.c_str());
    delete this;
    return S_OK;
  }
};

}  // namespace

KEL_MODULE_EXPORT HRESULT CreateInstance(OrvelInstance** out, uint64_t type) {
  if (out == nullptr) return E_POINTER;
  auto* instance = new Instance;
  *out = instance;
  Trace("Orvel CreateInstance %s %s", TypeName(type), instance->m_name.c_str());
  return S_OK;
}
