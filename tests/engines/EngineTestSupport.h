// Fixture of the engine-manager tests: the test modules' event trace, the
// captured debug log and a clean registry; a padded frame with known bytes and
// the fields of image records.
#pragma once
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <ostream>
#include <vector>
#include "kel/KelEngineParams.h"
#include "kel/KelImage.h"
#include "platform/Win32.h"
#include "runtime/DumpMsg.h"

namespace EngineTest {

// Folder of the running test executable, found independently of the code under test.
inline std::filesystem::path ExeFolder() { return std::filesystem::read_symlink("/proc/self/exe").parent_path(); }

inline std::u16string Wide(const std::string& text) { return Utf8ToWide(text); }

class EngineFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    m_tracePath = std::filesystem::temp_directory_path() /
                  ("kel_engines_" + std::to_string(rd()) + "_" + std::to_string(rd()) + ".log");
    std::filesystem::remove(m_tracePath);
    setenv("KEL_TEST_MODULE_LOG", m_tracePath.c_str(), 1);
    unsetenv("KEL_TEST_MODULE_FLAGS");
    KelPlatform::RegistryClear();
    KelPlatform::SetDebugOutputSink([this](std::string_view text, bool) {
      std::lock_guard<std::mutex> lock(m_logMutex);
      m_log.emplace_back(text);
    });
    m_savedDumpMsg = g_bDumpMsg;
    g_bDumpMsg = true;
  }

  void TearDown() override {
    g_bDumpMsg = m_savedDumpMsg;
    KelPlatform::SetDebugOutputSink({});
    KelPlatform::RegistryClear();
    unsetenv("KEL_TEST_MODULE_LOG");
    unsetenv("KEL_TEST_MODULE_FLAGS");
    std::filesystem::remove(m_tracePath);
  }

  static void SetFlags(const char* flags) { setenv("KEL_TEST_MODULE_FLAGS", flags, 1); }

  // The modules' events since the last call, in order.
  std::vector<std::string> TakeTrace() {
    std::vector<std::string> lines;
    std::ifstream in(m_tracePath);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    in.close();
    std::filesystem::remove(m_tracePath);
    return lines;
  }

  // Debug log lines that contain text.
  std::vector<std::string> LogLinesWith(const std::string& text) {
    std::lock_guard<std::mutex> lock(m_logMutex);
    std::vector<std::string> found;
    for (const std::string& line : m_log)
      if (line.find(text) != std::string::npos) found.push_back(line);
    return found;
  }

  // The same without their line ends.
  std::vector<std::string> LinesWith(const std::string& text) {
    std::vector<std::string> lines = LogLinesWith(text);
    for (std::string& line : lines)
      while (!line.empty() && line.back() == '\n') line.pop_back();
    return lines;
  }

  void ClearLog() {
    std::lock_guard<std::mutex> lock(m_logMutex);
    m_log.clear();
  }

  // Exact log line (the logger appends a line feed).
  bool HasLogLine(const std::string& text) {
    std::lock_guard<std::mutex> lock(m_logMutex);
    for (const std::string& line : m_log)
      if (line == text + "\n" || line == text) return true;
    return false;
  }

  std::filesystem::path m_tracePath;
  std::mutex m_logMutex;
  std::vector<std::string> m_log;
  bool m_savedDumpMsg = false;
};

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

// Rectangles [x0, x1) x [y0, y1) of the default 16 x 8 Frame and what
// clipping to the frame makes of them.
struct RegionCase {
  const char* name;
  int32_t x0, y0, x1, y1;
  // The clipped rectangle: first pixel and size.
  uint32_t x, y, w, h;
};

inline const RegionCase kRegions[] = {
    {"inside", 2, 1, 10, 5, 2, 1, 8, 4},
    {"partly left and above", -4, -2, 4, 3, 0, 0, 4, 3},
    {"partly right and below", 12, 6, 30, 20, 12, 6, 4, 2},
    {"outside", 20, 10, 30, 12, 15, 7, 0, 0},
    {"inverted", 10, 5, 2, 1, 10, 5, 0, 0},
    {"whole range", INT_MIN, INT_MIN, INT_MAX, INT_MAX, 0, 0, 16, 8},
    {"empty at the far corner", 16, 8, 16, 8, 15, 7, 0, 0},
};

// Frames an apply operation cannot write.
struct BadFrame {
  const char* name;
  void (*change)(DspFrameTask&);
};
inline const BadFrame kBadFrames[] = {
    {"no destination", [](DspFrameTask& t) { t.destBuffer = nullptr; }},
    {"width 0", [](DspFrameTask& t) { t.nDestWidth = 0; }},
    {"height 0", [](DspFrameTask& t) { t.nDestHeight = 0; }},
    {"stride below 4 x width", [](DspFrameTask& t) { t.nDestStride = t.nDestWidth * 4 - 1; }},
};

}  // namespace EngineTest
