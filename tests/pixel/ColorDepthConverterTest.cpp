/*
 * Checks the conversion of 8-bit BGRA images to 16-bit words and back, pixel for pixel, against a
 * scalar reference. A table of variants, vector or normal, pooled or on the calling thread, drives
 * the tests of pixel values: each runnable entry sets the converter's mode, then calls through its
 * two function pointers. A large sweep of colours with its expected results is built once for the
 * suite, while every test gets a converter of its own. The other tests cover refused input, the
 * tables and slice count, and several threads sharing one converter.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <latch>
#include <thread>
#include <vector>

#include "ColorDepthReference.h"
#include "pixel/ColorDepthConverter.h"
#include "pixel/CpuSimdLevel.h"
#include "platform/Win32.h"

namespace {

using PixelTest::ColorDepthReference;

// Optimised builds sweep all 2^24 colours; unoptimised (sanitizer, debug) builds
// sweep every red and green with a subset of blue levels.
#if defined(__OPTIMIZE__)
constexpr bool kFullSweep = true;
#else
constexpr bool kFullSweep = false;
#endif

// The reduced set has 24 levels: 0 to 3, 252 to 255, the fourteen other multiples of 17, and 127
// and 128. A level stands for 65536 pixels, which is 16 rows of the sweep, so a set of any size
// fills whole rows.
std::vector<int> BlueLevels() {
  std::vector<int> levels;
  for (int b = 0; b < 256; ++b)
    if (kFullSweep || b < 4 || b > 251 || b % 17 == 0 || b == 127 || b == 128) levels.push_back(b);
  return levels;
}

// Built on first use, as filling the tables takes thousands of pow calls. To16 and To8 are const,
// so all tests can share the one object.
const ColorDepthReference& Reference() {
  static const ColorDepthReference reference;
  return reference;
}

using To16Fn = HRESULT (*)(ColorDepthConverter*, const BYTE*, int, int, int, UINT, WORD*, int);
using To8Fn = HRESULT (*)(ColorDepthConverter*, const WORD*, int, int, int, UINT, BYTE*, int);

// One way to run both directions. The mode goes to SetMode before the calls, 1 for the pool and 0
// for the calling thread; simd makes Runnable ask for SSE4.1.
struct Variant {
  const char* name;
  To16Fn to16;
  To8Fn to8;
  bool simd;
  UINT mode;
};

const Variant kVariants[] = {
    {"SIMD pooled", &To16Bit_SIMD, &To8Bit_SIMD, true, 1},
    {"SIMD calling thread", &To16Bit_SIMD, &To8Bit_SIMD, true, 0},
    {"normal pooled", &To16Bit_normal, &To8Bit_normal, false, 1},
    {"normal calling thread", &To16Bit_normal, &To8Bit_normal, false, 0},
};

// Asks for the hardware level rather than GetCpuSimdLevel, which a forced limit lowers, so a limit
// can't drop the vector variants from the run.
bool Runnable(const Variant& v) { return !v.simd || KelPixel::HardwareCpuSimdLevel() >= CPU_SIMD_SSE41; }

// Every colour of the sweep once, as a 4096-pixel-wide image; alpha varies too.
struct Sweep {
  int width = 4096;
  int height = 0;
  std::vector<BYTE> src;
  std::vector<WORD> ref16;
  std::vector<BYTE> ref8;

  // Fills the three buffers in order, as each is computed from the one before. Blue changes
  // slowest and green fastest. With 24 blue levels there are 1572864 pixels in 384 rows, with all
  // 256 there are 4096 rows.
  Sweep() {
    const std::vector<int> blues = BlueLevels();
    const size_t pixels = blues.size() * 65536;
    height = static_cast<int>(pixels / width);
    src.resize(pixels * 4);
    size_t i = 0;
    for (int b : blues)
      for (int rg = 0; rg < 65536; ++rg, ++i) {
        src[4 * i + 0] = static_cast<BYTE>(b);
        src[4 * i + 1] = static_cast<BYTE>(rg & 0xFF);
        src[4 * i + 2] = static_cast<BYTE>(rg >> 8);
        // 37 is odd, so any 256 successive pixels take all 256 alpha values, and an alpha copied
        // from a neighbouring pixel shows.
        src[4 * i + 3] = static_cast<BYTE>(i * 37 + 11);
      }
    ref16.resize(pixels * 4);
    for (size_t p = 0; p < pixels; ++p) Reference().To16(&src[4 * p], &ref16[4 * p]);
    // 16 -> 8 input: the 16-bit sweep, its alpha words given high bytes.
    for (size_t p = 0; p < pixels; ++p) ref16[4 * p + 3] = static_cast<WORD>(ref16[4 * p + 3] | ((p & 0xFF) << 8));
    ref8.resize(pixels * 4);
    // Has to follow the change to the alpha words, so that ref8 belongs to the very input the
    // variants get. To8 keeps only the low byte, which is still the alpha of src.
    for (size_t p = 0; p < pixels; ++p) Reference().To8(&ref16[4 * p], &ref8[4 * p]);
  }
};

class ColorDepthConverterTest : public ::testing::Test {
 protected:
  // Once for the suite and not per test: the full sweep holds 2^24 pixels, 64 MiB each for src and
  // ref8 and 128 MiB for ref16.
  static void SetUpTestSuite() { s_sweep = new Sweep(); }
  static void TearDownTestSuite() {
    delete s_sweep;
    s_sweep = nullptr;
  }
  static Sweep* s_sweep;
  ColorDepthConverter m_converter;
};
Sweep* ColorDepthConverterTest::s_sweep = nullptr;

TEST_F(ColorDepthConverterTest, EveryColourMatchesTheFormulaInEveryVariant) {
  const Sweep& sw = *s_sweep;
  for (const Variant& v : kVariants) {
    if (!Runnable(v)) continue;
    SCOPED_TRACE(v.name);
    m_converter.SetMode(v.mode);
    // The filler value makes pixels that a variant skips differ from the reference; a zeroed
    // buffer would hide skipped black ones.
    std::vector<WORD> out16(sw.ref16.size(), 0xABCD);
    ASSERT_EQ(v.to16(&m_converter, sw.src.data(), sw.width, sw.height, sw.width * 4, 65535, out16.data(), sw.width * 8),
              S_OK);
    for (size_t p = 0; p < out16.size(); p += 4) {
      // The reference alpha word has no high byte: compare it apart.
      ASSERT_EQ(std::memcmp(&out16[p], &sw.ref16[p], 6), 0) << "pixel " << p / 4;
      ASSERT_EQ(out16[p + 3], sw.src[p + 3]) << "alpha of pixel " << p / 4;
    }
    std::vector<BYTE> out8(sw.ref8.size(), 0xCD);
    // Takes the reference words as input, not out16, so the two directions are judged separately
    // and the high bytes of alpha have to be dropped.
    ASSERT_EQ(v.to8(&m_converter, sw.ref16.data(), sw.width, sw.height, sw.width * 8, 255, out8.data(), sw.width * 4),
              S_OK);
    ASSERT_TRUE(out8 == sw.ref8);
  }
}

TEST_F(ColorDepthConverterTest, ExtremeSixteenBitValuesMatchTheFormula) {
  // Every combination of values at and around the clamps and the table ends.
  const WORD values[] = {0, 1, 7, 8, 15, 16, 17, 255, 4095, 4096, 30000, 32767, 32768, 65279, 65527, 65528, 65534, 65535};
  // 18 values per channel give 18 x 18 x 18 = 5832 pixels, converted as a single row. A grey
  // passes the matrix unchanged, so the table index can be followed by hand: 7 gives (7 + 8) >> 4
  // = 0 and 8 gives 1, while 65527 gives 4095 and 65528 gives 4096, the last entry.
  std::vector<WORD> src;
  for (WORD b : values)
    for (WORD g : values)
      for (WORD r : values) src.insert(src.end(), {b, g, r, static_cast<WORD>(r ^ 0x5A5A)});
  const int width = static_cast<int>(src.size() / 4);
  std::vector<BYTE> expected(src.size());
  for (int x = 0; x < width; ++x) Reference().To8(&src[4 * x], &expected[4 * x]);
  for (const Variant& v : kVariants) {
    if (!Runnable(v)) continue;
    SCOPED_TRACE(v.name);
    m_converter.SetMode(v.mode);
    std::vector<BYTE> out(src.size());
    ASSERT_EQ(v.to8(&m_converter, src.data(), width, 1, width * 8, 255, out.data(), width * 4), S_OK);
    EXPECT_TRUE(out == expected);
  }
}

// Compares with literal numbers instead of the reference, so an error shared by the reference and
// the variants would still show.
TEST_F(ColorDepthConverterTest, TellingPixels) {
  struct To16Case {
    BYTE in[4];
    WORD out[4];
  };
  // Grey 128 decodes to 884 of 4096 and comes out as 16 x 884 = 14144. Pure red spreads over all
  // three output channels, which makes swapped channels or matrix rows visible.
  const To16Case to16[] = {
      {{0, 0, 0, 0}, {0, 0, 0, 0}},
      {{255, 255, 255, 255}, {65535, 65535, 65535, 255}},  // 65536 clamped, not wrapped
      {{128, 128, 128, 200}, {14144, 14144, 14144, 200}},
      {{0, 0, 255, 17}, {1164, 5851, 34277, 17}},  // pure red
  };
  struct To8Case {
    WORD in[4];
    BYTE out[4];
  };
  // Pure red comes back exactly because rounding absorbs the remainders: its red sum is 65537,
  // clamped to 65535 and encoded as 255, and its green sum is 1, which gives index (1 + 8) >> 4 =
  // 0.
  const To8Case to8[] = {
      {{65535, 0, 0, 0x1234}, {255, 0, 0, 0x34}},  // blue 75743 clamped, red and green below 0
      {{32768, 32768, 32768, 0xFF}, {188, 188, 188, 0xFF}},
      {{1164, 5851, 34277, 0}, {0, 0, 255, 0}},  // pure red back
      {{0, 0, 0, 200}, {0, 0, 0, 200}},
      {{65535, 65535, 65535, 255}, {255, 255, 255, 255}},
  };
  for (const Variant& v : kVariants) {
    if (!Runnable(v)) continue;
    SCOPED_TRACE(v.name);
    m_converter.SetMode(v.mode);
    // Each table as one row, followed by the same pixels one at a time.
    for (const To16Case& c : to16) {
      WORD out[4] = {};
      ASSERT_EQ(v.to16(&m_converter, c.in, 1, 1, 4, 65535, out, 8), S_OK);
      EXPECT_EQ(std::vector<WORD>(out, out + 4), std::vector<WORD>(c.out, c.out + 4));
    }
    // Three repeats make rows of 12 pixels here and 15 below, so a case turns up at several
    // positions in the row. The remainder of x by the table's length finds its expected pixel.
    std::vector<BYTE> row16;
    for (int rep = 0; rep < 3; ++rep)
      for (const To16Case& c : to16) row16.insert(row16.end(), c.in, c.in + 4);
    std::vector<WORD> out16(row16.size());
    const int w16 = static_cast<int>(row16.size() / 4);
    ASSERT_EQ(v.to16(&m_converter, row16.data(), w16, 1, w16 * 4, 65535, out16.data(), w16 * 8), S_OK);
    for (int x = 0; x < w16; ++x)
      EXPECT_EQ(std::vector<WORD>(&out16[4 * x], &out16[4 * x] + 4),
                std::vector<WORD>(to16[x % 4].out, to16[x % 4].out + 4))
          << "pixel " << x;
    std::vector<WORD> row8;
    for (int rep = 0; rep < 3; ++rep)
      for (const To8Case& c : to8) row8.insert(row8.end(), c.in, c.in + 4);
    std::vector<BYTE> out8(row8.size());
    const int w8 = static_cast<int>(row8.size() / 4);
    ASSERT_EQ(v.to8(&m_converter, row8.data(), w8, 1, w8 * 8, 255, out8.data(), w8 * 4), S_OK);
    for (int x = 0; x < w8; ++x)
      EXPECT_EQ(std::vector<BYTE>(&out8[4 * x], &out8[4 * x] + 4), std::vector<BYTE>(to8[x % 5].out, to8[x % 5].out + 4))
          << "pixel " << x;
  }
}

// Holds because the matrix factors keep a grey grey and distinct codes decode to distinct values:
// 128 becomes 884, then 14144, then (14144 + 8) >> 4 = 884 again, and encodes to 128. White is
// clamped to 65535 on the way, which still reaches index 4096 and code 255.
TEST_F(ColorDepthConverterTest, EveryGreyLevelRoundTrips) {
  std::vector<BYTE> grey(256 * 4);
  for (int v = 0; v < 256; ++v) {
    grey[4 * v] = grey[4 * v + 1] = grey[4 * v + 2] = static_cast<BYTE>(v);
    grey[4 * v + 3] = static_cast<BYTE>(255 - v);
  }
  for (const Variant& v : kVariants) {
    if (!Runnable(v)) continue;
    SCOPED_TRACE(v.name);
    m_converter.SetMode(v.mode);
    // 16 rows of 16 pixels, so the pool has several slices.
    std::vector<WORD> mid(256 * 4);
    std::vector<BYTE> back(256 * 4);
    ASSERT_EQ(v.to16(&m_converter, grey.data(), 16, 16, 64, 65535, mid.data(), 128), S_OK);
    ASSERT_EQ(v.to8(&m_converter, mid.data(), 16, 16, 128, 255, back.data(), 64), S_OK);
    EXPECT_TRUE(back == grey);
  }
}

// Widths 1 to 5 (the vector tails), strides wider than a row (odd for the
// 16-bit image: its row offset is rounded down to even), heights below and
// above the slice count: exactly the pixels of the rows change.
TEST_F(ColorDepthConverterTest, NarrowRowsAndWideStridesTouchOnlyTheirPixels) {
  const int heights[] = {1, 3, 37};
  for (const Variant& v : kVariants) {
    if (!Runnable(v)) continue;
    m_converter.SetMode(v.mode);
    for (int width = 1; width <= 5; ++width)
      for (int height : heights) {
        SCOPED_TRACE(std::string(v.name) + " width " + std::to_string(width) + " height " + std::to_string(height));
        const int stride8 = width * 4 + 12;
        // Strides count bytes. Width 1 gives 15, so the rows start at bytes 0, 14, 30 and 44 once
        // odd offsets are rounded down.
        const int stride16 = width * 8 + 7;
        std::vector<BYTE> src(static_cast<size_t>(stride8) * height);
        for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<BYTE>(i * 101 + 7);
        // The last row ends before height x stride16, so the 8 bytes added here must keep their
        // filler, as must the gaps between rows.
        std::vector<BYTE> buf16(static_cast<size_t>(stride16) * height + 8, 0xEE);
        ASSERT_EQ(v.to16(&m_converter, src.data(), width, height, stride8, 65535, reinterpret_cast<WORD*>(buf16.data()),
                         stride16),
                  S_OK);
        // Starts from the same filler and receives only the pixels of the rows, so one comparison
        // checks both the converted values and the untouched bytes.
        std::vector<BYTE> expected16(buf16.size(), 0xEE);
        for (int y = 0; y < height; ++y) {
          const size_t row = (static_cast<size_t>(y) * stride16) & ~size_t{1};
          for (int x = 0; x < width; ++x) {
            WORD px[4];
            Reference().To16(&src[static_cast<size_t>(y) * stride8 + 4 * x], px);
            std::memcpy(&expected16[row + 8 * x], px, 8);
          }
        }
        ASSERT_TRUE(buf16 == expected16);

        std::vector<BYTE> out8(src.size(), 0x77);
        // Reads the buffer just verified, which puts the same rounded row offsets to the test on
        // the reading side.
        ASSERT_EQ(v.to8(&m_converter, reinterpret_cast<const WORD*>(buf16.data()), width, height, stride16, 255,
                        out8.data(), stride8),
                  S_OK);
        std::vector<BYTE> expected8(out8.size(), 0x77);
        for (int y = 0; y < height; ++y) {
          // The same rounding as for the writing side; without it the expected pixels of every odd
          // row would be read one byte late.
          const size_t row = (static_cast<size_t>(y) * stride16) & ~size_t{1};
          for (int x = 0; x < width; ++x) {
            WORD px[4];
            std::memcpy(px, &buf16[row + 8 * x], 8);
            Reference().To8(px, &expected8[static_cast<size_t>(y) * stride8 + 4 * x]);
          }
        }
        ASSERT_TRUE(out8 == expected8);
      }
  }
}

// An empty or negative size is a success with nothing to do, a missing buffer or decode table
// gives E_POINTER, and a stride shorter than a row gives E_INVALIDARG.
TEST_F(ColorDepthConverterTest, BadInputWritesNothing) {
  std::vector<BYTE> src(64, 0x40);
  std::vector<WORD> dst16(64, 0x1111);
  std::vector<BYTE> dst8(64, 0x22);
  // The refused build leaves this converter without decode tables, so its To16Bit has to fail
  // below even though both buffers are valid.
  ColorDepthConverter noDecode;
  ASSERT_EQ(noDecode.BuildDecodeTables(10), E_INVALIDARG);  // the conversions read 256 entries
  EXPECT_EQ(noDecode.Decode12Table(), nullptr);
  for (UINT mode : {1u, 0u}) {
    m_converter.SetMode(mode);
    for (int size : {0, -1}) {
      EXPECT_EQ(m_converter.To16Bit(src.data(), size, 4, 16, 1, 0, dst16.data(), 32), S_OK);
      EXPECT_EQ(m_converter.To16Bit(src.data(), 4, size, 16, 1, 0, dst16.data(), 32), S_OK);
      EXPECT_EQ(m_converter.To8Bit(dst16.data(), size, 4, 32, 1, 0, dst8.data(), 16), S_OK);
      EXPECT_EQ(m_converter.To8Bit(dst16.data(), 4, size, 32, 1, 0, dst8.data(), 16), S_OK);
    }
    EXPECT_EQ(m_converter.To16Bit(nullptr, 4, 4, 16, 1, 0, dst16.data(), 32), E_POINTER);
    EXPECT_EQ(m_converter.To16Bit(src.data(), 4, 4, 16, 1, 0, nullptr, 32), E_POINTER);
    EXPECT_EQ(m_converter.To8Bit(nullptr, 4, 4, 32, 1, 0, dst8.data(), 16), E_POINTER);
    EXPECT_EQ(m_converter.To8Bit(dst16.data(), 4, 4, 32, 1, 0, nullptr, 16), E_POINTER);
    EXPECT_EQ(noDecode.To16Bit(src.data(), 4, 4, 16, 1, 0, dst16.data(), 32), E_POINTER);
    // Four pixels need 16 bytes at 8 bits and 32 at 16 bits, so 15 and 31 are one byte short. A
    // negative stride is refused as well, even when its magnitude would do.
    EXPECT_EQ(m_converter.To16Bit(src.data(), 4, 4, 15, 1, 0, dst16.data(), 32), E_INVALIDARG);
    EXPECT_EQ(m_converter.To16Bit(src.data(), 4, 4, 16, 1, 0, dst16.data(), 31), E_INVALIDARG);
    EXPECT_EQ(m_converter.To8Bit(dst16.data(), 4, 4, -32, 1, 0, dst8.data(), 16), E_INVALIDARG);
    EXPECT_EQ(m_converter.To8Bit(dst16.data(), 4, 4, 32, 1, 0, dst8.data(), 12), E_INVALIDARG);
  }
  // Stands before the last conversion of the test, which does write to dst16.
  EXPECT_EQ(std::vector<WORD>(64, 0x1111), dst16);
  EXPECT_EQ(std::vector<BYTE>(64, 0x22), dst8);
  EXPECT_EQ(To16Bit_SIMD(nullptr, src.data(), 4, 4, 16, 65535, dst16.data(), 32), E_POINTER);
  EXPECT_EQ(To8Bit_normal(nullptr, dst16.data(), 4, 4, 32, 255, dst8.data(), 16), E_POINTER);
  EXPECT_EQ(To16BitSlice_SIMD(nullptr), E_POINTER);
  EXPECT_EQ(To16BitSlice_normal(nullptr), E_POINTER);
  EXPECT_EQ(To8BitSlice_SIMD(nullptr), E_POINTER);
  EXPECT_EQ(To8BitSlice_normal(nullptr), E_POINTER);
  // The tables come back with a proper build.
  EXPECT_EQ(noDecode.BuildDecodeTables(255), S_OK);
  EXPECT_EQ(noDecode.To16Bit(src.data(), 4, 4, 16, 1, 0, dst16.data(), 32), S_OK);
}

TEST_F(ColorDepthConverterTest, ConstructionAndSlices) {
  EXPECT_EQ(m_converter.GetMode(), 1u);
  // Has to be read before the first conversion: the count is 1 until then and the number of
  // processors after the pooled call below.
  EXPECT_EQ(m_converter.GetSliceCount(), 1u);
  EXPECT_EQ(m_converter.FineFactor(), 16u);
  ASSERT_NE(m_converter.DecodeTable(), nullptr);
  ASSERT_NE(m_converter.FineEncodeTable(), nullptr);
  // The two tables meet at their ends: code 255 decodes to 4096, and entry 4096 encodes to 255.
  EXPECT_EQ(m_converter.Decode12Table()[255], 4096);
  EXPECT_EQ(m_converter.EncodeTable()[4096], 255);

  SYSTEM_INFO info{};
  GetSystemInfo(&info);
  // A height below the slice count: the last slice converts every row.
  const BYTE src[2 * 4] = {0, 0, 255, 1, 128, 128, 128, 2};
  WORD dst[2 * 4] = {};
  ASSERT_EQ(m_converter.To16Bit(src, 1, 2, 4, 1, 0, dst, 8), S_OK);
  EXPECT_EQ(m_converter.GetSliceCount(), info.dwNumberOfProcessors);
  const WORD expected[2 * 4] = {1164, 5851, 34277, 1, 14144, 14144, 14144, 2};
  EXPECT_EQ(std::vector<WORD>(dst, dst + 8), std::vector<WORD>(expected, expected + 8));

  // Idle workers let go; the next conversion brings them back.
  EXPECT_EQ(m_converter.ReleaseIdleThreads(), S_OK);
  WORD again[2 * 4] = {};
  ASSERT_EQ(m_converter.To16Bit(src, 1, 2, 4, 1, 0, again, 8), S_OK);
  EXPECT_EQ(std::vector<WORD>(again, again + 8), std::vector<WORD>(expected, expected + 8));
}

// Several host threads convert through the one converter at the same time.
TEST(ColorDepthConverterMT, ConcurrentConversionsShareThePool) {
  ColorDepthConverter converter;
  const ColorDepthReference& ref = Reference();
  constexpr int kThreads = 4, kWidth = 61, kHeight = 45;
  std::vector<BYTE> src(static_cast<size_t>(kWidth) * kHeight * 4);
  for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<BYTE>(i * 13 + 5);
  // The expected bytes come from the reference applied to its own 16-bit words, not from src, so
  // the test doesn't rely on colours surviving the round trip.
  std::vector<WORD> expected16(src.size());
  for (size_t p = 0; p < src.size() / 4; ++p) ref.To16(&src[4 * p], &expected16[4 * p]);
  std::vector<BYTE> expected8(src.size());
  for (size_t p = 0; p < src.size() / 4; ++p) ref.To8(&expected16[4 * p], &expected8[4 * p]);

  // Holds the threads back until all four have arrived, so their conversions overlap instead of
  // running one after another.
  std::latch start(kThreads);
  // Each thread counts in its own element, so no lock is needed, and the counts are read only
  // after the joins.
  std::vector<int> failures(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      for (int round = 0; round < 20; ++round) {
        // The output buffers belong to the thread and the round; only the converter, the source
        // and the expected images are shared, the latter two just for reading.
        std::vector<WORD> mid(src.size());
        std::vector<BYTE> back(src.size());
        if (converter.To16Bit(src.data(), kWidth, kHeight, kWidth * 4, 1, 0, mid.data(), kWidth * 8) != S_OK ||
            converter.To8Bit(mid.data(), kWidth, kHeight, kWidth * 8, 1, 0, back.data(), kWidth * 4) != S_OK ||
            mid != expected16 || back != expected8)
          ++failures[t];
        // Rounds 0, 5, 10 and 15 of the first thread let idle workers go while the other threads
        // may be in the middle of a conversion.
        if (t == 0 && round % 5 == 0) converter.ReleaseIdleThreads();
      }
    });
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(failures, std::vector<int>(kThreads, 0));
}

}  // namespace
