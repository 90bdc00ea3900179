#include "engines/OrvelMgr.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include "engines/ImageCheck.h"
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
  if (!PathFileExistsW(path)) {
    DumpMsgW(u"[QoKelDspAgent] Orvel DLL (%s) does not exist!!!\n", path);
    return;
  }
  // The folder comes from a setting the user's programs can write: its code
  // runs only from a folder the user alone controls.
  std::string reason;
  std::u16string checked;
  if (!KelIsTrustedModuleFile(m_strModelFolder.c_str(), path, &reason, &checked)) {
    DumpMsgW(u"ParamMgr::OrvelMgr::Init Error. Orvel DLL (%s) refused: %S", path, reason.c_str());
    return;
  }
  // The file checked, not the path again: a link on the way may have changed since.
  m_hOrvelModule = LoadLibraryExW(checked.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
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
  m_pPhotoAdj->Initialize(&request, 0, 0);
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

namespace {

// An image as ApplyCE hands it to the run: the record and 4 zero bytes after it.
struct OrvelImageSlot {
  OrvelImage image;
  UINT nAfter;
};
static_assert(offsetof(OrvelImageSlot, nAfter) == 24);

// The block's request is the run's request, byte for byte.
static_assert(sizeof(EnhanceParam) == sizeof(OrvelRequest));

}  // namespace

HRESULT OrvelMgr::ApplyCE(BYTE* pixels, UINT width, UINT height, UINT stride, const EngineEffectParams* params) {
  constexpr const WCHAR* kMethod = u"ParamMgr::OrvelMgr::ApplyCE";
  if (!CheckImage(kMethod, pixels, width, height, stride)) return E_INVALIDARG;
  if (!CheckInputs(kMethod, {{params, u"params"}})) return E_POINTER;
  if (params->hrEnhanceParam < 0) {
    DumpMsgW(u"ParamMgr::OrvelMgr::ApplyCE hrEnhanceParam is fail\n");
    return E_FAIL;
  }
  if (!m_fnHasPhotoAdj()) Init(false);
  if (!m_fnHasPhotoAdj()) {
    DumpMsgW(u"ParamMgr::OrvelMgr::ApplyCE pAIEnhance is NULL\n");
    return E_FAIL;
  }

  const uint64_t bytes = uint64_t{stride} * height;
  std::unique_ptr<BYTE, decltype(&std::free)> out(static_cast<BYTE*>(std::calloc(bytes, 1)), &std::free);
  if (!out) {
    DumpMsgW(u"%s Error. Out of memory (%I64u bytes)", kMethod, bytes);
    return E_OUTOFMEMORY;
  }
  OrvelImageSlot input = {{pixels, width, height, stride, 4}, 0};
  OrvelImageSlot output = {{out.get(), width, height, stride, 4}, 0};
  OrvelRequest request;
  std::memcpy(&request, &params->enhance, sizeof request);
  request.pInput = &input.image;
  request.pOutput = &output.image;
  request.pszModelFile = m_szModelFileA;
  request.pszModelFolder = m_szModelFolderA;

  HRESULT hr = S_OK;
  {
    CAutoCriticalSection hold(&m_csOrvel);
    hr = m_pPhotoAdj->Run(&request);
  }
  if (FAILED(hr)) {
    // The output holds nothing usable; copying it back would black out the frame.
    DumpMsgW(u"%s Error. Run hr=0x%08x, image kept", kMethod, hr);
    return hr;
  }
  // Each row's own pixels only: the image may be a view into a larger frame
  // (the region of interest read in place), whose other pixels and whose
  // end lie inside the last stride x height bytes.
  const size_t rowBytes = size_t{width} * 4;
  if (rowBytes == stride) {
    std::memcpy(pixels, out.get(), bytes);
  } else {
    for (UINT y = 0; y < height; ++y)
      std::memcpy(pixels + size_t{y} * stride, out.get() + size_t{y} * stride, rowBytes);
  }
  return S_OK;
}

bool OrvelMgr::m_fnHasPhotoAdj() {
  CAutoCriticalSection hold(&m_csOrvel);
  return m_pPhotoAdj != nullptr;
}

// ---- enhance forwarders ----------------------------------------------------------

HRESULT OrvelMgr::RunEnhance(const OrvelRequest* request) {
  CAutoCriticalSection hold(&m_csOrvel);
  if (m_pEnhance == nullptr) return m_fnNoEnhance(u"RunEnhance");
  return m_pEnhance->Run(request);
}

HRESULT OrvelMgr::InitEnhance(const OrvelRequest* request, uint64_t a, uint64_t b) {
  CAutoCriticalSection hold(&m_csOrvel);
  if (m_pEnhance == nullptr) return m_fnNoEnhance(u"InitEnhance");
  return m_pEnhance->Initialize(request, a, b);
}

HRESULT OrvelMgr::EnhanceSlot5(uint64_t a, uint64_t b) {
  CAutoCriticalSection hold(&m_csOrvel);
  if (m_pEnhance == nullptr) return m_fnNoEnhance(u"EnhanceSlot5");
  return m_pEnhance->Slot5(a, b, 1);
}

HRESULT OrvelMgr::m_fnNoEnhance(const WCHAR* method) {
  DumpMsgW(u"ParamMgr::OrvelMgr::%s m_pEnhance is NULL", method);
  return KEL_E_NO_ENHANCE_INSTANCE;
}

}  // namespace ParamMgr
