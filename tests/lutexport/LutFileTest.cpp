// The LUT file writers: golden texts, header lines, refusals and the
// replacement of an existing file.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <locale>
#include <string>
#include <vector>

#include "LutExportSupport.h"
#include "pixel/LutExport.h"
#include "support/LogCapture.h"

namespace {

using namespace LutExportTest;

using Writer = HRESULT (*)(const uint8_t*, int, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR);

struct FormatRow {
  uint32_t format;
  Writer writer;
  const char* extension;
  bool redFastest;
};
const FormatRow kFormats[] = {
    {LUT_FORMAT_CUBE, &WriteCubeLutFile, ".cube", true},
    {LUT_FORMAT_3DL, &Write3dlLutFile, ".3dl", false},
    {LUT_FORMAT_MGA, &WriteMgaLutFile, ".mga", false},
    {LUT_FORMAT_M3D, &WriteM3dLutFile, ".m3d", false},
};

std::vector<uint8_t> Identity(int N, bool redFastest) {
  std::vector<uint8_t> pixels(static_cast<size_t>(N) * N * N * 4, 0xEE);
  if (redFastest)
    MakeIdentityLutImageRgb(N, pixels.data());
  else
    MakeIdentityLutImageBgr(N, pixels.data());
  return pixels;
}

class LutFile : public ::testing::Test {
 protected:
  // Writes through the format's writer and returns the file's bytes.
  std::string Write(const FormatRow& f, const std::vector<uint8_t>& pixels, int N, LPCWSTR copyright = u"",
                    LPCWSTR created = u"", LPCWSTR name = u"lut") {
    EXPECT_EQ(f.writer(pixels.data(), N, name, dir.Wide().c_str(), copyright, created), S_OK) << f.extension;
    return ReadFileBytes(dir.Path() / (WideToUtf8(name) + f.extension));
  }
  ScratchFolder dir;
};

// ---- golden texts --------------------------------------------------------------------------

TEST_F(LutFile, IdentityOfTwoPointsInEveryFormat) {
  const std::string pandoraData =
      "channel 3d\nin 8\nout 65536\n\nformat lut\nvalues red green blue\n"
      "0 0 0 0\n1 0 0 65535\n2 0 65535 0\n3 0 65535 65535\n"
      "4 65535 0 0\n5 65535 0 65535\n6 65535 65535 0\n7 65535 65535 65535\n\n\n";
  const std::string golden[] = {
      "TITLE \"Velloq LUT\"\n\nLUT_3D_SIZE 2\n\n"
      "0.000000 0.000000 0.000000\n1.000000 0.000000 0.000000\n0.000000 1.000000 0.000000\n"
      "1.000000 1.000000 0.000000\n0.000000 0.000000 1.000000\n1.000000 0.000000 1.000000\n"
      "0.000000 1.000000 1.000000\n1.000000 1.000000 1.000000\n\n\n",
      "0 1023 \n"
      "0 0 0\n0 0 4095\n0 4095 0\n0 4095 4095\n4095 0 0\n4095 0 4095\n4095 4095 0\n4095 4095 4095\n\n\n",
      "#HEADER\n#type: 3D cube file\n#END\n\n" + pandoraData,
      "#HEADER\n#type: Pandora 3D LUT file\n#END\n\n" + pandoraData,
  };
  for (size_t i = 0; i < std::size(kFormats); ++i)
    EXPECT_EQ(Write(kFormats[i], Identity(2, kFormats[i].redFastest), 2), golden[i]) << kFormats[i].extension;
  EXPECT_EQ(dir.Files(), (std::vector<std::string>{"lut.3dl", "lut.cube", "lut.m3d", "lut.mga"}));
}

TEST_F(LutFile, SeventeenPointsMeshAndLevels) {
  const std::string mesh = Write(kFormats[1], Identity(17, false), 17);
  EXPECT_EQ(mesh.substr(0, mesh.find('\n') + 1),
            "0 64 128 192 256 320 384 448 512 575 639 703 767 831 895 959 1023 \n");

  // The red axis of the .cube file: lines 1 to 17 hold red levels 0, 15, 31, ..., 255.
  const std::string cube = Write(kFormats[0], Identity(17, true), 17);
  const int levels[17] = {0, 15, 31, 47, 63, 79, 95, 111, 127, 143, 159, 175, 191, 207, 223, 239, 255};
  std::vector<std::string> lines;
  for (size_t at = 0, next; (next = cube.find('\n', at)) != std::string::npos; at = next + 1)
    lines.push_back(cube.substr(at, next - at));
  ASSERT_EQ(lines.size(), 4u + 17 * 17 * 17 + 2);
  for (int r = 0; r < 17; ++r) {
    char expected[64];
    std::snprintf(expected, sizeof expected, "%.6f 0.000000 0.000000", levels[r] / 255.0);
    EXPECT_EQ(lines[4 + r], expected) << r;
  }
  EXPECT_EQ(lines[5], "0.058824 0.000000 0.000000");
  EXPECT_EQ(lines[6], "0.121569 0.000000 0.000000");
  EXPECT_EQ(lines[4 + 17], "0.000000 0.058824 0.000000");  // green moves next
}

TEST_F(LutFile, ThirtyThreePointsMesh) {
  const std::string mesh = Write(kFormats[1], Identity(33, false), 33);
  std::vector<int> values;
  for (size_t at = 0; at < mesh.find('\n');) {
    const size_t blank = mesh.find(' ', at);
    values.push_back(std::stoi(mesh.substr(at, blank - at)));
    at = blank + 1;
  }
  ASSERT_EQ(values.size(), 33u);
  EXPECT_EQ(values[0], 0);
  EXPECT_EQ(values[1], 32);
  EXPECT_EQ(values[15], 480);
  EXPECT_EQ(values[16], 512);
  EXPECT_EQ(values[17], 543);
  EXPECT_EQ(values[18], 575);
  EXPECT_EQ(values[31], 991);
  EXPECT_EQ(values[32], 1023);
}

// Data lines of the documented byte values, one pixel per value (N = 2: eight pixels).
TEST_F(LutFile, ValueFormsOfEachFormat) {
  struct Row {
    size_t format;
    std::vector<int> bytes;
    std::vector<std::string> texts;
  };
  const Row rows[] = {
      {0, {0, 1, 128, 255}, {"0.000000", "0.003922", "0.501961", "1.000000"}},
      {1, {0, 1, 16, 17, 128, 255}, {"0", "16", "256", "273", "2055", "4095"}},
      {2, {0, 1, 255}, {"0", "257", "65535"}},
      {3, {0, 1, 255}, {"0", "257", "65535"}},
  };
  for (const Row& row : rows) {
    std::vector<uint8_t> pixels(8 * 4, 0);
    for (size_t k = 0; k < row.bytes.size(); ++k)  // red, green and blue of pixel k all hold the byte
      std::memset(&pixels[k * 4], row.bytes[k], 3);
    const std::string text = Write(kFormats[row.format], pixels, 2);
    for (size_t k = 0; k < row.bytes.size(); ++k) {
      const std::string& t = row.texts[k];
      const std::string line = (row.format >= 2 ? std::to_string(k) + " " : "") + t + " " + t + " " + t + "\n";
      EXPECT_NE(text.find("\n" + line), std::string::npos) << kFormats[row.format].extension << " " << line;
    }
  }
}

TEST_F(LutFile, DoubleToFixedTextForms) {
  const struct {
    double value;
    const char* text;
  } rows[] = {{0.0, "0.000000"}, {1.0 / 255.0, "0.003922"}, {128.0 / 255.0, "0.501961"}, {1.0, "1.000000"},
              {-0.5, "-0.500000"}, {1e20, "100000000000000000000.000000"}};
  for (const auto& r : rows) EXPECT_EQ(DoubleToFixedText(r.value), r.text) << r.value;
  EXPECT_EQ(DoubleToFixedText(1e300).size(), 301u + 7u);
}

TEST_F(LutFile, LevelsReachWhiteForEverySize) {
  for (int N = 2; N <= 256; ++N)
    for (int i = 0; i < N; ++i) ASSERT_EQ(LutLatticeLevel(i, N), Level(i, N)) << "N " << N << " i " << i;
  EXPECT_EQ(LutLatticeLevel(0, 1), 0);
  // Sizes where i x (255.0f / (N - 1)) falls short of a whole product: the
  // lattice still ends at white.
  for (int N : {8, 15, 29, 42, 57, 64, 253}) {
    const std::vector<uint8_t> lattice = Identity(N, true);
    EXPECT_EQ(std::vector<uint8_t>(lattice.end() - 4, lattice.end()), (std::vector<uint8_t>{255, 255, 255, 255}))
        << N;
  }
  // N = 238: no interior level one low (the red axis of the first row).
  const std::vector<uint8_t> lattice = Identity(238, false);
  for (int i = 0; i < 238; ++i) ASSERT_EQ(lattice[static_cast<size_t>(i) * 4], Level(i, 238)) << i;
}

TEST_F(LutFile, IdentityLatticeOrders) {
  // N = 2, pixels of points (r, g, b): Rgb red fastest, Bgr blue fastest.
  const std::vector<uint8_t> rgb = Identity(2, true), bgr = Identity(2, false);
  const uint8_t expectRgb[8][4] = {{0, 0, 0, 255},   {0, 0, 255, 255},   {0, 255, 0, 255},   {0, 255, 255, 255},
                                   {255, 0, 0, 255}, {255, 0, 255, 255}, {255, 255, 0, 255}, {255, 255, 255, 255}};
  const uint8_t expectBgr[8][4] = {{0, 0, 0, 255},   {255, 0, 0, 255},   {0, 255, 0, 255},   {255, 255, 0, 255},
                                   {0, 0, 255, 255}, {255, 0, 255, 255}, {0, 255, 255, 255}, {255, 255, 255, 255}};
  EXPECT_EQ(0, std::memcmp(rgb.data(), expectRgb, 32));
  EXPECT_EQ(0, std::memcmp(bgr.data(), expectBgr, 32));

  // N = 1: the one point at level 0; N = 0 and below write nothing.
  uint8_t one[8];
  std::memset(one, 0xEE, sizeof one);
  MakeIdentityLutImageBgr(1, one);
  EXPECT_EQ(std::vector<uint8_t>(one, one + 8), (std::vector<uint8_t>{0, 0, 0, 255, 0xEE, 0xEE, 0xEE, 0xEE}));
  std::memset(one, 0xEE, sizeof one);
  MakeIdentityLutImageRgb(0, one);
  MakeIdentityLutImageRgb(-3, one);
  EXPECT_EQ(std::count(one, one + 8, 0xEE), 8);
}

TEST_F(LutFile, TwoHundredFiftySixPointsCubeIsComplete) {
  constexpr int N = 256;
  {
    const std::vector<uint8_t> pixels = Identity(N, true);
    ASSERT_EQ(WriteCubeLutFile(pixels.data(), N, u"lut", dir.Wide().c_str(), u"", u""), S_OK);
  }
  // Streamed: the line count, the first and the last bytes.
  std::ifstream in(dir.Path() / "lut.cube", std::ios::binary);
  std::vector<char> chunk(1 << 20);
  std::string head, tail;
  size_t lines = 0;
  while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || in.gcount() > 0) {
    const size_t n = static_cast<size_t>(in.gcount());
    for (const char* p = chunk.data(); (p = static_cast<const char*>(std::memchr(p, '\n', chunk.data() + n - p)));)
      ++lines, ++p;
    if (head.empty()) head.assign(chunk.data(), std::min<size_t>(n, 256));
    tail.append(chunk.data() + (n > 256 ? n - 256 : 0), std::min<size_t>(n, 256));
    if (tail.size() > 256) tail.erase(0, tail.size() - 256);
  }
  EXPECT_EQ(lines, 4u + 256u * 256u * 256u + 2u);
  const std::string first = "TITLE \"Velloq LUT\"\n\nLUT_3D_SIZE 256\n\n0.000000 0.000000 0.000000\n"
                            "0.003922 0.000000 0.000000\n";
  EXPECT_EQ(head.substr(0, first.size()), first);
  const std::string last = "0.996078 1.000000 1.000000\n1.000000 1.000000 1.000000\n\n\n";
  ASSERT_GE(tail.size(), last.size());
  EXPECT_EQ(tail.substr(tail.size() - last.size()), last);
}

// ---- header lines ---------------------------------------------------------------------------

TEST_F(LutFile, HeaderLines) {
  const struct {
    const char16_t* copyright;
    const char16_t* created;
    std::string cube;     // what comes before the TITLE line
    std::string pandora;  // between the type line and "#END"
  } rows[] = {
      {u"", u"", "", ""},
      {u"", u"2024-05-01", "#Created:2024-05-01\n", "#Created:2024-05-01\n"},
      {u"Studio", u"", "#Copyright: Studio\n", "#Copyright: Studio\n"},
      {u"Studio", u"today", "#Created:today\n#Copyright: Studio\n", "#Created:today\n#Copyright: Studio\n"},
      {u"Caf\u00e9", u"", "#Copyright: Caf\xC3\xA9\n", "#Copyright: Caf\xC3\xA9\n"},
      {u"a\nb\rc\td", u"x\n0.5 0.5 0.5", "#Created:x 0.5 0.5 0.5\n#Copyright: a b c d\n",
       "#Created:x 0.5 0.5 0.5\n#Copyright: a b c d\n"},
      {u"\xD800z", u"", "#Copyright: \xEF\xBF\xBDz\n", "#Copyright: \xEF\xBF\xBDz\n"},  // an unpaired surrogate
  };
  for (const auto& row : rows) {
    const std::string cube = Write(kFormats[0], Identity(2, true), 2, row.copyright, row.created);
    EXPECT_EQ(cube.substr(0, cube.find("TITLE")), row.cube);
    const std::string threeDl = Write(kFormats[1], Identity(2, false), 2, row.copyright, row.created);
    EXPECT_EQ(threeDl.substr(0, threeDl.find("0 1023 \n")), row.cube);
    const std::string mga = Write(kFormats[2], Identity(2, false), 2, row.copyright, row.created);
    EXPECT_EQ(mga.substr(0, mga.find("channel 3d\n")), "#HEADER\n#type: 3D cube file\n" + row.pandora + "#END\n\n");
  }
}

// ---- refusals -----------------------------------------------------------------------------------

TEST_F(LutFile, UnsupportedFormatCreatesNoFile) {
  kel_test::LogCapture log;
  const std::vector<uint8_t> pixels = Identity(2, false);
  for (uint32_t format : {2u, 3u, 7u, 10u, 0xFFFFFFFFu}) {
    log.Clear();
    EXPECT_EQ(OutputLutByLutImage(format, pixels.data(), 0, 2, u"lut", dir.Wide().c_str(), u"", u""), E_FAIL);
    EXPECT_EQ(log.CountContaining("OutputLutByLutImageUnsupport Format Type."), 1u) << format;
  }
  EXPECT_TRUE(dir.Files().empty());
}

TEST_F(LutFile, OutputLutByLutImageChoosesTheWriterByCode) {
  const std::vector<uint8_t> pixels = Identity(2, false);
  for (const FormatRow& f : kFormats) {
    ScratchFolder own;
    ASSERT_EQ(OutputLutByLutImage(f.format, pixels.data(), 12345, 2, u"lut", own.Wide().c_str(), u"", u""), S_OK);
    EXPECT_EQ(own.Files(), std::vector<std::string>{std::string("lut") + f.extension});
  }
}

TEST_F(LutFile, RefusedArgumentsCreateNoFile) {
  kel_test::LogCapture log;
  const std::vector<uint8_t> pixels = Identity(2, false);
  const std::u16string folder = dir.Wide();
  const struct {
    int N;
    const char16_t* name;
    const char16_t* folder;
    const char16_t* copyright;
    const char16_t* created;
    HRESULT expected;
  } rows[] = {
      {0, u"lut", folder.c_str(), u"", u"", E_INVALIDARG},
      {1, u"lut", folder.c_str(), u"", u"", E_INVALIDARG},
      {-5, u"lut", folder.c_str(), u"", u"", E_INVALIDARG},
      {257, u"lut", folder.c_str(), u"", u"", E_INVALIDARG},
      {2, u"", folder.c_str(), u"", u"", E_INVALIDARG},
      {2, u"sub/lut", folder.c_str(), u"", u"", E_INVALIDARG},
      {2, u"sub\\lut", folder.c_str(), u"", u"", E_INVALIDARG},
      {2, u"..\\lut", folder.c_str(), u"", u"", E_INVALIDARG},
      {2, u"lut", u"", u"", u"", E_INVALIDARG},
      {2, nullptr, folder.c_str(), u"", u"", E_POINTER},
      {2, u"lut", nullptr, u"", u"", E_POINTER},
      {2, u"lut", folder.c_str(), nullptr, u"", E_POINTER},
      {2, u"lut", folder.c_str(), u"", nullptr, E_POINTER},
  };
  for (const FormatRow& f : kFormats) {
    for (const auto& row : rows) {
      log.Clear();
      EXPECT_EQ(f.writer(pixels.data(), row.N, row.name, row.folder, row.copyright, row.created), row.expected)
          << f.extension << " N " << row.N;
      EXPECT_EQ(OutputLutByLutImage(f.format, pixels.data(), 0, row.N, row.name, row.folder, row.copyright,
                                    row.created),
                row.expected);
      EXPECT_EQ(CheckLutExportArgs(f.format, row.N, row.name, row.folder, row.copyright, row.created), row.expected);
      EXPECT_EQ(log.Lines().size(), 3u) << f.extension << " N " << row.N;
    }
    EXPECT_EQ(f.writer(nullptr, 2, u"lut", folder.c_str(), u"", u""), E_POINTER);
  }
  EXPECT_EQ(CheckLutExportArgs(2, 2, u"lut", folder.c_str(), u"", u""), E_FAIL);
  EXPECT_EQ(CheckLutExportArgs(LUT_FORMAT_CUBE, 256, u"lut", folder.c_str(), u"", u""), S_OK);
  EXPECT_TRUE(dir.Files().empty());
}

TEST_F(LutFile, MissingFolderLogsTheFullPath) {
  kel_test::LogCapture log;
  const std::u16string folder = dir.Wide() + u"/missing";
  const std::vector<uint8_t> pixels = Identity(2, true);
  EXPECT_EQ(WriteCubeLutFile(pixels.data(), 2, u"grade", folder.c_str(), u"", u""), E_FAIL);
  EXPECT_EQ(log.CountContaining("Terminal failure: Unable to open file \"" + dir.Path().string() +
                                "/missing\\grade.cube\" for write."),
            1u);
  EXPECT_TRUE(dir.Files().empty());
}

// ---- the file on disk --------------------------------------------------------------------------

TEST_F(LutFile, ExistingFileIsReplacedWhole) {
  WriteFileBytes(dir.Path() / "lut.mga", std::string(100000, 'x'));
  const std::string text = Write(kFormats[2], Identity(2, false), 2);
  EXPECT_EQ(text.substr(0, 8), "#HEADER\n");
  EXPECT_EQ(text.find('x'), std::string::npos);
  EXPECT_EQ(dir.Files(), std::vector<std::string>{"lut.mga"});  // no temporary left beside it
}

// A child process whose file-size limit stops the write: the old file stays whole.
TEST_F(LutFile, FailedWriteKeepsTheOldFile) {
  const std::string old(64, 'o');
  WriteFileBytes(dir.Path() / "lut.cube", old);
  const std::vector<uint8_t> pixels = Identity(17, true);  // about 130 KB of text
  const std::u16string folder = dir.Wide();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
    const HRESULT hr = WriteCubeLutFile(pixels.data(), 17, u"lut", folder.c_str(), u"", u"");
    _exit(hr == E_FAIL ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the writer did not report E_FAIL";
  EXPECT_EQ(ReadFileBytes(dir.Path() / "lut.cube"), old);
  EXPECT_EQ(dir.Files(), std::vector<std::string>{"lut.cube"});
}

// A global C++ locale with a decimal comma changes no byte.
TEST_F(LutFile, DecimalCommaLocaleChangesNothing) {
  struct Comma : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    std::string do_grouping() const override { return "\3"; }
    char do_thousands_sep() const override { return '.'; }
  };
  const std::vector<uint8_t> pixels = Identity(5, true);
  const std::string classic = Write(kFormats[0], pixels, 5, u"c", u"d");
  const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new Comma));
  const std::string comma = Write(kFormats[0], pixels, 5, u"c", u"d");
  EXPECT_EQ(DoubleToFixedText(1234.5), "1234.500000");
  std::locale::global(previous);
  EXPECT_EQ(comma, classic);
  EXPECT_NE(classic.find("\n0.247059 "), std::string::npos);  // level 63
}

// ---- trilinear sampling -----------------------------------------------------------------------------

TEST_F(LutFile, SampleLutImageTrilinear) {
  const std::vector<uint8_t> lattice = Identity(2, true);  // x red, y green, z blue
  const float nan = std::nanf("");
  const float inf = INFINITY;
  const struct {
    float x, y, z;
    float b, g, r;  // out[0], out[1], out[2]
  } rows[] = {
      {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
      {1.0f, 1.0f, 1.0f, 255.0f, 255.0f, 255.0f},
      {0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 127.5f},
      {0.0f, 0.25f, 0.75f, 191.25f, 63.75f, 0.0f},
      {-1.0f, 5.0f, nan, 0.0f, 255.0f, 0.0f},
      {inf, -inf, 0.25f, 63.75f, 0.0f, 255.0f},
      {nan, nan, 1e30f, 255.0f, 0.0f, 0.0f},
  };
  for (const auto& row : rows) {
    float out[3] = {-1, -1, -1};
    ASSERT_EQ(SampleLutImageTrilinear(out, lattice.data(), row.x, row.y, row.z, 2), 0);
    EXPECT_FLOAT_EQ(out[0], row.b) << row.x << " " << row.y << " " << row.z;
    EXPECT_FLOAT_EQ(out[1], row.g);
    EXPECT_FLOAT_EQ(out[2], row.r);
  }
  // N = 17 lattice: the middle of two levels.
  const std::vector<uint8_t> big = Identity(17, true);
  float out[3];
  ASSERT_EQ(SampleLutImageTrilinear(out, big.data(), 1.5f, 16.0f, 0.0f, 17), 0);
  EXPECT_FLOAT_EQ(out[2], (15.0f + 31.0f) / 2);
  EXPECT_FLOAT_EQ(out[1], 255.0f);
  EXPECT_FLOAT_EQ(out[0], 0.0f);

  kel_test::LogCapture log;
  EXPECT_EQ(SampleLutImageTrilinear(nullptr, lattice.data(), 0, 0, 0, 2), -1);
  EXPECT_EQ(SampleLutImageTrilinear(out, nullptr, 0, 0, 0, 2), -1);
  EXPECT_EQ(SampleLutImageTrilinear(out, lattice.data(), 0, 0, 0, 0), -1);
  EXPECT_EQ(log.CountContaining("SampleLutImageTrilinear, Error."), 3u);
}

TEST_F(LutFile, WideToUtf8WholeText) {
  EXPECT_EQ(WideToUtf8(static_cast<LPCWSTR>(u"Caf\u00e9 \U0001F600")), "Caf\xC3\xA9 \xF0\x9F\x98\x80");
  EXPECT_EQ(WideToUtf8(static_cast<LPCWSTR>(u"")), "");
  EXPECT_EQ(WideToUtf8(static_cast<LPCWSTR>(nullptr)), "");
}

}  // namespace
