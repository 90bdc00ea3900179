// CTestImageRetouch served to the image-retouch pool under CLSID_ImageRetouch:
// registered by the test executable for CoCreateInstance, and the same class
// from the KelImageRetouch module (testhost/modules/ImageRetouch,
// DllGetClassObject) for the module-handle road. Every engine it makes deletes
// itself on its last Release and is reported to the server's records (thread
// and COM count of its creation and of its release). The device settings are
// applied to every engine made after them. Host side only: not part of the
// product.
#pragma once
#include <optional>
#include <vector>

#include "testhost/TestComServer.h"
#include "testhost/TestImageRetouch.h"

namespace KelTestHost {

class CTestImageRetouchServer : public CTestComServer {
 public:
  CTestImageRetouchServer();

  // As CTestImageRetouch::SetDeviceTypes, SetReportedDeviceCount and
  // SetCallFailure, for the engines made from now on.
  virtual void SetDeviceTypes(const std::vector<uint64_t>& types);
  virtual void SetReportedDeviceCount(std::optional<uint32_t> count);
  virtual void SetCallFailure(uint32_t slot, HRESULT hr);
  // Device settings back to their defaults as well.
  void ResetRecords() override;

 protected:
  HRESULT MakeInstance(UINT serial, REFIID iid, void** object) override;

 private:
  class CEngine;
  std::mutex m_settingsMutex;
  std::vector<uint64_t> m_deviceTypes{IMAGE_RETOUCH_DEVICE_TYPE_PREFERRED};
  std::optional<uint32_t> m_reportedDeviceCount;
  HRESULT m_hrDeviceCount = S_OK;
  HRESULT m_hrDeviceInfo = S_OK;
  HRESULT m_hrSelectDevice = S_OK;
};

// The test executable's server, registered under CLSID_ImageRetouch for
// CoCreateInstance with this executable's thread ids and COM counts.
CTestImageRetouchServer& RegisteredImageRetouchServer();
void RegisterImageRetouchClass();
void UnregisterImageRetouchClass();

}  // namespace KelTestHost
