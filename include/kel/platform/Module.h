// Module loading. A path's ".dll" is loaded as the ".so" of the same name in the
// same folder; backslashes are separators. Built-in modules ("advapi32.dll") are
// answered from inside the library.
#pragma once
#include "kel/KelBase.h"

HMODULE LoadLibraryW(LPCWSTR path);
HMODULE LoadLibraryA(LPCSTR path);
// The search flags only steer Windows' lookup of a module's dependencies.
inline constexpr DWORD LOAD_WITH_ALTERED_SEARCH_PATH = 0x8;
inline HMODULE LoadLibraryExW(LPCWSTR path, HANDLE file, DWORD flags) {
  (void)file, (void)flags;
  return LoadLibraryW(path);
}
BOOL FreeLibrary(HMODULE module);
FARPROC GetProcAddress(HMODULE module, LPCSTR name);
HMODULE GetModuleHandleW(LPCWSTR name);  // null name: the host executable
// null module: the host executable (/proc/self/exe). Returns the characters
// written without the terminator; a short buffer is cut and terminated, the
// result is then size and ERROR_INSUFFICIENT_BUFFER is set, as on Windows.
DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size);
