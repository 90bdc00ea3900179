// Base of the engine managers: the module handle and the helpers that find,
// load and free the engine modules.
#pragma once
#include <string>
#include "platform/KelTypes.h"

namespace ParamMgr {

// Folders of the modules beside the host (non-interop suffixes begin with a
// backslash of their own, so the joined path holds two after the host folder).
inline constexpr const WCHAR* kKernelPhotoFolder = u"\\Kernel\\Photo\\";
inline constexpr const WCHAR* kQuvFolder = u"\\QUVdlls\\";
// Folder of the modules in interop mode, under the "Holmfast" module's folder.
inline constexpr const WCHAR* kInteropFolder = u"Lib\\";
inline constexpr const WCHAR* kInteropHostModule = u"Holmfast";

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

  HMODULE m_hModule = nullptr;

 private:
  static FARPROC FindEntryPoint(HMODULE module, const char* name);
};

}  // namespace ParamMgr
