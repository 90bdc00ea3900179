// Base of the engine managers: the module handle and the helpers that find,
// load and free the engine modules.
#pragma once
#include <initializer_list>
#include <new>
#include <string>
#include <utility>
#include "platform/KelTypes.h"
#include "platform/Sync.h"

namespace ParamMgr {

// Folders of the modules beside the host (non-interop suffixes begin with a
// backslash of their own, so the joined path holds two after the host folder).
inline constexpr const WCHAR* kKernelPhotoFolder = u"\\Kernel\\Photo\\";
inline constexpr const WCHAR* kQuvFolder = u"\\QUVdlls\\";
// Folder of the modules in interop mode, under the "Holmfast" module's folder.
inline constexpr const WCHAR* kInteropFolder = u"Lib\\";
inline constexpr const WCHAR* kInteropHostModule = u"Holmfast";

// Holds a critical section for a scope.
class CAutoCriticalSection {
 public:
  explicit CAutoCriticalSection(CRITICAL_SECTION* cs) : m_cs(cs) { EnterCriticalSection(m_cs); }
  ~CAutoCriticalSection() { LeaveCriticalSection(m_cs); }
  CAutoCriticalSection(const CAutoCriticalSection&) = delete;
  CAutoCriticalSection& operator=(const CAutoCriticalSection&) = delete;

 private:
  CRITICAL_SECTION* m_cs;
};

// One check an apply operation makes before its engine calls; a failing check
// logs its text.
struct ApplyCheck {
  bool failed;
  const WCHAR* log;
};

class EngineMgr {
 public:
  EngineMgr() = default;
  EngineMgr(const EngineMgr&) = delete;
  EngineMgr& operator=(const EngineMgr&) = delete;

  // Slot 0: unloads m_hModule through UnloadDLL.
  virtual ~EngineMgr();
  // Slot 1: finds and loads the manager's modules and creates its objects.
  virtual HRESULT Init(bool interop) = 0;
  // Slot 2: releases the objects and frees the modules.
  virtual HRESULT Uninit() = 0;

  // Loads the module at path into *module (null on failure) and returns it.
  HMODULE LoadDLL(std::u16string path, HMODULE* module);
  // Frees *module when set; the handle is cleared only when the free succeeded.
  HRESULT UnloadDLL(HMODULE* module);

  // The full path of a module file: the host executable's folder (interop: the
  // folder of the loaded "Holmfast" module) joined with "%s\%s" to
  // hostFolderSuffix + fileName (interop: "Lib\" + fileName). Empty when the
  // path does not fit in MAX_PATH characters.
  static std::u16string BuildModulePath(bool interop, const WCHAR* hostFolderSuffix, const WCHAR* fileName);

  // GetProcAddress that never looks into a null module.
  template <typename Fn>
  static Fn FindEntry(HMODULE module, const char* name) {
    return module ? reinterpret_cast<Fn>(FindEntryPoint(module, name)) : nullptr;
  }

  // The apply operations' common start. Missing inputs are logged as
  // "<method> Null Pointer : <name>" and give false.
  static bool CheckInputs(const WCHAR* method, std::initializer_list<std::pair<const void*, const WCHAR*>> inputs);
  // Logs the text of every failing check; true when one failed.
  static bool FailedChecks(std::initializer_list<ApplyCheck> checks);
  // Until an effect's engine calls are built: every failing check is logged and
  // gives E_FAIL; otherwise the call is logged as not implemented, E_NOTIMPL.
  static HRESULT PendingApply(const WCHAR* method, std::initializer_list<ApplyCheck> checks);

  // Runs an apply operation's body: no exception leaves it (an allocation
  // failure gives E_OUTOFMEMORY, anything else E_FAIL, each with a log line).
  template <typename Body>
  static HRESULT NoThrowApply(const WCHAR* method, Body&& body) noexcept {
    try {
      return body();
    } catch (const std::bad_alloc&) {
      LogApplyException(method, true);
      return E_OUTOFMEMORY;
    } catch (...) {
      LogApplyException(method, false);
      return E_FAIL;
    }
  }

  HMODULE m_hModule = nullptr;

 private:
  static void LogApplyException(const WCHAR* method, bool outOfMemory);
  static FARPROC FindEntryPoint(HMODULE module, const char* name);
};

}  // namespace ParamMgr
