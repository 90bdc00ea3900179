/*
 * Serves one COM class to tests: a lookup by class id leads to a factory, whose creation call goes
 * back to the server, passes the hook, the blocking gate and the failure switches, and ends in the
 * derived class's MakeInstance. Instances report their creation and final release through Created
 * and Released, which keep a live count and a record list. One mutex guards the records, the
 * serial counter and the gate, while the other switches and the live count are atomics. The
 * environment and the hook are plain unlocked fields, so set them before other threads create
 * objects.
 */
#include "testhost/TestComServer.h"

namespace KelTestHost {

// ---- the class factory (lives as long as its server) ---------------------------------

class CTestComServer::CFactory final : public IClassFactory {
 public:
  explicit CFactory(CTestComServer* server) : m_server(server) {}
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
  // Reaching zero deletes nothing, because the server owns the factory and frees it in its
  // destructor.
  ULONG Release() override { return --m_refs; }
  HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
    return m_server->CreateObject(outer, iid, object);
  }
  HRESULT LockServer(BOOL) override { return S_OK; }

 private:
  CTestComServer* m_server;
  std::atomic<ULONG> m_refs{1};
};

// ---- the server -------------------------------------------------------------------

CTestComServer::CTestComServer(const CLSID& clsid) : m_clsid(clsid), m_factory(new CFactory(this)) {}
CTestComServer::~CTestComServer() { delete m_factory; }

void CTestComServer::SetEnvironment(const TestComEnvironment& environment) { m_environment = environment; }

void CTestComServer::SetSwitch(ServerSwitch which, bool on) {
  switch (which) {
    case ServerSwitch::FailLookup:
      m_failLookup = on;
      break;
    case ServerSwitch::FailCreate:
      m_failCreate = on;
      break;
    case ServerSwitch::CreateNull:
      m_createNull = on;
      break;
    case ServerSwitch::BlockCreate: {
      // The flag changes under the mutex so that a creation in CreateObject cannot miss the
      // wake-up between testing it and going to sleep.
      std::lock_guard<std::mutex> lock(m_mutex);
      m_block = on;
      m_changed.notify_all();
      break;
    }
  }
}

void CTestComServer::SetCreateHook(void (*hook)(void*), void* context) {
  m_hook = hook;
  m_hookContext = context;
}

HRESULT CTestComServer::GetClassObject(REFCLSID clsid, REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (m_failLookup || !(clsid == m_clsid)) return CLASS_E_CLASSNOTAVAILABLE;
  return m_factory->QueryInterface(iid, object);
}

IClassFactory* CTestComServer::Factory() { return m_factory; }

HRESULT CTestComServer::CreateObject(IUnknown* outer, REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (outer != nullptr) return CLASS_E_NOAGGREGATION;
  // Runs with no lock held and ahead of the gate, so a hook may call SetSwitch, even to block the
  // creation it is called from.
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
  // Read after the gate, so a switch set while a creation is held still affects it. Serials are
  // taken only past this point: on a new server, two failed creations and then a good one give
  // serial 1.
  if (m_failCreate) return TEST_SERVER_CREATE_FAILURE;
  if (m_createNull) return S_OK;
  UINT serial = 0;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    serial = m_nextSerial++;
  }
  return MakeInstance(serial, iid, object);
}

void CTestComServer::Created(UINT serial, const void* object) {
  InstanceRecord record;
  record.serial = serial;
  record.object = object;
  record.createThread = ThreadId();
  record.createComCount = ComCount();
  ++m_live;
  std::lock_guard<std::mutex> lock(m_mutex);
  m_records.push_back(record);
}

void CTestComServer::Released(UINT serial) {
  const DWORD thread = ThreadId();
  const int com = ComCount();
  --m_live;
  std::lock_guard<std::mutex> lock(m_mutex);
  for (InstanceRecord& r : m_records) {
    if (r.serial != serial) continue;
    r.released = true;
    r.releaseThread = thread;
    r.releaseComCount = com;
  }
}

int CTestComServer::LiveCount() { return m_live; }

std::vector<InstanceRecord> CTestComServer::Records() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_records;
}

bool CTestComServer::Made(const void* object) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // The released flag matters because the heap may give a freed address to a later object.
  for (const InstanceRecord& r : m_records)
    if (r.object == object && !r.released) return true;
  return false;
}

void CTestComServer::WaitForBlockedCreation() {
  std::unique_lock<std::mutex> lock(m_mutex);
  m_changed.wait(lock, [this] { return m_blocked > 0; });
}

void CTestComServer::ResetRecords() {
  m_failLookup = false;
  m_failCreate = false;
  m_createNull = false;
  // SetSwitch wakes creations that still wait, and it takes the same non-recursive mutex, so it
  // has to run before the lock below. Serials go on counting after a reset.
  SetSwitch(ServerSwitch::BlockCreate, false);
  std::lock_guard<std::mutex> lock(m_mutex);
  m_records.clear();
}

}  // namespace KelTestHost
