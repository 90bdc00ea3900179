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

  // In-place AI enhancement of a BGRA image: the PhotoAdj instance runs the
  // block's request into a zeroed output image, whose rows replace the
  // image's when the run succeeds. A failed run keeps the image and returns
  // its result.
  HRESULT ApplyCE(BYTE* pixels, UINT width, UINT height, UINT stride, const EngineEffectParams* params);
  // A copy of the model folder (empty until it was read from the registry).
  std::u16string GetModelPath();

  // Not used by the frame road: forwarders to the enhance instance, under
  // m_csOrvel; KEL_E_NO_ENHANCE_INSTANCE without it.
  HRESULT RunEnhance(const OrvelRequest* request);                       // its slot 1
  HRESULT InitEnhance(const OrvelRequest* request, uint64_t a, uint64_t b);  // its slot 0
  HRESULT EnhanceSlot5(uint64_t a, uint64_t b);                          // its slot 5 with (a, b, 1)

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
  // Logs the forwarder's missing enhance instance; KEL_E_NO_ENHANCE_INSTANCE.
  static HRESULT m_fnNoEnhance(const WCHAR* method);
};

}  // namespace ParamMgr
