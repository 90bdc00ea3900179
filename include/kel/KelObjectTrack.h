// The object tracker created by the Damsk module ("Damsk.dll" in "QUVdlls"
// beside the host executable, entry point "CreateDamskObject"), called by
// slot. Slots 0-7 are not used by the library.
#pragma once
#include <cstdint>

#include "kel/KelBase.h"

struct IObjectTrack {
  virtual HRESULT Unused00() { return E_NOTIMPL; }  // 0
  virtual HRESULT Unused01() { return E_NOTIMPL; }  // 1
  virtual HRESULT Unused02() { return E_NOTIMPL; }  // 2
  virtual HRESULT Unused03() { return E_NOTIMPL; }  // 3
  virtual HRESULT Unused04() { return E_NOTIMPL; }  // 4
  virtual HRESULT Unused05() { return E_NOTIMPL; }  // 5
  virtual HRESULT Unused06() { return E_NOTIMPL; }  // 6
  virtual HRESULT Unused07() { return E_NOTIMPL; }  // 7
  virtual HRESULT DeleteKeyFrame(const int64_t* keyTime) = 0;  // 8
  virtual HRESULT GetHistoryStream(void* a, void* b) = 0;  // 9
  virtual HRESULT ClearHistoryStream(void* a, void* b) = 0;  // 10
  virtual HRESULT SetHistoryStream(void* stream) = 0;  // 11
  virtual ULONG Release() = 0;  // 12
};

// CreateDamskObject(const CLSID* classId, IObjectTrack** out).
using PFN_CreateDamskObject = HRESULT (*)(const CLSID* classId, IObjectTrack** out);
