// The pooled filter class of the filter-pool tests, served two ways: by the
// KelPoolFilter module (testhost/modules/PoolFilter, DllGetClassObject) and by a
// class the test executable registers for CoCreateInstance. Each server counts
// its live instances, records for every instance the thread and its COM
// initialisation count at creation and at the final Release, and flags two
// callers holding one instance at once. Switches make the factory lookup fail,
// the creation fail, the creation answer S_OK with no object, or the creation
// block until the switch is turned off. Host side only: not part of the product.
//
// This file uses no platform function (the module does not link the layer):
// thread ids and COM counts come from the environment the test hands in.
#pragma once
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "kel/KelDehaze.h"
#include "platform/Com.h"

namespace KelTestHost {

inline constexpr CLSID CLSID_KelPoolFilter = {0x4B454C20, 0x7001, 0x4F00, {0x9A, 0x11, 0x6B, 0x65, 0x6C, 0x50, 0x46, 0x00}};
inline constexpr IID IID_IPoolFilterProbe = {0x4B454C21, 0x7001, 0x4F01, {0x9A, 0x11, 0x6B, 0x65, 0x6C, 0x50, 0x46, 0x01}};
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = static_cast<HRESULT>(0x80040111u);
// What a creation answers under PoolFilterSwitch::FailCreate.
inline constexpr HRESULT POOL_FILTER_CREATE_FAILURE = E_OUTOFMEMORY;

// The tests' view of one pooled filter.
struct IPoolFilterProbe : IUnknown {
  virtual UINT Serial() = 0;     // 3: 1, 2, ... in creation order within its server
  virtual void BeginUse() = 0;   // 4: a caller starts using the filter
  virtual void EndUse() = 0;     // 5
  virtual void* Server() = 0;    // 6: the CPoolFilterServer that made it
};

struct PoolFilterRecord {
  UINT serial = 0;
  DWORD createThread = 0;
  int createComCount = 0;
  bool released = false;
  DWORD releaseThread = 0;
  int releaseComCount = 0;
};

enum class PoolFilterSwitch : UINT {
  FailLookup,   // the class object is not available
  FailCreate,   // the factory's CreateInstance answers POOL_FILTER_CREATE_FAILURE
  CreateNull,   // CreateInstance answers S_OK and no object
  BlockCreate,  // CreateInstance waits until the switch is turned off
};

struct PoolFilterEnvironment {
  DWORD (*threadId)() = nullptr;
  int (*comCount)() = nullptr;
};

class CPoolFilterServer {
 public:
  CPoolFilterServer();
  virtual ~CPoolFilterServer();
  CPoolFilterServer(const CPoolFilterServer&) = delete;
  CPoolFilterServer& operator=(const CPoolFilterServer&) = delete;

  virtual void SetEnvironment(const PoolFilterEnvironment& environment);
  virtual void SetSwitch(PoolFilterSwitch which, bool on);
  // Called inside every creation, on the creating thread, before the object exists.
  virtual void SetCreateHook(void (*hook)(void* context), void* context);
  // The body of DllGetClassObject.
  virtual HRESULT GetClassObject(REFCLSID clsid, REFIID iid, void** object);
  virtual IClassFactory* Factory();

  virtual int LiveCount();
  virtual std::vector<PoolFilterRecord> Records();
  // True once two callers held one instance at the same time.
  virtual bool Overlapped();
  // Blocks until a creation waits under BlockCreate.
  virtual void WaitForBlockedCreation();
  // Switches off, hook and environment kept, records and overlap flag cleared.
  virtual void ResetRecords();

  // Used by the filters.
  void Created(UINT serial);
  void Released(UINT serial);
  void FlagOverlap() { m_overlapped = true; }

 private:
  class CFactory;
  class CFilter;
  HRESULT CreateFilter(IUnknown* outer, REFIID iid, void** object);
  DWORD ThreadId() const { return m_environment.threadId ? m_environment.threadId() : 0; }
  int ComCount() const { return m_environment.comCount ? m_environment.comCount() : 0; }

  PoolFilterEnvironment m_environment;
  std::atomic<bool> m_failLookup{false};
  std::atomic<bool> m_failCreate{false};
  std::atomic<bool> m_createNull{false};
  void (*m_hook)(void*) = nullptr;
  void* m_hookContext = nullptr;
  std::atomic<int> m_live{0};
  std::atomic<bool> m_overlapped{false};
  std::mutex m_mutex;  // records and the block gate
  std::condition_variable m_changed;
  bool m_block = false;
  int m_blocked = 0;
  UINT m_nextSerial = 1;
  std::vector<PoolFilterRecord> m_records;
  CFactory* m_factory;
};

// The probe of a filter handed out by a pool (null when it has none).
IPoolFilterProbe* ProbeOf(IUnknown* filter);

// The test executable's server, registered under CLSID_KelPoolFilter for
// CoCreateInstance with this executable's thread ids and COM counts.
CPoolFilterServer& RegisteredPoolFilterServer();
void RegisterPoolFilterClass();
void UnregisterPoolFilterClass();

}  // namespace KelTestHost
