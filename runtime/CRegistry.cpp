/*
 * Reads, writes, deletes and enumerates registry keys and values through one held HKEY. The
 * constructor, Open, OpenKey or CreateKey supplies the key, the value methods act on m_hKey, and
 * Close or the destructor gives it back. Calls that record pass their Win32 result through Record,
 * so m_lError, m_dwType and m_dwSize must be read before the next such call replaces them.
 * ReadUse16bitsColorDepth shows the usual path: open, query into a preset default, and let the
 * destructor close.
 */
#include "runtime/CRegistry.h"

#include <cstring>

namespace {
// The predefined roots are not the wrapper's to close.
bool IsPredefinedKey(HKEY key) {
  const uintptr_t v = reinterpret_cast<uintptr_t>(key);
  return v >= 0x80000000u && v <= 0x8000000Fu;
}
constexpr DWORD kStringQueryBytes = 200;
constexpr size_t kStringBufferChars = 255;
constexpr DWORD kEnumNameChars = 1024;
}  // namespace

// The wrapper takes over the key it is given: unless that is a predefined root, Close passes it to
// RegCloseKey, so the caller must not close it too.
CRegistry::CRegistry(HKEY key) : m_lError(0), m_dwType(0), m_dwSize(0), m_hKey(key) {}

CRegistry::~CRegistry() { Close(); }

void CRegistry::Close() {
  if (m_hKey) {
    if (!IsPredefinedKey(m_hKey)) RegCloseKey(m_hKey);
    // Nulling the handle makes a repeated Close do nothing; the destructor may run after an
    // explicit Close.
    m_hKey = nullptr;
  }
}

BOOL CRegistry::Open(HKEY root, const WCHAR* subkey, BOOL readOnly) {
  Close();
  // Stored before the result is known, so after a failed Open it still names the subkey asked for,
  // while m_hKey is null.
  m_strKeyPath = subkey ? subkey : u"";
  HKEY key = nullptr;
  const LONG result = RegOpenKeyExW(root, subkey, 0, readOnly ? KEY_READ : KEY_ALL_ACCESS, &key);
  m_hKey = result == ERROR_SUCCESS ? key : nullptr;
  Record(result);
  return result == ERROR_SUCCESS ? TRUE : FALSE;
}

BOOL CRegistry::QueryDWORD(const WCHAR* name, DWORD* value) {
  // A stored value shorter than four bytes leaves the remaining bytes zero. A longer one fails
  // with ERROR_MORE_DATA, and m_dwSize then holds the size needed.
  DWORD word = 0;
  DWORD size = sizeof(word);
  DWORD type = 0;
  const LONG result = RegQueryValueExW(m_hKey, name, nullptr, &type, reinterpret_cast<BYTE*>(&word), &size);
  Record(result, type, size);
  if (result != ERROR_SUCCESS) return FALSE;
  if (value) *value = word;
  return TRUE;
}

BOOL CRegistry::QueryString(const WCHAR* name, std::u16string& out) {
  // A registry string may be stored without its terminator; the zeros beyond the 200 bytes offered
  // to the call end it in any case.
  WCHAR buffer[kStringBufferChars] = {};
  DWORD size = kStringQueryBytes;
  DWORD type = 0;
  const LONG result = RegQueryValueExW(m_hKey, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
  Record(result, type, size);
  if (result != ERROR_SUCCESS) return FALSE;
  out = buffer;  // up to the first null; at most 100 characters were written into 255
  return TRUE;
}

BOOL CRegistry::OpenKey(HKEY root, const WCHAR* subkey) {
  HKEY key = nullptr;
  const LONG result = RegOpenKeyExW(root, subkey, 0, KEY_ALL_ACCESS, &key);
  if (result == ERROR_SUCCESS) {
    m_hKey = key;
    return TRUE;
  }
  Record(result);
  return FALSE;
}

// TRUE means the subkey could be opened with full access. A key that exists but refuses that
// access also gives FALSE, and m_lError tells the cases apart.
BOOL CRegistry::KeyExists(const WCHAR* subkey) {
  HKEY key = nullptr;
  const LONG result = RegOpenKeyExW(m_hKey, subkey, 0, KEY_ALL_ACCESS, &key);
  if (key) RegCloseKey(key);
  Record(result);
  return result == ERROR_SUCCESS ? TRUE : FALSE;
}

BOOL CRegistry::ValueExists(const WCHAR* name) {
  const LONG result = RegQueryValueExW(m_hKey, name, nullptr, nullptr, nullptr, nullptr);
  Record(result);
  return result == ERROR_SUCCESS ? TRUE : FALSE;
}

BOOL CRegistry::CreateKey(HKEY root, const WCHAR* subkey) {
  Close();
  HKEY key = nullptr;
  DWORD disposition = 0;
  // RegCreateKeyExW opens the key when it already exists; the disposition is not passed on, so
  // TRUE does not say which happened.
  const LONG result = RegCreateKeyExW(root, subkey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                                      &key, &disposition);
  m_hKey = result == ERROR_SUCCESS ? key : nullptr;
  Record(result);
  return result == ERROR_SUCCESS ? TRUE : FALSE;
}

BOOL CRegistry::DeleteValue(const WCHAR* name) {
  const LONG result = RegDeleteValueW(m_hKey, name);
  Record(result);
  return result == ERROR_SUCCESS ? TRUE : FALSE;
}

BOOL CRegistry::DeleteKey(HKEY root, const WCHAR* subkey) {
  const LONG result = RegDeleteKeyW(root, subkey);
  Record(result);
  return result == ERROR_SUCCESS ? TRUE : FALSE;
}

BOOL CRegistry::SetDWORD(const WCHAR* name, DWORD value) {
  const LONG result =
      RegSetValueExW(m_hKey, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
  Record(result, REG_DWORD, sizeof(value));
  return result == ERROR_SUCCESS ? TRUE : FALSE;
}

BOOL CRegistry::SetDWORDNoRecord(const WCHAR* name, DWORD value) {
  const LONG result =
      RegSetValueExW(m_hKey, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
  return result == ERROR_SUCCESS ? TRUE : FALSE;
}

BOOL CRegistry::SetBinary16(const WCHAR* name, const void* data) {
  if (!data) return FALSE;
  return RegSetValueExW(m_hKey, name, 0, REG_BINARY, static_cast<const BYTE*>(data), 16) == ERROR_SUCCESS ? TRUE
                                                                                                          : FALSE;
}

BOOL CRegistry::SetString(const WCHAR* name, const WCHAR* text) {
  constexpr size_t kCap = 0x7FFFFFFF;
  const size_t length = text ? wcsnlen16(text, kCap) : 0;
  // Reaching the cap counts as too long. The longest accepted length, 0x7FFFFFFE, gives 0x7FFFFFFF
  // * 2 = 0xFFFFFFFE bytes, which still fits a DWORD. "abc" gives 8 bytes and a null text 2, the
  // terminator alone.
  if (length == kCap) return FALSE;
  const DWORD bytes = static_cast<DWORD>((length + 1) * sizeof(WCHAR));
  const WCHAR empty = 0;
  const LONG result =
      RegSetValueExW(m_hKey, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text ? text : &empty), bytes);
  Record(result, REG_SZ, bytes);
  return result == ERROR_SUCCESS ? TRUE : FALSE;
}

BOOL CRegistry::QueryBinary16(const WCHAR* name, void* out) {
  BYTE buffer[16] = {};
  DWORD size = sizeof(buffer);
  DWORD type = 0;
  const LONG result = RegQueryValueExW(m_hKey, name, nullptr, &type, buffer, &size);
  Record(result, type, size);
  if (result != ERROR_SUCCESS) return FALSE;
  // Copies 16 bytes even for a shorter value: 10 stored bytes are followed by 6 zeros, and
  // m_dwSize says 10.
  if (out) std::memcpy(out, buffer, sizeof(buffer));
  return TRUE;
}

BOOL CRegistry::EnumSubKeys(std::list<std::u16string>& names) {
  if (!m_hKey) return FALSE;
  for (DWORD index = 0;; ++index) {
    WCHAR name[kEnumNameChars] = {};
    // The call overwrites length with the length of the returned name, so it is reset to the full
    // buffer size on each pass.
    DWORD length = kEnumNameChars;
    // The first failing call, normally ERROR_NO_MORE_ITEMS, ends the loop, and the method still
    // returns TRUE. Names are appended to whatever the list already holds.
    if (RegEnumKeyExW(m_hKey, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    names.emplace_back(name);
  }
  return TRUE;
}

BOOL CRegistry::EnumValueNames(std::list<std::u16string>& names) {
  if (!m_hKey) return FALSE;
  for (DWORD index = 0;; ++index) {
    WCHAR name[kEnumNameChars] = {};
    DWORD length = kEnumNameChars;
    if (RegEnumValueW(m_hKey, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    names.emplace_back(name);
  }
  return TRUE;
}

DWORD ReadUse16bitsColorDepth() {
  CRegistry registry(HKEY_LOCAL_MACHINE);
  // A failed Open leaves m_hKey null, so the query below fails too and value keeps its preset 1.
  registry.Open(HKEY_LOCAL_MACHINE, u"SoftWare\\Tessary\\Velloq12", TRUE);
  DWORD value = 1;
  registry.QueryDWORD(u"Use16bitsColorDepth", &value);
  return value;
}
