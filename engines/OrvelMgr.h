// The Orvel AI enhancement ("PhotoAdj" model). Module and model live in the
// folder named by the user's registry value "DownloadModel_x64Path".
#pragma once
#include <string>
#include "engines/EngineInterfaces.h"
#include "engines/EngineMgr.h"
#include "platform/Sync.h"

struct EngineEffectParams;

namespace ParamMgr {

inline constexpr const WCHAR* kOrvelRegistryKey = u"SoftWare\\Tessary\\Velloq12";
inline constexpr const WCHAR* kOrvelRegistryValue = u"DownloadModel_x64Path";

// The module lives in a handle of its own; m_hModule stays null.
class OrvelMgr : public EngineMgr {
 public:
  OrvelMgr();
  ~OrvelMgr() override;

  // Completes what is still missing: model folder, module, enhance instance,
  // PhotoAdj instance. Any number of calls. Interop mode is not supported (E_NOTIMPL).
  HRESULT Init(bool interop) override;
  HRESULT Uninit() override;

  // In-place AI enhancement of a BGRA image.
  HRESULT ApplyCE(BYTE* pixels, UINT width, UINT height, UINT stride, const EngineEffectParams* params);
  // A copy of the model folder (empty until it was read from the registry).
  std::u16string GetModelPath();

  HMODULE m_hOrvelModule = nullptr;
  CRITICAL_SECTION m_csOrvel;  // held by Init and around the PhotoAdj run
  std::u16string m_strModelFolder;
  OrvelInstance* m_pEnhance = nullptr;
  char m_szModelFolderA[MAX_PATH] = {};
  char m_szModelFileA[MAX_PATH] = {};
  OrvelInstance* m_pPhotoAdj = nullptr;

 private:
  void m_fnLoadModule();
  void m_fnCreateEnhance();
  void m_fnCreatePhotoAdj();
  // Whether the PhotoAdj instance exists, read under m_csOrvel (Init may be
  // creating it on another thread).
  bool m_fnHasPhotoAdj();
};

}  // namespace ParamMgr
