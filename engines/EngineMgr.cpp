/*
 * Builds module paths, loads and frees modules, and gives the apply operations their shared checks
 * and logging. Failure in BuildModulePath is an empty string, which LoadDLL answers with a null
 * handle, so the two can be chained without a check between them. FindEntryPoint keeps the
 * GetProcAddress call here, so the header's FindEntry template does not need the Win32 header.
 */
#include "engines/EngineMgr.h"

#include <cstring>
#include "platform/Win32.h"
#include "runtime/DumpMsg.h"

namespace ParamMgr {

// By now the derived manager is already destroyed, so objects living in the module must have been
// released earlier.
EngineMgr::~EngineMgr() { UnloadDLL(&m_hModule); }

HMODULE EngineMgr::LoadDLL(std::u16string path, HMODULE* module) {
  if (module == nullptr) {
    DumpMsgW(u"ParamMgr::EngineMgr::LoadDLL Null Pointer : module");
    return nullptr;
  }
  *module = nullptr;
  WCHAR buffer[MAX_PATH] = {};
  // The longest path accepted is MAX_PATH - 1 characters, which leaves the zero-filled buffer its
  // terminator.
  if (path.size() >= MAX_PATH) {
    // A cut path would name another file.
    DumpMsgW(u"ParamMgr::EngineMgr::LoadDLL Error. Path too long (%u)", static_cast<UINT>(path.size()));
    return nullptr;
  }
  std::memcpy(buffer, path.c_str(), path.size() * sizeof(WCHAR));
  DumpMsgW(u"ParamMgr::EngineMgr::LoadDLL Path = %s", buffer);
  if (buffer[0] == 0) return nullptr;
  *module = LoadLibraryW(buffer);
  return *module;
}

HRESULT EngineMgr::UnloadDLL(HMODULE* module) {
  if (module == nullptr) {
    DumpMsgW(u"ParamMgr::EngineMgr::UnloadDLL Null Pointer : module");
    return E_POINTER;
  }
  if (*module != nullptr && FreeLibrary(*module)) *module = nullptr;
  return S_OK;
}

std::u16string EngineMgr::BuildModulePath(bool interop, const WCHAR* hostFolderSuffix, const WCHAR* fileName) {
  WCHAR folder[MAX_PATH] = {};
  HMODULE base = interop ? GetModuleHandleW(kInteropHostModule) : nullptr;
  // A successful GetModuleFileNameW need not reset the last error, so an older
  // ERROR_INSUFFICIENT_BUFFER would look like a truncated name.
  SetLastError(ERROR_SUCCESS);
  GetModuleFileNameW(base, folder, MAX_PATH);
  if (GetLastError() == static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER)) {
    DumpMsgW(u"ParamMgr::EngineMgr::BuildModulePath Error. Module file name too long");
    return {};
  }
  PathRemoveFileSpecW(folder);

  std::u16string suffix = interop ? kInteropFolder : (hostFolderSuffix ? hostFolderSuffix : u"");
  if (fileName) suffix += fileName;

  WCHAR path[MAX_PATH] = {};
  if (KelFormatW(path, MAX_PATH, u"%s\\%s", folder, suffix.c_str()) < 0) {
    DumpMsgW(u"ParamMgr::EngineMgr::BuildModulePath Error. Path too long: %s\\%s", folder, suffix.c_str());
    return {};
  }
  return std::u16string(path);
}

bool EngineMgr::CheckInputs(const WCHAR* method,
                            std::initializer_list<std::pair<const void*, const WCHAR*>> inputs) {
  bool ok = true;
  for (const auto& [pointer, name] : inputs) {
    if (pointer == nullptr) {
      DumpMsgW(u"%s Null Pointer : %s", method, name);
      ok = false;
    }
  }
  return ok;
}

bool EngineMgr::FailedChecks(std::initializer_list<ApplyCheck> checks) {
  bool failed = false;
  // Does not stop at the first failure, so one call logs every failing check.
  for (const ApplyCheck& check : checks) {
    if (check.failed) {
      DumpMsgW(u"%s", check.log);
      failed = true;
    }
  }
  return failed;
}

HRESULT EngineMgr::PendingApply(const WCHAR* method, std::initializer_list<ApplyCheck> checks) {
  // Failed checks take precedence: E_NOTIMPL means that all of them passed.
  if (FailedChecks(checks)) return E_FAIL;
  DumpMsgW(u"%s Warning. Not implemented", method);
  return E_NOTIMPL;
}

void EngineMgr::LogApplyException(const WCHAR* method, bool outOfMemory) {
  DumpMsgW(outOfMemory ? u"%s Error. Out of memory" : u"%s Error. Exception", method);
}

FARPROC EngineMgr::FindEntryPoint(HMODULE module, const char* name) { return GetProcAddress(module, name); }

}  // namespace ParamMgr
