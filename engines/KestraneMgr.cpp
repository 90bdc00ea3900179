/*
 * Loads an engine module and uses it to draw six effects into the destination buffer of a frame.
 * Setup makes a separate engine for each effect and one effect object from each engine; teardown
 * goes through effects, then engines, then the module. Each apply operation checks its pointers,
 * takes the lock of its own effect, logs the reasons not to draw, checks the frame and only then
 * calls the engine. Calls for different effects can therefore overlap, while two for the same
 * effect wait. Setup and teardown take none of these locks, so neither may run alongside an apply
 * operation.
 */
#include "engines/KestraneMgr.h"

#include <cstring>
#include <memory>
#include <new>
#include "engines/EngineFrame.h"
#include "engines/EngineImageFile.h"
#include "engines/LightSourceMarker.h"
#include "kel/KelEngineParams.h"
#include "kel/KelImage.h"
#include "platform/Saturate.h"
#include "platform/Win32.h"
#include "runtime/DumpMsg.h"

namespace ParamMgr {

// The result of Init is dropped here, so construction succeeds even without the module. The apply
// operations find out through their null check on the effect and return E_FAIL.
KestraneMgr::KestraneMgr(bool interop) {
  InitializeCriticalSection(&m_csSingleSourceLightRays);
  InitializeCriticalSection(&m_csDirectionalLightRays);
  InitializeCriticalSection(&m_csSparkle);
  InitializeCriticalSection(&m_csBokeh);
  InitializeCriticalSection(&m_csGlitch);
  InitializeCriticalSection(&m_csGlow);
  KestraneMgr::Init(interop);
}

// Uninit runs first because it still calls into the engine. It does not enter the critical
// sections, so the owner must make sure that no apply operation is running or waiting before
// destruction starts.
KestraneMgr::~KestraneMgr() {
  KestraneMgr::Uninit();
  DeleteCriticalSection(&m_csGlow);
  DeleteCriticalSection(&m_csGlitch);
  DeleteCriticalSection(&m_csBokeh);
  DeleteCriticalSection(&m_csSparkle);
  DeleteCriticalSection(&m_csDirectionalLightRays);
  DeleteCriticalSection(&m_csSingleSourceLightRays);
}

// Turns exceptions from m_fnInit into failure codes, which also keeps them from leaving the
// constructor. Whatever was created before a failure stays in the members, where Uninit finds and
// releases it.
HRESULT KestraneMgr::Init(bool interop) {
  HRESULT hr = E_FAIL;
  try {
    hr = m_fnInit(interop);
  } catch (const std::bad_alloc&) {
    DumpMsgW(u"ParamMgr::KestraneMgr::Init Error. Out of memory");
    hr = E_OUTOFMEMORY;
  } catch (...) {
    DumpMsgW(u"ParamMgr::KestraneMgr::Init Error. Exception");
    hr = E_FAIL;
  }
  DumpMsgW(u"ParamMgr::KestraneMgr::Init [Kestrane] TID Pointer = (%p, %p, %p, %p, %p)", m_pDirectionalLightRays,
           m_pSingleSourceLightRays, m_pSparkle, m_pBokeh, m_pGlitch);
  return hr;
}

// Fails only when the module does not load or lacks its factory function. An engine or effect that
// cannot be created does not change the S_OK: its pointer is tested where it is used, so one
// missing effect leaves the others working.
HRESULT KestraneMgr::m_fnInit(bool interop) {
  std::u16string path = BuildModulePath(interop, kKernelPhotoFolder, kKestraneModule);
  if (interop) DumpMsgW(u"ParamMgr::KestraneMgr::InitInterop module name = %s", path.c_str());
  if (!LoadDLL(path, &m_hModule)) return E_FAIL;
  auto create = FindEntry<PFN_CreateKestraneEngine>(m_hModule, "CreateKestraneEngine");
  // This return leaves the module loaded; Uninit unloads it.
  if (!create) return E_FAIL;

  // Both light-rays effects are created with the same id but from separate engines, so they share
  // neither an engine nor a lock.
  create(&m_pDirectionalEngine);
  if (m_pDirectionalEngine) m_pDirectionalEngine->CreateEffect(&m_pDirectionalLightRays, TID_LIGHT_RAYS);
  create(&m_pSingleSourceEngine);
  if (m_pSingleSourceEngine) m_pSingleSourceEngine->CreateEffect(&m_pSingleSourceLightRays, TID_LIGHT_RAYS);
  create(&m_pSparkleEngine);
  create(&m_pBokehEngine);
  if (m_pSparkleEngine) {
    // This record is a member because Prepare and ApplySparkle receive the same one on each call.
    m_sparkleInstance.nMode = 2;
    m_pSparkleEngine->CreateEffect(&m_pSparkle, TID_SPARKLE);
  }
  if (m_pBokehEngine) m_pBokehEngine->CreateEffect(&m_pBokeh, TID_BOKEH);
  create(&m_pGlitchEngine);
  if (m_pGlitchEngine) m_pGlitchEngine->CreateEffect(&m_pGlitch, TID_GLITCH);
  create(&m_pGlowEngine);
  if (m_pGlowEngine) m_pGlowEngine->CreateEffect(&m_pGlow, TID_GLOW);
  return S_OK;
}

// Clears the pointer even when there is no engine to delete the effect, so later null checks see
// it as gone.
void KestraneMgr::m_fnDeleteEffect(KestraneEngine* engine, KestraneEffect** effect, uint64_t tid) {
  if (engine) engine->DeleteEffect(effect, tid);
  *effect = nullptr;
}

// An effect has to be deleted by the engine that made it, with the id it was created with, so all
// effects go before any engine. Failures are at most logged, and the return value is S_OK in each
// case.
HRESULT KestraneMgr::Uninit() {
  // The two light-rays effects.
  struct LightRays {
    KestraneEffect** effect;
    KestraneEngine* engine;
  };
  const LightRays lightRays[] = {{&m_pDirectionalLightRays, m_pDirectionalEngine},
                                 {&m_pSingleSourceLightRays, m_pSingleSourceEngine}};
  for (const LightRays& lr : lightRays) {
    if (*lr.effect) {
      DumpMsgW(u"ParamMgr::KestraneMgr::Uninit [Kestrane] Agent Dtor");
      // E_POINTER only marks the missing engine in the log line below; teardown goes on.
      HRESULT hr = lr.engine ? lr.engine->DeleteEffect(lr.effect, TID_LIGHT_RAYS) : E_POINTER;
      *lr.effect = nullptr;
      DumpMsgW(u"ParamMgr::KestraneMgr::Uninit [Kestrane] Agent DeleteEffect hr=%d", hr);
    } else {
      DumpMsgW(u"ParamMgr::KestraneMgr::Uninit [Kestrane] Agent ByPass");
    }
  }

  if (m_pSparkle) {
    DumpMsgA("[SparkleInstance][Uninit] Entry");
    // The cast relies on m_pSparkle having been created with TID_SPARKLE; the casts below depend
    // on their ids in the same way. The instance is reset while the effect still exists.
    HRESULT hr = static_cast<KestraneSparkleEffect*>(m_pSparkle)->ResetInstance();
    DumpMsgA("[SparkleInstance][Uninit] End, hr=%d", hr);
    m_fnDeleteEffect(m_pSparkleEngine, &m_pSparkle, TID_SPARKLE);
  }
  if (m_pBokeh) {
    // ApplyBokehEffect does not call EndFrame itself, so this is where the bokeh effect gets that
    // call, just before it is deleted.
    static_cast<KestraneBokehEffect*>(m_pBokeh)->EndFrame();
    m_fnDeleteEffect(m_pBokehEngine, &m_pBokeh, TID_BOKEH);
  }
  if (m_pGlitch) {
    static_cast<KestraneGlitchEffect*>(m_pGlitch)->EndFrame();
    m_fnDeleteEffect(m_pGlitchEngine, &m_pGlitch, TID_GLITCH);
  }
  if (m_pGlow) {
    static_cast<KestraneRegionEffect*>(m_pGlow)->EndFrame();
    m_fnDeleteEffect(m_pGlowEngine, &m_pGlow, TID_GLOW);
  }

  // Holds the addresses of the members, so that the loops below clear the members themselves and
  // not copies.
  KestraneEngine** engines[] = {&m_pDirectionalEngine, &m_pSingleSourceEngine, &m_pSparkleEngine,
                                &m_pBokehEngine,       &m_pGlitchEngine,       &m_pGlowEngine};
  // The delete function lives in the module, so it has to be looked up and called before
  // UnloadDLL.
  if (auto destroy = FindEntry<PFN_DeleteKestraneEngine>(m_hModule, "DeleteKestraneEngine")) {
    for (KestraneEngine** engine : engines) {
      if (*engine) destroy(engine);
      *engine = nullptr;
    }
  }
  UnloadDLL(&m_hModule);
  // Objects of the module do not outlive it.
  for (KestraneEngine** engine : engines) *engine = nullptr;
  return S_OK;
}

// ---- apply operations -------------------------------------------------------

namespace {

// Logs each failing check in order; true when any failed.
bool AnyFailed(std::initializer_list<ApplyCheck> checks) {
  bool failed = false;
  for (const ApplyCheck& check : checks) {
    // There is no early exit, so one call can log several reasons. The braced list is built in
    // full before the call, which means that a check must not depend on an earlier one having
    // passed.
    if (!check.failed) continue;
    DumpMsgW(u"%s", check.log);
    failed = true;
  }
  return failed;
}

}  // namespace

// What differs between the two light-rays operations.
struct KestraneMgr::LightRaysOp {
  const WCHAR* method;
  // The lock, effect, result and block are pointers to members, so one static table holds no
  // object's address and works for any manager and any parameter set.
  CRITICAL_SECTION KestraneMgr::*lock;
  KestraneEffect* KestraneMgr::*effect;
  HRESULT EngineEffectParams::*result;
  LightRaysParam EngineEffectParams::*block;
  // The next three texts belong to the three gate checks, in the order they are made; failLog is
  // for a failed Apply.
  const WCHAR* nullLog;
  const WCHAR* resultLog;
  const WCHAR* gateLog;
  const WCHAR* failLog;
  bool marker;  // the single-source rays draw the light-source marker
};

// Shared body of both light-rays operations. E_POINTER means a null argument, E_FAIL a closed gate
// or a failed effect, and E_INVALIDARG an unusable frame. The caller's parameters are only read,
// since the effect works on a copy of the block.
HRESULT KestraneMgr::m_fnApplyLightRays(const LightRaysOp& op, const DspFrameTask* frame,
                                        EngineEffectParams* params) {
  if (!CheckInputs(op.method, {{frame, u"frame"}, {params, u"params"}})) return E_POINTER;
  return NoThrowApply(op.method, [&]() -> HRESULT {
    // Taken before the effect pointer is read and held past EndFrame, so that two threads cannot
    // mix their Prepare, Apply and EndFrame calls on one effect.
    CAutoCriticalSection lock(&(this->*op.lock));
    const LightRaysParam& block = params->*op.block;
    // Compared in double: below 0.001 (or not a number) the rays do nothing.
    const bool weak = !(static_cast<double>(block.fIntensity) >= 0.001);
    if (AnyFailed({{!(this->*op.effect), op.nullLog}, {params->*op.result < 0, op.resultLog}, {weak, op.gateLog}}))
      return E_FAIL;
    // Comes after the gate, so an effect that is switched off gives E_FAIL even when the frame is
    // bad too.
    if (!CheckDestFrame(op.method, *frame)) return E_INVALIDARG;
    auto* rays = static_cast<KestraneRegionEffect*>(this->*op.effect);
    const UINT width = frame->nDestWidth;
    const UINT height = frame->nDestHeight;
    const UINT stride = frame->nDestStride;
    rays->Prepare(width, height);
    // Apply gets a record it can change. The images filled in here and anything the effect writes
    // stay out of params, and the marker test below reads the copy.
    LightRaysParam record = block;
    // The first image is the whole destination and the third is the block's region clipped to it,
    // given as left, top, right and bottom. Both point at the same pixels, so the rays are drawn
    // in place. The second has a size but no buffer, with one byte per pixel in its stride.
    SetEffectImage(record.image[0], frame->destBuffer, width, height, stride, 4, 0);
    SetEffectImage(record.image[1], nullptr, width, height, width, 1, 2);
    SetEffectImage(record.image[2],
                   ClipToFrame(*frame, block.nRegion[0], block.nRegion[1], block.nRegion[2], block.nRegion[3]), stride);
    const HRESULT hr = rays->Apply(&record);
    // Called before the result is looked at, so that a failed Apply is closed as well.
    rays->EndFrame();
    if (FAILED(hr)) {
      DumpMsgW(u"%s", op.failLog);
      return E_FAIL;
    }
    // The record's own switch as the effect left it.
    if (op.marker && params->bLightSourceMarker != 0 && record.bFlag != 0)
      DrawLightSourceMarker(frame->destBuffer, width, height, stride, ComputeLightSourceMarker(record, width, height));
    // A success code from the effect is passed on unchanged; the other apply operations return
    // S_OK for any success.
    return hr;
  });
}

HRESULT KestraneMgr::ApplySingleSourceLightRays(const DspFrameTask* frame, EngineEffectParams* params) {
  // Built on the first call and then shared; its texts are literals, so the stored pointers stay
  // valid.
  static const LightRaysOp op{
      u"ParamMgr::KestraneMgr::ApplySingleSourceLightRays",
      &KestraneMgr::m_csSingleSourceLightRays,
      &KestraneMgr::m_pSingleSourceLightRays,
      &EngineEffectParams::hrSSLightRaysGetParam,
      &EngineEffectParams::ssLightRays,
      u"ParamMgr::KestraneMgr::ApplySingleSourceLightRays pLightRays is NULL\n",
      u"ParamMgr::KestraneMgr::ApplySingleSourceLightRays hrSSLightRaysGetParam is fail\n",
      u"ParamMgr::KestraneMgr::ApplySingleSourceLightRays light_intensity is not effective\n",
      u"ParamMgr::KestraneMgr::ApplySingleSourceLightRays SSLR Apply Effect Failed",
      true};
  return m_fnApplyLightRays(op, frame, params);
}

HRESULT KestraneMgr::ApplyDirectionalLightRays(const DspFrameTask* frame, EngineEffectParams* params) {
  // Same steps as the single-source rays with its own lock, effect, block and texts, but without
  // the marker.
  static const LightRaysOp op{
      u"ParamMgr::KestraneMgr::ApplyDirectionalLightRays",
      &KestraneMgr::m_csDirectionalLightRays,
      &KestraneMgr::m_pDirectionalLightRays,
      &EngineEffectParams::hrDLightRaysGetParam,
      &EngineEffectParams::dLightRays,
      u"ParamMgr::KestraneMgr::ApplyDirectionalLightRays pLightRays is NULL\n",
      u"ParamMgr::KestraneMgr::ApplyDirectionalLightRays hrDLightRaysGetParam is fail\n",
      u"ParamMgr::KestraneMgr::ApplyDirectionalLightRays light_intensity is not effective\n",
      u"ParamMgr::KestraneMgr::ApplyDirectionalLightRays DLR Apply Effect Failed",
      false};
  return m_fnApplyLightRays(op, frame, params);
}

// S_OK does not prove that something was drawn: a missing or refused image resets the instance and
// also returns S_OK. ApplyBokehEffect answers E_FAIL in those cases.
HRESULT KestraneMgr::ApplySparkleEffect(const DspFrameTask* frame, EngineEffectParams* params) {
  constexpr const WCHAR* kMethod = u"ParamMgr::KestraneMgr::ApplySparkleEffect";
  if (!CheckInputs(kMethod, {{frame, u"frame"}, {params, u"params"}})) return E_POINTER;
  return NoThrowApply(kMethod, [&]() -> HRESULT {
    CAutoCriticalSection lock(&m_csSparkle);
    SparkleParam& block = params->sparkle;
    if (AnyFailed({{!m_pSparkle, u"ParamMgr::KestraneMgr::ApplySparkleEffect pSparkle is NULL\n"},
                   {params->hrSparkleGetParam < 0, u"ParamMgr::KestraneMgr::ApplySparkleEffect hrSparkleGetParam is fail\n"},
                   {block.nSparkleId == -1,
                    u"ParamMgr::KestraneMgr::ApplySparkleEffect sparkle ID is empty(Not apply sparkle effect) \n"}}))
      return E_FAIL;
    if (!CheckDestFrame(kMethod, *frame)) return E_INVALIDARG;
    auto* sparkle = static_cast<KestraneSparkleEffect*>(m_pSparkle);

    // The roi when it has a size, else the whole frame.
    const TaskRoi& roi = frame->roi;
    // A zero in either dimension selects the whole frame. ClipToFrame takes two corners, so a roi
    // at (10, 20) of 100 by 50 becomes (10, 20) to (110, 70). The sums are made in 64 bits, so a
    // large position plus a size cannot wrap before it is clipped.
    const FrameRegion region = roi.width != 0 && roi.height != 0
                                   ? ClipToFrame(*frame, roi.x, roi.y, int64_t{roi.x} + roi.width, int64_t{roi.y} + roi.height)
                                   : ClipToFrame(*frame, 0, 0, frame->nDestWidth, frame->nDestHeight);
    EffectImage image;
    SetEffectImage(image, region, frame->nDestStride);
    // The settings are a byte range inside the block. Prepare gets a local copy of them, while
    // ApplySparkle below is given the block's own bytes, so changes made to the copy do not reach
    // it.
    BYTE* blockSettings = reinterpret_cast<BYTE*>(&block) + kSparkleSettingsOffset;
    BYTE settings[kSparkleSettingsSize];
    std::memcpy(settings, blockSettings, sizeof settings);
    sparkle->Prepare(&image, &m_sparkleInstance, settings);

    const BlockPath path = ReadBlockPath(block.szImagePath);
    if (!BlockPathExists(path)) {
      DumpMsgW(u"ParamMgr::KestraneMgr::ApplySparkleEffect Sparkle Image Path:%s doesn't exist\n", path.text.c_str());
      StorePath(m_szSparklePath, {});  // only a loaded image stays cached
      sparkle->ResetInstance();
      return S_OK;
    }
    if (path.text != m_szSparklePath) {
      // Cleared before the load and stored again only after SetTexture. A load that fails or
      // throws in between leaves no cached path behind, so the next call tries the file again
      // instead of taking the old texture for the new one.
      StorePath(m_szSparklePath, {});
      CLockedImageFile file(path.text.c_str());
      // CopyRows is told the stride but not the size of the buffer, so the image must have exactly
      // the expected side before it is copied.
      if (!file.Locked() || file.Width() != kSparkleTextureSide || file.Height() != kSparkleTextureSide) {
        DumpMsgW(u"ParamMgr::KestraneMgr::ApplySparkleEffect Error. Sparkle Image Path:%s refused: %s %ux%u\n",
                 path.text.c_str(), file.Locked() ? u"size" : u"cannot be read", file.Width(), file.Height());
        sparkle->ResetInstance();
        return S_OK;
      }
      constexpr size_t kStride = size_t{kSparkleTextureSide} * 4;
      std::unique_ptr<BYTE[]> pixels(new (std::nothrow) BYTE[kStride * kSparkleTextureSide]());
      if (!pixels) {
        DumpMsgW(u"ParamMgr::KestraneMgr::ApplySparkleEffect Error. Out of memory for the texture");
        return E_OUTOFMEMORY;
      }
      file.CopyRows(pixels.get(), kStride);
      // Starts from the block's image to keep the fields not set below. The block itself never
      // points at pixels, which is freed when this scope ends.
      EffectImage texture = block.image;
      texture.pData = pixels.get();
      texture.nWidth = kSparkleTextureSide;
      texture.nHeight = kSparkleTextureSide;
      texture.nStride = static_cast<UINT>(kStride);
      sparkle->SetTexture(&texture);  // the effect keeps its own copy
      StorePath(m_szSparklePath, path.text);
    }
    // A second descriptor of the same pixels, so the effect reads and writes in place.
    EffectImage image2 = image;
    // Relative to the image, which covers just the clipped region, and not to the frame: the 100
    // by 50 roi above, if it lies fully inside the frame, gives {0, 0, 100, 50}.
    int32_t rect[4] = {0, 0, static_cast<int32_t>(region.nWidth), static_cast<int32_t>(region.nHeight)};
    sparkle->ApplySparkle(&m_sparkleInstance, blockSettings, blockSettings, &image, &image2, rect);
    return S_OK;
  });
}

// Unlike the light rays and the glow, this operation writes into the caller's parameter block. Its
// image descriptor is left pointing at m_bokehTexture, so it must not be used after the manager is
// gone, and a later load changes the pixels behind it.
HRESULT KestraneMgr::ApplyBokehEffect(const DspFrameTask* frame, EngineEffectParams* params) {
  constexpr const WCHAR* kMethod = u"ParamMgr::KestraneMgr::ApplyBokehEffect";
  if (!CheckInputs(kMethod, {{frame, u"frame"}, {params, u"params"}})) return E_POINTER;
  return NoThrowApply(kMethod, [&]() -> HRESULT {
    CAutoCriticalSection lock(&m_csBokeh);
    BokehParam& block = params->bokeh;
    const BlockPath path = ReadBlockPath(block.szImagePath);
    // Looked up before the gate, so a missing file is logged and the cached path cleared even when
    // another check fails as well.
    const bool missing = !BlockPathExists(path);
    const bool failed =
        AnyFailed({{!m_pBokeh, u"ParamMgr::KestraneMgr::ApplyBokehEffect pBokeh is NULL\n"},
                   {params->hrBokehGetParam < 0, u"ParamMgr::KestraneMgr::ApplyBokehEffect hrBokehGetParam is fail\n"},
                   {block.nBokehId == -1,
                    u"ParamMgr::KestraneMgr::ApplyBokehEffect bokeh ID is empty(Not apply bokeh effect) \n"}});
    if (missing) {
      DumpMsgW(u"ParamMgr::KestraneMgr::ApplyBokehEffect Bokeh Image Path:%s doesn't exist\n", path.text.c_str());
      StorePath(m_szBokehPath, {});  // only a loaded image stays cached
    }
    if (failed || missing) return E_FAIL;
    if (!CheckDestFrame(kMethod, *frame)) return E_INVALIDARG;

    // A new image is read before any engine call: one that cannot be used
    // fails the gate like a missing file.
    std::unique_ptr<CLockedImageFile> file;
    // The file pointer stays null while the cached path still matches; below, that decides whether
    // the texture is filled again. Clearing the path first means that a refused image is not taken
    // for a loaded one on the next call.
    if (path.text != m_szBokehPath) {
      StorePath(m_szBokehPath, {});
      file = std::make_unique<CLockedImageFile>(path.text.c_str());
      if (!file->Locked() || file->Width() != kBokehTextureSide || file->Height() != kBokehTextureSide) {
        DumpMsgW(u"ParamMgr::KestraneMgr::ApplyBokehEffect Error. Bokeh Image Path:%s refused: %s %ux%u\n",
                 path.text.c_str(), file->Locked() ? u"size" : u"cannot be read", file->Width(), file->Height());
        return E_FAIL;
      }
    }
    auto* bokeh = static_cast<KestraneBokehEffect*>(m_pBokeh);
    block.nReserved23C = 1;
    block.nReserved240 = 0;
    block.bReserved244[1] = 0;

    // The settings' region, placed at the roi.
    const FrameOrigin origin = RoiOrigin(frame->roi);
    // Only the size comes from the settings; the position comes from the roi. A region of {100,
    // 50, 300, 200} with the origin at (10, 20) gives w = 200 and h = 150, so the corners are (10,
    // 20) and (210, 170) before clipping.
    const int64_t w = int64_t{block.nRegion[2]} - block.nRegion[0];
    const int64_t h = int64_t{block.nRegion[3]} - block.nRegion[1];
    const FrameRegion region = ClipToFrame(*frame, origin.x, origin.y, origin.x + w, origin.y + h);
    EffectImage image;
    SetEffectImage(image, region, frame->nDestStride);
    bokeh->Prepare(&image);

    // The texture is kept in a member between calls, so an unchanged path needs no second read.
    // The path is stored only once the pixels are there, and bReserved2B8 is 1 in the call that
    // filled the texture and 0 when it is reused.
    if (file) {
      file->CopyRows(m_bokehTexture, size_t{kBokehTextureSide} * 4);
      StorePath(m_szBokehPath, path.text);
      block.bReserved2B8 = 1;
    } else {
      block.bReserved2B8 = 0;
    }
    block.bokehImage.pData = m_bokehTexture;
    block.bokehImage.nWidth = kBokehTextureSide;
    block.bokehImage.nHeight = kBokehTextureSide;
    block.bokehImage.nStride = kBokehTextureSide * 4;
    EffectImage empty;
    SetEffectImage(empty, nullptr, 0, 0, 0, 4, 0);
    EffectImage image2 = image;
    int32_t rect[4] = {0, 0, static_cast<int32_t>(region.nWidth), static_cast<int32_t>(region.nHeight)};
    // No result is taken from Apply, so the S_OK below says that the effect was called, not that
    // it succeeded.
    bokeh->Apply(reinterpret_cast<BYTE*>(&block) + kBokehSettingsOffset, &block.bokehImage, &image, &empty, &image2,
                 rect);
    return S_OK;
  });
}

// The effect works on a temporary copy of the destination. The original pixels stay in the frame
// until the end, where they are needed to fade the glitch.
HRESULT KestraneMgr::ApplyGlitchEffect(const DspFrameTask* frame, EngineEffectParams* params) {
  constexpr const WCHAR* kMethod = u"ParamMgr::KestraneMgr::ApplyGlitchEffect";
  if (!CheckInputs(kMethod, {{frame, u"frame"}, {params, u"params"}})) return E_POINTER;
  return NoThrowApply(kMethod, [&]() -> HRESULT {
    CAutoCriticalSection lock(&m_csGlitch);
    const GlitchParam& block = params->glitch;
    const int32_t id = static_cast<int32_t>(block.nGlitchId);
    // A strength of exactly 100 would fade the glitch out completely, so it is turned away before
    // any copying. As with a missing id, the caller sees E_FAIL and an unchanged frame.
    if (AnyFailed({{!m_pGlitch, u"ParamMgr::KestraneMgr::ApplyGlitchEffect pGlitch is NULL"},
                   {params->hrGlitchGetParam < 0, u"ParamMgr::KestraneMgr::ApplyGlitchEffect hrGlitchGetParam fail"},
                   {id == -1, u"ParamMgr::KestraneMgr::ApplyGlitchEffect apply no effect"},
                   {block.fStrength == 100.0f, u"ParamMgr::KestraneMgr::ApplyGlitchEffect bypass apply effect"}}))
      return E_FAIL;
    if (!CheckDestFrame(kMethod, *frame)) return E_INVALIDARG;
    const UINT width = frame->nDestWidth;
    const UINT height = frame->nDestHeight;
    // Widened before multiplying, so that a large width cannot wrap in 32 bits and slip past the
    // stride check.
    const size_t rowBytes = size_t{width} * 4;
    // The temporary copy uses the source stride although its pixels come from the destination. For
    // a width of 1920 a row takes 7680 bytes: a stride of 8192 leaves 512 bytes of padding, while
    // 7000 is refused because the rows would overlap and the last would run past the buffer.
    const size_t tempStride = frame->nSrcStride;
    // The engine is told the temp's rows lie nSrcStride apart.
    if (tempStride < rowBytes) {
      DumpMsgW(u"%s Error. nSrcStride=%u shorter than a row of nDestWidth=%u", kMethod, frame->nSrcStride, width);
      return E_INVALIDARG;
    }
    // The trailing parentheses zero the buffer, so the padding after each row has defined contents
    // when the engine gets it.
    std::unique_ptr<BYTE[]> temp(new (std::nothrow) BYTE[tempStride * height]());
    if (!temp) {
      DumpMsgW(u"%s Error. Out of memory for %u rows of %u bytes", kMethod, height, frame->nSrcStride);
      return E_OUTOFMEMORY;
    }
    const size_t destStride = frame->nDestStride;
    // Copied row by row because the two strides can differ; only the visible bytes of a row are
    // moved.
    for (size_t y = 0; y < height; ++y)
      std::memcpy(temp.get() + y * tempStride, frame->destBuffer + y * destStride, rowBytes);
    EffectImage in;
    SetEffectImage(in, temp.get(), width, height, frame->nSrcStride, 4, 0);
    // Both descriptors name the temporary buffer, so the glitch replaces the copy.
    EffectImage out = in;
    // The values first to fourth are fList4, fList3, fList1, fList2.
    GlitchRecord record{&in,
                        &out,
                        id,
                        KelSat::FloatToInt<int32_t>(block.fList1),
                        KelSat::FloatToInt<int32_t>(block.fList2),
                        KelSat::FloatToInt<int32_t>(block.fList3),
                        KelSat::FloatToInt<int32_t>(block.fList4)};
    auto* glitch = static_cast<KestraneGlitchEffect*>(m_pGlitch);
    glitch->Prepare(&record);
    const HRESULT hr = glitch->Apply(&record);
    // Strength 0 keeps the whole glitch; larger strengths fade it out.
    const float s = block.fStrength / 100.0f;
    // With strength 0 nothing of the original is kept, so the rows are copied straight back. A
    // strength of 25 gives s = 0.25 and mixes the copy with the pixels still in the frame.
    if (s == 0.0f) {
      for (size_t y = 0; y < height; ++y)
        std::memcpy(frame->destBuffer + y * destStride, temp.get() + y * tempStride, rowBytes);
    } else {
      Blend(frame->destBuffer, width, height, frame->nDestStride, temp.get(), frame->nSrcStride, s);
    }
    glitch->EndFrame();
    if (FAILED(hr)) {
      DumpMsgW(u"ParamMgr::KestraneMgr::ApplyGlitchEffect Glitch apply failed");
      return E_FAIL;
    }
    return S_OK;
  });
}

// Draws in place on the block's region; the frame's roi plays no part here. As with the light
// rays, the effect gets a copy of the block.
HRESULT KestraneMgr::ApplyGlowEffect(const DspFrameTask* frame, EngineEffectParams* params) {
  constexpr const WCHAR* kMethod = u"ParamMgr::KestraneMgr::ApplyGlowEffect";
  if (!CheckInputs(kMethod, {{frame, u"frame"}, {params, u"params"}})) return E_POINTER;
  return NoThrowApply(kMethod, [&]() -> HRESULT {
    CAutoCriticalSection lock(&m_csGlow);
    const GlowParam& block = params->glow;
    if (AnyFailed({{!m_pGlow, u"ParamMgr::KestraneMgr::ApplyGlowEffect m_pGlow is NULL"},
                   {params->hrGlowGetParam < 0, u"ParamMgr::KestraneMgr::ApplyGlowEffect hrGlowGetParam fail"}}))
      return E_FAIL;
    if (!CheckDestFrame(kMethod, *frame)) return E_INVALIDARG;
    const FrameRegion region =
        ClipToFrame(*frame, block.nRegion[0], block.nRegion[1], block.nRegion[2], block.nRegion[3]);
    auto* glow = static_cast<KestraneRegionEffect*>(m_pGlow);
    // The effect is prepared for the size of the clipped region, whereas the light rays are
    // prepared for the whole frame.
    glow->Prepare(region.nWidth, region.nHeight);
    GlowParam record = block;
    SetEffectImage(record.image[0], region, frame->nDestStride);
    SetEffectImage(record.image[1], nullptr, region.nWidth, region.nHeight, frame->nDestStride, 4, 0);
    SetEffectImage(record.image[2], region, frame->nDestStride);
    // The images cover just the region, so its coordinates are restated from their corner. A
    // region of {100, 50, 300, 200} inside a 1920 by 1080 frame becomes {0, 0, 200, 150}; the old
    // values would shift it a second time.
    record.nRegion[0] = 0;
    record.nRegion[1] = 0;
    record.nRegion[2] = static_cast<int32_t>(region.nWidth);
    record.nRegion[3] = static_cast<int32_t>(region.nHeight);
    const HRESULT hr = glow->Apply(&record);
    // Ends the frame for a failed Apply too, before the failure is reported as E_FAIL.
    glow->EndFrame();
    if (FAILED(hr)) {
      DumpMsgW(u"ParamMgr::KestraneMgr::ApplyGlowEffect Glow apply failed");
      return E_FAIL;
    }
    return S_OK;
  });
}

}  // namespace ParamMgr
