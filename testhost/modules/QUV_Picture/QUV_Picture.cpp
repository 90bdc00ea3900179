// Test stand-in of the QUV picture host module (light hit). The layer and
// project calls are traced as "QUV_Picture <host> Host <call>" with
// hexadecimal copies of their records, and the host keeps the records (the
// layer image's pixels stay the caller's until slot 44). Slot 44 composites
// the layer image over the buffer it is given, its top-left pixel at
// (floor(x x width), floor(y x height)) for the layer position (x, y) and the
// project's width and height, with a = layer alpha x pixel alpha / 255
// (truncated): B, G, R become (layer x a + buffer x (255 - a) + 127) / 255,
// the buffer's alpha stays; clipped to the project's width and height, rows
// the project's stride apart.
// Switches (KEL_TEST_MODULE_FLAGS): QUV_Picture.FailApply (slot 44 fails
// without drawing), QUV_Picture.NoOp (no drawing, no trace of these calls).
#include <cmath>
#include <string>
#include "ModulePixels.h"
#include "ModuleRecords.h"
#include "ModuleTrace.h"
#include "engines/EngineInterfaces.h"

using namespace ParamMgr;
using KelTestModule::Flag;
using KelTestModule::Trace;

namespace {

KelTestModule::ModuleLife g_life("QUV_Picture");
int g_nextHost = 0;

bool NoOp() { return Flag("QUV_Picture.NoOp"); }

// floor(f x size) held to -2^31..2^31 (NaN gives a place outside every frame).
int64_t Place(float f, UINT size) {
  const double v = std::floor(static_cast<double>(f) * size);
  if (!(v == v)) return int64_t{1} << 40;
  return v > 2147483648.0 ? int64_t{1} << 31 : (v < -2147483648.0 ? -(int64_t{1} << 31) : static_cast<int64_t>(v));
}

struct Host final : IQUVPicture {
  std::string m_name = "H" + std::to_string(++g_nextHost);
  PictureLayerTransform m_transform{};
  PictureImage m_layer{};
  PictureClipSettings m_clip{};
  PictureProjectSettings m_project{};
  bool m_hasTransform = false, m_hasLayer = false, m_hasProject = false;

  Host() { ++g_life.live; }
  ~Host() { --g_life.live; }
  HRESULT Event(const char* what) {
    Trace("QUV_Picture %s %s", m_name.c_str(), what);
    return S_OK;
  }
  // Keeps a copy of the record.
  template <typename Record>
  HRESULT Keep(const char* call, const Record* record, Record& kept, bool* has = nullptr) {
    if (record == nullptr) return E_POINTER;
    if (!NoOp()) Trace("QUV_Picture %s Host %s%s", m_name.c_str(), call, KelTestModule::HexRecords(*record).c_str());
    kept = *record;
    if (has) *has = true;
    return S_OK;
  }
  void Composite(BYTE* pixels) const {
    const PictureProjectSettings& frame = m_project;
    const PictureImage& layer = m_layer;
    if (layer.pPixels == nullptr) return;
    const int64_t left = Place(m_transform.fPosX, frame.nWidth);
    const int64_t top = Place(m_transform.fPosY, frame.nHeight);
    for (uint32_t y = 0; y < layer.nHeight; ++y) {
      const int64_t fy = top + y;
      if (fy < 0 || fy >= frame.nHeight) continue;
      for (uint32_t x = 0; x < layer.nWidth; ++x) {
        const int64_t fx = left + x;
        if (fx < 0 || fx >= frame.nWidth) continue;
        const BYTE* s = layer.pPixels + size_t{y} * layer.nStride + size_t{x} * 4;
        BYTE* d = pixels + static_cast<size_t>(fy) * frame.nStride + static_cast<size_t>(fx) * 4;
        const uint32_t a = uint32_t{m_transform.nAlpha} * s[3] / 255;
        for (int c = 0; c < 3; ++c) d[c] = static_cast<BYTE>((s[c] * a + d[c] * (255 - a) + 127) / 255);
      }
    }
  }

  KEL_TEST_RESERVED_SLOT(0)
  KEL_TEST_RESERVED_SLOT(1)
  HRESULT SetLayerImage(const PictureImage* image) override {
    return Keep("SetLayerImage", image, m_layer, &m_hasLayer);
  }
  HRESULT SetClipSettings(const PictureClipSettings* settings) override {
    return Keep("SetClipSettings", settings, m_clip);
  }
  KEL_TEST_RESERVED_SLOT(4)
  KEL_TEST_RESERVED_SLOT(5)
  KEL_TEST_RESERVED_SLOT(6)
  KEL_TEST_RESERVED_SLOT(7)
  HRESULT SetLayerTransform(const PictureLayerTransform* transform) override {
    return Keep("SetLayerTransform", transform, m_transform, &m_hasTransform);
  }
  KEL_TEST_RESERVED_SLOT(9)
  HRESULT SetProjectSettings(const PictureProjectSettings* settings) override {
    return Keep("SetProjectSettings", settings, m_project, &m_hasProject);
  }
  KEL_TEST_RESERVED_SLOT(11)
  KEL_TEST_RESERVED_SLOT(12)
  KEL_TEST_RESERVED_SLOT(13)
  KEL_TEST_RESERVED_SLOT(14)
  KEL_TEST_RESERVED_SLOT(15)
  KEL_TEST_RESERVED_SLOT(16)
  KEL_TEST_RESERVED_SLOT(17)
  KEL_TEST_RESERVED_SLOT(18)
  KEL_TEST_RESERVED_SLOT(19)
  KEL_TEST_RESERVED_SLOT(20)
  KEL_TEST_RESERVED_SLOT(21)
  KEL_TEST_RESERVED_SLOT(22)
  KEL_TEST_RESERVED_SLOT(23)
  KEL_TEST_RESERVED_SLOT(24)
  KEL_TEST_RESERVED_SLOT(25)
  KEL_TEST_RESERVED_SLOT(26)
  KEL_TEST_RESERVED_SLOT(27)
  KEL_TEST_RESERVED_SLOT(28)
  KEL_TEST_RESERVED_SLOT(29)
  KEL_TEST_RESERVED_SLOT(30)
  KEL_TEST_RESERVED_SLOT(31)
  KEL_TEST_RESERVED_SLOT(32)
  KEL_TEST_RESERVED_SLOT(33)
  KEL_TEST_RESERVED_SLOT(34)
  KEL_TEST_RESERVED_SLOT(35)
  KEL_TEST_RESERVED_SLOT(36)
  KEL_TEST_RESERVED_SLOT(37)
  KEL_TEST_RESERVED_SLOT(38)
  KEL_TEST_RESERVED_SLOT(39)
  KEL_TEST_RESERVED_SLOT(40)
  KEL_TEST_RESERVED_SLOT(41)
  KEL_TEST_RESERVED_SLOT(42)
  HRESULT Shutdown() override { return Event("Shutdown"); }
  HRESULT Render(BYTE* pixels, float time) override {
    if (NoOp()) return S_OK;
    const KelTestModule::RenderCopy copy{pixels, time, 0};
    Trace("QUV_Picture %s Host Render%s", m_name.c_str(), KelTestModule::HexRecords(copy).c_str());
    if (Flag("QUV_Picture.FailApply")) return E_FAIL;
    if (pixels == nullptr || !m_hasTransform || !m_hasLayer || !m_hasProject) return E_UNEXPECTED;
    Composite(pixels);
    return S_OK;
  }
  KEL_TEST_RESERVED_SLOT(45)
  KEL_TEST_RESERVED_SLOT(46)
  KEL_TEST_RESERVED_SLOT(47)
  KEL_TEST_RESERVED_SLOT(48)
  KEL_TEST_RESERVED_SLOT(49)
  KEL_TEST_RESERVED_SLOT(50)
  KEL_TEST_RESERVED_SLOT(51)
  KEL_TEST_RESERVED_SLOT(52)
  KEL_TEST_RESERVED_SLOT(53)
  HRESULT SetOption54(INT value) override {
    Trace("QUV_Picture %s SetOption54 %d", m_name.c_str(), value);
    return S_OK;
  }
  KEL_TEST_RESERVED_SLOT(55)
  KEL_TEST_RESERVED_SLOT(56)
  KEL_TEST_RESERVED_SLOT(57)
  KEL_TEST_RESERVED_SLOT(58)
  KEL_TEST_RESERVED_SLOT(59)
  KEL_TEST_RESERVED_SLOT(60)
  KEL_TEST_RESERVED_SLOT(61)
  KEL_TEST_RESERVED_SLOT(62)
  KEL_TEST_RESERVED_SLOT(63)
  KEL_TEST_RESERVED_SLOT(64)
  KEL_TEST_RESERVED_SLOT(65)
  KEL_TEST_RESERVED_SLOT(66)
  KEL_TEST_RESERVED_SLOT(67)
  KEL_TEST_RESERVED_SLOT(68)
  KEL_TEST_RESERVED_SLOT(69)
  KEL_TEST_RESERVED_SLOT(70)
  KEL_TEST_RESERVED_SLOT(71)
  KEL_TEST_RESERVED_SLOT(72)
  KEL_TEST_RESERVED_SLOT(73)
  KEL_TEST_RESERVED_SLOT(74)
  KEL_TEST_RESERVED_SLOT(75)
  KEL_TEST_RESERVED_SLOT(76)
  KEL_TEST_RESERVED_SLOT(77)
  KEL_TEST_RESERVED_SLOT(78)
  HRESULT SetOption79(INT value) override {
    Trace("QUV_Picture %s SetOption79 %d", m_name.c_str(), value);
    return S_OK;
  }
};

}  // namespace

KEL_MODULE_EXPORT IQUVPicture* GetPiPHost2(INT reserved) {
  auto* host = new Host;
  Trace("QUV_Picture GetPiPHost2 %d %s", reserved, host->m_name.c_str());
  return host;
}

KEL_MODULE_EXPORT void ReleasePiPHost2(IQUVPicture* host) {
  if (host == nullptr) return;
  auto* h = static_cast<Host*>(host);
  Trace("QUV_Picture ReleasePiPHost2 %s", h->m_name.c_str());
  delete h;
}
