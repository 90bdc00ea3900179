// COM basics: IUnknown, IClassFactory, per-thread initialisation, class creation.
// Initialisation counts and class registrations belong to the copy of the layer
// that holds them (libKelDspAgent.so initialises its own worker threads).
#pragma once
#include "kel/KelBase.h"
#include "kel/KelUnknown.h"

struct IClassFactory : IUnknown {
  virtual HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) = 0;  // slot 3
  virtual HRESULT LockServer(BOOL lock) = 0;                                       // slot 4
};

inline constexpr IID IID_IClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

inline constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
inline constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;
inline constexpr DWORD COINIT_MULTITHREADED = 0x0;
// CoInitializeEx with another threading model than the thread already has.
inline constexpr HRESULT RPC_E_CHANGED_MODE = static_cast<HRESULT>(0x80010106u);

// Counted per thread: S_OK the first time on a thread, S_FALSE on repeats;
// each successful call needs one CoUninitialize.
HRESULT CoInitialize(void* reserved);
HRESULT CoInitializeEx(void* reserved, DWORD flags);
void CoUninitialize();
// CO_E_NOTINITIALIZED on a thread without CoInitialize; REGDB_E_CLASSNOTREG for an unknown class.
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** object);

namespace KelPlatform {
// Registers a class for CoCreateInstance; the factory is AddRef'ed and kept
// until KelPlatform::CoUnregisterClass.
HRESULT CoRegisterClass(REFCLSID clsid, IClassFactory* factory);
void CoUnregisterClass(REFCLSID clsid);
}  // namespace KelPlatform
