/*
 * Loads the plug-in host module, opens one lens flare DSP through it and runs that DSP over a
 * destination frame in place. Init has to open the DSP first, since ApplyLensFlare gives E_FAIL
 * while the pointer is null; Uninit closes it and unloads the module. An apply call holds the
 * critical section from its checks to the copy back, because the DSP's settings and the row buffer
 * are shared between calls. Init and Uninit do not take that lock, so they must not overlap an
 * apply call.
 */
#include "engines/LensFlareEffect.h"

#include <cstring>
#include <iterator>
#include <new>
#include "kel/KelEngineParams.h"
#include "kel/KelImage.h"
#include "platform/Win32.h"
#include "runtime/DumpMsg.h"

namespace ParamMgr {

LensFlareEffect::LensFlareEffect() { InitializeCriticalSection(&m_csLensFlare); }

LensFlareEffect::~LensFlareEffect() {
  // Named with its class because a destructor cannot reach an override of a derived class anyway.
  LensFlareEffect::Uninit();
  DeleteCriticalSection(&m_csLensFlare);
}

HRESULT LensFlareEffect::Init(bool interop) {
  try {
    return m_fnInit(interop);
  } catch (const std::bad_alloc&) {
    DumpMsgW(u"ParamMgr::LensFlareEffect::Init Error. Out of memory");
    return E_OUTOFMEMORY;
  } catch (...) {
    DumpMsgW(u"ParamMgr::LensFlareEffect::Init Error. Exception");
    return E_FAIL;
  }
}

HRESULT LensFlareEffect::m_fnInit(bool interop) {
  std::u16string path = BuildModulePath(interop, kQuvFolder, kQuvPlugInHostModule);
  if (!LoadDLL(path, &m_hModule)) return E_FAIL;
  if (auto getHost = FindEntry<PFN_GetPlugInHost>(m_hModule, "GetPlugInHost")) m_pPlugInHost = getHost();

  // LoadDLL has accepted the path, so it fits the buffer.
  WCHAR folder[MAX_PATH] = {};
  // The terminator is not copied; the zeroed array supplies it.
  std::memcpy(folder, path.c_str(), path.size() * sizeof(WCHAR));
  PathRemoveFileSpecW(folder);
  DumpMsgW(u"ParamMgr::LensFlareEffect::Init Path = %s", folder);

  HRESULT hr = E_FAIL;
  // Without a host or a real folder the result stays E_FAIL. The module then remains loaded until
  // Uninit.
  if (m_pPlugInHost && PathIsDirectoryW(folder)) {
    m_pPlugInHost->SetPlugInFolder(folder, 1);
    hr = m_pPlugInHost->OpenPlugIn(kLensFlarePlugIn, &m_pLensFlareDsp);
  }
  return hr;
}

HRESULT LensFlareEffect::Uninit() {
  if (m_pPlugInHost) {
    // Closed before UnloadDLL, because the host's code lives in the module.
    m_pPlugInHost->ClosePlugIn(m_pLensFlareDsp);
  }
  // The host has no release function.
  m_pPlugInHost = nullptr;
  m_pLensFlareDsp = nullptr;
  UnloadDLL(&m_hModule);
  return S_OK;
}

// ---- apply operation ----------------------------------------------------------

namespace {

struct FlarePoint {
  float x;
  float y;
};

// A position of the block (fractions, y from the bottom) as fractions of the
// frame with y from the top, placed in the roi when it has a width or height.
FlarePoint FramePosition(const DspFrameTask& frame, float x, float y) {
  const TaskRoi& roi = frame.roi;
  // Without a roi only y changes: (0.25, 0.25) becomes (0.25, 0.75).
  if (roi.width == 0 && roi.height == 0) return {x, 1.0f - y};
  const float w = static_cast<float>(frame.nDestWidth);
  const float h = static_cast<float>(frame.nDestHeight);
  // In a 1000 x 500 frame with a 400 x 200 roi at (100, 50), the position (0.5, 0.25) gives x =
  // (100 + 200) / 1000 = 0.3 and y = (50 + 150) / 500 = 0.4.
  return {(static_cast<float>(roi.x) + static_cast<float>(roi.width) * x) / w,
          (static_cast<float>(roi.y) + static_cast<float>(roi.height) * (1.0f - y)) / h};
}

}  // namespace

HRESULT LensFlareEffect::ApplyLensFlare(const DspFrameTask* frame, const EngineEffectParams* params) {
  constexpr const WCHAR* kMethod = u"ParamMgr::LensFlareEffect::ApplyLensFlare";
  if (!CheckInputs(kMethod, {{frame, u"frame"}, {params, u"params"}})) return E_POINTER;
  return NoThrowApply(kMethod, [&]() -> HRESULT {
    CAutoCriticalSection lock(&m_csLensFlare);
    if (FailedChecks({{!m_pLensFlareDsp, u"ParamMgr::LensFlareEffect::ApplyLensFlare pLensFlareDsp is NULL\n"},
                      {params->hrLensFlareGetParam < 0,
                       u"ParamMgr::LensFlareEffect::ApplyLensFlare hrLensFlareGetParam is fail\n"}}))
      return E_FAIL;
    if (!CheckDestFrame(kMethod, *frame)) return E_INVALIDARG;

    // The DSP is told only the width and height: it works on rows of
    // 4 x nDestWidth bytes, packed. Other rows go through a packed copy.
    const UINT width = frame->nDestWidth;
    const UINT height = frame->nDestHeight;
    const size_t rowBytes = size_t{width} * 4;
    const size_t destStride = frame->nDestStride;
    // A width of 1920 gives rows of 7680 bytes: a stride of 7680 is processed directly in the
    // frame, one of 8192 through m_rows.
    const bool packed = destStride == rowBytes;
    BYTE* pixels = frame->destBuffer;
    if (!packed) {
      pixels = m_rows.Get(uint64_t{rowBytes} * height);
      if (pixels == nullptr) {
        DumpMsgW(u"%s Error. Out of memory for %u rows of %I64u bytes", kMethod, height,
                 static_cast<uint64_t>(rowBytes));
        return E_OUTOFMEMORY;
      }
    }
    DumpMsgW(u"ParamMgr::LensFlareEffect::ApplyLensFlare m_fnApplyLensFlareEffect dspProcess Begin\n");
    const LensFlareParam& block = params->lensFlare;
    const FlarePoint light = FramePosition(*frame, block.fLightPosX, block.fLightPosY);
    const FlarePoint centre = FramePosition(*frame, block.fCenterPosX, block.fCenterPosY);
    // The place in this array is the parameter index, so the order must stay: light is 2 and
    // centre is 5. Addresses are handed over, and the two local points stay alive until after
    // Process.
    const void* values[] = {&block.nSetting, &block.nList1, &light,        &block.nList2, &block.nOpacity,
                            &centre,         &block.nList4, &block.nList5, &block.nList6};
    for (UINT index = 0; index < std::size(values); ++index) m_pLensFlareDsp->SetParameter(index, values[index]);
    if (!packed) CopyRows(pixels, rowBytes, frame->destBuffer, destStride, rowBytes, height);
    m_pLensFlareDsp->SetFormat(width, height, 2, 0, 0, 0);
    // Input and output are the same buffer, so the DSP overwrites its source.
    m_pLensFlareDsp->SetInput(0, pixels, 0, 0);
    m_pLensFlareDsp->SetOutput(0, pixels);
    m_pLensFlareDsp->Process();
    // Copies back rowBytes of each row, which leaves the padding at the row ends of the frame as
    // it was.
    if (!packed) CopyRows(frame->destBuffer, destStride, pixels, rowBytes, rowBytes, height);
    DumpMsgW(u"ParamMgr::LensFlareEffect::ApplyLensFlare m_fnApplyLensFlareEffect dspProcess End\n");
    return S_OK;
  });
}

}  // namespace ParamMgr
