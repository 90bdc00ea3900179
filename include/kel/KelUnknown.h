// IUnknown: slots 0-2 of every reference-counted object shared with the host.
#pragma once
#include "kel/KelBase.h"

// No virtual destructor: objects delete themselves in Release.
struct IUnknown {
  virtual HRESULT QueryInterface(REFIID iid, void** object) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;
};

inline constexpr IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
