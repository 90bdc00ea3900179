// The pooled filter class of the filter-pool tests, served two ways: by the
// KelPoolFilter module (testhost/modules/PoolFilter, DllGetClassObject) and by a
// class the test executable registers for CoCreateInstance. The server is a
// CTestComServer (records, switches, environment); it also flags two callers
// holding one instance at once. Host side only: not part of the product.
#pragma once
#include "kel/KelDehaze.h"
#include "testhost/TestComServer.h"

namespace KelTestHost {

inline constexpr CLSID CLSID_KelPoolFilter = {0x4B454C20, 0x7001, 0x4F00, {0x9A, 0x11, 0x6B, 0x65, 0x6C, 0x50, 0x46, 0x00}};
inline constexpr IID IID_IPoolFilterProbe = {0x4B454C21, 0x7001, 0x4F01, {0x9A, 0x11, 0x6B, 0x65, 0x6C, 0x50, 0x46, 0x01}};

// The tests' view of one pooled filter.
struct IPoolFilterProbe : IUnknown {
  virtual UINT Serial() = 0;     // 3: 1, 2, ... in creation order within its server
  virtual void BeginUse() = 0;   // 4: a caller starts using the filter
  virtual void EndUse() = 0;     // 5
  virtual void* Server() = 0;    // 6: the CPoolFilterServer that made it
};

class CPoolFilterServer : public CTestComServer {
 public:
  CPoolFilterServer() : CTestComServer(CLSID_KelPoolFilter) {}

  // True once two callers held one instance at the same time.
  virtual bool Overlapped();
  void ResetRecords() override;

  // Used by the filters.
  void FlagOverlap() { m_overlapped = true; }

 protected:
  HRESULT MakeInstance(UINT serial, REFIID iid, void** object) override;

 private:
  class CFilter;
  std::atomic<bool> m_overlapped{false};
};

// The probe of a filter handed out by a pool (null when it has none).
IPoolFilterProbe* ProbeOf(IUnknown* filter);

// The test executable's server, registered under CLSID_KelPoolFilter for
// CoCreateInstance with this executable's thread ids and COM counts.
CPoolFilterServer& RegisteredPoolFilterServer();
void RegisterPoolFilterClass();
void UnregisterPoolFilterClass();

}  // namespace KelTestHost
