/*
 * Runs the three lookup-table forms through RunLutForm and compares the resulting image bytes with
 * typed-in values or with the scalar reference. A typical test builds a RefLut and a randomly
 * filled Image, takes the Expected bytes while the pixels are still the source, runs the form in
 * place and compares the whole buffer, so fourth bytes and row padding are checked too. ArgsOf and
 * Image::Args hand out raw pointers into those objects, which therefore have to outlive the call.
 * Further tests cover the log lines, the refusal of bad arguments and the agreement of serial and
 * parallel runs.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "LutReference.h"
#include "pixel/LutForms.h"

namespace {

using KelPixel::LutForm;
using KelPixel::LutImageArgs;
using KelPixel::LutTableArgs;
using PixelTest::RefForm;
using PixelTest::RefLut;

#if defined(__OPTIMIZE__)
// GCC and Clang define __OPTIMIZE__ when optimising. The full sweep is 2^24 colours, processed six
// times (three forms, two strengths).
constexpr bool kFullSweep = true;
#else
constexpr bool kFullSweep = false;  // sanitizer and debug builds
#endif

// Ties a form under test to its reference counterpart and to the name it writes in its log lines.
struct FormInfo {
  LutForm form;
  RefForm ref;
  const char* name;
};
// StrengthCases indexes this table with the numeric value of the LutForm, so the rows have to stay
// in the order of the enumerators.
const FormInfo kForms[] = {
    {LutForm::Vector3D, RefForm::Vector3D, "Lut3D_Linear_SIMD"},
    {LutForm::Normal3D, RefForm::Normal3D, "Lut3D_Linear_normal"},
    {LutForm::Normal1D, RefForm::Normal1D, "Lut1D_Linear_normal"},
};
bool Is3D(LutForm f) { return f != LutForm::Normal1D; }

// Borrows the values of the lut: the result points into its vector, so the lut must stay alive and
// its vector must not be resized while the table is in use. The count is in floats, not entries: a
// 3D lut of size 3 gives 27 x 3 = 81.
LutTableArgs ArgsOf(const RefLut& lut) {
  LutTableArgs t{lut.n, static_cast<int64_t>(lut.values.size()), lut.values.data(), {}, {}};
  for (int c = 0; c < 3; ++c) {
    t.fDomainMin[c] = lut.min[c];
    t.fDomainMax[c] = lut.max[c];
  }
  return t;
}

// With all entries equal, interpolation returns the value itself wherever the lookup lands, which
// leaves only the strength blend to be tested. The domain keeps the RefLut default of 0 to 1.
RefLut ConstantLut(LutForm form, int n, float value) {
  RefLut lut;
  lut.n = n;
  lut.values.assign(static_cast<size_t>(3) * (Is3D(form) ? n * n * n : n), value);
  return lut;
}

// Entries hold their own lattice coordinates: 3D of size 2, or the 1D ramp (0, 0, 0), (1, 1, 1).
RefLut IdentityLut(LutForm form) {
  RefLut lut;
  lut.n = 2;
  if (Is3D(form)) {
    // The first coordinate runs fastest, the order in which RefApply indexes its entries: 3 * ((i2
    // * n + i1) * n + i0).
    for (int i2 = 0; i2 < 2; ++i2)
      for (int i1 = 0; i1 < 2; ++i1)
        for (int i0 = 0; i0 < 2; ++i0) lut.values.insert(lut.values.end(), {float(i0), float(i1), float(i2)});
  } else {
    lut.values = {0, 0, 0, 1, 1, 1};
  }
  return lut;
}

// Entries reach from -0.2 to 1.2, so blends can leave the byte range on both sides and exercise
// saturation. The generator advances with each call, so successive luts differ while a run as a
// whole stays repeatable.
RefLut RandomLut(LutForm form, int n, std::mt19937& rng) {
  RefLut lut = ConstantLut(form, n, 0.0f);
  std::uniform_real_distribution<float> value(-0.2f, 1.2f);
  for (float& v : lut.values) v = value(rng);
  // Domains that differ per channel, one reversed.
  const float mins[3] = {-0.1f, 0.2f, 1.0f}, maxs[3] = {1.1f, 0.7f, 0.0f};
  // Channel 0 has all its inputs inside the domain. Channel 1 clamps bytes below 51 (0.2 x 255) to
  // the first entry and those above 178 (0.7 x 255 = 178.5) to the last. Channel 2 runs backwards:
  // byte 255 reads entry 0 and byte 0 the last entry.
  for (int c = 0; c < 3; ++c) {
    lut.min[c] = mins[c];
    lut.max[c] = maxs[c];
  }
  return lut;
}

// An owned pixel buffer with optional padding after each row. Copying it copies the bytes, so a
// copy can be processed independently.
struct Image {
  int width, height, bpp, stride;
  std::vector<uint8_t> bytes;
  Image(int w, int h, int b, int padding, uint32_t seed) : width(w), height(h), bpp(b), stride(w * b + padding) {
    // The last row has its padding too, so each row spans a full stride.
    bytes.resize(static_cast<size_t>(stride) * h);
    std::mt19937 rng(seed);
    // Padding and fourth bytes get random content as well, so that a stray write to them shows up
    // in a comparison of the buffers.
    for (uint8_t& v : bytes) v = static_cast<uint8_t>(rng());
  }
  uint8_t* At(int x, int y) { return bytes.data() + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * bpp; }
  // Four zeros for the region stand for the whole image. The tests use pixel type 2 for 4-byte
  // pixels and 0 for 3-byte ones.
  LutImageArgs Args(int left = 0, int top = 0, int right = 0, int bottom = 0) {
    return LutImageArgs{bytes.data(), width, height, stride, bpp == 4 ? 2 : 0, left, top, right, bottom};
  }
  // The reference applied to the pixels of a region, bytes 0-2 only.
  std::vector<uint8_t> Expected(RefForm form, const RefLut& lut, uint32_t strength, int left, int top, int right,
                                int bottom) const {
    // Works on a copy and returns its entire buffer, with everything outside the region as it was.
    // It has to be called before the form runs, because the form overwrites the source pixels.
    // Right and bottom are exclusive, and four zeros mean an empty region here, not the whole
    // image.
    Image copy = *this;
    for (int y = top; y < bottom; ++y)
      for (int x = left; x < right; ++x) {
        uint8_t px[3] = {copy.At(x, y)[0], copy.At(x, y)[1], copy.At(x, y)[2]};
        PixelTest::RefApply(form, lut, strength, px);
        std::copy(px, px + 3, copy.At(x, y));
      }
    return copy.bytes;
  }
};

// Takes the image arguments by value, so bounds that RunLutForm writes back are lost to the
// caller. Tests that look at them call RunLutForm directly.
HRESULT RunForm(LutForm form, LutImageArgs image, const RefLut& lut, uint32_t strength, bool multiThread) {
  const LutTableArgs table = ArgsOf(lut);
  return KelPixel::RunLutForm(form, &image, &table, strength, multiThread);
}

TEST(LutForms, StrengthCases) {
  struct Case {
    LutForm form;
    uint32_t strength;
    uint8_t source;
    float value;
    uint8_t expected;
  };
  // The vector form scales by strength x 2.55 as a float, the normal forms by its integer part. At
  // 70 that is 178.5 against 178, so 0.875 on black gives 156.19 and 155.75, stored as 156 and
  // 155. At 100 the double product lies just under 255: it becomes 255 as a float but 254 as an
  // integer. White against 0.0 at 70 in the normal forms is 77 on paper, but float rounding leaves
  // it slightly lower and truncation makes it 76.
  const Case cases[] = {
      {LutForm::Vector3D, 100, 0, 1.0f, 255},   {LutForm::Normal3D, 100, 0, 1.0f, 254},
      {LutForm::Normal1D, 100, 0, 1.0f, 254},   {LutForm::Vector3D, 100, 255, 0.0f, 0},
      {LutForm::Normal3D, 100, 255, 0.0f, 0},   {LutForm::Normal1D, 100, 255, 0.0f, 0},
      {LutForm::Vector3D, 70, 0, 0.875f, 156},  {LutForm::Normal3D, 70, 0, 0.875f, 155},
      {LutForm::Normal1D, 70, 0, 0.875f, 155},  {LutForm::Vector3D, 70, 255, 0.0f, 76},
      {LutForm::Normal3D, 70, 255, 0.0f, 76},   {LutForm::Normal1D, 70, 255, 0.0f, 76},
      {LutForm::Vector3D, 0, 77, 0.5f, 77},     {LutForm::Normal3D, 0, 77, 0.5f, 77},
      {LutForm::Normal1D, 0, 77, 0.5f, 77},
      // Results outside 0 .. 255 saturate: 257.55 and -2.55 no longer wrap to 1 and 254.
      {LutForm::Vector3D, 100, 0, 1.01f, 255},  {LutForm::Vector3D, 100, 0, -0.01f, 0},
      {LutForm::Normal3D, 100, 0, 1.01f, 255},  {LutForm::Normal1D, 100, 0, -0.01f, 0},
      // Strength above 100: keep goes negative.
      {LutForm::Vector3D, 150, 255, 0.0f, 0},   {LutForm::Normal1D, 150, 0, 1.0f, 255},
      {LutForm::Vector3D, 150, 200, 0.5f, 91},  // 191.25 - 100 = 91.25
  };
  for (const Case& c : cases) {
    // The size must not matter for a constant table; 2 and 33 only change how many entries there
    // are to look up.
    for (int n : {2, 33}) {
      for (int bpp : {3, 4}) {
        SCOPED_TRACE(testing::Message() << kForms[static_cast<int>(c.form)].name << " strength " << c.strength
                                        << " source " << int(c.source) << " value " << c.value << " N " << n
                                        << " bpp " << bpp);
        Image image(7, 3, bpp, 0, 1);
        for (int y = 0; y < 3; ++y)
          for (int x = 0; x < 7; ++x) std::fill(image.At(x, y), image.At(x, y) + 3, c.source);
        // Taken after the fill, so it holds the random fourth bytes that must survive the run.
        const std::vector<uint8_t> before = image.bytes;
        ASSERT_EQ(RunForm(c.form, image.Args(), ConstantLut(c.form, n, c.value), c.strength, false), S_OK);
        for (int y = 0; y < 3; ++y)
          for (int x = 0; x < 7; ++x)
            for (int ch = 0; ch < bpp; ++ch)
              ASSERT_EQ(image.At(x, y)[ch], ch < 3 ? c.expected : before[y * image.stride + x * bpp + ch]);
      }
    }
  }
}

TEST(LutForms, LogsEnterAndEndLines) {
  for (const FormInfo& f : kForms) {
    // A fresh capture for each form keeps the total at exactly two lines, which also rules out
    // extra lines from a multithreaded run.
    PixelTest::LogCapture log;
    Image image(4, 4, 4, 0, 2);
    ASSERT_EQ(RunForm(f.form, image.Args(), IdentityLut(f.form), 70, true), S_OK);
    EXPECT_EQ(log.CountContaining(std::string(f.name) + "() enter"), 1u);
    EXPECT_EQ(log.CountContaining(std::string(f.name) + "() end"), 1u);
    EXPECT_EQ(log.Lines().size(), 2u);
  }
}

TEST(LutForms, IdentityLutsLeaveEveryColourUnchanged) {
  // Every colour once (a reduced set of blue levels in unoptimised builds).
  std::vector<uint8_t> colours;
  for (int b = 0; b < 256; ++b) {
    // The reduced set keeps 16 blue levels: 0 to 2, 253 to 255 and the ten other multiples of 23.
    if (!kFullSweep && !(b < 3 || b > 252 || b % 23 == 0)) continue;
    for (int g = 0; g < 256; ++g)
      for (int r = 0; r < 256; ++r)
        colours.insert(colours.end(), {uint8_t(b), uint8_t(g), uint8_t(r), uint8_t(b ^ g ^ r)});
  }
  // One blue level is 65536 pixels, or 16 rows of 4096, so the division has no remainder: 4096
  // rows in the full sweep, 256 in the reduced one.
  const int width = 4096, height = static_cast<int>(colours.size() / 4 / width);
  for (const FormInfo& f : kForms)
    for (uint32_t strength : {70u, 100u}) {
      SCOPED_TRACE(testing::Message() << f.name << " strength " << strength);
      // The forms work in place, so each run starts from a new copy of the colours.
      std::vector<uint8_t> image = colours;
      LutImageArgs args{image.data(), width, height, width * 4, 2, 0, 0, 0, 0};
      const RefLut lut = IdentityLut(f.form);
      const LutTableArgs table = ArgsOf(lut);
      ASSERT_EQ(KelPixel::RunLutForm(f.form, &args, &table, strength, true), S_OK);
      // Results are truncated, so one that falls even slightly below its source would lose a whole
      // level. The comparison includes the fourth bytes, which hold b ^ g ^ r.
      ASSERT_TRUE(image == colours);
    }
}

TEST(LutForms, MatchTheFormulaForRandomLuts) {
  // The fixed seed makes a failing combination come back on the next run; the trace names its
  // form, size and strength.
  std::mt19937 rng(20240611);
  for (const FormInfo& f : kForms)
    for (int n : {2, 3, 5, 17, 33})
      for (uint32_t strength : {0u, 37u, 70u, 100u, 150u}) {
        SCOPED_TRACE(testing::Message() << f.name << " N " << n << " strength " << strength);
        const RefLut lut = RandomLut(f.form, n, rng);
        Image image(256, 24, 4, 8, rng());
        // Row 0: every grey level; the rest random.
        for (int x = 0; x < 256; ++x) std::fill(image.At(x, 0), image.At(x, 0) + 3, static_cast<uint8_t>(x));
        // Computed before the run, while the image still holds its source pixels.
        const std::vector<uint8_t> expected = image.Expected(f.ref, lut, strength, 0, 0, 256, 24);
        ASSERT_EQ(RunForm(f.form, image.Args(), lut, strength, true), S_OK);
        ASSERT_TRUE(image.bytes == expected);
      }
}

TEST(LutForms, SizeOneCurveGivesItsColour) {
  // With a single entry the scale is n - 1 = 0, so each input lands on entry 0 and no second entry
  // is read. Only the 1D form takes this size; BadInputIsRefusedBeforeAnyPixelIsWritten expects
  // the 3D forms to refuse it.
  RefLut lut;
  lut.n = 1;
  lut.values = {0.5f, 0.25f, 1.0f};
  Image image(5, 2, 4, 0, 3);
  // Row 0 becomes black, so its result is the table's share alone; row 1 stays random and is
  // compared with the reference.
  for (int x = 0; x < 5; ++x) std::fill(image.At(x, 0), image.At(x, 0) + 3, 0);
  const std::vector<uint8_t> expected = image.Expected(RefForm::Normal1D, lut, 100, 0, 0, 5, 2);
  ASSERT_EQ(RunForm(LutForm::Normal1D, image.Args(), lut, 100, false), S_OK);
  EXPECT_EQ(image.bytes, expected);
  // 0.5 x 254, 0.25 x 254, 1.0 x 254 for black pixels.
  EXPECT_EQ(std::vector<uint8_t>(image.At(0, 0), image.At(0, 0) + 3), (std::vector<uint8_t>{127, 63, 254}));
}

TEST(LutForms, RegionsTouchOnlyTheirColourBytes) {
  std::mt19937 rng(7);
  struct Region {
    int left, top, right, bottom;
  };
  // The whole image, an inner block, the last pixel of the last row and a single pixel in the
  // first column.
  const Region regions[] = {{0, 0, 13, 9}, {3, 2, 10, 7}, {12, 8, 13, 9}, {0, 4, 1, 5}};
  for (const FormInfo& f : kForms)
    for (int bpp : {3, 4})
      for (const Region& r : regions) {
        SCOPED_TRACE(testing::Message() << f.name << " bpp " << bpp << " region " << r.left << "," << r.top << ","
                                        << r.right << "," << r.bottom);
        const RefLut lut = RandomLut(f.form, 5, rng);
        // Five bytes of padding make the strides 44 and 57, so with 4-byte pixels the rows do not
        // all start on a multiple of four.
        Image image(13, 9, bpp, 5, rng());
        const std::vector<uint8_t> expected = image.Expected(f.ref, lut, 70, r.left, r.top, r.right, r.bottom);
        ASSERT_EQ(RunForm(f.form, image.Args(r.left, r.top, r.right, r.bottom), lut, 70, true), S_OK);
        ASSERT_TRUE(image.bytes == expected);
      }
}

TEST(LutForms, ZeroRegionIsTheWholeImageAndEmptyRegionsWriteNothing) {
  for (const FormInfo& f : kForms) {
    const RefLut lut = ConstantLut(f.form, 2, 0.5f);
    Image image(6, 4, 4, 0, 4);
    LutImageArgs args = image.Args();
    const std::vector<uint8_t> expected = image.Expected(f.ref, lut, 70, 0, 0, 6, 4);
    const LutTableArgs table = ArgsOf(lut);
    // Called without RunForm because the bounds filled in for the zero region, checked below, are
    // written to args itself.
    ASSERT_EQ(KelPixel::RunLutForm(f.form, &args, &table, 70, false), S_OK);
    EXPECT_EQ(image.bytes, expected);
    EXPECT_EQ(args.nRight, 6);
    EXPECT_EQ(args.nBottom, 4);

    const std::vector<uint8_t> before = image.bytes;
    // Left equal to right, left beyond right, top equal to bottom, and bottom 0 above top 3. The
    // last one shows that a single zero bound does not stand for the image edge. Empty regions
    // succeed and log both lines, unlike regions that leave the image.
    const int empties[][4] = {{2, 1, 2, 3}, {4, 1, 3, 3}, {1, 3, 5, 3}, {1, 3, 5, 0}};
    for (const auto& e : empties) {
      PixelTest::LogCapture log;
      EXPECT_EQ(RunForm(f.form, image.Args(e[0], e[1], e[2], e[3]), lut, 70, true), S_OK);
      EXPECT_EQ(log.CountContaining("() enter"), 1u);
      EXPECT_EQ(log.CountContaining("() end"), 1u);
    }
    EXPECT_EQ(image.bytes, before);
  }
}

TEST(LutForms, BadInputIsRefusedBeforeAnyPixelIsWritten) {
  // One way to spoil valid arguments. A null table cannot be expressed by changing the table, so
  // spoil reports it through the flag. Both members are plain function pointers, so their lambdas
  // cannot capture anything.
  struct Case {
    const char* what;
    const char* logged;  // part of the refusal line; null: only the entry line
    bool (*applies)(LutForm);
    void (*spoil)(LutImageArgs&, LutTableArgs&, bool& nullTable);
  };
  auto any = [](LutForm) { return true; };
  auto only3D = [](LutForm f) { return f != LutForm::Normal1D; };
  // The limits follow from the 8 x 5 image and the size 3 table built below: a row needs 8 x 4 =
  // 32 bytes, so stride 31 is one short, and a 3D size of 4 needs 64 x 3 = 192 values where 81
  // exist. The huge size would be -1 in 32 bits and its cube overflows 64 bits, so the message has
  // to show it unshortened. An empty domain would mean a division by zero in the scale.
  const Case cases[] = {
      {"null pixels", nullptr, any, [](LutImageArgs& i, LutTableArgs&, bool&) { i.pPixels = nullptr; }},
      {"pixel type 3", "doesn't support the pixel format = 3", any,
       [](LutImageArgs& i, LutTableArgs&, bool&) { i.nPixelType = 3; }},
      {"pixel type 1", "doesn't support the pixel format = 1", any,
       [](LutImageArgs& i, LutTableArgs&, bool&) { i.nPixelType = 1; }},
      {"null LUT", "Null Pointer : lut", any, [](LutImageArgs&, LutTableArgs&, bool& n) { n = true; }},
      {"null values", "Null Pointer : lut->values", any,
       [](LutImageArgs&, LutTableArgs& t, bool&) { t.pValues = nullptr; }},
      {"size 0", "LUT size = 0", any, [](LutImageArgs&, LutTableArgs& t, bool&) { t.nSize = 0; }},
      {"size -3", "LUT size = -3", any, [](LutImageArgs&, LutTableArgs& t, bool&) { t.nSize = -3; }},
      {"3D size 1", "LUT size = 1", only3D, [](LutImageArgs&, LutTableArgs& t, bool&) { t.nSize = 1; }},
      {"one value short", "LUT size = 3 with", any, [](LutImageArgs&, LutTableArgs& t, bool&) { t.nCount -= 1; }},
      {"3D size beyond the values", "LUT size = 4", only3D,
       [](LutImageArgs&, LutTableArgs& t, bool&) { t.nSize = 4; }},
      {"huge size", "LUT size = 4294967295", any,
       [](LutImageArgs&, LutTableArgs& t, bool&) { t.nSize = 4294967295LL; }},
      {"empty domain", "Empty domain of channel 1", any,
       [](LutImageArgs&, LutTableArgs& t, bool&) { t.fDomainMax[1] = t.fDomainMin[1] = 0.25f; }},
      {"right beyond the width", "Region (0, 0, 9, 5)", any,
       [](LutImageArgs& i, LutTableArgs&, bool&) { i.nRight = 9, i.nBottom = 5; }},
      {"bottom beyond the height", "Region (1, 1, 3, 6)", any,
       [](LutImageArgs& i, LutTableArgs&, bool&) { i.nLeft = 1, i.nTop = 1, i.nRight = 3, i.nBottom = 6; }},
      {"negative left", "Region (-1, 0, 3, 2)", any,
       [](LutImageArgs& i, LutTableArgs&, bool&) { i.nLeft = -1, i.nRight = 3, i.nBottom = 2; }},
      {"negative top", "Region (0, -2, 3, 2)", any,
       [](LutImageArgs& i, LutTableArgs&, bool&) { i.nTop = -2, i.nRight = 3, i.nBottom = 2; }},
      {"stride shorter than a row", "Stride 31", any, [](LutImageArgs& i, LutTableArgs&, bool&) { i.nStride = 31; }},
      {"negative stride", "Stride -32", any, [](LutImageArgs& i, LutTableArgs&, bool&) { i.nStride = -32; }},
  };
  for (const FormInfo& f : kForms)
    for (const Case& c : cases) {
      if (!c.applies(f.form)) continue;
      SCOPED_TRACE(testing::Message() << f.name << ": " << c.what);
      // 8 x 5 pixels of 4 bytes; 3D: 3^3 entries (81 values), 1D: 3 entries (9 values).
      RefLut lut = ConstantLut(f.form, 3, 0.5f);
      Image image(8, 5, 4, 0, 5);
      const std::vector<uint8_t> before = image.bytes;
      LutImageArgs args = image.Args();
      LutTableArgs table = ArgsOf(lut);
      bool nullTable = false;
      c.spoil(args, table, nullTable);
      PixelTest::LogCapture log;
      EXPECT_EQ(KelPixel::RunLutForm(f.form, &args, nullTable ? nullptr : &table, 70, true), E_INVALIDARG);
      EXPECT_EQ(image.bytes, before);
      EXPECT_EQ(log.CountContaining(std::string(f.name) + "() enter"), 1u);
      // A refused call logs its entry but no end line, which tells it apart from an empty region.
      EXPECT_EQ(log.CountContaining("() end"), 0u);
      if (c.logged) {
        EXPECT_EQ(log.CountContaining(c.logged), 1u);
        EXPECT_EQ(log.CountContaining(f.name), 2u);  // the refusal names its form
      } else {
        EXPECT_EQ(log.Lines().size(), 1u);
      }
    }
}

TEST(LutForms, SerialAndParallelRunsGiveTheSameBytes) {
  std::mt19937 rng(99);
  for (const FormInfo& f : kForms)
    for (int bpp : {3, 4}) {
      SCOPED_TRACE(testing::Message() << f.name << " bpp " << bpp);
      const RefLut lut = RandomLut(f.form, 33, rng);
      // The region below covers 95 rows, which 2, 4 or 8 workers cannot share evenly, and leaves a
      // border that both runs must keep.
      Image serial(301, 97, bpp, 3, rng());
      // Copied before either run, so both start from the same pixels, border and padding.
      Image parallel = serial;
      ASSERT_EQ(RunForm(f.form, serial.Args(2, 1, 300, 96), lut, 70, false), S_OK);
      ASSERT_EQ(RunForm(f.form, parallel.Args(2, 1, 300, 96), lut, 70, true), S_OK);
      ASSERT_TRUE(serial.bytes == parallel.bytes);
    }
}

}  // namespace
