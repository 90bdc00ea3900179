/*
 * Checks the code that keeps a byte mask as runs, each three floats x, y and length scaled to a
 * rectangle of left, top, width and height. Case tables drive one body each for decoding to 0 and
 * 255 bytes, encoding a raster and parsing text, while single tests cover offsets, bad arguments
 * and the box of run starts. The round trip joins them: encode, decode, format, strip the quotes,
 * parse, decode again. The encoder and the parser allocate the run array, so a test frees it with
 * delete[] or lets a SimpleCompressMask own it.
 */
#include "regional/SimpleCompressMask.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

using Runs = std::vector<float>;  // x, y, length, x, y, length, ...

std::string Narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }
std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Covered columns of each row, as [first, last] spans, for readable expectations.
using Spans = std::vector<std::pair<int, int>>;
// Extends the last span while covered columns touch, so runs that meet or overlap come back as
// one. The byte check uses EXPECT because a gtest ASSERT cannot stand in a function that returns a
// value.
Spans RowSpans(const std::vector<uint8_t>& raster, int width, int row) {
  Spans spans;
  for (int x = 0; x < width; ++x) {
    const uint8_t v = raster[static_cast<size_t>(row) * width + x];
    EXPECT_TRUE(v == 0 || v == 255) << "row " << row << " col " << x;
    if (v == 0) continue;
    if (!spans.empty() && spans.back().second == x - 1)
      spans.back().second = x;
    else
      spans.push_back({x, x});
  }
  return spans;
}

// ---- record --------------------------------------------------------------------

TEST(SimpleCompressMask, NewRecordIsEmptyAndClearFreesTheArray) {
  SimpleCompressMask m;
  EXPECT_EQ(m.nCount, 0u);
  EXPECT_EQ(m.pRuns, nullptr);
  m.pRuns = new float[6]();
  m.nCount = 2;
  EXPECT_EQ(m.Clear(), 0);
  EXPECT_EQ(m.nCount, 0u);
  EXPECT_EQ(m.pRuns, nullptr);
  m.pRuns = new float[3]();  // freed by the destructor (leak check under asan)
  m.nCount = 1;
}

// ---- decoding ------------------------------------------------------------------

struct DecodeCase {
  const char* name;
  Runs runs;
  int row;       // row to inspect
  Spans spans;   // expected spans of that row
  int drawnRows; // rows with any pixel set
};

void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

class DecodeTable : public testing::TestWithParam<DecodeCase> {};

// Raster and rectangle are both 100 by 100 at offset 0, so 0.01 is one pixel. A run that draws
// nothing still counts as success.
TEST_P(DecodeTable, DrawsClippedRuns) {
  const DecodeCase& c = GetParam();
  const int w = 100, h = 100;
  // 7 is neither 0 nor 255, so a byte the decoder failed to clear trips the check in RowSpans.
  std::vector<uint8_t> raster(w * h, 7);  // decoding clears everything first
  const int32_t rect[4] = {0, 0, 100, 100};
  ASSERT_EQ(DecodeSimpleCompressMask(raster.data(), w, h, c.runs.data(), c.runs.size() / 3, rect), 1u);
  EXPECT_EQ(RowSpans(raster, w, c.row), c.spans);
  int drawn = 0;
  // Counting all rows catches a run that spills past the right edge into the next row, which
  // looking at c.row alone would miss.
  for (int y = 0; y < h; ++y) drawn += RowSpans(raster, w, y).empty() ? 0 : 1;
  EXPECT_EQ(drawn, c.drawnRows);
}

// The expected columns follow from adding a half and truncating toward zero. LeftCut starts at
// -25, which becomes -24.5 and then -24; 50 pixels from there end at column 25, not 24. In the
// same way row -1 becomes 0 and is drawn, while row -2 becomes -1 and is dropped.
// HalfPixelRoundsUp turns 10.5 into 11 and a length of 2.5 into 3, giving 11 to 13. Lengths clip
// at the row end.
INSTANTIATE_TEST_SUITE_P(
    SimpleCompressMask, DecodeTable,
    testing::Values(
        DecodeCase{"LeftCut", {-0.25f, 0.0f, 0.5f}, 0, {{0, 25}}, 1},
        DecodeCase{"WholeRowNoWrap", {-0.25f, 0.0f, 1.5f}, 0, {{0, 99}}, 1},
        DecodeCase{"RightClipNoWrap", {0.9f, 0.0f, 0.5f}, 0, {{90, 99}}, 1},
        DecodeCase{"EndsAtLastPixel", {0.5f, 0.99f, 0.5f}, 99, {{50, 99}}, 1},
        DecodeCase{"RowAtHeight", {0.0f, 1.0f, 0.5f}, 99, {}, 0},
        DecodeCase{"ColumnAtWidth", {1.0f, 0.5f, 0.5f}, 50, {}, 0},
        DecodeCase{"RowRoundsUpToZero", {0.0f, -0.01f, 0.1f}, 0, {{0, 9}}, 1},
        DecodeCase{"RowAboveTop", {0.0f, -0.02f, 0.1f}, 0, {}, 0},
        DecodeCase{"HalfPixelRoundsUp", {0.105f, 0.5f, 0.025f}, 50, {{11, 13}}, 1},
        DecodeCase{"Overlap", {0.1f, 0.2f, 0.2f, 0.2f, 0.2f, 0.2f}, 20, {{10, 39}}, 1},
        DecodeCase{"ZeroLength", {0.5f, 0.5f, 0.0f}, 50, {}, 0},
        DecodeCase{"NegativeLength", {0.5f, 0.5f, -0.3f}, 50, {}, 0},
        DecodeCase{"InfiniteLength", {0.0f, 0.3f, INFINITY}, 30, {{0, 99}}, 1},
        DecodeCase{"MinusInfiniteStart", {-INFINITY, 0.3f, INFINITY}, 30, {}, 0},
        DecodeCase{"NaNFieldsReadAsZero", {NAN, NAN, 0.05f}, 0, {{0, 4}}, 1}),
    [](const testing::TestParamInfo<DecodeCase>& i) { return std::string(i.param.name); });

// The rectangle reaches column 60 of a raster only 40 wide. Fields scale by the rectangle's size,
// not the raster's, so 0.1 is 5 pixels and not 4.
TEST(SimpleCompressMask, DecodeUsesTheRectangleOffset) {
  std::vector<uint8_t> raster(40 * 30);
  const int32_t rect[4] = {10, 5, 50, 20};
  const Runs runs = {0.1f, 0.5f, 0.2f};  // x 5 + 10, row 10 + 5, 10 pixels
  ASSERT_EQ(DecodeSimpleCompressMask(raster.data(), 40, 30, runs.data(), 1, rect), 1u);
  EXPECT_EQ(RowSpans(raster, 40, 15), (Spans{{15, 24}}));
}

// Only the return value is asserted; a write outside the 64 bytes would need a memory checker to
// show. In the first rectangle offset plus scaled position is INT32_MAX twice over, which a plain
// int sum would overflow.
TEST(SimpleCompressMask, DecodeExtremeRectanglesStayInside) {
  std::vector<uint8_t> raster(8 * 8);
  const Runs runs = {1.0f, 1.0f, 1.0f, -1.0f, -1.0f, 1.0f, 0.5f, 0.5f, 0.5f};
  const int32_t rects[][4] = {{INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX},
                              {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX},
                              {0, 0, INT32_MIN, INT32_MIN},
                              {INT32_MIN, 0, 0, 8}};
  for (const auto& rect : rects) EXPECT_EQ(DecodeSimpleCompressMask(raster.data(), 8, 8, runs.data(), 3, rect), 1u);
}

// The 9s must survive each refusal, so the arguments have to be checked before the raster is
// cleared.
TEST(SimpleCompressMask, DecodeRefusesBadArgumentsWithoutTouchingTheRaster) {
  std::vector<uint8_t> raster(16, 9);
  const Runs runs = {0.0f, 0.0f, 1.0f};
  const int32_t rect[4] = {0, 0, 4, 4};
  EXPECT_EQ(DecodeSimpleCompressMask(nullptr, 4, 4, runs.data(), 1, rect), 0u);
  EXPECT_EQ(DecodeSimpleCompressMask(raster.data(), 4, 4, nullptr, 1, rect), 0u);
  EXPECT_EQ(DecodeSimpleCompressMask(raster.data(), 4, 4, runs.data(), 1, nullptr), 0u);
  EXPECT_EQ(DecodeSimpleCompressMask(raster.data(), -4, 4, runs.data(), 1, rect), 0u);
  EXPECT_EQ(DecodeSimpleCompressMask(raster.data(), 4, -4, runs.data(), 1, rect), 0u);
  EXPECT_EQ(raster, std::vector<uint8_t>(16, 9));
  // A zero side is an empty raster and not an error, unlike a negative one: the call succeeds with
  // nothing to write.
  EXPECT_EQ(DecodeSimpleCompressMask(raster.data(), 0, 4, runs.data(), 1, rect), 1u);
}

// ---- encoding ------------------------------------------------------------------

struct EncodeCase {
  const char* name;
  int width, height;
  // Must hold width x height bytes, since the encoder is given no buffer size.
  std::vector<uint8_t> raster;
  std::vector<int> pixelRuns;  // x0, row, length, ...
};

void PrintTo(const EncodeCase& c, std::ostream* os) { *os << c.name; }

// A width-wide raster of rows; each row given as [first, last] spans of the
// value v (0x80 and 0x01 alternate so that every byte value kind occurs).
std::vector<uint8_t> SpanRaster(int width, const std::vector<Spans>& rows) {
  std::vector<uint8_t> r(static_cast<size_t>(width) * rows.size(), 0);
  for (size_t y = 0; y < rows.size(); ++y)
    for (const auto& [a, b] : rows[y])
      for (int x = a; x <= b; ++x) r[y * width + x] = (x % 2 == 0) ? 0x80 : 0x01;
  return r;
}

class EncodeTable : public testing::TestWithParam<EncodeCase> {};

// Expected pixel values are scaled like the encoder's output: x and length by the width, the row
// by the height.
TEST_P(EncodeTable, FindsRunsInScanOrder) {
  const EncodeCase& c = GetParam();
  const int32_t rect[4] = {0, 0, c.width, c.height};
  float* runs = reinterpret_cast<float*>(0x1);  // overwritten, not freed
  uint32_t count = 99;
  ASSERT_EQ(EncodeSimpleCompressMask(c.width, c.height, &runs, &count, c.raster.data(), rect), 1u);
  ASSERT_EQ(count, c.pixelRuns.size() / 3);
  for (uint32_t i = 0; i < count; ++i) {
    EXPECT_FLOAT_EQ(runs[3 * i], static_cast<float>(c.pixelRuns[3 * i]) / c.width) << i;
    EXPECT_FLOAT_EQ(runs[3 * i + 1], static_cast<float>(c.pixelRuns[3 * i + 1]) / c.height) << i;
    EXPECT_FLOAT_EQ(runs[3 * i + 2], static_cast<float>(c.pixelRuns[3 * i + 2]) / c.width) << i;
  }
  // AllZero gets here too, so even without runs the encoder must have replaced the 0x1 pointer
  // with something delete[] accepts.
  delete[] runs;
}

// RowEndDoesNotContinue has two covered bytes side by side in memory, at the end of row 0 and the
// start of row 1, which must stay two runs. In WordsAndTails the spans {0, 7} and {8, 8} touch and
// come out as one run of 9, and width 37 is four words of eight bytes plus a tail of five.
INSTANTIATE_TEST_SUITE_P(
    SimpleCompressMask, EncodeTable,
    testing::Values(EncodeCase{"AllZero", 3, 2, {0, 0, 0, 0, 0, 0}, {}},
                    EncodeCase{"FullRasterOneRunPerRow", 4, 3, std::vector<uint8_t>(12, 1), {0, 0, 4, 0, 1, 4, 0, 2, 4}},
                    EncodeCase{"RowEndDoesNotContinue", 3, 2, {0, 0, 1, 1, 0, 0}, {2, 0, 1, 0, 1, 1}},
                    EncodeCase{"AnyNonzeroIsInside", 8, 1, {0, 1, 255, 0, 9, 0, 7, 7}, {1, 0, 2, 4, 0, 1, 6, 0, 2}},
                    // Runs that start, end and cross eight-byte words and the row's ragged end.
                    EncodeCase{"WordsAndTails", 37, 3,
                               SpanRaster(37, {{{0, 7}, {8, 8}, {10, 25}, {29, 36}}, {{0, 15}, {17, 36}}, {{36, 36}}}),
                               {0, 0, 9, 10, 0, 16, 29, 0, 8, 0, 1, 16, 17, 1, 20, 36, 2, 1}}),
    [](const testing::TestParamInfo<EncodeCase>& i) { return std::string(i.param.name); });

// The rectangle's corner is subtracted before scaling, the reverse of decoding: x is (2 - 1) / 8
// and the row (1 - (-1)) / 4. The length takes no offset.
TEST(SimpleCompressMask, EncodeNormalisesToTheRectangle) {
  const std::vector<uint8_t> raster = {0, 0, 0, 0, 0, 0, 1, 1};  // 4 x 2, run at (2, 1) length 2
  const int32_t rect[4] = {1, -1, 8, 4};
  float* runs = nullptr;
  uint32_t count = 0;
  ASSERT_EQ(EncodeSimpleCompressMask(4, 2, &runs, &count, raster.data(), rect), 1u);
  ASSERT_EQ(count, 1u);
  EXPECT_FLOAT_EQ(runs[0], 1.0f / 8.0f);
  EXPECT_FLOAT_EQ(runs[1], 2.0f / 4.0f);
  EXPECT_FLOAT_EQ(runs[2], 2.0f / 8.0f);
  delete[] runs;
}

TEST(SimpleCompressMask, EncodeRefusesBadArgumentsAndOversizedRasters) {
  // 32768 bytes back even the refused sizes, so those calls fail on the limit and not on a short
  // buffer.
  std::vector<uint8_t> raster(32768, 1);
  const int32_t rect[4] = {0, 0, 4, 4};
  // A made-up address that is only compared, never followed; a refusal must leave both outputs as
  // they were.
  float* const sentinel = reinterpret_cast<float*>(0x10);
  float* runs = sentinel;
  uint32_t count = 5;
  EXPECT_EQ(EncodeSimpleCompressMask(4, 4, &runs, &count, nullptr, rect), 0u);
  EXPECT_EQ(EncodeSimpleCompressMask(4, 4, &runs, nullptr, raster.data(), rect), 0u);
  EXPECT_EQ(EncodeSimpleCompressMask(4, 4, nullptr, &count, raster.data(), rect), 0u);
  EXPECT_EQ(EncodeSimpleCompressMask(4, 4, &runs, &count, raster.data(), nullptr), 0u);
  EXPECT_EQ(EncodeSimpleCompressMask(32768, 1, &runs, &count, raster.data(), rect), 0u);
  EXPECT_EQ(EncodeSimpleCompressMask(1, 32768, &runs, &count, raster.data(), rect), 0u);
  EXPECT_EQ(EncodeSimpleCompressMask(4, -1, &runs, &count, raster.data(), rect), 0u);
  EXPECT_EQ(runs, sentinel);
  EXPECT_EQ(count, 5u);

  // The largest sides the 16-bit fields hold still encode.
  const int32_t wide[4] = {0, 0, 32767, 1};
  ASSERT_EQ(EncodeSimpleCompressMask(32767, 1, &runs, &count, raster.data(), wide), 1u);
  ASSERT_EQ(count, 1u);
  EXPECT_FLOAT_EQ(runs[2], 1.0f);
  // Freed before the next call because the encoder overwrites the pointer without releasing what
  // it held.
  delete[] runs;
  const int32_t tall[4] = {0, 0, 1, 32767};
  ASSERT_EQ(EncodeSimpleCompressMask(1, 32767, &runs, &count, raster.data(), tall), 1u);
  // A raster one pixel wide gives one run per row, so the last of the 32767 has index 32766.
  EXPECT_EQ(count, 32767u);
  EXPECT_FLOAT_EQ(runs[3 * 32766 + 1], 32766.0f / 32767.0f);
  delete[] runs;
}

// Deterministic pseudo-random rasters with runs of varied lengths.
std::vector<uint8_t> MakeRaster(int w, int h, uint32_t seed) {
  std::vector<uint8_t> r(static_cast<size_t>(w) * h);
  uint32_t s = seed;
  uint8_t v = 0;
  // The value flips when the top byte of s is below 40, a chance of 40 in 256, so a stretch
  // averages about 6.4 bytes. The walk ignores row ends, so covered stretches can carry over into
  // the next row, where the encoder has to split them.
  for (auto& b : r) {
    s = s * 1664525u + 1013904223u;
    if ((s >> 24) < 40) v = v ? 0 : 255;
    b = v;
  }
  return r;
}

TEST(SimpleCompressMask, EncodeDecodeRoundTrip) {
  const int sizes[][2] = {{1, 1}, {7, 5}, {64, 48}, {333, 17}, {1920, 4}, {4, 1081}};
  for (const auto& sz : sizes) {
    const int w = sz[0], h = sz[1];
    const auto raster = MakeRaster(w, h, static_cast<uint32_t>(w * 31 + h));
    const int32_t rect[4] = {0, 0, w, h};
    SimpleCompressMask m;
    // The record must be empty here: the encoder writes straight into its fields, and the
    // destructor then frees the array.
    ASSERT_EQ(EncodeSimpleCompressMask(w, h, &m.pRuns, &m.nCount, raster.data(), rect), 1u);
    std::vector<uint8_t> back(raster.size(), 3);
    ASSERT_EQ(DecodeSimpleCompressMask(back.data(), w, h, m.pRuns, m.nCount, rect), 1u);
    // Equality holds because MakeRaster emits 0 and 255 only; any other nonzero byte would come
    // back as 255.
    EXPECT_EQ(back, raster) << w << "x" << h;

    // Through the database text: six decimals still land on the same pixels.
    std::u16string text = SimpleCompressMaskToWString(&m);
    ASSERT_GE(text.size(), 2u);
    // Drops the outer quotes the formatter adds, since the parser takes the bare text. The size
    // check above keeps size() - 2 from wrapping around.
    text = text.substr(1, text.size() - 2);
    SimpleCompressMask stored;
    ASSERT_TRUE(WStringToSimpleCompressMask(&stored, &text));
    ASSERT_EQ(stored.nCount, m.nCount);
    std::fill(back.begin(), back.end(), 3);
    // Rounding to six decimals shifts a field by at most 0.0000005, which at width 1920 is under
    // 0.001 pixel, far from the half that would move it.
    ASSERT_EQ(DecodeSimpleCompressMask(back.data(), w, h, stored.pRuns, stored.nCount, rect), 1u);
    EXPECT_EQ(back, raster) << w << "x" << h << " through text";
  }
}

// Starts round as in decoding: 0.25 x 10 is 2.5, up to 3, plus the top 3 is 6. The box holds the
// least and greatest starts as left, top, right, bottom, so the last two are themselves start
// positions.
TEST(SimpleCompressMask, RectOfRunStarts) {
  const Runs runs = {0.5f, 0.25f, 0.9f, 0.1f, 0.75f, 0.1f, 0.3f, 0.5f, 0.0f};
  const int32_t rect[4] = {2, 3, 100, 10};
  int32_t box[4] = {-7, -7, -7, -7};
  // No runs is a success that leaves the box alone, so a caller that may pass none has to set it
  // beforehand.
  ASSERT_EQ(GetSimpleCompressMaskRect(box, runs.data(), 0, rect), 1u);
  EXPECT_EQ(box[0], -7);
  ASSERT_EQ(GetSimpleCompressMaskRect(box, runs.data(), 3, rect), 1u);
  // Starts: (52, 6), (12, 11), (32, 8); lengths do not count.
  EXPECT_EQ(box[0], 12);
  EXPECT_EQ(box[1], 6);
  EXPECT_EQ(box[2], 52);
  EXPECT_EQ(box[3], 11);
  EXPECT_EQ(GetSimpleCompressMaskRect(nullptr, runs.data(), 3, rect), 0u);
}

// ---- text form -------------------------------------------------------------------

TEST(SimpleCompressMaskText, NumberHelpers) {
  // Up to six decimals, with trailing zeros and a bare point removed. A tiny negative value keeps
  // its sign as -0, and FLT_MAX takes 39 digits, so a text buffer must have room for them.
  const std::pair<float, const char*> floats[] = {
      {0.125f, "0.125"}, {2.0f, "2"},         {-0.5f, "-0.5"},       {0.0000001f, "0"},
      {100.0f, "100"},   {0.1234567f, "0.123457"}, {0.0f, "0"},      {-0.0000001f, "-0"},
      {1e10f, "10000000000"}, {FLT_MAX, "340282346638528859811704183484516925440"}};
  for (const auto& [v, text] : floats) EXPECT_EQ(Narrow(FloatToWString(v)), text) << v;

  // The bits are printed as a signed 32-bit number, which is why 2147483648 turns negative.
  const std::pair<uint32_t, const char*> ints[] = {
      {0u, "0"}, {123u, "123"}, {2147483647u, "2147483647"}, {2147483648u, "-2147483648"}, {0xFFFFFFFFu, "-1"}};
  for (const auto& [v, text] : ints) EXPECT_EQ(Narrow(IntToWString(v)), text) << v;

  EXPECT_EQ(Narrow(Int64ToWString(0)), "0");
  EXPECT_EQ(Narrow(Int64ToWString(-42)), "-42");
  // The minimum has no positive counterpart in 64 bits, so negating it before printing would
  // overflow.
  EXPECT_EQ(Narrow(Int64ToWString(std::numeric_limits<int64_t>::min())), "-9223372036854775808");

  EXPECT_EQ(Narrow(EscapeSqlQuotes(u"")), "\"\"");
  EXPECT_EQ(Narrow(EscapeSqlQuotes(u"a\"b")), "\"a\"\"b\"");
  EXPECT_EQ(Narrow(EscapeSqlQuotes(u"\"\"")), "\"\"\"\"\"\"");
}

TEST(SimpleCompressMaskText, Formatting) {
  // A null record formats like an empty one, as a quoted empty text without even a count.
  EXPECT_EQ(Narrow(SimpleCompressMaskToWString(nullptr)), "\"\"");
  SimpleCompressMask empty;
  EXPECT_EQ(Narrow(SimpleCompressMaskToWString(&empty)), "\"\"");

  SimpleCompressMask m;
  m.nCount = 2;
  m.pRuns = new float[6]{0.5f, 0.25f, 0.125f, 0.0f, 1.0f, 1.0f};
  EXPECT_EQ(Narrow(SimpleCompressMaskToWString(&m)), "\"2,0.5,0.25,0.125,0,1,1,\"");
}

struct ParseCase {
  const char* text;
  bool ok;
  // Tells a zero-length array from no array at all; both go with a count of 0.
  bool hasArray;  // pRuns non-null after the call
  Runs runs;      // expected runs (count = size / 3)
};

void PrintTo(const ParseCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class ParseTable : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseTable, Parses) {
  const ParseCase& c = GetParam();
  SimpleCompressMask m;
  // Must be a modifiable copy, as the parser empties the text whether or not it accepts it.
  std::u16string text = Wide(c.text);
  EXPECT_EQ(WStringToSimpleCompressMask(&m, &text), c.ok) << c.text;
  EXPECT_TRUE(text.empty());
  EXPECT_EQ(m.pRuns != nullptr, c.hasArray) << c.text;
  ASSERT_EQ(m.nCount, c.runs.size() / 3) << c.text;
  // Exact comparison works because the table's literals are the floats nearest to the same
  // decimals. The sign of -0 goes unchecked, since -0.0f == 0.0f.
  for (size_t i = 0; i < c.runs.size(); ++i) EXPECT_EQ(m.pRuns[i], c.runs[i]) << c.text << " [" << i << "]";
}

// Empty tokens are skipped, so commas may repeat. A token counts up to the first character that
// does not fit: 5abc is 5, 1e is 1, 0x10 is 0, and a token without a number is 0. 1e-50 is too
// small for float and becomes 0, which is accepted, unlike an overflow. Tests are named by index
// because the texts hold characters gtest does not allow in names.
INSTANTIATE_TEST_SUITE_P(
    Good, ParseTable,
    testing::Values(ParseCase{"", true, true, {}},        // the text an empty mask is stored as
                    ParseCase{",,,", true, false, {}},    // no token at all
                    ParseCase{"0", true, true, {}},
                    ParseCase{"0,", true, true, {}},
                    ParseCase{"1,0.5,0.5,0.25,9,9", true, true, {0.5f, 0.5f, 0.25f}},
                    ParseCase{"1,a,b,c", true, true, {0.0f, 0.0f, 0.0f}},
                    ParseCase{"2,0.5,0.25,0.125,0,1,1,", true, true, {0.5f, 0.25f, 0.125f, 0.0f, 1.0f, 1.0f}},
                    ParseCase{",,2,,0.5,0.25,,0.125,0,1,1,,,", true, true, {0.5f, 0.25f, 0.125f, 0.0f, 1.0f, 1.0f}},
                    ParseCase{" +1, 1e-1 ,+2.5,\t-3", true, true, {0.1f, 2.5f, -3.0f}},
                    ParseCase{"1x,5abc,.5,5.", true, true, {5.0f, 0.5f, 5.0f}},
                    ParseCase{"1,-+2,+-2,--2", true, true, {0.0f, 0.0f, 0.0f}},
                    ParseCase{"1,0x10,1e,2E+1", true, true, {0.0f, 1.0f, 20.0f}},
                    ParseCase{"abc", true, true, {}},
                    ParseCase{"1,0.1234567,123456.789,-0", true, true, {0.1234567f, 123456.789f, -0.0f}},
                    ParseCase{"1,3.4028235e38,1e-50,1e-5000", true, true, {FLT_MAX, 0.0f, 0.0f}},
                    ParseCase{"1,0,0,0,inf,nan,1e999", true, true, {0.0f, 0.0f, 0.0f}}),  // ignored after the last run
    [](const testing::TestParamInfo<ParseCase>& i) { return "Case" + std::to_string(i.index); });

// A refusal leaves the record empty with no array. The count must not ask for more triples than
// the text holds: 2 needs six values and finds three. Values must be finite once converted to
// float, which 3.5e38 is not, as FLT_MAX is about 3.4e38.
INSTANTIATE_TEST_SUITE_P(
    Refused, ParseTable,
    testing::Values(ParseCase{"1,0.5,0.5", false, false, {}},
                    ParseCase{"-1", false, false, {}},
                    ParseCase{"-1,1,2,3", false, false, {}},
                    ParseCase{"2,1,2,3", false, false, {}},
                    ParseCase{"4294967297,1,2,3", false, false, {}},   // would wrap to 1 in 32 bits
                    ParseCase{"4000000000,1,2,3", false, false, {}},   // refused before allocating
                    ParseCase{"99999999999999999999999,1,2,3", false, false, {}},
                    ParseCase{"1,inf,0,0", false, false, {}},
                    ParseCase{"1,0,-infinity,0", false, false, {}},
                    ParseCase{"1,0,0,nan", false, false, {}},
                    ParseCase{"1,3.5e38,0,0", false, false, {}},      // beyond float
                    ParseCase{"1,-1e39,0,0", false, false, {}},
                    ParseCase{"1,1e400,0,0", false, false, {}},       // beyond double
                    ParseCase{"1,1e5000,0,0", false, false, {}}),     // beyond long double
    [](const testing::TestParamInfo<ParseCase>& i) { return "Case" + std::to_string(i.index); });

TEST(SimpleCompressMaskText, NullArgumentsAndHeldRuns) {
  std::u16string text = u"1,1,2,3";
  EXPECT_FALSE(WStringToSimpleCompressMask(nullptr, &text));
  EXPECT_TRUE(text.empty());
  SimpleCompressMask m;
  EXPECT_FALSE(WStringToSimpleCompressMask(&m, nullptr));

  // A record that still holds runs is replaced, not leaked (asan).
  m.nCount = 1;
  m.pRuns = new float[3]{9, 9, 9};
  text = u"1,1,2,3";
  ASSERT_TRUE(WStringToSimpleCompressMask(&m, &text));
  EXPECT_EQ(m.pRuns[0], 1.0f);
  // One run needs three values, so this is refused; the runs held from the call before go too,
  // instead of staying behind as a stale result.
  text = u"1,1";
  EXPECT_FALSE(WStringToSimpleCompressMask(&m, &text));
  EXPECT_EQ(m.nCount, 0u);
  EXPECT_EQ(m.pRuns, nullptr);
}

TEST(SimpleCompressMaskText, WrittenTextReadsBack) {
  SimpleCompressMask m;
  m.nCount = 3;
  m.pRuns = new float[9]{0.5f, 0.25f, 0.125f, -0.5f, 1.0f, 100.0f, 0.1234567f, 0.0000001f, 3.0f};
  std::u16string text = SimpleCompressMaskToWString(&m);
  text = text.substr(1, text.size() - 2);
  SimpleCompressMask back;
  ASSERT_TRUE(WStringToSimpleCompressMask(&back, &text));
  // 0.1234567 is rounded to 0.123457 and 0.0000001 is lost to 0; the other values fit in six
  // decimals and return unchanged.
  const Runs expected = {0.5f, 0.25f, 0.125f, -0.5f, 1.0f, 100.0f, 0.123457f, 0.0f, 3.0f};
  ASSERT_EQ(back.nCount, 3u);
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(back.pRuns[i], expected[i]) << i;

  // An empty mask is written as "" and reads back as an empty mask.
  SimpleCompressMask none;
  text = SimpleCompressMaskToWString(&none);
  ASSERT_EQ(text, u"\"\"");
  text = text.substr(1, text.size() - 2);
  SimpleCompressMask fresh;
  EXPECT_TRUE(WStringToSimpleCompressMask(&fresh, &text));
  EXPECT_EQ(fresh.nCount, 0u);
}

}  // namespace
