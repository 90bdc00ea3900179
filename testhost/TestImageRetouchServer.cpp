/*
 * Keeps device settings under a mutex and copies them into each engine as it is made, so a later
 * change does not reach engines already handed out. Each engine carries the serial it was made
 * with and reports its last release to the server under that number. One server per process is
 * built on first use, and its factory is what gets registered for the class id.
 */
#include "testhost/TestImageRetouchServer.h"

#include <new>

#include "platform/Win32.h"

namespace KelTestHost {

class CTestImageRetouchServer::CEngine final : public CTestImageRetouch {
 public:
  CEngine(CTestComServer* server, UINT serial) : m_server(server), m_serial(serial) { DeleteOnLastRelease(); }
  ULONG Release() override {
    CTestComServer* server = m_server;  // the engine may be gone below
    const UINT serial = m_serial;
    const ULONG left = CTestImageRetouch::Release();
    // Only the release that reaches zero is reported, through the local copies and not the
    // members.
    if (left == 0) server->Released(serial);
    return left;
  }

 private:
  CTestComServer* m_server;
  UINT m_serial;
};

CTestImageRetouchServer::CTestImageRetouchServer() : CTestComServer(CLSID_ImageRetouch) {}

void CTestImageRetouchServer::SetDeviceTypes(const std::vector<uint64_t>& types) {
  std::lock_guard<std::mutex> lock(m_settingsMutex);
  m_deviceTypes = types;
}

void CTestImageRetouchServer::SetReportedDeviceCount(std::optional<uint32_t> count) {
  std::lock_guard<std::mutex> lock(m_settingsMutex);
  m_reportedDeviceCount = count;
}

// Each slot keeps its own result, and S_OK clears a failure set earlier. Any other slot number
// changes nothing.
void CTestImageRetouchServer::SetCallFailure(uint32_t slot, HRESULT hr) {
  std::lock_guard<std::mutex> lock(m_settingsMutex);
  if (slot == kSlotGetDeviceCount) m_hrDeviceCount = hr;
  if (slot == kSlotGetDeviceInfo) m_hrDeviceInfo = hr;
  if (slot == kSlotSelectDevice) m_hrSelectDevice = hr;
}

void CTestImageRetouchServer::ResetRecords() {
  {
    // This lock ends with the block, so it is not held while the base class resets its own
    // records.
    std::lock_guard<std::mutex> lock(m_settingsMutex);
    m_deviceTypes = {IMAGE_RETOUCH_DEVICE_TYPE_PREFERRED};
    m_reportedDeviceCount.reset();
    m_hrDeviceCount = m_hrDeviceInfo = m_hrSelectDevice = S_OK;
  }
  CTestComServer::ResetRecords();
}

HRESULT CTestImageRetouchServer::MakeInstance(UINT serial, REFIID iid, void** object) {
  CEngine* engine = new (std::nothrow) CEngine(this, serial);
  if (engine == nullptr) return E_OUTOFMEMORY;
  {
    // Copying everything under one lock keeps an engine from getting half of a concurrent
    // ResetRecords.
    std::lock_guard<std::mutex> lock(m_settingsMutex);
    engine->SetDeviceTypes(m_deviceTypes);
    engine->SetReportedDeviceCount(m_reportedDeviceCount);
    engine->SetCallFailure(kSlotGetDeviceCount, m_hrDeviceCount);
    engine->SetCallFailure(kSlotGetDeviceInfo, m_hrDeviceInfo);
    engine->SetCallFailure(kSlotSelectDevice, m_hrSelectDevice);
  }
  // Recorded before QueryInterface: if the interface is refused, the Release below reports a
  // serial already known as created.
  Created(serial, static_cast<IQoImageRetouch*>(engine));
  const HRESULT hr = engine->QueryInterface(iid, object);
  engine->Release();  // the interface asked for holds the one reference; none deletes it
  return hr;
}

CTestImageRetouchServer& RegisteredImageRetouchServer() {
  static CTestImageRetouchServer* server = [] {
    auto* s = new CTestImageRetouchServer();  // process lifetime: engines may outlive any test
    s->SetEnvironment(ThisCopyEnvironment());
    return s;
  }();
  return *server;
}

void RegisterImageRetouchClass() {
  (void)KelPlatform::CoRegisterClass(CLSID_ImageRetouch, RegisteredImageRetouchServer().Factory());
}

void UnregisterImageRetouchClass() { KelPlatform::CoUnregisterClass(CLSID_ImageRetouch); }

}  // namespace KelTestHost
