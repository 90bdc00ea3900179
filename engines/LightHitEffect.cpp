/*
 * Picks a template image by time, adjusts a copy of it with one engine and has a picture host
 * composite it into the destination frame. Init loads the two modules separately, and
 * ApplyLightHit needs objects from both. The last template is cached with its path, rotate/flip
 * code and size, so the file is read again only when the path or code changes or the last load
 * failed. The apply lock covers the cache, the working copy and the settings sent to both objects.
 * Init and Uninit do not take it and must not overlap an apply call.
 */
#include "engines/LightHitEffect.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <new>
#include "engines/EngineImageFile.h"
#include "kel/KelEngineParams.h"
#include "kel/KelImage.h"
#include "platform/Saturate.h"
#include "platform/Win32.h"
#include "runtime/DumpMsg.h"

namespace ParamMgr {

LightHitEffect::LightHitEffect() { InitializeCriticalSection(&m_csLightHit); }

LightHitEffect::~LightHitEffect() {
  LightHitEffect::Uninit();
  DeleteCriticalSection(&m_csLightHit);
}

HRESULT LightHitEffect::Init(bool interop) {
  try {
    return m_fnInit(interop);
  } catch (const std::bad_alloc&) {
    DumpMsgW(u"ParamMgr::LightHitEffect::Init Error. Out of memory");
    return E_OUTOFMEMORY;
  } catch (...) {
    DumpMsgW(u"ParamMgr::LightHitEffect::Init Error. Exception");
    return E_FAIL;
  }
}

HRESULT LightHitEffect::m_fnInit(bool interop) {
  HRESULT hr = E_FAIL;
  // The result depends on finding the create function, not on the pointer it fills in.
  // ApplyLightHit tests that pointer itself.
  if (LoadDLL(BuildModulePath(interop, kKernelPhotoFolder, kOptrelModule), &m_hModule)) {
    if (auto create = FindEntry<PFN_CreateOptrelEngine>(m_hModule, "CreateOptrelEngine")) {
      create(&m_pOptrelEngine);
      hr = S_OK;
    }
  }

  // The picture host does not change the result.
  std::u16string path = BuildModulePath(interop, kQuvFolder, kQuvPictureModule);
  DumpMsgW(u"ParamMgr::LightHitEffect::Init Path = %s", path.c_str());
  // This second module has its own handle beside m_hModule, and Uninit unloads both.
  if (!path.empty()) m_hPictureModule = LoadLibraryW(path.c_str());
  if (auto getHost = FindEntry<PFN_GetPiPHost2>(m_hPictureModule, "GetPiPHost2")) {
    m_pIQUVPicture = getHost(0);
    if (m_pIQUVPicture) {
      m_pIQUVPicture->SetOption54(1);
      m_pIQUVPicture->SetOption79(0);
    }
  }
  return hr;
}

HRESULT LightHitEffect::Uninit() {
  // The objects are given back through functions of their own modules, so this has to come before
  // the two UnloadDLL calls.
  if (m_pOptrelEngine) {
    if (auto destroy = FindEntry<PFN_DeleteOptrelEngine>(m_hModule, "DeleteOptrelEngine")) {
      destroy(&m_pOptrelEngine);
      m_pOptrelEngine = nullptr;
    }
  }
  if (m_pIQUVPicture) {
    // The host is shut down before it is released; the pointer is not used between release and
    // reset.
    m_pIQUVPicture->Shutdown();
    if (auto release = FindEntry<PFN_ReleasePiPHost2>(m_hPictureModule, "ReleasePiPHost2")) {
      release(m_pIQUVPicture);
      m_pIQUVPicture = nullptr;
    }
  }
  UnloadDLL(&m_hModule);
  UnloadDLL(&m_hPictureModule);
  // Objects of the modules do not outlive them.
  m_pOptrelEngine = nullptr;
  m_pIQUVPicture = nullptr;
  return S_OK;
}

// ---- apply operation ----------------------------------------------------------

namespace {

constexpr const WCHAR* kApplyLightHit = u"ParamMgr::LightHitEffect::ApplyLightHit";

// The template of the frame: the frame number of the time, rounded, modulo the
// cycle (a negative index counts as 0), then modulo the list's length.
size_t CycleIndex(float fps, int64_t time, size_t count) {
  // Time counts units of 100 ns, 10,000,000 to the second. At 30 fps a time of 20,000,000 is frame
  // 60; adding 0.5 before floor rounds to the nearest frame.
  const float frame = std::floor(fps * static_cast<float>(time) / 10000000.0f + 0.5f);
  // Frame 95 gives 95 % 90 = 5, and with three templates 5 % 3 = 2. The remainder keeps the sign
  // of the frame number, hence the test for a negative index.
  int32_t index = KelSat::FloatToInt<int32_t>(frame) % kLightHitCycle;
  if (index < 0) index = 0;
  // The count must not be 0; ApplyLightHit refuses an empty list before calling.
  return static_cast<size_t>(index) % count;
}

// The layer's scale and position as fractions of the frame, and its alpha.
PictureLayerTransform LayerTransform(const DspFrameTask& frame, const LightHitParam& block) {
  const float fw = static_cast<float>(frame.nDestWidth);
  const float fh = static_cast<float>(frame.nDestHeight);
  const TaskRoi& roi = frame.roi;
  const float roiX = static_cast<float>(roi.x);
  const float roiY = static_cast<float>(roi.y);
  const float roiW = static_cast<float>(roi.width);
  const float roiH = static_cast<float>(roi.height);
  const float scaleX = block.fList9;
  const float scaleY = block.fList10;
  float sx = 1.0f;
  float sy = 1.0f;
  // With no roi the layer is a square of the frame's height: 1920 x 1080 gives sx = 0.5625 and sy
  // = 1. With a roi and both scales at 1 it is a square of the roi's height. Other scales start
  // from 1 and 1.
  if (roi.width == 0 && roi.height == 0) {
    sx = fh / fw;
  } else if (scaleX == 1.0f && scaleY == 1.0f) {
    sx = roiH / fw;
    sy = roiH / fh;
  }
  // Equal scales multiply the factors chosen above, while unequal ones replace them.
  if (scaleX == scaleY) {
    sx *= scaleX;
    sy *= scaleY;
  } else {
    const float a = scaleX * roiW;
    const float b = scaleY * roiH;
    const bool portrait = frame.nAspectRatioX == 9 && frame.nAspectRatioY == 16;
    // One length serves both axes, which keeps the layer square in pixels. Scales 0.5 and 1 in an
    // 800 x 600 roi give a = 400 and b = 600, so m is 400, or 600 when the aspect ratio is 9:16.
    const float m = portrait ? std::max(a, b) : std::min(a, b);
    sx = m / fw;
    sy = m / fh;
  }
  float px = block.fPositionX;
  float py = block.fPositionY;
  // A position inside the roi is turned into one of the frame: with roi x 480, width 960 and frame
  // width 1920, 0.25 becomes (480 + 240) / 1920 = 0.375. Otherwise the position already refers to
  // the frame.
  if (block.bRegionRelative) {
    px = (roiX + roiW * px) / fw;
    py = (roiY + roiH * py) / fh;
  }
  PictureLayerTransform t{};
  t.f8 = 1.0f;
  t.f16[0] = t.f16[1] = 1.0f;
  t.f28 = 1.0f;
  t.fScaleX = sx;
  t.fScaleY = sy;
  t.fG = block.fList11;
  // Truncated: A = 0 gives 254; values outside 0 to 100 are held to 0..255.
  t.nAlpha = static_cast<BYTE>(std::clamp(KelSat::ToInt32((100.0 - block.nList1) * 2.55), 0, 255));
  t.fPosX = px;
  t.fPosY = py;
  return t;
}

// These settings are the same for every frame. Fields not set here are zero from the braces, and
// nValues must have room for the ten entries.
PictureClipSettings ClipSettings() {
  PictureClipSettings clip{};
  clip.nKind = 3;
  const UINT values[] = {0, 0, 1, 1, 1, 0, 0, 0, 1, 15000};
  std::copy(std::begin(values), std::end(values), clip.nValues);
  return clip;
}

// Size, stride and aspect ratio follow the frame; the other values set here are fixed, and what is
// not set stays zero.
PictureProjectSettings ProjectSettings(const DspFrameTask& frame) {
  PictureProjectSettings project{};
  project.nWidth = frame.nDestWidth;
  project.nHeight = frame.nDestHeight;
  project.nStride = frame.nDestStride;
  project.nAspectRatioX = frame.nAspectRatioX;
  project.nAspectRatioY = frame.nAspectRatioY;
  project.f44[0] = project.f44[1] = 1.0f;
  project.n52 = 1;
  project.n64 = 4;
  project.n72 = 15000;
  project.n76 = 20;
  project.n80 = 16;
  project.n84 = 9;
  project.f88 = 30.0f;
  return project;
}

}  // namespace

bool LightHitEffect::m_fnLoadTemplate(const std::u16string& path, UINT rotateFlip) {
  // Emptied first: a template that cannot be used leaves none behind.
  StorePath(m_szTemplatePath, {});
  m_nTemplateRotateFlip = 0;
  // A width of 0 marks the cache as empty, which ApplyLightHit tests before it compares paths.
  m_nTemplateWidth = m_nTemplateHeight = 0;
  // The valid codes run from 0 to Rotate270FlipX. A failed turn is an error for these, but a code
  // beyond them only logs a warning and the image is used unturned.
  const bool knownCode = rotateFlip <= static_cast<UINT>(Rotate270FlipX);
  CLockedImageFile file(path.c_str(), static_cast<RotateFlipType>(rotateFlip));
  if (!file.Locked()) {
    DumpMsgW(u"%s Error. LightHit template %s cannot be read\n", kApplyLightHit, path.c_str());
    return false;
  }
  if (!file.Rotated()) {
    if (knownCode) {
      DumpMsgW(u"%s Error. LightHit template %s cannot be turned (%u)\n", kApplyLightHit, path.c_str(), rotateFlip);
      return false;
    }
    DumpMsgW(u"%s Warning. Rotate/flip code %u refused: template %s is not turned\n", kApplyLightHit, rotateFlip,
             path.c_str());
  }
  const UINT width = file.Width();
  const UINT height = file.Height();
  // The limit is on bytes, not on sides: 2000 x 500 just fits, 1001 x 1000 does not. The product
  // is taken in 64 bits so that large sides cannot wrap.
  if (uint64_t{width} * height * 4 > kLightHitTemplateSize) {
    DumpMsgW(u"%s Error. LightHit template %s of %ux%u is larger than the cache\n", kApplyLightHit, path.c_str(), width,
             height);
    return false;
  }
  file.CopyRows(m_template, size_t{width} * 4);
  // Path, code and size are recorded after the pixels are in place, so a failed load cannot pass
  // for a cached one.
  StorePath(m_szTemplatePath, path);
  // A refused code is stored as well, so the same request hits the cache next time instead of
  // reading the file again.
  m_nTemplateRotateFlip = static_cast<INT>(rotateFlip);
  m_nTemplateWidth = width;
  m_nTemplateHeight = height;
  return true;
}

// Checks its input, gets the template into the cache, adjusts a copy and lets the host render it.
// The destination pixels are not handed out before Render, so earlier failures leave them
// untouched.
HRESULT LightHitEffect::ApplyLightHit(const DspFrameTask* frame, float fps, const EngineEffectParams* params) {
  if (!CheckInputs(kApplyLightHit, {{frame, u"frame"}, {params, u"params"}})) return E_POINTER;
  return NoThrowApply(kApplyLightHit, [&]() -> HRESULT {
    CAutoCriticalSection lock(&m_csLightHit);
    if (FailedChecks({{!m_pOptrelEngine, u"ParamMgr::LightHitEffect::ApplyLightHit m_pOptrelEngine is NULL\n"},
                      {!m_pIQUVPicture, u"ParamMgr::LightHitEffect::ApplyLightHit m_pIQUVPicture is NULL\n"},
                      {params->hrLightHitGetParam < 0,
                       u"ParamMgr::LightHitEffect::ApplyLightHit hrLightHitGetParam is fail\n"}}))
      return E_FAIL;
    if (!CheckDestFrame(kApplyLightHit, *frame)) return E_INVALIDARG;
    const LightHitParam& block = params->lightHit;
    if (block.templatePaths.empty()) {
      DumpMsgW(u"ParamMgr::LightHitEffect::ApplyLightHit LightHit template doesn't exist\n");
      return E_FAIL;
    }
    const size_t index = CycleIndex(fps, block.llTime, block.templatePaths.size());
    const std::u16string path(block.templatePaths[index].view());
    // The cache holds a path with its terminator in MAX_PATH characters.
    if (path.size() >= MAX_PATH || path.find(u'\0') != std::u16string::npos) {
      DumpMsgW(u"%s Error. LightHit template %I64u refused: not a path of fewer than %u characters\n", kApplyLightHit,
               static_cast<uint64_t>(index), static_cast<UINT>(MAX_PATH));
      return E_FAIL;
    }
    // The code belongs to the key because the cached pixels are already turned.
    const bool cached = m_nTemplateWidth != 0 && path == m_szTemplatePath &&
                        static_cast<INT>(block.nRotateFlip) == m_nTemplateRotateFlip;
    if (!cached && !m_fnLoadTemplate(path, block.nRotateFlip)) return E_FAIL;

    const UINT width = m_nTemplateWidth;
    const UINT height = m_nTemplateHeight;
    const UINT stride = width * 4;
    const size_t bytes = size_t{stride} * height;
    // The adjustments write in place. Working on m_template itself would add them up from call to
    // call while the cache stays valid.
    BYTE* copy = m_copy.Get(bytes);
    if (copy == nullptr) {
      DumpMsgW(u"%s Error. Out of memory for the template copy (%I64u bytes)", kApplyLightHit,
               static_cast<uint64_t>(bytes));
      return E_OUTOFMEMORY;
    }
    std::memcpy(copy, m_template, bytes);
    EffectImage image;
    SetEffectImage(image, copy, width, height, stride, 4, 0);

    // The adjustments C and D, E, F, B, each on the copy in place.
    OptrelAdjust cd{&image, &image, {}, 0};
    // Maps 0, 50 and 100 to -2, 0 and 2.
    cd.fValue = static_cast<float>((static_cast<double>(block.nList3) - 50.0) * 0.04);
    // Maps 0, 25 and 100 to -50, 0 and 150, computed in 64 bits and saturated.
    cd.nValue2 = KelSat::IntToInt<int32_t>(int64_t{block.nList4} * 2 - 50);
    // Each adjustment works on the output of the one before, so their order affects the picture.
    m_pOptrelEngine->AdjustCD(&cd);
    OptrelAdjust e{&image, &image, {}, 0};
    e.nValue = block.nOpacity;
    m_pOptrelEngine->AdjustE(&e);
    OptrelAdjust f{&image, &image, {}, 0};
    // Maps -100, 0 and 50 to 0, 1 and 1.5.
    f.fValue = static_cast<float>((static_cast<double>(block.nList6) + 100.0) * 0.01);
    m_pOptrelEngine->AdjustF(&f);
    OptrelAdjust b{&image, &image, {}, 0};
    b.nValue = block.nList2;
    m_pOptrelEngine->AdjustB(&b);

    const PictureLayerTransform transform = LayerTransform(*frame, block);
    m_pIQUVPicture->SetLayerTransform(&transform);
    // The layer refers to the working copy by pointer; the lock keeps another call from refilling
    // that buffer before Render is done.
    const PictureImage layer{width, height, copy, stride, 0};
    m_pIQUVPicture->SetLayerImage(&layer);
    const PictureClipSettings clip = ClipSettings();
    m_pIQUVPicture->SetClipSettings(&clip);
    const PictureProjectSettings project = ProjectSettings(*frame);
    m_pIQUVPicture->SetProjectSettings(&project);
    // The transform, image, clip and project settings above must be set before this call, as the
    // host keeps them between frames otherwise.
    m_pIQUVPicture->Render(frame->destBuffer, 0.0f);
    return S_OK;
  });
}

}  // namespace ParamMgr
