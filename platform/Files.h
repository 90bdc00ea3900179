// Files, folders and shell paths. Paths are UTF-16 and a backslash is a separator.
#pragma once
#include <string>
#include "platform/KelTypes.h"

inline constexpr DWORD GENERIC_READ = 0x80000000u;
inline constexpr DWORD GENERIC_WRITE = 0x40000000u;
inline constexpr DWORD FILE_SHARE_READ = 1;
inline constexpr DWORD CREATE_NEW = 1;
inline constexpr DWORD CREATE_ALWAYS = 2;
inline constexpr DWORD OPEN_EXISTING = 3;
inline constexpr DWORD OPEN_ALWAYS = 4;
inline constexpr DWORD TRUNCATE_EXISTING = 5;
inline constexpr LONG ERROR_DISK_FULL = 112;
inline constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
inline HANDLE const INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(~static_cast<uintptr_t>(0));

// The native (UTF-8, '/'-separated) form of a path of this layer.
std::string KelNativePath(LPCWSTR path);
std::string KelNativePath(const std::u16string& path);

HANDLE CreateFileW(LPCWSTR path, DWORD access, DWORD share, void* security, DWORD disposition,
                   DWORD flags, HANDLE templateFile);
BOOL WriteFile(HANDLE file, const void* data, DWORD size, DWORD* written, void* overlapped);
BOOL ReadFile(HANDLE file, void* data, DWORD size, DWORD* read, void* overlapped);
BOOL DeleteFileW(LPCWSTR path);
BOOL CreateDirectoryW(LPCWSTR path, void* security);
// Creates the folder with every missing parent: ERROR_SUCCESS, ERROR_ALREADY_EXISTS,
// ERROR_FILE_EXISTS (a file is in the way), ERROR_BAD_PATHNAME or another error.
int SHCreateDirectoryExW(void* window, LPCWSTR path, void* security);
BOOL PathFileExistsW(LPCWSTR path);
BOOL PathIsDirectoryW(LPCWSTR path);
// Removes the last backslash (or slash) and what follows; TRUE when something was removed.
BOOL PathRemoveFileSpecW(LPWSTR path);

// ---- modules from folders that a user setting names ----------------------------
// Whether the module at modulePath, found in a folder named by a user setting,
// may be loaded: the folder is a full path, and the module file (links
// resolved), the folder holding it and the named folder are owned by the
// current user or the system account and are not writable by group or others
// (on Windows: the owner and access list of each). Otherwise FALSE with the
// offending path and the reason in *reason (may be null) and
// ERROR_ACCESS_DENIED. Nothing is created or changed. When trusted,
// *checkedPath (may be null) receives the module path to load: it names the
// file that was checked, links resolved, so that a link changed after the
// check cannot hand the loader another file.
BOOL KelIsTrustedModuleFile(LPCWSTR folder, LPCWSTR modulePath, std::string* reason,
                            std::u16string* checkedPath = nullptr);

// ---- replacing a file in place ------------------------------------------------------
inline constexpr DWORD MOVEFILE_REPLACE_EXISTING = 1;
// Renames the file existing to newName in one step (both in one folder or on
// one file system). With MOVEFILE_REPLACE_EXISTING a file at newName is
// replaced; without it the call fails with ERROR_ALREADY_EXISTS. Folders are
// not moved (ERROR_ACCESS_DENIED); other flags give ERROR_INVALID_PARAMETER.
BOOL MoveFileExW(LPCWSTR existing, LPCWSTR newName, DWORD flags);
// Creates a new, empty file for writing, not shared, under a name that no file
// had: "~" + 16 hex digits + ".tmp" in the folder of path (the part before its
// last backslash or slash; none: the current folder), created exclusively
// (CREATE_NEW). Its path goes to *tempPath. INVALID_HANDLE_VALUE with the
// error of the failed creation otherwise.
HANDLE KelCreateTempFileBeside(LPCWSTR path, std::u16string* tempPath);
