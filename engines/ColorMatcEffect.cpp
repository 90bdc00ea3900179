/*
 * Loads two modules, takes one object from each and uses them to recolour a BGRA image in place.
 * Apply converts the block's target colour through the utility object, then sets up and runs the
 * colour-match object under m_csColorMatch. Init reports S_OK even when a module or entry is
 * missing, so the methods test the object pointers on every call. Uninit gives the objects back
 * before unloading the modules they came from. The remaining helpers read a colour or settings
 * from a locked image, or convert a colour, with the same two objects.
 */
#include "engines/ColorMatcEffect.h"

#include <limits>
#include <memory>
#include <new>
#include "engines/ImageCheck.h"
#include "kel/KelEngineParams.h"
#include "kel/KelFrameQueue.h"
#include "platform/Saturate.h"
#include "platform/Win32.h"
#include "runtime/DumpMsg.h"

namespace ParamMgr {

ColorMatcEffect::ColorMatcEffect() { InitializeCriticalSection(&m_csColorMatch); }

ColorMatcEffect::~ColorMatcEffect() {
  // Qualified because a virtual call made in a destructor does not reach a further derived
  // override. The modules go first, the lock last.
  ColorMatcEffect::Uninit();
  DeleteCriticalSection(&m_csColorMatch);
}

HRESULT ColorMatcEffect::Init(bool interop) {
  try {
    m_fnInit(interop);
  } catch (const std::bad_alloc&) {
    DumpMsgW(u"ParamMgr::ColorMatcEffect::Init Error. Out of memory");
  } catch (...) {
    DumpMsgW(u"ParamMgr::ColorMatcEffect::Init Error. Exception");
  }
  // An exception part way keeps what was already loaded: if the second half of m_fnInit throws,
  // m_pColorMatch stays usable and Uninit still releases it.
  return S_OK;
}

void ColorMatcEffect::m_fnInit(bool interop) {
  std::u16string path = BuildModulePath(interop, kQuvFolder, kQuvColorMatchModule);
  DumpMsgW(u"ParamMgr::ColorMatcEffect::Init Path = %s", path.c_str());
  LoadDLL(path, &m_hColorMatchModule);
  if (auto get = FindEntry<PFN_GetQUVColorMatch>(m_hColorMatchModule, "GetQUVColorMatch")) m_pColorMatch = get();

  path = BuildModulePath(interop, kQuvFolder, kImageUtilityModule);
  DumpMsgW(u"ParamMgr::ColorMatcEffect::Init Path = %s", path.c_str());
  LoadDLL(path, &m_hImageUtilityModule);
  if (auto get = FindEntry<PFN_GetImageUtility>(m_hImageUtilityModule, "GetImageUtility")) {
    m_pImageUtility = get();
    // Null when the object lacks the wider interface. m_pImageUtility is kept beside it because
    // that is the pointer the release entry takes.
    m_pImageUtility2 = m_pImageUtility ? dynamic_cast<IImageUtility2*>(m_pImageUtility) : nullptr;
  }
}

// Every pointer is null afterwards, so the destructor's call after an explicit Uninit releases
// nothing twice.
HRESULT ColorMatcEffect::Uninit() {
  if (m_pColorMatch) {
    // The release entry is looked up in the module itself, so this has to precede UnloadDLL.
    if (auto release = FindEntry<PFN_ReleaseQUVColorMatch>(m_hColorMatchModule, "ReleaseQUVColorMatch"))
      release(m_pColorMatch);
  }
  m_pColorMatch = nullptr;  // released, or gone with its module
  UnloadDLL(&m_hColorMatchModule);
  // Only a second view of the object behind m_pImageUtility, so it is cleared without a release of
  // its own.
  m_pImageUtility2 = nullptr;
  if (m_hImageUtilityModule) {
    if (m_pImageUtility) {
      if (auto release = FindEntry<PFN_ReleaseImageUtility>(m_hImageUtilityModule, "ReleaseImageUtility"))
        release(m_pImageUtility);
    }
    UnloadDLL(&m_hImageUtilityModule);
  }
  m_pImageUtility = nullptr;
  return S_OK;
}

// ---- apply operation ----------------------------------------------------------

ColorMatchSettings ColorMatcEffect::m_fnSettingsFor(const ColorMatchParam& block) {
  ColorMatchSettings settings;  // 1.0 at 0, 40 at 8, zero from 16 on
  // Without the utility the block's own settings are not used either; the caller gets the
  // defaults.
  if (m_pImageUtility2 == nullptr) return settings;
  // The first component whole, the other two as their low byte.
  const int32_t a = KelSat::FloatToInt<int32_t>(block.fTarget1);
  // The cast keeps the value modulo 256: 300.0 becomes 44 and -1.0 becomes 255.
  const BYTE b = static_cast<BYTE>(KelSat::FloatToInt<int32_t>(block.fTarget2));
  const BYTE c = static_cast<BYTE>(KelSat::FloatToInt<int32_t>(block.fBrightness));
  BYTE o1 = 0, o2 = 0, o3 = 0;
  // A failure here or in ResolveColor is logged and the work goes on; outputs that the call did
  // not write stay 0.
  if (FAILED(m_pImageUtility2->ConvertTarget(a, b, c, &o1, &o2, &o3)))
    DumpMsgW(u"ParamMgr::ColorMatcEffect::Apply Warning. ConvertTarget failed");
  int32_t p1 = 0, p2 = 0, p3 = 0;
  if (FAILED(m_pImageUtility2->ResolveColor(o1, o2, o3, &p1, &p2, &p3)))
    DumpMsgW(u"ParamMgr::ColorMatcEffect::Apply Warning. ResolveColor failed");
  settings = block.settings;
  // Stored in reverse: results 10, 20, 30 in p1, p2, p3 become 30, 20, 10. This must follow the
  // copy of block.settings, which would overwrite the colour.
  settings.fTargetColor[0] = static_cast<float>(p3);
  settings.fTargetColor[1] = static_cast<float>(p2);
  settings.fTargetColor[2] = static_cast<float>(p1);
  return settings;
}

HRESULT ColorMatcEffect::Apply(BYTE* pixels, UINT width, UINT height, UINT stride, const EngineEffectParams* params) {
  constexpr const WCHAR* kMethod = u"ParamMgr::ColorMatcEffect::Apply";
  if (!CheckImage(kMethod, pixels, width, height, stride)) return E_INVALIDARG;
  if (!CheckInputs(kMethod, {{params, u"params"}})) return E_POINTER;
  // Both conditions are evaluated while the list is built, so params must already have passed the
  // null check above.
  if (FailedChecks({{!m_pColorMatch, u"ParamMgr::ColorMatcEffect::Apply pColorMatch is NULL\n"},
                    {params->hrColorMatchGetParam < 0,
                     u"ParamMgr::ColorMatcEffect::Apply hrColorMatchGetParam is fail\n"}}))
    return E_FAIL;

  // The utility is called without the lock; only the colour-match object is serialised.
  const ColorMatchParam& block = params->colorMatch;
  const ColorMatchSettings settings = m_fnSettingsFor(block);
  // One hold covers all three calls, because the settings and the amount stay in the shared object
  // until its Apply reads them. Another thread's SetSettings in between would recolour this image
  // with the wrong values.
  CAutoCriticalSection hold(&m_csColorMatch);
  m_pColorMatch->SetSettings(&settings);
  m_pColorMatch->SetAmount(block.fColor, block.fColor);
  m_pColorMatch->Apply(pixels, pixels, width, height, stride, stride, 0);
  return S_OK;
}

// ---- helpers not used by the frame road ------------------------------------------

namespace {

// The row length of a packed BGRA image, when it fits in 32 bits.
bool PackedStride(UINT width, UINT* stride) {
  // The widest row that fits is 0x3FFFFFFF pixels, 0xFFFFFFFC bytes; one pixel more needs 2^32
  // bytes and is refused.
  const uint64_t bytes = uint64_t{width} * 4;
  if (bytes > std::numeric_limits<UINT>::max()) return false;
  *stride = static_cast<UINT>(bytes);
  return true;
}

// Keeps an image buffer locked for a scope.
class CImageLock {
 public:
  // The members start as null and 0, so a Lock that writes nothing is caught by Usable, which has
  // to return true before the pixels or m_stride are used.
  explicit CImageLock(IImageBuffer* image) : m_image(image) { m_image->Lock(&m_pixels, &m_width, &m_height); }
  ~CImageLock() { m_image->Unlock(); }
  CImageLock(const CImageLock&) = delete;
  CImageLock& operator=(const CImageLock&) = delete;

  // Pixels and a size whose packed rows fit in 32 bits; logged otherwise.
  bool Usable(const WCHAR* method) {
    if (m_pixels != nullptr && m_width != 0 && m_height != 0 && PackedStride(m_width, &m_stride)) return true;
    DumpMsgW(u"%s Error. Locked image unusable: width=%u height=%u", method, m_width, m_height);
    return false;
  }

  BYTE* m_pixels = nullptr;
  UINT m_width = 0;
  UINT m_height = 0;
  UINT m_stride = 0;  // set by Usable

 private:
  IImageBuffer* m_image;
};

}  // namespace

// Copies the wanted corner into a packed buffer of its own and lets the utility reduce that copy
// to one colour. The image stays locked until return, on the error paths too.
HRESULT ColorMatcEffect::GetImageColor(BYTE* color, IImageBuffer* image, UINT width, UINT height) {
  constexpr const WCHAR* kMethod = u"ParamMgr::ColorMatcEffect::GetImageColor";
  if (!CheckInputs(kMethod, {{color, u"color"}, {image, u"image"}})) return E_POINTER;
  if (m_pImageUtility2 == nullptr) {
    DumpMsgW(u"%s pImageUtility2 is NULL", kMethod);
    return E_FAIL;
  }
  CImageLock locked(image);
  if (!locked.Usable(kMethod)) return E_FAIL;
  if (width == 0 || height == 0 || width > locked.m_width || height > locked.m_height) {
    DumpMsgW(u"%s Error. Size %ux%u outside the image (%ux%u)", kMethod, width, height, locked.m_width,
             locked.m_height);
    return E_INVALIDARG;
  }
  UINT dstStride = 0;
  PackedStride(width, &dstStride);  // width is at most the image's
  const uint64_t bytes = uint64_t{dstStride} * height;
  // The nothrow form turns a refused allocation into a null that can be reported as E_OUTOFMEMORY
  // instead of an exception.
  std::unique_ptr<BYTE[]> copy(new (std::nothrow) BYTE[bytes]);
  if (!copy) {
    DumpMsgW(u"%s Error. Out of memory (%I64u bytes)", kMethod, bytes);
    return E_OUTOFMEMORY;
  }
  HRESULT hr = m_pImageUtility2->CopyImage(locked.m_pixels, locked.m_stride, copy.get(), dstStride, width, height);
  if (FAILED(hr)) {
    DumpMsgW(u"%s Error. CopyImage hr=0x%08x", kMethod, hr);
    return hr;
  }
  hr = m_pImageUtility2->ReduceImageColor(copy.get(), width, height, 4, kImageColorSize, color);
  if (FAILED(hr)) DumpMsgW(u"%s Error. ReduceImageColor hr=0x%08x", kMethod, hr);
  return hr;
}

HRESULT ColorMatcEffect::ComputeSettings(ColorMatchSettings* settings, IImageBuffer* image) {
  constexpr const WCHAR* kMethod = u"ParamMgr::ColorMatcEffect::ComputeSettings";
  if (!CheckInputs(kMethod, {{settings, u"settings"}, {image, u"image"}})) return E_POINTER;
  *settings = ColorMatchSettings{};
  if (m_pColorMatch == nullptr) {
    DumpMsgW(u"%s pColorMatch is NULL", kMethod);
    return E_FAIL;
  }
  CImageLock locked(image);
  if (!locked.Usable(kMethod)) return E_FAIL;
  // GetSettings fills a local copy, so if it fails after a partial write the caller still holds
  // the defaults set above.
  ColorMatchSettings result = *settings;
  HRESULT hr = S_OK;
  {
    // Held across both calls, since GetSettings reads back what Analyze left in the object and
    // another thread could analyse a different image in between.
    CAutoCriticalSection hold(&m_csColorMatch);
    hr = m_pColorMatch->Analyze(locked.m_pixels, locked.m_width, locked.m_height, locked.m_stride);
    if (SUCCEEDED(hr)) hr = m_pColorMatch->GetSettings(&result);
  }
  if (FAILED(hr)) {
    DumpMsgW(u"%s Error. hr=0x%08x", kMethod, hr);
    return hr;
  }
  *settings = result;
  return S_OK;
}

// Goes through the utility in two steps, components to bytes and bytes to colour. Unlike
// m_fnSettingsFor, it hands over all three components as whole integers, so 300.0 goes in as 300.
// No lock is taken because the colour-match object is not involved.
HRESULT ColorMatcEffect::ConvertColor(BYTE* color, float a, float b, float c) {
  constexpr const WCHAR* kMethod = u"ParamMgr::ColorMatcEffect::ConvertColor";
  if (!CheckInputs(kMethod, {{color, u"color"}})) return E_POINTER;
  if (m_pImageUtility2 == nullptr) {
    DumpMsgW(u"%s pImageUtility2 is NULL", kMethod);
    return E_FAIL;
  }
  BYTE o1 = 0, o2 = 0, o3 = 0;
  HRESULT hr = m_pImageUtility2->ConvertToBytes(KelSat::FloatToInt<int32_t>(a), KelSat::FloatToInt<int32_t>(b),
                                                KelSat::FloatToInt<int32_t>(c), &o1, &o2, &o3);
  // Runs only on bytes that were really converted; after a failed first step color is not touched.
  if (SUCCEEDED(hr)) hr = m_pImageUtility2->BytesToColor(o1, o2, o3, kImageColorSize, color);
  if (FAILED(hr)) DumpMsgW(u"%s Error. hr=0x%08x", kMethod, hr);
  return hr;
}

}  // namespace ParamMgr
