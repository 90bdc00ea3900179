// The test executable's pooled filter class, created through CoCreateInstance.
#include "platform/Win32.h"
#include "testhost/PoolFilter.h"

namespace KelTestHost {

CPoolFilterServer& RegisteredPoolFilterServer() {
  static CPoolFilterServer* server = [] {
    auto* s = new CPoolFilterServer();  // process lifetime: instances may outlive any test
    s->SetEnvironment(ThisCopyEnvironment());
    return s;
  }();
  return *server;
}

void RegisterPoolFilterClass() {
  (void)KelPlatform::CoRegisterClass(CLSID_KelPoolFilter, RegisteredPoolFilterServer().Factory());
}

void UnregisterPoolFilterClass() { KelPlatform::CoUnregisterClass(CLSID_KelPoolFilter); }

}  // namespace KelTestHost
