// A class served to the instance pools under test, through its class factory
// (a module's DllGetClassObject, or registered for CoCreateInstance). The
// server counts its live instances and records for every instance the thread
// and its COM initialisation count at creation and at the final Release.
// Switches make the factory lookup fail, the creation fail, the creation answer
// S_OK with no object, or the creation block until the switch is turned off.
// Host side only: not part of the product.
//
// The server calls no platform function (modules without the layer use it):
// thread ids and COM counts come from the environment the test hands in. Every operation the tests call is virtual, so a test reaches a
// module's server through its own code.
#pragma once
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/Com.h"
#include "platform/Thread.h"

namespace KelTestHost {

inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = static_cast<HRESULT>(0x80040111u);
// What a creation answers under ServerSwitch::FailCreate.
inline constexpr HRESULT TEST_SERVER_CREATE_FAILURE = E_OUTOFMEMORY;

struct InstanceRecord {
  UINT serial = 0;              // 1, 2, ... in creation order within its server
  const void* object = nullptr;  // the instance's address (meaningful while it lives)
  DWORD createThread = 0;
  int createComCount = 0;
  bool released = false;
  DWORD releaseThread = 0;
  int releaseComCount = 0;
};

enum class ServerSwitch : UINT {
  FailLookup,   // the class object is not available
  FailCreate,   // the factory's CreateInstance answers TEST_SERVER_CREATE_FAILURE
  CreateNull,   // CreateInstance answers S_OK and no object
  BlockCreate,  // CreateInstance waits until the switch is turned off
};

inline constexpr ServerSwitch kAllServerSwitches[] = {ServerSwitch::FailLookup, ServerSwitch::FailCreate,
                                                     ServerSwitch::CreateNull, ServerSwitch::BlockCreate};

struct TestComEnvironment {
  DWORD (*threadId)() = nullptr;
  int (*comCount)() = nullptr;
};

// The environment of the copy of the layer that compiles the call.
inline TestComEnvironment ThisCopyEnvironment() {
  TestComEnvironment environment;
  environment.threadId = &GetCurrentThreadId;
  environment.comCount = &KelPlatform::CoInitializeCount;
  return environment;
}

class CTestComServer {
 public:
  explicit CTestComServer(const CLSID& clsid);
  virtual ~CTestComServer();
  CTestComServer(const CTestComServer&) = delete;
  CTestComServer& operator=(const CTestComServer&) = delete;

  virtual void SetEnvironment(const TestComEnvironment& environment);
  virtual void SetSwitch(ServerSwitch which, bool on);
  // Called inside every creation, on the creating thread, before the object exists.
  virtual void SetCreateHook(void (*hook)(void* context), void* context);
  // The body of DllGetClassObject.
  virtual HRESULT GetClassObject(REFCLSID clsid, REFIID iid, void** object);
  virtual IClassFactory* Factory();

  virtual int LiveCount();
  virtual std::vector<InstanceRecord> Records();
  // True when a live instance of this server is at that address.
  virtual bool Made(const void* object);
  // Blocks until a creation waits under BlockCreate.
  virtual void WaitForBlockedCreation();
  // Switches off, hook and environment kept, records cleared.
  virtual void ResetRecords();

  // Used by the instances.
  void Created(UINT serial, const void* object);
  void Released(UINT serial);

 protected:
  // Makes the instance numbered serial and answers it through iid; it calls
  // Created once the object exists.
  virtual HRESULT MakeInstance(UINT serial, REFIID iid, void** object) = 0;
  DWORD ThreadId() const { return m_environment.threadId ? m_environment.threadId() : 0; }
  int ComCount() const { return m_environment.comCount ? m_environment.comCount() : 0; }

 private:
  class CFactory;
  HRESULT CreateObject(IUnknown* outer, REFIID iid, void** object);

  const CLSID m_clsid;
  TestComEnvironment m_environment;
  std::atomic<bool> m_failLookup{false};
  std::atomic<bool> m_failCreate{false};
  std::atomic<bool> m_createNull{false};
  void (*m_hook)(void*) = nullptr;
  void* m_hookContext = nullptr;
  std::atomic<int> m_live{0};
  std::mutex m_mutex;  // records and the block gate
  std::condition_variable m_changed;
  bool m_block = false;
  int m_blocked = 0;
  UINT m_nextSerial = 1;
  std::vector<InstanceRecord> m_records;
  CFactory* m_factory;
};

}  // namespace KelTestHost
