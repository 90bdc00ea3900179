// Shared by the Kestrane manager tests: a manager over the test module, a
// padded frame with known bytes, parameter blocks whose gates pass, and the
// module's calls read back from its trace.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "EngineTestSupport.h"
#include "engines/KestraneMgr.h"
#include "kel/KelEngineParams.h"
#include "kel/KelImage.h"
#include "platform/Text.h"
#include "support/BlockFields.h"
#include "support/ImageFiles.h"
#include "support/ModuleTrace.h"
#include "support/TempPath.h"

namespace KestraneTest {

using kel_test::ModuleCall;

// A W x H frame, destination rows dstStride apart (padding after the pixels),
// source rows srcStride apart. Byte b of destination pixel (x, y) is
// Dst(x, y, b); the padding is 0xCD.
struct Frame {
  uint32_t width, height, dstStride, srcStride;
  std::vector<uint8_t> dst, src;
  DspFrameTask task{};

  Frame(uint32_t w = 16, uint32_t h = 8, uint32_t dstPad = 8, uint32_t srcPad = 16)
      : width(w), height(h), dstStride(w * 4 + dstPad), srcStride(w * 4 + srcPad),
        dst(size_t{dstStride} * h, 0xCD), src(size_t{srcStride} * h, 0xEE) {
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x)
        for (uint32_t b = 0; b < 4; ++b) {
          dst[y * dstStride + x * 4 + b] = Dst(x, y, b);
          src[y * srcStride + x * 4 + b] = Src(x, y, b);
        }
    task.srcBuffer = src.data();
    task.destBuffer = dst.data();
    task.nSrcWidth = task.nDestWidth = w;
    task.nSrcHeight = task.nDestHeight = h;
    task.nSrcStride = srcStride;
    task.nDestStride = dstStride;
  }
  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;

  static uint8_t Dst(uint32_t x, uint32_t y, uint32_t b) { return static_cast<uint8_t>(x * 9 + y * 29 + b * 50 + 3); }
  static uint8_t Src(uint32_t x, uint32_t y, uint32_t b) { return static_cast<uint8_t>(x * 5 + y * 17 + b * 70 + 1); }

  uint8_t* Px(uint32_t x, uint32_t y) { return dst.data() + size_t{y} * dstStride + size_t{x} * 4; }
  uint8_t At(uint32_t x, uint32_t y, uint32_t b) const { return dst[size_t{y} * dstStride + size_t{x} * 4 + b]; }
  // The destination as it was built.
  std::vector<uint8_t> Original() const {
    Frame fresh(width, height, dstStride - width * 4, srcStride - width * 4);
    return fresh.dst;
  }
  // Bytes that differ from the original outside [x0, x1) x [y0, y1) (padding included).
  size_t ChangedOutside(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) const {
    const std::vector<uint8_t> original = Original();
    size_t n = 0;
    for (uint32_t y = 0; y < height; ++y)
      for (uint32_t b = 0; b < dstStride; ++b) {
        const uint32_t x = b / 4;
        const bool inside = b < width * 4 && x >= x0 && x < x1 && y >= y0 && y < y1;
        n += !inside && dst[size_t{y} * dstStride + b] != original[size_t{y} * dstStride + b];
      }
    return n;
  }
};

using kel_test::SetPath;
using kel_test::SetRegion;

inline constexpr uint8_t kSparkleColour[4] = {11, 22, 33, 255};
inline constexpr uint8_t kBokehColour[4] = {44, 55, 66, 255};

// Every slot at S_OK, each effect's own gate open; textures named but absent
// until written.
inline EngineEffectParams PassingParams(const std::filesystem::path& sparkle, const std::filesystem::path& bokeh) {
  EngineEffectParams p;
  p.hrSSLightRaysGetParam = p.hrDLightRaysGetParam = p.hrSparkleGetParam = p.hrBokehGetParam = p.hrGlitchGetParam =
      p.hrGlowGetParam = S_OK;
  p.ssLightRays.fIntensity = 1.5f;
  p.dLightRays.fIntensity = 2.5f;
  p.bLightSourceMarker = 0;
  p.sparkle.nSparkleId = 4;
  SetPath(p.sparkle.szImagePath, sparkle);
  p.bokeh.nBokehId = 5;
  SetPath(p.bokeh.szImagePath, bokeh);
  p.glitch.nGlitchId = 6;
  p.glitch.fStrength = 0.0f;
  return p;
}

class KestraneFixture : public EngineTest::EngineFixture {
 protected:
  void SetUp() override {
    EngineTest::EngineFixture::SetUp();
    std::filesystem::create_directories(m_folder);
    m_mgr = std::make_unique<ParamMgr::KestraneMgr>(false);
    ASSERT_NE(m_mgr->m_pGlow, nullptr) << "the test module must stand under Kernel/Photo";
    TakeTrace();
    ClearLog();
  }
  void TearDown() override {
    m_mgr.reset();
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);
    EngineTest::EngineFixture::TearDown();
  }

  std::vector<ModuleCall> Calls() { return kel_test::ModuleCalls(TakeTrace(), "Kestrane"); }
  std::filesystem::path File(const std::string& name) const { return m_folder / name; }
  void WriteSparkle(uint32_t side = 200, const uint8_t (&colour)[4] = kSparkleColour) {
    kel_test::WriteSolidPng(SparklePath(), side, side, colour);
  }
  void WriteBokeh(uint32_t side = 400, const uint8_t (&colour)[4] = kBokehColour) {
    kel_test::WriteSolidPng(BokehPath(), side, side, colour);
  }
  std::filesystem::path SparklePath() const { return File("sparkle.png"); }
  std::filesystem::path BokehPath() const { return File("bokeh.png"); }
  EngineEffectParams Passing() const { return PassingParams(SparklePath(), BokehPath()); }

  // The manager's lines of the debug log, without their line ends.
  std::vector<std::string> ManagerLines() {
    std::vector<std::string> lines;
    for (std::string line : LogLinesWith("ParamMgr::KestraneMgr::Apply")) {
      while (!line.empty() && line.back() == '\n') line.pop_back();
      lines.push_back(line);
    }
    return lines;
  }

  std::filesystem::path m_folder = kel_test::UniqueTempPath("kel_kestrane");
  std::unique_ptr<ParamMgr::KestraneMgr> m_mgr;
};

// The image fields of a record.
struct Image {
  const void* data;
  uint32_t width, height, stride, bytesPerPixel, format;
  bool operator==(const Image&) const = default;
};
inline Image Fields(const EffectImage& e) {
  return {e.pData, e.nWidth, e.nHeight, e.nStride, e.nBytesPerPixel, e.nReserved18};
}
inline std::ostream& operator<<(std::ostream& os, const Image& i) {
  return os << "{" << i.data << ", " << i.width << ", " << i.height << ", " << i.stride << ", " << i.bytesPerPixel
            << ", " << i.format << "}";
}

}  // namespace KestraneTest
