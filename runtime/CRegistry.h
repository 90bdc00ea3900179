// Wrapper around one open registry key. Every failing operation returns FALSE and,
// where it records, leaves the Windows error code in m_lError.
#pragma once
#include <list>
#include <string>

#include "platform/Win32.h"

class CRegistry {
 public:
  explicit CRegistry(HKEY key = HKEY_LOCAL_MACHINE);
  virtual ~CRegistry();
  CRegistry(const CRegistry&) = delete;
  CRegistry& operator=(const CRegistry&) = delete;

  // Closes the current key, then opens root\subkey (KEY_READ when readOnly is set,
  // else KEY_ALL_ACCESS).
  BOOL Open(HKEY root, const WCHAR* subkey, BOOL readOnly);
  // On failure *value keeps the caller's preset. The value's type is not tested.
  BOOL QueryDWORD(const WCHAR* name, DWORD* value);
  // Reads at most 200 bytes (99 characters and the terminator); on failure out is unchanged.
  BOOL QueryString(const WCHAR* name, std::u16string& out);
  void Close();

  BOOL OpenKey(HKEY root, const WCHAR* subkey);
  BOOL KeyExists(const WCHAR* subkey);
  BOOL ValueExists(const WCHAR* name);
  BOOL CreateKey(HKEY root, const WCHAR* subkey);
  BOOL DeleteValue(const WCHAR* name);
  BOOL DeleteKey(HKEY root, const WCHAR* subkey);
  BOOL SetDWORD(const WCHAR* name, DWORD value);
  BOOL SetDWORDNoRecord(const WCHAR* name, DWORD value);  // writes as SetDWORD, records nothing
  BOOL SetBinary16(const WCHAR* name, const void* data);
  BOOL SetString(const WCHAR* name, const WCHAR* text);
  BOOL QueryBinary16(const WCHAR* name, void* out);
  BOOL EnumSubKeys(std::list<std::u16string>& names);
  BOOL EnumValueNames(std::list<std::u16string>& names);

  LONG m_lError;   // result of the last recording operation (0 = success)
  DWORD m_dwType;  // type reported by the last query or written by the last recording write
  DWORD m_dwSize;  // size in bytes likewise
  HKEY m_hKey;     // the key held; null when none
  std::u16string m_strKeyPath;  // subkey given to the last Open

 private:
  void Record(LONG result, DWORD type = 0, DWORD size = 0) {
    m_lError = result;
    m_dwType = type;
    m_dwSize = size;
  }
};

// "Use16bitsColorDepth" under HKEY_LOCAL_MACHINE "SoftWare\Tessary\Velloq12"; 1 when it cannot be read.
DWORD ReadUse16bitsColorDepth();
