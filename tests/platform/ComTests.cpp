// COM basics: per-thread initialisation counts and class creation.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/Win32.h"

namespace {

constexpr CLSID kClass = {0xA1B2C3D4, 0x1111, 0x2222, {3, 3, 3, 3, 3, 3, 3, 3}};
constexpr IID kIThing = {0xA1B2C3D5, 0x1111, 0x2222, {4, 4, 4, 4, 4, 4, 4, 4}};

// A heap object that starts with one reference, owned by its creator, and deletes itself when the
// last one is released.
struct Thing final : IUnknown {
  std::atomic<ULONG> refs{1};
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (!(iid == IID_IUnknown) && !(iid == kIThing)) {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    // A successful query hands the caller a reference of its own, to be released separately.
    AddRef();
    *object = this;
    return S_OK;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override {
    // The new count is kept in a local because no member may be read once the object has deleted
    // itself.
    const ULONG n = --refs;
    if (n == 0) delete this;
    return n;
  }
};

// Counts references without ever deleting itself, which lets the test read how many the class
// table holds.
struct Factory : IClassFactory {
  std::atomic<ULONG> refs{1};
  HRESULT QueryInterface(REFIID, void** object) override {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }  // lives on the test's stack
  HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
    if (outer) return CLASS_E_NOAGGREGATION;
    auto* t = new Thing;
    const HRESULT hr = t->QueryInterface(iid, object);
    // Drops the creator's reference. After a successful query the count goes from 2 to 1, leaving
    // the caller as sole owner; after a failed one it reaches 0 and the object is freed.
    t->Release();
    return hr;
  }
  HRESULT LockServer(BOOL) override { return S_OK; }
};

TEST(ComMT, InitialisationIsCountedPerThread) {
  ASSERT_EQ(0, KelPlatform::CoInitializeCount());
  EXPECT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_MULTITHREADED));
  EXPECT_EQ(S_FALSE, CoInitializeEx(nullptr, COINIT_MULTITHREADED));
  // CoInitialize asks for the apartment-threaded model, which conflicts with the multithreaded one
  // already chosen on this thread.
  EXPECT_EQ(RPC_E_CHANGED_MODE, CoInitialize(nullptr));  // another model: refused, not counted
  EXPECT_EQ(2, KelPlatform::CoInitializeCount());

  // -1 is no valid count, so a value the worker failed to set would show.
  int workerBefore = -1, workerDuring = -1, workerAfter = -1;
  HRESULT workerFirst = E_FAIL;
  std::thread worker([&] {
    workerBefore = KelPlatform::CoInitializeCount();
    // Succeeds with the other model although the main thread is multithreaded, since the model
    // belongs to the thread.
    workerFirst = CoInitialize(nullptr);
    workerDuring = KelPlatform::CoInitializeCount();
    CoUninitialize();
    workerAfter = KelPlatform::CoInitializeCount();
  });
  worker.join();
  EXPECT_EQ(0, workerBefore);
  EXPECT_EQ(S_OK, workerFirst);
  EXPECT_EQ(1, workerDuring);
  EXPECT_EQ(0, workerAfter);

  EXPECT_EQ(2, KelPlatform::CoInitializeCount());
  // S_FALSE counted as well, so two calls are needed to balance the two successful
  // initialisations.
  CoUninitialize();
  CoUninitialize();
  EXPECT_EQ(0, KelPlatform::CoInitializeCount());
  CoUninitialize();  // one too many is harmless
  EXPECT_EQ(0, KelPlatform::CoInitializeCount());
}

TEST(Com, CreateInstanceOverRegisteredClasses) {
  Factory factory;
  // Starts non-null, so the null seen after the failed call must have been written by it.
  void* object = reinterpret_cast<void*>(1);
  EXPECT_EQ(CO_E_NOTINITIALIZED, CoCreateInstance(kClass, nullptr, CLSCTX_INPROC_SERVER, kIThing, &object));
  EXPECT_EQ(nullptr, object);
  ASSERT_EQ(S_OK, CoInitialize(nullptr));
  EXPECT_EQ(REGDB_E_CLASSNOTREG, CoCreateInstance(kClass, nullptr, CLSCTX_INPROC_SERVER, kIThing, &object));

  ASSERT_EQ(S_OK, KelPlatform::CoRegisterClass(kClass, &factory));
  EXPECT_EQ(2u, factory.refs.load());  // the table holds one
  ASSERT_EQ(S_OK, CoCreateInstance(kClass, nullptr, CLSCTX_INPROC_SERVER, kIThing, &object));
  auto* thing = static_cast<Thing*>(object);
  EXPECT_EQ(1u, thing->refs.load());
  thing->Release();
  // The factory is reached but its Thing refuses this interface, so the factory's own error comes
  // back.
  EXPECT_EQ(E_NOINTERFACE, CoCreateInstance(kClass, nullptr, CLSCTX_INPROC_SERVER, IID_IClassFactory, &object));
  EXPECT_EQ(E_POINTER, CoCreateInstance(kClass, nullptr, CLSCTX_INPROC_SERVER, kIThing, nullptr));
  // Must happen before the factory leaves the stack, as the table would otherwise keep a pointer
  // to a dead object.
  KelPlatform::CoUnregisterClass(kClass);
  EXPECT_EQ(1u, factory.refs.load());
  EXPECT_EQ(REGDB_E_CLASSNOTREG, CoCreateInstance(kClass, nullptr, CLSCTX_INPROC_SERVER, kIThing, &object));
  CoUninitialize();
}

}  // namespace
