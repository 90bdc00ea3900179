// Shared by the LUT export tests: a scratch folder, the levels and value forms
// typed from the file formats, and two independent readers of LUT files
// (OpenColorIO and the ffmpeg program's lut3d filter).
#pragma once
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <OpenColorIO/OpenColorIO.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kel/KelLut.h"
#include "platform/Text.h"
#include "support/TempPath.h"

extern char** environ;

namespace LutExportTest {

namespace fs = std::filesystem;
namespace OCIO = OCIO_NAMESPACE;

// Level of lattice coordinate i: floor(i * 255 / (N - 1)) in integers.
inline int Level(int i, int N) { return i * 255 / (N - 1); }

// The number forms of the data lines, as the formats define them.
inline int T3dl(int p) { return static_cast<int>(static_cast<float>(p / 255.0) * 4095.0f); }
inline int SPandora(int p) { return static_cast<int>(static_cast<float>(p / 255.0) * 65535.0f); }

// RGB bytes of every lattice node, node (r, g, b) at (b * N + g) * N + r.
using NodeBytes = std::vector<std::array<uint8_t, 3>>;
// What a reader gives at every node, in the same order, 0 to 1.
using NodeValues = std::vector<std::array<double, 3>>;

inline size_t Node(int r, int g, int b, int N) { return (static_cast<size_t>(b) * N + g) * N + r; }

inline NodeBytes IdentityNodes(int N) {
  NodeBytes nodes(static_cast<size_t>(N) * N * N);
  for (int b = 0; b < N; ++b)
    for (int g = 0; g < N; ++g)
      for (int r = 0; r < N; ++r)
        nodes[Node(r, g, b, N)] = {static_cast<uint8_t>(Level(r, N)), static_cast<uint8_t>(Level(g, N)),
                                   static_cast<uint8_t>(Level(b, N))};
  return nodes;
}

inline std::string ReadFileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFileBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// ---- readers -------------------------------------------------------------------------------

// OpenColorIO: the file as a FileTransform of a raw config, node (r, g, b)
// fed at (r, g, b) / (N - 1). Empty when OpenColorIO refuses the file.
inline NodeValues ReadWithOcio(const fs::path& file, int N) {
  NodeValues out;
  try {
    OCIO::ClearAllCaches();  // files are cached by path
    OCIO::ConstConfigRcPtr config = OCIO::Config::CreateRaw();
    OCIO::FileTransformRcPtr transform = OCIO::FileTransform::Create();
    transform->setSrc(file.c_str());
    OCIO::ConstCPUProcessorRcPtr cpu =
        config->getProcessor(transform)->getOptimizedCPUProcessor(OCIO::OPTIMIZATION_NONE);
    out.resize(static_cast<size_t>(N) * N * N);
    for (int b = 0; b < N; ++b)
      for (int g = 0; g < N; ++g)
        for (int r = 0; r < N; ++r) {
          float rgb[3] = {static_cast<float>(r) / (N - 1), static_cast<float>(g) / (N - 1),
                          static_cast<float>(b) / (N - 1)};
          cpu->applyRGB(rgb);
          out[Node(r, g, b, N)] = {rgb[0], rgb[1], rgb[2]};
        }
  } catch (const OCIO::Exception& e) {
    ADD_FAILURE() << "OpenColorIO refused " << file << ": " << e.what();
    out.clear();
  }
  return out;
}

inline int RunProgram(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// ffmpeg's lut3d filter with nearest interpolation on one rgb48le frame of
// N^2 x N pixels whose node (r, g, b) holds the levels L(r), L(g), L(b) x 257.
// Empty when ffmpeg fails.
inline NodeValues ReadWithFfmpeg(const fs::path& file, int N, const fs::path& scratch) {
  const std::string lut = file.string();
  for (char c : lut)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '/' || c == '_' || c == '.' || c == '-')) {
      ADD_FAILURE() << "path not usable in a filter argument: " << lut;
      return {};
    }
  const NodeBytes levels = IdentityNodes(N);
  std::string raw(levels.size() * 6, '\0');
  for (size_t k = 0; k < levels.size(); ++k)
    for (int c = 0; c < 3; ++c) {
      const unsigned v = levels[k][c] * 257u;
      raw[k * 6 + c * 2] = static_cast<char>(v & 0xFF);
      raw[k * 6 + c * 2 + 1] = static_cast<char>(v >> 8);
    }
  const fs::path in = scratch / "ffmpeg_in.raw", outPath = scratch / "ffmpeg_out.raw";
  WriteFileBytes(in, raw);
  const std::string size = std::to_string(N * N) + "x" + std::to_string(N);
  const int rc = RunProgram({KEL_FFMPEG_PROGRAM, "-v", "error", "-nostdin", "-y", "-f", "rawvideo", "-pix_fmt",
                             "rgb48le", "-s", size, "-i", in.string(), "-vf", "lut3d=file=" + lut + ":interp=nearest",
                             "-f", "rawvideo", "-pix_fmt", "rgb48le", outPath.string()});
  const std::string got = ReadFileBytes(outPath);
  fs::remove(in);
  fs::remove(outPath);
  if (rc != 0 || got.size() != raw.size()) {
    ADD_FAILURE() << "ffmpeg failed on " << lut << " (status " << rc << ", " << got.size() << " bytes)";
    return {};
  }
  NodeValues out(levels.size());
  for (size_t k = 0; k < levels.size(); ++k)
    for (int c = 0; c < 3; ++c) {
      const unsigned v = static_cast<uint8_t>(got[k * 6 + c * 2]) | (static_cast<uint8_t>(got[k * 6 + c * 2 + 1]) << 8);
      out[k][c] = v / 65535.0;
    }
  return out;
}

// ---- what each reader should give ------------------------------------------------------------

enum class Reader { Ocio, Ffmpeg };

// The value a reader gives for exported byte p of a file of format.
inline double ExpectedValue(uint32_t format, Reader reader, int p) {
  if (format == LUT_FORMAT_3DL) return T3dl(p) / (reader == Reader::Ocio ? 4095.0 : 4096.0);
  return p / 255.0;  // .cube: C(p); .mga and .m3d: S(p) / 65535 = 257 p / 65535
}

struct ReadBackCase {
  uint32_t format;
  const char* extension;
  int N;
  Reader reader;
  double tolerance;
};

// Every reading of a format and size that an independent reader accepts.
inline const std::vector<ReadBackCase>& ReadBackCases() {
  static const std::vector<ReadBackCase> cases = [] {
    std::vector<ReadBackCase> c;
    for (int n : {2, 17, 33}) {
      c.push_back({LUT_FORMAT_CUBE, ".cube", n, Reader::Ocio, 1e-6});
      c.push_back({LUT_FORMAT_MGA, ".mga", n, Reader::Ocio, 1e-6});
      c.push_back({LUT_FORMAT_M3D, ".m3d", n, Reader::Ocio, 1e-6});
      c.push_back({LUT_FORMAT_CUBE, ".cube", n, Reader::Ffmpeg, 1.0 / 65535 + 1e-6});
    }
    for (int n : {4, 17, 33}) c.push_back({LUT_FORMAT_3DL, ".3dl", n, Reader::Ocio, 1e-6});
    c.push_back({LUT_FORMAT_3DL, ".3dl", 17, Reader::Ffmpeg, 1.0 / 65535});
    return c;
  }();
  return cases;
}

inline std::string CaseName(const ReadBackCase& c) {
  return std::string(c.extension + 1) + "_N" + std::to_string(c.N) + (c.reader == Reader::Ocio ? "_ocio" : "_ffmpeg");
}

// Reads file back and compares every node with the exported bytes; the
// largest difference goes to *worst.
inline void ExpectReadBack(const ReadBackCase& c, const fs::path& file, const NodeBytes& exported,
                           const fs::path& scratch, double* worst = nullptr) {
  const NodeValues read = c.reader == Reader::Ocio ? ReadWithOcio(file, c.N) : ReadWithFfmpeg(file, c.N, scratch);
  ASSERT_EQ(read.size(), exported.size()) << CaseName(c);
  double maxDiff = 0.0;
  size_t bad = 0;
  for (size_t k = 0; k < read.size(); ++k)
    for (int ch = 0; ch < 3; ++ch) {
      const double diff = std::abs(read[k][ch] - ExpectedValue(c.format, c.reader, exported[k][ch]));
      maxDiff = std::max(maxDiff, diff);
      if (diff > c.tolerance && bad++ < 5)
        ADD_FAILURE() << CaseName(c) << " node " << k << " channel " << ch << ": read " << read[k][ch]
                      << " for byte " << int(exported[k][ch]);
    }
  if (worst) *worst = maxDiff;
}

// A scratch folder of its own for each test.
class ScratchFolder {
 public:
  ScratchFolder() : m_path(kel_test::UniqueTempPath("kel_lutexport")) { fs::create_directories(m_path); }
  ~ScratchFolder() {
    std::error_code ec;
    fs::remove_all(m_path, ec);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const fs::path& Path() const { return m_path; }
  std::u16string Wide() const { return Utf8ToWide(m_path.string()); }
  // The names of the files in the folder, sorted.
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(m_path)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  fs::path m_path;
};

}  // namespace LutExportTest
