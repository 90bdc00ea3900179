/*
 * Makes reference-counted test filters that report back to the server that made them. MakeInstance
 * creates a CFilter, announces it through Created and answers the requested interface; the last
 * Release calls Released and deletes the filter. BeginUse and EndUse bracket a caller's use, and
 * an overlap sets a server flag that stays until ResetRecords. The server must outlive its
 * filters, which hold a plain pointer to it.
 */
#include "testhost/PoolFilter.h"

#include <new>

namespace KelTestHost {

class CPoolFilterServer::CFilter final : public IBaseFilter, public IPoolFilterProbe {
 public:
  CFilter(CPoolFilterServer* server, UINT serial) : m_server(server), m_serial(serial) {}

  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    // Both bases derive from IUnknown, so the same one must answer for it each time; COM compares
    // that pointer to tell objects apart.
    if (iid == IID_IUnknown || iid == IID_IBaseFilter) {
      *object = static_cast<IBaseFilter*>(this);
    } else if (iid == IID_IPoolFilterProbe) {
      *object = static_cast<IPoolFilterProbe*>(this);
    } else {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++m_refs; }
  ULONG Release() override {
    const ULONG left = --m_refs;
    if (left == 0) {
      m_server->Released(m_serial);
      delete this;
    }
    return left;
  }

  UINT Serial() override { return m_serial; }
  void BeginUse() override {
    // fetch_add returns the count before the call: the first caller gets 0, and a second one
    // arriving before EndUse gets 1 and raises the flag.
    if (m_users.fetch_add(1) != 0) m_server->FlagOverlap();
  }
  void EndUse() override { m_users.fetch_sub(1); }
  void* Server() override { return m_server; }

 private:
  CPoolFilterServer* m_server;
  UINT m_serial;
  std::atomic<ULONG> m_refs{1};
  std::atomic<int> m_users{0};
};

HRESULT CPoolFilterServer::MakeInstance(UINT serial, REFIID iid, void** object) {
  CFilter* filter = new (std::nothrow) CFilter(this, serial);
  if (filter == nullptr) return E_OUTOFMEMORY;
  Created(serial, static_cast<IBaseFilter*>(filter));
  const HRESULT hr = filter->QueryInterface(iid, object);
  filter->Release();  // the interface asked for holds the one reference; none deletes it
  return hr;
}

bool CPoolFilterServer::Overlapped() { return m_overlapped; }

void CPoolFilterServer::ResetRecords() {
  m_overlapped = false;
  CTestComServer::ResetRecords();
}

IPoolFilterProbe* ProbeOf(IUnknown* filter) {
  if (filter == nullptr) return nullptr;
  IPoolFilterProbe* probe = nullptr;
  if (FAILED(filter->QueryInterface(IID_IPoolFilterProbe, reinterpret_cast<void**>(&probe)))) return nullptr;
  probe->Release();  // borrowed: the caller's reference keeps the filter alive
  return probe;
}

}  // namespace KelTestHost
