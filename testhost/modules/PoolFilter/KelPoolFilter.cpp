// COM server module of the pooled test filter. The trace shows its load and its
// unload with the instances still alive ("KelPoolFilter unload live=N").
#include "ModuleTrace.h"
#include "testhost/PoolFilter.h"

namespace {

KelTestHost::CPoolFilterServer g_server;

struct Life {
  Life() { KelTestModule::Trace("KelPoolFilter load"); }
  ~Life() { KelTestModule::Trace("KelPoolFilter unload live=%d", g_server.LiveCount()); }
} g_life;  // after the server, so it goes first

}  // namespace

KEL_MODULE_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** object) {
  return g_server.GetClassObject(clsid, iid, object);
}

// The module's server, for the tests' switches and records.
KEL_MODULE_EXPORT KelTestHost::CPoolFilterServer* KelPoolFilterServer() { return &g_server; }
