#include "testhost/PoolFilter.h"

#include <new>

namespace KelTestHost {

// ---- the filter ---------------------------------------------------------------------

class CPoolFilterServer::CFilter final : public IBaseFilter, public IPoolFilterProbe {
 public:
  CFilter(CPoolFilterServer* server, UINT serial) : m_server(server), m_serial(serial) {}

  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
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

// ---- the class factory (lives as long as its server) ---------------------------------

class CPoolFilterServer::CFactory final : public IClassFactory {
 public:
  explicit CFactory(CPoolFilterServer* server) : m_server(server) {}
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IClassFactory) {
      *object = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++m_refs; }
  ULONG Release() override { return --m_refs; }
  HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
    return m_server->CreateFilter(outer, iid, object);
  }
  HRESULT LockServer(BOOL) override { return S_OK; }

 private:
  CPoolFilterServer* m_server;
  std::atomic<ULONG> m_refs{1};
};

// ---- the server -------------------------------------------------------------------

CPoolFilterServer::CPoolFilterServer() : m_factory(new CFactory(this)) {}
CPoolFilterServer::~CPoolFilterServer() { delete m_factory; }

void CPoolFilterServer::SetEnvironment(const PoolFilterEnvironment& environment) { m_environment = environment; }

void CPoolFilterServer::SetSwitch(PoolFilterSwitch which, bool on) {
  switch (which) {
    case PoolFilterSwitch::FailLookup:
      m_failLookup = on;
      break;
    case PoolFilterSwitch::FailCreate:
      m_failCreate = on;
      break;
    case PoolFilterSwitch::CreateNull:
      m_createNull = on;
      break;
    case PoolFilterSwitch::BlockCreate: {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_block = on;
      m_changed.notify_all();
      break;
    }
  }
}

void CPoolFilterServer::SetCreateHook(void (*hook)(void*), void* context) {
  m_hook = hook;
  m_hookContext = context;
}

HRESULT CPoolFilterServer::GetClassObject(REFCLSID clsid, REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (m_failLookup || !(clsid == CLSID_KelPoolFilter)) return CLASS_E_CLASSNOTAVAILABLE;
  return m_factory->QueryInterface(iid, object);
}

IClassFactory* CPoolFilterServer::Factory() { return m_factory; }

HRESULT CPoolFilterServer::CreateFilter(IUnknown* outer, REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (outer != nullptr) return CLASS_E_NOAGGREGATION;
  if (m_hook) m_hook(m_hookContext);
  {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_block) {
      ++m_blocked;
      m_changed.notify_all();
      m_changed.wait(lock, [this] { return !m_block; });
      --m_blocked;
    }
  }
  if (m_failCreate) return POOL_FILTER_CREATE_FAILURE;
  if (m_createNull) return S_OK;
  UINT serial = 0;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    serial = m_nextSerial++;
  }
  CFilter* filter = new (std::nothrow) CFilter(this, serial);
  if (filter == nullptr) return E_OUTOFMEMORY;
  Created(serial);
  const HRESULT hr = filter->QueryInterface(iid, object);
  filter->Release();  // the interface asked for holds the one reference; none deletes it
  return hr;
}

void CPoolFilterServer::Created(UINT serial) {
  PoolFilterRecord record;
  record.serial = serial;
  record.createThread = ThreadId();
  record.createComCount = ComCount();
  ++m_live;
  std::lock_guard<std::mutex> lock(m_mutex);
  m_records.push_back(record);
}

void CPoolFilterServer::Released(UINT serial) {
  const DWORD thread = ThreadId();
  const int com = ComCount();
  --m_live;
  std::lock_guard<std::mutex> lock(m_mutex);
  for (PoolFilterRecord& r : m_records) {
    if (r.serial != serial) continue;
    r.released = true;
    r.releaseThread = thread;
    r.releaseComCount = com;
  }
}

int CPoolFilterServer::LiveCount() { return m_live; }

std::vector<PoolFilterRecord> CPoolFilterServer::Records() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_records;
}

bool CPoolFilterServer::Overlapped() { return m_overlapped; }

void CPoolFilterServer::WaitForBlockedCreation() {
  std::unique_lock<std::mutex> lock(m_mutex);
  m_changed.wait(lock, [this] { return m_blocked > 0; });
}

void CPoolFilterServer::ResetRecords() {
  m_failLookup = false;
  m_failCreate = false;
  m_createNull = false;
  SetSwitch(PoolFilterSwitch::BlockCreate, false);
  m_overlapped = false;
  std::lock_guard<std::mutex> lock(m_mutex);
  m_records.clear();
}

IPoolFilterProbe* ProbeOf(IUnknown* filter) {
  if (filter == nullptr) return nullptr;
  IPoolFilterProbe* probe = nullptr;
  if (FAILED(filter->QueryInterface(IID_IPoolFilterProbe, reinterpret_cast<void**>(&probe)))) return nullptr;
  probe->Release();  // borrowed: the caller's reference keeps the filter alive
  return probe;
}

}  // namespace KelTestHost
