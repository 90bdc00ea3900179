// COM server module of the test image-retouch engine. The trace shows its load
// and its unload with the engines still alive ("KelImageRetouch unload live=N").
#include "ModuleTrace.h"
#include "testhost/TestImageRetouchServer.h"

namespace {

KelTestHost::CTestImageRetouchServer g_server;

struct Life {
  Life() { KelTestModule::Trace("KelImageRetouch load"); }
  ~Life() { KelTestModule::Trace("KelImageRetouch unload live=%d", g_server.LiveCount()); }
} g_life;  // after the server, so it goes first

}  // namespace

KEL_MODULE_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** object) {
  return g_server.GetClassObject(clsid, iid, object);
}

// The module's server, for the tests' switches and records.
KEL_MODULE_EXPORT KelTestHost::CTestImageRetouchServer* KelImageRetouchServer() { return &g_server; }
