#include "engines/OrvelMgr.h"

#include <cstring>
#include <new>
#include "kel/KelEngineParams.h"
#include "platform/Win32.h"
#include "runtime/CRegistry.h"
#include "runtime/DumpMsg.h"

namespace ParamMgr {

OrvelMgr::OrvelMgr() { InitializeCriticalSection(&m_csOrvel); }

OrvelMgr::~OrvelMgr() {
  OrvelMgr::Uninit();
  DeleteCriticalSection(&m_csOrvel);
}

HRESULT OrvelMgr::Init(bool interop) {
  if (interop) {
    // Interop mode has no module folder; refused before any lock is taken.
    DumpMsgW(u"ParamMgr::OrvelMgr::Init Error. Not Impelemented (interop)");
    return E_NOTIMPL;
  }
  EnterCriticalSection(&m_csOrvel);
  try {
    m_fnLoadModule();
    m_fnCreateEnhance();
    m_fnCreatePhotoAdj();
  } catch (const std::bad_alloc&) {
    DumpMsgW(u"ParamMgr::OrvelMgr::Init Error. Out of memory");
  } catch (...) {
    DumpMsgW(u"ParamMgr::OrvelMgr::Init Error. Exception");
  }
  LeaveCriticalSection(&m_csOrvel);
  return S_OK;
}

void OrvelMgr::m_fnLoadModule() {
  if (m_hOrvelModule) return;
  if (m_strModelFolder.empty()) {
    CRegistry registry(HKEY_LOCAL_MACHINE);
    if (!registry.Open(HKEY_CURRENT_USER, kOrvelRegistryKey, TRUE)) return;
    if (!registry.QueryString(kOrvelRegistryValue, m_strModelFolder)) return;
  }
  if (!PathFileExistsW(m_strModelFolder.c_str())) return;

  WCHAR path[MAX_PATH] = {};
  if (KelFormatW(path, MAX_PATH, u"%s\\Orvel.dll", m_strModelFolder.c_str()) < 0) {
    DumpMsgW(u"ParamMgr::OrvelMgr::Init Error. Model folder too long: %s", m_strModelFolder.c_str());
    return;
  }
  if (PathFileExistsW(path)) {
    m_hOrvelModule = LoadLibraryExW(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  } else {
    DumpMsgW(u"[QoKelDspAgent] Orvel DLL (%s) does not exist!!!\n", path);
  }
}

void OrvelMgr::m_fnCreateEnhance() {
  if (m_pEnhance) return;
  if (auto create = FindEntry<PFN_OrvelCreateInstance>(m_hOrvelModule, "CreateInstance"))
    create(&m_pEnhance, ORVEL_TYPE_ENHANCE);
}

void OrvelMgr::m_fnCreatePhotoAdj() {
  if (m_pPhotoAdj) return;
  auto create = FindEntry<PFN_OrvelCreateInstance>(m_hOrvelModule, "CreateInstance");
  if (!create) return;
  create(&m_pPhotoAdj, ORVEL_TYPE_PHOTOADJ);
  if (!m_pPhotoAdj || !PathFileExistsW(m_strModelFolder.c_str())) return;

  // A cut path would name another model; the instance then stays uninitialised.
  if (KelFormatA(m_szModelFolderA, MAX_PATH, "%ws", m_strModelFolder.c_str()) < 0 ||
      KelFormatA(m_szModelFileA, MAX_PATH, "%s\\PhotoAdj.orv", m_szModelFolderA) < 0) {
    DumpMsgW(u"ParamMgr::OrvelMgr::Init Error. Model path too long: %s", m_strModelFolder.c_str());
    std::memset(m_szModelFolderA, 0, sizeof m_szModelFolderA);
    std::memset(m_szModelFileA, 0, sizeof m_szModelFileA);
    return;
  }
  OrvelRequest request = {};
  request.nKind = 18;
  request.nVersion = 1;
  request.pszModelFile = m_szModelFileA;
  request.pszModelFolder = m_szModelFolderA;
  request.nLast = 4;
  m_pPhotoAdj->Initialize(&request);
}

HRESULT OrvelMgr::Uninit() {
  if (m_pEnhance) m_pEnhance->Release();
  if (m_pPhotoAdj) m_pPhotoAdj->Release();
  m_pEnhance = nullptr;
  m_pPhotoAdj = nullptr;
  UnloadDLL(&m_hOrvelModule);
  return S_OK;
}

std::u16string OrvelMgr::GetModelPath() {
  // Init writes the folder under the lock; read it under the same lock.
  EnterCriticalSection(&m_csOrvel);
  std::u16string folder;
  try {
    folder = m_strModelFolder;
  } catch (...) {
    LeaveCriticalSection(&m_csOrvel);
    throw;
  }
  LeaveCriticalSection(&m_csOrvel);
  return folder;
}

// ---- apply operation ----------------------------------------------------------
// The checks of the result slot and the PhotoAdj instance (initialised on first
// use); the run comes with the effect.

HRESULT OrvelMgr::ApplyCE(BYTE* pixels, UINT width, UINT height, UINT stride, const EngineEffectParams* params) {
  (void)width, (void)height, (void)stride;
  constexpr const WCHAR* kMethod = u"ParamMgr::OrvelMgr::ApplyCE";
  if (!CheckInputs(kMethod, {{pixels, u"pixels"}, {params, u"params"}})) return E_POINTER;
  if (params->hrEnhanceParam < 0) {
    DumpMsgW(u"ParamMgr::OrvelMgr::ApplyCE hrEnhanceParam is fail\n");
    return E_FAIL;
  }
  if (!m_fnHasPhotoAdj()) Init(false);
  return PendingApply(kMethod, {{!m_fnHasPhotoAdj(), u"ParamMgr::OrvelMgr::ApplyCE pAIEnhance is NULL\n"}});
}

bool OrvelMgr::m_fnHasPhotoAdj() {
  CAutoCriticalSection hold(&m_csOrvel);
  return m_pPhotoAdj != nullptr;
}

}  // namespace ParamMgr
