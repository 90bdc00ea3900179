// COM basics: per-thread initialisation counts and the class table.
#include "platform/Com.h"

#include <mutex>
#include <new>
#include <vector>

namespace {

thread_local int t_comCount = 0;
// Has a meaning only while t_comCount is above 0; the next first initialisation overwrites it.
thread_local DWORD t_comModel = 0;

struct ClassEntry {
  CLSID clsid;
  IClassFactory* factory;
};

struct ClassTable {
  std::mutex lock;
  std::vector<ClassEntry> entries;
};

ClassTable& Classes() {
  // The table is not deleted, so calls made during static destruction still find it.
  static ClassTable* table = new ClassTable;
  return *table;
}

}  // namespace

HRESULT CoInitialize(void* reserved) { return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED); }

HRESULT CoInitializeEx(void*, DWORD flags) {
  // Just the apartment bit decides the model; other flags are ignored.
  const DWORD model = flags & COINIT_APARTMENTTHREADED;
  if (t_comCount > 0) {
    if (model != t_comModel) return RPC_E_CHANGED_MODE;  // not counted
    ++t_comCount;
    return S_FALSE;
  }
  t_comModel = model;
  t_comCount = 1;
  return S_OK;
}

void CoUninitialize() {
  if (t_comCount > 0) --t_comCount;
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD, REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (t_comCount == 0) return CO_E_NOTINITIALIZED;
  IClassFactory* factory = nullptr;
  {
    ClassTable& t = Classes();
    std::lock_guard<std::mutex> guard(t.lock);
    for (const ClassEntry& e : t.entries) {
      if (e.clsid == clsid) {
        factory = e.factory;
        // The reference is taken under the lock, so a concurrent CoUnregisterClass cannot release
        // the factory before it is used.
        factory->AddRef();
        break;
      }
    }
  }
  if (factory == nullptr) return REGDB_E_CLASSNOTREG;
  // Runs after the lock is released, because the mutex is not recursive and a factory may itself
  // create or register classes.
  const HRESULT hr = factory->CreateInstance(outer, iid, object);
  factory->Release();
  return hr;
}

namespace KelPlatform {

int CoInitializeCount() { return t_comCount; }

HRESULT CoRegisterClass(REFCLSID clsid, IClassFactory* factory) {
  if (factory == nullptr) return E_POINTER;
  IClassFactory* previous = nullptr;
  {
    ClassTable& t = Classes();
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = t.entries.begin();
    while (it != t.entries.end() && !(it->clsid == clsid)) ++it;
    if (it == t.entries.end()) {
      try {
        // The entry goes in without a factory first. If the allocation fails, no reference has
        // been taken that would have to be given back.
        t.entries.push_back({clsid, nullptr});
      } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
      }
      it = t.entries.end() - 1;
    }
    previous = it->factory;
    // The new reference comes before the old one is released, so registering the same factory
    // again cannot drop its count to zero.
    factory->AddRef();
    it->factory = factory;
  }
  // Released outside the lock, since a last Release can run a destructor that calls back into the
  // class table.
  if (previous) previous->Release();
  return S_OK;
}

void CoUnregisterClass(REFCLSID clsid) {
  IClassFactory* factory = nullptr;
  {
    ClassTable& t = Classes();
    std::lock_guard<std::mutex> guard(t.lock);
    for (auto it = t.entries.begin(); it != t.entries.end(); ++it) {
      if (it->clsid == clsid) {
        factory = it->factory;
        t.entries.erase(it);
        break;
      }
    }
  }
  if (factory) factory->Release();
}

}  // namespace KelPlatform
